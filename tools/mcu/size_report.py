#!/usr/bin/env python3
"""Size of a linked MCU image per region of its memory map.

    size_report.py --objdump <objdump> --nm <nm> --memory-map <memory_map.h>
                   [--output <file>] [--top N] <elf>

For each region: its bounds, the bytes its sections use (run-time addresses;
the initialised data's load image counts in MRAM where it is stored), the
bytes left, and the largest symbols placed in it. Exit status 1 when a
region holds more than it has room for or a section lies outside every
region, 2 on a tool error.
"""
import argparse
import re
import subprocess
import sys

# (report name, group, start macro, end macro) in address order within each
# group. Every allocated section must fall in one of them.
REGIONS = [
    ("ITCM", "ITCM", "VEK_ITCM_START", "VEK_ITCM_END"),
    ("MRAM code", "MRAM", "VEK_MRAM_CODE_START", "VEK_MRAM_CODE_END"),
    ("MRAM read-only data", "MRAM", "VEK_MRAM_RODATA_START", "VEK_MRAM_RODATA_END"),
    ("MRAM start-up tables", "MRAM", "VEK_MRAM_RODATA_END", "VEK_STARTUP_TABLES_END"),
    ("MRAM data (load image)", "MRAM", "VEK_STARTUP_TABLES_END", "VEK_PROVISIONING_START"),
    ("main stack", "DTCM", "VEK_MAIN_STACK_START", "VEK_MAIN_STACK_END"),
    ("DTCM", "DTCM", "VEK_DTCM_START", "VEK_DTCM_END"),
    ("DTCM read-only data", "DTCM", "VEK_DTCM_RODATA_START", "VEK_DTCM_RODATA_END"),
    ("non-cacheable SRAM", "NC SRAM", "VEK_NC_SRAM_START", "VEK_NC_SRAM_END"),
    ("shared SRAM", "SSRAM", "VEK_SSRAM_START", "VEK_NOINIT_START"),
    ("crash region", "SSRAM", "VEK_NOINIT_START", "VEK_NOINIT_END"),
    ("PSRAM text", "PSRAM", "VEK_PSRAM_TEXT_START", "VEK_PSRAM_TEXT_END"),
    ("PSRAM read-only data", "PSRAM", "VEK_PSRAM_RODATA_START", "VEK_PSRAM_RODATA_END"),
    ("PSRAM data and bss", "PSRAM", "VEK_PSRAM_DATA_START", "VEK_PSRAM_DATA_END"),
    ("PSRAM loadable text", "PSRAM", "VEK_PSRAM_LOADABLE_TEXT_START",
     "VEK_PSRAM_LOADABLE_TEXT_END"),
    ("PSRAM core dump", "PSRAM", "VEK_PERSISTENT_PSRAM_START", "VEK_PERSISTENT_PSRAM_END"),
]


def read_memory_map(path):
    """The VEK_* address macros of the memory map header, evaluated."""
    raw = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"\s*#define\s+(VEK_[A-Z0-9_]+)\s+(.+?)\s*(//.*)?$", line)
            if m:
                raw[m.group(1)] = m.group(2)
    values = {}

    def value(name):
        if name not in values:
            expr = re.sub(r"\bVEK_[A-Z0-9_]+\b", lambda m: str(value(m.group(0))), raw[name])
            if not re.fullmatch(r"[0-9A-Fa-fx()+\-* ]+", expr):
                raise ValueError(f"{name}: cannot evaluate '{raw[name]}'")
            values[name] = int(eval(expr, {"__builtins__": {}}))  # digits and + - * only
        return values[name]

    return {name: value(name) for name in raw}


def sections(objdump, elf):
    """[(name, size, vma, lma, loaded)] of the allocated sections."""
    out = subprocess.run([objdump, "-h", "-w", elf], check=True, capture_output=True,
                         text=True).stdout
    result = []
    for line in out.splitlines():
        m = re.match(r"\s*\d+\s+(\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+[0-9a-f]+\s+"
                     r"\S+\s+(.*)$", line)
        if not m:
            continue
        flags = m.group(5)
        if "ALLOC" not in flags:
            continue
        size = int(m.group(2), 16)
        if size == 0:
            continue
        result.append((m.group(1), size, int(m.group(3), 16), int(m.group(4), 16),
                       "LOAD" in flags))
    return result


