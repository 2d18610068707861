#!/usr/bin/python3
"""Plots the HDR library's transfer curves against the standards' formulas.

  plot_transfer.py <transfer_curves program> <output.png>

Runs the program, computes each curve in Python from the published formulas,
prints the largest relative difference per curve and draws both (library:
lines, reference: points) with gnuplot into the PNG."""
import argparse
import math
import os
import subprocess
import tempfile


def pq(x):
    m1, m2, c1, c2, c3 = 0.1593017578125, 78.84375, 0.8359375, 18.8515625, 18.6875
    y = x ** m1
    return ((c1 + c2 * y) / (1 + c3 * y)) ** m2


def hlg(x):  # input as a fraction of the HLG signal's full scale (x 12 in the library)
    e = x * 12
    return 0.5 * math.sqrt(e) if e <= 1 else 0.17883277 * math.log(e - 0.28466892) + 0.5599107


def bt709(x):
    return 4.5 * x if x <= 0.018 else 1.099 * x ** 0.45 - 0.099


def srgb(x):
    return 12.92 * x if x <= 0.0031308 else 1.055 * x ** (1 / 2.4) - 0.055


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("program", help="the program that prints the library's curves")
    parser.add_argument("png", metavar="PNG", help="the plot to write")
    args = parser.parse_args()
    program, png = args.program, args.png
    rows = [list(map(float, line.split("\t")))
            for line in subprocess.run([program], check=True, capture_output=True,
                                       text=True).stdout.splitlines() if not line.startswith("#")]
    refs = [pq, hlg, bt709, srgb]
    names = ["ST 2084", "HLG", "BT.709", "sRGB"]
    with tempfile.NamedTemporaryFile("w", suffix=".tsv", delete=False) as data:
        for row in rows:
            data.write("\t".join(str(v) for v in row + [f(row[0]) for f in refs]) + "\n")
    for i, name in enumerate(names):
        worst = max(abs(r[1 + i] - refs[i](r[0])) / max(refs[i](r[0]), 1e-12) for r in rows)
        print(f"{name}: largest relative difference {worst:.3g}")
    plots = []
    for i, name in enumerate(names):
        plots.append(f"'{data.name}' using 1:{2 + i} with lines lw 2 title '{name} (library)'")
        plots.append(f"'{data.name}' using 1:{6 + i} every 8 with points pt 6 title '{name} (formula)'")
    script = (f"set terminal png size 1000,700\nset output '{png}'\nset logscale x\n"
              "set xlabel 'linear input (fraction of full scale)'\nset ylabel 'encoded signal'\n"
              "set key left top\nset grid\nplot " + ", ".join(plots) + "\n")
    try:
        subprocess.run(["gnuplot"], input=script, text=True, check=True)
    finally:
        os.unlink(data.name)


main()
