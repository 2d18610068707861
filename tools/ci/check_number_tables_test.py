#!/usr/bin/env python3
"""The check that shared numbers are written only in their tables: the tree
passes; a throwaway tree holding the real service-id table, the shared
message types and one service fails, naming file, line and the type's name,
on each literal planted there, and on a type defined a second time."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))
SCRIPT = os.path.join(HERE, 'check_number_tables.py')

COPIED = [
    'firmware/src/msgframework/public/vek/msgframework/ids.h',
    'firmware/src/msgframework/public/vek/msgframework/message_types.h',
    'firmware/src/mf_services/display/v3/display_service_v3.cc',
]
SERVICE = 'firmware/src/mf_services/display/v3/display_service_v3.cc'


def run(root, *args):
    result = subprocess.run([sys.executable, SCRIPT, '--root', root, *args],
                            capture_output=True, text=True, check=False)
    return result.returncode, result.stdout, result.stderr


class NumberTablesTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix='number_tables_test.')
        self.root = self.scratch.name
        for path in COPIED:
            os.makedirs(os.path.dirname(os.path.join(self.root, path)), exist_ok=True)
            shutil.copy(os.path.join(ROOT, path), os.path.join(self.root, path))

    def tearDown(self):
        self.scratch.cleanup()

    def append(self, relative, text):
        path = os.path.join(self.root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        lines = 0
        if os.path.exists(path):
            with open(path, encoding='utf-8') as f:
                lines = f.read().count('\n')
        with open(path, 'a', encoding='utf-8') as f:
            f.write(text)
        return lines + 1

    def test_tree_passes_and_lists_the_types(self):
        status, out, err = run(ROOT)
        self.assertEqual(status, 0, out + err)
        status, out, err = run(ROOT, '--list')
        self.assertEqual(status, 0, err)
        # The brightness service's first type, read from the tables.
        self.assertIn('kMcuTakeDisplayControl = 0x401 (1025)', out)

    def test_copied_tables_pass(self):
        status, out, err = run(self.root)
        self.assertEqual(status, 0, out + err)

    def test_planted_literals_fail_with_file_line_and_name(self):
        # (literal planted, name the check must give it)
        cases = [
            ('0x0401', 'kMcuTakeDisplayControl'),   # brightness, the double name
            ('0x401u', 'kMcuTakeDisplayControl'),   # short form with a suffix
            ('0x091a', 'kGetFramebuffer'),          # lower-case digits
            ('0x1F01', 'kEnqueue'),                 # the statistics sender's, once positional
        ]
        path = os.path.join(self.root, SERVICE)
        with open(path, encoding='utf-8') as f:
            original = f.read()
        for literal, name in cases:
            with self.subTest(literal=literal):
                line = self.append(SERVICE, f'constexpr uint16_t kPlanted = {literal};\n')
                status, out, _ = run(self.root)
                self.assertEqual(status, 1, out)
                self.assertIn(f'{SERVICE}:{line}: {literal} is {name}', out)
            with open(path, 'w', encoding='utf-8') as f:
                f.write(original)

    def test_a_literal_in_a_comment_counts_and_an_allowed_line_does_not(self):
        line = self.append(SERVICE, '// answers 0x0702 with nothing\n')
        self.append(SERVICE, 'constexpr int kRegister = 0x0702;  // NOLINT(number-tables)\n')
        status, out, _ = run(self.root)
        self.assertEqual(status, 1, out)
        self.assertIn(f'{SERVICE}:{line}: 0x0702', out)
        self.assertEqual(out.count('0x0702'), 1, out)

    def test_other_numbers_and_other_places_pass(self):
        # A hex number no type has, a five-digit one, and a type's number in
        # a folder that does not speak message types.
        self.append(SERVICE, 'constexpr uint32_t kMask = 0x0400; constexpr int kBig = 0x10401;\n')
        self.append('ap/some_daemon/main.cc', 'constexpr int kAddress = 0x0401;\n')
        status, out, err = run(self.root)
        self.assertEqual(status, 0, out + err)

    def test_a_type_defined_twice_fails(self):
        line = self.append(
            SERVICE, 'inline constexpr MessageType kAgain = MessageTypeOf(kBrightnessService, 0x01);\n')
        status, out, _ = run(self.root)
        self.assertEqual(status, 1, out)
        # Whichever of the two is read second is named, beside the first.
        self.assertIn('MessageTypeOf(kBrightnessService, 0x01) defines', out)
        self.assertIn(f'{SERVICE}:{line}', out)
        self.assertIn('message_types.h', out)

    def test_an_unknown_service_is_an_error(self):
        self.append(SERVICE, 'inline constexpr MessageType kX = MessageTypeOf(kNoSuchService, 1);\n')
        status, _, err = run(self.root)
        self.assertEqual(status, 2)
        self.assertIn('kNoSuchService is not in', err)


if __name__ == '__main__':
    unittest.main()
