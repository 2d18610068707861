#!/usr/bin/env python3
"""Size of a linked MCU image per region of its memory map.

    size_report.py --objdump <objdump> --nm <nm> --memory-map <memory_map.h>
                   [--map <map file>] [--platform-symbols <list>]
                   [--reserves <list>] [--buffers <list>] [--margin PERCENT]
                   [--output <file>] [--top N] [--base <elf>] <elf>

For each region: its bounds, the bytes its sections use (run-time addresses;
the initialised data's load image counts in MRAM where it is stored), the
bytes left, and the largest symbols placed in it (symbols of loaded
sections only). With the link's map file, the budget: each region's bytes
by subsystem (the folder of the object they come from), which adds up to
the region's used bytes. A platform kit the image leaves undefined symbols
of (platform_symbols.txt) is not linked: its reserve (kit_reserves.txt, an
estimate of its code and RAM) counts as used in its regions. The buffers
of buffers.txt are listed with their sizes in the image, whether the size
is a figure the system fixes (and the subsystem that fixes it) or the
tree's choice, and the statistics variable that measures their peak; a
buffer whose size in the image is not the figure the file states for it
fails the report, and so does a buffer the image does not hold. With --base, the image is
compared with another image of the same memory map (a build variant with
the base build): each region's used bytes in both and the difference.

Exit status 1 when a region holds more than it has room for, a section lies
outside every region, the map leaves bytes of a section in no budget row, a
platform kit is not linked and has no reserve, a buffer is not the size of
its figure, or a region under the margin has less than the margin free
after the reserves (its largest subsystems are listed); 2 on a tool error
(a file it cannot read).
"""
import argparse
import bisect
import collections
import fnmatch
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_unresolved  # noqa: E402

# (report name, group, start macro, end macro) in address order within each
# group. Every allocated section must fall in one of them. The margin holds
# for the regions of MARGIN_REGIONS; the others are each one buffer of a
# fixed size (stacks, crash region, windows) or tables of a fixed length.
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
MARGIN_REGIONS = ("ITCM", "MRAM code", "MRAM read-only data", "MRAM data (load image)", "DTCM",
                  "non-cacheable SRAM", "shared SRAM", "PSRAM data and bss")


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


def subsystem_of(path):
    """The subsystem an object of the map file belongs to: its folder under
    the build tree, to the depth of a component (firmware/platform/<x>,
    firmware/<x>, platform/<x>)."""
    path = path.strip()
    if not path:
        return "(linker)"
    path = re.sub(r"\(.*\)$", "", path)
    if os.path.isabs(path):
        return "toolchain libraries"
    parts = [p for p in path.split("/") if p]
    if "CMakeFiles" in parts:
        parts = parts[:parts.index("CMakeFiles")]
    else:
        parts = parts[:-1]
    if not parts:
        return "(top level)"
    if parts[0] == "firmware" and len(parts) > 1 and parts[1] == "platform":
        return "/".join(parts[:3])
    return "/".join(parts[:2])


FILL_ROW = "(linker: fill and alignment)"
TABLE_ROW = "(linker: tables the script writes)"


def map_inputs(path, output_sections):
    """{output section: [(address, size, row)]} of what the map file's memory
    map places in the given output sections, in the map's order: each input
    section (row: its object's subsystem), each fill the linker adds between
    them or reserves with ". = . + n" (FILL_ROW), and each word the linker
    script writes itself, LONG and the like (TABLE_ROW). Inputs of a merged
    section (strings, constants) are listed at the addresses they share
    after merging, so two entries may cover the same bytes."""
    result = {name: [] for name in output_sections}
    current = None
    pending = None
    started = False
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if not started:
                started = line.startswith("Linker script and memory map")
                continue
            if line and not line[0].isspace():
                current = line.split()[0]
                pending = None
                continue
            if current not in result:
                continue
            fill = re.match(r" \*fill\*\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)", line)
            table = re.match(r"\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(LONG|SHORT|BYTE|QUAD|SQUAD)\b",
                             line)
            if fill or table:
                found = fill or table
                result[current].append((int(found.group(1), 16), int(found.group(2), 16),
                                        FILL_ROW if fill else TABLE_ROW))
                pending = None
                continue
            m = re.match(r" (\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)(?:\s+(.*))?$", line)
            if m is None and pending is not None:
                m2 = re.match(r"\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)(?:\s+(.*))?$", line)
                if m2:
                    m = (pending, m2.group(1), m2.group(2), m2.group(3))
            elif m is not None:
                m = m.groups()
            pending = None
            if m is None:
                m3 = re.match(r" (\S+)$", line)
                if m3 and not m3.group(1).startswith("*("):
                    pending = m3.group(1)
                continue
            name, address, size, obj = m
            size = int(size, 16)
            if size == 0 or name.startswith("*("):
                continue
            result[current].append((int(address, 16), size, subsystem_of(obj or "")))
    return result


