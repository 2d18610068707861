#!/usr/bin/env python3
"""CI's checks on planted faults: check_format.sh fails on an unformatted
changed line (and only on changed lines, with each folder's column limit),
and every generator's --check fails on a stale copy of its output while
passing on the checked-in file."""
import argparse
import os
import shutil
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))
CHECK_FORMAT = os.path.join(HERE, 'check_format.sh')
ARGS = None

GIT_ENV = {
    'GIT_AUTHOR_NAME': 'ci test', 'GIT_AUTHOR_EMAIL': 'ci@test',
    'GIT_COMMITTER_NAME': 'ci test', 'GIT_COMMITTER_EMAIL': 'ci@test',
    'GIT_CONFIG_NOSYSTEM': '1', 'HOME': '/nonexistent',
}


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


# A formatted file with one long line that the base already has: the check
# must leave it alone while it is not edited.
BASE_FILE = (
    'int Add(int a, int b) { return a + b; }\n'
    '\n'
    'int kOldTable[] = {1111111111, 2222222222, 3333333333, 4444444444, 5555555555, 6666666666, 7777777777};\n'
    '\n'
    'int Twice(int a) { return 2 * a; }\n')
# 110 columns: too wide at the root, within a 120-column folder.
WIDE_CALL = ('int Wide() { return Add(Add(1000000000, 2000000000), '
             'Add(Add(300000000, 400000000), Add(500000, 60000000))); }\n')
assert len(WIDE_CALL.rstrip('\n')) == 110


class FormatCheckTest(unittest.TestCase):
    """tools/ci/check_format.sh in a small repository with the tree's
    .clang-format at its root and a 120-column folder."""

    def setUp(self):
        self.repo = os.path.join(ARGS.work_dir, 'format', self.id().rsplit('.', 1)[-1])
        shutil.rmtree(self.repo, ignore_errors=True)
        os.makedirs(self.repo)
        self.git('init', '-q')
        shutil.copy(os.path.join(ROOT, '.clang-format'), self.repo)
        os.makedirs(os.path.join(self.repo, 'wide'))
        shutil.copy(os.path.join(ROOT, 'libpruli', 'svgml', '.clang-format'),
                    os.path.join(self.repo, 'wide'))
        write(self.path('a.cc'), BASE_FILE)
        write(self.path('wide/w.cc'), BASE_FILE)
        self.commit('base')

    def path(self, name):
        return os.path.join(self.repo, name)

    def git(self, *args):
        env = dict(os.environ, **GIT_ENV)
        return subprocess.run(['git', *args], cwd=self.repo, env=env, check=True,
                              capture_output=True, text=True).stdout.strip()

    def commit(self, message):
        self.git('add', '-A')
        self.git('commit', '-q', '-m', message)
        return self.git('rev-parse', 'HEAD')

    def check(self, *args, base_env=None):
        env = dict(os.environ, **GIT_ENV)
        env.pop('VEK_FORMAT_BASE', None)
        if base_env is not None:
            env['VEK_FORMAT_BASE'] = base_env
        return subprocess.run(['bash', CHECK_FORMAT, *args], cwd=self.repo, env=env,
                              capture_output=True, text=True)

    def append(self, name, text):
        with open(self.path(name), 'a', encoding='utf-8') as f:
            f.write(text)

    def test_changed_lines_are_checked_untouched_ones_are_not(self):
        cases = [
            # (what is appended, file, passes)
            ('int Three() { return 3; }\n', 'a.cc', True),
            ('int   Three()  { return 3; }\n', 'a.cc', False),
            ('int Three() {\nreturn 3;\n}\n', 'a.cc', False),
            (WIDE_CALL, 'a.cc', False),
            (WIDE_CALL, 'wide/w.cc', True),
            ('int   Three()  { return 3; }\n', 'wide/w.cc', False),
        ]
        base = self.git('rev-parse', 'HEAD')
        for text, name, passes in cases:
            with self.subTest(text=text, file=name):
                self.git('reset', '-q', '--hard', base)
                self.append(name, '\n' + text)
                self.commit('change')
                result = self.check()
                self.assertEqual(result.returncode, 0 if passes else 1,
                                 result.stdout + result.stderr)
                if not passes:
                    self.assertIn(name, result.stdout)
                    self.assertIn('git clang-format', result.stderr)

    def test_uncommitted_edits_count(self):
        base = self.git('rev-parse', 'HEAD')
        self.append('a.cc', '\nint   Four() { return 4; }\n')
        result = self.check(base)
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn('Four', result.stdout)

    def test_base_from_the_environment_covers_every_commit_since(self):
        base = self.git('rev-parse', 'HEAD')
        self.append('a.cc', '\nint   Five() { return 5; }\n')
        self.commit('unformatted')
        write(self.path('b.cc'), 'int Six() { return 6; }\n')
        self.commit('formatted, on top')
        self.assertEqual(self.check().returncode, 0)  # HEAD~1: the last commit only
        result = self.check(base_env=base)
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn('Five', result.stdout)
        self.assertEqual(self.check('no-such-commit').returncode, 2)

    def test_generated_files_are_left_to_their_generator(self):
        write(self.path('gen.cc'), '// Generated by tools/gen.py; do not edit.\n' + WIDE_CALL)
        self.commit('generated')
        result = self.check()
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_no_earlier_commit_checks_nothing_and_passes(self):
        result = self.check()  # the base commit is the only one
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn('nothing checked', result.stdout)


# Every generator checked against its checked-in output:
# (script, output).
GENERATORS = [
    ('firmware/vud/firmware/registry/tools/make_builtin_registry.py',
     'firmware/vud/firmware/registry/vud_registry_builtin.cc'),
    ('tools/text/gen_unicode_tables.py', 'libpruli/text/unicode_tables.inc'),
    ('firmware/src/servers/sensors/afe/clc/tools/gen_pi_control_init.py',
     'firmware/src/servers/sensors/afe/clc/afe4xxx_pi_control_init_gen.cc'),
    ('firmware/src/servers/sensors/afe/ops/tools/gen_operations.py',
     'firmware/src/servers/sensors/afe/ops/operations_gen.cc'),
    ('firmware/src/device/palvine/afe/tools/gen_ops_registry.py',
     'firmware/src/device/palvine/afe/public/vek/device/palvine/afe/ppg_registry.h'),
]


class GeneratedFileCheckTest(unittest.TestCase):
    """A stale copy of a generated file (one line edited) fails its
    generator's --check; the checked-in file passes."""

    def run_check(self, script, output):
        return subprocess.run([sys.executable, os.path.join(ROOT, script), '--check', output],
                              capture_output=True, text=True)

    def test_stale_output_fails(self):
        work = os.path.join(ARGS.work_dir, 'generated')
        os.makedirs(work, exist_ok=True)
        for script, output in GENERATORS:
            with self.subTest(script=script):
                checked_in = os.path.join(ROOT, output)
                self.assertEqual(self.run_check(script, checked_in).returncode, 0)
                with open(checked_in, encoding='utf-8') as f:
                    lines = f.read().split('\n')
                middle = len(lines) // 2
                lines[middle] = lines[middle] + ' '
                stale = os.path.join(work, os.path.basename(output))
                write(stale, '\n'.join(lines))
                result = self.run_check(script, stale)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn('out of date', result.stderr)
                with open(stale, encoding='utf-8') as f:
                    self.assertEqual(f.read(), '\n'.join(lines))  # --check writes nothing


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument('--work-dir', required=True)
    ARGS, rest = parser.parse_known_args()
    os.makedirs(ARGS.work_dir, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == '__main__':
    main()
