#!/usr/bin/env python3
"""Runs the demo's debug scenario headless and drives it as a developer
would, with curl: the page from the game's data, the variables, the script
position, Lua run in the game (which also ends the scenario), a request
naming another site refused, and a listening socket on loopback only."""
import os
import socket
import subprocess
import sys
import tempfile
import time


def free_port():
    """A port the kernel hands out as free, within the range the debug tag
    takes (1024 to 49151); every socket stays bound until one fits, so no
    candidate comes back twice."""
    held = []
    try:
        for _ in range(256):
            holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            held.append(holder)
            holder.bind(("127.0.0.1", 0))
            port = holder.getsockname()[1]
            if 1024 <= port <= 49151:
                return port
    finally:
        for holder in held:
            holder.close()
    sys.exit("no free port between 1024 and 49151")


# Two runs at once on one machine each get a port of their own.
PORT = free_port()
program = sys.argv[1]
base = "http://127.0.0.1:%d" % PORT


def curl(path, *extra):
    done = subprocess.run(["curl", "-s", "--path-as-is", "--max-time", "20", "-w", "\n%{http_code}", *extra,
                           base + path], capture_output=True, timeout=30)
    body, _, code = done.stdout.decode("utf-8", "replace").rpartition("\n")
    return int(code or 0), body


failures = []
with tempfile.TemporaryDirectory() as runtime:
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS", ""), "detect_leaks=0"]))
    game = subprocess.Popen([program, "-port", str(PORT)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    try:
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", PORT), timeout=1).close()
                break
            except OSError:
                time.sleep(0.1)
        else:
            failures.append("nothing listened on %d" % PORT)
        if not failures:
            code, page = curl("/")
            if code != 200 or "Tolvane debug" not in page or "/lua/" not in page:
                failures.append("page: %d %s" % (code, page[:200]))
            code, variables = curl("/var")
            if code != 200 or '"t.greeting": "debug server on"' not in variables:
                failures.append("var: %d %s" % (code, variables[:400]))
            code, trace = curl("/trace")
            if code != 200 or not trace.startswith("debug.iet("):
                failures.append("trace: %d %s" % (code, trace))
            chunk = 'function hello(e) e:setHttpResponse("hello from Lua at frame " .. e:getFrameNumber()) end'
            code, answer = curl("/lua/hello", "--data-binary", chunk)
            if code != 200 or not answer.startswith("hello from Lua at frame "):
                failures.append("lua: %d %s" % (code, answer))
            code, _ = curl("/var", "-H", "Host: evil.example")
            if code != 403:
                failures.append("foreign host answered %d" % code)
            listening = subprocess.run(["ss", "-ltnH"], capture_output=True, timeout=30).stdout.decode()
            lines = [line for line in listening.splitlines() if (":%d " % PORT) in line]
            if not lines or any(("127.0.0.1:%d" % PORT) not in l and ("[::1]:%d" % PORT) not in l for l in lines):
                failures.append("listening: %r" % lines)
            quit_chunk = "function quit(e) e:tag({'var', name = 't.quit', data = '1'}) end"
            code, _ = curl("/lua/quit", "--data-binary", quit_chunk)
            if code != 200:
                failures.append("quit answered %d" % code)
        out, err = game.communicate(timeout=60)
    finally:
        if game.poll() is None:
            game.kill()
            game.wait()
err = err.decode("utf-8", "replace")
if game.returncode != 0:
    failures.append("exit status %d" % game.returncode)
if "t.finished" not in err:
    failures.append("the scenario did not reach its end")
if failures:
    print(err[-3000:])
    print("; ".join(failures))
    sys.exit(1)
print("debug scenario served its page, variables, trace and Lua, and ended")
