#!/usr/bin/env python3
"""Checks that every block function of the voice libraries is run by a module.

The list (block_callers.txt) names, for each global function of the voice
block libraries, the module that runs it and the module function that calls
it. The check reads the libraries' symbols (nm) and each module's debugging
information (readelf): the modules are linked with unreferenced sections
discarded, so a function still present was reached from the module's entry
points. It fails, naming the function, when

  - a global function of a library is missing from the list;
  - a listed function is not defined by the libraries any more;
  - the listed caller is not present in its module;
  - the function is not called, directly or through the functions the
    caller calls, from the listed caller in that module. A caller of
    `table` stands for the library's function table, which the module's
    front end calls through pointers: the function need only be present.

A function listed with module and caller `-` is one that no module runs yet
for a reason its line gives (the value a stage lacks); the check prints
those and fails when such a function is in fact run by a module (its line
is then out of date).

Calls are read from the libraries' relocations (each function has a section
of its own) and from the inlined calls the debugging information records.

Usage: check_block_callers.py --list FILE --nm NM --readelf READELF [--cxxfilt C++FILT]
           --lib LIB.a ... --module NAME=PATH.so ...
"""

import argparse
import re
import subprocess
import sys

DIE_RE = re.compile(r"^\s*<(\d+)><([0-9a-f]+)>: Abbrev Number: \d+ \((DW_TAG_\w+)\)")
ATTR_RE = re.compile(r"^\s*<[0-9a-f]+>\s+(DW_AT_\w+)\s*:\s*(.*)$")
REF_RE = re.compile(r"<0x([0-9a-f]+)>")


def read_list(path):
    entries = {}
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            parts = line.split()
            if len(parts) != 3:
                sys.exit(f"{path}:{number}: expected 'function module caller', got '{line}'")
            if parts[1] == "-" and (parts[2] != "-" or "#" not in raw):
                sys.exit(f"{path}:{number}: a function no module runs needs '- -' and a reason")
            if parts[0] in entries:
                sys.exit(f"{path}:{number}: {parts[0]} listed twice")
            entries[parts[0]] = (parts[1], parts[2])
    return entries


def library_functions(nm, libs):
    """Global functions defined by the libraries: raw symbol -> readable name."""
    found = {}
    for lib in libs:
        raw = subprocess.run([nm, "--defined-only", lib], capture_output=True, text=True,
                             check=True).stdout.split("\n")
        readable = subprocess.run([nm, "-C", "--defined-only", lib], capture_output=True,
                                  text=True, check=True).stdout.split("\n")
        for a, b in zip(raw, readable):
            fields = a.split()
            if len(fields) == 3 and fields[1] == "T":
                name = b.split(None, 2)[2].split("(")[0]
                if not name.startswith("__"):  # the compiler's own helpers
                    found[fields[2]] = name
    return found


def attr_text(value):
    """The text of a string attribute: readelf puts its form first, as in
    '(strp) (offset: 0x1899): name' or '(string) name'."""
    m = re.match(r"^(?:\((?:[a-z_0-9]+|offset: 0x[0-9a-f]+)\)\s*)+:?\s*(.*)$", value)
    return m.group(1) if m else value


def short_name(name):
    """A function's name without its arguments and qualification."""
    name = name.replace("(anonymous namespace)::", "").split("(")[0].strip()
    # Clones the optimiser makes (.part.0, .isra.0, .constprop.0, .cold).
    name = name.split(" ")[0].split(".")[0] if "::" not in name else name.split(".")[0]
    # C++ names: the last component outside template brackets.
    depth = 0
    cut = 0
    for i, ch in enumerate(name):
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth -= 1
        elif ch == ":" and depth == 0 and i + 1 < len(name) and name[i + 1] == ":":
            cut = i + 2
    return name[cut:]


def demangle(names, cxxfilt):
    names = list(names)
    if not names:
        return {}
    out = subprocess.run([cxxfilt], input="\n".join(names), capture_output=True, text=True,
                         check=True).stdout.split("\n")
    return dict(zip(names, out))


