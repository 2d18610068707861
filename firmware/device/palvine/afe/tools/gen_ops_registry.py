#!/usr/bin/env python3
"""Writes the board's registry lines for the PPG pipeline (ppg_registry.h): the
PPG sensor's node with its LEDs, the closed loop's node and the operation
manager's node. Also makes the front end's operation tables ("/ops", which
the firmware's built-in registry carries: ops_lines(), read by
firmware/vud/firmware/registry/tools/make_builtin_registry.py): the defaults
and, per operation, its options and phase definitions, laid out from the
operation's channel map so that the FIFO positions agree with the LED
controller tables.

Usage: gen_ops_registry.py OUT.h   (--check OUT.h compares instead;
--verify compares the FIFO positions of every controller channel with its
table, on whichever amplifier of its phase it is, and reports the
differences on stderr)

The phase layout of an operation: one phase per phase id of its channel map;
a phase has as many amplifiers as its highest TIA id + 1 and, besides its LED
step, the ambient steps that other rows read from it; a phase with ambient
steps outputs every step (fifo_data_control 4), otherwise only its LED step
(1). The EDA operations' phase 0 is the EDA phase.
"""
import argparse
import importlib.util
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '../../../../../tools/codegen'))
from generated_file import write_or_check  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, '../../../../servers/sensors/afe')


def load(name, path):
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


ops = load('gen_operations', os.path.join(SERVER, 'ops/tools/gen_operations.py'))
pi = load('gen_pi_control_init', os.path.join(SERVER, 'clc/tools/gen_pi_control_init.py'))

EDA_OPS = {110, 111, 113, 148}


SENSOR_MASK = {106: 0x05}
RESISTANCES = {10000, 50000, 100000, 250000, 500000, 1000000}


def rows_of(op):
    out = []
    for row in ops.ROWS[op].split():
        led, bits, amb, phase, tia, steps = row.split('/')
        ambs = [] if amb == '-' else [int(a) for a in amb.split('+')]
        out.append((int(led), int(phase), int(tia), ambs, int(steps)))
    return out


def pi_channels(op):
    out = []
    for spec in pi.OPS.get(op, '').split():
        parts = spec.split(':')
        led, amb = parts[2].split('/')
        ids = [int(x) for x in parts[3].split('/')]
        out.append((pi.ohms(parts[1]), int(led), int(amb.split('+')[0]), ids))
    return out


def layout(op):
    rows = rows_of(op)
    phases = {}
    for led, phase, tia, ambs, steps in rows:
        p = phases.setdefault(phase, {'tias': 1, 'steps': 0, 'led': led, 'rf': 10000})
        p['tias'] = max(p['tias'], tia + 1)
        p['steps'] |= 0b0010
    for led, phase, tia, ambs, steps in rows:
        for a in ambs:
            p = phases.setdefault(a, {'tias': 1, 'steps': 0, 'led': 0, 'rf': 10000})
            p['steps'] |= steps
            p['tias'] = max(p['tias'], tia + 1)
    for rf, led_phase, amb_phase, ids in pi_channels(op):
        if led_phase in phases and rf in RESISTANCES:
            phases[led_phase]['rf'] = rf
    count = max(phases) + 1 if phases else 0
    out = []
    for i in range(count):
        p = dict(phases.get(i, {'tias': 1, 'steps': 0b0010, 'led': 0, 'rf': 10000}))
        eda = op in EDA_OPS and i == 0
        fdc = 4 if p['steps'] & ~0b0010 else 1
        out.append(dict(p, eda=eda, fdc=fdc))
    return out


def fifo_ids(phases):
    ids, n = {}, 0
    for i, p in enumerate(phases):
        if p['eda']:
            continue
        for step in (0, 1, 2, 3):
            if not p['steps'] & (1 << step):
                continue
            if step != 1 and p['fdc'] != 4:
                continue
            for t in range(p['tias']):
                ids[(i, t, step)] = n
                n += 1
    return ids


