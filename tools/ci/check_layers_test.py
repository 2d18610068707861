#!/usr/bin/env python3
"""The tree's layer check: the tree passes and says whether layers include
each other both ways; in a throwaway copy of the tree's sources, each of a
table of planted up-includes (adjacent and distant layers, in every
top-level folder) fails naming file, line and both layers; a test may take a
test kit, other code may not; a "Not yet mended" row that is stale or too
small fails; a folder without a layer fails; on a small tree, a tie through
code is reported and one through a test's include of a test kit is not."""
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
import include_graph  # noqa: E402


def run(root):
    out = io.StringIO()
    status = check_layers.check(root, out)
    return status, out.getvalue()


class LayerCheckTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix='layer_check_test.')
        cls.copy = os.path.join(cls.scratch.name, 'tree')
        for path in include_graph.source_files(ROOT):
            os.makedirs(os.path.join(cls.copy, os.path.dirname(path)), exist_ok=True)
            shutil.copyfile(os.path.join(ROOT, path), os.path.join(cls.copy, path))
        os.makedirs(os.path.join(cls.copy, 'docs'))
        shutil.copyfile(os.path.join(ROOT, 'docs', 'layers.md'),
                        os.path.join(cls.copy, 'docs', 'layers.md'))

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def setUp(self):
        self.restore = []

    def tearDown(self):
        for path, text in reversed(self.restore):
            with open(path, 'w', encoding='utf-8') as f:
                f.write(text)
        self.restore = []

    def edit(self, relative, change):
        path = os.path.join(self.copy, relative)
        with open(path, encoding='utf-8') as f:
            text = f.read()
        self.restore.append((path, text))
        with open(path, 'w', encoding='utf-8') as f:
            f.write(change(text))

    def plant(self, relative, header):
        self.edit(relative, lambda text: text.replace('\n', f'\n#include "{header}"\n', 1))

    def test_tree_passes_and_reports_two_way_ties(self):
        status, out = run(ROOT)
        self.assertEqual(status, 0, out)
        self.assertIn('files checked', out)
        self.assertTrue('two-way tie: ' in out or 'no two-way tie' in out, out)

    def test_planted_up_includes_fail_with_file_line_and_both_layers(self):
        # (file, include planted after its first line, from layer, to layer)
        cases = [
            ('platform/pigweed/pw_metric/metric.cc', 'hdr/hdr_records.h',
             'platform (rank 1)', 'vendor (rank 2)'),
            ('platform/pigweed/pw_metric/metric.cc', 'vek_bench/drives.h',
             'platform (rank 1)', 'benchmarks (rank 22)'),
            ('vendor/codec2_testgraph/VTNode.cc', 'lumet/canvas.h',
             'vendor (rank 2)', 'graphics library (rank 3)'),
            ('vendor/codec2_testgraph/VTNode.cc', 'xrb/board.h',
             'vendor (rank 2)', 'board (rank 17)'),
            ('firmware/lumet/src/nema/nema_context.cc', 'view/data_binding.h',
             'graphics library (rank 3)', 'ui engine (rank 4)'),
            ('libpruli/ostel.cc', 'provc/lib/provc_frame.h',
             'ui engine (rank 4)', 'dsp (rank 5)'),
            ('libpruli/ostel.cc', 'vud/sensorlink.h',
             'ui engine (rank 4)', 'application processor (rank 19)'),
            ('dsp/voice_modules/provc/provc_frontend.cc', 'vek/base/small_utils.h',
             'dsp (rank 5)', 'firmware platform (rank 7)'),
            ('dsp/voice_modules/provc/provc_frontend.cc', 'vek/shared/data_link/links.h',
             'dsp (rank 5)', 'link wire formats (rank 6)'),
            ('firmware/shared/data_link/datagram.cc', 'vek/base/small_utils.h',
             'link wire formats (rank 6)', 'firmware platform (rank 7)'),
            ('firmware/platform/base/chrono/thread_clock.cc', 'xrb/board.h',
             'firmware platform (rank 7)', 'board (rank 17)'),
            ('firmware/chre/core/event_loop.cc', 'chre/bt/bt_arbiter.h',
             'context hub (rank 8)', 'context hub port (rank 12)'),
            ('firmware/services/touch/touch_service.cc',
             'vek/sensors/obd/llob_algo_base.h', 'services (rank 14)', 'servers (rank 15)'),
            ('tee/se_access_ta/ese_service.cc', 'vud/sensorlink.h',
             'trusted application (rank 18)', 'application processor (rank 19)'),
            ('ap/uevent/uevent.cc', 'mcu_boot/vbl_link.h',
             'application processor (rank 19)', 'simulation (rank 20)'),
            ('sim/scenes/scene_tool.cc', 'chain_suppressor.h',
             'simulation (rank 20)', 'tools (rank 21)'),
            ('tools/voice/regen_report.cc', 'vek_bench/drives.h',
             'tools (rank 21)', 'benchmarks (rank 22)'),
        ]
        for relative, header, lower, upper in cases:
            with self.subTest(file=relative, include=header):
                self.plant(relative, header)
                status, out = run(self.copy)
                self.tearDown()
                self.assertEqual(status, 1, out)
                self.assertIn(f'{relative}:2: includes "{header}"', out)
                self.assertIn(f'{lower} may not include {upper}', out)
        status, out = run(self.copy)
        self.assertEqual(status, 0, out)

    def test_a_test_may_take_a_test_kit_and_other_code_may_not(self):
        self.plant('ap/uevent/uevent_test.cc', 'e2e_processes.h')
        status, out = run(self.copy)
        self.assertEqual(status, 0, out)
        self.tearDown()
        self.plant('ap/uevent/uevent.cc', 'e2e_processes.h')
        status, out = run(self.copy)
        self.assertEqual(status, 1, out)
        self.assertIn('ap/uevent/uevent.cc:2: includes "e2e_processes.h"', out)

    def test_one_more_include_of_a_not_yet_mended_pair_fails(self):
        # The first of these pairs that "Not yet mended" still lists; with none
        # listed, a row of one include for the first pair, and that include.
        candidates = [
            ('context hub', 'sensor framework', 'firmware/chre/core/event_loop.cc',
             'vud/vud_sensor.h', 'firmware/chre/core/nanoapp.cc'),
            ('services', 'servers', 'firmware/services/touch/touch_service.cc',
             'vek/sensors/obd/llob_algo_base.h', None),
        ]
        pending = check_layers.Order(os.path.join(self.copy, 'docs', 'layers.md')).pending
        found = next((c for c in candidates if c[:2] in pending), None)
        if found is None:
            lower, upper, relative, header, first = candidates[0]
            heading = '| from | to | includes | to mend |\n|---|---|---|---|\n'
            self.edit('docs/layers.md', lambda text: text.replace(
                heading, heading + f'| {lower} | {upper} | 1 | planted |\n', 1))
            self.plant(first, header)
            status, out = run(self.copy)
            self.assertEqual(status, 0, out)
            pending = {(lower, upper): 1}
        else:
            lower, upper, relative, header, _ = found
        self.plant(relative, header)
        status, out = run(self.copy)
        self.assertEqual(status, 1, out)
        allowed = pending[(lower, upper)]
        self.assertIn(f'{lower} -> {upper}: {allowed + 1} includes go up', out)

    def test_stale_not_yet_mended_row_fails(self):
        header = '| from | to | includes | to mend |\n|---|---|---|---|\n'
        self.edit('docs/layers.md', lambda text: text.replace(
            header, header + '| platform | simulation | 1 | planted |\n', 1))
        status, out = run(self.copy)
        self.assertEqual(status, 1, out)
        self.assertIn('platform -> simulation: no include goes up any more', out)

    def test_folder_without_a_layer_fails(self):
        path = os.path.join(self.copy, 'stray', 'stray.cc')
        os.makedirs(os.path.dirname(path))
        with open(path, 'w', encoding='utf-8') as f:
            f.write('int Stray() { return 0; }\n')
        try:
            status, out = run(self.copy)
        finally:
            shutil.rmtree(os.path.dirname(path))
        self.assertEqual(status, 1, out)
        self.assertIn('folders without a layer in docs/layers.md: stray', out)


