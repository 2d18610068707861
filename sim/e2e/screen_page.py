#!/usr/bin/env python3
"""Looks at sim/screen's page in a headless Chromium, as a person would.

    screen_page.py URL STEP...

Starts Chromium (a fresh profile, no background networking) on URL and runs
the steps in order in that one page:
  picture FILE   waits until the page shows a screen, then writes the
                 picture the page shows (its pixels, 3 bytes each, row by
                 row) to FILE; prints "picture <side> <driver> <brightness>
                 <mode>" as the page names them
  click ID       clicks the element ID (a mouse press and release at its
                 centre) and waits for the page's answer; prints "clicked ID"
  driver TEXT    waits until the page names TEXT as the panel's driver;
                 prints "driver TEXT"
Each wait lasts at most 60 s. Exit status 0 when every step did, 1 when one
did not (what failed is printed), 2 on a usage error.
"""
import argparse
import base64
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

LIMIT_MS = 60_000


class WebSocket:
    """The client end of one WebSocket (text messages)."""

    def __init__(self, port, path):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=90)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n"
                           "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n"
                           % (path, port, key)).encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise OSError("the browser closed the connection")
            head += chunk
        head, self.pending = head.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise OSError("no WebSocket: " + head.decode(errors="replace"))

    def _read(self, n):
        while len(self.pending) < n:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise OSError("the browser closed the connection")
            self.pending += chunk
        data, self.pending = self.pending[:n], self.pending[n:]
        return data

    def _frame(self, opcode, payload):
        head = bytes([0x80 | opcode])
        n = len(payload)
        if n < 126:
            head += bytes([0x80 | n])
        elif n < 1 << 16:
            head += bytes([0x80 | 126]) + n.to_bytes(2, "big")
        else:
            head += bytes([0x80 | 127]) + n.to_bytes(8, "big")
        mask = os.urandom(4)
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def send(self, text):
        self._frame(1, text.encode())

    def receive(self):
        message = b""
        while True:
            first, second = self._read(2)
            n = second & 0x7F
            if n == 126:
                n = int.from_bytes(self._read(2), "big")
            elif n == 127:
                n = int.from_bytes(self._read(8), "big")
            payload = self._read(n)
            opcode = first & 0x0F
            if opcode == 8:
                raise OSError("the browser closed the WebSocket")
            if opcode == 9:
                self._frame(10, payload)
                continue
            if opcode in (0, 1):
                message += payload
                if first & 0x80:
                    return message.decode()


class Page:
    """One page of the browser, over its DevTools protocol."""

    def __init__(self, socket_, session):
        self.ws = socket_
        self.session = session
        self.next_id = 100

    def call(self, method, **params):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "sessionId": self.session, "method": method,
                                 "params": params}))
        while True:
            answer = json.loads(self.ws.receive())
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError("%s: %s" % (method, answer["error"]))
                return answer["result"]

    def evaluate(self, script):
        result = self.call("Runtime.evaluate", expression=script, awaitPromise=True, returnByValue=True)
        if "exceptionDetails" in result:
            raise RuntimeError("script failed: %s" % result["exceptionDetails"])
        return result["result"].get("value")


WAIT = """
async function waitFor(ok) {
  const deadline = Date.now() + %d;
  for (;;) {
    const value = ok();
    if (value) return value;
    if (Date.now() > deadline) return null;
    await new Promise(done => setTimeout(done, 50));
  }
}
""" % LIMIT_MS

PICTURE = WAIT + """
(async () => {
  const img = document.getElementById("screen");
  if (!await waitFor(() => img.dataset.version && img.complete && img.naturalWidth)) return null;
  const canvas = document.createElement("canvas");
  canvas.width = img.naturalWidth;
  canvas.height = img.naturalHeight;
  const context = canvas.getContext("2d", {colorSpace: "srgb"});
  context.drawImage(img, 0, 0);
  const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
  const parts = [];
  for (let row = 0; row < canvas.height; row++) {
    const bytes = [];
    for (let x = 0; x < canvas.width; x++) {
      const at = (row * canvas.width + x) * 4;
      bytes.push(String.fromCharCode(data[at], data[at + 1], data[at + 2]));
    }
    parts.push(bytes.join(""));
  }
  const text = (name) => document.getElementById(name).textContent;
  return {side: canvas.width, pixels: btoa(parts.join("")), driver: text("driver"),
          brightness: text("brightness"), mode: text("mode")};
})()
"""


