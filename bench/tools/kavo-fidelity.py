#!/usr/bin/python3
"""kavo-fidelity: compares kavo-render's output with openmpt123's, file by file.

  kavo-fidelity.py KAVO_RENDER DIR_OR_FILE... [--interpolation linear] [--rate 44100] [--keep DIR]

Both players render the whole song once, at the same rate and interpolation, to 16-bit stereo.
openmpt123 plays only its first subsong: on its own it goes on into the orders behind an end
marker (a hidden second song), which kavo-render, like the program, never plays.
Per file it prints: the song length of each (seconds), the correlation of the 20 ms loudness
envelopes over the time both play, the similarity of the long-term spectra (cosine of the
third-octave band levels, 1.0 = same shape), the level difference (ours minus theirs, dB RMS over
the stretch both play) of both channels and of the left and the right one, and the count of
full-scale samples of each. Envelopes and spectra are taken of the two channels' energy, never of a
mono fold-down (a song whose channels play in anti-phase would cancel to silence). The summary line counts the files within 1 % of the
reference length, with an envelope correlation of 0.95 or better, and with clipping where the
reference has none. A file either player refuses is reported and left out of the summary.

Levels that part from openmpt123's on purpose (the tests over the corpus list them with their
reasons, tests/KavoSoundSystem/Engine/EngineTrackPlayVersusOpenMPTTest.cpp):
  - an XM made with ModPlug Tracker (rhino sting.xm, +5 dB): its header carries no mark of ModPlug
    that the reader tells from Fast Tracker 2's, so it mixes as Fast Tracker 2 did; ModPlug's IT
    files carry one and mix at ModPlug's level (quieter the more channels the patterns use);
  - a song of OpenMPT 1.17 (xyce-dans_la_rue.xm, -6 dB): OpenMPT's own mix levels, stored in its
    data, are not known here;
  - a Scream Tracker 2 song (fracture.stm, +2 dB): panned hard, where openmpt123 pans 3:1.
A MOD mixes as the Amiga played it (two channels to a side, each at full level: 64/128 for 4
channels, 256 / channels down to 32/128), as openmpt123 does. An S3M mixes as Scream Tracker did:
the master volume is the Sound Blaster's mix (16 at the least, 48 when 0), a mono mix plays at 8/11
of the stereo level, and a song saved with a Gravis UltraSound mixes at 48 whatever its master
volume; openmpt123 does the same.

Envelopes that part from openmpt123's on purpose or for a known cause are listed, with the reasons,
in the same test file (DocumentedEnvelopes; the row orders that part in DocumentedDifferences). A
flat envelope (one held note, or silence on both sides: storlek_21.it, format_it_schism.it,
bidi_sync.it, bidi_sync.xm) has no shape to correlate: there the level difference is what counts
(silence here against openmpt123's last bit of rounding reads as about -84 dB). Lengths
outside 1 % beside those of the documented row orders:
  - storlek_17.it: openmpt123 reports 14.51 s, but its own render plays 15.90 s (ours 15.80 s);
  - openmpt-test.xm (silent): the file asks for OpenMPT's own tempo mode in its OpenMPT data, which
    this engine does not read, so its rows last as Fast Tracker 2's do (8.63 s, openmpt123 6.91 s).
"""

import argparse
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

MODULE_EXTENSIONS = {".mod", ".s3m", ".xm", ".it", ".mtm", ".stm", ".669", ".imf", ".dmf", ".far",
                     ".ult", ".okt", ".ptm", ".med", ".amf", ".dsm", ".mdl", ".psm", ".mt2", ".digi"}


def read_wav(path):
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2:
            raise ValueError(f"{path}: expected 16-bit samples")
        channels = w.getnchannels()
        rate = w.getframerate()
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
    return data.reshape(-1, channels).astype(np.float64), rate


def render_kavo(tool, song, out, rate, interpolation):
    result = subprocess.run([tool, song, out, "--rate", str(rate), "--interpolation", interpolation],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=600)
    return result.returncode == 0


def render_openmpt(song, out, rate, interpolation):
    taps = {"nearest": 1, "linear": 2, "cubic": 4}.get(interpolation, 8)
    result = subprocess.run(["openmpt123", "--batch", "--quiet", "--no-float", "--force", "--samplerate", str(rate),
                             "--filter", str(taps), "--channels", "2", "--subsong", "0", "-o", out, song],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=600)
    return result.returncode == 0 and os.path.getsize(out) > 44


def openmpt_duration(song):
    """The song length openmpt123 reports: its rendered file runs on past the end to the end of
    its last output chunk (about 0.1 s), so the file's length is not the song's."""
    result = subprocess.run(["openmpt123", "--info", "--subsong", "0", song], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            timeout=120, text=True, errors="replace")
    for line in result.stdout.splitlines():
        if line.startswith("Duration"):
            text = line.split(":", 1)[1].strip(" .")
            parts = [float(p) for p in text.split(":")]
            seconds = 0.0
            for part in parts:
                seconds = seconds * 60 + part
            return seconds
    return None


