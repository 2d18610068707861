#!/usr/bin/env python3
"""Writes the SM SB fuzz seeds: the library's own records, encoded as the
fuzz target reads them (a header byte, then id choice, 16-bit size, payload)."""
import argparse
import os
import struct

SETS = [0x1097A, 0x10986, 0x1018, 0x1005, 0x1007, 0x1009, 0x100B, 0x1020, 0x10957, 0x10961,
        0x10983, 0x109A0, 0x109F9, 0x2019]


def rec(pid, payload):
    return bytes([SETS.index(pid)]) + struct.pack('<H', len(payload)) + payload


def bands(count, taps, edges):
    head = struct.pack('<hhhhII5hhI', 0, 50, 1, 1, 3, 3, 0, 8000, 8000, 4096, 2, 0, 1)
    words = [164, 27305, 13107, 3, 1, 27852, 0, 32767, 16384, 16384, 5, 20, 41, 656, 200, 3,
             3, 1, 0, 4, 15, 3, 3, 200]
    body = struct.pack('<24h', *words) + struct.pack('<I', count)
    body += b''.join(struct.pack('<I', e) for e in edges[:count - 1])
    body += b''.join(struct.pack('<6hI', t, 16384, 4, 27852, -1, 40, 3280) for t in taps[:count])
    return head + body


def curves(length):
    w = [0] * 118
    w[15] = length
    for i in range(32):
        w[18 + i] = 1000 + i
        w[55 + i] = -1000 - i
    return struct.pack('<118h', *w)


def ns(control):
    return struct.pack('<I', control) + bytes(range(256))[:328]


def ns_every_switch():
    # Control bit 2 (second detector) and its settings, the noise-level tracker
    # and its band energies, the activity threshold, then switch words A and
    # B of the suppressor's settings with every switch the chain reads.
    act = [16384, 9830, 16384, 7, 0, 2000, -2000, 20, 30000, 100, 200, 8192, 8, 50]
    p = bytearray(332)
    struct.pack_into('<I14h', p, 0, 5, *act)
    struct.pack_into('<I', p, 32, 0x11)
    struct.pack_into('<I', p, 48, 1000000)
    struct.pack_into('<II', p, 80, (1 << 6) | (1 << 9) | (1 << 12), (1 << 13) | (1 << 14))
    return bytes(p)


SEEDS = {
    'bands_16k': bytes([0x01 | 0x04]) + rec(0x1097A, bands(3, [8, 12, 16], [1000, 2000])),
    'bands_whole_48k': bytes([0x03 | 0x04 | 0x40]) + rec(0x1097A, bands(2, [8, 8], [1500])),
    'bands_short': bytes([0x01]) + rec(0x1097A, bands(3, [8, 8, 8], [1000, 2000])[:90]),
    'curves_100_8k': bytes([0x00]) + rec(0x1018, curves(100)),
    'curves_300_32k': bytes([0x02 | 0x04]) + rec(0x1018, curves(300)),
    'ns_second_detector': bytes([0x01 | 0x04]) + rec(0x10986, ns(5)),
    'ns_every_switch_48k': bytes([0x03]) + rec(0x10986, ns_every_switch()),
    'ns_and_mute': bytes([0x01]) + rec(0x10986, ns(1)) +
                   rec(0x100B, struct.pack('<6H2I', 1, 160, 2, 3, 50, 10, 1000, 2000)),
    'prefilter_delay': bytes([0x01]) + rec(0x10983, struct.pack('<IHHHH', 0x31C, 0, 1, 0, 0)) +
                       rec(0x10957, struct.pack('<hh4h4h', 2, 0, 1, 1, 0, 0, 1, 1, 0, 0) +
                           struct.pack('<12i', *([1 << 29, 0, 0] * 4)) + bytes(32)) +
                       rec(0x1005, struct.pack('<hh', -160, 0)),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('out', nargs='?', default=os.path.join(os.path.dirname(__file__),
                                                             'fuzz_corpus'),
                        help="the seeds' folder (the one beside this script)")
    out = parser.parse_args().out
    os.makedirs(out, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
