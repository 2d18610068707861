#!/usr/bin/env python3
"""Tests of check_unresolved.py and size_report.py on small images built
with the MCU's cross compiler, and of high_water.py on recorded replies."""
import argparse
import os
import re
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
              .rodata 0x00470000 : { *(.rodata*) }
              .table 0x00470100 : { LONG(0x1234) . = ALIGN(16); LONG(ADDR(.text)) }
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
        self.assertRegex(text, r"PSRAM data and bss +0x6002d220-0x6002e220 +4096 +800 +0 +3296 ")
        self.assertRegex(text, r"DTCM +0x20000c00-0x20001000 +1024 +64 +0 +960 ")
        # The largest symbols first.
        self.assertRegex(text, r"PSRAM data and bss: sections \.psram_bss; largest symbols:\n"
                               r" +768 +0x6002d220 +big_buffer\n +32 +0x6002d520 +other_buffer\n")

    def test_overflow_fails(self):
        result, text = self.report(self.memory_map("overflows.h", 0x300))
        self.assertEqual(result.returncode, 1)
        self.assertIn("PSRAM data and bss overflowed by 32 bytes", result.stderr)
        self.assertIn("runs 32 bytes past the end of PSRAM data and bss", text)

    def test_difference_from_a_base_image(self):
        # The variant drops the small DTCM buffer and grows the PSRAM one.
        source = write(os.path.join(self.dir, "variant.c"), """
            __attribute__((section(".psram_bss"))) char big_buffer[0x380];
            __attribute__((section(".psram_bss"))) char other_buffer[0x20];
            int start(void) { return big_buffer[1] + other_buffer[2]; }
        """)
        variant = os.path.join(self.dir, "variant.elf")
        result = run(ARGS.cc, "-mcpu=cortex-m55", "-mthumb", "-Os", "-nostdlib", "-T",
                     self.script, source, "-o", variant)
        self.assertEqual(result.returncode, 0, result.stderr)
        memory_map = self.memory_map("diff.h", 0x1000)
        output = os.path.join(self.dir, "diff.txt")
        result = run(sys.executable, os.path.join(HERE, "size_report.py"), "--objdump",
                     ARGS.objdump, "--nm", ARGS.nm, "--memory-map", memory_map, "--output", output,
                     "--base", self.elf, variant)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(output, encoding="utf-8") as f:
            text = f.read()
        self.assertIn(f"Difference from {self.elf} per region", text)
        # region, used, base used, difference, free, base free.
        self.assertRegex(text, r"\nPSRAM data and bss +928 +800 +\+128 +3168 +3296\n")
        self.assertRegex(text, r"\nDTCM +0 +64 +-64 +1024 +960\n")
        self.assertRegex(text, r"\nshared SRAM +0 +0 +\+0 ")


