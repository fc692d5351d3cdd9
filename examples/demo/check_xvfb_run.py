#!/usr/bin/env python3
"""Runs the demo on a display server of its own (Xvfb) with a long button
wait, clicks the pictures scene's button with xdotool once the scene waits
for it, then the dialogue's colour link, and checks that the click's branch
and the link's label ran and the game played to its end. The scenes' own
screenshots (mid-tween, after the tween set, the layer movies over the
pictures, the dialogue and its links), the negated picture it saves, a
capture of the window after the click and a capture of the window as the
full-window movie starts go into the output folder. A second run with the
software renderer ("-fsr") saves the dialogue's screenshots again: they
must match the OpenGL ones within TOLERANCE.

    check_xvfb_run.py PROGRAM OUTPUT_FOLDER

Exits 77 (skipped) without Xvfb, xdotool or ImageMagick's import."""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import threading

SKIPPED = 77
# The button's centre in game pixels: left 460, top 300, 120 x 40.
BUTTON = (520, 320)
# The dialogue's colour link "町に残る": seven full-width advances of 22
# pixels into the text box at 40, 246, on its first line below the ruby band.
LINK = (216, 265)
# The two renderers blend and filter on their own: the mean difference of a
# channel stays below MEAN_LEVELS, and at most SHARE_DIFFERENT of the pixels
# differ by more than FAR_LEVELS in a channel.
MEAN_LEVELS = 2.0
FAR_LEVELS = 48
SHARE_DIFFERENT = 0.01
SCREENSHOTS = ("dialogue", "links")


