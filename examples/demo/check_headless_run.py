#!/usr/bin/env python3
"""Runs the demo headless and checks that it played to its end: exit status
0, the headless notice, and the trace of the scenario's last lines."""
import subprocess
import sys
import time

start = time.monotonic()
run = subprocess.run([sys.argv[1]], capture_output=True, timeout=100)
elapsed = time.monotonic() - start
err = run.stderr.decode("utf-8", "replace")
failures = []
if run.returncode != 0:
    failures.append(f"exit status {run.returncode}")
if "headless on SDL's offscreen video driver" not in err:
    failures.append("no headless notice")
for expected in ("t.chapter", "t.finished", "return"):
    if expected not in err:
        failures.append(f"no trace of {expected}")
if elapsed < 1.2:
    failures.append(f"ended after {elapsed:.2f} s, before its waits")
if failures:
    print(err)
    print("; ".join(failures))
    sys.exit(1)
print(f"demo ran to its end in {elapsed:.2f} s")