class BudgetTest(unittest.TestCase):
    """The budget by subsystem from the map file, the kits' reserves, the
    margin, and symbols of loaded sections only. The image's objects lie in
    subsystem folders; the token database is not loaded and its addresses
    overlap ITCM's."""

    @classmethod
    def setUpClass(cls):
        cls.dir = os.path.join(ARGS.work_dir, "budget")
        sources = {
            "firmware/platform/sensors/fifo.c": """
                __attribute__((section(".psram_bss"))) char fifo_pool[0x300];
                int kit_gpu_draw(int);
                int ring(void);
                int nn_invoke(int);
                const char* ring_name(void);
                __attribute__((noinline)) const char* fifo_name(void) {
                  return "shared budget text";
                }
                int start(void) {
                  return fifo_pool[1] + kit_gpu_draw(0) + ring() + (int)fifo_name() +
                         (int)ring_name() + nn_invoke(2);
                }
            """,
            "platform/nnkit/kernels.c": """
                int nn_invoke(int x) { return x * 3 + 1; }
            """,
            "firmware/platform/log/ring.c": """
                __attribute__((section(".psram_bss"))) char log_ring[0x40];
                __attribute__((section(".dtcm_bss"))) char small_buffer[0x40];
                __attribute__((used, section(".pw_tokenizer.entries")))
                    const char token_entry[0x80] = {1};
                int ring(void) { return log_ring[0] + small_buffer[0]; }
                __attribute__((noinline)) const char* ring_name(void) {
                  return "shared budget text";
                }
            """,
        }
        objects = []
        for path, body in sources.items():
            source = write_file(os.path.join(cls.dir, path), body)
            obj = os.path.splitext(path)[0] + ".o"
            result = run(ARGS.cc, "-mcpu=cortex-m55", "-mthumb", "-Os", "-ffunction-sections",
                         "-fdata-sections", "-c", source,
                         "-o", os.path.join(cls.dir, obj))
            assert result.returncode == 0, result.stderr
            objects.append(obj)
        script = write(os.path.join(cls.dir, "image.ld"), """
            ENTRY(start)
            SECTIONS {
              .text 0x00450000 : { *(.text*) }
              .rodata 0x00470000 : { *(.rodata*) }
              .table 0x00470100 : { LONG(0x1234) . = ALIGN(16); LONG(ADDR(.text)) }
              .dtcm_bss 0x20000C00 (NOLOAD) : { *(.dtcm_bss) }
              .psram_bss 0x6002D220 (NOLOAD) : { *(.psram_bss) }
              .pw_tokenizer.entries 0x400 (INFO) : { KEEP(*(.pw_tokenizer.entries)) }
            }
        """)
        cls.elf = os.path.join(cls.dir, "image.elf")
        result = subprocess.run(
            [ARGS.cc, "-mcpu=cortex-m55", "-mthumb", "-nostdlib", "-T", script,
             "-Wl,--gc-sections", "-Wl,--unresolved-symbols=ignore-all", "-Wl,-Map=image.elf.map", *objects,
             "-o", cls.elf], cwd=cls.dir, capture_output=True, text=True)
        assert result.returncode == 0, result.stderr
        cls.kits = write(os.path.join(cls.dir, "kits.txt"),
                         "[gpu kit]\nkit_gpu_*\n[kernel]\nxTask*\n")

    # The image leaves the GPU kit's kit_gpu_draw undefined: a kit without a
    # reserve fails, so every report names one (none where a test gives it).
    def report(self, name, psram_data_size, reserves="gpu kit: DTCM = 0\n", buffers="",
               map_file=None):
        memory_map = SizeReportTest.memory_map(self, name + ".h", psram_data_size)
        output = os.path.join(self.dir, name + ".txt")
        command = [sys.executable, os.path.join(HERE, "size_report.py"), "--objdump",
                   ARGS.objdump, "--nm", ARGS.nm, "--memory-map", memory_map, "--output", output,
                   "--map", map_file or self.elf + ".map", "--platform-symbols", self.kits,
                   "--margin", "10",
                   "--reserves", write(os.path.join(self.dir, name + ".reserves"), reserves),
                   "--buffers", write(os.path.join(self.dir, name + ".buffers"), buffers),
                   self.elf]
        if os.path.exists(output):
            os.remove(output)
        result = run(*command)
        if not os.path.exists(output):  # a tool error: no report
            return result, ""
        with open(output, encoding="utf-8") as f:
            return result, f.read()

    def test_budget_adds_up_by_subsystem(self):
        result, text = self.report("roomy", 0x1000)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(text, r"PSRAM data and bss:\n +768 +firmware/platform/sensors\n"
                               r" +64 +firmware/platform/log\n +832 +total \(used 832 \+ reserve 0\)")
        self.assertRegex(text, r"DTCM:\n +64 +firmware/platform/log\n")
        self.assertNotIn("lies in no region", text)
        # The two objects' string is merged into one (the map lists the
        # second object's copy past the section's end): its 19 bytes count
        # once, for the first object that holds it. The script's own words
        # and the alignment between them are rows of their own.
        self.assertRegex(text, r"MRAM read-only data:\n +19 +firmware/platform/sensors\n"
                               r" +12 +\(linker: fill and alignment\)\n"
                               r" +8 +\(linker: tables the script writes\)\n"
                               r" +39 +total \(used 39 \+ reserve 0\)")
        self.assertNotRegex(text, r"MRAM read-only data:\n(  .*\n)* +\d+ +firmware/platform/log\n")

    def test_shared_bytes_count_once(self):
        """The linker lists the inputs of a merged section at the bytes they
        share; the budget counts those bytes once and still adds up."""
        with open(self.elf + ".map", encoding="utf-8") as f:
            text = f.read()
        shared = text.replace("0x00470013       0x13 firmware/platform/log/ring.o",
                              "0x00470000       0x13 firmware/platform/log/ring.o")
        self.assertNotEqual(shared, text)
        result, report = self.report("shared", 0x1000,
                                     map_file=write(os.path.join(self.dir, "shared.map"), shared))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(report, r"MRAM read-only data:\n +19 +firmware/platform/sensors\n"
                                 r" +12 +\(linker: fill and alignment\)\n"
                                 r" +8 +\(linker: tables the script writes\)\n +39 +total")
        # A map that leaves bytes of a section in no row fails the report.
        holed = text.replace(" *fill*         0x00470104        0xc \n", "")
        self.assertNotEqual(holed, text)
        result, _ = self.report("holed", 0x1000,
                                map_file=write(os.path.join(self.dir, "holed.map"), holed))
        self.assertEqual(result.returncode, 1)
        self.assertIn("the map places 8 of the 20 bytes of .table: 12 bytes are in no row",
                      result.stderr)

    def test_unloaded_section_symbols_are_ignored(self):
        result, text = self.report("tokens", 0x1000)
        self.assertEqual(result.returncode, 0, result.stderr)
        # The token entry sits at 0x400, inside ITCM, in a section not loaded.
        self.assertNotIn("token_entry", text)
        self.assertNotIn("ITCM: sections", text)
        self.assertRegex(text, r"ITCM +0x00000400-0x00000500 +256 +0 +0 +256 ")

    def test_margin(self):
        # (case, PSRAM data size, reserves, buffers, failure or None)
        cases = [
            ("just above the margin", 925, "gpu kit: DTCM = 0\n", "", None),
            ("below the margin", 900, "gpu kit: DTCM = 0\n", "",
             "PSRAM data and bss has 68 bytes free after the reserves, less than the 10 % "
             "margin (90 bytes); largest contributors: firmware/platform/sensors 768, "
             "firmware/platform/log 64"),
            # The kit leaves kit_gpu_draw undefined: its reserve counts.
            ("a reserve takes the margin", 0x1000,
             "gpu kit: PSRAM data and bss = 3300\nkernel: PSRAM data and bss = 9999\n", "",
             "PSRAM data and bss has -36 bytes free after the reserves, less than the 10 % "
             "margin (409 bytes); largest contributors: firmware/platform/sensors 768, "
             "firmware/platform/log 64, gpu kit (not linked, estimate) 3300"),
            # A fixed buffer of 768 bytes leaves 82 of 850: the margin is of those.
            ("fixed buffers leave less room", 850, "gpu kit: DTCM = 0\n",
             "fixed by the sensors | fifo_pool | 0x300 | a fixed figure\n", None),
            ("a family named twice counts once", 836, "gpu kit: DTCM = 0\n",
             "fixed by the sensors | fifo_* | - | a fixed figure\n"
             "fixed by the sensors | fifo_pool | - | again\n",
             "margin of the 68 bytes the fixed buffers leave (6 bytes)"),
            ("the room they leave is used", 836, "gpu kit: DTCM = 0\n",
             "fixed by the sensors | fifo_pool | 3 x 256 | a fixed figure\n",
             "PSRAM data and bss has 4 bytes free after the reserves, less than the 10 % "
             "margin of the 68 bytes the fixed buffers leave (6 bytes)"),
        ]
        for name, size, reserves, buffers, failure in cases:
            with self.subTest(name):
                result, text = self.report(name.replace(" ", "_"), size, reserves, buffers)
                if failure is None:
                    self.assertEqual(result.returncode, 0, result.stderr)
                else:
                    self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                    self.assertIn(failure, result.stderr)
        # A kit left undefined without a reserve fails; a kit whose stand-in
        # is linked counts as the kit: its reserve less the stand-in's bytes.
        result, _ = self.report("no_reserve", 0x1000, "kernel: PSRAM data and bss = 10\n")
        self.assertEqual(result.returncode, 1)
        self.assertIn("the platform kit 'gpu kit' is not linked (undefined symbols or a stand-in) "
                      "and has no reserve", result.stderr)
        result, text = self.report("standin", 0x1000, "gpu kit: PSRAM data and bss = 1\n"
                                   "nn kit: stand-in = platform/nnkit\nnn kit: MRAM code = 1000\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        own = re.search(r"MRAM code:\n(?:  .*\n)*? +(\d+) +platform/nnkit\n", text)
        self.assertIsNotNone(own, text)
        self.assertIn(f"{1000 - int(own.group(1))}  reserve: nn kit (estimate 1000 less its "
                      f"stand-in platform/nnkit, {own.group(1)} bytes)", text)
        self.assertIn("nn kit: its stand-in platform/nnkit linked in its place; reserve MRAM code "
                      "1000", text)
        # The kernel leaves nothing undefined: no reserve of it.
        _, text = self.report("reserved", 0x1000, "gpu kit: PSRAM data and bss = 100\n"
                              "kernel: PSRAM data and bss = 9999\n")
        self.assertRegex(text, r"PSRAM data and bss +0x6002d220-0x6002e220 +4096 +832 +100 +3164 ")
        self.assertIn("100  reserve: gpu kit (not linked, estimate)", text)


    def test_buffer_figures(self):
        """A buffer's size is the image's (768 bytes for fifo_pool); a figure
        the file states for it must be that size, and a peak's capacity one
        of the figure's counts."""
        # (case, buffers line, exit status, text in the report or the errors)
        cases = [
            ("figure of the size", "fixed by the sensors | fifo_pool | 2 x 0x100 + 256 | pool",
             0, "768  2 x 0x100 + 256          fixed   fifo_pool: fixed by the sensors: pool"),
            ("size as it is", "chosen | fifo_pool | - | sized to the need", 0,
             "768  -                        chosen  fifo_pool: sized to the need"),
            ("figure of another size", "chosen | fifo_pool | 24 x 0x10 | blocks", 1,
             "the buffer fifo_pool is 768 bytes in the image, not its figure 24 x 0x10 = 384"),
            ("not in the image", "chosen | gone_pool | - | blocks", 1,
             "the buffer gone_pool of the buffers file is not in the image"),
            ("capacity of no count", "chosen | fifo_pool | 3 x 256 | blocks | "
             "peak pool_peak 4 blocks", 2,
             "fifo_pool: the capacity 4 of pool_peak is none of the counts of its figure "
             "'3 x 256'"),
            ("unreadable peak", "chosen | fifo_pool | 3 x 256 | blocks | peak", 2,
             "cannot read 'peak'"),
            ("unreadable figure", "chosen | fifo_pool | 3 blocks | blocks", 2,
             "fifo_pool: cannot read the figure '3 blocks'"),
            ("fixed by no one", "fixed | fifo_pool | 768 | pool", 2, "cannot read"),
        ]
        for name, line, status, text in cases:
            with self.subTest(name):
                result, report = self.report(name.replace(" ", "_"), 0x1000, buffers=line + "\n")
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(text, report if status == 0 else result.stderr)


class HighWaterTest(unittest.TestCase):
    """The marks of the task statistics beside the sizes they measure."""

    def test_heap_and_stacks(self):
        replies = write(os.path.join(ARGS.work_dir, "replies.txt"), "\n".join([
            "log line among the replies",
            '{"type": "ack", "name": "HeapStat", "status": 0}',
            '{"type": "rpc", "name": "HeapStat", "status": 0, "value": {"heap_size": 857080, '
            '"mem_avail": 707696, "min_avail": 703048, "num_free_blocks": 40}}',
            '{"type": "rpc", "name": "GetTaskStatistics", "status": 9, "value": null}',
            '{"type": "stream", "name": "GetTaskStatistics", "value": {"task_name": "render", '
            '"status": "Blocked", "stack_hwm": 8192, "prio": 3, "stack_size": 32768, "cycles": 5}}',
            '{"task_name":"IDLE","status":"Ready","stack_hwm":40,"prio":0}',
            '{"total_stack_size":32768,"max_stack_used":24576}',
            '{"heap_total_size":857088,"heap_current_free":700000,"heap_peak_usage":153984}',
        ]) + "\n")
        result = run(sys.executable, os.path.join(HERE, "high_water.py"), "--replies", replies)
        self.assertEqual(result.returncode, 0, result.stderr)
        # Size, peak, unused, peak %, the peak with 25 % (in whole 8 bytes).
        self.assertRegex(result.stdout, r"stack of render +32768 +24576 +8192 +75.0% +30720\n")
        self.assertRegex(result.stdout,
                         r"kernel heap \(ucHeap\) +857088 +153984 +703104 +18.0% +192480\n")
        self.assertRegex(result.stdout, r"kernel heap \(ucHeap\), usable +857080 +154032 +")
        self.assertNotIn("IDLE", result.stdout)  # no stack size: nothing to compare
        self.assertIn("GetTaskStatistics failed with status 9", result.stderr)

    def test_queues_and_pools_of_the_buffers_file(self):
        """A buffer naming a statistics variable gets its row from the
        console's PrintStatVars lines (the last value of each); a variable
        the watch does not print is named."""
        buffers = write(os.path.join(ARGS.work_dir, "buffers.txt"), "\n".join([
            "# kinds",
            "fixed by the heaps | ucHeap | 857088 | the kernel heap",
            "chosen | g_blocks | 24 x 1024 | batch blocks | peak vud_batch_peak 24 blocks",
            "fixed by the messages | g_pool | 500 x 28 | element pool | "
            "peak mf_pool_peak 500 elements",
            "chosen | g_events | 4 x 100 + 4 x 8 + 16 | event pool | "
            "peak gnss_loc_peak 4 events; peak gnss_meas_peak 4 events",
        ]) + "\n")
        replies = write(os.path.join(ARGS.work_dir, "pool_replies.txt"),
                        '{"type": "rpc", "name": "PrintStatVars", "status": 0, "value": 3}\n')
        console = write(os.path.join(ARGS.work_dir, "console.txt"), "\n".join([
            "INF [SHELL] Stat Variables",
            "INF [SHELL]   vud_batch_peak: 9",
            "INF [SHELL]   mf_pool_peak: 7",
            "INF [SHELL]   vud_batch_peak: 16",
            "INF [SHELL]   gnss_meas_peak: 3",
            "INF [VUD] Sampling: 3 clients",
        ]) + "\n")
        result = run(sys.executable, os.path.join(HERE, "high_water.py"), "--replies", replies,
                     "--console", console, "--buffers", buffers)
        self.assertEqual(result.returncode, 0, result.stderr)
        # The later value counts; the margin is in whole entries.
        self.assertRegex(result.stdout, r"vud_batch_peak \(blocks\) +24 +16 +8 +66.7% +20\n")
        self.assertRegex(result.stdout, r"mf_pool_peak \(elements\) +500 +7 +493 +1.4% +9\n")
        self.assertRegex(result.stdout, r"gnss_meas_peak \(events\) +4 +3 +1 +75.0% +4\n")
        self.assertIn("the watch printed no gnss_loc_peak", result.stderr)

        # Over 70 % fails (75.0 %, not 66.7 %), and so does a peak not
        # measured; the table is written to the output file as well.
        table = os.path.join(ARGS.work_dir, "high_water_table.txt")
        result = run(sys.executable, os.path.join(HERE, "high_water.py"), "--replies", replies,
                     "--console", console, "--buffers", buffers, "--fail-above", "70",
                     "--output", table)
        self.assertEqual(result.returncode, 1)
        self.assertIn("gnss_meas_peak (events) peaked at 3 of 4 (75.0 %), above 70 %",
                      result.stderr)
        self.assertIn("gnss_loc_peak of g_events not measured", result.stderr)
        self.assertNotIn("vud_batch_peak (blocks) peaked", result.stderr)
        with open(table, encoding="utf-8") as f:
            self.assertEqual(f.read(), result.stdout)

        bad = write(os.path.join(ARGS.work_dir, "bad_buffers.txt"),
                    "chosen | g_blocks | 24 x 1024 | batch blocks | peak vud_batch_peak many blocks\n")
        result = run(sys.executable, os.path.join(HERE, "high_water.py"), "--replies", replies,
                     "--console", console, "--buffers", bad)
        self.assertEqual(result.returncode, 2)
        self.assertIn("cannot read", result.stderr)

    def test_no_watch_is_named(self):
        """Without a watch at the root the shell's reason is passed on."""
        root = os.path.join(ARGS.work_dir, "no_watch")
        os.makedirs(root, exist_ok=True)
        result = run(sys.executable, os.path.join(HERE, "high_water.py"), "--root", root)
        self.assertEqual(result.returncode, 2)
        self.assertIn("high_water: HeapStat: mcu-shell:", result.stderr)
        self.assertIn("ENOENT (2) (is the watch running?)", result.stderr)

    def test_no_statistics_fails(self):
        replies = write(os.path.join(ARGS.work_dir, "empty.txt"), "no JSON\n")
        result = run(sys.executable, os.path.join(HERE, "high_water.py"), "--replies", replies)
        self.assertEqual(result.returncode, 1)


def write_file(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    return write(path, text)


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
