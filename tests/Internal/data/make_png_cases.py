#!/usr/bin/env python3
"""Writes PNG files of every colour type and bit depth, interlaced and not, with palettes,
transparency chunks, every filter type, split IDAT data and ancillary chunks, using only
zlib and struct, so that the reader is checked against files made outside the program.
Usage: make_png_cases.py OUTPUT_FOLDER"""
import os
import random
import struct
import sys
import zlib

ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_row(ftype, row, prev, bpp):
    out = bytearray()
    for i, x in enumerate(row):
        a = row[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        pred = [0, a, b, (a + b) // 2, paeth(a, b, c)][ftype]
        out.append((x - pred) & 0xFF)
    return bytes([ftype]) + bytes(out)


def pack_row(samples, depth):
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    if depth == 8:
        return bytes(samples)
    out, acc, bits = bytearray(), 0, 0
    for s in samples:
        acc = (acc << depth) | s
        bits += depth
        if bits == 8:
            out.append(acc)
            acc, bits = 0, 0
    if bits:
        out.append(acc << (8 - bits))
    return bytes(out)


def raw_image(pixels, w, h, ctype, depth, interlace, rng):
    """pixels[y][x] is a tuple of samples; returns the filtered byte stream."""
    ch = CHANNELS[ctype]
    bpp = max(1, ch * depth // 8)
    passes = ADAM7 if interlace else [(0, 0, 1, 1)]
    out = bytearray()
    for sx, sy, dx, dy in passes:
        cols = list(range(sx, w, dx))
        rows = list(range(sy, h, dy))
        if not cols or not rows:
            continue
        prev = None
        for y in rows:
            samples = [s for x in cols for s in pixels[y][x]]
            row = pack_row(samples, depth)
            if prev is None:
                prev = bytes(len(row))
            out += filter_row(rng.randrange(5), row, prev, bpp)
            prev = row
    return bytes(out)


def write_png(path, w, h, ctype, depth, interlace, pixels, rng, plte=None, trns=None, split=1, extra=()):
    raw = raw_image(pixels, w, h, ctype, depth, interlace, rng)
    data = zlib.compress(raw, 9)
    parts = [data[i * len(data) // split:(i + 1) * len(data) // split] for i in range(split)]
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, ctype, 0, 0, interlace))
    for kind, body in extra:
        png += chunk(kind, body)
    if plte is not None:
        png += chunk(b"PLTE", plte)
    if trns is not None:
        png += chunk(b"tRNS", trns)
    for p in parts:
        png += chunk(b"IDAT", p)
    png += chunk(b"tEXt", b"Comment\x00after the image data")
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    out = sys.argv[1]
    rng = random.Random(2026)
    combos = [(0, d) for d in (1, 2, 4, 8, 16)] + [(2, 8), (2, 16), (3, 1), (3, 2), (3, 4), (3, 8),
                                                   (4, 8), (4, 16), (6, 8), (6, 16)]
    for ctype, depth in combos:
        for interlace in (0, 1):
            for w, h in ((13, 11), (3, 3), (1, 7)):
                top = (1 << depth) - 1
                ch = CHANNELS[ctype]
                plte = trns = None
                if ctype == 3:
                    n = min(1 << depth, 200)
                    plte = bytes(rng.randrange(256) for _ in range(3 * n))
                    trns = bytes(rng.randrange(256) for _ in range(n // 2 + 1))
                    top = n - 1
                pixels = [[tuple(rng.randrange(top + 1) for _ in range(ch)) for _ in range(w)] for _ in range(h)]
                if ctype in (0, 2):
                    key = pixels[h // 2][w // 2]  # at least one pixel takes the transparency key
                    trns = b"".join(struct.pack(">H", s) for s in key)
                name = "c%d_d%d_i%d_%dx%d.png" % (ctype, depth, interlace, w, h)
                write_png(os.path.join(out, name), w, h, ctype, depth, interlace, pixels, rng, plte, trns,
                          split=3 if w > 3 else 1,
                          extra=[(b"tIME", bytes([7, 234, 12, 14, 17, 0, 0]))])


if __name__ == "__main__":
    main()