def start_browser(profile):
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    if browser is None:
        raise RuntimeError("no chromium")
    args = [browser, "--headless=new", "--user-data-dir=" + profile, "--remote-debugging-port=0",
            "--disable-background-networking", "--no-first-run", "--no-default-browser-check",
            "--disable-component-update", "--disable-sync", "--disable-extensions",
            "--force-color-profile=srgb", "--disable-gpu", "--window-size=800,800", "about:blank"]
    if os.geteuid() == 0:
        args.insert(1, "--no-sandbox")
    process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    port_file = os.path.join(profile, "DevToolsActivePort")
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        if os.path.exists(port_file):
            lines = open(port_file).read().split()
            if len(lines) == 2:
                return process, int(lines[0]), lines[1]
        if process.poll() is not None:
            raise RuntimeError("chromium ended with %d" % process.returncode)
        time.sleep(0.1)
    raise RuntimeError("chromium gave no DevTools port")


def run(url, steps):
    profile = tempfile.mkdtemp(prefix="screen_page_")
    process = None
    try:
        process, port, path = start_browser(profile)
        ws = WebSocket(port, path)
        browser = Page(ws, None)

        def browser_call(method, **params):
            browser.next_id += 1
            ws.send(json.dumps({"id": browser.next_id, "method": method, "params": params}))
            while True:
                answer = json.loads(ws.receive())
                if answer.get("id") == browser.next_id:
                    if "error" in answer:
                        raise RuntimeError("%s: %s" % (method, answer["error"]))
                    return answer["result"]

        target = browser_call("Target.createTarget", url="about:blank")["targetId"]
        session = browser_call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        page = Page(ws, session)
        page.call("Page.enable")
        page.call("Page.bringToFront")
        page.call("Page.navigate", url=url)
        # Asked again while the navigation replaces the blank page.
        deadline = time.monotonic() + LIMIT_MS / 1000
        while not page.evaluate("document.readyState === 'complete' && !!document.getElementById('screen')"):
            if time.monotonic() > deadline:
                print("the page did not load")
                return 1
            time.sleep(0.1)
        while steps:
            step, argument, steps = steps[0], steps[1], steps[2:]
            if step == "picture":
                shot = page.evaluate(PICTURE)
                if shot is None:
                    print("the page showed no screen")
                    return 1
                with open(argument, "wb") as f:
                    f.write(base64.b64decode(shot["pixels"]))
                print("picture %d %s %s %s" % (shot["side"], shot["driver"], shot["brightness"],
                                              shot["mode"].replace(" ", "_")))
            elif step == "click":
                # As a person would, once the page shows the screen.
                if not page.evaluate(WAIT + "waitFor(() => { const img = document.getElementById('screen'); "
                                     "return img.dataset.version && img.complete && img.naturalWidth; })"):
                    print("the page showed no screen")
                    return 1
                box = page.evaluate("(() => { const e = document.getElementById(%s); if (!e) return null; "
                                    "e.scrollIntoView({block: 'center'}); const b = e.getBoundingClientRect(); document.getElementById('answer')"
                                    ".textContent = 'sent'; return [b.left + b.width / 2, b.top + b.height / 2]; })()"
                                    % json.dumps(argument))
                if box is None:
                    print("no element %s" % argument)
                    return 1
                page.call("Input.dispatchMouseEvent", type="mouseMoved", x=box[0], y=box[1])
                for kind in ("mousePressed", "mouseReleased"):
                    page.call("Input.dispatchMouseEvent", type=kind, x=box[0], y=box[1], button="left",
                              buttons=1 if kind == "mousePressed" else 0, clickCount=1)
                answer = page.evaluate(WAIT + "waitFor(() => { const t = document.getElementById('answer')"
                                       ".textContent; return t === 'sent' ? null : (t || 'ok'); })")
                if answer != "ok":
                    print("the click on %s was answered: %s" % (argument, answer))
                    return 1
                print("clicked %s" % argument)
            elif step == "driver":
                if not page.evaluate(WAIT + "waitFor(() => document.getElementById('driver').textContent"
                                     " === %s)" % json.dumps(argument)):
                    print("the page never named %s" % argument)
                    return 1
                print("driver %s" % argument)
            sys.stdout.flush()
        return 0
    finally:
        if process is not None:
            process.terminate()
            try:
                process.wait(20)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        shutil.rmtree(profile, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n")[0], formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog=__doc__.split("\n\n", 2)[2])
    parser.add_argument("url", metavar="URL")
    parser.add_argument("steps", metavar="STEP", nargs="+")
    args = parser.parse_args()
    steps = args.steps
    if len(steps) % 2 or any(s not in ("picture", "click", "driver") for s in steps[::2]):
        parser.error("each step is picture FILE, click ID or driver TEXT")
    try:
        return run(args.url, steps)
    except (OSError, RuntimeError) as error:
        print("screen_page: %s" % error)
        return 1


if __name__ == "__main__":
    sys.exit(main())
