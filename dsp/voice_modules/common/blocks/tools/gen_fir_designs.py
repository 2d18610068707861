#!/usr/bin/env python3
"""Designs the FIR filters of the sub-band split and merge blocks.

Every filter is a Kaiser-windowed sinc low-pass quantised to Q15 with a few
taps fixed to set values (centre taps and their neighbours) and the free taps
scaled so that the sum is exactly the set total; the rounding remainder goes
one unit at a time onto the largest free taps. A component that the sinc makes
an impulse carries the tail of a low-pass that is flat over the pass band (it
takes the rest of the component's sum).

  D64L, D128L, D96L  half-band decimators (2 to 1); the high-band filters are
                     D*H[i] = -(-1)^i D*L[i]
  I32, I48, I64      polyphase pairs (L0, L1) of 2-to-1 interpolators; the
                     high-band pairs are H0 = -L0, H1 = L1
  R288, L288         third-band low-passes (decimation 3 to 1, and the full-rate
                     low-pass of the residual path)
  U288               three 96-tap components of a 1-to-3 interpolator

    python3 gen_fir_designs.py > ../src/vpb_fir_tables.cc

With --check it runs split and merge in double precision and prints the
reconstruction error instead.
"""
import argparse
import math


def bessel_i0(x):
    s, t, k = 1.0, 1.0, 1
    while t > 1e-12 * s:
        t *= (x / (2 * k)) ** 2
        s += t
        k += 1
    return s


def kaiser(d, half, beta):
    r = d / (half + 1.0)
    if abs(r) >= 1:
        return 0.0
    return bessel_i0(beta * math.sqrt(1 - r * r)) / bessel_i0(beta)


def sinc(x):
    return 1.0 if x == 0 else math.sin(math.pi * x) / (math.pi * x)


def rnd(v):
    return int(math.floor(abs(v) + 0.5)) * (1 if v >= 0 else -1)


def finish(shape, fixed, total):
    """Free taps = round(shape); the remainder to the exact total is spread
    over the free taps with a smooth (Hann) weight, so it only moves the gain
    near DC, then rounded off one unit at a time on the largest weights."""
    n = len(shape)
    free = [i for i in range(n) if i not in fixed]
    taps = [0] * n
    for i, v in fixed.items():
        taps[i] = v
    for i in free:
        taps[i] = rnd(shape[i])
    weight = {i: math.sin(math.pi * (i + 0.5) / n) ** 2 for i in free}
    wsum = sum(weight.values())
    rest = total - sum(taps)
    for i in free:
        taps[i] += rnd(rest * weight[i] / wsum)
    rest = total - sum(taps)
    order = sorted(free, key=lambda i: -weight[i])
    k = 0
    while rest != 0:
        step = 1 if rest > 0 else -1
        taps[order[k % len(order)]] += step
        rest -= step
        k += 1
    assert sum(taps) == total
    for i, v in fixed.items():
        assert taps[i] == v
    return taps


def solve(a, b):
    """Gaussian elimination with partial pivoting."""
    n = len(b)
    m = [row[:] + [b[i]] for i, row in enumerate(a)]
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(m[r][c]))
        m[c], m[p] = m[p], m[c]
        for r in range(n):
            if r != c and m[r][c] != 0:
                f = m[r][c] / m[c][c]
                for k in range(c, n + 1):
                    m[r][k] -= f * m[c][k]
    return [m[i][n] / m[i][i] for i in range(n)]


def ls_component(length, fixed, total, basis, target):
    """Least-squares free taps: minimise |sum_k t[k] basis[k] - target|^2
    with the fixed taps and the exact total, then round and fix the total."""
    free = [i for i in range(length) if i not in fixed]
    fixed_sum = sum(fixed.values())
    t = [target[j] - sum(v * basis[i][j] for i, v in fixed.items()) for j in range(len(target))]
    n = len(free)
    a = [[0.0] * (n + 1) for _ in range(n + 1)]
    b = [0.0] * (n + 1)
    for r, i in enumerate(free):
        for c, k in enumerate(free):
            if c >= r:
                a[r][c] = sum(p * q for p, q in zip(basis[i], basis[k]))
                a[c][r] = a[r][c]
        b[r] = sum(p * q for p, q in zip(basis[i], t))
        a[r][n] = a[n][r] = 1.0
    b[n] = float(total - fixed_sum)
    sol = solve(a, b)
    shape = [0.0] * length
    for r, i in enumerate(free):
        shape[i] = sol[r]
    return finish(shape, fixed, total)