# The LED kind of LED i (0 green, 1 red, 2 infrared): LED 4 is the board's
# green, the one of the heart-rate phases; LED 7 the infrared that lights the
# ambient-capable channels (kind 4 in the channel maps); LED 6 the red and
# LED 10 the infrared of the SpO2 operations, the ones the low-SpO2 and
# breathing-quality nanoapps read (on photodiode 2).
GREEN_LED = 4
RED_LED = 6
AMBIENT_CAPABLE_LED = 7
INFRARED_LED = 10
LED_KINDS = {GREEN_LED: 0, RED_LED: 1, AMBIENT_CAPABLE_LED: 2, INFRARED_LED: 2}


def led_type(i):
    return LED_KINDS.get(i, i % 5)


# The transmitter pin of LED i: each wavelength has its own (green 1, red 2,
# infrared 3), so that the light the chip sends on a phase is its LED's kind.
def tx_pin(i):
    return {0: 1, 1: 2, 2: 3}.get(led_type(i), i % 3 + 1)


# The LED of a phase whose rows do not lay it out: the channel map's kind of
# its first row, the ambient-capable kind lit by the infrared LED.
def default_led(kind):
    return AMBIENT_CAPABLE_LED if kind == 4 else kind


# The photodiode pair an amplifier reads: amplifier 0 the first pair (mask 3),
# amplifier 1 the second (12), others the fifth photodiode.
def pd_mask(tia):
    return {0: 3, 1: 12}.get(tia, 16)


# The heart-rate phases, laid out as the heart-rate nanoapp reads its PPG
# channels: {op: {phase: (LED id, photodiode mask of each TIA)}}. The
# all-day operation's heart-rate phase is the paired-photodiode channels of
# LED 4 (one phase later in its skin-conductance variant, whose phase 0 is the
# EDA phase); the exercise operation's five heart-rate phases fill all ten
# slots (LEDs 0-3 on single photodiodes, LED 4 on the pairs), one LED each.
HR_PHASES = {
    100: {1: (4, (3, 12))},
    110: {2: (4, (3, 12))},
    103: {0: (0, (1, 2)), 1: (1, (2, 4)), 2: (2, (4, 8)), 3: (3, (1, 8)), 4: (4, (3, 12))},
    104: {3: (4, (3, 12))},
    101: {5: (4, (3, 12))},
    111: {6: (4, (3, 12))},
    147: {6: (4, (3, 12))},
    148: {7: (4, (3, 12))},
}

# The other phases that a nanoapp reads by LED id and photodiode mask, in the
# same form. The all-day operations light their infrared phase (the rows
# driven as LED kind 4) with LED 7, whose first amplifier is the loss-of-pulse
# detector's infrared channel (LED 7 on photodiodes 1 and 2) and whose two
# amplifiers stay the off-body detector's infrared pair. Operation 104 is the
# detector's own: besides the green of phase 3 (above) the same LED at the two
# other gains (phases 4 and 5), the satellite green (LED 1 on photodiode 2),
# the two far infrared sets (LED 10 on photodiode 3, LED 8 on photodiode 1)
# and the infrared of phase 7.
#
# The SpO2 operations (101, 147 and their skin-conductance variants 111, 148,
# one phase later) lay out their first five channels as the nighttime SpO2
# pipeline reads them by index: near infrared (LED 10) and near red (LED 6)
# on photodiode 2, far infrared and far red on photodiode 3, and the quad
# green (LED 4 on all four photodiodes); their heart-rate phase is LED 4 on
# the photodiode pairs, as in the all-day operation.
SPO2_PHASES = {0: (INFRARED_LED, (2,)), 1: (RED_LED, (2,)), 2: (INFRARED_LED, (4,)),
               3: (RED_LED, (4,)), 4: (GREEN_LED, (15,))}


def shifted(table, by):
    return {phase + by: value for phase, value in table.items()}


READ_PHASES = {
    100: {2: (7, (3, 12))},
    110: {3: (7, (3, 12))},
    101: SPO2_PHASES,
    111: shifted(SPO2_PHASES, 1),
    147: SPO2_PHASES,
    148: shifted(SPO2_PHASES, 1),
    104: {0: (1, (2,)), 1: (10, (4,)), 2: (8, (1,)), 4: (4, (3,)), 5: (4, (3,)), 7: (7, (3, 12))},
}