def section_budget(start, size, entries):
    """{row: bytes} of one output section: each byte of [start, start + size)
    counted once, for the first entry of the map that covers it (the inputs
    of a merged section share their bytes), and the bytes no entry covers."""
    rows = {}
    end = start
    for address, length, row in sorted(entries, key=lambda e: e[0]):
        low = max(address, end, start)
        high = min(address + length, start + size)
        if high > low:
            rows[row] = rows.get(row, 0) + high - low
            end = high
    return rows, size - sum(rows.values())


def read_reserves(path):
    """{kit: [(region, bytes)]} and {kit: stand-in folder} of the reserves
    file: "<kit>: <region> = <bytes>" lines, and "<kit>: stand-in = <folder>"
    for a kit the image links a stand-in of (the folder its objects come
    from, as the budget names it)."""
    reserves = {}
    standins = {}
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            m = re.fullmatch(r"(.+?):\s*stand-in\s*=\s*(\S+)", line)
            if m:
                standins[m.group(1)] = m.group(2)
                continue
            m = re.fullmatch(r"(.+?):\s*(.+?)\s*=\s*(\d+)", line)
            if not m:
                raise ValueError(f"{path}: cannot read '{line}'")
            reserves.setdefault(m.group(1), []).append((m.group(2), int(m.group(3))))
    return reserves, standins


Buffer = collections.namedtuple(
    "Buffer", "kind subsystem symbol figure figure_bytes counts note peaks")


def read_figure(text):
    """(bytes, [counts]) of a buffer's figure: terms "<count> x <bytes>" or
    "<bytes>" joined by "+" (numbers decimal or 0x hex); (None, []) for "-",
    the image's size as it is."""
    if text == "-":
        return None, []
    total = 0
    counts = []
    for term in text.split("+"):
        factors = [f.strip() for f in term.split(" x ")]
        if not 1 <= len(factors) <= 2 or not all(
                re.fullmatch(r"0x[0-9A-Fa-f]+|\d+", f) for f in factors):
            raise ValueError(f"cannot read the figure '{text}'")
        values = [int(f, 0) for f in factors]
        if len(values) == 2:
            counts.append(values[0])
            total += values[0] * values[1]
        else:
            total += values[0]
    return total, counts


def read_buffers(path):
    """[Buffer] of the buffers file, one a line:
        <kind> | <symbol> | <figure> | <note> [| <peaks>]
    kind "fixed by <subsystem>" or "chosen"; figure as read_figure reads it;
    peaks "peak <variable> <capacity> <unit>" separated by ";", each
    capacity one of the figure's counts."""
    result = []
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            fields = [x.strip() for x in line.split("|")]
            fixed = re.fullmatch(r"fixed by (\S.*)", fields[0])
            if len(fields) not in (4, 5) or not (fixed or fields[0] == "chosen"):
                raise ValueError(f"{path}: cannot read '{line}'")
            try:
                figure_bytes, counts = read_figure(fields[2])
            except ValueError as error:
                raise ValueError(f"{path}: {fields[1]}: {error}") from None
            peaks = []
            for clause in (fields[4].split(";") if len(fields) == 5 else []):
                words = clause.split()
                if len(words) != 4 or words[0] != "peak" or not words[2].isdigit():
                    raise ValueError(f"{path}: cannot read '{clause.strip()}'")
                if int(words[2]) not in counts:
                    raise ValueError(f"{path}: {fields[1]}: the capacity {words[2]} of "
                                     f"{words[1]} is none of the counts of its figure "
                                     f"'{fields[2]}'")
                peaks.append((words[1], int(words[2]), words[3]))
            result.append(Buffer("fixed" if fixed else "chosen",
                                 fixed.group(1) if fixed else None, fields[1], fields[2],
                                 figure_bytes, counts, fields[3], peaks))
    return result


