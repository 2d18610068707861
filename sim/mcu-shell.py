#!/usr/bin/env python3
"""Runs one command of the MCU's debug shell in the running simulated watch.

mcu_supervisord's shell bridge (its "mcu_xrb_rpc" socket, under the
simulation root at dev/socket/mcu_xrb_rpc) writes the command to the MCU's
console channel and hands back the shell's framed replies (STX, JSON, CR LF,
ETX); each reply's JSON is printed on a line of its own. The command ends
when the shell has been quiet for --quiet seconds (default 2).

  sim/mcu-shell.py [--root DIR] [--quiet S] COMMAND [ARGUMENT...]
  sim/mcu-shell.py [--root DIR] [--quiet S] --stdin < INPUT

With --stdin, standard input's bytes go to the shell as they stand (a paste
of several lines, or bytes that are no text) in place of a command.

Errors name the system error with its number ("ENOENT (2)"); --help prints
this text without reaching the watch.
"""

import argparse
import errno
import math
import os
import socket
import sys


def error_name(error):
    """A system error by name and number: "ENOENT (2)"."""
    return f"{errno.errorcode.get(error.errno, 'E?')} ({error.errno})"


def seconds(text):
    """A --quiet time: a positive number of seconds."""
    try:
        value = float(text)
    except ValueError:
        value = math.nan
    if not math.isfinite(value) or value <= 0:
        raise argparse.ArgumentTypeError(f"not a positive number of seconds: '{text}'")
    return value


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", default=os.environ.get("VEK_SIM_ROOT", "build/sim-root"),
                        help="simulation root (default: $VEK_SIM_ROOT or build/sim-root)")
    parser.add_argument("--quiet", type=seconds, default=2.0,
                        help="seconds without a reply that end the command")
    parser.add_argument("--stdin", action="store_true",
                        help="send standard input's bytes as they stand instead of a command")
    parser.add_argument("command", nargs="*")
    args = parser.parse_args()

    if args.stdin == bool(args.command):
        parser.error("give a command or --stdin")
    if args.stdin:
        data = sys.stdin.buffer.read()
    else:
        line = " ".join(args.command)
        if any(c in line for c in "\r\n\x02\x03"):
            sys.exit("mcu-shell: a command is one line of text")
        data = line.encode() + b"\r\n"
    path = os.path.join(args.root, "dev", "socket", "mcu_xrb_rpc")
    client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        client.connect(path)
    except OSError as error:
        sys.exit(f"mcu-shell: {path}: {error_name(error)} (is the watch running?)")
    client.sendall(data)
    client.settimeout(args.quiet)
    pending = b""
    replies = 0
    while True:
        try:
            data = client.recv(4096)
        except socket.timeout:
            break
        if not data:
            break
        pending += data
        while b"\x03" in pending:
            frame, pending = pending.split(b"\x03", 1)
            start = frame.rfind(b"\x02")
            if start < 0:
                continue
            print(frame[start + 1:].rstrip(b"\r\n").decode(errors="replace"), flush=True)
            replies += 1
    client.close()
    if replies == 0:
        sys.exit("mcu-shell: no reply from the MCU's shell")


if __name__ == "__main__":
    try:
        main()
    except BrokenPipeError:
        sys.stderr.close()  # the reader went away (| head)
