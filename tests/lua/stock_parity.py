#!/usr/bin/env python3
"""Runs Lua's own sample scripts under our Lua build and under Debian's stock
lua5.1 and compares what they print. Our build rounds numbers to integers
half to even (as the original 32-bit engine did), so the only expected
differences are the rounding cases listed below."""
import os
import re
import subprocess
import sys
import tempfile

ours, stock, test_dir = sys.argv[1:4]

# script -> (arguments, stdin text or None for the script itself, masks)
# A mask is a regular expression whose matches are blanked in both outputs:
# the parts that depend on the clock.
SCRIPTS = {
    "bisect.lua": ([], "", []),
    "cf.lua": ([], "", []),
    "echo.lua": (["one", "two words"], "", []),
    "env.lua": ([], "", []),
    "factorial.lua": ([], "", []),
    "fib.lua": ([], "", [r"\t[0-9.e-]+\t(?=[0-9]+\n)"]),
    "fibfor.lua": ([], "", []),
    "globals.lua": ([], "", []),
    "hello.lua": ([], "", []),
    "life.lua": ([], "", []),
    "luac.lua": (["hello.lua"], "", []),
    "printf.lua": ([], "", [r"on .*"]),
    "readonly.lua": ([], "", []),
    "sieve.lua": ([], "", []),
    "sort.lua": ([], "", []),
    "table.lua": ([], "a b c\nb c d\nc\n", []),
    "trace-calls.lua": ([], "", []),
    "trace-globals.lua": ([], "", []),
    "xd.lua": ([], None, []),
}

# Where the two builds must differ: (chunk, stock output, our output).
ROUNDING = [
    ("print(('abc'):sub(1.5))", "abc\n", "bc\n"),
    ("print(('abcdef'):sub(3.5))", "cdef\n", "def\n"),
    ("print(('x'):rep(2.5))", "xx\n", "xx\n"),
    ("print(('x'):rep(3.5))", "xxx\n", "xxxx\n"),
    ("print(string.char(65.7))", "A\n", "B\n"),
]


def run(interp, args, stdin, cwd):
    # argv[0] is the same for both so that error messages match.
    p = subprocess.run(["lua5.1"] + args, executable=interp, input=stdin.encode(), cwd=cwd,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    return p.returncode, p.stdout.decode("latin-1")


def main():
    failures = []
    for script, (args, stdin, masks) in sorted(SCRIPTS.items()):
        if stdin is None:
            with open(os.path.join(test_dir, script), encoding="latin-1") as f:
                stdin = f.read()
        results = []
        for interp in (stock, ours):
            with tempfile.TemporaryDirectory() as tmp:
                for name in os.listdir(test_dir):
                    os.symlink(os.path.join(test_dir, name), os.path.join(tmp, name))
                rc, out = run(interp, [script] + args, stdin, tmp)
                for m in masks:
                    out = re.sub(m, "<masked>", out)
                produced = os.path.join(tmp, "luac.out")
                extra = open(produced, "rb").read() if os.path.exists(produced) else b""
                results.append((rc, out, extra))
        if results[0] != results[1]:
            failures.append(f"{script}: stock gave {results[0][:2]!r}, ours gave {results[1][:2]!r}")
        else:
            print(f"same: {script}")
    for chunk, want_stock, want_ours in ROUNDING:
        with tempfile.TemporaryDirectory() as tmp:
            got = (run(stock, ["-e", chunk], "", tmp)[1], run(ours, ["-e", chunk], "", tmp)[1])
        if got != (want_stock, want_ours):
            failures.append(f"rounding {chunk}: expected {(want_stock, want_ours)!r}, got {got!r}")
        else:
            print(f"differs as expected: {chunk}")
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
