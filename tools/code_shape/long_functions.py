#!/usr/bin/env python3
"""Functions over 200 lines in the tree's C and C++ sources.

Usage:
  long_functions.py [--root DIR] [--ctags CTAGS] [--known FILE] [--limit N]

Finds every function definition (universal-ctags: its first and last line)
in the .c, .cc, .cpp, .h and .hpp files under DIR (the tree; the build folders at its top,
.git and tests, *_test.*, left out) whose body spans more than N lines (200),
and prints them longest first: lines, file, function.

With --known (long_functions.txt beside this script: "lines file function"
rows, each with the reason it stays long as a comment above it), exits 1
when a function is over the limit without a row, when a listed one grew
beyond its row, or when a row names a function that is no longer over the
limit (the row is to be removed). Exits 0 otherwise, 2 on bad input.
"""
import argparse
import os
import re
import subprocess
import sys

SOURCES = ('.c', '.cc', '.cpp', '.h', '.hpp')
SKIPPED_FOLDERS = {'.git', 'node_modules'}
TEST_FILE = re.compile(r'_test\.[a-z]+$')
# ctags names an anonymous namespace by a number that changes with the file.
ANONYMOUS_SCOPE = re.compile(r'__anon[0-9a-f]+::')


def source_files(root):
    for folder, subfolders, names in os.walk(root):
        # Build folders sit at the top of the tree (build/<preset>); a source
        # folder deeper down may have a name that starts the same way.
        at_top = os.path.samefile(folder, root)
        subfolders[:] = sorted(d for d in subfolders
                               if d not in SKIPPED_FOLDERS
                               and not (at_top and d.startswith('build')))
        for name in sorted(names):
            if name.endswith(SOURCES) and not TEST_FILE.search(name):
                yield os.path.relpath(os.path.join(folder, name), root)


def functions(root, ctags):
    """[(lines, file, name)] of every function definition under root."""
    files = list(source_files(root))
    result = subprocess.run(
        [ctags, '--fields=+neZ', '--kinds-C=f', '--kinds-C++=f',
         '-L', '-', '-o', '-'],
        input='\n'.join(files), cwd=root, check=True, capture_output=True, text=True)
    found = []
    for line in result.stdout.splitlines():
        columns = line.split('\t')
        if len(columns) < 4:
            continue
        name, path = columns[0], columns[1]
        fields = dict(c.split(':', 1) for c in columns[3:] if ':' in c)
        if 'line' not in fields or 'end' not in fields:
            continue
        scope = fields.get('scope', '')
        if scope.startswith(('class:', 'struct:')):
            name = scope.split(':', 1)[1] + '::' + name
        name = ANONYMOUS_SCOPE.sub('', name)
        found.append((int(fields['end']) - int(fields['line']) + 1, path, name))
    return found


def read_known(path):
    """{(file, function): lines} of the listed functions."""
    known = {}
    with open(path, encoding='utf-8') as handle:
        for number, line in enumerate(handle, 1):
            text = line.split('#', 1)[0].strip()
            if not text:
                continue
            parts = text.split()
            if len(parts) != 3 or not parts[0].isdigit():
                raise ValueError('%s:%d: want "lines file function"' % (path, number))
            known[(parts[1], parts[2])] = int(parts[0])
    return known


def check(root, ctags, known_path, limit, out):
    long_ones = sorted((f for f in functions(root, ctags) if f[0] > limit), reverse=True)
    for lines, path, name in long_ones:
        out.write('%5d %s %s\n' % (lines, path, name))
    out.write('%d functions over %d lines\n' % (len(long_ones), limit))
    if not known_path:
        return 0
    known = read_known(known_path)
    status = 0
    seen = set()
    for lines, path, name in long_ones:
        key = (path, name)
        seen.add(key)
        if key not in known:
            out.write('%s: %s has %d lines (more than %d): split it where a name can say what '
                      'each part does\n' % (path, name, lines, limit))
            status = 1
        elif lines > known[key]:
            out.write('%s: %s grew from %d to %d lines\n' % (path, name, known[key], lines))
            status = 1
    for key in sorted(set(known) - seen):
        out.write('%s: %s is no longer over %d lines: remove its row from %s\n' %
                  (key[0], key[1], limit, os.path.basename(known_path)))
        status = 1
    return status


def main(argv=None):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--root', default=os.path.normpath(os.path.join(here, '..', '..')))
    parser.add_argument('--ctags', default='ctags')
    parser.add_argument('--known')
    parser.add_argument('--limit', type=int, default=200)
    args = parser.parse_args(argv)
    try:
        return check(args.root, args.ctags, args.known, args.limit, sys.stdout)
    except (OSError, ValueError, subprocess.CalledProcessError) as error:
        sys.stderr.write('%s\n' % error)
        return 2


if __name__ == '__main__':
    sys.exit(main())
