#!/usr/bin/python3
"""kavo-itgen: a differential search for Impulse Tracker voice faults.

  kavo-itgen.py KAVO_RENDER search [--count N] [--seed S] [SONG OPTIONS]
  kavo-itgen.py KAVO_RENDER shrink SEED [--out DIR] [SONG OPTIONS]
  kavo-itgen.py KAVO_RENDER compare FILE.it...

Needs numpy (run it with the system's python3), openmpt123 and xmp; ITGEN_TMP names the folder
for the renders (a few MB a song, removed after each).

Builds IT modules at random (from a seed) with the features whose voices are easy to get wrong:
2-6 instruments with new-note actions (cut, continue, note-off, fade), duplicate checks (off,
note, sample, instrument) and their actions (cut, off, fade), fade-outs, volume envelopes with and
without sustain and loops, panning envelopes, pitch envelopes in filter mode, a few short samples
(forward and ping-pong loops, one-shots), and a dense pattern over 4-8 channels with note delays
(SDx), retriggers (Qxy), note cuts (SCx), channel volume (Mxx, Nxy), global volume (Vxx), new-note
action overrides (S7x) and note-off, note-cut and fade notes.

Each song is rendered by kavo-render, openmpt123 and xmp (linear interpolation, 44.1 kHz) and
compared as the level of each side in 20 ms windows (dB RMS, floor -60 dB; kavo-render and
openmpt123 mix IT at one level, xmp's level is brought to openmpt123's per side by the median
difference of the windows where both sound). A window counts against us when we part from
openmpt123 by more than 4 dB while xmp and openmpt123 agree within 1.5 dB. "search" prints the
songs with the most such windows; "shrink" takes one seed's song and removes channels, cells, effects and envelope features while the fault
persists, and writes the smallest song it found (DIR/shrunk-SEED.it, with a description beside it).
The options of the song (--distinct-samples and the others below) take out the partings already
known, so that a search finds new ones; "shrink" needs the options the search had.

Where this engine parts from both references on purpose (its rules say so), each with the option
that keeps it out of the songs and the smallest song that shows it:
  - a note cut (the ^^^ note or SCx) sets the channel's volume to 0, so a later note without an
    instrument number stays silent; both references sound it (openmpt123 at the volume before the
    cut, xmp at the sample's volume) (--no-bare-notes or --no-cuts);
  - an instrument's panning becomes the channel's panning, so the next note of an instrument
    without panning sounds there; libopenmpt goes back to the channel's own panning (xmp did so in
    the songs of the search, but plays the smallest song as we do: instrument A panned right, B
    without panning, on a channel panned left, A on row 0 and B on row 8) (--panned-instruments).
With all of these options (and --c-notes), 120 songs (seeds 1700-1819) parted from both references by at most 7
windows (0.14 s), except where a note without instrument number followed a panning command (S8x)
(34 windows in one song); with --header-flags too (seeds 2000-2119) the worst songs all shrank to
that parting, mended since (below).
Mended since, and kept as options: a tone portamento whose cell names another instrument now
gives the channel that instrument's new-note action, as libopenmpt does (xmp too where the
instrument plays a sample of its own; on the same sample xmp keeps the old action)
(--no-porta-instruments); the duplicate check by sample now takes only voices of the new note's
instrument, as both do (--distinct-samples); a note without instrument number after a panning
command (S8x) now sounds at its instrument's (or sample's) panning again, as both do (beside a
tone portamento only libopenmpt does so, and the panning stays here); IT notes now sound at C-5
speed x 2^(semitones/12) in whole hertz, as both references play them, not at the Scream Tracker
period table's pitch (up to 4 cents away, G +3.9, A +3.2: two voices a semitone apart or of one
note beat apart from the references') (--c-notes).
"""

import argparse
import copy
import os
import random
import struct
import subprocess
import sys
import tempfile
import wave

import numpy as np

RATE = 44100
WINDOW = RATE // 50  # 20 ms
SECONDS = 12

# ---------------------------------------------------------------- the song model


