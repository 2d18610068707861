#!/usr/bin/env python3
"""Writes the text fuzz target's seeds: an encoding byte (0 UTF-8, 1 UTF-16,
2 UTF-32, 3 glyph ids; little-endian units) followed by the text."""
import argparse
import os
import struct

TEXTS = ["12:34", "Mo 7 Okt", "\u00e9\u00e8 \U0001F600", "\u2014 72 bpm"]


def seeds():
    for i, text in enumerate(TEXTS):
        yield f"utf8_{i}", b"\x00" + text.encode("utf-8")
        yield f"utf16_{i}", b"\x01" + text.encode("utf-16-le")
        yield f"utf32_{i}", b"\x02" + text.encode("utf-32-le")
    yield "glyphs", b"\x03" + struct.pack("<6H", 20, 21, 29, 22, 23, 3)
    yield "cut_pair", b"\x01" + struct.pack("<3H", 0x41, 0xD83D, 0x42)[:4]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument("out", nargs="?", default=os.path.join(os.path.dirname(__file__), "text_corpus"),
                        help="the seeds' folder (the one beside this script)")
    out = parser.parse_args().out
    os.makedirs(out, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
