#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Writes the seed corpus of the stream fuzzer (fuzz/corpus/), one file per
kind of host behaviour, in the input layout described in stream_fuzzer.cpp."""
import os
import struct
import sys

WRITE_SMALL, WRITE_LARGE, WRITE_NEGATIVE, WRITE_EMPTY, FORMAT_INFO, CLOSE = range(6)


def text(data):
    return struct.pack("<H", len(data)) + data


def header(preset, track=0, title=b"Title", album=b"Album", artist=b"Artist"):
    return struct.pack("<iB", preset, track) + text(title) + text(album) + text(artist)


def tone(frames):
    out = bytearray()
    for i in range(frames):
        v = (i * 397) % 4096 - 2048
        out += struct.pack("<hh", v, -v)
    return bytes(out)


def small(frames):
    return bytes([WRITE_SMALL, frames]) + tone(frames)


SEEDS = {
    "close-after-init": header(0) + bytes([CLOSE]),
    "one-small-write": header(2) + small(200),
    "large-write": header(4) + bytes([WRITE_LARGE]) + struct.pack("<I", 30000) + tone(64),
    "negative-and-empty": header(1) + bytes([WRITE_NEGATIVE]) + struct.pack("<i", -1)
    + bytes([WRITE_EMPTY]) + small(16),
    "format-queries": header(3) + bytes([FORMAT_INFO]) + struct.pack("<ii", 0, 4)
    + bytes([FORMAT_INFO]) + struct.pack("<ii", 7, 5) + bytes([FORMAT_INFO]) + struct.pack("<ii", 0, -1),
    "unknown-preset": header(5),
    "negative-preset": header(-2147483648),
    "fields-without-nul": header(0, 255, b"T" * 260, b"A" * 260, b"R" * 520) + small(10),
    "high-bytes": header(2, 9, bytes(range(0x80, 0x100)), b"\xc3\xa9t\xc3\xa9", b"\xff\xfe\xed\xa0\x80") + small(50),
    "many-writes": header(3) + b"".join(small(n) for n in (1, 2, 3, 64, 255, 0, 128)),
}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus")
    os.makedirs(out, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