def start_display():
    """A free display number with Xvfb on it; (server, display)."""
    # Above the numbers the C++ display tests take, so that runs side by side
    # never meet on one server.
    for number in range(400 + os.getpid() % 100, 700):
        if os.path.exists(f"/tmp/.X{number}-lock"):
            continue
        display = f":{number}"
        server = subprocess.Popen(["Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        env = dict(os.environ, DISPLAY=display)
        for _ in range(100):
            if server.poll() is not None:
                break
            # Answered, and by this server: one that lost the number to
            # another has ended by then.
            if subprocess.run(["xdpyinfo"], env=env, capture_output=True).returncode == 0 and server.poll() is None:
                return server, display
            try:
                server.wait(timeout=0.05)
            except subprocess.TimeoutExpired:
                pass
        server.kill()
        server.wait()
    return None, None


def compare(a, b):
    """(mean channel difference, share of pixels far apart) of two PNGs."""
    from PIL import Image, ImageChops
    first = Image.open(a).convert("RGB")
    second = Image.open(b).convert("RGB")
    if first.size != second.size:
        return 255.0, 1.0
    diff = ImageChops.difference(first, second)
    histogram = diff.histogram()
    pixels = first.size[0] * first.size[1]
    # Three bands of 256 levels.
    mean = sum((i % 256) * count for i, count in enumerate(histogram)) / (3 * pixels)
    far = sum(1 for p in diff.getdata() if max(p) > FAR_LEVELS)
    return mean, far / pixels


def click_until(env, window, point, trace, answers):
    """Holds the button at point until one of the answers shows or a while
    has passed, then lets go (a release may be what decides); a missed click
    is tried again."""
    for _ in range(20):
        subprocess.run(["xdotool", "mousemove", "--window", window, str(point[0]), str(point[1]), "mousedown", "1"],
                       env=env, timeout=30)
        trace.wait_for(answers, 1)
        subprocess.run(["xdotool", "mouseup", "1"], env=env, timeout=30)
        if trace.wait_for(answers, 2) is not None:
            return True
    return False


class Trace:
    """The program's standard error, line by line, with waits for a text."""

    def __init__(self, stream):
        self.lines = []
        self.ended = False
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self.read, args=(stream,))
        self.reader.start()

    def read(self, stream):
        for raw in stream:
            with self.changed:
                self.lines.append(raw.decode("utf-8", "replace"))
                self.changed.notify_all()
        with self.changed:
            self.ended = True
            self.changed.notify_all()

    def has(self, text):
        return any(text in line for line in self.lines)

    def wait_for(self, texts, timeout):
        """The first of the texts that shows within the timeout, else None."""
        with self.changed:
            self.changed.wait_for(lambda: self.ended or any(self.has(t) for t in texts), timeout)
            return next((t for t in texts if self.has(t)), None)

    def text(self):
        with self.changed:
            return "".join(self.lines)


def main():
    program, output = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    if any(shutil.which(tool) is None for tool in ("Xvfb", "xdotool", "xdpyinfo", "import")):
        print("Xvfb, xdotool, xdpyinfo or import missing")
        return SKIPPED
    if output.exists():
        shutil.rmtree(output)
    output.mkdir(parents=True)
    server, display = start_display()
    if not server:
        print("no display server could be started")
        return 1
    failures = []
    movie_seen = False
    try:
        with tempfile.TemporaryDirectory() as folder:
            # A copy of its own, its saves in a data folder of its own.
            game = pathlib.Path(folder) / "game"
            game.mkdir()
            shutil.copy(program, game)
            shutil.copy(program.with_suffix(".pfs"), game)
            shutil.copytree(program.parent / "movies", game / "movies")
            env = dict(os.environ, DISPLAY=display, XDG_RUNTIME_DIR=folder, XDG_DATA_HOME=os.path.join(folder, "data"),
                       SDL_AUDIODRIVER="dummy")
            env.pop("SDL_VIDEODRIVER", None)
            env.pop("WAYLAND_DISPLAY", None)
            env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS", ""), "detect_leaks=0"]))
            run = subprocess.Popen([str(game / program.name), "-buttonwait", "60000"], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, env=env)
            trace = Trace(run.stderr)
            if trace.wait_for(["t.buttonwaits"], 90) is None:
                failures.append("the scene never waited for its button")
            else:
                found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(run.pid)],
                                       env=env, capture_output=True, text=True, timeout=30)
                window = found.stdout.split()[0] if found.stdout.split() else None
                if not window:
                    failures.append("no window of the program")
                # The program polls the button once a frame.
                if window:
                    click_until(env, window, BUTTON, trace, ["t.buttonpressed", "t.buttonskipped"])
                if trace.has("t.buttonpressed") and window:
                    subprocess.run(["import", "-window", window, str(output / "after_click.png")], env=env,
                                   timeout=60)
                # The full-window movie plays for 3 s from its tag; the window
                # is captured until a capture shows it (its title bar is
                # light grey where the scene has a dark face) or it has
                # ended. A look at it, not a measure.
                if window and trace.wait_for(['[video file="movies/opening.ogv"]'], 90):
                    for _ in range(30):
                        if trace.has("t.movies"):
                            break
                        capture = output / "full_window_movie.png"
                        subprocess.run(["import", "-window", window, str(capture)], env=env, timeout=60)
                        probe = subprocess.run(["convert", str(capture), "-format", "%[fx:int(255*minima.r)]",
                                                "-crop", "8x8+76+176", "info:"],
                                               capture_output=True, text=True, timeout=60).stdout.strip()
                        if probe.isdigit() and int(probe) > 200:
                            movie_seen = True
                            break
                if trace.wait_for(["t.linkwaits"], 90) is None:
                    failures.append("the dialogue never waited for its links")
                elif window:
                    click_until(env, window, LINK, trace, ["t.town", "t.linkskipped"])
            try:
                status = run.wait(timeout=120)
            except subprocess.TimeoutExpired:
                run.kill()
                status = run.wait()
            trace.reader.join()
            err = trace.text()
            if status != 0:
                failures.append(f"exit status {status}")
            if "t.buttonpressed" not in err:
                failures.append("the click's branch did not run")
            if "t.buttonskipped" in err:
                failures.append("the wait ran out instead of the click ending it")
            for expected in ("t.pictures", "t.layermovies", "t.movies", "t.dialogue", "t.finished"):
                if expected not in err:
                    failures.append(f"no trace of {expected}")
            if "t.town" not in err:
                failures.append("the colour link's label did not run")
            if "t.linkskipped" in err:
                failures.append("the link wait ran out instead of the click ending it")
            saved = pathlib.Path(folder) / "data" / "tolvane-demo"
            pictures = ["screenshots/midtween.png", "screenshots/afterset.png", "screenshots/movie.png",
                        "pictures/negative.png"]
            for name in pictures + [f"screenshots/{n}.png" for n in SCREENSHOTS]:
                source = saved / name
                if not source.exists() or source.read_bytes()[:8] != b"\x89PNG\r\n\x1a\n":
                    failures.append(f"no picture {name}")
                    continue
                shutil.copy(source, output / source.name)
            # The same game on the software renderer, its links left alone.
            shutil.rmtree(saved / "screenshots", ignore_errors=True)
            software = subprocess.run([str(game / program.name), "-fsr", "-buttonwait", "100"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env, timeout=120)
            if software.returncode != 0:
                failures.append(f"the software run ended with status {software.returncode}")
            for name in SCREENSHOTS:
                source = saved / "screenshots" / f"{name}.png"
                if not source.exists():
                    failures.append(f"no software screenshot {name}")
                    continue
                shutil.copy(source, output / f"{name}_fsr.png")
                if not (output / f"{name}.png").exists():
                    continue
                mean, share = compare(output / f"{name}.png", output / f"{name}_fsr.png")
                print(f"{name}: mean difference {mean:.3f} levels, {share:.4%} of the pixels far apart")
                if mean > MEAN_LEVELS or share > SHARE_DIFFERENT:
                    failures.append(f"{name}: the renderers differ by {mean:.3f} levels, {share:.4%} far apart")
    finally:
        server.terminate()
        server.wait()
    if failures:
        print(err if "err" in locals() else "")
        print("; ".join(failures))
        return 1
    print(f"the click ran its branch; pictures in {output}"
          + ("" if movie_seen else "; no capture caught the full-window movie"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