SECTION_RE = re.compile(r"^Relocation section '\.rel(?:a)?\.text(?:\.(?:unlikely|hot|startup))?\.(\S+)'")
RELOC_RE = re.compile(r"^[0-9a-f]+\s+[0-9a-f]+\s+R_\w+\s+[0-9a-f]+\s+(\S+)")


def relocation_calls(readelf, cxxfilt, libs):
    """Calls and address references of each function, from the libraries'
    relocations (each function in its own section): short name -> names."""
    raw = {}
    for lib in libs:
        text = subprocess.run([readelf, "--wide", "-r", lib], capture_output=True, text=True,
                              check=True).stdout
        current = None
        for line in text.split("\n"):
            m = SECTION_RE.match(line)
            if m:
                current = raw.setdefault(m.group(1), set())
                continue
            if line.startswith("Relocation section"):
                current = None
                continue
            m = RELOC_RE.match(line)
            if m and current is not None:
                target = m.group(1)
                for prefix in (".text.unlikely.", ".text.hot.", ".text.startup.", ".text."):
                    if target.startswith(prefix):
                        target = target[len(prefix):]
                        break
                current.add(target)
    every = set(raw) | {t for targets in raw.values() for t in targets}
    names = demangle(every, cxxfilt)
    calls = {}
    for source, targets in raw.items():
        calls.setdefault(short_name(names[source]), set()).update(
            short_name(names[t]) for t in targets)
    return calls


class Module:
    """The functions a module shared object holds and the calls between them:
    its symbol table (the link discards what its entry points do not reach),
    the inlined calls its debugging information records and the libraries'
    relocations."""

    def __init__(self, nm, readelf, path, relocations):
        symbols = subprocess.run([nm, "-C", path], capture_output=True, text=True,
                                 check=True).stdout.split("\n")
        self.kept = set()
        for line in symbols:
            fields = line.split(None, 2)
            if len(fields) == 3 and fields[1] in "tTwW":
                self.kept.add(short_name(fields[2]))
        text = subprocess.run([readelf, "--wide", "--debug-dump=info", path],
                              capture_output=True, text=True, check=True).stdout
        dies = {}
        order = []
        stack = []  # (depth, offset)
        current = None
        for line in text.split("\n"):
            m = DIE_RE.match(line)
            if m:
                depth, offset, tag = int(m.group(1)), int(m.group(2), 16), m.group(3)
                while stack and stack[-1][0] >= depth:
                    stack.pop()
                current = {"tag": tag, "parent": stack[-1][1] if stack else None}
                dies[offset] = current
                order.append(offset)
                stack.append((depth, offset))
                continue
            m = ATTR_RE.match(line)
            if m and current is not None:
                current[m.group(1)] = m.group(2).strip()
        self.dies = dies
        calls = {}
        owner = {}
        for offset in order:
            die = dies[offset]
            tag = die["tag"]
            if tag == "DW_TAG_subprogram" and self._has_code(die):
                owner[offset] = offset
                calls.setdefault(offset, set())
                continue
            parent = die["parent"]
            top = owner.get(parent) if parent is not None else None
            if top is None:
                continue
            owner[offset] = top
            # An inlined call inside a function that has code is there when
            # it has an address or, split over several pieces, ranges of its
            # own (an inlined call optimised away has neither).
            if tag == "DW_TAG_inlined_subroutine" and (self._has_code(die) or
                                                       "DW_AT_ranges" in die):
                names = self._names(self._ref(die.get("DW_AT_abstract_origin")))
                calls[top].update(names)
                self.kept.update(names)
        self.calls = {name: set(targets) for name, targets in relocations.items()}
        for offset, callees in calls.items():
            for name in self._names(offset):
                self.calls.setdefault(name, set()).update(callees)

    @staticmethod
    def _ref(value):
        if not value:
            return None
        m = REF_RE.search(value)
        return int(m.group(1), 16) if m else None

    @staticmethod
    def _address(value):
        m = re.search(r"0x([0-9a-f]+)", value or "")
        return int(m.group(1), 16) if m else 0

    def _has_code(self, die):
        # A discarded function keeps its debugging entry with address 0.
        for attr in ("DW_AT_low_pc", "DW_AT_entry_pc"):
            if attr in die:
                return self._address(die[attr]) != 0
        return False

    def _names(self, offset):
        seen = set()
        names = set()
        while offset is not None and offset not in seen and offset in self.dies:
            seen.add(offset)
            die = self.dies[offset]
            if "DW_AT_name" in die:
                names.add(short_name(attr_text(die["DW_AT_name"])))
            offset = self._ref(die.get("DW_AT_specification") or
                               die.get("DW_AT_abstract_origin"))
        return names

    def reaches(self, caller, callee):
        """Whether `callee` is called from `caller`, directly or through calls."""
        todo = [caller]
        seen = set()
        while todo:
            name = todo.pop()
            if name in seen:
                continue
            seen.add(name)
            callees = self.calls.get(name, set())
            if callee in callees:
                return True
            todo.extend(callees)
        return False


