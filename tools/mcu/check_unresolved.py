#!/usr/bin/env python3
"""Fails when a linked image leaves a symbol undefined that is not a platform
kit's (see platform_symbols.txt).

    check_unresolved.py --nm <nm> --allowed <list> <elf or object>...

Prints the undefined symbols by kit, and every symbol that belongs to no kit.
Exit status 1 when there is such a symbol, 2 on a usage or tool error.
The image is linked with --gc-sections and --unresolved-symbols=ignore-all
(vek_firmware_image): the linker then keeps the undefined symbols that the
kept code refers to in the image's symbol table (without --gc-sections a
static link drops them).
"""
import argparse
import fnmatch
import subprocess
import sys


def read_allowed(path):
    """Returns [(kit, pattern)] in file order."""
    kit = "platform"
    entries = []
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            if line.startswith("[") and line.endswith("]"):
                kit = line[1:-1]
                continue
            entries.append((kit, line))
    return entries


def undefined_symbols(nm, path):
    out = subprocess.run([nm, "--undefined-only", "--format=posix", path],
                         check=True, capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        # "<name> U": weak references ("w", "v") may stay undefined.
        fields = line.split()
        if len(fields) >= 2 and fields[1] == "U":
            names.add(fields[0])
    return names


def kit_of(name, allowed):
    for kit, pattern in allowed:
        if pattern.endswith("*"):
            if fnmatch.fnmatchcase(name, pattern):
                return kit
        elif name == pattern:
            return kit
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--nm", default="nm")
    parser.add_argument("--allowed", required=True)
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()

    try:
        allowed = read_allowed(args.allowed)
        names = set()
        for path in args.files:
            names |= undefined_symbols(args.nm, path)
    except (OSError, subprocess.CalledProcessError) as error:
        print(f"check_unresolved: {error}", file=sys.stderr)
        return 2

    by_kit = {}
    stray = []
    for name in sorted(names):
        kit = kit_of(name, allowed)
        if kit is None:
            stray.append(name)
        else:
            by_kit.setdefault(kit, []).append(name)

    target = " ".join(args.files)
    for kit, kit_names in by_kit.items():
        print(f"{target}: {len(kit_names)} undefined symbols of the {kit}")
    if stray:
        print(f"{target}: {len(stray)} undefined symbols outside the platform kits "
              f"({args.allowed}):", file=sys.stderr)
        for name in stray:
            print(f"  {name}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
