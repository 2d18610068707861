#!/usr/bin/env python3
"""High-water marks of the running simulated watch beside the sizes of the
buffers they measure: the kernel heap and every task's stack.

    high_water.py [--root DIR] [--margin PERCENT] [--replies FILE]

Runs the debug shell's HeapStat and GetTaskStatistics through
sim/mcu-shell.py (the watch must be running, see sim/run-watch.sh) or reads
their JSON replies from FILE, and prints for each buffer its size, its peak
use, the bytes never used and the size its peak asks for with the margin
(default 25 %). A command that fails is named with its status.
"""
import argparse
import json
import math
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SHELL = os.path.join(HERE, "..", "..", "sim", "mcu-shell.py")


def replies(args):
    if args.replies:
        with open(args.replies, encoding="utf-8") as f:
            text = f.read()
    else:
        text = ""
        for command in ("HeapStat", "GetTaskStatistics"):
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.environ.get("VEK_SIM_ROOT", "build/sim-root"))
    parser.add_argument("--margin", type=float, default=25.0)
    parser.add_argument("--replies")
    args = parser.parse_args()
    try:
        objects = replies(args)
    except (OSError, subprocess.CalledProcessError) as error:
        print(f"high_water: {error}", file=sys.stderr)
        return 2

    rows = []  # (buffer, size, peak)
    for o in objects:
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
    if not rows:
        print("high_water: no task statistics in the replies", file=sys.stderr)
        return 1
    print(f"{'buffer':<40} {'size':>9} {'peak':>9} {'unused':>9} {'peak %':>7} "
          f"{'peak+' + format(args.margin, 'g') + '%':>10}")
    for name, size, peak in rows:
        wanted = int(math.ceil(peak * (1 + args.margin / 100.0) / 8.0)) * 8
        percent = 100.0 * peak / size if size else 0.0
        print(f"{name:<40} {size:>9} {peak:>9} {size - peak:>9} {percent:>6.1f}% {wanted:>10}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