def random_envelope(rng, kind):
    """A volume (0..64) or panning/pitch (-32..32) envelope of 2-6 nodes."""
    count = rng.randint(2, 6)
    ticks = sorted(rng.sample(range(1, 60), count - 1))
    nodes = []
    for t in [0] + ticks:
        value = rng.randint(0, 64) if kind == "volume" else rng.randint(-32, 32)
        nodes.append((value, t))
    env = {"on": True, "nodes": nodes, "loop": None, "sustain": None, "filter": False}
    if rng.random() < 0.4:
        a = rng.randrange(count)
        env["loop"] = (a, rng.randrange(a, count))
    if rng.random() < 0.5:
        a = rng.randrange(count)
        env["sustain"] = (a, rng.randrange(a, count))
    return env


def random_song(seed, distinct_samples=False, bare_notes=True, panned_instruments=False, c_notes=False,
                cuts=True, more_effects=False, porta_instruments=True, header_flags=False):
    """The song of a seed; with distinct_samples every instrument plays a sample of its own (so a
    duplicate check by sample never meets another instrument's voice); without bare_notes every
    note carries an instrument number; with panned_instruments every instrument has a panning; with
    c_notes every note is a C; without cuts no note cut (neither the note nor SCx); with more_effects also tone
    portamento (Gxx), volume slides (Dxy), sample offsets (Oxx) and panning (S8x); without
    porta_instruments a tone portamento carries no instrument number; with header_flags the song
    may ask for old effects and linked tone portamento memory."""
    rng = random.Random(seed)
    # Tempos whose ticks last a whole number of frames at 44.1 kHz: where players round a tick
    # apart, two voices of one pitch drift apart in phase and their sum parts without a fault.
    song = {"speed": rng.randint(3, 6), "tempo": rng.choice([125, 150, 105]), "globalvolume": rng.choice([128, 96, 64]),
            "mixvolume": 48, "channels": rng.randint(4, 8), "rows": 48}
    samples = []
    for _ in range(rng.randint(2, 4)):
        kind = rng.choice(["square", "saw", "noise", "sine"])
        length = rng.choice([32, 64, 100, 256, 1000, 4000])
        loop = rng.choice(["none", "forward", "pingpong", "forward"])
        begin = 0 if loop == "none" else rng.randrange(0, max(1, length // 2))
        samples.append({"kind": kind, "length": length, "loop": loop, "loopbegin": begin, "loopend": length,
                        "volume": rng.choice([64, 48, 32]), "globalvolume": rng.choice([64, 64, 40]),
                        "c5speed": rng.choice([8363, 16726, 22050])})
    instruments = []
    for _ in range(rng.randint(2, 6)):
        ins = {"nna": rng.randint(0, 3), "dct": rng.randint(0, 3), "dca": rng.randint(0, 2),
               "fadeout": rng.choice([0, 8, 32, 128, 256, 1024]), "globalvolume": rng.choice([128, 128, 100, 64]),
               "panning": rng.choice([None, 0, 32, 64]), "sample": rng.randint(1, len(samples)),
               "volenv": random_envelope(rng, "volume") if rng.random() < 0.7 else None,
               "panenv": random_envelope(rng, "panning") if rng.random() < 0.4 else None,
               "pitchenv": None, "cutoff": None, "resonance": None}
        if rng.random() < 0.3:
            env = random_envelope(rng, "pitch")
            env["filter"] = True
            ins["pitchenv"] = env
            ins["cutoff"] = rng.choice([None, 127, 90, 60])
            ins["resonance"] = rng.choice([None, 0, 40, 100])
        instruments.append(ins)
    if panned_instruments:
        for ins in instruments:
            if ins["panning"] is None:
                ins["panning"] = rng.choice([0, 32, 64])
    if distinct_samples:
        while len(samples) < len(instruments):
            samples.append(copy.deepcopy(samples[len(samples) % 2]))
        for k, ins in enumerate(instruments):
            ins["sample"] = k + 1
    cells = {}
    for ch in range(song["channels"]):
        density = rng.uniform(0.15, 0.5)
        for row in range(song["rows"]):
            if rng.random() > density:
                continue
            r = rng.random()
            if r < 0.8:
                note = rng.randint(36, 84)
                if c_notes:
                    note -= note % 12
            elif r < 0.9:
                note = 255  # note-off
            elif r < 0.95:
                note = 254 if cuts else 255  # note cut
            else:
                note = 246  # fade
            ins = rng.randint(1, len(instruments)) if note < 120 and rng.random() < 0.9 else 0
            if note < 120 and not bare_notes and ins == 0:
                ins = rng.randint(1, len(instruments))
            volume = rng.choice([None, None, None, rng.randint(0, 64)])
            command = None
            e = rng.random()
            speed = song["speed"]
            if e < 0.12:
                command = (19, 0xD0 | rng.randint(1, speed - 1))  # SDx note delay
            elif e < 0.22:
                command = (17, (rng.choice([0, 0, 1, 2, 6, 8, 9, 0xE]) << 4) | rng.randint(1, 4))  # Qxy
            elif e < 0.30 and cuts:
                command = (19, 0xC0 | rng.randint(0, speed - 1))  # SCx note cut
            elif e < 0.38:
                command = (13, rng.choice([0, 16, 32, 48, 64]))  # Mxx
            elif e < 0.44:
                command = (14, rng.choice([0x02, 0x20, 0x0F, 0xF0, 0x04]))  # Nxy
            elif e < 0.48:
                command = (22, rng.choice([32, 64, 100, 128]))  # Vxx
            elif e < 0.54:
                command = (19, 0x70 | rng.randint(0, 6))  # S7x past-note and NNA overrides
            elif e < 0.60 and more_effects:
                command = (7, rng.choice([0, 4, 16, 64]))  # Gxx tone portamento
            elif e < 0.64 and more_effects:
                command = (4, rng.choice([0x01, 0x10, 0x0F, 0xF1, 0x04, 0x40]))  # Dxy volume slide
            elif e < 0.67 and more_effects:
                command = (15, rng.choice([1, 2, 8]))  # Oxx sample offset
            elif e < 0.70 and more_effects:
                command = (19, 0x80 | rng.randint(0, 15))  # S8x panning
            if command is not None and command[0] == 7 and not porta_instruments:
                ins = 0
            cells[(row, ch)] = [note, ins, volume, command]
    if header_flags:  # old effects (16) and linked tone portamento memory (32)
        song["headerflags"] = rng.choice([0, 16, 32, 48])
    song["samples"], song["instruments"], song["cells"] = samples, instruments, cells
    return song


# ---------------------------------------------------------------- IT bytes


def sample_frames(s, index):
    """8-bit frames of the sample's wave, at a period of 32 frames (an audible pitch at every note,
    so that 20 ms windows hold whole periods)."""
    n = s["length"]
    rng = random.Random(1000 + index)
    frames = []
    for i in range(n):
        phase = i % 32
        if s["kind"] == "square":
            v = 100 if phase < 16 else -100
        elif s["kind"] == "saw":
            v = -100 + (200 * phase) // 32
        elif s["kind"] == "sine":
            v = int(100 * np.sin(2 * np.pi * phase / 32))
        else:
            v = rng.randint(-110, 110)
        frames.append(v & 0xFF)
    return bytes(frames)


def envelope_bytes(env):
    out = bytearray(82)
    if env is None:
        out[1] = 2
        out[6 + 4] = 10  # two nodes, switched off
        return bytes(out)
    flags = 1
    if env["loop"] is not None:
        flags |= 2
    if env["sustain"] is not None:
        flags |= 4
    if env["filter"]:
        flags |= 0x80
    out[0] = flags
    out[1] = len(env["nodes"])
    if env["loop"] is not None:
        out[2], out[3] = env["loop"]
    if env["sustain"] is not None:
        out[4], out[5] = env["sustain"]
    for k, (value, tick) in enumerate(env["nodes"]):
        struct.pack_into("<bH", out, 6 + 3 * k, value, tick)
    return bytes(out)


def instrument_bytes(ins):
    out = bytearray(554)
    out[0:4] = b"IMPI"
    out[17], out[18], out[19] = ins["nna"], ins["dct"], ins["dca"]
    struct.pack_into("<H", out, 20, ins["fadeout"])
    out[23] = 60
    out[24] = ins["globalvolume"]
    out[25] = 128 + 32 if ins["panning"] is None else ins["panning"]
    struct.pack_into("<H", out, 28, 0x214)
    out[30] = 1
    out[58] = 0 if ins["cutoff"] is None else 0x80 | ins["cutoff"]
    out[59] = 0 if ins["resonance"] is None else 0x80 | ins["resonance"]
    for k in range(120):
        out[64 + 2 * k] = k
        out[65 + 2 * k] = ins["sample"]
    out[304:386] = envelope_bytes(ins["volenv"])
    out[386:468] = envelope_bytes(ins["panenv"])
    out[468:550] = envelope_bytes(ins["pitchenv"])
    return bytes(out)


def sample_header(s, data_offset):
    out = bytearray(80)
    out[0:4] = b"IMPS"
    out[17] = s["globalvolume"]
    flags = 1
    if s["loop"] != "none":
        flags |= 0x10
    if s["loop"] == "pingpong":
        flags |= 0x40
    out[18] = flags
    out[19] = s["volume"]
    out[46] = 1  # signed
    out[47] = 32
    struct.pack_into("<IIIIIII", out, 48, s["length"], s["loopbegin"], s["loopend"], s["c5speed"], 0, 0, data_offset)
    return bytes(out)


def pattern_bytes(song):
    packed = bytearray()
    for row in range(song["rows"]):
        for ch in range(song["channels"]):
            cell = song["cells"].get((row, ch))
            if cell is None:
                continue
            note, ins, volume, command = cell
            mask = 1 | (2 if ins else 0) | (4 if volume is not None else 0) | (8 if command else 0)
            packed += bytes([0x80 | (ch + 1), mask, note])
            if ins:
                packed.append(ins)
            if volume is not None:
                packed.append(volume)
            if command:
                packed += bytes(command)
        packed.append(0)
    return struct.pack("<HHI", len(packed), song["rows"], 0) + bytes(packed)


def it_bytes(song):
    header = bytearray(192)
    header[0:4] = b"IMPM"
    header[4:9] = b"itgen"
    orders = bytes([0, 255])
    nins, nsmp = len(song["instruments"]), len(song["samples"])
    struct.pack_into("<HHHHHHHH", header, 32, len(orders), nins, nsmp, 1, 0x214, 0x214,
                     1 | 4 | 8 | song.get("headerflags", 0), 0)
    header[48], header[49], header[50], header[51], header[52] = (song["globalvolume"], song["mixvolume"],
                                                                  song["speed"], song["tempo"], 128)
    for c in range(64):
        header[64 + c] = ([0, 64, 16, 48, 32, 8, 56, 24][c % 8]) if c < song["channels"] else 128 + 32
        header[128 + c] = 64
    offsets_at = 192 + len(orders)
    at = offsets_at + 4 * (nins + nsmp + 1)
    body = bytearray()
    ins_offsets, smp_offsets = [], []
    for ins in song["instruments"]:
        ins_offsets.append(at + len(body))
        body += instrument_bytes(ins)
    smp_headers_at = at + len(body)
    body += bytes(80 * nsmp)
    pattern_at = at + len(body)
    body += pattern_bytes(song)
    for k, s in enumerate(song["samples"]):
        smp_offsets.append(smp_headers_at + 80 * k)
        data_at = at + len(body)
        body[smp_headers_at - at + 80 * k:smp_headers_at - at + 80 * (k + 1)] = sample_header(s, data_at)
        body += sample_frames(s, k)
    offsets = struct.pack("<" + "I" * (nins + nsmp + 1), *ins_offsets, *smp_offsets, pattern_at)
    return bytes(header) + orders + offsets + bytes(body)


# ---------------------------------------------------------------- rendering and comparison


def read_wav(path):
    with wave.open(path, "rb") as w:
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
        return data.reshape(-1, w.getnchannels()).astype(np.float64) / 32768.0


def render_all(tool, song_path, folder):
    outs = {}
    commands = {
        "kavo": [tool, song_path, os.path.join(folder, "kavo.wav"), "--rate", str(RATE), "--interpolation", "linear",
                 "--seconds", str(SECONDS)],
        "openmpt": ["openmpt123", "--batch", "--quiet", "--no-float", "--force", "--samplerate", str(RATE), "--filter",
                    "2", "--channels", "2", "--subsong", "0", "--end-time", str(SECONDS), "-o",
                    os.path.join(folder, "openmpt.wav"), song_path],
        "xmp": ["xmp", "--norc", "-q", "-f", str(RATE), "-i", "linear", "-P", "100", "-t", str(SECONDS), "-o",
                os.path.join(folder, "xmp.wav"), song_path],
    }
    for name, command in commands.items():
        try:
            subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
            outs[name] = read_wav(os.path.join(folder, name + ".wav"))
        except Exception:  # a player that refuses or fails: no comparison
            return None
    return outs


def window_levels(stereo):
    count = len(stereo) // WINDOW
    if count == 0:
        return np.zeros((0, 2))
    blocks = stereo[:count * WINDOW].reshape(count, WINDOW, 2)
    return 10 * np.log10(np.mean(blocks ** 2, axis=1) + 1e-12)


def compare(outs):
    """Windows where we part from openmpt123 by more than 4 dB while xmp agrees with it within
    1.5 dB, per side; returns (count, first window time, list of (time, side, ours, openmpt, xmp))."""
    levels = {k: window_levels(v) for k, v in outs.items()}
    n = min(len(v) for v in levels.values())
    if n < 10:
        return 0, None, []
    ours, omp, xmp = levels["kavo"][:n], levels["openmpt"][:n], levels["xmp"][:n]
    # kavo-render and openmpt123 mix IT at one level; xmp's own level is brought to openmpt123's
    # (the median difference of the windows where both sound, per side).
    for side in (0, 1):
        both = (omp[:, side] > -40) & (xmp[:, side] > -40)
        if both.sum() > 5:
            xmp[:, side] += np.median(omp[both, side] - xmp[both, side])
    ours, omp, xmp = (np.maximum(v, -60.0) for v in (ours, omp, xmp))
    bad = []
    for w in range(n):
        for side in (0, 1):
            if abs(ours[w, side] - omp[w, side]) > 4 and abs(xmp[w, side] - omp[w, side]) < 1.5:
                bad.append((w * WINDOW / RATE, side, ours[w, side], omp[w, side], xmp[w, side]))
    return len(bad), (bad[0][0] if bad else None), bad


def score(tool, song):
    with tempfile.TemporaryDirectory(prefix="itgen-", dir=os.environ.get("ITGEN_TMP")) as folder:
        path = os.path.join(folder, "song.it")
        with open(path, "wb") as f:
            f.write(it_bytes(song))
        outs = render_all(tool, path, folder)
        if outs is None:
            return -1, None, []
        return compare(outs)


# ---------------------------------------------------------------- shrinking


def reductions(song):
    """Smaller forms of the song, each one step smaller."""
    for ch in range(song["channels"]):
        if not any(c == ch for (_, c) in song["cells"]):
            continue
        s = copy.deepcopy(song)
        s["cells"] = {(r, c): v for (r, c), v in s["cells"].items() if c != ch}
        yield f"channel {ch} emptied", s
    rows = song["rows"]
    if rows > 4:
        s = copy.deepcopy(song)
        s["rows"] = rows - max(1, rows // 4)
        s["cells"] = {(r, c): v for (r, c), v in s["cells"].items() if r < s["rows"]}
        yield "rows cut", s
    for key in sorted(song["cells"]):
        s = copy.deepcopy(song)
        del s["cells"][key]
        yield f"cell {key} removed", s
        cell = song["cells"][key]
        if cell[3] is not None:
            s = copy.deepcopy(song)
            s["cells"][key][3] = None
            yield f"cell {key} command removed", s
        if cell[2] is not None:
            s = copy.deepcopy(song)
            s["cells"][key][2] = None
            yield f"cell {key} volume removed", s
    for k, ins in enumerate(song["instruments"]):
        for env in ("volenv", "panenv", "pitchenv"):
            if ins[env] is not None:
                s = copy.deepcopy(song)
                s["instruments"][k][env] = None
                yield f"instrument {k + 1} {env} off", s
                for part in ("loop", "sustain"):
                    if ins[env][part] is not None:
                        s = copy.deepcopy(song)
                        s["instruments"][k][env][part] = None
                        yield f"instrument {k + 1} {env} {part} off", s
        if ins["dct"] != 0:
            s = copy.deepcopy(song)
            s["instruments"][k]["dct"] = 0
            yield f"instrument {k + 1} duplicate check off", s
        if ins["nna"] != 0:
            s = copy.deepcopy(song)
            s["instruments"][k]["nna"] = 0
            yield f"instrument {k + 1} NNA cut", s
        if ins["cutoff"] is not None or ins["resonance"] is not None:
            s = copy.deepcopy(song)
            s["instruments"][k]["cutoff"] = s["instruments"][k]["resonance"] = None
            yield f"instrument {k + 1} filter off", s


def shrink(tool, song, log):
    best, _, _ = score(tool, song)
    log(f"start: {best} windows against us")
    changed = True
    while changed:
        changed = False
        for what, smaller in reductions(song):
            count, _, _ = score(tool, smaller)
            if count >= max(3, best // 2):
                song, best, changed = smaller, count, True
                log(f"{what}: {count}")
                break
    return song, best


def describe(song):
    lines = [f"speed {song['speed']} tempo {song['tempo']} global volume {song['globalvolume']} "
             f"channels {song['channels']} rows {song['rows']} header flags {song.get('headerflags', 0)}"]
    for k, s in enumerate(song["samples"]):
        lines.append(f"sample {k + 1}: {s}")
    for k, ins in enumerate(song["instruments"]):
        lines.append(f"instrument {k + 1}: {ins}")
    for (row, ch), cell in sorted(song["cells"].items()):
        lines.append(f"row {row:2} ch {ch}: {cell}")
    return "\n".join(lines)


def write_whole(path, data):
    """Writes through a temporary file beside the target, so a failed write leaves the old file."""
    with tempfile.NamedTemporaryFile(dir=os.path.dirname(path) or ".", delete=False) as f:
        f.write(data)
    os.replace(f.name, path)


def song_of(seed, a):
    return random_song(seed, a.distinct_samples, not a.no_bare_notes, a.panned_instruments, a.c_notes, not a.no_cuts,
                       a.more_effects, not a.no_porta_instruments, a.header_flags)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("tool")
    parser.add_argument("mode", choices=["search", "shrink", "compare"])
    parser.add_argument("args", nargs="*")
    parser.add_argument("--count", type=int, default=50)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--out", default="/tmp/kavo-itgen")
    parser.add_argument("--distinct-samples", action="store_true",
                        help="every instrument plays a sample of its own")
    parser.add_argument("--no-bare-notes", action="store_true", help="every note carries an instrument number")
    parser.add_argument("--panned-instruments", action="store_true", help="every instrument has a panning")
    parser.add_argument("--c-notes", action="store_true", help="every note is a C")
    parser.add_argument("--no-cuts", action="store_true", help="no note cut (neither the note nor SCx)")
    parser.add_argument("--more-effects", action="store_true", help="tone portamento, volume slides, offsets, S8x too")
    parser.add_argument("--no-porta-instruments", action="store_true", help="a tone portamento carries no instrument")
    parser.add_argument("--header-flags", action="store_true", help="old effects and linked Gxx memory at random")
    a = parser.parse_args()
    if a.mode == "compare" and not a.args:
        parser.error("compare takes one or more IT files")
    if a.mode == "search" and a.args:
        parser.error("search takes no files")
    os.makedirs(a.out, exist_ok=True)
    if a.mode == "search":
        found = []
        for seed in range(a.seed, a.seed + a.count):
            count, first, _ = score(a.tool, song_of(seed, a))
            print(f"seed {seed}: {count} windows against us" + (f", first at {first:.2f} s" if first is not None else ""),
                  flush=True)
            found.append((count, seed))
        found.sort(reverse=True)
        print("worst:", " ".join(f"{seed}({count})" for count, seed in found[:10]))
    elif a.mode == "shrink":
        if len(a.args) != 1 or not a.args[0].isdigit():
            parser.error("shrink takes one seed (a whole number)")
        seed = int(a.args[0])
        song, count = shrink(a.tool, song_of(seed, a), lambda text: print(text, flush=True))
        path = os.path.join(a.out, f"shrunk-{seed}.it")
        write_whole(path, it_bytes(song))
        write_whole(path + ".txt", (describe(song) + "\n").encode())
        print(f"{path}: {count} windows against us\n{describe(song)}")
    else:
        for path in a.args:
            with tempfile.TemporaryDirectory(prefix="itgen-") as folder:
                outs = render_all(a.tool, path, folder)
                if outs is None:
                    print(f"{path}: a player refused it")
                    continue
                count, first, bad = compare(outs)
                print(f"{path}: {count} windows against us")
                for t, side, o, m, x in bad[:40]:
                    print(f"  {t:6.2f} s side {side}: ours {o:6.1f} openmpt {m:6.1f} xmp {x:6.1f} dB")


if __name__ == "__main__":
    sys.exit(main())