def suggest(args):
    functions = library_functions(args.nm, args.lib)
    relocations = relocation_calls(args.readelf, args.cxxfilt, args.lib)
    modules = {name: Module(args.nm, args.readelf, path, relocations)
               for name, path in (m.split("=", 1) for m in args.module)}
    for readable in sorted(set(functions.values())):
        short = short_name(readable)
        line = f"{readable} - UNREACHED"
        for name, mod in modules.items():
            callers = sorted(c for c, callees in mod.calls.items()
                             if short in callees and c != short and c in mod.kept)
            if callers:
                line = f"{readable} {name} {callers[0]}"
                break
            if short in mod.kept:
                line = f"{readable} {name} table"
        print(line)
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--list", required=True)
    ap.add_argument("--nm", required=True)
    ap.add_argument("--readelf", required=True)
    ap.add_argument("--cxxfilt", default="c++filt")
    ap.add_argument("--lib", action="append", default=[])
    ap.add_argument("--module", action="append", default=[])
    ap.add_argument("--suggest", action="store_true",
                    help="print a direct caller of every library function instead")
    args = ap.parse_args()
    if args.suggest:
        return suggest(args)

    entries = read_list(args.list)
    functions = library_functions(args.nm, args.lib)
    paths = dict(m.split("=", 1) for m in args.module)
    relocations = relocation_calls(args.readelf, args.cxxfilt, args.lib)
    modules = {}
    failures = []
    pending = []
    for raw, readable in sorted(functions.items(), key=lambda kv: kv[1]):
        if readable not in entries:
            failures.append(f"{readable}: no module caller listed in {args.list}")
    for name, (module, caller) in sorted(entries.items()):
        if name not in functions.values():
            failures.append(f"{name}: listed but no library defines it")
            continue
        if module == "-":
            pending.append(name)
            continue
        if module not in paths:
            failures.append(f"{name}: listed module {module} is not one of the checked modules")
            continue
        if module not in modules:
            modules[module] = Module(args.nm, args.readelf, paths[module], relocations)
        mod = modules[module]
        short = short_name(name)
        if caller == "table":
            if short not in mod.kept:
                failures.append(f"{name}: not in {module}")
        elif caller not in mod.kept:
            failures.append(f"{name}: its caller {caller} is not in {module}")
        elif not mod.reaches(caller, short):
            failures.append(f"{name}: not called from {caller} in {module}")
    for name in pending:
        short = short_name(name)
        for module, path in sorted(paths.items()):
            if module not in modules:
                modules[module] = Module(args.nm, args.readelf, path, relocations)
            if short in modules[module].kept:
                failures.append(f"{name}: listed as run by no module, but {module} runs it")
                break
        else:
            print(f"not run by a module (see its line in {args.list}): {name}")
    for f in failures:
        print(f)
    if failures:
        print(f"{len(failures)} block function(s) not run by a module")
        return 1
    print(f"{len(entries) - len(pending)} block functions, each run by its module; "
          f"{len(pending)} listed as not run")
    return 0


if __name__ == "__main__":
    sys.exit(main())
