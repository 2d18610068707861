#!/usr/bin/env python3
"""The code-shape measures on small trees built here: a library whose files
call each other around gives its circle (and one that calls one way gives
none), a header included both ways gives an include circle, and a function
one line over the limit is reported while one at the limit is not, with the
--known rows' three failures (a new long one, one that grew, a stale row).

Usage: code_shape_test.py --cc CC --ar AR --nm NM [--ctags CTAGS]"""
import argparse
import io
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import call_circles  # noqa: E402
import long_functions  # noqa: E402

TOOLS = {}


def write(root, relative, text):
    path = os.path.join(root, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


def archive(root, sources):
    """Compiles {name: text} into root/lib.a (one object per source)."""
    objects = []
    for name, text in sources.items():
        write(root, name, text)
        obj = os.path.join(root, name + '.o')
        subprocess.run([TOOLS['cc'], '-c', '-o', obj, os.path.join(root, name)], check=True)
        objects.append(obj)
    lib = os.path.join(root, 'lib.a')
    subprocess.run([TOOLS['ar'], 'rcs', lib] + objects, check=True)
    return lib


def function(name, lines):
    """A C function whose definition spans exactly `lines` lines."""
    body = ['  x += %d;' % i for i in range(lines - 3)]
    return '\n'.join(['int %s(int x) {' % name] + body + ['  return x;', '}', ''])


class CallCirclesTest(unittest.TestCase):
    def measure(self, sources, headers=None):
        with tempfile.TemporaryDirectory() as root:
            lib = archive(root, sources)
            args = ['--archive', lib, '--nm', TOOLS['nm']]
            if headers is not None:
                src = os.path.join(root, 'src')
                for name, text in headers.items():
                    write(src, name, text)
                args += ['--sources', src]
            out = io.StringIO()
            saved, sys.stdout = sys.stdout, out
            try:
                status = call_circles.main(args)
            finally:
                sys.stdout = saved
        return status, out.getvalue()

    def test_circle_through_three_files_and_a_table(self):
        status, out = self.measure({
            'a.c': 'int b(int); int a(int x) { return x ? b(x - 1) : 0; }\n',
            'b.c': 'extern int (*const table[])(int);\n'
                   'int b(int x) { return table[0](x); }\n',
            'c.c': 'int a(int); int (*const table[])(int) = {a};\n',
            'leaf.c': 'int a(int); int leaf(void) { return a(3); }\n',
        })
        self.assertEqual(status, 1, out)
        self.assertIn('call circle of 3 files: a.c b.c c.c\n', out)
        self.assertIn('  a.c -> b.c (b)\n  b.c -> c.c (table)\n  c.c -> a.c (a)\n', out)
        self.assertIn('call graph: 4 files, 4 edges, 1 circles, 3 files in circles\n', out)

    def test_one_way_calls_and_an_include_circle(self):
        status, out = self.measure(
            {'a.c': 'int b(int); int a(int x) { return b(x); }\n',
             'b.c': 'int b(int x) { return x + 1; }\n'},
            headers={'public/lib/x.h': '#include "y.h"\n',
                     'public/lib/y.h': '#include "lib/x.h"\n',
                     'z.c': '#include "lib/x.h"\n',
                     'z_test.c': '#include "z.c"\n'})
        self.assertIn('call graph: 2 files, 1 edges, 0 circles, 0 files in circles\n', out)
        self.assertIn('include circle of 2 files: public/lib/x.h public/lib/y.h\n', out)
        self.assertIn('include graph: 3 files, 3 edges, 1 circles, 2 files in circles\n', out)
        self.assertEqual(status, 1, out)

    def test_no_circle_passes_and_a_missing_archive_is_refused(self):
        status, out = self.measure({'a.c': 'int a(int x) { return x; }\n'})
        self.assertEqual(status, 0, out)
        self.assertEqual(call_circles.main(['--archive', '/nonexistent/lib.a']), 2)


class LongFunctionsTest(unittest.TestCase):
    def run_check(self, root, known=None):
        out = io.StringIO()
        known_path = None
        if known is not None:
            known_path = os.path.join(root, 'known.txt')
            write(root, 'known.txt', known)
        status = long_functions.check(root, TOOLS['ctags'], known_path, 200, out)
        return status, out.getvalue()

    def test_limit_and_known_rows(self):
        with tempfile.TemporaryDirectory() as root:
            write(root, 'lib/a.c', function('at_limit', 200) + function('over', 201))
            write(root, 'lib/build_info/b.c', function('deep', 230))
            write(root, 'build/host/gen.c', function('generated', 300))
            write(root, 'lib/a_test.cc', function('test_body', 300))
            status, out = self.run_check(root)
            self.assertEqual(status, 0, out)
            self.assertEqual(out, '  230 lib/build_info/b.c deep\n  201 lib/a.c over\n'
                                  '2 functions over 200 lines\n')
            cases = [
                ('# kept\n230 lib/build_info/b.c deep\n201 lib/a.c over\n', 0, None),
                ('230 lib/build_info/b.c deep\n', 1,
                 'lib/a.c: over has 201 lines (more than 200)'),
                ('229 lib/build_info/b.c deep\n201 lib/a.c over\n', 1,
                 'lib/build_info/b.c: deep grew from 229 to 230 lines'),
                ('230 lib/build_info/b.c deep\n201 lib/a.c over\n210 lib/a.c at_limit\n', 1,
                 'lib/a.c: at_limit is no longer over 200 lines'),
            ]
            for known, want_status, want_line in cases:
                status, out = self.run_check(root, known)
                self.assertEqual(status, want_status, known + out)
                if want_line:
                    self.assertIn(want_line, out)
            with self.assertRaises(ValueError):
                self.run_check(root, 'lib/a.c over\n')


if __name__ == '__main__':
    parser = argparse.ArgumentParser()
    parser.add_argument('--cc', required=True)
    parser.add_argument('--ar', required=True)
    parser.add_argument('--nm', required=True)
    parser.add_argument('--ctags', default='ctags')
    args, rest = parser.parse_known_args()
    TOOLS.update(vars(args))
    unittest.main(argv=[sys.argv[0]] + rest)