def scaled(shape, fixed, total):
    """Free taps = round(scale x shape) with the scale that meets the total;
    taps the shape puts at zero stay zero, the rounding remainder goes one unit
    at a time onto the largest free taps."""
    n = len(shape)
    free = [i for i in range(n) if i not in fixed and shape[i] != 0]
    scale = (total - sum(fixed.values())) / sum(shape[i] for i in free)
    taps = [0] * n
    for i, v in fixed.items():
        taps[i] = v
    for i in free:
        taps[i] = rnd(scale * shape[i])
    rest = total - sum(taps)
    order = sorted(free, key=lambda i: -abs(shape[i]))
    k = 0
    while rest != 0:
        step = 1 if rest > 0 else -1
        taps[order[k % len(order)]] += step
        rest -= step
        k += 1
    assert sum(taps) == total
    return taps


def lowpass(length, centre, band, gain, beta, fixed, total):
    """Windowed sinc with cut-off fs / (2 band) and pass-band gain `gain`; the
    sinc's zeros (every band-th tap from the centre) stay zero."""
    half = max(centre, length - 1 - centre)
    shape = []
    for i in range(length):
        d = i - centre
        shape.append(0.0 if d != 0 and d % band == 0 else
                     gain / band * sinc(d / band) * kaiser(d, half, beta))
    return scaled(shape, fixed, total)


def component(length, centre, offset, beta, fixed, total, cutoff=0.9):
    """Polyphase component of a 1-to-3 interpolator (Q15): the Kaiser-windowed
    sinc shifted by `offset` low-rate samples, so each component is the
    fractional delay its output phase needs. The component without a shift is
    an impulse; its free taps carry the tail of a low-pass with cut-off
    `cutoff` x pi (centre tap removed), which is flat over the pass band, so
    the component stays at its total's gain there and the dip goes to the band
    edge."""
    half = length / 2.0
    if offset == 0:
        shape = [0.0 if i == centre else
                 math.sin(math.pi * cutoff * (i - centre)) / (math.pi * (i - centre)) *
                 kaiser(i - centre, half, beta) for i in range(length)]
    else:
        shape = [32768.0 * sinc(i - centre + offset) * kaiser(i - centre + offset, half, beta)
                 for i in range(length)]
    return scaled(shape, fixed, total)


def at(first, values):
    return {first + k: v for k, v in enumerate(values)}


def alternate(h):
    return [-((-1) ** i) * v for i, v in enumerate(h)]


def noise(n, seed):
    state = seed
    out = []
    for _ in range(n):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        out.append(state / 1073741824.0 - 1.0)
    return out


