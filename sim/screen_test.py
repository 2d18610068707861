#!/usr/bin/env python3
"""sim/screen on a simulation root this test writes as the watch would: the
display mux file picks the panel's or the application processor's frame
(the PNG's pixels are the file's), a change reaches a waiting reader, the
panel's record gives the brightness and mode, the inputs arrive in the input
stimulus file as the image reads them, and everything but GET of the page and
frame and POST of the inputs is refused with 4xx."""
import http.client
import os
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

screen = sys.argv[1]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def decode_png(data):
    """(width, height, rgb) of an 8-bit RGB PNG without interlacing."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat, width, height = 8, b"", 0, 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert (depth, colour) == (8, 2)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 3
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        assert kind in (0, 2), kind
        if kind == 2:
            row = bytearray((row[i] + previous[i]) & 0xFF for i in range(stride))
        rows.append(bytes(row))
        previous = row
    return width, height, b"".join(rows)


def write(root, path, data):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full + ".new", "wb") as f:
        f.write(data)
    os.replace(full + ".new", full)


def request(port, method, path, body=None, headers=None, host=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    all_headers = {"Host": host or "127.0.0.1:%d" % port}
    all_headers.update(headers or {})
    connection.request(method, path, body=body, headers=all_headers)
    answer = connection.getresponse()
    data = answer.read()
    connection.close()
    return answer.status, dict(answer.getheaders()), data


with tempfile.TemporaryDirectory() as root:
    mux = "sys/devices/virtual/display/display_comms/display_select"
    panel = bytes((x * 7 + y * 3) & 0xFF for y in range(480) for x in range(480 * 3))
    ap = bytes((x ^ y) & 0xFF for y in range(400) for x in range(400 * 3))
    write(root, "run/panel_frame.rgb", panel)
    write(root, "run/ap_frame.rgb", ap)
    write(root, "run/panel_record.txt", b"awake 1\ndisplay_on 1\nidle 1\nbrightness 200\nidle_brightness 31\nhbm 0\n")
    write(root, mux, b"0\n")

    # --png: once, the MCU's panel frame.
    out = os.path.join(root, "once.png")
    result = subprocess.run([screen, "--root", root, "--png", out], capture_output=True, text=True)
    check(result.returncode == 0, "--png ends with 0: %s" % result.stderr)
    with open(out, "rb") as f:
        check(decode_png(f.read()) == (480, 480, panel), "--png holds the panel frame, every pixel")
    check("MCU, brightness 31, display idle" in result.stdout, "--png names the driver: " + result.stdout)
    check(subprocess.run([screen, "--root", os.path.join(root, "none"), "--png", out],
                         capture_output=True).returncode == 2, "--png without a root fails")
    result = subprocess.run([screen, "--root", root, "--png", root], capture_output=True, text=True)
    check(result.returncode == 1 and "EISDIR (21)" in result.stderr and "Traceback" not in result.stderr,
          "--png to a folder names the error: %d %s" % (result.returncode, result.stderr))

    env = dict(os.environ, VEK_SIM_INPUT_SCRIPT="/input.txt")
    server = subprocess.Popen([screen, "--root", root], stdout=subprocess.PIPE, text=True, env=env)
    try:
        line = server.stdout.readline()
        check(line.startswith("screen: http://127.0.0.1:"), "the address is printed: " + line)
        port = int(line.rsplit(":", 1)[1].strip("/\n"))
        taken = subprocess.run([screen, "--root", root, "--port", str(port)], capture_output=True, text=True,
                               timeout=30)
        check(taken.returncode == 1 and "EADDRINUSE (98)" in taken.stderr and "Traceback" not in taken.stderr,
              "a port in use is named: %d %s" % (taken.returncode, taken.stderr))

        status, headers, data = request(port, "GET", "/")
        check(status == 200 and b"<img id=\"screen\"" in data, "the page")
        status, headers, data = request(port, "GET", "/frame.png")
        check(status == 200 and headers.get("X-Screen-Driver") == "MCU", "the frame names the MCU")
        check(decode_png(data) == (480, 480, panel), "the frame is the panel's, every pixel")
        check(headers.get("X-Screen-Brightness") == "31" and headers.get("X-Screen-Mode") == "idle",
              "brightness and mode from the panel's record: %s" % headers)
        version = int(headers["X-Screen-Version"])

        # The application processor takes the panel: a waiting reader gets its
        # frame as soon as the mux changes.
        waiting = {}

        def wait():
            # The record and the mux are two files: a change of the record
            # alone (written first) wakes the reader too; it then waits on.
            seen = version
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline:
                answer = request(port, "GET", "/frame.png?after=%d" % seen)
                waiting.setdefault("first", answer)
                seen = int(answer[1].get("X-Screen-Version", seen))
                if answer[1].get("X-Screen-Driver") == "AP":
                    break
            waiting["answer"] = answer
            waiting["at"] = time.monotonic()

        reader = threading.Thread(target=wait)
        reader.start()
        time.sleep(0.3)
        check("first" not in waiting, "the reader waits while nothing changes")
        write(root, "run/panel_record.txt", b"awake 1\ndisplay_on 1\nidle 0\nbrightness 200\nhbm 0\n")
        write(root, mux, b"1\n")
        changed = time.monotonic()
        reader.join(30)
        status, headers, data = waiting["answer"]
        check(headers.get("X-Screen-Driver") == "AP" and int(headers["X-Screen-Version"]) > version,
              "the waiting reader sees the AP: %s" % headers)
        check(decode_png(data) == (400, 400, ap), "the AP's frame, every pixel")
        check(headers.get("X-Screen-Mode") == "on" and headers.get("X-Screen-Brightness") == "200",
              "the mode follows the record: %s" % headers)
        print("change seen after %.0f ms" % ((waiting["at"] - changed) * 1000))

        # Inputs arrive in the stimulus file one at a time, as the image takes
        # them (this test takes them in the image's place).
        script = os.path.join(root, "input.txt")
        taken = []

        def image():
            deadline = time.monotonic() + 20
            while len(taken) < 3 and time.monotonic() < deadline:
                if os.path.exists(script):
                    with open(script) as f:
                        taken.append(f.read().strip())
                    os.remove(script)
                time.sleep(0.05)

        player = threading.Thread(target=image)
        player.start()
        status, _, _ = request(port, "POST", "/input/side-button", "up", {"Content-Type": "text/plain"})
        check(status == 200, "the side button turns")
        status, _, _ = request(port, "POST", "/input/touch", "x=300&y=17")
        check(status == 200, "the touch is taken")
        player.join(30)
        check(taken[:1] == ["rsb 5"], "the side button's motion: %s" % taken)
        check(taken[1:] == ["touch 01 01 00 40 00 2c 01 11 00 20 00 03 04 01",
                            "touch 02 01 00 40 00 2c 01 11 00 20 00 03 04 02"],
              "a finger down then up at (300, 17): %s" % taken)

        # A watch that takes no input: the server says so.
        write(root, "input.txt", b"rsb 1\n")
        status, _, data = request(port, "POST", "/input/side-button", "down")
        check(status == 503, "an input the image does not take: %d" % status)
        os.remove(script)

        # Bad input: each refused with a 4xx status, nothing written.
        for method, path, body, headers, host in [
            ("GET", "/nothing", None, {}, None),
            ("GET", "/?x=1", None, {}, None),
            ("GET", "/frame.png?after=x", None, {}, None),
            ("GET", "/frame.png?before=1", None, {}, None),
            ("GET", "/../run/panel_frame.rgb", None, {}, None),
            ("POST", "/", "up", {}, None),
            ("POST", "/frame.png", "up", {}, None),
            ("POST", "/input/side-button", "sideways", {}, None),
            ("POST", "/input/side-button", "up" * 100, {}, None),
            ("POST", "/input/touch", "x=480&y=0", {}, None),
            ("POST", "/input/touch", "x=-1&y=0", {}, None),
            ("POST", "/input/touch", "x=1&y=2&y=3", {}, None),
            ("POST", "/input/touch", "x=1", {}, None),
            ("POST", "/input/touch", "", {}, None),
            ("POST", "/input/side-button", "up", {"Origin": "http://example.org"}, None),
            ("GET", "/", None, {}, "example.org"),
            ("PUT", "/input/touch", "x=1&y=1", {}, None),
            ("DELETE", "/", None, {}, None),
            ("HEAD", "/", None, {}, None),
            ("OPTIONS", "/input/touch", None, {}, None),
        ]:
            status, _, _ = request(port, method, path, body, headers, host)
            check(400 <= status < 500, "%s %s %r %s %s: %d" % (method, path, body, headers, host, status))
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        connection.putrequest("POST", "/input/side-button", skip_accept_encoding=True)
        connection.endheaders()
        status = connection.getresponse().status
        check(status == 411, "a POST without a length: %d" % status)
        check(not os.path.exists(script), "bad input writes no stimulus")

        # Loopback only: no other address of this machine answers.
        others = set()
        try:
            for info in socket.getaddrinfo(socket.gethostname(), None, socket.AF_INET):
                if not info[4][0].startswith("127."):
                    others.add(info[4][0])
        except OSError:
            pass
        for address in others:
            with socket.socket() as s:
                s.settimeout(2)
                check(s.connect_ex((address, port)) != 0, "no answer on %s" % address)
        with open("/proc/net/tcp") as f:
            listening = [l.split() for l in f.readlines()[1:] if l.split()[3] == "0A"]
        ours = [l[1] for l in listening if int(l[1].split(":")[1], 16) == port]
        check(ours == ["0100007F:%04X" % port], "listens on 127.0.0.1 only: %s" % ours)
    finally:
        server.terminate()
        server.wait(30)

print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
