#!/usr/bin/env python3
"""Runs the demo headless and checks that it played to its end: exit status
0, the headless notice, and the trace of the scenario's last lines. A second
instance started meanwhile finds the single-instance lock held and leaves at
once with status 0; without its pack the program fails with one error box.
The saves land in the data folder given to the run; a third run finds the
count of runs in the global save."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

program = sys.argv[1]
with tempfile.TemporaryDirectory() as runtime:
    # A lock folder of this run's own: other runs of the demo do not count.
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, XDG_DATA_HOME=os.path.join(runtime, "data"))
    # The display libraries SDL loads keep their allocations until the
    # process ends; the engine's own leaks are the unit tests' to find.
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS", ""), "detect_leaks=0"]))
    start = time.monotonic()
    first = subprocess.Popen([program], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    time.sleep(0.5)
    second_start = time.monotonic()
    second = subprocess.run([program], capture_output=True, timeout=30, env=env)
    second_time = time.monotonic() - second_start
    out, err = first.communicate(timeout=100)
    elapsed = time.monotonic() - start
    saves = os.path.join(runtime, "data", "tolvane-demo")
    saved = sorted(os.path.relpath(os.path.join(d, f), saves) for d, _, files in os.walk(saves) for f in files)
    third = subprocess.run([program], capture_output=True, timeout=100, env=env)
    # Without its pack the program cannot boot: one error box, on standard
    # error too, and a failing status.
    alone = os.path.join(runtime, "alone")
    os.mkdir(alone)
    shutil.copy(program, alone)
    broken = subprocess.run([os.path.join(alone, os.path.basename(program))], capture_output=True, timeout=60,
                            env=env)

err = err.decode("utf-8", "replace")
failures = []
if first.returncode != 0:
    failures.append(f"exit status {first.returncode}")
if "headless on SDL's offscreen video driver" not in err:
    failures.append("no headless notice")
for expected in ("t.chapter", "t.buttonskipped", "t.pictures", "t.saveload", "t.sound", "t.layermovies",
                 "t.movies", "t.linkskipped", "t.dialogue", "t.finished", "[return]",
                 'data="$g.runs + 1"(1)'):
    if expected not in err:
        failures.append(f"no trace of {expected}")
if elapsed < 1.2:
    failures.append(f"ended after {elapsed:.2f} s, before its waits")
if second.returncode != 0 or b"main.iet(" in second.stderr or second_time > 5:
    failures.append(f"second instance: status {second.returncode} after {second_time:.2f} s: "
                    + second.stderr.decode("utf-8", "replace"))
broken_err = broken.stderr.decode("utf-8", "replace")
if broken.returncode == 0 or broken_err.count("起動エラー") != 1 or "起動スクリプトの読み込みに失敗しました" not in broken_err:
    failures.append(f"without a pack: status {broken.returncode}: {broken_err}")
for expected in ("saveg.dat", "system.dat", os.path.join("slots", "demo.dat")):
    if expected not in saved:
        failures.append(f"no {expected} among the saves {saved}")
if 'data="$g.runs + 1"(2)' not in third.stderr.decode("utf-8", "replace"):
    failures.append("the third run did not count two runs before it")
if failures:
    print(err)
    print("; ".join(failures))
    sys.exit(1)
print(f"demo ran to its end in {elapsed:.2f} s; a second instance left after {second_time:.2f} s")
