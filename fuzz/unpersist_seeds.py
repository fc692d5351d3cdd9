#!/usr/bin/env python3
"""Writes the deep and damaged seeds of unpersist_fuzz into its corpus.

Deep chains are recipes (see UnpersistFuzz.cpp): 'R', a 24-bit repeat
count, 16-bit prefix and middle lengths, then the prefix, the middle and
the rest. One chain is also written out in full, so that the fuzzer's
inputs may grow that long. The damaged coroutine is the "coroutine" seed
with its yield call expecting 2^31 - 1 results.
"""

import os
import struct
import sys

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "unpersist_fuzz")

PERMANENT = 101
TABLE, USERDATA, UPVALUE = 5, 7, 10


def ints(*values):
    return struct.pack("<%di" % len(values), *values)


NIL = ints(0, 0)

# One record of each kind that the next record completes.
CHAINS = {
    "deep-permanents": ints(1, 1, PERMANENT),
    "deep-table-special-forms": ints(1, 1, TABLE, 1),
    "deep-userdata-special-forms": ints(1, 1, USERDATA, 1),
    "deep-metatables": ints(1, 1, TABLE, 0),
    "deep-keys": ints(1, 1, TABLE, 0) + NIL,
    "deep-upvalues": ints(1, 1, UPVALUE),
}


def recipe(prefix, middle, count, rest):
    return b"R" + struct.pack("<I", count)[:3] + struct.pack("<HH", len(prefix), len(middle)) + prefix + middle + rest


def many_results(coroutine):
    """The coroutine seed with its last frame's result count made huge."""
    at = coroutine.find(ints(4, 1, 0))
    if at < 0:
        sys.exit("the coroutine seed has no frame list of four frames")
    last = at + 4 + 3 * 20
    return coroutine[:last + 12] + ints(0x7FFFFFFF) + coroutine[last + 16:]


def main():
    seeds = {name: recipe(b"", level, 100000, NIL) for name, level in CHAINS.items()}
    seeds["deep-keys-written-out"] = CHAINS["deep-keys"] * 4000 + NIL
    with open(os.path.join(CORPUS, "coroutine"), "rb") as f:
        seeds["coroutine-many-results"] = many_results(f.read())
    for name, data in seeds.items():
        with open(os.path.join(CORPUS, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
