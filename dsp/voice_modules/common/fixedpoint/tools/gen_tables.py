#!/usr/bin/env python3
"""Prints the constant tables of the fixed-point core as C initialisers.

Every value is correctly rounded (half away from zero) from double precision
and clamped to 16 bits, so +1.0 is stored as 32767 and -1.0 as -32768.
The tests compare the tables in the sources with a double reference.
"""
import argparse
import math

if __name__ == "__main__":  # it takes no arguments
    argparse.ArgumentParser(description=__doc__.split("\n")[0]).parse_args()


def q15(v):
    r = math.floor(abs(v) * 32768.0 + 0.5) * (1 if v >= 0 else -1)
    return max(-32768, min(32767, r))


def packed(re, im):
    w = (q15(re) & 0xFFFF) | ((q15(im) & 0xFFFF) << 16)
    return w - (1 << 32) if w >= (1 << 31) else w


def bitrev7(g):
    return int(format(g, "07b")[::-1], 2)


def rows(vals, per):
    for i in range(0, len(vals), per):
        print("    " + ", ".join(vals[i:i + per]) + ",")


def word(w):
    return "(int32_t)0x%08X" % (w & 0xFFFFFFFF)


print("isqrt:")
rows([str(32767 if j == 0 else round(2**17 / math.sqrt(j + 16))) for j in range(49)], 10)

print("sincos:")
rows(["{%d, %d}" % (q15(math.cos(math.pi * i / 256)), q15(math.sin(math.pi * i / 256)))
      for i in range(257)], 6)

fwd, inv = [], []
for g in range(128):
    a = -2 * math.pi * bitrev7(g) / 512
    w = complex(math.cos(a), math.sin(a))
    for t in (w * w, -1j * w, -1j * w ** 3):
        fwd.append(word(packed(t.real, t.imag)))
        inv.append(word(packed(t.real, -t.imag)))
print("fft_tw:")
rows(fwd, 6)
print("ifft_tw:")
rows(inv, 6)

split = []
for j in range(128):
    a = -2 * math.pi * (j + 1) / 512
    t = 1j * complex(math.cos(a), math.sin(a))
    split.append(word(packed(t.real, t.imag)))
print("split:")
rows(split, 6)
