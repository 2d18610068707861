#!/usr/bin/env python3
"""Tests of check_unresolved.py and size_report.py on small images built
with the MCU's cross compiler."""
import argparse
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ARGS = None


def run(*command):
    return subprocess.run(list(command), capture_output=True, text=True)


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


class CheckUnresolvedTest(unittest.TestCase):
    """An image may leave only the platform kits' symbols undefined."""

    @classmethod
    def setUpClass(cls):
        cls.dir = os.path.join(ARGS.work_dir, "unresolved")
        os.makedirs(cls.dir, exist_ok=True)
        cls.allowed = write(os.path.join(cls.dir, "allowed.txt"),
                            "# kits\n[kernel]\nxTaskGetTickCount\n\n[hal]\nam_hal_*\n")

    def image(self, name, body):
        """Links <name>.elf from one C file, leaving what it calls undefined
        (with the image's link options)."""
        source = write(os.path.join(self.dir, name + ".c"), body)
        elf = os.path.join(self.dir, name + ".elf")
        result = run(ARGS.cc, "-mcpu=cortex-m55", "-mthumb", "-Os", "-nostdlib",
                     "-ffunction-sections", "-Wl,--gc-sections",
                     "-Wl,--unresolved-symbols=ignore-all", "-Wl,-e,start", source, "-o", elf)
        self.assertEqual(result.returncode, 0, result.stderr)
        return elf

    def check(self, elf):
        return run(sys.executable, os.path.join(HERE, "check_unresolved.py"), "--nm", ARGS.nm,
                   "--allowed", self.allowed, elf)

    def test_platform_symbols_pass(self):
        elf = self.image("platform_only", """
            unsigned xTaskGetTickCount(void);
            int am_hal_gpio_state_write(unsigned, int);
            int start(void) { return am_hal_gpio_state_write(1, 0) + (int)xTaskGetTickCount(); }
        """)
        result = self.check(elf)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("1 undefined symbols of the kernel", result.stdout)
        self.assertIn("1 undefined symbols of the hal", result.stdout)

    def test_other_undefined_symbol_fails(self):
        elf = self.image("stray", """
            unsigned xTaskGetTickCount(void);
            int pb_encode(void*, const void*, void*);
            void xTaskGetTickCountFromISR(void);
            int start(void) {
              xTaskGetTickCountFromISR();
              return pb_encode(0, 0, 0) + (int)xTaskGetTickCount();
            }
        """)
        result = self.check(elf)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn("2 undefined symbols outside the platform kits", result.stderr)
        # A kit's name listed exactly does not admit a longer one.
        self.assertIn("  pb_encode\n", result.stderr)
        self.assertIn("  xTaskGetTickCountFromISR\n", result.stderr)

    def test_missing_list_is_an_error(self):
        elf = self.image("no_list", "int start(void) { return 0; }")
        result = run(sys.executable, os.path.join(HERE, "check_unresolved.py"), "--nm", ARGS.nm,
                     "--allowed", os.path.join(self.dir, "absent.txt"), elf)
        self.assertEqual(result.returncode, 2)


class SizeReportTest(unittest.TestCase):
    """Used and free bytes per region; a region holding more than its size
    fails."""

    @classmethod
    def setUpClass(cls):
        cls.dir = os.path.join(ARGS.work_dir, "size")
        os.makedirs(cls.dir, exist_ok=True)
        cls.source = write(os.path.join(cls.dir, "image.c"), """
            __attribute__((section(".dtcm_bss"))) char small_buffer[0x40];
            __attribute__((section(".psram_bss"))) char big_buffer[0x300];
            __attribute__((section(".psram_bss"))) char other_buffer[0x20];
            int start(void) { return small_buffer[0] + big_buffer[1] + other_buffer[2]; }
        """)
        cls.script = write(os.path.join(cls.dir, "image.ld"), """
            ENTRY(start)
            SECTIONS {
              .text 0x00450000 : { *(.text*) }
              .dtcm_bss 0x20000C00 (NOLOAD) : { *(.dtcm_bss) }
              .psram_bss 0x6002D220 (NOLOAD) : { *(.psram_bss) }
            }
        """)
        cls.elf = os.path.join(cls.dir, "image.elf")
        result = run(ARGS.cc, "-mcpu=cortex-m55", "-mthumb", "-Os", "-nostdlib", "-T", cls.script,
                     cls.source, "-o", cls.elf)
        assert result.returncode == 0, result.stderr

    def memory_map(self, name, psram_data_size):
        """The memory map header's macros with PSRAM data of the given size."""
        base = {
            "ITCM": (0x400, 0x500), "MRAM_CODE": (0x450000, 0x460000),
            "MRAM_RODATA": (0x470000, 0x480000), "PROVISIONING": (0x7FF000, 0x800000),
            "MAIN_STACK": (0x20000000, 0x20000C00), "DTCM": (0x20000C00, 0x20001000),
            "DTCM_RODATA": (0x20001000, 0x20002000), "NC_SRAM": (0x20080000, 0x20081000),
            "SSRAM": (0x20087F00, 0x20090000), "NOINIT": (0x2008F000, 0x20090000),
            "PSRAM_TEXT": (0x60000000, 0x60000060), "PSRAM_RODATA": (0x60000060, 0x6002D220),
            "PSRAM_DATA": (0x6002D220, 0x6002D220 + psram_data_size),
            "PSRAM_LOADABLE_TEXT": (0x60100000, 0x60101000),
            "PERSISTENT_PSRAM": (0x60101000, 0x60102000),
        }
        lines = ["#pragma once"]
        for region, (start, end) in base.items():
            lines.append(f"#define VEK_{region}_START 0x{start:08X}")
            lines.append(f"#define VEK_{region}_END 0x{end:08X}  // exclusive")
        lines.append("#define VEK_STARTUP_TABLES_END (VEK_MRAM_RODATA_END + 0x64)")
        return write(os.path.join(self.dir, name), "\n".join(lines) + "\n")

    def report(self, memory_map):
        output = os.path.join(self.dir, os.path.basename(memory_map) + ".txt")
        result = run(sys.executable, os.path.join(HERE, "size_report.py"), "--objdump",
                     ARGS.objdump, "--nm", ARGS.nm, "--memory-map", memory_map, "--output", output,
                     self.elf)
        with open(output, encoding="utf-8") as f:
            return result, f.read()

    def test_regions_within_their_size(self):
        result, text = self.report(self.memory_map("fits.h", 0x1000))
        self.assertEqual(result.returncode, 0, result.stderr)
        # 0x320 of 0x1000 bytes used, 0xCE0 free.
        self.assertRegex(text, r"PSRAM data and bss +0x6002d220-0x6002e220 +4096 +800 +3296 ")
        self.assertRegex(text, r"DTCM +0x20000c00-0x20001000 +1024 +64 +960 ")
        # The largest symbols first.
        self.assertRegex(text, r"PSRAM data and bss: sections \.psram_bss; largest symbols:\n"
                               r" +768 +0x6002d220 +big_buffer\n +32 +0x6002d520 +other_buffer\n")

    def test_overflow_fails(self):
        result, text = self.report(self.memory_map("overflows.h", 0x300))
        self.assertEqual(result.returncode, 1)
        self.assertIn("PSRAM data and bss overflowed by 32 bytes", result.stderr)
        self.assertIn("runs 32 bytes past the end of PSRAM data and bss", text)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--cc", required=True)
    parser.add_argument("--nm", required=True)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--work-dir", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
