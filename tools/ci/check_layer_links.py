#!/usr/bin/env python3
"""Checks the build's link dependencies against the tree's order of layers.

Usage: tools/ci/check_layer_links.py --links BUILD/layer_links.tsv [--root DIR]

The configure step writes BUILD/layer_links.tsv (cmake/vek_layers.cmake): one
line per library of the build with its name, type, source folder and the
libraries of the tree it links directly. A library's layer is that of its
folder in DIR/docs/layers.md ("## Order"). A link goes up when the linked
library's layer ranks above the linking library's; each one is printed as

  <library> (<folder>): <layer> (rank N) may not link <library> (<folder>): <layer> (rank M)

and the check exits with status 1, unless the link is listed under "## Links
not yet mended" in docs/layers.md. A listed link the build no longer has
fails too (its row must go), so the list only shrinks. A library whose
folder has no layer fails.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

PENDING_HEADING = 'Links not yet mended'


def read_links(path):
    """[(library, type, folder, [linked libraries])] of the dump."""
    libraries = []
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip('\n')
            if not line:
                continue
            cells = line.split('\t')
            if len(cells) != 4:
                raise ValueError(f'{path}:{number}: needs 4 tab-separated fields, has {len(cells)}')
            name, kind, folder, links = cells
            libraries.append((name, kind, folder, links.split()))
    return libraries


def pending_links(order_path):
    """{(library, linked library): reason} of "## Links not yet mended"."""
    with open(order_path, encoding='utf-8') as f:
        lines = f.read().splitlines()
    try:
        rows = check_layers.table_rows(lines, PENDING_HEADING)
    except check_layers.TableError:
        return {}
    pending = {}
    for cells in rows:
        names = [check_layers.CODE.findall(cell) for cell in cells[:2]]
        if len(cells) < 3 or any(len(found) != 1 for found in names):
            raise check_layers.TableError(
                f'row "{"|".join(cells)}" needs a library, the library it links and a reason')
        pending[(names[0][0], names[1][0])] = cells[2]
    return pending


def check(root, links_path, out):
    order_path = os.path.join(root, 'docs', 'layers.md')
    order = check_layers.Order(order_path)
    pending = pending_links(order_path)
    libraries = read_links(links_path)
    folder_of = {name: folder for name, _, folder, _ in libraries}
    failed = False
    seen = set()
    for name, _, folder, links in libraries:
        layer = order.layer_of(folder)
        if layer is None:
            print(f'{name} ({folder}): its folder has no layer in docs/layers.md', file=out)
            failed = True
            continue
        for linked in links:
            if linked not in folder_of:
                continue  # not a library of the tree (an imported or system one)
            target_layer = order.layer_of(folder_of[linked])
            if target_layer is None or order.rank[target_layer] <= order.rank[layer]:
                continue
            if (name, linked) in pending:
                seen.add((name, linked))
                continue
            print(f'{name} ({folder}): {layer} (rank {order.rank[layer]}) may not link '
                  f'{linked} ({folder_of[linked]}): {target_layer} (rank {order.rank[target_layer]})',
                  file=out)
            failed = True
    for name, linked in sorted(set(pending) - seen):
        print(f'"{PENDING_HEADING}" lists {name} -> {linked}, which the build does not link up '
              f'(any more): remove the row', file=out)
        failed = True
    print(f'layer links: {len(libraries)} libraries checked, {len(seen)} known links up', file=out)
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--links', required=True, help="the build's layer_links.tsv")
    parser.add_argument('--root', default=os.path.dirname(os.path.dirname(os.path.dirname(
        os.path.abspath(__file__)))), help='the checkout (default: this one)')
    args = parser.parse_args()
    try:
        return check(args.root, args.links, sys.stdout)
    except (check_layers.TableError, ValueError, OSError) as error:
        print(f'check_layer_links: {error}', file=sys.stderr)
        return 1


if __name__ == '__main__':
    sys.exit(main())
