#!/usr/bin/env python3
"""Luma PSNR of a YUV4MPEG2 stream against another of the same size: y4m_psnr.py SOURCE DECODED."""
import math
import sys


def luma_planes(path):
    data = open(path, "rb").read()
    end = data.index(b"\n")
    fields = data[:end].split()
    width = int(next(f for f in fields if f.startswith(b"W"))[1:])
    height = int(next(f for f in fields if f.startswith(b"H"))[1:])
    chroma = 2 * ((width + 1) // 2) * ((height + 1) // 2)
    pos = end + 1
    while pos < len(data):
        pos = data.index(b"\n", pos) + 1  # the FRAME line, with whatever fields it has
        yield data[pos:pos + width * height]
        pos += width * height + chroma


def main():
    squared = count = 0
    for a, b in zip(luma_planes(sys.argv[1]), luma_planes(sys.argv[2])):
        squared += sum((p - q) * (p - q) for p, q in zip(a, b))
        count += len(a)
    if count == 0:
        sys.exit("y4m_psnr: no frames to compare")
    print("%.3f" % (99.0 if squared == 0 else 10 * math.log10(255 * 255 * count / squared)))


main()
