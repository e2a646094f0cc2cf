#!/usr/bin/env python3
"""Compares a capture with the reference picture region by region.

Usage: reference_regions.py CAPTURE REFERENCE

Driver rounding moves pixels by a level or two here and there; a changed light, panel or
material moves whole areas. So the picture is cut into a grid of 40 x 40 pixel regions, and the
check fails when any region's mean difference (per channel, signed, so a region that turns
brighter or darker counts even when its pixels move little) or the 99.5th percentile of all pixel
differences exceeds its bound. Prints one line with the figures.
"""
import struct
import sys
import zlib

REGION = 40
REGION_MEAN_BOUND = 1.0   # levels of 255
PERCENTILE = 99.5
PERCENTILE_BOUND = 6      # levels of 255


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit(f"{path}: not a PNG")
    pos, idat, width, height, colour = 8, b"", 0, 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise SystemExit(f"{path}: only 8-bit RGB(A), not interlaced")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    out = bytearray(height * stride)
    previous = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out[y * stride:(y + 1) * stride] = line
        previous = line
    rgb = bytearray()
    for i in range(0, len(out), channels):
        rgb += out[i:i + 3]
    return width, height, rgb


def main():
    w, h, a = read_png(sys.argv[1])
    rw, rh, b = read_png(sys.argv[2])
    if (w, h) != (rw, rh):
        print(f"[regions] the capture is {w}x{h}, the reference {rw}x{rh}")
        return 1
    worst_region, worst_at = 0.0, (0, 0)
    for ry in range(0, h, REGION):
        for rx in range(0, w, REGION):
            sums, count = [0, 0, 0], 0
            for y in range(ry, min(ry + REGION, h)):
                for x in range(rx, min(rx + REGION, w)):
                    i = (y * w + x) * 3
                    for c in range(3):
                        sums[c] += a[i + c] - b[i + c]
                    count += 1
            for c in range(3):
                m = abs(sums[c]) / count
                if m > worst_region:
                    worst_region, worst_at = m, (rx, ry)
    diffs = sorted(max(abs(a[i] - b[i]), abs(a[i + 1] - b[i + 1]), abs(a[i + 2] - b[i + 2]))
                   for i in range(0, len(a), 3))
    high = diffs[min(len(diffs) - 1, int(len(diffs) * PERCENTILE / 100))]
    print(f"[regions] worst region mean {worst_region:.3f} at {worst_at[0]},{worst_at[1]}; "
          f"p{PERCENTILE} {high}; max {diffs[-1]}")
    if worst_region > REGION_MEAN_BOUND or high > PERCENTILE_BOUND:
        print("[regions] the capture moved from the reference")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
