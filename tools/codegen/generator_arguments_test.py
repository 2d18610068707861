#!/usr/bin/python3
"""Every generator of the tree (a script that writes or prints a file) takes
its arguments as it documents them: --help prints its usage and exits 0, an
unknown option is refused with exit status 2, and neither writes anything.
The generators are found in the tree, so a new one is checked too."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))
# What marks a script as one that writes a file (the ones that print one
# are named gen_*.py).
WRITES = re.compile(r'write_or_check\(|open\([^)]*["\']wb?["\']|\.write_bytes\(|\.save\(')


def generators():
    files = subprocess.run(['git', 'ls-files', '*.py'], cwd=ROOT, capture_output=True, text=True,
                           check=True).stdout.split()
    found = []
    for path in files:
        name = os.path.basename(path)
        if name.endswith('_test.py') or name == 'generated_file.py':
            continue
        with open(os.path.join(ROOT, path)) as f:
            text = f.read()
        if re.search(r'^def \w+\(', text, re.M) and '__main__' not in text:
            continue  # a module, not a program
        if WRITES.search(text) or re.match(r'(gen|make)_|.*_generate\.py$', name):
            found.append(path)
    return found


class GeneratorArgumentsTest(unittest.TestCase):
    def run_in_empty_folder(self, path, *args):
        with tempfile.TemporaryDirectory() as folder:
            p = subprocess.run([sys.executable, os.path.join(ROOT, path)] + list(args), cwd=folder,
                               capture_output=True, text=True, timeout=120)
            return p, os.listdir(folder)

    def test_the_tree_has_generators(self):
        # The search finds the ones the build runs (and more).
        found = generators()
        for path in ['tools/codegen/aidl/aidl_generate.py', 'tools/codegen/pwpb/pwpb_generate.py',
                     'firmware/vud/firmware/registry/tools/make_builtin_registry.py',
                     'tools/text/gen_unicode_tables.py',
                     'dsp/voice_modules/common/blocks/tools/gen_frame_tables.py']:
            self.assertIn(path, found)
        self.assertGreater(len(found), 25)

    def test_help_and_unknown_options(self):
        for path in generators():
            with self.subTest(path):
                p, left = self.run_in_empty_folder(path, '--help')
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertTrue(p.stdout.startswith('usage: '), p.stdout[:200])
                self.assertEqual(left, [])
                # Enough stand-in operands for any of them: the option is
                # what is refused, before anything is written.
                p, left = self.run_in_empty_folder(path, '1', '1', '1', '1', '--no-such-option')
                self.assertEqual(p.returncode, 2, p.stdout[:200] + p.stderr)
                self.assertTrue(p.stderr.startswith('usage: '), p.stderr[:200])
                # Named, unless options it requires were missing first.
                if 'arguments are required' not in p.stderr:
                    self.assertIn('--no-such-option', p.stderr)
                self.assertEqual(left, [])


if __name__ == '__main__':
    unittest.main()
