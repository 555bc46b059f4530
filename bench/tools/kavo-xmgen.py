#!/usr/bin/python3
"""kavo-xmgen: writes random Fast Tracker 2 XM or ProTracker MOD songs for a differential search.

  kavo-xmgen.py OUTDIR [--format xm|mod] [--count N] [--seed S] [--pingpong] [--plain-global]
  kavo-xmgen.py --compare KAVO_RENDER DIR_OR_FILE...
  kavo-xmgen.py --shrink KAVO_RENDER SONG OUT --keep EXPRESSION

Each file is built from the format's facts alone.

XM: the 60-byte header and its 276-byte tail (song length, restart, 4-16 channels, patterns,
instruments, the linear or Amiga frequency table, speed, tempo, the order table), 9-byte pattern
headers with packed cells (a flag byte and the fields it names), 263-byte instrument headers with
their 96-key sample map, volume and panning envelopes (points, sustain point, loop, the on, sustain
and loop bits), auto-vibrato and fade-out, 40-byte sample headers (loop start and length, volume,
signed finetune, type: forward loop, ping-pong with --pingpong, 16-bit; panning, signed relative
note) and delta-coded sample data. The cells combine notes, key-offs, the volume column (volume,
slides, fine slides, vibrato speed and depth, panning, panning slides, tone portamento) and the
effects 0-F (arpeggio, portamentos, tone portamento, vibrato, tremolo, panning, sample offset,
volume slides, jumps, volume, breaks, the Exx commands: fine portamentos, glissando, vibrato and
tremolo waveforms, finetune, pattern loops E6x, retrigger, fine volume slides, note cut EC,
note delay ED, pattern delay EE; speed and tempo F), G and H global volume and its slide, K key-off,
L envelope position, P panning slide, R multi retrigger, T tremor, X1/X2 extra-fine portamento.

MOD: "M.K." (4 channels) or "8CHN" files, 31 samples with finetune, volume and loops, 64-row
patterns of ProTracker notes (the Amiga periods of octaves 1-3) and the effects 0-F with the Exx
commands (E0 filter left out: no effect on a render).

Each file's parameters are written beside it (NAME.txt) so that a finding can be rebuilt and
shrunk. --compare renders each song with kavo-render, openmpt123 and xmp (44.1 kHz, linear) and
prints, per song, the three lengths, the envelope correlations of each pair and our level beside
each peer's, marking with "OURS" the songs where the two peers agree with each other (lengths within
1 % and 0.15 s, envelope r >= 0.98) but not with us (length, or envelope r below 0.95). --shrink empties channels,
cells and fields of a generated song while EXPRESSION holds (Python, over the three renders k, m and
x with seconds(a), db(a) and r(a, b), for example "r(k, m) < 0.9 and r(m, x) > 0.97") and prints
the cells left.
"""

import argparse
import os
import random
import struct
import subprocess
import sys
import tempfile

# --- samples -------------------------------------------------------------------------------------


