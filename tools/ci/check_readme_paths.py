#!/usr/bin/env python3
"""Checks that the "Where to find" lists of the READMEs point at files.

Usage: tools/ci/check_readme_paths.py [--root DIR]

Every README.md under DIR (the checkout) with a "## Where to find" section
lists where the tree builds each of its modules. Each code span of that
section that names a path (holds a "/") must name a file or folder: from the
checkout's root, from the README's folder, or from a folder named earlier on
the same line (`dir/` (`file.cc`)). A stale one is printed as

  <readme>:<line>: "<path>" names no file

and the check exits with status 1, so a move that leaves a pointer behind
fails.
"""
import argparse
import os
import re
import sys

HEADING = '## Where to find'
CODE = re.compile(r'`([^`]+)`')
SKIP = {'.git', 'build', 'node_modules'}


def readmes(root):
    for folder, subfolders, names in os.walk(root):
        subfolders[:] = sorted(d for d in subfolders if d not in SKIP)
        if 'README.md' in names:
            yield os.path.join(folder, 'README.md')


def stale_paths(root, readme):
    """(line number, path) of each path of the README's list naming nothing."""
    base = os.path.dirname(readme)
    inside = False
    stale = []
    with open(readme, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            if line.startswith('## '):
                inside = line.strip() == HEADING
                continue
            if not inside:
                continue
            bases = [root, base]
            for name in CODE.findall(line):
                if '/' not in name:
                    continue
                found = [b for b in bases if os.path.exists(os.path.join(b, name))]
                if not found:
                    stale.append((number, name))
                    continue
                here = os.path.join(found[0], name)
                if os.path.isdir(here):
                    bases.append(here)
    return stale


def check(root, out):
    failed = False
    listed = 0
    for readme in readmes(root):
        with open(readme, encoding='utf-8') as f:
            if HEADING not in f.read():
                continue
        listed += 1
        for number, name in stale_paths(root, readme):
            out.write(f'{os.path.relpath(readme, root)}:{number}: "{name}" names no file\n')
            failed = True
    if not failed:
        out.write(f'readme paths: {listed} READMEs checked\n')
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    default_root = os.path.normpath(os.path.join(os.path.dirname(__file__), '..', '..'))
    parser.add_argument('--root', default=default_root, help='the checkout (default: this one)')
    args = parser.parse_args()
    return check(args.root, sys.stdout)


if __name__ == '__main__':
    sys.exit(main())
