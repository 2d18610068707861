#!/usr/bin/env python3
"""File-level call and include circles of a library.

Usage:
  call_circles.py --archive LIB.a [--nm NM] [--sources DIR] [--graph]

The call graph has one node per object of the archive (one per source file):
object A points at object B when A refers to a symbol that B defines (a call
or the address of a function or table, as the linker sees them). The include
graph (with --sources) has one node per source and header under DIR: A points
at B when A includes B by a quoted name that resolves under DIR (beside A, or
under DIR's public/ or include/ folders).

Prints every circle (a set of two or more files that reach each other, with
one path around it), the number of files in circles and, with --graph, every
edge. Exits 1 when there is a circle, 0 when there is none, 2 on bad input.
"""
import argparse
import os
import re
import subprocess
import sys


def object_symbols(archive, nm):
    """{object: (defined symbols, undefined symbols)} of the archive."""
    out = subprocess.run([nm, '-A', archive], check=True, capture_output=True,
                         text=True).stdout
    objects = {}
    # "lib.a:member.o:0000 T name" or "lib.a:member.o:         U name"
    line_form = re.compile(r'^.*?:([^:/]+\.o(?:bj)?):\s*[0-9a-fA-F]*\s+(\S)\s+(\S+)$')
    for line in out.splitlines():
        m = line_form.match(line)
        if not m:
            continue
        member, kind, name = m.groups()
        defined, undefined = objects.setdefault(member, (set(), set()))
        if kind == 'U':
            undefined.add(name)
        elif kind in 'TDBRCVW':  # global definitions (weak ones included)
            defined.add(name)
    return objects


def call_graph(archive, nm):
    objects = object_symbols(archive, nm)
    owner = {}
    for member, (defined, _) in objects.items():
        for name in defined:
            owner.setdefault(name, member)
    graph = {member: {} for member in objects}
    for member, (_, undefined) in objects.items():
        for name in sorted(undefined):
            target = owner.get(name)
            if target is not None and target != member:
                graph[member].setdefault(target, name)
    return {source_name(k): {source_name(t): n for t, n in v.items()} for k, v in graph.items()}


def source_name(member):
    """'hr_peaks.c.o' -> 'hr_peaks.c'."""
    for suffix in ('.obj', '.o'):
        if member.endswith(suffix):
            return member[:-len(suffix)]
    return member


INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def include_graph(root):
    files = []
    for folder, _, names in os.walk(root):
        for name in names:
            if name.endswith(('.c', '.cc', '.h')) and not re.search(r'_test\.(c|cc)$', name):
                files.append(os.path.relpath(os.path.join(folder, name), root))
    known = set(files)
    bases = ['', 'public', 'include']
    graph = {f: {} for f in files}
    for f in files:
        with open(os.path.join(root, f), encoding='utf-8', errors='replace') as handle:
            text = handle.read()
        for name in INCLUDE.findall(text):
            candidates = [os.path.normpath(os.path.join(os.path.dirname(f), name))]
            candidates += [os.path.normpath(os.path.join(b, name)) for b in bases]
            for c in candidates:
                if c in known and c != f:
                    graph[f].setdefault(c, '#include "%s"' % name)
                    break
    return graph


def circles(graph):
    """Strongly connected components of two or more nodes (Tarjan)."""
    index, low, stack, on_stack, result = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph.get(v, {})):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                result.append(sorted(component))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return sorted(result, key=lambda c: (-len(c), c))


def path_around(graph, component):
    """One closed path through the component's first file, with the symbol
    or include of each step (breadth-first back to the start)."""
    members = set(component)
    start = component[0]
    previous = {start: None}
    queue = [start]
    end = None
    while queue and end is None:
        v = queue.pop(0)
        for w in sorted(graph[v]):
            if w not in members:
                continue
            if w == start:
                end = v
                break
            if w not in previous:
                previous[w] = v
                queue.append(w)
    steps = []
    v = end
    while v is not None:
        steps.append(v)
        v = previous[v]
    steps.reverse()
    steps.append(start)
    return ['%s -> %s (%s)' % (a, b, graph[a][b]) for a, b in zip(steps, steps[1:])]


def report(title, graph, out, show_graph):
    found = circles(graph)
    edges = sum(len(v) for v in graph.values())
    if show_graph:
        for v in sorted(graph):
            for w in sorted(graph[v]):
                out.write('%s edge: %s -> %s (%s)\n' % (title, v, w, graph[v][w]))
    for component in found:
        out.write('%s circle of %d files: %s\n' % (title, len(component), ' '.join(component)))
        for step in path_around(graph, component):
            out.write('  %s\n' % step)
    in_circles = sum(len(c) for c in found)
    out.write('%s graph: %d files, %d edges, %d circles, %d files in circles\n' %
              (title, len(graph), edges, len(found), in_circles))
    return len(found)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--archive', required=True)
    parser.add_argument('--nm', default='nm')
    parser.add_argument('--sources')
    parser.add_argument('--graph', action='store_true')
    args = parser.parse_args(argv)
    if not os.path.isfile(args.archive):
        sys.stderr.write('no archive %s\n' % args.archive)
        return 2
    count = report('call', call_graph(args.archive, args.nm), sys.stdout, args.graph)
    if args.sources:
        count += report('include', include_graph(args.sources), sys.stdout, args.graph)
    return 1 if count else 0


if __name__ == '__main__':
    sys.exit(main())
