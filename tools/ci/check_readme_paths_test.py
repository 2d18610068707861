#!/usr/bin/env python3
"""The READMEs' "Where to find" check: the tree passes; in a small tree, a
path that names nothing fails with its README and line, while paths from the
root, from the README's folder and below a folder named on the same line
pass, and code spans outside the list are not read."""
import io
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))
sys.path.insert(0, HERE)
import check_readme_paths  # noqa: E402


def run(root):
    out = io.StringIO()
    status = check_readme_paths.check(root, out)
    return status, out.getvalue()


def write(root, relative, text=''):
    path = os.path.join(root, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


class ReadmePathsTest(unittest.TestCase):
    def test_tree_passes(self):
        status, out = run(ROOT)
        self.assertEqual(status, 0, out)
        self.assertIn('READMEs checked', out)

    def test_stale_path_fails_with_readme_and_line(self):
        with tempfile.TemporaryDirectory() as root:
            write(root, 'fw/service/service.cc')
            write(root, 'fw/service/tdk/imu.cc')
            write(root, 'fw/local/part.cc')
            write(root, 'fw/README.md', '\n'.join([
                '# Services',
                'Before the list `gone/before.cc` is not checked.',
                '## Where to find',
                '- Service: `fw/service/service.cc`',
                '- Local: `local/part.cc`',
                '- IMU: `fw/service` (`tdk/imu.cc`)',
                '- Moved: `fw/service/moved.cc`',
                '- Plain names: `service.cc`',
                '## After',
                '- `gone/after.cc`',
                '']))
            status, out = run(root)
        self.assertEqual(status, 1, out)
        self.assertEqual(out, 'fw/README.md:7: "fw/service/moved.cc" names no file\n')


if __name__ == '__main__':
    unittest.main()
