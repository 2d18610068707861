#!/usr/bin/env python3
"""High-water marks of the running simulated watch beside the sizes of the
buffers they measure: the kernel heap, every task's stack and the queues and
pools of buffers.txt that name a statistics variable.

    high_water.py [--root DIR] [--margin PERCENT] [--buffers FILE]
                  [--replies FILE] [--console FILE] [--fail-above PERCENT]
                  [--output FILE]

Runs the debug shell's HeapStat, GetTaskStatistics and PrintStatVars
through sim/mcu-shell.py (the watch must be running, see sim/run-watch.sh)
or reads their JSON replies from FILE. PrintStatVars logs the variables, so
their values are read from the MCU's console log (<root>/run/mcu_console.log
or FILE), the last value of each. It prints for each buffer its size, its
peak use, what was never used and the size its peak asks for with the margin
(default 25 %). A command that fails is named with its status; a variable of
buffers.txt that the watch does not print is named too. With --fail-above,
a buffer whose peak passes that percentage of its size, or a variable the
watch does not print, ends it with status 1. --output writes the table to a
file as well.
"""
import argparse
import json
import math
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import size_report  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SHELL = os.path.join(HERE, "..", "..", "sim", "mcu-shell.py")


def replies(args):
    if args.replies:
        with open(args.replies, encoding="utf-8") as f:
            text = f.read()
    else:
        text = ""
        for command in ("HeapStat", "GetTaskStatistics", "PrintStatVars"):
            text += subprocess.run([sys.executable, SHELL, "--root", args.root, command],
                                   check=True, capture_output=True, text=True).stdout
    objects = []
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("{"):
            try:
                objects.append(json.loads(line))
            except ValueError:
                pass
    return objects


def peak_buffers(path):
    """[(statistics variable, capacity, unit, buffer)] of the buffers file's
    peak clauses (size_report.read_buffers reads the file)."""
    return [(variable, capacity, unit, b.symbol)
            for b in size_report.read_buffers(path) for variable, capacity, unit in b.peaks]


def stat_values(text):
    """{name: value} of the PrintStatVars lines ("  name: value"), the last of
    each name."""
    values = {}
    for match in re.finditer(r"^.*?\s([A-Za-z0-9_]+): (\d+)\s*$", text, re.MULTILINE):
        values[match.group(1)] = int(match.group(2))
    return values


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.environ.get("VEK_SIM_ROOT", "build/sim-root"))
    parser.add_argument("--margin", type=float, default=25.0)
    parser.add_argument("--replies")
    parser.add_argument("--console", help="the MCU's console log (PrintStatVars' lines)")
    parser.add_argument("--buffers", default=os.path.join(HERE, "buffers.txt"))
    parser.add_argument("--fail-above", type=float,
                        help="percent of its size a buffer's peak may reach")
    parser.add_argument("--output", help="a file the table is written to as well")
    args = parser.parse_args()
    try:
        objects = replies(args)
        pools = peak_buffers(args.buffers)
        console = args.console
        if console is None and not args.replies:
            console = os.path.join(args.root, "run", "mcu_console.log")
        if console is not None:
            with open(console, encoding="utf-8", errors="replace") as f:
                stats = stat_values(f.read())
        else:
            with open(args.replies, encoding="utf-8") as f:
                stats = stat_values(f.read())
    except subprocess.CalledProcessError as error:
        # The shell's own words (no watch at the root, no reply, ...).
        why = (error.stderr or "").strip() or f"exit status {error.returncode}"
        print(f"high_water: {error.cmd[-1]}: {why}", file=sys.stderr)
        return 2
    except (OSError, ValueError) as error:
        print(f"high_water: {error}", file=sys.stderr)
        return 2

    rows = []  # (buffer, size, peak)
    for o in objects:
        if o.get("type") == "stream" and isinstance(o.get("value"), dict):
            o = o["value"]  # a stream line of the command: its object
        if o.get("type") == "rpc":
            if o.get("status"):
                print(f"high_water: {o.get('name')} failed with status {o['status']}",
                      file=sys.stderr)
            value = o.get("value")
            if o.get("name") == "HeapStat" and isinstance(value, dict):
                # The usable bytes (the array less the end marker).
                rows.append(("kernel heap (ucHeap), usable", value["heap_size"],
                             value["heap_size"] - value["min_avail"]))
        elif "heap_total_size" in o:
            rows.append(("kernel heap (ucHeap)", o["heap_total_size"], o["heap_peak_usage"]))
        elif "task_name" in o and "stack_size" in o:
            size = o["stack_size"]
            rows.append((f"stack of {o['task_name']}", size, max(size - o["stack_hwm"], 0)))
    stacks = [row for row in rows if row[0].startswith("stack of ")]
    if stacks and all(row[2] == 0 for row in stacks):
        print("high_water: no task has touched its stack buffer (the host image runs its "
              "tasks on the host's thread stacks); stack peaks need the target",
              file=sys.stderr)
    failures = []
    for variable, capacity, unit, buffer in pools:
        if variable not in stats:
            print(f"high_water: the watch printed no {variable}", file=sys.stderr)
            failures.append(f"{variable} of {buffer} not measured")
            continue
        rows.append((f"{variable} ({unit})", capacity, stats[variable], 1))
    if not rows:
        print("high_water: no task statistics in the replies", file=sys.stderr)
        return 1
    lines = [f"{'buffer':<48} {'size':>9} {'peak':>9} {'unused':>9} {'peak %':>7} "
             f"{'peak+' + format(args.margin, 'g') + '%':>10}"]
    for row in rows:
        name, size, peak = row[:3]
        # Bytes in whole 8 bytes; counts of entries in whole entries.
        step = row[3] if len(row) > 3 else 8
        wanted = int(math.ceil(peak * (1 + args.margin / 100.0) / step)) * step
        percent = 100.0 * peak / size if size else 0.0
        lines.append(f"{name:<48} {size:>9} {peak:>9} {size - peak:>9} {percent:>6.1f}% "
                     f"{wanted:>10}")
        if args.fail_above is not None and percent > args.fail_above:
            failures.append(f"{name} peaked at {peak} of {size} ({percent:.1f} %), above "
                            f"{args.fail_above:g} %")
    text = "\n".join(lines) + "\n"
    print(text, end="")
    if args.output:
        with open(args.output, "w", encoding="utf-8") as f:
            f.write(text)
    if args.fail_above is not None and failures:
        print("high_water: FAILED:\n" + "\n".join(f"  {f}" for f in failures), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except BrokenPipeError:
        sys.stderr.close()  # the reader went away (| head)
