#!/usr/bin/env python3
"""The tree's include graph between folders.

Usage: tools/ci/include_graph.py [--root DIR] [--two-way]

Reads every source and header of the checkout (all but build/ and hidden
folders) and resolves each `#include` to the files of the tree it can name:
the file beside the including one first, else every file whose path ends
with the included name. An include of a bare name in angle brackets
(`<string.h>`) is a system header and is not followed. The include counts
for a pair of folders when all the files it can name sit in one folder.

A file's folder is its top-level folder, and for the folders that hold
layers of their own (firmware/, firmware/platform/, ap/, libpruli/, dsp/,
platform/, platform/sim_devices/) the folder one level further down. Prints
one line per pair: `count  from -> to`, the largest first; with --two-way
only the pairs that include each other, with both counts.
"""
import argparse
import collections
import os
import re
import sys

SOURCE_EXTENSIONS = ('.h', '.hh', '.hpp', '.inc', '.c', '.cc', '.cpp')
INCLUDE = re.compile(r'^\s*#\s*include\s*(["<])([^">]+)[">]')
SKIPPED = {'build'}
SPLIT = ('firmware', 'firmware/platform', 'ap', 'libpruli', 'dsp', 'platform',
         'platform/sim_devices')


def source_files(root):
    """Paths (relative to root, with '/') of every source and header."""
    for folder, subfolders, names in os.walk(root):
        relative = os.path.relpath(folder, root)
        if relative == '.':
            subfolders[:] = [s for s in subfolders if s not in SKIPPED]
        subfolders[:] = sorted(s for s in subfolders if not s.startswith('.'))
        for name in sorted(names):
            if name.endswith(SOURCE_EXTENSIONS):
                yield os.path.normpath(os.path.join(relative, name)).replace(os.sep, '/')


class Tree:
    """The tree's files and, for each of their includes, the files it names."""

    def __init__(self, root):
        self.root = root
        self.files = list(source_files(root))
        self.present = set(self.files)
        self.by_name = collections.defaultdict(list)
        for path in self.files:
            self.by_name[os.path.basename(path)].append(path)

    def includes(self, path):
        """(line, included name, files of the tree it can name) of each include."""
        with open(os.path.join(self.root, path), encoding='utf-8', errors='replace') as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                bracket, name = match.groups()
                beside = os.path.normpath(os.path.join(os.path.dirname(path), name))
                if bracket == '"' and beside in self.present:
                    yield number, name, [beside]
                    continue
                if bracket == '<' and '/' not in name:
                    continue
                targets = [t for t in self.by_name.get(os.path.basename(name), [])
                           if t == name or t.endswith('/' + name)]
                if targets:
                    yield number, name, targets


def folder_of(path):
    parts = path.split('/')
    folder = parts[0]
    depth = 1
    while folder in SPLIT and depth < len(parts) - 1:
        folder = '/'.join(parts[:depth + 1])
        depth += 1
    return folder


def graph(tree, unit=folder_of):
    counts = collections.Counter()
    for path in tree.files:
        source = unit(path)
        for _, _, targets in tree.includes(path):
            units = {unit(t) for t in targets}
            if len(units) == 1:
                target = units.pop()
                if target != source:
                    counts[(source, target)] += 1
    return counts


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    default_root = os.path.normpath(os.path.join(os.path.dirname(__file__), '..', '..'))
    parser.add_argument('--root', default=default_root, help='the checkout (default: this one)')
    parser.add_argument('--two-way', action='store_true', help='only pairs both ways')
    args = parser.parse_args()
    counts = graph(Tree(args.root))
    for (source, target), count in counts.most_common():
        if args.two_way:
            back = counts.get((target, source), 0)
            if back and source < target:
                print(f'{source} <-> {target}: {count} and {back}')
        else:
            print(f'{count:6d}  {source} -> {target}')
    return 0


if __name__ == '__main__':
    sys.exit(main())