class TieReportTest(unittest.TestCase):
    """The tie report on a small tree of three layers, in which `high`
    includes `low` and `low` includes `high` only through the file each case
    plants (`high` -> `top` is the one break the table lists in every case)."""

    ORDER = """# Layers

## Order

| rank | layer | folders |
|---|---|---|
| 1 | low | `low` |
| 2 | high | `high` |
| 3 | top | `top` |

## Test kits

| folder | kit |
|---|---|
| `high/kit` | a kit |

## Not yet mended

| from | to | includes | to mend |
|---|---|---|---|
| high | top | 1 | planted |
{pending}
"""

    FILES = {
        'low/low.h': 'int Low();\n',
        'high/high.h': '#include "low/low.h"\n',
        'high/kit/kit.h': 'int Kit();\n',
        'high/up.cc': '#include "top/top.h"\n',
        'top/top.h': 'int Top();\n',
    }

    def tie_report(self, relative, text, pending):
        with tempfile.TemporaryDirectory(prefix='layer_tie_test.') as root:
            files = dict(self.FILES, **{relative: text,
                                        'docs/layers.md': self.ORDER.format(pending=pending)})
            for path, content in files.items():
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), 'w', encoding='utf-8') as f:
                    f.write(content)
            return run(root)

    def test_a_tie_through_code_is_reported_and_one_through_a_test_kit_is_not(self):
        tie = 'two-way tie: high <-> low (1 and 1 includes)'
        none = 'include graph between layers: no two-way tie'
        cases = [
            # (what `low` includes, the file that does, its include, its row, report)
            ('code', 'low/low.cc', 'high/high.h', '| low | high | 1 | planted |', tie),
            ('code, in a test', 'low/low_test.cc', 'high/high.h', '| low | high | 1 | planted |',
             tie),
            ('a test kit, in a test', 'low/low_test.cc', 'high/kit/kit.h', '', none),
        ]
        for what, relative, header, pending, report in cases:
            with self.subTest(through=what):
                status, out = self.tie_report(relative, f'#include "{header}"\n', pending)
                self.assertEqual(status, 0, out)
                self.assertIn(report, out)
                self.assertNotIn(tie if report == none else none, out)


if __name__ == '__main__':
    unittest.main()