def placements_of(secs):
    """[(name, section, address, size)] of the sections where they lie: each
    at its run-time address, and the load image of a loaded section whose
    load address differs at that address too."""
    result = []
    for name, size, vma, lma, loaded in secs:
        result.append((name, name, vma, size))
        if loaded and lma != vma:
            result.append((f"{name} (load image)", name, lma, size))
    return result


def used_per_region(regions, secs):
    """The bytes each region holds of the sections (those in no region are
    not counted)."""
    used = [0] * len(regions)
    for _, _, address, size in placements_of(secs):
        for i, (_, _, start, end) in enumerate(regions):
            if start <= address < end:
                used[i] += size
                break
    return used


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--objdump", default="objdump")
    parser.add_argument("--nm", default="nm")
    parser.add_argument("--memory-map", required=True)
    parser.add_argument("--map", help="the link's map file (the budget by subsystem)")
    parser.add_argument("--platform-symbols", help="the platform kits' symbols")
    parser.add_argument("--reserves", help="the reserve of each platform kit not linked")
    parser.add_argument("--buffers", help="buffers whose size is fixed or chosen")
    parser.add_argument("--margin", type=float, default=0.0,
                        help="percent of each margin region that must stay free")
    parser.add_argument("--output")
    parser.add_argument("--top", type=int, default=20)
    parser.add_argument("--base", help="an image to compare with, region by region")
    parser.add_argument("elf")
    args = parser.parse_args()

    try:
        mmap = read_memory_map(args.memory_map)
        secs = sections(args.objdump, args.elf)
        syms = symbols(args.nm, args.elf)
        reserves, standins = read_reserves(args.reserves) if args.reserves else ({}, {})
        buffers = read_buffers(args.buffers) if args.buffers else []
        kits_undefined = {}
        if args.platform_symbols:
            allowed = check_unresolved.read_allowed(args.platform_symbols)
            for name in check_unresolved.undefined_symbols(args.nm, args.elf):
                kit = check_unresolved.kit_of(name, allowed)
                if kit is not None:
                    kits_undefined[kit] = kits_undefined.get(kit, 0) + 1
        inputs = map_inputs(args.map, [s[0] for s in secs]) if args.map else None
        base_secs = sections(args.objdump, args.base) if args.base else None
    except (OSError, ValueError, KeyError, subprocess.CalledProcessError) as error:
        print(f"size_report: {error}", file=sys.stderr)
        return 2

    regions = [(name, group, mmap[s], mmap[e]) for name, group, s, e in REGIONS]
    index = {name: i for i, (name, _, _, _) in enumerate(regions)}

    def region_of(address):
        for i, (_, _, start, end) in enumerate(regions):
            if start <= address < end:
                return i
        return None

    sections_vma = {name: vma for name, _, vma, _, _ in secs}
    used = [0] * len(regions)
    parts = [[] for _ in regions]
    budget = [{} for _ in regions]  # subsystem -> bytes
    errors = []
    for name, section, address, size in placements_of(secs):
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
        if inputs is not None:
            # Every byte of the section in one row; bytes the map places
            # nowhere are a fault of the map's reading, not a row.
            # The map gives run-time addresses; a load image lies elsewhere.
            shift = address - sections_vma[section]
            rows, unplaced = section_budget(address, size, [(a + shift, n, r)
                                                            for a, n, r in inputs.get(section, [])])
            for row, row_bytes in rows.items():
                budget[i][row] = budget[i].get(row, 0) + row_bytes
            if unplaced:
                errors.append(f"the map places {size - unplaced} of the {size} bytes of "
                              f"{name}: {unplaced} bytes are in no row of the budget")

    # The reserves of the kits not linked, as used bytes of their regions. A
    # kit the image links a stand-in of counts as the kit: its reserve less
    # the stand-in's own bytes, which the budget already counts.
    standin_bytes = {}  # kit -> [bytes per region]
    for kit, folder in standins.items():
        found = [budget[i].get(folder, 0) for i in range(len(regions))]
        if any(found):
            standin_bytes[kit] = found
    kits = sorted(set(kits_undefined) | set(standin_bytes))
    reserved = [0] * len(regions)
    reserve_rows = [[] for _ in regions]
    for kit in kits:
        if not reserves.get(kit):
            errors.append(f"the platform kit '{kit}' is not linked (undefined symbols or a "
                          "stand-in) and has no reserve")
        for region, size in reserves.get(kit, []):
            if region not in index:
                print(f"size_report: reserve of {kit}: no region '{region}'", file=sys.stderr)
                return 2
            i = index[region]
            if kit in standin_bytes:
                own = standin_bytes[kit][i]
                reserved[i] += size - own
                reserve_rows[i].append((f"{kit} (estimate {size} less its stand-in "
                                        f"{standins[kit]}, {own} bytes)", size - own))
            else:
                reserved[i] += size
                reserve_rows[i].append((f"{kit} (not linked, estimate)", size))

    # Symbols of loaded (allocated) sections only: a section that is not
    # loaded (the token database) has addresses of its own.
    ranges = sorted((vma, vma + size) for _, size, vma, _, _ in secs)
    starts = [r[0] for r in ranges]

    def allocated(address):
        k = bisect.bisect_right(starts, address) - 1
        return k >= 0 and address < ranges[k][1]

    syms = [s for s in syms if s[1] > 0 and allocated(s[0])]
    # A name several objects define (in anonymous namespaces): the largest.
    by_name = {}
    for address, size, sym in syms:
        if sym not in by_name or size > by_name[sym][1]:
            by_name[sym] = (address, size)
    # A "*" in a buffer's name stands for any text: one line for a family.
    expanded = []
    for buffer in buffers:
        if "*" in buffer.symbol:
            found = sorted(n for n in by_name if fnmatch.fnmatchcase(n, buffer.symbol))
            expanded += [buffer._replace(symbol=n) for n in found] or [buffer]
        else:
            expanded.append(buffer)
    seen = set()
    buffers = [b for b in expanded if not (b.symbol in seen or seen.add(b.symbol))]
    for b in buffers:
        if b.symbol not in by_name:
            errors.append(f"the buffer {b.symbol} of the buffers file is not in the image")
        elif b.figure_bytes is not None and by_name[b.symbol][1] != b.figure_bytes:
            errors.append(f"the buffer {b.symbol} is {by_name[b.symbol][1]} bytes in the image, "
                          f"not its figure {b.figure} = {b.figure_bytes}")
    fixed_names = [b.symbol for b in buffers if b.kind == "fixed" and b.symbol in by_name]

    def fixed_bytes(start, end):
        return sum(by_name[n][1] for n in fixed_names if start <= by_name[n][0] < end)

    lines = [f"Size of {args.elf} per memory region (bytes)", ""]
    header = (f"{'region':<24} {'range':<23} {'size':>10} {'used':>10} {'reserve':>9} "
              f"{'free':>10} {'used %':>7}")
    lines.append(header)
    lines.append("-" * len(header))
    group_totals = {}
    for i, (name, group, start, end) in enumerate(regions):
        size = end - start
        free = size - used[i]
        if free < 0:
            errors.append(f"{name} overflowed by {-free} bytes")
        left = free - reserved[i]
        percent = 100.0 * (used[i] + reserved[i]) / size if size else 0.0
        lines.append(f"{name:<24} 0x{start:08x}-0x{end:08x} {size:>10} {used[i]:>10} "
                     f"{reserved[i]:>9} {left:>10} {percent:>6.1f}%")
        total = group_totals.setdefault(group, [0, 0, 0])
        total[0] += size
        total[1] += used[i]
        total[2] += reserved[i]
        if args.margin and name in MARGIN_REGIONS and free >= 0 and size:
            # The margin is of the region; where the fixed buffers leave less
            # room than that, it is of the room they leave.
            fixed = fixed_bytes(start, end)
            wanted = size * args.margin / 100.0
            note = ""
            if size - fixed < wanted:
                wanted = (size - fixed) * args.margin / 100.0
                note = f" of the {size - fixed} bytes the fixed buffers leave"
            if left < wanted:
                contributors = sorted(budget[i].items(), key=lambda kv: (-kv[1], kv[0]))[:5]
                contributors += reserve_rows[i]
                errors.append(f"{name} has {left} bytes free after the reserves, less than the "
                              f"{args.margin:g} % margin{note} ({int(wanted)} bytes); largest "
                              "contributors: " +
                              ", ".join(f"{s} {b}" for s, b in contributors))
            elif note:
                lines.append(f"  ({name}: the margin is{note}: {int(wanted)} bytes)")
    lines.append("")
    lines.append(f"{'memory':<24} {'size':>10} {'used':>10} {'reserve':>9} {'free':>10}")
    for group, (size, use, res) in group_totals.items():
        lines.append(f"{group:<24} {size:>10} {use:>10} {res:>9} {size - use - res:>10}")
    if base_secs is not None:
        base_used = used_per_region(regions, base_secs)
        lines.append("")
        lines.append(f"Difference from {args.base} per region (bytes; free before the reserves)")
        diff_header = (f"{'region':<24} {'used':>10} {'base used':>10} {'difference':>11} "
                       f"{'free':>10} {'base free':>10}")
        lines.append(diff_header)
        lines.append("-" * len(diff_header))
        for i, (name, _, start, end) in enumerate(regions):
            size = end - start
            lines.append(f"{name:<24} {used[i]:>10} {base_used[i]:>10} "
                         f"{used[i] - base_used[i]:>+11} {size - used[i]:>10} "
                         f"{size - base_used[i]:>10}")
    if kits:
        lines.append("")
        lines.append("Platform kits not linked (their reserves are estimates, "
                     "kit_reserves.txt gives each one's source):")
        for kit in kits:
            rows = ", ".join(f"{r} {b}" for r, b in reserves.get(kit, [])) or "no reserve"
            how = (f"{kits_undefined[kit]} undefined symbols" if kit in kits_undefined else
                   f"its stand-in {standins[kit]} linked in its place")
            lines.append(f"  {kit}: {how}; reserve {rows}")

    if inputs is not None:
        lines.append("")
        lines.append("Budget: bytes of each region by subsystem (object folder)")
        for i, (name, _, _, _) in enumerate(regions):
            if not budget[i] and not reserve_rows[i]:
                continue
            lines.append("")
            lines.append(f"{name}:")
            rows = sorted(budget[i].items(), key=lambda kv: (-kv[1], kv[0]))
            for subsystem, size in rows:
                lines.append(f"  {size:>10}  {subsystem}")
            for kit, size in reserve_rows[i]:
                lines.append(f"  {size:>10}  reserve: {kit}")
            total = sum(budget[i].values())
            if total != used[i]:
                errors.append(f"the budget of {name} adds up to {total}, not {used[i]}")
            lines.append(f"  {total + reserved[i]:>10}  total (used {used[i]} + reserve "
                         f"{reserved[i]})")

    if buffers:
        lines.append("")
        lines.append("Buffers: sizes the system fixes and the tree's choices (size from the image; "
                     "the figure the buffers file states for it)")
        lines.append(f"  {'region':<20} {'size':>10}  {'figure':<24} {'kind':<6}  buffer: "
                     "fixed by / chosen for; peak measured by")
        for b in buffers:
            what = f"fixed by {b.subsystem}: {b.note}" if b.kind == "fixed" else b.note
            peaks = ("; peak: " + ", ".join(f"{v} (of {c} {u})" for v, c, u in b.peaks)
                     if b.peaks else "")
            if b.symbol not in by_name:
                lines.append(f"  {'(not in image)':<20} {'':>10}  {b.figure:<24} {b.kind:<6}  "
                             f"{b.symbol}: {what}{peaks}")
                continue
            address, size = by_name[b.symbol]
            i = region_of(address)
            region = regions[i][0] if i is not None else "?"
            lines.append(f"  {region:<20} {size:>10}  {b.figure:<24} {b.kind:<6}  {b.symbol}: "
                         f"{what}{peaks}")
    summary = list(lines)

    for i, (name, _, start, end) in enumerate(regions):
        inside = [s for s in syms if start <= s[0] < end]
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
