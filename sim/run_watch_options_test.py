#!/usr/bin/env python3
"""sim/run-watch.sh refuses bad options before it starts anything: each
case exits 2 with a line naming the option, and no simulation root is made.
The build folder is an empty one, so that an option taken by mistake fails
at once instead of starting a watch."""
import os
import shutil
import subprocess
import sys
import tempfile

script = os.path.abspath(sys.argv[1])
CASES = [
    # options, a text the error holds
    (["--seconds", "x"], "--seconds"),
    (["--seconds", "-5"], "--seconds"),
    (["--seconds", "1.2.3"], "--seconds"),
    (["--seconds"], "--seconds needs a value"),
    (["--root"], "--root needs a value"),
    (["--scene"], "--scene needs a value"),
    (["--face", "no-such-face.svgml"], "no-such-face.svgml: no such file"),
    (["--face", "."], ": no such file"),
    (["--variant", "hollin-x9"], "unknown variant"),
    (["--sleep-after", "soon"], "--sleep-after"),
    (["--suspend-after", "0"], "--suspend-after"),
    (["--bogus"], "unknown option"),
]
failures = 0
with tempfile.TemporaryDirectory() as d:
    empty_build = os.path.join(d, "build")
    os.mkdir(empty_build)
    root = os.path.join(d, "root")
    for options, text in CASES:
        args = ["bash", script, "--no-build", "--build-dir", empty_build] + options
        if "--root" not in options:
            args[3:3] = ["--root", root]
        run = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                             timeout=60, cwd=d)
        ok = run.returncode == 2 and text in run.stderr and not os.path.exists(root)
        if not ok:
            failures += 1
            print("FAILED: %s -> %d, root made: %s\n%s" %
                  (" ".join(options), run.returncode, os.path.exists(root), run.stderr[-2000:]))
        shutil.rmtree(root, ignore_errors=True)
print("%d of %d cases failed" % (failures, len(CASES)))
sys.exit(1 if failures else 0)
