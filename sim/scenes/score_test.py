#!/usr/bin/env python3
"""The score on hand-written truths and measurements: each feature's error
is printed; a feature past its limit, a missed event, an event the truth
does not state and a malformed line fail."""
import os
import subprocess
import sys
import tempfile

score = sys.argv[1]
TRUTH = """scene t
duration_s 600
steps 200
floors_up 4
floors_down 0
eda_responses 5
swim_laps 8
swim_strokes 100
minute 0 hr 60.0 spo2 97.0 breath 13.0
minute 0 eda 2.00
minute 1 hr 62.0 spo2 85.0 breath 8.0
minute 1 eda 3.50
event 60 low_spo2 until 120 lowest 85.0
event 300 misaligned_charger
stage 0 300 light
stage 300 600 deep
"""
CASES = [
    # measured, limits, exit status, lines the output holds
    ("steps 190\nfloors_up 4\nminute 0 spo2 96\nminute 1 spo2 87.5\n"
     "event 75 low_spo2\nevent - misaligned_charger\n",
     ["--limit", "steps=10", "--limit", "spo2=3", "--limit", "floors_up=0"], 0,
     ["steps: truth 200 measured 190 error 5.0 %  ok (limit 10)",
      "floors_up: truth 4 measured 4 error 0  ok (limit 0)",
      "spo2: 2 minutes, mean error 1.75, largest 2.50  ok (limit 3)",
      "event low_spo2 at 60 s: seen, +15 s", "event misaligned_charger at 300 s: seen"]),
    ("floors_up 3\nevent 75 low_spo2\nevent - misaligned_charger\n",
     ["--limit", "floors_up=0"], 1, ["floors_up: truth 4 measured 3 error 1  FAIL (limit 0)"]),
    ("event 75 low_spo2\n", [], 1, ["event misaligned_charger at 300 s: MISSED"]),
    ("event 75 low_spo2\nevent - misaligned_charger\nevent 10 loss_of_pulse\n", [], 1,
     ["event loss_of_pulse at 10 s: NOT IN THE TRUTH"]),
    ("minute x spo2 90\n", [], 2, []),
    # Stages: 100 s of the deep stretch measured light, the rest asleep.
    ("stage 0 400 asleep\nstage 400 500 light\nstage 500 600 deep\n"
     "event 75 low_spo2\nevent - misaligned_charger\n",
     ["--limit", "stages=20"], 0,
     ["stages: 600 s both staged, 16.7 % differ  ok (limit 20)",
      "  light: asleep 300 s", "  deep: light 100 s, deep 100 s, asleep 100 s"]),
    ("stage 0 600 awake\nevent 75 low_spo2\nevent - misaligned_charger\n",
     ["--limit", "stages=20"], 1, ["stages: 600 s both staged, 100.0 % differ  FAIL (limit 20)"]),
    ("stage 0 60 dozing\n", [], 2, []),
    # The skin's conductance a minute and its responses.
    ("minute 0 eda 2.1\nminute 1 eda 3.2\neda_responses 4\n"
     "event 75 low_spo2\nevent - misaligned_charger\n",
     ["--limit", "eda=0.2", "--limit", "eda_responses=0"], 1,
     ["eda: 2 minutes, mean error 0.20, largest 0.30  FAIL (limit 0.2)",
      "eda_responses: truth 5 measured 4 error 1  FAIL (limit 0)"]),
    ("swim_laps 8\nswim_strokes 95\nevent 75 low_spo2\nevent - misaligned_charger\n",
     ["--limit", "swim_laps=0", "--limit", "swim_strokes=10"], 0,
     ["swim_laps: truth 8 measured 8 error 0  ok (limit 0)",
      "swim_strokes: truth 100 measured 95 error 5.0 %  ok (limit 10)"]),
    # A figure that is no number would pass every limit; bytes that are no
    # text are named, not a trace-back.
    ("steps nan\n", ["--limit", "steps=10"], 2, []),
    ("minute 0 hr inf\n", [], 2, []),
    ("steps 200\n", ["--limit", "steps=nan"], 2, []),
    (b"steps 200\n\xff\xfe\x00\x81\n", [], 2, []),
    # A misspelt feature's limit would never fail.
    ("steps 100\n", ["--limit", "step=10"], 2, []),
    ("steps 200\n", ["--limit", "steps=-1"], 2, []),
    # Nor would a limit on a feature the measurement leaves out: it fails,
    # named, whatever else holds.
    ("floors_up 4\nevent 75 low_spo2\nevent - misaligned_charger\n",
     ["--limit", "steps=10", "--limit", "floors_up=0"], 1,
     ["steps: not measured  FAIL (limit 10)", "floors_up: truth 4 measured 4 error 0  ok"]),
    ("minute 0 spo2 97\nevent 75 low_spo2\nevent - misaligned_charger\n",
     ["--limit", "hr=5", "--limit", "stages=10"], 1,
     ["hr: no minute both files give  FAIL (limit 5)", "stages: not measured  FAIL (limit 10)"]),
    # An event counts within its window only: low SpO2 until the truth's
    # end of it, an instant event by its own time, each later by as much as
    # --limit events allows; 4,700 s late is missed.
    ("event 75 low_spo2\nevent 5000 misaligned_charger\n", [], 1,
     ["event misaligned_charger at 300 s: MISSED (window 270 to 300 s)",
      "event misaligned_charger at 5000 s: NOT IN THE TRUTH"]),
    ("event 75 low_spo2\nevent 5000 misaligned_charger\n", ["--limit", "events=60"], 1,
     ["event misaligned_charger at 300 s: MISSED (window 270 to 360 s)"]),
    ("event 130 low_spo2\nevent 350 misaligned_charger\n", ["--limit", "events=60"], 0,
     ["event low_spo2 at 60 s: seen, +70 s", "event misaligned_charger at 300 s: seen, +50 s"]),
    ("event 130 low_spo2\nevent 290 misaligned_charger\n", [], 1,
     ["event low_spo2 at 60 s: MISSED (window 30 to 120 s)",
      "event misaligned_charger at 300 s: seen, -10 s"]),
]
failures = 0
with tempfile.TemporaryDirectory() as d:
    truth = os.path.join(d, "truth")
    with open(truth, "w") as f:
        f.write(TRUTH)
    for measured, limits, status, lines in CASES:
        path = os.path.join(d, "measured")
        with open(path, "wb") as f:
            f.write(measured if isinstance(measured, bytes) else measured.encode())
        run = subprocess.run([sys.executable, score, truth, path] + limits,
                             capture_output=True, text=True)
        ok = (run.returncode == status and all(line in run.stdout for line in lines)
              and "Traceback" not in run.stderr and (status != 2 or "score: " in run.stderr))
        if not ok:
            failures += 1
            print("FAILED: %r -> %d\n%s%s" % (measured, run.returncode, run.stdout, run.stderr))
print("%d of %d cases failed" % (failures, len(CASES)))
sys.exit(1 if failures else 0)
