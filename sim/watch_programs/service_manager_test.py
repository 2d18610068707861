#!/usr/bin/env python3
"""mcu_supervisord_service stops its daemon when it is stopped: SIGTERM to
the service, as the watch's keeper sends it, ends the daemon it runs and
then the service with the daemon's status (128 + 15), whenever in the
service's loop the signal comes.

    service_manager_test.py SERVICE
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

service = sys.argv[1]
failures = 0
with tempfile.TemporaryDirectory(prefix="vek_service_manager_") as root:
    daemon = os.path.join(root, "daemon.sh")
    pid_file = os.path.join(root, "daemon.pid")
    with open(daemon, "w") as f:
        f.write("#!/bin/sh\necho $$ > %s\nexec sleep 600\n" % pid_file)
    os.chmod(daemon, 0o755)
    env = dict(os.environ, VEK_SIM_ROOT=root)
    for attempt in range(5):
        if os.path.exists(pid_file):
            os.unlink(pid_file)
        run = subprocess.Popen([service, daemon], env=env)
        deadline = time.monotonic() + 20
        while not os.path.exists(pid_file) and time.monotonic() < deadline:
            time.sleep(0.02)
        time.sleep(0.01 * attempt)  # a different point of the service's 50 ms loop
        with open(pid_file) as f:
            daemon_pid = int(f.read())
        run.send_signal(signal.SIGTERM)
        try:
            status = run.wait(timeout=10)
        except subprocess.TimeoutExpired:
            run.kill()
            os.kill(daemon_pid, signal.SIGKILL)
            run.wait()
            print("FAILED: attempt %d: the service is still running 10 s after SIGTERM" % attempt)
            failures += 1
            continue
        if status != 128 + signal.SIGTERM:
            print("FAILED: attempt %d: the service ended with status %d" % (attempt, status))
            failures += 1
        try:
            os.kill(daemon_pid, 0)
            os.kill(daemon_pid, signal.SIGKILL)
            print("FAILED: attempt %d: the daemon outlived its service" % attempt)
            failures += 1
        except ProcessLookupError:
            pass
print("%d failures" % failures)
sys.exit(1 if failures else 0)