# The channel categories the heart-rate nanoapp asks for (1, 2 and 10).
HR_CATEGORIES = 0x406


def check_hr_phases():
    """Every heart-rate phase above carries heart-rate channels, one mask per
    TIA, and every heart-rate phase of those operations is listed."""
    for op, table in HR_PHASES.items():
        hr = {}
        for row in ops.ROWS[op].split():
            led, bits, amb, phase, tia, steps = row.split('/')
            if int(bits, 16) & HR_CATEGORIES:
                hr.setdefault(int(phase), set()).add(int(tia))
        if set(hr) != set(table):
            sys.exit(f'op {op}: heart-rate phases {sorted(hr)}, laid out {sorted(table)}')
        for phase, (led, masks) in table.items():
            if hr[phase] != set(range(len(masks))):
                sys.exit(f'op {op} phase {phase}: TIAs {sorted(hr[phase])}, masks {masks}')


def check_spo2_phases():
    """The first five channels of every SpO2 operation are the single
    amplifiers of the phases laid out for them, in that order."""
    for op in (101, 111, 147, 148):
        first = [r[1:3] for r in rows_of(op)[:5]]
        laid_out = sorted(p for p, (led, masks) in READ_PHASES[op].items() if masks != (3, 12))
        if first != [(p, 0) for p in laid_out]:
            sys.exit(f'op {op}: first channels {first}, SpO2 phases {laid_out}')


def laid_out_phase(op, phase):
    return HR_PHASES.get(op, {}).get(phase) or READ_PHASES.get(op, {}).get(phase)


def phase_led(op, phase, led):
    return (laid_out_phase(op, phase) or (default_led(led),))[0]


def phase_pd_mask(op, phase, tia):
    laid_out = laid_out_phase(op, phase)
    if laid_out is not None and tia < len(laid_out[1]):
        return laid_out[1][tia]
    return pd_mask(tia)


# A phase's starting LED current in whole mA: about a twentieth of the
# operation's LED range (the drive code is relative to that range), so that
# the low-current operations do not start their LEDs ten times brighter.
def phase_current(led_range):
    return max(1, round(led_range / 20))


# The board's PPG settings: made-up values in the layout the PPG sensor reads,
# replacing the built-in script's where both have a key.
BOARD = """+/dev/afe4510/0/ppg
period_factor=1
led_current_range_ma=50
enable_ambient_cancellation=1
disable_deep_sleep=0
enable_led_offdac=0
ioffdac_led_range_na=63750
ioffdac_led_polarity=0
use_ambient_dac_for_led=0
ioffdac_ambient_range_na=15937.5
ioffdac_ambient_polarity=0
pd_disconnect=0
pd_inputs=1 2 3 4 5
embed_analog_aacm_in_fifo=0
delay_ana_acq=0
reconvergence_threshold=4
max_sample_rate_hz=100
min_sample_rate_hz=25
phase_timing_mode=0
aacm_calib_handler=0
ambient_off_dac_na=0
fifo_mode=0
tsep_samp=0 0
ambient_alerts=0
+/dev/afe4510/0/ppg/dre
enabled=0
threshold=100
scale_factor=2
""" + ''.join(f"+/dev/afe4510/0/ppg/leds/{i}\nled_type={led_type(i)}\ntx_pin={tx_pin(i)}\n"
              f"tx_p_pin={tx_pin(i)}\nmax_current=100\n" for i in range(13)) + """+/clc
algorithm_id=2
+/clc/2
ctr_mode=0
+/clc/2/modes/48
+/clc/3
tags=1
current=10
+/afe/0/ops
force_operation_id=-1
force_channel_mask=0
enable_op_masking=1
enabled=1
"""


def lines():
    """The board's own lines (its PPG sensor, LEDs, closed loop and operation
    manager)."""
    return BOARD.strip().split('\n')