def stage(dl, k, l0_even, fixed0, total0, fixed1, total1):
    """Interpolation pair (L0, L1) of K taps for the split with dl (centre
    len(dl) / 2): least squares over a noise input for the best return of the
    input, each output phase on its own. With l0_even the even outputs come
    from L0, else from L1. The high band enters with H0 = -L0, H1 = L1."""
    c = len(dl) // 2
    x = noise(2600, 7 + k)
    for n in range(1, len(x)):  # a speech-like slope weights the fit (one pole at 0.9)
        x[n] = 0.9 * x[n - 1] + 0.3 * x[n]
    lo = decim2(dl, x)
    hi = decim2(alternate(dl), x)
    kc0 = [i for i, v in fixed0.items() if v == max(fixed0.values())][0]
    delay = c + 2 * (k - 1 - kc0) + (0 if l0_even else 1)
    rows = range(k + len(dl) // 2 + 8, len(lo) - 1)

    def basis(sign):
        comb = [a + sign * b for a, b in zip(lo, hi)]
        return [[comb[p + i - k + 1] / 32768.0 for p in rows] for i in range(k)]

    def target(odd):
        return [x[2 * p + odd - delay] for p in rows]

    l0 = ls_component(k, fixed0, total0, basis(-1), target(0 if l0_even else 1))
    l1 = ls_component(k, fixed1, total1, basis(+1), target(1 if l0_even else 0))
    return l0, l1, delay


def designs():
    d = {}
    d["D64L"] = lowpass(64, 32, 2, 1.0, 5.0, at(29, [-3477, -72, 10430, 16456, 10430, -72, -3473]),
                        32536)
    d["D128L"] = lowpass(128, 64, 2, 1.0, 6.5, at(61, [-3477, -36, 10430, 16420, 10430, -36, -3477]),
                         32671)
    d["D96L"] = lowpass(96, 48, 2, 1.0, 6.0, at(45, [-3477, -49, 10430, 16433, 10430, -49, -3477]),
                        32620)
    # The component whose centre lies half a low-rate sample later gives the
    # odd outputs: for the 32-tap pair L0 gives the even outputs (centres 15
    # and 15.5), for the 48- and 64-tap pairs L1 does (centres 22.5 and 23,
    # 30.5 and 31). All are stored in the kernel's correlation order.
    d["I32L0"], d["I32L1"], _ = stage(d["D64L"], 32, True,
                                      at(12, [741, -780, 822, 31903, 819, -777, 737]), 32937,
                                      at(13, [3971, -6809, 20791, 20795, -6809, 3971, -2736]), 33043)
    d["I48L0"], d["I48L1"], _ = stage(d["D96L"], 48, False, {23: 32191}, 32890,
                                      {22: 20827, 23: 20827}, 32980)
    d["I64L0"], d["I64L1"], _ = stage(d["D128L"], 64, False, {31: 32335}, 32875,
                                      {30: 20840, 31: 20840}, 32952)
    d["R288"] = lowpass(288, 143, 3, 1.0, 7.0, at(140, [-26, 4502, 9044, 10948, 9047, 4502, -26]),
                        32712)
    d["L288"] = lowpass(288, 143, 3, 2.0, 7.0, at(140, [-52, 9004, 18088, 21896, 18094, 9004, -52]),
                        65424)
    u0 = component(96, 47, 0, 7.0, {47: 32447}, 32864)
    u1 = component(96, 47, -1.0 / 3, 7.0, at(46, [-6599, 26932, 13694]), 32906)
    u2 = component(96, 47, -2.0 / 3, 7.0, at(47, [13694, 26932, -6599]), 32918)
    d["U288"] = u0 + u1 + u2
    for name in ("D64", "D128", "D96"):
        d[name + "H"] = alternate(d[name + "L"])
    for name in ("I32", "I48", "I64"):
        d[name + "H0"] = [-v for v in d[name + "L0"]]
        d[name + "H1"] = list(d[name + "L1"])
    return d


ORDER = ["D64L", "D64H", "D128L", "D128H", "D96L", "D96H", "I32L0", "I32L1", "I32H0", "I32H1",
         "I48L0", "I48L1", "I48H0", "I48H1", "I64L0", "I64L1", "I64H0", "I64H1", "R288", "L288",
         "U288"]


def emit(d):
    print("// Generated by tools/gen_fir_designs.py; do not edit.")
    print("// FIR designs of the sub-band split and merge.")
    print('#include "vpb_blocks.h"')
    print()
    print('extern "C" {')
    print()
    for name in ORDER:
        h = d[name]
        print("extern const int16_t vpb_fir_%s[%d] = {" % (name, len(h)))
        for i in range(0, len(h), 12):
            print("    " + ", ".join(str(v) for v in h[i:i + 12]) + ",")
        print("};")
        print()
    print('}  // extern "C"')


# ---- Double-precision check of split then merge (16 kHz) -------------------

def decim2(h, x):
    L = len(h)
    return [sum(h[k] * (x[2 * j - k] if 2 * j - k >= 0 else 0) for k in range(L)) / 32768.0
            for j in range(len(x) // 2)]


def interp2(ce, co, x):
    K = len(ce)
    pad = [0.0] * (K - 1) + x
    y = []
    for p in range(len(x)):
        y.append(sum(ce[k] * pad[p + k] for k in range(K)) / 32768.0)
        y.append(sum(co[k] * pad[p + k] for k in range(K)) / 32768.0)
    return y


def check(d):
    for (dl, i, l0_even), coloured in [(c, s) for c in (("D64L", "I32", True), ("D96L", "I48", False),
                                                        ("D128L", "I64", False)) for s in (0, 1)]:
        x = noise(3000, 99)
        if coloured:  # a speech-like slope: one pole at 0.9
            for n in range(1, len(x)):
                x[n] = 0.9 * x[n - 1] + 0.3 * x[n]
        lo = decim2(d[dl], x)
        hi = decim2(alternate(d[dl]), x)
        l0, l1 = d[i + "L0"], d[i + "L1"]
        h0, h1 = d[i + "H0"], d[i + "H1"]
        ce, co = (l0, l1) if l0_even else (l1, l0)
        he, ho = (h0, h1) if l0_even else (h1, h0)
        y = [a + b for a, b in zip(interp2(ce, co, lo), interp2(he, ho, hi))]
        best = None
        for delay in range(0, 300):
            s = e = 0.0
            for n in range(1200, 2900):
                w = x[n - delay]
                s += w * w
                e += (y[n] - w) ** 2
            snr = 10 * math.log10(s / e)
            if best is None or snr > best[0]:
                best = (snr, delay)
        print("%s split + %s merge, %s noise: %.1f dB at delay %d" %
              (dl, i, "coloured" if coloured else "white", best[0], best[1]))


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description="Prints the sub-band blocks' FIR designs as C.")
    parser.add_argument("--check", action="store_true",
                        help="check the designs' figures instead of printing them")
    args = parser.parse_args()
    d = designs()
    if args.check:
        check(d)
    else:
        emit(d)
