#!/usr/bin/env python3
"""The simulated watch's console filter (sim/watch-console.awk) over a table
of lines as the watch's programs print them: each line is shown at the
levels its row names and at no other, every line reaches the file whatever
the level, and a crash report's hundreds of lines are one line on the
console.

  watch_console_test.py <watch-console.awk>
"""

import os
import subprocess
import sys
import tempfile

AWK = sys.argv[1]

# (line, the levels that show it): q quiet, n normal, v verbose.
TABLE = [
    # Android log lines by priority; the boot's and time sync's info lines.
    ("V/bt_hal: hci packet 01 03 0c 00", "v"),
    ("D/display_offload: Sending packet of 12 bytes", "v"),
    ("I/health_hal_service: Start Tracking! exerciseType: NONE", "v"),
    ("I/mcu_supervisord: +- Establishing connection with VBL...", "nv"),
    ("I/mcu_supervisord: MCU Management Daemon started", "nv"),
    ("I/vek_sensors_hal: Time sync (boot 12 ns, mcu 40 ns)", "nv"),
    ("W/GestureHal: Failed to connect to VUD on attempt 6, err 16", "qnv"),
    ("E/display_offload: Refusing a framebuffer of width 0", "qnv"),
    ("F/libc: Fatal signal 6 (SIGABRT)", "qnv"),
    # The MCU's log lines as the supervisor prints them, and Pigweed's own.
    ("I/MCU: vud.cc:20 0:00:04.100 VUD VUD Ready", "nv"),
    ("W/MCU: service.cc:128 0:00:03.352 WearComms Unknown message type", "qnv"),
    ("INF [DLINK] Opening link session ID 3 (channel 2)", "v"),
    ("DBG [KRM] frame 12", "v"),
    ("WRN [KRM] channel 22 send queue full", "qnv"),
    ("CRT [SYS] Check failed", "qnv"),
    # The trusted application's lines keep its levels: traces and dumps
    # only with --verbose.
    ("V/xtee:  ESEService_getOemProperty Error: OEM_ese_timers, result=0x1", "v"),
    ("V/xtee:  TEETX: [5]00A4040005", "v"),
    ("V/xtee: +Teq1SpiSend size=5", "v"),
    ("E/xtee:  ESEService_read Invalid T=1 SOF 0x00", "qnv"),
    # The data-services daemon's levels.
    ("1 ../../vendor/data_services/ifmx/src/recovery/IfmxRecovery.cc:334 getEntry(): Hash", "v"),
    ("2 ../../vendor/data_services/ifmx/src/x.cc:9 f(): debug", "v"),
    ("3 ../../vendor/data_services/ifmx/src/modemproxy/ModemProxy.cc:77 sysHooks(): modem", "v"),
    ("4 ../../vendor/data_services/ifmx/src/host_daemon/ifmxd_host.cc:580 serve(): client command 9 is not served", "qnv"),
    # The programs' traces among their plain lines.
    ("ese_sim: rx PCB=0x00 LEN=5 EDC=ok", "v"),
    ("ese_sim: tx PCB=0xE1 LEN=1 EDC=ok", "v"),
    ("tolvek_simd: dfu frame type 3", "v"),
    ("tolvek_simd: request 0xc0205609 command 6 -> 1", "v"),
    ("tolvek_simd: power event 2 sent", "v"),
    ("DSP simulator: location fix 20", "v"),
    # Their other plain lines, at the default.
    ("tolvek_simd: ready", "nv"),
    ("xtee_host: StrongBox root of trust state 3 (keys locked)", "nv"),
    ("mcu_boot_chain: main image", "nv"),
    ("", "v"),
    # The debug shell's answers and the UART's records, framed or not.
    ('\x02{"type": "ack", "name": "help", "status": 0}', "qnv"),
    ('{"type": "rpc", "name": "GpioRead", "status": 0, "value": 1}', "qnv"),
    ('{"type": "event", "name": "BOOT"}', "qnv"),
    # run-watch's own lines.
    ("run-watch: vek_stats_service ended (status 1); starting it again", "qnv"),
]

# A crash report as the supervisor logs it: its fatal report lines, then the
# MCU's crash logs at error level.
CRASH = (["F/CRASH: *** *** *** *** *** *** *** *** *** *** *** *** *** *** *** ***",
          "F/CRASH: Subsystem build: vek/hollin/nff1",
          "F/CRASH: Abort message: MCU crash (DIV0)",
          "F/CRASH: Timestamp: 2024-05-01 10:00:00",
          "F/CRASH:     r0   00000001 r1   00000000 r2   00000003 r3    00000004"] +
         ["E/CRASH: INF [SYS] log line %d before the crash" % n for n in range(1000)])


def run(level, lines):
    with tempfile.TemporaryDirectory() as folder:
        kept = os.path.join(folder, "watch.log")
        shown = subprocess.run(
            ["awk", "-v", "level=" + level, "-v", "file=" + kept, "-v",
             "crash_file=/data/vendor/log/mcu/crash", "-f", AWK],
            input="".join(line + "\n" for line in lines).encode("latin-1"),
            capture_output=True, check=True).stdout.decode("latin-1").splitlines()
        with open(kept, "rb") as f:
            return shown, f.read().decode("latin-1").splitlines()


def main():
    failures = []
    lines = [line for line, _ in TABLE]
    for level, letter in (("quiet", "q"), ("normal", "n"), ("verbose", "v")):
        shown, kept = run(level, lines)
        if kept != lines:
            failures.append("%s: the file does not hold every line as it came" % level)
        expected = [line for line, levels in TABLE if letter in levels]
        for line in expected:
            if line not in shown:
                failures.append("%s: not shown: %r" % (level, line))
        for line in shown:
            if line not in expected:
                failures.append("%s: shown: %r" % (level, line))

        # A crash: one line on the console, naming the fault and where the
        # whole report is; every line in the file.
        shown, kept = run(level, CRASH)
        if kept != CRASH:
            failures.append("%s: the file does not hold the whole crash report" % level)
        if level == "verbose":
            if shown != CRASH:
                failures.append("verbose: the crash report is not shown whole")
        elif (len(shown) != 1 or "Abort message: MCU crash (DIV0)" not in shown[0] or
              "/data/vendor/log/mcu/crash" not in shown[0]):
            failures.append("%s: a crash is %d lines on the console: %r" %
                            (level, len(shown), shown[:3]))
    for failure in failures:
        print(failure)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
