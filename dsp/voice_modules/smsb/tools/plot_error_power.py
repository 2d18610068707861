#!/usr/bin/env python3
"""Plots the whole-band filter's error power per band over time (the CSV that
voice_smsb_algo_test writes when SMSB_ERROR_POWER_CSV names a file) as a PNG,
with the standard library only.

    SMSB_ERROR_POWER_CSV=err.csv build/dsp32/.../voice_smsb_algo_test \
        --gtest_filter='*TwentyDb*'
    plot_error_power.py err.csv error_power.png
"""
import argparse
import csv
import struct
import zlib

W, H = 640, 360
LEFT, RIGHT, TOP, BOTTOM = 60, 20, 20, 40
COLOURS = [(220, 50, 47), (38, 139, 210), (133, 153, 0)]
GRID = (220, 220, 220)
AXIS = (0, 0, 0)

# 3x5 digits and a minus sign for the axis labels.
GLYPHS = {
    '0': '111101101101111', '1': '010110010010111', '2': '111001111100111',
    '3': '111001111001111', '4': '101101111001001', '5': '111100111001111',
    '6': '111100111101111', '7': '111001001001001', '8': '111101111101111',
    '9': '111101111001111', '-': '000000111000000', '.': '000000000000010',
}


def png(pixels):
    raw = b''.join(b'\x00' + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)

    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', W, H, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('src', metavar='CSV', help="voice_smsb_algo_test's error power CSV")
    parser.add_argument('out', metavar='PNG', help='the plot to write')
    args = parser.parse_args()
    src, out = args.src, args.out
    with open(src) as f:
        rows = list(csv.DictReader(f))
    frames = [int(r['frame']) for r in rows]
    bands = [[float(r['band%d' % b]) for r in rows] for b in range(3)]
    lo = min(-40.0, min(min(b) for b in bands))
    hi = max(5.0, max(max(b) for b in bands))
    img = [[(255, 255, 255)] * W for _ in range(H)]

    def put(x, y, c):
        if 0 <= x < W and 0 <= y < H:
            img[y][x] = c

    def px(frame, db):
        x = LEFT + (W - LEFT - RIGHT) * frame / max(1, frames[-1])
        y = TOP + (H - TOP - BOTTOM) * (hi - db) / (hi - lo)
        return int(round(x)), int(round(y))

    def text(x, y, s):
        for i, ch in enumerate(s):
            g = GLYPHS.get(ch)
            if g is None:
                continue
            for k, bit in enumerate(g):
                if bit == '1':
                    for dy in range(2):
                        for dx in range(2):
                            put(x + 8 * i + 2 * (k % 3) + dx, y + 2 * (k // 3) + dy, AXIS)

    def line(a, b, c, width=2):
        (x0, y0), (x1, y1) = a, b
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            x = x0 + (x1 - x0) * i // n
            y = y0 + (y1 - y0) * i // n
            for d in range(width):
                put(x, y + d, c)

    db = int(hi // 10) * 10
    while db >= lo:
        y = px(0, db)[1]
        line((LEFT, y), (W - RIGHT, y), GRID, 1)
        text(8, y - 5, str(db))
        db -= 10
    for t in range(0, frames[-1] + 1, 25):
        x = px(t, lo)[0]
        line((x, TOP), (x, H - BOTTOM), GRID, 1)
        text(x - 8, H - BOTTOM + 8, '%.1f' % (t * 0.02))
    line((LEFT, TOP), (LEFT, H - BOTTOM), AXIS, 1)
    line((LEFT, H - BOTTOM), (W - RIGHT, H - BOTTOM), AXIS, 1)
    for b, values in enumerate(bands):
        pts = [px(f, v) for f, v in zip(frames, values)]
        for a, c in zip(pts, pts[1:]):
            line(a, c, COLOURS[b])
        # Legend: a short stroke per band at the top right.
        line((W - RIGHT - 90, TOP + 10 + 12 * b), (W - RIGHT - 60, TOP + 10 + 12 * b), COLOURS[b])
        text(W - RIGHT - 50, TOP + 5 + 12 * b, str(b))
    with open(out, 'wb') as f:
        f.write(png(img))


if __name__ == '__main__':
    main()
