#!/usr/bin/env python3
"""Parses statistics atom records (u32 id, u8 count, type letters, packed
little-endian values; strings as u32 length and bytes) and checks the fall
atom and the string atom written by atom_dump.cc."""
import struct
import sys

SIZES = {"I": "<i", "F": "<f", "L": "<q"}


def parse(data, offset):
    atom_id, count = struct.unpack_from("<IB", data, offset)
    offset += 5
    types = data[offset:offset + count].decode("ascii")
    offset += count
    values = []
    for code in types:
        if code == "S":
            (length,) = struct.unpack_from("<I", data, offset)
            offset += 4
            values.append(data[offset:offset + length])
            offset += length
        else:
            fmt = SIZES[code]
            values.append(struct.unpack_from(fmt, data, offset)[0])
            offset += struct.calcsize(fmt)
    return atom_id, types, values, offset


def main():
    data = open(sys.argv[1], "rb").read()
    atom_id, types, values, offset = parse(data, 0)
    assert atom_id == 100054, atom_id
    assert types == "LLLIIIIIFF", types
    assert values[0] == 123456789012, values
    assert values[1:5] == [-1, -1, -1, -1], values
    assert values[5:8] == [3, 2, 1], values
    assert abs(values[8] - 0.75) < 1e-7 and abs(values[9] - 0.5) < 1e-7, values
    atom_id, types, values, offset = parse(data, offset)
    assert (atom_id, types, values) == (100102, "SI", [b"sensors", 512]), (atom_id, types, values)
    assert offset == len(data), (offset, len(data))
    print("2 atoms parsed")


if __name__ == "__main__":
    main()
