#!/usr/bin/env python3
"""Checks the firmware's includes against its layer table.

Usage: tools/ci/check_layers.py [--root DIR]

Reads the table in DIR/firmware/layers.md (DIR: the checkout), then every
source and header under DIR/firmware. Each `#include` is resolved to the
files of the tree it can name (beside the including file first, else every
file whose path ends with the included name). An include breaks a rule when
every file it can name sits in a layer that the including file's layer may
not include; each break is printed as

  firmware/<file>:<line>: includes "<name>" (firmware/<target>): <rule>

and the check exits with status 1. Rows of the table's "Not yet mended"
list (file and included name) are reported as known and do not fail; a row
that no longer matches a break fails, so the list only shrinks. Includes of
files outside firmware/ (platform kits, libraries) are not checked here.
"""
import argparse
import collections
import os
import re
import sys

SOURCE_EXTENSIONS = ('.h', '.hh', '.hpp', '.inc', '.c', '.cc', '.cpp')
INCLUDE = re.compile(r'^\s*#\s*include\s*["<]([^">]+)[">]')
TABLE_ROW = re.compile(r'^\|(.*)\|\s*$')
CODE = re.compile(r'`([^`]+)`')


class TableError(Exception):
    pass


def table_rows(lines, heading):
    """The cells of each row of the first table after `## heading`."""
    rows = []
    inside = False
    for line in lines:
        if line.startswith('## '):
            if inside and rows:
                break
            inside = line[3:].strip() == heading
            continue
        if not inside:
            continue
        match = TABLE_ROW.match(line.strip())
        if not match:
            if rows:
                break
            continue
        cells = [cell.strip() for cell in match.group(1).split('|')]
        if all(set(cell) <= set('-: ') for cell in cells):
            continue
        rows.append(cells)
    if not rows:
        raise TableError(f'no table under "## {heading}"')
    return rows[1:]  # without the header row


def codes(cell):
    return CODE.findall(cell)


class Table:
    def __init__(self, path):
        with open(path, encoding='utf-8') as f:
            lines = f.read().splitlines()
        self.folders = {}  # folder below firmware/ -> layer
        for cells in table_rows(lines, 'Folders'):
            layer = cells[1].strip()
            for folder in codes(cells[0]):
                self.folders[folder.strip('/')] = layer
        layers = set(self.folders.values())
        self.forbidden = collections.defaultdict(set)  # layer -> layers it may not include
        for cells in table_rows(lines, 'Rules'):
            layer = cells[0].strip()
            if layer not in layers:
                raise TableError(f'rule for unknown layer "{layer}"')
            for other in (name.strip() for name in cells[1].split(',')):
                if other not in layers:
                    raise TableError(f'rule of "{layer}" names unknown layer "{other}"')
                self.forbidden[layer].add(other)
        self.pending = set()
        for cells in table_rows(lines, 'Not yet mended'):
            names = codes(cells[0]) + codes(cells[1])
            if len(names) != 2:
                raise TableError(f'row "{"|".join(cells)}" needs a file and an included name')
            self.pending.add((names[0], names[1]))

    def layer_of(self, path):
        """The layer of a path below firmware/: its longest listed folder."""
        best = None
        for folder, layer in self.folders.items():
            if path == folder or path.startswith(folder + '/'):
                if best is None or len(folder) > len(best[0]):
                    best = (folder, layer)
        return best[1] if best else None


def source_files(firmware):
    for folder, subfolders, names in os.walk(firmware):
        subfolders.sort()
        for name in sorted(names):
            if name.endswith(SOURCE_EXTENSIONS):
                yield os.path.relpath(os.path.join(folder, name), firmware)


def check(root, out):
    firmware = os.path.join(root, 'firmware')
    table = Table(os.path.join(firmware, 'layers.md'))
    files = list(source_files(firmware))
    by_name = collections.defaultdict(list)
    for path in files:
        by_name[os.path.basename(path)].append(path)
    unlisted = sorted({path.split('/')[0] for path in files if table.layer_of(path) is None})
    breaks = []
    for path in files:
        layer = table.layer_of(path)
        if layer is None:
            continue
        with open(os.path.join(firmware, path), encoding='utf-8', errors='replace') as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                name = match.group(1)
                beside = os.path.normpath(os.path.join(os.path.dirname(path), name))
                if os.path.isfile(os.path.join(firmware, beside)):
                    targets = [beside]
                else:
                    targets = [t for t in by_name.get(os.path.basename(name), [])
                               if t == name or t.endswith('/' + name)]
                if not targets:
                    continue
                target_layers = [table.layer_of(t) for t in targets]
                if not all(l in table.forbidden[layer] for l in target_layers):
                    continue
                rule = f'{layer} may not include {target_layers[0]}'
                breaks.append((path, number, name, targets[0], rule))
    failed = False
    if unlisted:
        out.write('firmware folders without a layer in firmware/layers.md: '
                  + ', '.join(unlisted) + '\n')
        failed = True
    known = 0
    seen = set()
    for path, number, name, target, rule in breaks:
        key = ('firmware/' + path, name)
        if key in table.pending:
            seen.add(key)
            known += 1
            continue
        out.write(f'firmware/{path}:{number}: includes "{name}" (firmware/{target}): {rule}\n')
        failed = True
    for path, name in sorted(table.pending - seen):
        out.write(f'{path}: no longer includes "{name}" across a layer: '
                  'remove its row from "Not yet mended" in firmware/layers.md\n')
        failed = True
    if not failed:
        out.write(f'layers: {len(files)} files checked, {known} known breaks not yet mended\n')
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    default_root = os.path.normpath(os.path.join(os.path.dirname(__file__), '..', '..'))
    parser.add_argument('--root', default=default_root, help='the checkout (default: this one)')
    args = parser.parse_args()
    try:
        return check(args.root, sys.stdout)
    except (TableError, OSError) as error:
        sys.stderr.write(f'check_layers: {error}\n')
        return 2


if __name__ == '__main__':
    sys.exit(main())
