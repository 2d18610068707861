#!/usr/bin/env python3
"""Checks every include of the tree against its order of layers.

Usage: tools/ci/check_layers.py [--root DIR]

Reads the order in DIR/docs/layers.md (DIR: the checkout), then every source
and header of the tree (all but build/ and hidden folders). Each `#include`
is resolved to the files of the tree it can name (tools/ci/include_graph.py).
An include goes up when every file it can name sits in a layer ranked above
the including file's layer and, for a test, outside the test kits; each one
is printed as

  <file>:<line>: includes "<name>" (<target>): <layer> (rank N) may not include <layer> (rank M)

and the check exits with status 1. A pair of layers listed under "Not yet
mended" may go up as many times as its row says, no more and no fewer, so
the list only shrinks. Last it prints the pairs of layers that include each
other, or that there is none; these counts leave out a test's includes of
test kits, which the order does not govern.
"""
import argparse
import collections
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import include_graph  # noqa: E402

TABLE_ROW = re.compile(r'^\|(.*)\|\s*$')
CODE = re.compile(r'`([^`]+)`')
KIT_FOLDERS = {'test', 'tests', 'testing', 'fuzz'}
TEST_NAME = re.compile(r'_(test|fuzz|e2e_test)\.[a-z]+$')


class TableError(Exception):
    pass


def table_rows(lines, heading):
    """The cells of each row of the first table after `## heading` (maybe none)."""
    rows = []
    inside = False
    found = False
    for line in lines:
        if line.startswith('## '):
            if inside:
                break
            inside = line[3:].strip() == heading
            found = found or inside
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
    if not found or not rows:
        raise TableError(f'no table under "## {heading}"')
    return rows[1:]  # without the header row


class Order:
    def __init__(self, path):
        with open(path, encoding='utf-8') as f:
            lines = f.read().splitlines()
        self.folders = {}  # folder -> layer
        self.rank = {}  # layer -> rank
        for cells in table_rows(lines, 'Order'):
            if len(cells) != 3 or not cells[0].isdigit():
                raise TableError(f'order row "{"|".join(cells)}" needs a rank, a layer and folders')
            rank, layer = int(cells[0]), cells[1]
            if layer in self.rank:
                raise TableError(f'layer "{layer}" listed twice')
            if rank in self.rank.values():
                raise TableError(f'rank {rank} given twice')
            self.rank[layer] = rank
            for folder in CODE.findall(cells[2]):
                folder = folder.strip('/')
                if folder in self.folders:
                    raise TableError(f'folder "{folder}" listed twice')
                self.folders[folder] = layer
        self.kits = {folder.strip('/') for cells in table_rows(lines, 'Test kits')
                     for folder in CODE.findall(cells[0])}
        self.pending = {}  # (from layer, to layer) -> includes
        for cells in table_rows(lines, 'Not yet mended'):
            if len(cells) < 3 or not cells[2].isdigit():
                raise TableError(f'row "{"|".join(cells)}" needs two layers and a count')
            for layer in cells[:2]:
                if layer not in self.rank:
                    raise TableError(f'row "{"|".join(cells)}" names unknown layer "{layer}"')
            self.pending[(cells[0], cells[1])] = int(cells[2])

    def layer_of(self, path):
        """The layer of a path of the tree: its longest listed folder."""
        best = None
        for folder, layer in self.folders.items():
            if path == folder or path.startswith(folder + '/'):
                if best is None or len(folder) > len(best[0]):
                    best = (folder, layer)
        return best[1] if best else None

    def is_kit(self, path):
        parts = path.split('/')
        return (bool(KIT_FOLDERS & set(parts[:-1]))
                or any(path.startswith(kit + '/') for kit in self.kits))

    @staticmethod
    def is_test(path):
        parts = path.split('/')
        return bool(TEST_NAME.search(parts[-1]) or KIT_FOLDERS & set(parts[:-1]))


def check(root, out):
    order = Order(os.path.join(root, 'docs', 'layers.md'))
    tree = include_graph.Tree(root)
    unlisted = sorted({path.split('/')[0] for path in tree.files
                       if order.layer_of(path) is None})
    breaks = collections.defaultdict(list)  # (from, to) -> lines
    edges = collections.Counter()  # (from, to) -> includes the order governs
    for path in tree.files:
        layer = order.layer_of(path)
        if layer is None:
            continue
        test = order.is_test(path)
        for number, name, targets in tree.includes(path):
            layers = {order.layer_of(t) for t in targets} - {None}
            # A test's include of a test kit is allowed whatever the ranks:
            # the order does not govern it, so it makes no tie.
            kit_only = test and all(order.is_kit(t) for t in targets)
            if len(layers) == 1 and layer not in layers and not kit_only:
                edges[(layer, next(iter(layers)))] += 1
            up = [t for t in targets if order.layer_of(t) is not None
                  and order.rank[order.layer_of(t)] > order.rank[layer]
                  and not (test and order.is_kit(t))]
            if not up or len(up) != len(targets):
                continue
            target_layer = order.layer_of(up[0])
            breaks[(layer, target_layer)].append(
                f'{path}:{number}: includes "{name}" ({up[0]}): {layer} (rank '
                f'{order.rank[layer]}) may not include {target_layer} (rank '
                f'{order.rank[target_layer]})')
    failed = False
    if unlisted:
        out.write('folders without a layer in docs/layers.md: ' + ', '.join(unlisted) + '\n')
        failed = True
    known = 0
    for pair, lines in sorted(breaks.items()):
        allowed = order.pending.get(pair, 0)
        if len(lines) == allowed:
            known += allowed
            continue
        for line in lines:
            out.write(line + '\n')
        if allowed:
            out.write(f'{pair[0]} -> {pair[1]}: {len(lines)} includes go up, "Not yet mended"'
                      f' in docs/layers.md allows {allowed}\n')
        failed = True
    for pair, allowed in sorted(order.pending.items()):
        if pair not in breaks:
            out.write(f'{pair[0]} -> {pair[1]}: no include goes up any more: remove its row'
                      ' from "Not yet mended" in docs/layers.md\n')
            failed = True
    ties = sorted((a, b) for (a, b) in edges if a < b and (b, a) in edges)
    if ties:
        for a, b in ties:
            out.write(f'two-way tie: {a} <-> {b} ({edges[(a, b)]} and {edges[(b, a)]}'
                      ' includes)\n')
    else:
        out.write('include graph between layers: no two-way tie\n')
    if not failed:
        out.write(f'layers: {len(tree.files)} files checked, {known} known includes'
                  ' not yet mended\n')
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
