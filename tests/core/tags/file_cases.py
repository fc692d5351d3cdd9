"""Writes the SHA-256 digests of the copy tests' source files.

The bytes follow the same formula as patternByte in FileTagsTest.cpp, so a
copy that drops, repeats or reorders a chunk gives another digest.
"""
import hashlib
import sys

SIZES = [0, 1048576, 1048577, 3 * 1048576]


def pattern(size):
    return bytes(((i * 7) + ((i >> 8) * 13) + (i >> 16)) & 0xFF for i in range(size))


with open(sys.argv[1], "w") as out:
    for size in SIZES:
        out.write('{%d, "%s"},\n' % (size, hashlib.sha256(pattern(size)).hexdigest()))