def envelope(frames, rate):
    """RMS over 20 ms windows of the energy of both channels (not of a mono fold-down, in which a
    song whose channels are in anti-phase cancels to silence)."""
    energy = (frames ** 2).mean(axis=1)
    window = max(1, rate // 50)
    count = len(energy) // window
    blocks = energy[:count * window].reshape(count, window)
    return np.sqrt(blocks.mean(axis=1))


def correlation(a, b):
    n = min(len(a), len(b))
    if n < 2:
        return float("nan")
    a, b = a[:n], b[:n]
    if a.std() == 0 or b.std() == 0:
        return 1.0 if np.allclose(a, b) else 0.0
    return float(np.corrcoef(a, b)[0, 1])


def band_levels(frames, rate):
    """Mean power per third-octave band from 40 Hz up, over 4096-sample frames, summed over the
    channels' own spectra."""
    size = 4096
    count = len(frames) // size
    if count == 0:
        return None
    power = 0.0
    for channel in range(frames.shape[1]):
        blocks = frames[:count * size, channel].reshape(count, size) * np.hanning(size)
        power = power + (np.abs(np.fft.rfft(blocks, axis=1)) ** 2).mean(axis=0)
    freqs = np.fft.rfftfreq(size, 1.0 / rate)
    edges = [40.0]
    while edges[-1] * 2 ** (1 / 3) < rate / 2:
        edges.append(edges[-1] * 2 ** (1 / 3))
    levels = [power[(freqs >= lo) & (freqs < hi)].sum() for lo, hi in zip(edges, edges[1:])]
    return 10 * np.log10(np.asarray(levels) + 1e-3)


def spectral_similarity(ours, theirs, rate):
    a, b = band_levels(ours, rate), band_levels(theirs, rate)
    if a is None or b is None:
        return float("nan")
    # Levels relative to the loudest band, floored 80 dB below it: the shape, not the gain.
    a = np.maximum(a - a.max(), -80.0) + 80.0
    b = np.maximum(b - b.max(), -80.0) + 80.0
    return float(np.dot(a, b) / (np.linalg.norm(a) * np.linalg.norm(b) + 1e-12))


def rms_db(frames):
    return 10 * np.log10((frames ** 2).mean() + 1e-9)


def level_differences(ours, theirs):
    """Ours minus theirs in dB RMS over the stretch both play: both channels together, then the
    left and the right channel each."""
    n = min(len(ours), len(theirs))
    a, b = ours[:n], theirs[:n]
    return (rms_db(a) - rms_db(b), rms_db(a[:, :1]) - rms_db(b[:, :1]), rms_db(a[:, -1:]) - rms_db(b[:, -1:]))


def clipped(frames):
    return int(np.count_nonzero(np.abs(frames) >= 32767))


def songs(paths):
    for path in paths:
        if os.path.isdir(path):
            for name in sorted(os.listdir(path)):
                full = os.path.join(path, name)
                if os.path.isfile(full) and os.path.splitext(name)[1].lower() in MODULE_EXTENSIONS:
                    yield full
        else:
            yield path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kavo_render")
    parser.add_argument("paths", nargs="+")
    parser.add_argument("--interpolation", default="linear")
    parser.add_argument("--rate", type=int, default=44100)
    parser.add_argument("--keep", help="directory to keep both renders in")
    args = parser.parse_args()
    if not 8000 <= args.rate <= 384000:
        parser.error(f"--rate: not a rate from 8000 to 384000: {args.rate}")
    if not os.access(args.kavo_render, os.X_OK):
        parser.error(f"not a program: {args.kavo_render}")

    work = args.keep or tempfile.mkdtemp(prefix="kavo-fidelity-")
    os.makedirs(work, exist_ok=True)
    print(f"{'file':34} {'ours s':>8} {'ref s':>8} {'len %':>7} {'env r':>6} {'spec':>6} {'dB':>6} {'dB L':>6} {'dB R':>6} {'clip':>7} {'refclip':>7}")
    rows = []
    for song in songs(args.paths):
        name = os.path.basename(song)
        ours_path = os.path.join(work, name + ".kavo.wav")
        ref_path = os.path.join(work, name + ".ref.wav")
        if not render_kavo(args.kavo_render, song, ours_path, args.rate, args.interpolation):
            print(f"{name[:34]:34} kavo-render refused it")
            continue
        if not render_openmpt(song, ref_path, args.rate, args.interpolation):
            print(f"{name[:34]:34} openmpt123 refused it")
            continue
        ours, rate = read_wav(ours_path)
        theirs, _ = read_wav(ref_path)
        ours_len = len(ours) / rate
        ref_len = openmpt_duration(song) or len(theirs) / rate
        length_diff = 100.0 * (ours_len - ref_len) / ref_len if ref_len > 0 else float("inf")
        env = correlation(envelope(ours, rate), envelope(theirs, rate))
        spec = spectral_similarity(ours, theirs, rate)
        level, left, right = level_differences(ours, theirs)
        row = (name, ours_len, ref_len, length_diff, env, spec, level, clipped(ours), clipped(theirs))
        rows.append(row)
        print(f"{name[:34]:34} {ours_len:8.2f} {ref_len:8.2f} {length_diff:+7.2f} {env:6.3f} {spec:6.3f} {level:+6.2f} "
              f"{left:+6.2f} {right:+6.2f} {row[7]:7d} {row[8]:7d}", flush=True)
        if not args.keep:
            os.remove(ours_path)
            os.remove(ref_path)
    if not args.keep:
        os.rmdir(work)
    if not rows:
        print("summary: no file compared")
        return 1
    n = len(rows)
    within = sum(1 for r in rows if abs(r[3]) <= 1.0)
    good_env = sum(1 for r in rows if r[4] >= 0.95)
    new_clip = sum(1 for r in rows if r[7] > 0 and r[8] == 0)
    mean_level = sum(r[6] for r in rows) / n
    print(f"summary: {n} files; length within 1 %: {within}/{n}; envelope r >= 0.95: {good_env}/{n} "
          f"({100.0 * good_env / n:.0f} %); clipped where the reference is not: {new_clip}; "
          f"mean level difference {mean_level:+.2f} dB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
