#!/usr/bin/env python3
"""Scores of the smart alarm's synthetic night, computed apart from the firmware.

The night (seconds s after the alarm starts, window 30 minutes, resting heart
rate 60 bpm):
  heart rate each second: 52 + (s % 5) bpm before s = 1500, 64 + (s % 5) after;
  sleep coefficient every 30 s: 0 before s = 1200, 6 from then on.
Each second the heart rate comes first, then the coefficient when s % 30 == 0.

Prints one line per classified epoch and the second of the first trigger;
with --expect N, exits non-zero unless the trigger falls on second N.
"""

import math
import sys

REST = 60.0
WINDOW_S = 1800.0
WARM_UP_S = 600.0

THRESHOLDS = ([-3.0, -3.0, -2.8636363, -2.8636363, -2.7272727, -2.7272727, -2.590909,
               -2.590909, -2.4545455, -2.4545455, -2.3181818, -2.3181818, -2.1818182,
               -2.1818182, -2.0454545, -2.0454545, -1.9090909, -1.9090909, -1.7727273,
               -1.7727273, -1.6363636, -1.4375, -1.3125, -1.1875, -1.0625, -0.9375, -0.8125,
               -0.6875, -0.5625, -0.4375, -0.3125, -0.25, -0.1875, -0.125, -0.0625, 0.0] +
              [k / 24.0 for k in range(1, 25)])

W_HR5 = [0.21745297, -0.0525834, -0.32550696]
W_HR10 = [0.32135189, -0.05825118, -0.198658]
W_SC5 = [0.08027636, 0.06804783, 0.07266966, -0.04902635, -0.09855605, -0.27411592]
W_SC10 = [0.07986066, 0.06405306, 0.05132747, -0.04578945, -0.10567005, -0.36288646]
W_MOVE = [0.35401398, 0.6728155, 0.41847143]
MOVE_MEAN = [12.783182, 17.462801, 27.034348]
MOVE_SCALE = [17.70184, 21.412193, 30.704718]
MOVE_LIMIT = [1, 5, 10]


def heart_rate(s):
    return (52 if s < 1500 else 64) + (s % 5)


def coefficient(s):
    return 0.0 if s < 1200 else 6.0


def pstdev(values):
    mean = sum(values) / len(values)
    return math.sqrt(sum((v - mean) ** 2 for v in values) / len(values))


def hr_features(rel, minutes, center):
    r = rel[-60 * minutes:]
    m = min(r)
    return [m * 10, (m - center) ** 2 * 100, pstdev(r) * 20]


def sc_features(coeffs, minutes):
    s = coeffs[-2 * minutes:]
    n = len(s)
    return [sum(v <= 0 for v in s) / n, sum(v <= 2 for v in s) / n,
            sum(v <= 8 for v in s) / n, sum(s) / n / 15, pstdev(s) / 15, max([0.0] + s) / 15]


def threshold(s):
    elapsed = max(0.0, s - WARM_UP_S)
    index = math.floor(60 * elapsed / WINDOW_S)
    return math.inf if index >= 60 else THRESHOLDS[index]


def main():
    rel, coeffs, since = [], [], [0, 0, 0]
    trigger = None
    for s in range(1, 2401):
        rel.append((heart_rate(s) - REST) / REST)
        if s % 30:
            continue
        c = coefficient(s)
        coeffs.append(c)
        since = [0 if c >= MOVE_LIMIT[i] else since[i] + 1 for i in range(3)]
        if len(rel) < 600 or len(coeffs) < 20:
            continue
        score = 1.0056154
        score += sum(w * f for w, f in zip(W_HR5, hr_features(rel, 5, -0.06901995)))
        score += sum(w * f for w, f in zip(W_HR10, hr_features(rel, 10, -0.08140967)))
        score += sum(w * f for w, f in zip(W_SC5, sc_features(coeffs, 5)))
        score += sum(w * f for w, f in zip(W_SC10, sc_features(coeffs, 10)))
        score += sum(W_MOVE[i] * (since[i] - MOVE_MEAN[i]) / MOVE_SCALE[i] for i in range(3))
        t = threshold(s)
        print(f"s={s} score={score:.6f} threshold={t:.6f}")
        if trigger is None and score < t:
            trigger = s
            break
    print(f"trigger {trigger}")
    if len(sys.argv) == 3 and sys.argv[1] == "--expect":
        return 0 if trigger == int(sys.argv[2]) else 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
