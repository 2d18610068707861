#!/usr/bin/env python3
"""Tests of check_layer_links.py and of the link dump it reads.

Usage: check_layer_links_test.py --links BUILD/layer_links.tsv

The build's own dump passes; a copy of it with a planted link that goes up
(distant and adjacent layers), with a library in a folder of no layer, or
without a link that "Links not yet mended" lists fails, naming both
libraries and layers. A small CMake project configured with
cmake/vek_layers.cmake shows the dump seeing links made through an alias,
a PRIVATE link of a static library and a link from another directory, leaving out a library
built from outside the tree, and the layer targets linking their layer's
libraries.
"""
import argparse
import io
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import check_layer_links  # noqa: E402

LINKS = None  # the build's layer_links.tsv, from the command line


def run(links, root=ROOT):
    out = io.StringIO()
    status = check_layer_links.check(root, links, out)
    return status, out.getvalue()


class LinkCheckTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix='layer_links_')
        self.copy = os.path.join(self.scratch, 'layer_links.tsv')
        with open(LINKS, encoding='utf-8') as f:
            self.lines = f.read().splitlines()
        self.libraries = {line.split('\t')[0]: line for line in self.lines}

    def tearDown(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    def write(self, lines):
        with open(self.copy, 'w', encoding='utf-8') as f:
            f.write('\n'.join(lines) + '\n')

    def with_link(self, library, linked):
        lines = []
        for line in self.lines:
            if line.split('\t')[0] == library:
                line = line.rstrip() + (' ' if line.split('\t')[3] else '') + linked
            lines.append(line)
        return lines

    def test_the_build_passes(self):
        status, out = run(LINKS)
        self.assertEqual(status, 0, out)
        self.assertIn('libraries checked', out)

    def test_planted_links_up_fail_naming_both_libraries_and_layers(self):
        cases = [
            # (library, planted link, its layer, the linked one's layer)
            ('pw_sync', 'vek_afe_ppg', 'platform (rank 1)', 'servers (rank 15)'),
            ('vek_memory', 'vud_core', 'firmware platform (rank 7)', 'sensor framework (rank 10)'),
            ('mf_time_sync', 'vek_sensors_io', 'services (rank 14)', 'servers (rank 15)'),
            ('vek_afe_ppg', 'palvine_board', 'servers (rank 15)', 'board (rank 17)'),
        ]
        for library, linked, lower, upper in cases:
            with self.subTest(library=library, linked=linked):
                self.assertIn(library, self.libraries)
                self.assertIn(linked, self.libraries)
                self.write(self.with_link(library, linked))
                status, out = run(self.copy)
                self.assertEqual(status, 1, out)
                self.assertIn(f'{library} (', out)
                self.assertIn(f'{lower} may not link {linked} (', out)
                self.assertIn(f'{upper}', out)

    def test_a_link_down_or_within_a_layer_passes(self):
        self.write(self.with_link('vek_afe_ppg', 'pw_sync'))
        status, out = run(self.copy)
        self.assertEqual(status, 0, out)

    def test_a_library_in_a_folder_of_no_layer_fails(self):
        self.write(self.lines + ['stray\tSTATIC_LIBRARY\tnowhere/stray\tpw_sync'])
        status, out = run(self.copy)
        self.assertEqual(status, 1, out)
        self.assertIn('stray (nowhere/stray): its folder has no layer', out)

    def test_a_listed_link_the_build_lost_fails(self):
        pending = check_layer_links.pending_links(os.path.join(ROOT, 'docs', 'layers.md'))
        if not pending:
            self.skipTest('no links listed')
        library, linked = sorted(pending)[0]
        lines = []
        for line in self.lines:
            cells = line.split('\t')
            if cells[0] == library:
                cells[3] = ' '.join(x for x in cells[3].split() if x != linked)
                line = '\t'.join(cells)
            lines.append(line)
        self.write(lines)
        status, out = run(self.copy)
        self.assertEqual(status, 1, out)
        self.assertIn(f'lists {library} -> {linked}, which the build does not link up', out)


PROJECT = r'''
cmake_minimum_required(VERSION 3.25)
project(layers_probe LANGUAGES C)
list(APPEND CMAKE_MODULE_PATH @CMAKE_DIR@)
add_subdirectory(low)
add_subdirectory(high)
add_subdirectory(../outside outside)
include(vek_layers)
vek_layer_targets()
get_target_property(members fw_layer_board INTERFACE_LINK_LIBRARIES)
set(low_target NO)
if(TARGET fw_layer_low)
  set(low_target YES)
endif()
file(WRITE ${CMAKE_BINARY_DIR}/layer_targets.txt "${members} ${low_target}")
'''

ORDER = '''# Layers
## Order

| rank | layer | folders |
|---|---|---|
| 1 | low | `low` |
| 2 | high | `high` |
| 3 | board | `firmware/board` |

## Test kits

| folder | kit |
|---|---|
| `low/testing` | none |

## Not yet mended

| from | to | includes | to mend |
|---|---|---|---|
| low | high | 0 | none |
'''


class DumpTest(unittest.TestCase):
    def test_the_dump_sees_aliases_private_and_other_directory_links(self):
        cmake = shutil.which('cmake')
        if cmake is None:
            self.skipTest('no cmake')
        with tempfile.TemporaryDirectory(prefix='layer_dump_') as scratch:
            source = os.path.join(scratch, 'src')
            for folder in ('low', 'high', 'docs', 'firmware/board'):
                os.makedirs(os.path.join(source, folder))
            # a library built from outside the tree (as the 32-bit builds' GoogleTest)
            os.makedirs(os.path.join(scratch, 'outside'))
            with open(os.path.join(scratch, 'outside', 'CMakeLists.txt'), 'w', encoding='utf-8') as f:
                f.write('add_library(outside_e INTERFACE)\n')
            files = {
                'CMakeLists.txt': PROJECT.replace('@CMAKE_DIR@', os.path.join(ROOT, 'cmake')),
                'docs/layers.md': ORDER,
                'low/CMakeLists.txt': 'add_library(low_a STATIC a.c)\n'
                                      'add_library(low::a ALIAS low_a)\n'
                                      'add_library(low_b STATIC b.c)\n'
                                      # a low library linking up, from its own folder
                                      'target_link_libraries(low_b PRIVATE high::c)\n',
                'high/CMakeLists.txt': 'add_library(high_c STATIC c.c)\n'
                                       'add_library(high::c ALIAS high_c)\n'
                                       'target_link_libraries(high_c PUBLIC low::a)\n'
                                       # a link set on low_a from another folder
                                       'target_link_libraries(low_a INTERFACE high_c)\n'
                                       'add_subdirectory(../firmware/board board)\n',
                'firmware/board/CMakeLists.txt': 'add_library(board_d INTERFACE)\n'
                                                 'target_link_libraries(board_d INTERFACE high_c m)\n',
            }
            for name in ('a', 'b', 'c'):
                files[f'{"low" if name != "c" else "high"}/{name}.c'] = f'int {name}(void) {{ return 0; }}\n'
            for relative, text in files.items():
                with open(os.path.join(source, relative), 'w', encoding='utf-8') as f:
                    f.write(text)
            build = os.path.join(scratch, 'build')
            result = subprocess.run([cmake, '-S', source, '-B', build, '-G', 'Ninja'],
                                    capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            with open(os.path.join(build, 'layer_links.tsv'), encoding='utf-8') as f:
                dump = {line.split('\t')[0]: line.split('\t') for line in f.read().splitlines()}
            self.assertEqual(dump['high_c'][1:], ['STATIC_LIBRARY', 'high', 'low_a'])
            self.assertEqual(dump['low_b'][3].split(), ['high_c'])
            self.assertEqual(dump['low_a'][3].split(), ['high_c'])
            self.assertEqual(dump['board_d'][1:], ['INTERFACE_LIBRARY', 'firmware/board', 'high_c'])
            self.assertNotIn('outside_e', dump)
            # only the layer with a folder under firmware/ has a target
            with open(os.path.join(build, 'layer_targets.txt'), encoding='utf-8') as f:
                self.assertEqual(f.read(), 'board_d NO')
            status, out = run(os.path.join(build, 'layer_links.tsv'), root=source)
            self.assertEqual(status, 1, out)
            self.assertIn('low_b (low): low (rank 1) may not link high_c (high): high (rank 2)', out)
            self.assertIn('low_a (low): low (rank 1) may not link high_c (high): high (rank 2)', out)
            self.assertNotIn('board_d', out)


def main():
    global LINKS
    parser = argparse.ArgumentParser()
    parser.add_argument('--links', required=True)
    args, rest = parser.parse_known_args()
    LINKS = args.links
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == '__main__':
    main()
