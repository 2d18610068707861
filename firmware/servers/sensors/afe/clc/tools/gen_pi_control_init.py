#!/usr/bin/env python3
"""Writes afe4xxx_pi_control_init_gen.cc: the LED controllers' initialiser of
every operation, from the channel tables below.

Usage: gen_pi_control_init.py OUT.cc   (--check OUT.cc compares instead)

A channel is written key:resistance:led_phase/ambient_phase[+second]:
led_fifo/ambient_fifo[/ambient2_fifo]:profile, optionally followed by
" mode=48", " offset=N", " follower=I" or " leader=I" (I: the partner's
channel index). Resistances take k or M.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '../../../../../../tools/codegen'))
from generated_file import write_or_check  # noqa: E402

SAT = 1747626
PROFILES = {
    # target, low, high, raw saturation, alpha, min step, max step
    'A': (SAT // 4, SAT // 8, int(SAT * 0.375), int(SAT * 0.55), 0.0, 0.5, 1.5),
    'B': (SAT // 2, SAT // 4, int(SAT * 0.8), int(SAT * 1.1), 0.3125, 0.5, 1.5),
    'C': (SAT // 2, SAT // 4, int(SAT * 0.75), int(SAT * 1.1), 0.0, 0.5, 1.5),
    'D': (int(SAT * 0.75), SAT // 2, int(SAT * 0.9), int(SAT * 1.1), 0.0, 0.5, 1.5),
    'G': (int(SAT * 0.75), SAT // 2, int(SAT * 1.5), int(SAT * 1.65), 0.0, 0.5, 1.5),
    'H': (SAT * 5, int(SAT * 2.5), SAT * 8, SAT * 11, 0.0, 0.5, 2.5),
    'I': (SAT * 2, SAT, int(SAT * 3.2), int(SAT * 4.4), 0.3125, 0.5, 2.5),
}
PROFILES['E'] = PROFILES['B'][:4] + (0.3125, 0.5, 2.5)
PROFILES['F'] = PROFILES['B'][:4] + (0.0, 0.5, 1.5)

OPS = {
    100: '2:100k:0/0:2/0:A 3:250k:1/1:6/4:B 6:1M:3/3:13/12:C 7:1M:4/3:14/12:C',
    101: '4:250k:0/0:1/0:C 5:250k:1/0:2/0:C 6:1M:2/2:4/3:C 7:1M:3/2:5/3:C 8:250k:4/4:7/6:D '
         '3:250k:5/5:10/8:B 2:100k:6/6:14/12:A',
    102: '',
    103: '0:1M:0/0:2/0:E 0:1M:1/1:8/6:E 0:1M:2/2:14/12:E 0:1M:3/3:20/18:E '
         '3:250k:4/4:26/24:E:mode=48 2:100k:5/5:32/30:A',
    104: '0:1M:0/0:1/0:B 0:1M:1/1:3/2:F 0:1M:2/2:5/4:F 3:250k:3/3:8/6:B 0:500k:4/4:11/10:B '
         '0:1M:5/5:13/12:B 2:100k:6/6:16/14:A',
    105: '0:250k:0/0:3/0:C 0:250k:1/0:6/0:C 0:250k:2/2:12/9:C 0:250k:3/2:15/9:C '
         '0:250k:4/4:19/18:G 3:250k:5/5:22/20:B 2:100k:6/6:26/24:A',
    106: '',
    110: '2:100k:1/1:2/0:A 3:250k:2/2:6/4:B 6:1M:4/4:13/12:C 7:1M:5/4:14/12:C',
    111: '4:250k:1/1:1/0:C 5:250k:2/1:2/0:C 6:1M:3/3:4/3:C 7:1M:4/3:5/3:C 8:250k:5/5:7/6:D '
         '3:250k:6/6:10/8:B 2:100k:7/7:14/12:A',
    113: '0:1M:1/1:2/0:E 0:1M:2/2:6/4:E 0:1M:3/3:10/8:E 0:1M:4/4:14/12:E '
         '3:250k:5/5+0:18/16/20:E:mode=48 2:100k:6/6:24/22:A',
    133: '0:1M:0/0:2/0:E 0:1M:1/1:8/6:E 0:1M:2/2:14/12:E 0:1M:3/3:20/18:E '
         '3:250k:4/4:26/24:E:mode=48 2:100k:5/5:32/30:A '
         '0:250k:7/7:47/43:E:offset=-1500 0:250k:8/8:58/54:E:offset=-1500 '
         '0:250k:9/9:71/67:E:offset=-1500 0:250k:10/10:83/79:E:offset=-1500',
    147: '4:250k:0/0:1/0:C 5:250k:1/0:2/0:C 6:1M:2/2:4/3:C 7:1M:3/2:5/3:C 8:250k:4/4:7/6:D '
         '2:100k:5/5:10/8:A 3:250k:6/6:14/12:B 0:250k:8/8:22/20:C 0:250k:9/8:24/20:C '
         '0:250k:10/8:26/20:C 0:250k:11/11:30/28:C 0:250k:12/11:32/28:C',
    148: '4:250k:1/1:1/0:C 5:250k:2/1:2/0:C 6:1M:3/3:4/3:C 7:1M:4/3:5/3:C 8:250k:5/5:7/6:D '
         '2:100k:6/6:10/8:A 3:250k:7/7:14/12:B 0:250k:9/9:22/20:C 0:250k:10/9:24/20:C '
         '0:250k:11/9:26/20:C 0:250k:12/12:30/28:C 0:250k:13/12:32/28:C',
    185: '',
    554: '0:500k:0/0:0/0:H:follower=1 3:50k:1/1:4/2:E:leader=0 '
         '0:1M:2/0:8/0:I:follower=3 0:250k:3/0:10/0:E:leader=2 '
         '0:1M:4/0:11/0:I:follower=5 0:250k:5/0:13/0:E:leader=4 '
         '0:1M:6/0:14/0:I:follower=7 0:250k:7/0:16/0:E:leader=6 '
         '0:1M:8/0:17/0:I:follower=9 0:250k:9/0:19/0:E:leader=8 '
         '2:100k:10/10:22/20:A',
    555: '2:100k:6/6:26/24:A',
    558: '0:250k:0/0:3/1:C 0:250k:1/0:5/1:C 0:250k:2/0:7/1:C 0:250k:3/3:11/9:C 0:250k:4/3:13/9:C '
         '0:250k:5/3:15/9:C 0:1M:6/6:19/17:C 0:1M:7/6:21/17:C 0:1M:8/8:25/23:C 0:1M:9/8:27/23:C '
         '0:250k:10/10:29/28:D 3:250k:11/11:32/30:B 2:100k:12/12:36/34:A',
}
# Operations without channels share one initialiser.
EMPTY = {102, 106, 185}


def ohms(text):
    if text.endswith('M'):
        return int(text[:-1]) * 1000000
    if text.endswith('k'):
        return int(text[:-1]) * 1000
    return int(text)


def channel_lines(index, spec):
    parts = spec.split(':')
    key, res, phases, fifo, profile = parts[:5]
    extra = dict(p.split('=') for p in parts[5:])
    led, amb = phases.split('/')
    amb2 = None
    if '+' in amb:
        amb, amb2 = amb.split('+')
    ids = fifo.split('/')
    target, low, high, raw, alpha, smin, smax = PROFILES[profile]
    link, partner = 0, 0
    if 'follower' in extra:
        link, partner = 2, int(extra['follower'])
    if 'leader' in extra:
        link, partner = 1, int(extra['leader'])
    fields = [
        ('channel_index', index), ('mode', int(extra.get('mode', 0))), ('link', link),
        ('partner_index', partner), ('channel_key', int(key)), ('ambient_removed', 'false'),
        ('code', 12), ('max_code', 255), ('resistance_ohms', ohms(res)),
        ('offset', int(extra.get('offset', 0))), ('ambient_offset', 0), ('use_offset', 'false'),
        ('led_phase_index', int(led)), ('ambient_phase_index', int(amb)),
        ('two_ambients', 'true' if amb2 is not None else 'false'),
        ('ambient2_phase_index', int(amb2 or 0)), ('address_by_fifo_id', 'true'),
        ('led_fifo_id', int(ids[0])), ('ambient1_fifo_id', int(ids[1])),
        ('ambient2_fifo_id', int(ids[2]) if len(ids) > 2 else 0), ('mask_bit', int(led)),
        ('target_dc', target), ('settle_state', 0), ('flags', 0), ('alpha', f'{alpha}f'),
        ('filtered_dc', 0), ('mode_switch', 'nullptr'), ('min_step_factor', f'{smin}f'),
        ('max_step_factor', f'{smax}f'), ('low_threshold', low), ('high_threshold', high),
        ('raw_saturation_threshold', raw),
    ]
    return [f'  c[{index}].{name} = {value};' for name, value in fields]


def generate():
    out = ['// Generated by tools/gen_pi_control_init.py; do not edit.',
           '// The LED controllers\' channel tables, one initialiser per operation.', '',
           '#include "vek/sensors/afe/ti/clc/afe4xxx_pi_control.h"', '',
           'namespace vek::sensors::afe::ti::clc {', '',
           'namespace {', '',
           'void InitNoChannels(afe4xxx_pi_control_s* control) { control->state.num_channels = 0; }',
           '', '}  // namespace', '']
    for op, table in OPS.items():
        out.append(f'void afe4xxx_pi_control_init_op{op}(afe4xxx_pi_control_s* control) {{')
        if op in EMPTY:
            out.append('  InitNoChannels(control);')
        else:
            specs = table.split()
            out.append('  afe4xxx_pi_control_channel_state_s* c = control->channels;')
            out.append(f'  control->state.num_channels = {len(specs)};')
            for i, spec in enumerate(specs):
                out.extend(channel_lines(i, spec))
        out.append('}')
        out.append('')
    out.append('}  // namespace vek::sensors::afe::ti::clc')
    return '\n'.join(out) + '\n'


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--check', action='store_true', help='compare with OUT instead of writing it')
    parser.add_argument('out', metavar='OUT.cc')
    args = parser.parse_args()
    write_or_check(args.out, generate(), args.check)


if __name__ == '__main__':
    main()
