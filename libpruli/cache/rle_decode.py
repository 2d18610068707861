#!/usr/bin/env python3
"""Decodes a run-length encoded texture, as the peer engine reads one.

usage: rle_decode.py ENCODED PIXELS BITS_PER_PIXEL COUNT

Header bytes in order: 0 is skipped; a value with bit 7 set is a run of
(value & 0x7F) copies of the pixel that follows; any other value n is
followed by n literal pixels. Pixels of 1, 2 or 4 bits are packed from bit
0 of each byte (runs keep their pixel in one byte's low bits). Writes the
COUNT decoded pixels to PIXELS, packed the same way for sub-byte pixels.
"""
import argparse


def decode(data, bits, count):
    pixels = []
    i = 0
    per_byte = 8 // bits if bits < 8 else 1
    size = bits // 8 if bits >= 8 else 0
    while len(pixels) < count:
        header = data[i]
        i += 1
        if header == 0:
            continue
        if header & 0x80:
            n = header & 0x7F
            if bits >= 8:
                pixel = bytes(data[i:i + size])
                i += size
            else:
                pixel = data[i] & ((1 << bits) - 1)
                i += 1
            pixels.extend([pixel] * n)
        else:
            n = header
            if bits >= 8:
                for _ in range(n):
                    pixels.append(bytes(data[i:i + size]))
                    i += size
            else:
                for k in range(n):
                    pixels.append((data[i + k // per_byte] >> (bits * (k % per_byte))) & ((1 << bits) - 1))
                i += (n * bits + 7) // 8
    pixels = pixels[:count]
    if bits >= 8:
        return b"".join(pixels)
    out = bytearray((count + per_byte - 1) // per_byte)
    for j, p in enumerate(pixels):
        out[j // per_byte] |= p << (bits * (j % per_byte))
    return bytes(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("encoded", metavar="ENCODED")
    parser.add_argument("decoded", metavar="PIXELS")
    parser.add_argument("bits", metavar="BITS_PER_PIXEL", type=int)
    parser.add_argument("count", metavar="COUNT", type=int)
    args = parser.parse_args()
    encoded, decoded, bits, count = args.encoded, args.decoded, args.bits, args.count
    with open(encoded, "rb") as f:
        data = f.read()
    with open(decoded, "wb") as f:
        f.write(decode(data, bits, count))


if __name__ == "__main__":
    main()
