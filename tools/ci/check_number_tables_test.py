#!/usr/bin/env python3
"""The check that shared numbers are written only in their tables: the tree
passes; a throwaway tree holding the real service-id table, the shared
message types, the nanoapp app-id table and one service fails, naming file,
line and the number's name, on each literal planted there, on a type defined
a second time and on an app id given to two nanoapps; with the real link
table and a link file of each processor it fails on a link size planted in
either, or in the watch's tests."""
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
    'firmware/platform/msgframework/public/vek/msgframework/ids.h',
    'firmware/platform/msgframework/public/vek/msgframework/message_types.h',
    'firmware/services/display/v3/display_service_v3.cc',
    'firmware/shared/data_link/public/vek/shared/data_link/links.h',
    'firmware/device/palvine/system/ap_link_services.cc',
    'ap/mcu_supervisord/data_link/vek_data_link.cc',
    'firmware/shared/nanoapp_ids/public/vek/shared/nanoapp_ids.h',
]
SERVICE = 'firmware/services/display/v3/display_service_v3.cc'
MCU_LINKS = 'firmware/device/palvine/system/ap_link_services.cc'
AP_LINKS = 'ap/mcu_supervisord/data_link/vek_data_link.cc'
E2E = 'sim/e2e/some_e2e_test.cc'
APP_IDS = 'firmware/shared/nanoapp_ids/public/vek/shared/nanoapp_ids.h'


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
        # The RPC links' packet size, read from the link table.
        self.assertIn('kRpcPacketBytes = 0x2ee (750)', out)
        # The wellness nanoapp's id, read from the app-id table.
        self.assertIn('kWellness = 0x4e6f72766c003000', out)  # NOLINT(number-tables)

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

    def test_planted_link_sizes_fail_on_either_processor(self):
        # (file, line planted, literal, name the check must give it)
        cases = [
            (MCU_LINKS, 'static std::array<std::byte, 750> rpc2_read_buffer;\n', '750',
             'kRpcPacketBytes'),
            (AP_LINKS, '    {VekDataLink::kTxmLogs, "/dev/pellak_txm_logs", 0, 1012, 16, 15},\n',
             '1012', 'kLogPacketBytes'),
            (E2E, '  EXPECT_LE(chunk.size(), 713u);\n', '713u', 'kSnoopLogChunkBytes'),
            (AP_LINKS, '// the RPC links take packets of 750 bytes\n', '750', 'kRpcPacketBytes'),
        ]
        for relative, text, literal, name in cases:
            with self.subTest(file=relative, literal=literal):
                path = os.path.join(self.root, relative)
                original = None
                if os.path.exists(path):
                    with open(path, encoding='utf-8') as f:
                        original = f.read()
                line = self.append(relative, text)
                status, out, _ = run(self.root)
                self.assertEqual(status, 1, out)
                self.assertIn(f'{relative}:{line}: {literal} is {name} (', out)
                self.assertIn('links.h', out)
                if original is None:
                    os.remove(path)
                else:
                    with open(path, 'w', encoding='utf-8') as f:
                        f.write(original)

    def test_a_link_size_as_something_else_passes(self):
        # The number as a sensor-framework request type and as a duration in
        # folders that do not speak link sizes, and an allowed line.
        self.append('firmware/servers/sensors/afe/ppg/ppg_client.cc',
                    'constexpr uint32_t kSetLedChannelsReqType = 1012;\n')
        self.append('firmware/chre_port/bt/hci_command_encoder.cc',
                    'constexpr uint16_t kSsrMaxLatency = 1200;  // 750 ms\n')
        self.append(MCU_LINKS, 'constexpr int kSettleMs = 750;  // NOLINT(number-tables)\n')
        status, out, err = run(self.root)
        self.assertEqual(status, 0, out + err)

    def test_planted_app_ids_fail_anywhere_in_the_tree(self):
        # (file, literal planted, name the check must give it): a nanoapp's
        # id in an AP daemon, a simulated-watch client, a test and a script.
        # The literals are written here on purpose, so their lines say so.
        nanoapps = 'firmware/contexthub/nanoapps'
        cases = [
            ('ap/a/client.cc', '0x4E6F72766C003000', 'kWellness'),  # NOLINT(number-tables)
            ('sim/e2e/client.cc', '0x4e6f72766c001056ULL', 'kTirrak'),  # NOLINT(number-tables)
            (f'{nanoapps}/x/x_test.cc', '0x4E6F72766C001028u',  # NOLINT(number-tables)
             'kMotionGating'),
            ('tools/t.py', '0x4E6F72766C00102C', 'kOffloadDataProvider'),  # NOLINT(number-tables)
            ('ap/a/ids.h', '0x6C003000', 'the lower word of kWellness'),  # NOLINT(number-tables)
        ]
        for relative, literal, name in cases:
            with self.subTest(literal=literal):
                line = self.append(relative, f'constexpr uint64_t kPlanted = {literal};\n')
                status, out, _ = run(self.root)
                self.assertEqual(status, 1, out)
                self.assertIn(f'{relative}:{line}: {literal} is {name} ({APP_IDS})', out)
                os.remove(os.path.join(self.root, relative))

    def test_ids_of_no_nanoapp_and_allowed_lines_pass(self):
        # A made-up nanoapp of a test, another vendor's, and an endpoint id
        # that shares a nanoapp's lower word, said so on its line.
        self.append('firmware/contexthub/nanoapps/x/x_test.cc',
                    'RecordingNanoapp other("other", 0x4E6F72766C009999);\n'
                    'constexpr uint64_t kFixture = 0x0000564B000000F1ull;\n'
                    'Open(MakeEndpointId(0x6C00201A));  // NOLINT(number-tables)\n')
        status, out, err = run(self.root)
        self.assertEqual(status, 0, out + err)

    def test_an_app_id_given_twice_fails(self):
        with open(os.path.join(self.root, APP_IDS), encoding='utf-8') as f:
            table = f.read()
        copy = 'inline constexpr uint64_t kCopy = AppId(0x6C003000);\n'  # NOLINT(number-tables)
        table = table.replace('}  // namespace vek::nanoapp_ids',
                              copy + '\n}  // namespace vek::nanoapp_ids')
        with open(os.path.join(self.root, APP_IDS), 'w', encoding='utf-8') as f:
            f.write(table)
        status, out, _ = run(self.root)
        self.assertEqual(status, 1, out)
        self.assertIn(f'{APP_IDS}:', out)
        wellness = '0x4e6f72766c003000'  # NOLINT(number-tables)
        self.assertIn(f'kCopy is {wellness}, the id of kWellness', out)

    def test_an_unknown_service_is_an_error(self):
        self.append(SERVICE, 'inline constexpr MessageType kX = MessageTypeOf(kNoSuchService, 1);\n')
        status, _, err = run(self.root)
        self.assertEqual(status, 2)
        self.assertIn('kNoSuchService is not in', err)


if __name__ == '__main__':
    unittest.main()
