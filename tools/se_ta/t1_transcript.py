#!/usr/bin/env python3
"""Checks the T=1 blocks se_access_ta logged ("TEETX"/"TEERX" hex dumps in a
TEE log) on their own terms: every EDC (LRC or CRC-16/X-25; a received
block whose EDC fails must be answered with an R-block for an EDC error and
then counts for nothing), the N(S)
sequence of I-blocks each way, the acknowledgement of every chained block,
and that StrongBox traffic was logged by length only. With --secrets FILE
(the TEE's StrongBox state: two flag bytes, base key, boot record) it also
checks that no 8 bytes of a secret appear in any log given.

  t1_transcript.py TEE_LOG [--secrets FILE] [--also LOG]...
Exit status 0 when all holds; the faults found are printed."""
import re
import sys

DUMP = re.compile(r"\b(TEETX|TEERX): (?:\[(\d{3})([\]>])|<\.\.\.([\]>]))([0-9A-F]*)$")
WITHHELD = re.compile(r"\b(TEETX|TEERX): \[(\d{3})\] withheld$")


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
    return crc ^ 0xFFFF


def frames(lines):
    """(direction, bytes or None for a withheld frame, announced length)."""
    current = {}
    for line in lines:
        m = WITHHELD.search(line)
        if m:
            yield m.group(1), None, int(m.group(2))
            continue
        m = DUMP.search(line)
        if not m:
            continue
        title, total, mark1, mark2, hexpart = m.groups()
        if total is not None:
            current[title] = [int(total), hexpart]
        elif title in current:
            current[title][1] += hexpart
        else:
            continue
        if (mark1 or mark2) == "]":
            total, text = current.pop(title)
            yield title, bytes.fromhex(text), total


def decode(block):
    """(pcb, inf, edc_ok) of a whole block, or None when it does not parse."""
    if len(block) < 4:
        return None
    pcb = block[1]
    if pcb & 0x80 == 0 and block[2] == 0xFF and len(block) >= 6:
        length, start = block[3] << 8 | block[4], 5
    else:
        length, start = block[2], 3
    body = block[: start + length]
    inf = block[start : start + length]
    edc = block[start + length :]
    if len(edc) == 1:
        lrc = 0
        for b in body[1:]:
            lrc ^= b
        return pcb, inf, lrc == edc[0]
    if len(edc) == 2:
        value = crc16(body[1:])
        return pcb, inf, edc[0] == value & 0xFF and edc[1] == value >> 8
    return None


def check(lines):
    faults = []
    tx_ns = rx_ns = 0  # N(S) expected next, each way
    pending = None  # what must answer the last chained block
    corrupt = None  # a received block with a bad EDC, to be rejected next
    seen = 0
    for number, (title, block, total) in enumerate(frames(lines), 1):
        seen += 1
        where = f"frame {number} ({title})"
        if corrupt is not None:
            # A block received with a bad EDC is answered with R(EDC error).
            if title != "TEETX" or block is None or len(block) < 2 or block[1] & 0xC3 != 0x81:
                faults.append(f"{corrupt}: bad EDC not answered with an R-block (EDC error)")
            corrupt = None
        if block is None:
            continue  # StrongBox traffic: length only, by design
        if total > 762:
            continue  # dump cut at 762 bytes
        parsed = decode(block)
        if parsed is None:
            faults.append(f"{where}: does not parse: {block.hex()}")
            continue
        pcb, inf, edc_ok = parsed
        if not edc_ok and title == "TEERX":
            corrupt = where  # the element's fault: the TEE must reject it
            continue
        if not edc_ok:
            faults.append(f"{where}: bad EDC: {block.hex()}")
        if title == "TEETX" and pcb & 0x80 == 0 and len(inf) >= 2 and inf[0] & 0x80 and inf[1] in (0xDE, 0xDC, 0x06, 0x04):
            faults.append(f"{where}: a StrongBox command logged in full")
        if pending is not None:
            want_title, want_nr = pending
            if title == want_title and pcb & 0xC0 == 0x80:
                if (pcb >> 4) & 1 != want_nr:
                    faults.append(f"{where}: acknowledgement N(R) {(pcb >> 4) & 1}, want {want_nr}")
                pending = None
            elif title == want_title and pcb in (0xC3, 0xE3):
                pass
            elif title == want_title:
                faults.append(f"{where}: a chained block went unacknowledged")
                pending = None
        if pcb & 0x80 == 0:
            ns = (pcb >> 6) & 1
            chained = pcb & 0x20 != 0
            if title == "TEETX":
                if ns != tx_ns:
                    faults.append(f"{where}: N(S) {ns}, want {tx_ns}")
                tx_ns = ns ^ 1
                if chained:
                    pending = ("TEERX", tx_ns)
            else:
                if ns != rx_ns:
                    faults.append(f"{where}: N(S) {ns}, want {rx_ns}")
                rx_ns = ns ^ 1
                if chained:
                    pending = ("TEETX", rx_ns)
        elif title == "TEERX" and pcb in (0xE4, 0xE5, 0xE6, 0xE0):
            tx_ns = rx_ns = 0  # the link starts again
    if seen == 0:
        faults.append("no T=1 blocks logged")
    return faults


def main(argv):
    if not argv:
        print(__doc__)
        return 2
    log = argv[0]
    secrets = None
    others = []
    rest = argv[1:]
    while rest:
        if rest[0] == "--secrets" and len(rest) > 1:
            secrets = rest[1]
        elif rest[0] == "--also" and len(rest) > 1:
            others.append(rest[1])
        else:
            print(__doc__)
            return 2
        rest = rest[2:]
    with open(log, errors="replace") as f:
        lines = f.read().splitlines()
    faults = check(lines)
    if secrets:
        with open(secrets, "rb") as f:
            state = f.read()
        texts = []
        for path in [log] + others:
            with open(path, errors="replace") as f:
                texts.append(re.sub(r"[^0-9A-Fa-f]", "", f.read()).upper())
        for name, secret in (("base key", state[2:34]), ("boot record", state[34:66])):
            for at in range(0, len(secret) - 7):
                piece = secret[at : at + 8].hex().upper()
                if any(piece in text for text in texts):
                    faults.append(f"8 bytes of the {name} are in a log")
                    break
    for fault in faults:
        print(fault)
    print(f"{'FAIL' if faults else 'OK'}: {sum(1 for _ in frames(lines))} blocks checked")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