def ops_lines():
    """The operation tables ("/ops"): the defaults, then per operation its
    options and one node per phase of its layout, with a child per further
    amplifier ("1" to "3"). The firmware's built-in registry carries them
    (tools/make_builtin_registry.py); a list of groups, each a list of lines."""
    groups = [['+/ops/defaults', 'led_current_range=100', 'phase_timing_mode=0',
               'led_driver_threshold=1000', 'supported_tags=15']]
    for op, (prf, ppg, eda, led, low) in ops.OPS.items():
        # Enabled, with the closed loop's modes and channel masking; no PRF
        # enforced (the operation's own sample periods hold). The LED ranges
        # and the sensors served where they are not the defaults (100 mA, the
        # same range at low CTR, PPG only).
        out = [f'+/ops/{op}', 'tags=11', 'prf=0', 'rev=1.0']
        if led != 100:
            out.append(f'led_current_range={led}')
        if low != led:
            out.append(f'low_ctr_led_current_range={low}')
        mask = SENSOR_MASK.get(op, 0x11 if op in EDA_OPS else 0x01)
        if mask != 0x01:
            out.append(f'sensor_mask={mask}')
        # Per phase its LED (none on the EDA phase), steps, FIFO output,
        # first amplifier (gain, feedback capacitor, photodiodes) and starting
        # current; a child per further amplifier gives its photodiodes (the
        # rest as the first). Averaging, pulse width, offsets and filters are
        # the phase defaults.
        for i, p in enumerate(layout(op)):
            out.append(f'+/ops/{op}/{i}')
            if p['eda']:
                out += ['tags=16', 'steps=2', 'led_id=0', 'fifo_data_control=1', 'rf=10000', 'cf=10',
                        f'pd_mask={phase_pd_mask(op, i, 0)}', 'current=0']
            else:
                out += ['tags=1', f'steps={p["steps"]}', f'led_id={phase_led(op, i, p["led"])}',
                        f'fifo_data_control={p["fdc"]}', f'rf={p["rf"]}', 'cf=10',
                        f'pd_mask={phase_pd_mask(op, i, 0)}', f'current={phase_current(led)}']
            for t in range(1, p['tias']):
                out += [f'+/ops/{op}/{i}/{t}', f'pd_mask={phase_pd_mask(op, i, t)}']
        groups.append(out)
    return groups


def verify():
    """Every controller channel's LED FIFO id is the LED step of one of its
    phase's amplifiers, and its first ambient id, where its ambient phase
    outputs ambient steps, the ambient step of the same amplifier there."""
    bad = 0
    for op in ops.OPS:
        phases = layout(op)
        ids = fifo_ids(phases)
        for rf, led_phase, amb_phase, table in pi_channels(op):
            tias = [t for t in range(4) if ids.get((led_phase, t, 1)) == table[0]]
            ambient_steps = [ids[k] for k in ids if k[0] == amb_phase and k[2] != 1]
            ambient = len(table) < 2 or not ambient_steps or any(
                ids.get((amb_phase, t, step)) == table[1] for t in tias for step in (0, 2, 3))
            if not tias or not ambient:
                bad += 1
                got = [ids.get((led_phase, t, 1)) for t in range(phases[led_phase]['tias'])]
                print(f'op {op}: channel on phase {led_phase} reads {table[:2]}, layout LED {got}',
                      file=sys.stderr)
    return bad


def header():
    body = '\n'.join(f'  "{line}\\n"' for line in lines())
    return ('#pragma once\n\n'
            '// Generated by tools/gen_ops_registry.py; do not edit.\n'
            '// The board\'s registry lines of the PPG pipeline: the PPG sensor, its\n'
            '// LEDs, the closed loop and the operation manager (made-up data in the\n'
            '// layout the firmware reads; see the generator). The operations are the\n'
            '// built-in registry\'s.\n\n'
            '#define VEK_AFE_PPG_REGISTRY \\\n' + ' \\\n'.join(body.split('\n')) + '\n')


if __name__ == '__main__':
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument('--check', action='store_true', help='compare with OUT instead of writing it')
    mode.add_argument('--verify', action='store_true',
                      help="check the tables' own figures and write nothing")
    parser.add_argument('out', metavar='OUT', nargs='?', help='ppg_registry.h')
    args = parser.parse_args()
    if not args.verify and not args.out:
        parser.error('OUT is needed unless --verify is given')
    check_hr_phases()
    check_spo2_phases()
    if args.verify:
        sys.exit(1 if verify() else 0)
    write_or_check(args.out, header(), args.check)
