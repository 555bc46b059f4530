#!/usr/bin/env python3
"""How many refusals name the format and the damage, over the files that carry a signature.

    kavo-refusal-share.py REASONS.tsv [--list N]

REASONS.tsv is what `kavo-mutate --reasons FILE` writes (fuzz/run-mutations keeps it as
OUTDIR/reasons.tsv): per refused mutant its number, seed, damage, reason and first 1,100 bytes in
hex; per loaded mutant with a notice, the notice. This script looks for the formats' signatures in
those bytes with a table of its own (so that the figure does not take the loader's word for which
files are signed) and counts, among the refused files that carry one:

- named: the reason names that format and what is wrong with the file (a damage, a version not
  read, a companion file missing), not only "damaged" with the reason that stands for any damage;
- generic: the reason names the format but says only that the header or data are damaged;
- budget: refused as a song larger than its file can justify (the reason says so, not the format);
- other format: the reason names another format;
- unknown: the reason says no reader knows the format, although the signature is there.

--list N prints N examples of each reason that is not "named", with the seed and damage.
"""

import argparse
import collections
import re
import sys

# Signatures: (format as the reasons name it, offset, bytes). A file matches a format when one of
# its rows matches; 669 also needs a plausible header (below), its two letters being common text.
SIGNATURES = [
    ("MOD", 1080, tag) for tag in (b"M.K.", b"M!K!", b"M&K!", b"N.T.", b"FLT4", b"FLT8", b"OCTA", b"CD81")
] + [
    ("XM", 0, b"Extended Module: "),
    ("IT", 0, b"IMPM"),
    ("S3M", 44, b"SCRM"),
    ("MTM", 0, b"MTM"),
    ("STM", 20, b"!Scream!"),
    ("STM", 20, b"BMOD2STM"),
    ("OKT", 0, b"OKTASONG"),
    ("IMF", 60, b"IM10"),
    ("MT2", 0, b"MT20"),
    ("DMF", 0, b"DDMF"),
    ("MIDI", 0, b"MThd"),
    ("ZIP", 0, b"PK\x03\x04"),
    ("CFF", 0, b"<CUD-FM-File>\x1a\xde\xe0"),
    ("BMF", 0, b"BMF1.1"),
    ("BMF", 0, b"BMF1.2"),
    ("XAD", 0, b"XAD!"),
    ("D00", 0, b"JCH&\x02\x66"),
    ("MTK", 0, b"mpu401tr\x92kk\xeer@data"),
    ("XMI", 8, b"XDIR"),
    ("XMI", 8, b"XMID"),
    ("A2M", 0, b"_A2module_"),
    ("A2T", 0, b"_A2tiny_module_"),
    ("RAD", 0, b"RAD by REALiTY!!"),
    ("FMK", 0, b"FMK!"),
    ("DFM", 0, b"DFM\x1a"),
    ("SAT", 0, b"SAdT"),
    ("MAD", 0, b"MAD+"),
    ("MKJ", 0, b"MKJamz"),
    ("XSM", 0, b"ofTAZ!"),
    ("DTM", 0, b"DeFy DTM "),
    ("FMC", 0, b"FMC!"),
    ("SNG", 0, b"ObsM"),
    ("RAW", 0, b"RAWADATA"),
    ("DRO", 0, b"DBRAWOPL"),
    ("CMF", 0, b"CTMF"),
    ("AMD", 1062, b"MaDoKaN96"),
    ("AMD", 1062, b"<o\xefQU\xeeRoR"),
    ("QXT", 0, b"QXTF"),
    ("QXT", 0, b"QXTM"),
]

# Tags of the MOD family with a channel count in digits.
MOD_DIGIT_TAG = re.compile(rb"^(?:\dCHN|\d\dCH|\d\dCN|TDZ\d|EXO\d)$")

GENERIC = "its header or data are cut short or out of range"
UNKNOWN = "no reader knows its format"


def signed_format(head):
    """The format whose signature the bytes carry, or None."""
    for name, offset, text in SIGNATURES:
        if head[offset:offset + len(text)] == text:
            return name
    tag = head[1080:1084]
    if len(tag) == 4 and MOD_DIGIT_TAG.match(tag) and tag[:1] != b"0" and tag[:2] != b"00":
        return "MOD"
    # Composer 669: "if" or "JN", at most 64 samples and 128 patterns.
    if head[:2] in (b"if", b"JN") and len(head) >= 497 and head[110] <= 64 and head[111] <= 128:
        return "669"
    return None


def names_format(reason, fmt):
    # XAD covers its players (HYP, PSI, FLASH, BMF, RAT, HYBRID); A2M and A2T are one tracker's; SAT and SA2
    # share the signature "SAdT".
    aliases = {"XAD": ("XAD", "BMF"), "BMF": ("BMF", "XAD"), "A2M": ("A2M", "AdLib Tracker II"),
               "A2T": ("A2T", "AdLib Tracker II"), "SAT": ("SAT", "SA2"), "QXT": ("QXT", "KavoTracker"), "MIDI": ("MIDI",)}
    return any(re.search(r"(?<![A-Za-z0-9])" + re.escape(a) + r"(?![A-Za-z0-9])", reason)
               for a in aliases.get(fmt, (fmt,)))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("reasons")
    parser.add_argument("--list", type=int, default=0, metavar="N")
    args = parser.parse_args()

    refused = notices = 0
    counts = collections.Counter()
    by_format = collections.defaultdict(collections.Counter)
    examples = collections.defaultdict(list)
    try:
        lines = open(args.reasons, encoding="utf-8", errors="replace").read().splitlines()
    except OSError as error:
        print(f"kavo-refusal-share.py: {error}", file=sys.stderr)
        return 2
    for line in lines:
        fields = line.split("\t")
        if len(fields) >= 5 and fields[3] == "notice":
            notices += 1
            continue
        if len(fields) < 6 or fields[3] != "refused":
            continue
        refused += 1
        number, seed, damage, _, reason, hexhead = fields[:6]
        fmt = signed_format(bytes.fromhex(hexhead))
        if fmt is None:
            counts["unsigned"] += 1
            continue
        if UNKNOWN in reason or not reason:
            verdict = "unknown"
        elif reason.startswith("Not loaded: the file would make"):
            verdict = "budget"
        elif not names_format(reason, fmt):
            verdict = "other format"
        elif GENERIC in reason:
            verdict = "generic"
        else:
            verdict = "named"
        counts[verdict] += 1
        by_format[fmt][verdict] += 1
        if verdict != "named" and len(examples[(fmt, verdict)]) < args.list:
            examples[(fmt, verdict)].append(f"#{number} {seed} ({damage}): {reason}")

    signed = sum(v for k, v in counts.items() if k != "unsigned")
    print(f"refused {refused}, of which carrying a signature {signed}; loaded with a notice {notices}")
    if signed:
        for verdict in ("named", "generic", "budget", "other format", "unknown"):
            print(f"  {verdict:13} {counts[verdict]:6}  {100.0 * counts[verdict] / signed:6.2f} %")
    print("by format (named / generic / budget / other format / unknown):")
    for fmt in sorted(by_format):
        c = by_format[fmt]
        print(f"  {fmt:5} {c['named']:6} {c['generic']:6} {c['budget']:6} {c['other format']:6} {c['unknown']:6}")
    for (fmt, verdict), rows in sorted(examples.items()):
        print(f"{fmt}, {verdict}:")
        for row in rows:
            print("  " + row)
    return 0


if __name__ == "__main__":
    sys.exit(main())
