#!/usr/bin/env python3
"""Marks the MCU's sensor registry loaded after every boot of its main image.

The MCU's sensor framework brings its sensors up once the application
processor has set "loaded" on its registry's root; the simulated watch has no
registry content of its own to load first, so this program sets it, once per
boot, as the supervisor sees the boots:

- a start of mcu_supervisord boots the MCU: once that supervisor has said
  "running" ("vendor.vek.state", set after its own control sockets were made,
  so never the value an earlier supervisor left), the registry is marked;
- a later boot while that supervisor runs (the image reset without a crash)
  is its "PostSchedulerInit" event on the supervisor's "mcu_event" socket.

A mark is tried (vud_tool on the framework's channel 2, each try waiting 5 s
for the answer) until the MCU answers it or the supervisor is replaced; the
image that answers is the one that booted, since an earlier image has been
reset by then. Runs until it is stopped.

  sim/mark-registry-loaded.py --root DIR --vud-tool PATH
"""

import argparse
import os
import socket
import subprocess
import sys
import time

EVENT = b"PostSchedulerInit"


def identity(path):
    """The file's (inode, modification time), or None when it is missing."""
    try:
        info = os.stat(path)
    except OSError:
        return None
    return (info.st_ino, info.st_mtime_ns)


class Marker:
    def __init__(self, root, vud_tool):
        self.root = root
        self.vud_tool = vud_tool
        self.state = os.path.join(root, "dev/__properties__/vendor.vek.state")
        self.events = os.path.join(root, "dev/socket/mcu_event")
        self.env = dict(os.environ, VEK_SIM_ROOT=root)

    def booted_by(self):
        """The events socket of the supervisor that has booted the MCU: its
        identity once that supervisor has said "running", else None."""
        sock = identity(self.events)
        state = identity(self.state)
        if sock is None or state is None or state[1] < sock[1]:
            return None
        try:
            with open(self.state, encoding="utf-8", errors="replace") as f:
                if f.read() != "running":
                    return None
        except OSError:
            return None
        return sock

    def mark(self, supervisor):
        """Tries until the MCU answers or `supervisor` is replaced."""
        tries = 0
        while True:
            done = subprocess.run(
                [self.vud_tool, "--channel", "2", "registry-set", "/", "loaded=1"],
                env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL, check=False)
            if done.returncode == 0:
                return
            if identity(self.events) != supervisor:
                return
            tries += 1
            if tries == 30:
                print("mark-registry-loaded: the MCU has not answered the registry mark "
                      "in 30 tries; trying on", file=sys.stderr, flush=True)
            time.sleep(1)

    def run(self):
        marked = None
        while True:
            supervisor = self.booted_by()
            if supervisor is None or supervisor == marked:
                time.sleep(0.1)
                continue
            connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                connection.connect(self.events)
            except OSError:
                # Gone already: a new supervisor is on its way.
                connection.close()
                time.sleep(0.1)
                continue
            marked = supervisor
            self.mark(supervisor)
            # Names arrive back to back, without separators.
            tail = b""
            with connection:
                while True:
                    try:
                        data = connection.recv(4096)
                    except OSError:
                        break
                    if not data:
                        break  # the supervisor has gone
                    text = tail + data
                    if EVENT in text:
                        self.mark(supervisor)
                    tail = text[-(len(EVENT) - 1):]


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", required=True, help="simulation root")
    parser.add_argument("--vud-tool", required=True, help="the vud_tool program")
    args = parser.parse_args()
    try:
        Marker(os.path.abspath(args.root), args.vud_tool).run()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
