#!/usr/bin/env python3
"""The firmware's layer check: the tree passes; a throwaway copy of its
firmware/ with an include planted across a rule fails, naming file, line and
rule; a row of the not-yet-mended list that no longer matches fails."""
import io
import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))
sys.path.insert(0, HERE)
import check_layers  # noqa: E402


def run(root):
    out = io.StringIO()
    status = check_layers.check(root, out)
    return status, out.getvalue()


class LayerCheckTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix='layer_check_test.')
        cls.copy = os.path.join(cls.scratch.name, 'tree')
        shutil.copytree(os.path.join(ROOT, 'firmware'), os.path.join(cls.copy, 'firmware'),
                        ignore=shutil.ignore_patterns('*.png', '*.bin', '*.tflite', '*.wav'))

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def setUp(self):
        self.restore = []

    def tearDown(self):
        for path, text in reversed(self.restore):
            with open(path, 'w', encoding='utf-8') as f:
                f.write(text)

    def edit(self, relative, change):
        path = os.path.join(self.copy, 'firmware', relative)
        with open(path, encoding='utf-8') as f:
            text = f.read()
        self.restore.append((path, text))
        with open(path, 'w', encoding='utf-8') as f:
            f.write(change(text))

    def test_tree_passes(self):
        status, out = run(ROOT)
        self.assertEqual(status, 0, out)
        self.assertIn('files checked', out)

    def test_planted_up_includes_fail_with_file_line_and_rule(self):
        # (file, include planted after its first line, rule it breaks)
        cases = [
            ('src/base/chrono/thread_clock.cc', 'vek/mf_services/ap/pellak_adapter.h',
             'platform may not include services'),
            ('src/msgframework/router.cc', 'xrb/board.h',
             'platform may not include board'),
            ('src/mf_services/ap/ap_korrima_service.cc', 'xrb/board.h',
             'services may not include board'),
            ('vud/firmware/server/vud_server.cc', 'vek/sensors/hr/heart_rate_algorithm.h',
             'sensor framework may not include servers'),
            ('chre/core/event_loop.cc', 'chre/bt/hci_utils.h',
             'context hub may not include context hub port'),
            ('src/chre/bt/ble_pal.cc', 'am_bsp_pads.h',
             'context hub port may not include board'),
            ('contexthub/nanoapps/bqm/bqm_app_manager.cc', 'chre/bt/hci_utils.h',
             'nanoapps may not include context hub port'),
        ]
        for relative, header, rule in cases:
            with self.subTest(file=relative):
                self.edit(relative, lambda text, h=header: text.replace(
                    '\n', f'\n#include "{h}"\n', 1))
                status, out = run(self.copy)
                self.assertEqual(status, 1, out)
                self.assertIn(f'firmware/{relative}:2: includes "{header}"', out)
                self.assertIn(rule, out)
                self.tearDown()
                self.restore = []
        status, out = run(self.copy)
        self.assertEqual(status, 0, out)

    def test_allowed_include_passes(self):
        # The context hub includes its port's platform interface.
        self.edit('chre/core/event_loop.cc', lambda text: text.replace(
            '\n', '\n#include "chre/bt/ble_pal.h"\n', 1))
        status, out = run(self.copy)
        self.assertEqual(status, 0, out)

    def test_stale_not_yet_mended_row_fails(self):
        self.edit('layers.md', lambda text: text.rstrip('\n') +
                  '\n| `firmware/src/base/chrono/thread_clock.cc` | `xrb/board.h` |\n')
        status, out = run(self.copy)
        self.assertEqual(status, 1, out)
        self.assertIn('firmware/src/base/chrono/thread_clock.cc: no longer includes "xrb/board.h"',
                      out)

    def test_unlisted_folder_fails(self):
        os.makedirs(os.path.join(self.copy, 'firmware', 'stray'))
        path = os.path.join(self.copy, 'firmware', 'stray', 'stray.cc')
        with open(path, 'w', encoding='utf-8') as f:
            f.write('int Stray() { return 0; }\n')
        try:
            status, out = run(self.copy)
        finally:
            shutil.rmtree(os.path.dirname(path))
        self.assertEqual(status, 1, out)
        self.assertIn('without a layer in firmware/layers.md: stray', out)


if __name__ == '__main__':
    unittest.main()
