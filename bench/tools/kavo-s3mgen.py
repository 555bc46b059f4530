#!/usr/bin/python3
"""kavo-s3mgen: writes random Scream Tracker 3 modules for a differential search of the player.

  kavo-s3mgen.py OUTDIR [--count N] [--seed S] [--focus timing|level|mixed]

Each file is built from the format's facts alone: a 96-byte header ("SCRM", file type 16), the
order list (with skip 254 and end 255 markers and repeated patterns), the parapointer tables, an
optional default-panning table, 80-byte "SCRS" sample headers, unsigned 8-bit and 16-bit PCM data
(one-shot clicks, looped tones, full-scale squares) and packed 64-row patterns. The cells combine
what a song of the time holds: speed (Axx) and tempo (Txx, slides T0x/T1x) changes on any channel
and row, several on one row, retriggers (Qxy), row delays (SEx), well-formed pattern loops (SB0 ..
SBx on one channel inside one pattern), breaks (Cxx) and forward jumps (Bxx), note delays (SDx),
note cuts (SCx), volume slides with memory (Dxy, D00), portamentos sharing their memory (Exx, Fxx,
Gxx), global volume (Vxx), panning (S8x, X in the volume column), stereo and mono headers, the
master (mixing) volume, the global volume byte, files saved with a Sound Blaster or a Gravis
UltraSound (the sample headers' address words), and now and then a pattern whose packed length
word is too small.

--focus timing puts the speed, tempo, flow and retrigger commands in front; --focus level plays
many loud channels at once (the clipping and master-volume search); mixed (the default) does both.
Each file's parameters are written beside it (NAME.txt) so that a finding can be rebuilt and
shrunk. Render the files with kavo-render, openmpt123 and xmp and compare them (kavo-fidelity.py
takes the folder).
"""

import argparse
import os
import random
import struct

ROWS = 64


def para(offset):
    assert offset % 16 == 0
    return offset // 16


def pad16(buf):
    while len(buf) % 16:
        buf.append(0)


