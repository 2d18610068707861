#!/usr/bin/env python3
"""Writes the NN model-container fixtures: containers of sub-models with
their chunks and accelerator blobs, in the container's little-endian layout.

    gen_nn_models.py OUTDIR   writes every fixture into OUTDIR
    gen_nn_models.py --check OUTDIR   exits 1 when a file differs

The accelerator blob is the simulated accelerator's format: magic "NPXB",
u32 op (0 identity, 1 constant mask, 2 scale), u32 value, u32 input count,
u32 output count, then per tensor u32 element count and u32 element bytes.
"""
import argparse
import struct
import sys
from pathlib import Path

SIGNATURE = b"sonvyresonvyre00"


def blob(op=0, value=0, inputs=((161, 4),), outputs=((161, 2),)):
    out = b"NPXB" + struct.pack("<IIII", op, value, len(inputs), len(outputs))
    for count, size in list(inputs) + list(outputs):
        out += struct.pack("<II", count, size)
    return out


def chunk(tag, ctype, data):
    return struct.pack("<HHI", tag, ctype, len(data)) + data


def sub_model(kind, chunks, payload, count=None, payload_offset=None, payload_size=None):
    body = b"".join(chunks)
    # Payload at 8 + p: the chunks start at 16, so p = 8 + len(chunks).
    p = 8 + len(body) if payload_offset is None else payload_offset
    s = len(payload) if payload_size is None else payload_size
    n = len(chunks) if count is None else count
    head = struct.pack("<HhIII", kind, n, p, s, 0)
    return head + body + payload


def container(subs, alignment=16, header=(1, 2), sizes=None):
    n = len(subs)
    out = SIGNATURE + struct.pack("<HHHH", header[0], header[1], alignment, n) + bytes(8)
    sizes = [len(s) for s in subs] if sizes is None else sizes
    out += b"".join(struct.pack("<I", v) for v in sizes)
    if alignment:
        while len(out) % alignment:
            out += b"\0"
    return out + b"".join(subs)


def descriptor(w0, w1, cost, w4):
    return struct.pack("<8I", w0, w1, cost, 0, w4, 0, 0, 0)


def fixtures():
    mask = blob(op=1, value=16384, inputs=((161, 4), (161, 4)), outputs=((161, 2), (1, 4)))
    detector = blob(op=2, value=2, inputs=((320, 2),), outputs=((2, 4),))
    f = {}
    # A kind-2 mask runner and the detector models, both with descriptors.
    f["kind2_detector.bin"] = container([
        sub_model(2, [chunk(7, 1, descriptor(0x11, 0x22, 900, 0x44))], mask),
        sub_model(3, [chunk(8, 1, descriptor(0x55, 0x66, 1200, 0x77)),
                      chunk(9, 3, struct.pack("<II", 300, 700))], detector),
    ])
    f["kind1.bin"] = container([
        sub_model(1, [chunk(1, 1, descriptor(1, 2, 500, 4))],
                  blob(op=0, inputs=((257, 4),), outputs=((257, 2),))),
    ])
    f["kind4.bin"] = container([
        sub_model(4, [chunk(1, 1, descriptor(1, 2, 800, 4))], mask),
    ])
    # Two type-1 chunks: the second wins.
    f["two_descriptors.bin"] = container([
        sub_model(2, [chunk(1, 1, descriptor(1, 1, 100, 1)),
                      chunk(2, 1, descriptor(2, 2, 200, 2))], mask),
    ])
    f["detector_first.bin"] = container([sub_model(3, [chunk(1, 1, descriptor(0, 0, 10, 0))],
                                                   detector)])
    f["no_chunks.bin"] = container([sub_model(2, [], mask)])
    # Parameter seeds of the library's fuzz target: a rate byte, then
    # records of a PID choice (its index in the target's list), a 16-bit size
    # and the payload.
    pids = [3, 5, 9, 11, 13, 15, 19, 39, 42, 44, 46, 48, 50, 58, 0x1005, 0x1007, 0x1009,
            0x100B, 0x1016, 0x1020, 0x1024, 0x1026, 0x1028, 0x2006, 0x200A, 0xEEED]

    def record(pid, payload):
        return struct.pack("<BH", pids.index(pid), len(payload)) + payload

    rec5 = struct.pack("<I", 3) + bytes(36) + struct.pack("<h", 128) + bytes(50)
    f["params/echo_canceller.bin"] = bytes([0]) + b"".join([
        record(3, struct.pack("<Ihhhh", (1 << 3) | (1 << 5), 0, 0, 0, 0)),
        record(5, rec5),
        record(0x1005, struct.pack("<i", -3000)),
        record(0x1009, struct.pack("<I", 3)),
    ])
    f["params/network.bin"] = bytes([2 | 4]) + b"".join([
        record(3, struct.pack("<Ihhhh", (1 << 24) | (1 << 23), 0, 0, 0, 0)),
        record(39, f["kind2_detector.bin"]),
        record(42, struct.pack("<7I", 1, 0, 0, 0, 0, 0, 0)),
        record(0x100B, struct.pack("<hhhhhhII", 1, 20, 100, 3, 50, 10, 1000, 2000)),
    ])
    rec1016 = bytearray(220)
    struct.pack_into("<h", rec1016, 30, 40)
    f["params/post_filter.bin"] = bytes([1]) + b"".join([
        record(0x1016, bytes(rec1016)),
        record(13, struct.pack("<IIII", 1 << 12, 9000, 1000, 2000) + bytes(56)),
        record(15, struct.pack("<I", 1) + bytes(200)),
    ])
    # The spectral path's suppressor: record 11's noise scale, record 13's
    # region bins (Hz), factors, floor, offset and weights, at 16 kHz.
    rec11 = bytearray(84)
    struct.pack_into("<h", rec11, 70, 4096)
    rec13 = bytearray(72)
    struct.pack_into("<III", rec13, 4, 500, 1000, 4000)
    struct.pack_into("<hhh", rec13, 16, 32767, 32767, 32767)
    struct.pack_into("<h", rec13, 38, 1638)
    struct.pack_into("<hhh", rec13, 44, 4096, 16384, 8192)
    f["params/spectral_suppressor.bin"] = bytes([1]) + b"".join([
        record(3, struct.pack("<Ihhhh", (1 << 5) | (1 << 23) | (1 << 30), 0, 0, 0, 0)),
        record(11, bytes(rec11)),
        record(13, bytes(rec13)),
    ])
    return f


def main(argv):
    parser = argparse.ArgumentParser(description="Writes the NN model-container fixtures.")
    parser.add_argument("--check", action="store_true",
                        help="compare with the fixtures in OUT instead of writing them")
    parser.add_argument("out", metavar="OUT", help="the fixtures' folder")
    args = parser.parse_args(argv[1:])
    check = args.check
    out = Path(args.out)
    bad = False
    for name, data in fixtures().items():
        path = out / name
        if check:
            if not path.exists() or path.read_bytes() != data:
                print(f"{path} is stale")
                bad = True
        else:
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(data)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
