#!/usr/bin/env python3
"""Writes the GPU canvas fuzz target's seeds: a paint (flags u16, colour u32,
stroke width f32) and path records (verb byte 0 move, 1 line, 2 quadratic,
3 conic, 4 cubic, 5 close, 6 draw; then the verb's points as float pairs),
little-endian."""
import argparse
import os
import struct

STROKE, ROUND_CAP, SQUARE_CAP, BEVEL, ROUND_JOIN, SRC_OVER = 1 << 5, 1 << 1, 2 << 1, 1 << 3, 2 << 3, 1 << 6


def paint(flags, color=0xFF3366CC, width=6.0):
    return struct.pack("<HIf", flags | 1, color, width)


def verb(code, *points):
    return bytes([code]) + b"".join(struct.pack("<ff", x, y) for x, y in points)


def seeds():
    square = verb(0, (4, 4)) + verb(1, (60, 4)) + verb(1, (60, 60)) + verb(1, (4, 60)) + verb(5)
    curves = verb(0, (2, 30)) + verb(2, (30, 0), (60, 30)) + verb(4, (50, 60), (10, 60), (2, 30)) + verb(5)
    conic = verb(0, (10, 10)) + verb(3, (40, 10), (40, 40))
    yield "fill_square", paint(SRC_OVER) + square
    yield "evenodd_two", paint(SRC_OVER) + square + verb(14) + curves
    yield "stroke_round", paint(SRC_OVER | STROKE | ROUND_JOIN | ROUND_CAP, width=8) + curves
    yield "stroke_bevel", paint(SRC_OVER | STROKE | BEVEL) + square
    yield "stroke_square_cap", paint(SRC_OVER | STROKE | SQUARE_CAP, 0x80FF0000, 3) + conic
    yield "transparent", paint(SRC_OVER, 0x00FFFFFF) + square
    yield "source_blend", paint(0, 0x00FFFFFF) + curves
    yield "non_finite", paint(SRC_OVER | STROKE | ROUND_JOIN) + verb(0, (float("nan"), 1)) + \
        verb(1, (float("inf"), -float("inf"))) + verb(4, (0, 0), (1e30, -1e30), (5, 5))
    long = verb(0, (0, 0)) + b"".join(verb(1, (i * 0.5, (i % 2) * 20)) for i in range(1, 120))
    yield "long_stroke", paint(SRC_OVER | STROKE | ROUND_JOIN, width=4) + long


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument("out", nargs="?", default=os.path.join(os.path.dirname(__file__), "nema_corpus"),
                        help="the seeds' folder (the one beside this script)")
    out = parser.parse_args().out
    os.makedirs(out, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
