#!/usr/bin/env python3
"""Writes operations_gen.cc: the generated facts of every operation of the
AFE4510 board (PRF duration, sample periods, LED current limits, channel map,
LED controller initialiser, time slots), from the tables below.

Usage: gen_operations.py OUT.cc   (--check OUT.cc compares instead)

A channel row is LED type/channel bits (hex)/ambient phase(s)/phase/TIA/
ambient step mask; "-" stands for no ambient phase, "a+b" for two.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '../../../../../../tools/codegen'))
from generated_file import write_or_check  # noqa: E402

MS = 1000000
# id: (PRF ns, PPG period ns, EDA period ns, LED mA, low-CTR LED mA)
OPS = {
    100: (1748047, 40 * MS, 0, 100, 100),
    101: (2380860, 40 * MS, 0, 100, 100),
    102: (724610, 40 * MS, 0, 10, 10),
    103: (3982422, 20 * MS, 0, 100, 150),
    104: (2708985, 40 * MS, 0, 100, 100),
    105: (3076172, 40 * MS, 0, 100, 100),
    106: (0, 0, 0, 10, 10),
    110: (1869141, 40 * MS, 5 * MS, 100, 100),
    111: (2501954, 40 * MS, 5 * MS, 100, 100),
    113: (2947266, 20 * MS, 5 * MS, 100, 150),
    133: (6779297, 20 * MS, 0, 100, 100),
    147: (3599610, 10 * MS, 0, 100, 100),
    148: (3720704, 10 * MS, 5 * MS, 100, 100),
    185: (3583985, 0, 0, 100, 100),
    554: (8529297, 20 * MS, 0, 100, 100),
    555: (7576172, 20 * MS, 0, 100, 100),
    558: (3755860, 0, 0, 100, 100),
}
ROWS = {
    100: '0/1/0/0/0/1 0/1/0/0/1/1 0/2/1/1/0/1 0/2/1/1/1/1 4/1/2/2/0/1 4/1/2/2/1/1 0/880/3/3/0/1 '
         '0/880/3/4/0/1',
    101: '0/98/0/0/0/1 0/90/0/1/0/1 0/98/2/2/0/1 0/90/2/3/0/1 0/90/4/4/0/1 0/2/5/5/0/1 0/2/5/5/1/1 '
         '0/1/6/6/0/1 0/1/6/6/1/1 4/1/7/7/0/1 4/1/7/7/1/1',
    102: '4/1/0/0/0/1 4/1/0/0/1/1',
    103: '1/404/0/0/0/9 1/404/0/0/1/9 1/404/1/1/0/9 1/404/1/1/1/9 1/404/2/2/0/9 1/404/2/2/1/9 '
         '1/404/3/3/0/9 1/404/3/3/1/9 1/406/4/4/0/9 1/406/4/4/1/9 1/1/5/5/0/9 1/1/5/5/1/9 '
         '4/1/6/6/0/9 4/1/6/6/1/9',
    104: '0/20/0/0/0/1 0/20/1/1/0/1 0/20/2/2/0/1 0/2/3/3/0/1 0/2/3/3/1/1 0/20/4/4/0/1 0/20/5/5/0/1 '
         '0/1/6/6/0/1 0/1/6/6/1/1 4/1/7/7/0/1 4/1/7/7/1/1',
    105: '0/100/0/0/0/1 0/100/0/0/1/1 0/100/0/0/2/1 0/100/0/1/0/1 0/100/0/1/1/1 0/100/0/1/2/1 '
         '0/100/2/2/0/1 0/100/2/2/1/1 0/100/2/2/2/1 0/100/2/3/0/1 0/100/2/3/1/1 0/100/2/3/2/1 '
         '0/100/4/4/0/1 0/2/5/5/0/1 0/2/5/5/1/1 0/1/6/6/0/1 0/1/6/6/1/1 4/1/7/7/0/1 4/1/7/7/1/1',
    106: '4/1/0/0/0/1 4/1/0/0/1/1',
    110: '0/1/1/1/0/1 0/1/1/1/1/1 0/2/2/2/0/1 0/2/2/2/1/1 4/1/3/3/0/1 4/1/3/3/1/1 0/880/4/4/0/1 '
         '0/880/4/5/0/1',
    111: '0/98/1/1/0/1 0/90/1/2/0/1 0/98/3/3/0/1 0/90/3/4/0/1 0/90/5/5/0/1 0/2/6/6/0/1 0/2/6/6/1/1 '
         '0/1/7/7/0/1 0/1/7/7/1/1 4/1/8/8/0/1 4/1/8/8/1/1',
    113: '0/404/1/1/0/1 0/404/1/1/1/1 0/404/2/2/0/1 0/404/2/2/1/1 0/404/3/3/0/1 0/404/3/3/1/1 '
         '0/404/4/4/0/1 0/404/4/4/1/1 1/406/5/5/0/9 1/406/5/5/1/9 0/1/6/6/0/1 0/1/6/6/1/1 '
         '4/1/7/7/0/1 4/1/7/7/1/1',
    147: '0/18/0/0/0/1 0/10/0/1/0/1 0/18/2/2/0/1 0/10/2/3/0/1 0/210/4/4/0/1 0/1/5/5/0/1 0/1/5/5/1/1 '
         '0/2/6/6/0/1 0/2/6/6/1/1 4/1/7/7/0/1 4/1/7/7/1/1 0/200/8/8/0/1 0/200/8/8/1/1 '
         '0/200/8/9/0/1 0/200/8/9/1/1 0/200/8/10/0/1 0/200/8/10/1/1 0/200/11/11/0/1 '
         '0/200/11/11/1/1 0/200/11/12/0/1 0/200/11/12/1/1',
    185: '',
    554: '2/6/1/0/0/9 2/6/1/0/1/9 1/0/1/1/0/9 1/0/1/1/1/9 2/4/-/2/0/0 2/4/-/2/1/0 0/0/-/3/0/0 '
         '2/4/-/4/0/0 2/4/-/4/1/0 0/0/-/5/0/0 2/4/-/6/0/0 2/4/-/6/1/0 0/0/-/7/0/0 2/4/-/8/0/0 '
         '2/4/-/8/1/0 0/0/-/9/0/0 1/1/10/10/0/9 1/1/10/10/1/9 4/1/11/11/0/9 4/1/11/11/1/9',
    555: '4/6/0/1/0/2 4/2/0/1/1/2 4/2/0/1/2/2 4/6/0/1/3/2 4/4/0/2/0/2 4/4/0/2/1/2 4/4/0/3/0/2 '
         '4/4/0/3/1/2 4/4/0/4/0/2 4/4/0/4/1/2 4/4/0/5/0/2 4/4/0/5/1/2 1/1/6/6/0/9 1/1/6/6/1/9 '
         '4/1/7/7/0/9 4/1/7/7/1/9',
    558: '0/98/0/0/0/1 0/0/0/0/1/1 0/90/0/1/0/1 0/0/0/1/1/1 0/0/0/2/0/1 0/0/0/2/1/1 0/0/3/3/0/1 '
         '0/0/3/3/1/1 0/0/3/4/0/1 0/0/3/4/1/1 0/0/3/5/0/1 0/0/3/5/1/1 0/98/6/6/0/1 0/0/6/6/1/1 '
         '0/90/6/7/0/1 0/0/6/7/1/1 0/0/8/8/0/1 0/0/8/8/1/1 0/0/8/9/0/1 0/0/8/9/1/1 0/90/10/10/0/1 '
         '0/2/11/11/0/1 0/2/11/11/1/1 0/1/12/12/0/1 0/1/12/12/1/1 4/1/13/13/0/1 4/1/13/13/1/1',
}
# 133: the rows of 103, then four rows per phase 7-10, one per TIA.
ROWS[133] = ROWS[103] + ' ' + ' '.join(
    f'1/1000/{p}/{p}/{t}/9' for p in (7, 8, 9, 10) for t in range(4))


def shift(row):
    led, bits, amb, phase, tia, steps = row.split('/')
    amb = '+'.join(str(int(a) + 1) for a in amb.split('+')) if amb != '-' else amb
    return '/'.join([led, bits, amb, str(int(phase) + 1), tia, steps])


# 148: the rows of 147 with every phase id and ambient phase id one higher.
ROWS[148] = ' '.join(shift(r) for r in ROWS[147].split())
# 106: its own time slots (kinds: 0 blank, 1 ECG, 2 PPG).
TIME_SLOTS = {106: ([1, 2, 2, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0], 4, 1)}


def row_text(row):
    led, bits, amb, phase, tia, steps = row.split('/')
    ambs = [-1, -1]
    if amb != '-':
        for i, a in enumerate(amb.split('+')):
            ambs[i] = int(a)
    return (f'    {{{led}, 0x{bits}, {{{ambs[0]}, {ambs[1]}}}, {phase}, {tia}, {steps}}},')


def generate():
    out = ['// Generated by tools/gen_operations.py; do not edit.',
           '// The operations of the AFE4510 board: their channel maps and facts.', '',
           '#include "vek/sensors/afe/ti/ops/generated_operations.h"', '',
           'namespace vek::sensors::afe::ti::ops::codegen {', '', 'namespace {', '']
    for op, rows in ROWS.items():
        rows = rows.split()
        if not rows:
            continue
        out.append(f'constexpr ChannelContext kOp{op}ChannelContexts[] = {{')
        out.extend(row_text(r) for r in rows)
        out.append('};')
    for op, (slots, ecg, ppg) in TIME_SLOTS.items():
        out.append(f'constexpr AcquisitionTimeSlot kOp{op}TimeSlotSequence[] = {{')
        names = {0: 'kBlank', 1: 'kEcg', 2: 'kPpg', 3: 'kBia'}
        out.append('    ' + ', '.join(f'AcquisitionTimeSlot::{names[s]}' for s in slots) + ',')
        out.append('};')
    out += ['', '}  // namespace', '']
    for op, (prf, ppg, eda, led, low) in OPS.items():
        rows = ROWS[op].split()
        contexts = f'kOp{op}ChannelContexts' if rows else '{}'
        if op in TIME_SLOTS:
            slots, ecg, ppg_slots = TIME_SLOTS[op]
            ts = (f'{{kOp{op}TimeSlotSequence, {len(slots)}, {ecg}, {ppg_slots}, 0}}')
        else:
            ts = '{}'
        out.append(f'const OperationDescriptor kOp{op}Descriptor = {{{op}, {prf}, {ppg}, {eda}, '
                   f'{led}, {low}, {contexts}, &clc::afe4xxx_pi_control_init_op{op}, {ts}}};')
    out += ['', 'GeneratedOperationRegistry::GeneratedOperationRegistry()',
            '    : pointers_{' + ', '.join(f'&op{op}_' for op in OPS) + '} {}', '',
            '}  // namespace vek::sensors::afe::ti::ops::codegen']
    return '\n'.join(out) + '\n'


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--check', action='store_true', help='compare with OUT instead of writing it')
    parser.add_argument('out', metavar='OUT.cc')
    args = parser.parse_args()
    write_or_check(args.out, generate(), args.check)


if __name__ == '__main__':
    main()