def symbols(nm, elf):
    """[(address, size, name)] of the sized symbols."""
    out = subprocess.run([nm, "-S", "-C", "--size-sort", elf], check=True,
                         capture_output=True, text=True).stdout
    result = []
    for line in out.splitlines():
        m = re.match(r"([0-9a-f]+) ([0-9a-f]+) \S (.*)$", line)
        if m:
            result.append((int(m.group(1), 16), int(m.group(2), 16), m.group(3)))
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--objdump", default="objdump")
    parser.add_argument("--nm", default="nm")
    parser.add_argument("--memory-map", required=True)
    parser.add_argument("--output")
    parser.add_argument("--top", type=int, default=20)
    parser.add_argument("elf")
    args = parser.parse_args()

    try:
        mmap = read_memory_map(args.memory_map)
        secs = sections(args.objdump, args.elf)
        syms = symbols(args.nm, args.elf)
    except (OSError, ValueError, KeyError, subprocess.CalledProcessError) as error:
        print(f"size_report: {error}", file=sys.stderr)
        return 2

    regions = [(name, group, mmap[s], mmap[e]) for name, group, s, e in REGIONS]

    def region_of(address):
        for i, (_, _, start, end) in enumerate(regions):
            if start <= address < end:
                return i
        return None

    used = [0] * len(regions)
    parts = [[] for _ in regions]
    errors = []
    placements = []
    for name, size, vma, lma, loaded in secs:
        placements.append((name, vma, size))
        if loaded and lma != vma:
            placements.append((f"{name} (load image)", lma, size))
    for name, address, size in placements:
        i = region_of(address)
        if i is None:
            errors.append(f"{name} at 0x{address:08x} ({size} bytes) lies in no region")
            continue
        used[i] += size
        parts[i].append(name)
        if address + size > regions[i][3]:
            errors.append(f"{name} at 0x{address:08x} ({size} bytes) runs "
                          f"{address + size - regions[i][3]} bytes past the end of "
                          f"{regions[i][0]}")

    lines = [f"Size of {args.elf} per memory region (bytes)", ""]
    header = f"{'region':<24} {'range':<23} {'size':>10} {'used':>10} {'free':>10} {'used %':>7}"
    lines.append(header)
    lines.append("-" * len(header))
    group_totals = {}
    for i, (name, group, start, end) in enumerate(regions):
        size = end - start
        free = size - used[i]
        if free < 0:
            errors.append(f"{name} overflowed by {-free} bytes")
        percent = 100.0 * used[i] / size if size else 0.0
        lines.append(f"{name:<24} 0x{start:08x}-0x{end:08x} {size:>10} {used[i]:>10} "
                     f"{free:>10} {percent:>6.1f}%")
        total = group_totals.setdefault(group, [0, 0])
        total[0] += size
        total[1] += used[i]
    lines.append("")
    lines.append(f"{'memory':<24} {'size':>10} {'used':>10} {'free':>10}")
    for group, (size, use) in group_totals.items():
        lines.append(f"{group:<24} {size:>10} {use:>10} {size - use:>10}")
    summary = list(lines)

    for i, (name, _, start, end) in enumerate(regions):
        inside = [s for s in syms if start <= s[0] < end and s[1] > 0]
        if not inside:
            continue
        inside.sort(key=lambda s: (-s[1], s[2]))
        lines.append("")
        lines.append(f"{name}: sections {', '.join(parts[i])}; largest symbols:")
        for address, size, sym in inside[:args.top]:
            lines.append(f"  {size:>10}  0x{address:08x}  {sym}")

    if errors:
        lines.append("")
        lines.append("FAILED:")
        lines.extend(f"  {e}" for e in errors)
    text = "\n".join(lines) + "\n"
    if args.output:
        with open(args.output, "w", encoding="utf-8") as f:
            f.write(text)
    # The tables on the build's output, the symbols in the file as well.
    print("\n".join(summary))
    if args.output:
        print(f"(largest symbols per region: {args.output})")
    if errors:
        print("size_report: FAILED:\n" + "\n".join(f"  {e}" for e in errors), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