def make_samples(rng):
    """(header fields, data bytes) of each sample: unsigned 8-bit or 16-bit little-endian."""
    samples = []
    # 1: a click: a short full-scale burst that decays, no loop (row onsets show in the render).
    n = 400
    data = bytes(int(128 + 127 * (1 if (i // 8) % 2 == 0 else -1) * (1 - i / n)) for i in range(n))
    samples.append(dict(length=n, loop=None, volume=64, c5=8363, bits=8, data=data, name="click"))
    # 2: a looped saw tone.
    n = 64
    data = bytes(int(128 + 100 * (2 * (i / n) - 1)) for i in range(n))
    samples.append(dict(length=n * 4, loop=(0, n * 4), volume=rng.choice([32, 48, 64]), c5=8363, bits=8,
                        data=data * 4, name="saw"))
    # 3: a full-scale looped square (the loudest a sample can be).
    n = 32
    data = bytes(255 if i < n // 2 else 0 for i in range(n))
    samples.append(dict(length=n * 8, loop=(0, n * 8), volume=64, c5=rng.choice([8363, 16726]), bits=8,
                        data=data * 8, name="square"))
    # 4: a looped triangle with a loop that starts late (16-bit in a few files: Scream Tracker 3
    # itself kept 8-bit samples only).
    n = 512
    vals = []
    for i in range(n):
        phase = (i % 64) / 64
        tri = 4 * phase - 1 if phase < 0.5 else 3 - 4 * phase
        vals.append(int(32768 + 30000 * tri))
    if rng.random() < 0.1:
        data = b"".join(struct.pack("<H", min(65535, max(0, v))) for v in vals)
        samples.append(dict(length=n, loop=(128, n), volume=56, c5=8363, bits=16, data=data, name="tri16"))
    else:
        data = bytes(v >> 8 for v in vals)
        samples.append(dict(length=n, loop=(128, n), volume=56, c5=8363, bits=8, data=data, name="tri"))
    return samples


def cell_bytes(channel, note=None, instrument=0, volume=None, effect=None, param=0):
    flags = channel
    out = bytearray()
    if note is not None or instrument:
        flags |= 0x20
    if volume is not None:
        flags |= 0x40
    if effect is not None:
        flags |= 0x80
    if flags == channel:
        return b""
    out.append(flags)
    if flags & 0x20:
        out += bytes([255 if note is None else note, instrument])
    if flags & 0x40:
        out.append(volume)
    if flags & 0x80:
        out += bytes([effect, param])
    return bytes(out)


def letter(c):
    return ord(c) - ord("A") + 1


def note_byte(rng):
    return (rng.randint(3, 6) << 4) | rng.randint(0, 11)


class Pattern:
    def __init__(self, channels):
        self.cells = [[None] * channels for _ in range(ROWS)]
        self.channels = channels

    def set(self, row, ch, **kw):
        cur = self.cells[row][ch] or {}
        cur.update(kw)
        self.cells[row][ch] = cur

    def effect_free(self, row, ch):
        c = self.cells[row][ch]
        return c is None or "effect" not in c

    def pack(self, short_by=0):
        """The packed pattern behind its length word; short_by takes bytes off the word (files
        whose word is too small exist: the players read the rows until the 64th has ended)."""
        body = bytearray()
        for row in self.cells:
            for ch, c in enumerate(row):
                if c:
                    body += cell_bytes(ch, **c)
            body.append(0)
        return struct.pack("<H", max(len(body) + 2 - short_by, 0)) + bytes(body)


def fill_pattern(rng, p, channels, focus, order_count, this_order_hint, log):
    loud = focus == "level" or (focus == "mixed" and rng.random() < 0.3)
    # Notes: every channel plays something.
    for ch in range(channels):
        density = 0.9 if loud else rng.choice([0.15, 0.3, 0.5])
        for row in range(ROWS):
            if rng.random() < density:
                inst = rng.choice([1, 2, 3, 4]) if not loud else rng.choice([3, 3, 2, 4])
                kw = dict(note=note_byte(rng), instrument=inst)
                if rng.random() < 0.2:
                    kw["volume"] = rng.randint(0, 64)
                elif rng.random() < 0.05:
                    kw["volume"] = 128 + rng.randint(0, 64)  # panning in the volume column
                if rng.random() < 0.03:
                    kw["note"] = 254
                p.set(row, ch, **kw)
    if focus in ("timing", "mixed"):
        # Speed and tempo changes on random channels and rows, sometimes several on one row, half
        # of them on the channel that retriggers.
        rch = rng.randrange(channels)
        for _ in range(rng.randint(1, 6)):
            row, ch = rng.randrange(ROWS), rng.choice([rch, rng.randrange(channels)])
            if rng.random() < 0.6:
                p.set(row, ch, effect=letter("A"), param=rng.choice([1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 0, 31]))
            else:
                p.set(row, ch, effect=letter("T"),
                      param=rng.choice([0x20, 0x40, 0x60, 0x7D, 0x90, 0xC0, 0xFF, 0x05, 0x13, 0x00, 0x21]))
            log.append(f"  speed/tempo at row {row} ch {ch}: {p.cells[row][ch]}")
        # Retriggers on that channel.
        density = rng.choice([0.25, 0.6])
        for row in range(ROWS):
            if rng.random() < density and p.effect_free(row, rch):
                p.set(row, rch, effect=letter("Q"), param=rng.choice([0x03, 0x04, 0x00, 0x13, 0x82, 0x46, 0x01]))
        # Row delays, note delays and cuts.
        for _ in range(rng.randint(0, 3)):
            row, ch = rng.randrange(ROWS), rng.randrange(channels)
            if p.effect_free(row, ch):
                p.set(row, ch, effect=letter("S"), param=rng.choice([0xE1, 0xE2, 0xE3, 0xE0]))
        for _ in range(rng.randint(0, 6)):
            row, ch = rng.randrange(ROWS), rng.randrange(channels)
            if p.effect_free(row, ch):
                p.set(row, ch, effect=letter("S"), param=rng.choice([0xD1, 0xD2, 0xD5, 0xD9, 0xC0, 0xC1, 0xC3, 0xC8]))
        # A well-formed pattern loop: SB0 and SBx on one channel, no break or jump between.
        if rng.random() < 0.3:
            ch = rng.randrange(channels)
            start = rng.randrange(0, ROWS - 8)
            end = start + rng.randint(1, 6)
            if p.effect_free(start, ch) and p.effect_free(end, ch):
                p.set(start, ch, effect=letter("S"), param=0xB0)
                p.set(end, ch, effect=letter("S"), param=0xB0 | rng.randint(1, 3))
                log.append(f"  loop ch {ch} rows {start}..{end}")
    # Volume slides with memory, portamentos with shared memory, vibrato, global volume.
    for _ in range(rng.randint(2, 20)):
        row, ch = rng.randrange(ROWS), rng.randrange(channels)
        if not p.effect_free(row, ch):
            continue
        kind = rng.choice("DDDEFGHKLVSX")
        if kind == "D":
            param = rng.choice([0x00, 0x01, 0x04, 0x10, 0x40, 0xF2, 0x2F, 0xF0, 0x0F])
        elif kind in "EF":
            param = rng.choice([0x00, 0x04, 0x20, 0xE3, 0xF2])
        elif kind == "G":
            param = rng.choice([0x00, 0x08, 0x20, 0xFF])
        elif kind == "H":
            param = rng.choice([0x00, 0x48, 0x8F])
        elif kind in "KL":
            param = rng.choice([0x00, 0x02, 0x20])
        elif kind == "V":
            param = rng.choice([0x00, 0x10, 0x20, 0x30, 0x40, 0x50])
        elif kind == "S":
            param = rng.choice([0x80, 0x8F, 0x84, 0x8B, 0x20, 0x31])
        else:
            param = rng.choice([0x00, 0x40, 0x80, 0xFF, 0xA4])
        p.set(row, ch, effect=letter(kind), param=param)
    # Flow: a break or a forward jump now and then.
    r = rng.random()
    if r < 0.25:
        row, ch = rng.randrange(16, ROWS), rng.randrange(channels)
        target = rng.choice([0, 0x10, 0x32, 0x05])
        p.set(row, ch, effect=letter("C"), param=target)
        log.append(f"  break row {row} ch {ch} to {target:02X}")
    elif r < 0.35 and this_order_hint + 2 < order_count:
        row, ch = rng.randrange(16, ROWS), rng.randrange(channels)
        target = rng.randint(this_order_hint + 2, order_count - 1)
        p.set(row, ch, effect=letter("B"), param=target)
        log.append(f"  jump row {row} ch {ch} to order {target}")


def build(rng, focus):
    log = []
    channels = rng.choice([4, 6, 8, 12, 16]) if focus != "level" else rng.choice([8, 12, 16, 24, 32])
    npat = rng.randint(2, 5)
    orders = []
    for _ in range(rng.randint(3, 8)):
        if rng.random() < 0.1:
            orders.append(254)
        else:
            orders.append(rng.randrange(npat))
    orders.append(255)
    if rng.random() < 0.3:
        orders.append(rng.randrange(npat))  # a hidden song behind the end marker
    if len(orders) % 2:
        orders.append(255)
    samples = make_samples(rng)
    patterns = []
    for i in range(npat):
        p = Pattern(channels)
        first_order = orders.index(i) if i in orders else 0
        log.append(f"pattern {i}:")
        fill_pattern(rng, p, channels, focus, len(orders), first_order, log)
        patterns.append(p)

    stereo = rng.random() < 0.8
    mixvol = rng.choice([0x10, 0x20, 0x30, 0x40, 0x60, 0x7F, 0x02]) if focus != "timing" else 0x30
    master = mixvol | (0x80 if stereo else 0)
    gvol = rng.choice([64, 64, 48, 32, 0])
    version = rng.choice([0x1320, 0x1320, 0x1301, 0x1300])
    flags = rng.choice([0, 0, 8, 16, 64])
    default_pan = rng.choice([252, 0])
    speed = rng.choice([3, 4, 6, 6, 8])
    tempo = rng.choice([100, 125, 125, 150, 200])
    gus = rng.random() < 0.2

    def gus_address(at):
        return max(2, at // 32)

    log.insert(0, f"channels {channels} orders {orders} stereo {stereo} master {master:#x} gvol {gvol} "
               f"version {version:#x} flags {flags} defpan {default_pan} speed {speed} tempo {tempo} gus {gus}")

    header = bytearray(96)
    name = b"kavo s3mgen"
    header[0:len(name)] = name
    header[28] = 0x1A
    header[29] = 16
    struct.pack_into("<HHHHHH", header, 32, len(orders), len(samples), npat, flags, version, 2)
    header[44:48] = b"SCRM"
    header[48] = gvol
    header[49] = speed
    header[50] = tempo
    header[51] = master
    header[52] = 16 if version >= 0x1320 else 0  # ultra click removal: written from 3.20 on
    header[53] = default_pan
    for ch in range(32):
        if ch < channels:
            header[64 + ch] = (ch % 2) * 8 + (ch // 2) % 8 if rng.random() < 0.8 else (8 if ch % 2 else 0) + ch % 8
        else:
            header[64 + ch] = 255
    out = bytearray(header)
    out += bytes(orders)
    ins_table_at = len(out)
    out += bytes(2 * len(samples))
    pat_table_at = len(out)
    out += bytes(2 * npat)
    if default_pan == 252:
        for ch in range(32):
            out.append(0x20 | rng.randint(0, 15) if ch < channels and rng.random() < 0.7 else 0)
    pad16(out)
    headers_at = []
    for s in samples:
        headers_at.append(len(out))
        out += bytes(80)
        pad16(out)
    pattern_at = []
    for i, p in enumerate(patterns):
        pattern_at.append(len(out))
        short_by = rng.choice([0] * 9 + [rng.randint(1, 200)])
        if short_by:
            log.append(f"pattern {i}: length word {short_by} bytes short")
        out += p.pack(short_by)
        pad16(out)
    for s, at in zip(samples, headers_at):
        data_at = len(out)
        out += s["data"]
        pad16(out)
        h = bytearray(80)
        h[0] = 1
        h[1:1 + len(s["name"])] = s["name"].encode()
        dp = para(data_at)
        h[13] = (dp >> 16) & 0xFF
        struct.pack_into("<H", h, 14, dp & 0xFFFF)
        ls, le = s["loop"] if s["loop"] else (0, 0)
        struct.pack_into("<III", h, 16, s["length"], ls, le)
        h[28] = s["volume"]
        h[30] = 0
        h[31] = (1 if s["loop"] else 0) | (4 if s["bits"] == 16 else 0)
        struct.pack_into("<I", h, 32, s["c5"])
        # The sound card's address word: 1 for a Sound Blaster, the sample's place in a Gravis
        # UltraSound's memory for a GUS.
        struct.pack_into("<HH", h, 40, gus_address(len(out)) if gus else 1, 0x20)
        h[48:48 + len(s["name"])] = s["name"].encode()
        h[76:80] = b"SCRS"
        out[at:at + 80] = h
    for i, at in enumerate(headers_at):
        struct.pack_into("<H", out, ins_table_at + 2 * i, para(at))
    for i, at in enumerate(pattern_at):
        struct.pack_into("<H", out, pat_table_at + 2 * i, para(at))
    return bytes(out), "\n".join(log) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("outdir")
    parser.add_argument("--count", type=int, default=50)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--focus", choices=["timing", "level", "mixed"], default="mixed")
    args = parser.parse_args()
    os.makedirs(args.outdir, exist_ok=True)
    for i in range(args.count):
        seed = args.seed * 100000 + i
        rng = random.Random(seed)
        data, log = build(rng, args.focus)
        base = os.path.join(args.outdir, f"gen{seed:08d}")
        with open(base + ".s3m", "wb") as f:
            f.write(data)
        with open(base + ".txt", "w") as f:
            f.write(log)


if __name__ == "__main__":
    main()
