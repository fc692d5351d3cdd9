#!/usr/bin/python3
"""Reads a glyph cache dump's "index.dat": the entry count, then per entry
the face text (length and bytes), the eight key integers, the page number
and seven floats (offset x, offset y, advance, left, top, right, bottom),
all 4 bytes little-endian; the archive's frame table after them is not read.
Prints one line per entry: the face in hex, then the numbers.

usage: read_glyph_index.py <index.dat>
"""
import struct
import sys

data = open(sys.argv[1], "rb").read()
(count,) = struct.unpack_from("<I", data, 0)
pos = 4
print(count)
for _ in range(count):
    (length,) = struct.unpack_from("<I", data, pos)
    pos += 4
    face = data[pos:pos + length]
    pos += length
    key = struct.unpack_from("<8i", data, pos)
    pos += 32
    (page,) = struct.unpack_from("<I", data, pos)
    pos += 4
    numbers = struct.unpack_from("<7f", data, pos)
    pos += 28
    print(face.hex() or "-", *key, page, *("%.9g" % v for v in numbers))