def wave(kind, n, amp):
    import math
    out = []
    for i in range(n):
        ph = i / n
        if kind == "sine":
            v = math.sin(2 * math.pi * ph)
        elif kind == "saw":
            v = 2 * ph - 1
        elif kind == "square":
            v = 1 if ph < 0.5 else -1
        else:  # decaying noise-like click
            v = (1 if (i // 5) % 2 else -1) * (1 - ph)
        out.append(int(v * amp))
    return out


def make_sample(rng, pingpong, sixteen=False):
    kind = rng.choice(["sine", "saw", "square", "click"])
    period = rng.choice([16, 32, 64])
    reps = rng.choice([4, 8, 16])
    amp = rng.choice([60, 100, 127])
    vals = wave(kind, period, amp) * reps if kind != "click" else wave("click", 600, amp)
    loop = None
    if kind != "click" and rng.random() < 0.85:
        start = rng.choice([0, period, period * 2])
        loop = (start, len(vals) - start, 2 if (pingpong and rng.random() < 0.4) else 1)
    return dict(kind=kind, vals=vals, loop=loop, volume=rng.choice([64, 64, 48, 32, 20]),
                finetune=rng.choice([0, 0, 0, -128, -64, -16, 16, 64, 127]),
                relnote=rng.choice([0, 0, 0, 12, -12, 7, -5, 24]), pan=rng.choice([128, 128, 0, 255, 64, 200]),
                sixteen=sixteen)


def delta8(vals):
    prev, out = 0, bytearray()
    for v in vals:
        out.append((v - prev) & 0xFF)
        prev = v
    return bytes(out)


def delta16(vals):
    prev, out = 0, bytearray()
    for v in vals:
        w = v * 256
        out += struct.pack("<h", ((w - prev + 32768) & 0xFFFF) - 32768)
        prev = w
    return bytes(out)


# --- XM ------------------------------------------------------------------------------------------

XM_EFFECTS = "0123456789ABCDEF"
# --plain-global keeps Gxx to 0x10..0x40: this engine sets a global volume on the row's second tick
# and passes over a value above 0x40, where both peers set it at once and take 0x40, so G00 and
# G50 would mark nearly every song.
OPTIONS = {"plain_global": False}


def envelope(rng, pan):
    count = rng.randint(2, 8)
    points, tick = [], 0
    for i in range(count):
        value = rng.randint(0, 64)
        if i == 0:
            value = rng.choice([64, 32, 0]) if not pan else rng.randint(0, 64)
        points.append((tick, value))
        tick += rng.choice([1, 2, 4, 8, 16, 30])
    flags = 1
    sustain = loop_start = loop_end = 0
    if rng.random() < 0.5:
        flags |= 2
        sustain = rng.randrange(count)
    if rng.random() < 0.4:
        flags |= 4
        loop_start = rng.randrange(count)
        loop_end = rng.randrange(loop_start, count)
    return dict(points=points, flags=flags, sustain=sustain, loop_start=loop_start, loop_end=loop_end)


def make_instrument(rng, pingpong):
    nsamples = rng.choice([1, 1, 1, 2])
    samples = [make_sample(rng, pingpong, sixteen=rng.random() < 0.2) for _ in range(nsamples)]
    keymap = [0] * 96 if nsamples == 1 else [0 if k < 48 else 1 for k in range(96)]
    inst = dict(samples=samples, keymap=keymap,
                vol=envelope(rng, False) if rng.random() < 0.6 else None,
                pan=envelope(rng, True) if rng.random() < 0.35 else None,
                fadeout=rng.choice([0, 0, 0x100, 0x800, 0x40, 0xFFF]),
                vib=(rng.randrange(4), rng.choice([0, 0, 16, 64]), rng.choice([0, 0, 4, 15]), rng.choice([0, 8, 32]))
                if rng.random() < 0.3 else (0, 0, 0, 0))
    return inst


def xm_effect(rng, channels, npat_orders, log, row, ch):
    """One random (effect, parameter) of Fast Tracker 2's set."""
    k = rng.choice("0123456789AACEEEEEFFGHKLPRTX")
    if k == "0":
        return 0, rng.choice([0x37, 0x47, 0x0C, 0x40])
    if k in "12":
        return int(k), rng.choice([0x01, 0x04, 0x10, 0x00, 0x40])
    if k == "3":
        return 3, rng.choice([0x04, 0x10, 0x40, 0x00, 0xFF])
    if k == "4":
        return 4, rng.choice([0x48, 0x8F, 0x00, 0x24, 0xF1])
    if k in "56A":
        return int(k, 16), rng.choice([0x01, 0x04, 0x10, 0x40, 0x00, 0x0F, 0xF0, 0x22])
    if k == "7":
        return 7, rng.choice([0x48, 0x8F, 0x00, 0xF4])
    if k == "8":
        return 8, rng.randint(0, 255)
    if k == "9":
        return 9, rng.choice([0x01, 0x02, 0x00, 0x10])
    if k == "C":
        return 12, rng.choice([0, 16, 32, 64, 80])
    if k == "E":
        x = rng.choice([1, 2, 3, 4, 5, 7, 9, 0xA, 0xB, 0xC, 0xD])
        y = rng.randint(0, 15) if x not in (3, 4, 7) else rng.randint(0, 7)
        if x == 0xC or x == 0xD:
            y = rng.randint(0, 7)
        return 14, (x << 4) | y
    if k == "F":
        return 15, rng.choice([1, 2, 3, 4, 6, 8, 0x1F, 0x20, 0x50, 0x7D, 0xA0, 0xFF])
    if k == "G":
        return 16, rng.choice([0x10, 0x20, 0x30, 0x40] if OPTIONS["plain_global"] else [0, 0x10, 0x20, 0x40, 0x50])
    if k == "H":
        return 17, rng.choice([0x01, 0x10, 0x00, 0x0F, 0xF0, 0x04])
    if k == "K":
        return 20, rng.choice([0, 1, 2, 3, 5])
    if k == "L":
        return 21, rng.choice([0, 4, 10, 30])
    if k == "P":
        return 25, rng.choice([0x01, 0x10, 0x00, 0x40, 0x04])
    if k == "R":
        return 27, rng.choice([0x01, 0x02, 0x13, 0x83, 0x00, 0xA2, 0x51])
    if k == "T":
        return 29, rng.choice([0x11, 0x21, 0x00, 0x42])
    return 33, rng.choice([0x11, 0x14, 0x21, 0x2F, 0x10, 0x20])


def xm_volume(rng):
    k = rng.randrange(11)
    if k == 0:
        return 0x10 + rng.randint(0, 64)
    return (0x50 + 0x10 * k) | rng.randint(0, 15)


def xm_fill(rng, channels, rows, norders, log):
    cells = [[None] * channels for _ in range(rows)]
    for ch in range(channels):
        density = rng.choice([0.1, 0.25, 0.5])
        for r in range(rows):
            c = {}
            if rng.random() < density:
                c["note"] = 97 if rng.random() < 0.08 else rng.randint(25, 84)
                if rng.random() < 0.85:
                    c["inst"] = rng.randint(1, 4)
            if rng.random() < 0.15:
                c["vol"] = xm_volume(rng)
            if rng.random() < 0.15:
                c["eff"], c["par"] = xm_effect(rng, channels, norders, log, r, ch)
            if c:
                cells[r][ch] = c
    # Flow: pattern loops, pattern delays, breaks and jumps, logged.
    if rng.random() < 0.3:
        ch, start = rng.randrange(channels), rng.randrange(0, rows - 6)
        end = start + rng.randint(1, 5)
        cells[start][ch] = dict(cells[start][ch] or {}, eff=14, par=0x60)
        cells[end][ch] = dict(cells[end][ch] or {}, eff=14, par=0x60 | rng.randint(1, 3))
        log.append(f"  loop ch {ch} rows {start}..{end}")
    for _ in range(rng.randint(0, 2)):
        r, ch = rng.randrange(rows), rng.randrange(channels)
        cells[r][ch] = dict(cells[r][ch] or {}, eff=14, par=0xE0 | rng.randint(1, 3))
    x = rng.random()
    if x < 0.25:
        r, ch = rng.randrange(8, rows), rng.randrange(channels)
        cells[r][ch] = dict(cells[r][ch] or {}, eff=13, par=rng.choice([0, 0x10, 0x05]))
        log.append(f"  break row {r}")
    elif x < 0.35:
        r, ch = rng.randrange(8, rows), rng.randrange(channels)
        cells[r][ch] = dict(cells[r][ch] or {}, eff=11, par=rng.randrange(norders))
        log.append(f"  jump row {r} to {cells[r][ch]['par']}")
    # A jump or loop effect drawn at random elsewhere would make songs that never end: keep the
    # random Bxx/Dxx/E6x out of the random effects (they are placed above).
    return cells


def xm_pack(cells):
    out = bytearray()
    for row in cells:
        for c in row:
            if not c:
                out.append(0x80)
                continue
            if all(c.get(key) for key in ("note", "inst", "vol", "eff", "par")):
                # Fast Tracker 2 writes a cell that has all five fields whole, without a flag byte.
                out += bytes([c["note"], c["inst"], c["vol"], c["eff"], c["par"]])
                continue
            flags = 0x80
            fields = bytearray()
            for bit, key in ((1, "note"), (2, "inst"), (4, "vol"), (8, "eff"), (16, "par")):
                if c.get(key):
                    flags |= bit
                    fields.append(c[key])
            out.append(flags)
            out += fields
    return bytes(out)


def build_xm(rng, pingpong):
    log = []
    channels = rng.choice([4, 6, 8, 12, 16])
    npat = rng.randint(1, 4)
    orders = [rng.randrange(npat) for _ in range(rng.randint(2, 6))]
    linear = rng.random() < 0.6
    speed = rng.choice([3, 4, 6, 6, 8])
    tempo = rng.choice([100, 125, 125, 150, 180])
    log.append(f"xm channels {channels} orders {orders} linear {linear} speed {speed} tempo {tempo}")
    out = bytearray(b"Extended Module: ")
    out += b"kavo xmgen".ljust(20, b"\0") + b"\x1a" + b"FastTracker v2.00   "
    out += struct.pack("<HI", 0x0104, 276)
    out += struct.pack("<HHHHHHHH", len(orders), 0, channels, npat, 4, 1 if linear else 0, speed, tempo)
    out += bytes(orders).ljust(256, b"\0")
    for p in range(npat):
        rows = rng.choice([64, 64, 32, 16])
        log.append(f"pattern {p}: {rows} rows")
        data = xm_pack(xm_fill(rng, channels, rows, len(orders), log))
        out += struct.pack("<IBHH", 9, 0, rows, len(data)) + data
    for i in range(4):
        inst = make_instrument(rng, pingpong)
        log.append(f"instrument {i + 1}: vol env {inst['vol']} pan env {inst['pan']} fade {inst['fadeout']} "
                   f"vib {inst['vib']} samples " + "; ".join(
                       f"{s['kind']} loop {s['loop']} vol {s['volume']} ft {s['finetune']} rel {s['relnote']} "
                       f"pan {s['pan']} 16bit {s['sixteen']}" for s in inst["samples"]))
        h = bytearray(263)
        struct.pack_into("<I", h, 0, 263)
        h[4:4 + 22] = f"inst{i + 1}".encode().ljust(22, b"\0")
        struct.pack_into("<H", h, 27, len(inst["samples"]))
        struct.pack_into("<I", h, 29, 40)
        h[33:33 + 96] = bytes(inst["keymap"])
        for slot, env in ((129, inst["vol"]), (177, inst["pan"])):
            if env:
                for j, (t, v) in enumerate(env["points"]):
                    struct.pack_into("<HH", h, slot + 4 * j, t, v)
        for env, base in ((inst["vol"], 0), (inst["pan"], 1)):
            if env:
                h[225 + base] = len(env["points"])
                h[227 + 3 * base] = env["sustain"]
                h[228 + 3 * base] = env["loop_start"]
                h[229 + 3 * base] = env["loop_end"]
                h[233 + base] = env["flags"]
        h[235:239] = bytes(inst["vib"])
        struct.pack_into("<H", h, 239, inst["fadeout"])
        out += h
        datas = []
        for s in inst["samples"]:
            data = delta16(s["vals"]) if s["sixteen"] else delta8(s["vals"])
            scale = 2 if s["sixteen"] else 1
            ls, ll, lt = s["loop"] if s["loop"] else (0, 0, 0)
            sh = bytearray(40)
            struct.pack_into("<IIIBbBBbB", sh, 0, len(data), ls * scale, ll * scale, s["volume"], s["finetune"],
                             lt | (0x10 if s["sixteen"] else 0), s["pan"], s["relnote"], 0)
            sh[18:18 + len(s["kind"])] = s["kind"].encode()
            out += sh
            datas.append(data)
        for d in datas:
            out += d
    return bytes(out), "\n".join(log) + "\n"


# --- MOD -----------------------------------------------------------------------------------------

AMIGA_PERIODS = [856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                 428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113]


def mod_effect(rng, norders):
    k = rng.choice("0123456789AACEEEEFF")
    if k == "0":
        return 0, rng.choice([0x37, 0x47, 0x0C])
    if k in "12":
        return int(k), rng.choice([0x01, 0x04, 0x10, 0x00])
    if k == "3":
        return 3, rng.choice([0x04, 0x10, 0x40, 0x00])
    if k in "47":
        return int(k), rng.choice([0x48, 0x8F, 0x00, 0x24])
    if k in "56A":
        return int(k, 16), rng.choice([0x01, 0x04, 0x10, 0x40, 0x00, 0x0F, 0xF0])
    if k == "8":
        return 8, rng.randint(0, 255)
    if k == "9":
        return 9, rng.choice([0x01, 0x02, 0x00, 0x10])
    if k == "C":
        return 12, rng.choice([0, 16, 32, 64, 80])
    if k == "E":
        x = rng.choice([1, 2, 3, 4, 5, 7, 9, 0xA, 0xB, 0xC, 0xD])
        y = rng.randint(0, 15)
        if x in (0xC, 0xD):
            y = rng.randint(0, 7)
        return 14, (x << 4) | y
    return 15, rng.choice([1, 2, 3, 4, 6, 8, 0x1F, 0x20, 0x50, 0x7D, 0xA0, 0xFF])


def build_mod(rng):
    log = []
    channels = rng.choice([4, 4, 8])
    npat = rng.randint(1, 4)
    orders = [rng.randrange(npat) for _ in range(rng.randint(2, 6))]
    npat = max(orders) + 1  # a MOD holds the patterns up to the highest in its order list
    log.append(f"mod channels {channels} orders {orders}")
    out = bytearray(b"kavo xmgen".ljust(20, b"\0"))
    samples = []
    for i in range(31):
        if i < 6:
            s = make_sample(rng, False)
            vals = s["vals"] + ([0] if len(s["vals"]) % 2 else [])
            s["vals"] = vals
            samples.append(s)
            ft = rng.choice([0, 0, 0, 1, 7, 8, 15])
            ls, ll, _ = s["loop"] if s["loop"] else (0, 2, 0)
            ls -= ls % 2
            ll -= ll % 2
            if s["loop"]:
                ll = len(vals) - ls
            log.append(f"sample {i + 1}: {s['kind']} len {len(vals)} loop {s['loop']} vol {s['volume']} ft {ft}")
            out += s["kind"].encode().ljust(22, b"\0") + struct.pack(">HBBHH", len(vals) // 2, ft, s["volume"],
                                                                     ls // 2, max(ll // 2, 1))
        else:
            out += bytes(22) + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
    out += bytes([len(orders), 127]) + bytes(orders).ljust(128, b"\0")
    out += b"M.K." if channels == 4 else b"8CHN"
    for p in range(npat):
        cells = [[None] * channels for _ in range(64)]
        for ch in range(channels):
            density = rng.choice([0.1, 0.25, 0.5])
            for r in range(64):
                c = {}
                if rng.random() < density:
                    c["period"] = AMIGA_PERIODS[rng.randrange(36)]
                    if rng.random() < 0.85:
                        c["inst"] = rng.randint(1, 6)
                if rng.random() < 0.2:
                    c["eff"], c["par"] = mod_effect(rng, len(orders))
                cells[r][ch] = c
        if rng.random() < 0.3:
            ch, start = rng.randrange(channels), rng.randrange(0, 58)
            end = start + rng.randint(1, 5)
            cells[start][ch].update(eff=14, par=0x60)
            cells[end][ch].update(eff=14, par=0x60 | rng.randint(1, 3))
            log.append(f"  pattern {p} loop ch {ch} rows {start}..{end}")
        if rng.random() < 0.3:
            r, ch = rng.randrange(8, 64), rng.randrange(channels)
            cells[r][ch].update(eff=13, par=rng.choice([0, 0x10, 0x05]))
            log.append(f"  pattern {p} break row {r}")
        for row in cells:
            for c in row:
                period, inst = c.get("period", 0), c.get("inst", 0)
                eff, par = c.get("eff", 0), c.get("par", 0)
                out += bytes([(inst & 0xF0) | (period >> 8), period & 0xFF, ((inst & 15) << 4) | eff, par])
    for s in samples:
        out += bytes(v & 0xFF for v in s["vals"])
    return bytes(out), "\n".join(log) + "\n"


# --- comparison ----------------------------------------------------------------------------------


def compare(tool, paths):
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import importlib
    fid = importlib.import_module("kavo-fidelity")
    work = tempfile.mkdtemp(prefix="kavo-xmgen-")
    print(f"{'file':22} {'ours':>7} {'ompt':>7} {'xmp':>7} {'r o/m':>6} {'r o/x':>6} {'r m/x':>6} {'dB o-m':>7} {'dB o-x':>7}")
    flagged = 0
    total = 0
    for song in fid.songs(paths):
        name = os.path.basename(song)
        a, b, c = (os.path.join(work, name + s) for s in (".kavo.wav", ".ompt.wav", ".xmp.wav"))
        try:
            ok = fid.render_kavo(tool, song, a, 44100, "linear") and fid.render_openmpt(song, b, 44100, "linear")
            ok = ok and subprocess.run(["timeout", "120", "xmp", "--quiet", "--nocmd", "--norc", "-i", "linear", "-f",
                                        "44100", "-P", "100", "-o", c, song], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL).returncode == 0
        except subprocess.TimeoutExpired:
            ok = False
        if not ok:
            print(f"{name:22} a player refused it or ran too long")
            continue
        ours, rate = fid.read_wav(a)
        ompt, _ = fid.read_wav(b)
        xm, _ = fid.read_wav(c)
        lo = len(ours) / rate
        lm = fid.openmpt_duration(song) or len(ompt) / rate
        lx = len(xm) / rate
        eo, em, ex = (fid.envelope(f, rate) for f in (ours, ompt, xm))
        r_om, r_ox, r_mx = fid.correlation(eo, em), fid.correlation(eo, ex), fid.correlation(em, ex)
        level, level_x = fid.level_differences(ours, ompt)[0], fid.level_differences(ours, xm)[0]
        # The peers' levels part by several dB (openmpt123 turns an XM down the more channels it
        # has, xmp does not): a finding is a length or a shape both peers share and we do not.
        peers_agree = abs(lm - lx) <= 0.01 * max(lm, 0.1) + 0.15 and r_mx >= 0.98
        ours_apart = abs(lo - lm) > 0.01 * max(lm, 0.1) + 0.15 or r_om < 0.95
        mark = "OURS" if peers_agree and ours_apart else ("peers differ" if not peers_agree else "")
        flagged += mark == "OURS"
        total += 1
        print(f"{name:22} {lo:7.2f} {lm:7.2f} {lx:7.2f} {r_om:6.3f} {r_ox:6.3f} {r_mx:6.3f} {level:+7.2f} {level_x:+7.2f} {mark}",
              flush=True)
        for p in (a, b, c):
            os.remove(p)
    os.rmdir(work)
    print(f"summary: {total} songs compared; ours apart where both peers agree: {flagged}")


# --- shrinking -----------------------------------------------------------------------------------


def parse_cells(data):
    """(format, head bytes, channels, patterns as lists of rows of 5-field cells, tail bytes) of an
    XM or a MOD of the kinds written here. XM cells: note, instrument, volume, effect, parameter;
    MOD cells: period, sample, effect, parameter, 0."""
    if data[:17] == b"Extended Module: ":
        header_size, = struct.unpack_from("<I", data, 60)
        channels, npat = struct.unpack_from("<HH", data, 68)
        at, patterns = 60 + header_size, []
        for _ in range(npat):
            length, _, rows, size = struct.unpack_from("<IBHH", data, at)
            body, pos, cells = data[at + length:at + length + size], 0, []
            at += length + size
            for _ in range(rows):
                row = []
                for _ in range(channels):
                    first = body[pos]
                    pos += 1
                    if first & 0x80:
                        cell = [0] * 5
                        for bit in range(5):
                            if first & (1 << bit):
                                cell[bit] = body[pos]
                                pos += 1
                    else:
                        cell = [first] + list(body[pos:pos + 4])
                        pos += 4
                    row.append(cell)
                cells.append(row)
            patterns.append(cells)
        return "xm", data[:60 + header_size], channels, patterns, data[at:]
    channels = 4 if data[1080:1084] == b"M.K." else 8
    at, patterns = 1084, []
    for _ in range(max(data[952:952 + 128]) + 1):
        cells = []
        for _ in range(64):
            row = []
            for _ in range(channels):
                b = data[at:at + 4]
                at += 4
                row.append([(b[0] & 0x0F) << 8 | b[1], (b[0] & 0xF0) | (b[2] >> 4), b[2] & 15, b[3], 0])
            cells.append(row)
        patterns.append(cells)
    return "mod", data[:1084], channels, patterns, data[at:]


def build_cells(kind, head, patterns, tail):
    out = bytearray(head)
    for cells in patterns:
        if kind == "xm":
            data = xm_pack([[dict(zip(("note", "inst", "vol", "eff", "par"), c)) if any(c) else None for c in row]
                            for row in cells])
            out += struct.pack("<IBHH", 9, 0, len(cells), len(data)) + data
        else:
            for row in cells:
                for period, inst, eff, par, _ in row:
                    out += bytes([(inst & 0xF0) | (period >> 8), period & 0xFF, ((inst & 15) << 4) | eff, par])
    return bytes(out + tail)


def shrink(tool, song, out, keep):
    """Empties channels, then cells, then single fields of a song while KEEP (a Python expression
    over the renders k, m and x, ours, openmpt123's and xmp's, with seconds(a), db(a) and r(a, b))
    holds, and writes the smallest song to OUT."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import copy
    import importlib
    fid = importlib.import_module("kavo-fidelity")
    np = fid.np
    kind, head, channels, patterns, tail = parse_cells(open(song, "rb").read())
    work = tempfile.mkdtemp(prefix="kavo-xmgen-shrink-")
    trial = os.path.join(work, "trial." + kind)
    helpers = dict(seconds=lambda a: len(a) / 44100, db=fid.rms_db,
                   r=lambda a, b: fid.correlation(fid.envelope(a, 44100), fid.envelope(b, 44100)), np=np)

    def holds(candidate):
        with open(trial, "wb") as f:
            f.write(build_cells(kind, head, candidate, tail))
        wavs = [trial + s for s in (".k.wav", ".m.wav", ".x.wav")]
        for w in wavs:
            if os.path.exists(w):
                os.remove(w)
        try:
            fid.render_kavo(tool, trial, wavs[0], 44100, "linear")
            fid.render_openmpt(trial, wavs[1], 44100, "linear")
            subprocess.run(["timeout", "120", "xmp", "--quiet", "--nocmd", "--norc", "-i", "linear", "-f", "44100",
                            "-P", "100", "-o", wavs[2], trial], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            k, m, x = (fid.read_wav(w)[0] for w in wavs)
        except Exception:
            return False
        return bool(eval(keep, dict(helpers, k=k, m=m, x=x)))

    if not holds(patterns):
        print("the condition does not hold for the song as it is")
        return 1
    changed = True
    while changed:
        changed = False
        for ch in range(channels):
            candidate = copy.deepcopy(patterns)
            for cells in candidate:
                for row in cells:
                    row[ch] = [0] * 5
            if candidate != patterns and holds(candidate):
                patterns, changed = candidate, True
        for p, cells in enumerate(patterns):
            for r, row in enumerate(cells):
                for ch in range(channels):
                    if not any(patterns[p][r][ch]):
                        continue
                    candidate = copy.deepcopy(patterns)
                    candidate[p][r][ch] = [0] * 5
                    if holds(candidate):
                        patterns, changed = candidate, True
                        continue
                    for field in range(5):
                        if patterns[p][r][ch][field]:
                            candidate = copy.deepcopy(patterns)
                            candidate[p][r][ch][field] = 0
                            if holds(candidate):
                                patterns, changed = candidate, True
    with open(out, "wb") as f:
        f.write(build_cells(kind, head, patterns, tail))
    for name in os.listdir(work):
        os.remove(os.path.join(work, name))
    os.rmdir(work)
    for p, cells in enumerate(patterns):
        for r, row in enumerate(cells):
            if any(any(c) for c in row):
                print(f"pattern {p} row {r:2d}: " + " | ".join(" ".join(f"{v:02X}" for v in c) for c in row))
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("outdir", nargs="?")
    parser.add_argument("--format", choices=["xm", "mod"], default="xm")
    parser.add_argument("--count", type=int, default=50)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--pingpong", action="store_true", help="ping-pong sample loops too (XM)")
    parser.add_argument("--plain-global", action="store_true", help="Gxx only 0x10..0x40 (XM)")
    parser.add_argument("--compare", nargs="+", metavar=("KAVO_RENDER", "PATH"))
    parser.add_argument("--shrink", nargs=3, metavar=("KAVO_RENDER", "SONG", "OUT"))
    parser.add_argument("--keep", help="the condition a shrunk song keeps (with --shrink)")
    args = parser.parse_args()
    if args.shrink:
        if not args.keep:
            parser.error("--shrink needs --keep")
        sys.exit(shrink(*args.shrink, args.keep))
    if args.compare:
        compare(args.compare[0], args.compare[1:])
        return
    if not args.outdir:
        parser.error("OUTDIR is needed")
    os.makedirs(args.outdir, exist_ok=True)
    OPTIONS["plain_global"] = args.plain_global
    for i in range(args.count):
        seed = args.seed * 100000 + i
        rng = random.Random(seed)
        data, log = build_xm(rng, args.pingpong) if args.format == "xm" else build_mod(rng)
        base = os.path.join(args.outdir, f"gen{seed:08d}")
        with open(f"{base}.{args.format}", "wb") as f:
            f.write(data)
        with open(base + ".txt", "w") as f:
            f.write(log)


if __name__ == "__main__":
    main()
