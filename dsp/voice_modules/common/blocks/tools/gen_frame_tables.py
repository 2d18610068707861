#!/usr/bin/env python3
"""Prints the window tables of the frame analysis, synthesis and bypass blocks.

Sine window halves A[n] = round(S sin(pi (n + 0.5) / (2R))), n < R, capped at
32767 (S = 32767 for R = 40, 32768 for R = 80 and 160), their reversals B, and
the long crossfade T960[n] = min(32767, round(32768 sin^2(pi n / 1919))) with
T480[n] = T960[2n]. Rounding is half away from zero.

    python3 gen_frame_tables.py > ../src/vpb_frame_tables.cc
"""
import argparse
import math


def rnd(v):
    return int(math.floor(abs(v) + 0.5)) * (1 if v >= 0 else -1)


def rows(vals, per=12):
    for i in range(0, len(vals), per):
        print("    " + ", ".join(str(v) for v in vals[i:i + per]) + ",")


def table(name, vals):
    print("extern const int16_t %s[%d] = {" % (name, len(vals)))
    rows(vals)
    print("};")
    print()


def main():
    print("// Window tables of the frame blocks, printed by tools/gen_frame_tables.py.")
    print('#include "vpb_blocks.h"')
    print()
    print('extern "C" {')
    print()
    for r, s in ((40, 32767), (80, 32768), (160, 32768)):
        a = [min(32767, rnd(s * math.sin(math.pi * (n + 0.5) / (2 * r)))) for n in range(r)]
        table("vpb_win_rise%d" % r, a)
        table("vpb_win_fall%d" % r, a[::-1])
    t960 = [min(32767, rnd(32768 * math.sin(math.pi * n / 1919) ** 2)) for n in range(960)]
    table("vpb_fade960", t960)
    table("vpb_fade480", t960[::2])
    print('}  // extern "C"')


if __name__ == "__main__":
    argparse.ArgumentParser(description=__doc__.split("\n")[0]).parse_args()
    main()
