#!/usr/bin/env python3
"""Runs the demo headless on SDL's disk audio driver and checks what it
played: the music's level rises through its fade-in (sox's RMS of quarter
seconds from the first sound on), silence follows the fade-out, the
chime's 880 Hz stands out of the sound scene's spectrum (numpy), and the
full-window movie's 660 Hz tone comes after it. The capture, as raw PCM
and as a WAVE file, stays in the output folder.

The capture is measured from its first sound, never against the clock, so
that a slow machine only stretches the waits it covers."""
import os
import pathlib
import subprocess
import sys
import tempfile

import numpy

# What the engine asks of the device; the disk driver keeps it.
RATE = 48000
CHANNELS = 2

program, output = sys.argv[1], pathlib.Path(sys.argv[2])
output.mkdir(parents=True, exist_ok=True)
capture = output / "capture.raw"
if capture.exists():
    capture.unlink()
with tempfile.TemporaryDirectory() as runtime:
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, XDG_DATA_HOME=os.path.join(runtime, "data"),
               SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=str(capture))
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"):
        env.pop(name, None)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS", ""), "detect_leaks=0"]))
    run = subprocess.run([program], capture_output=True, timeout=150, env=env)

failures = []
err = run.stderr.decode("utf-8", "replace")
if run.returncode != 0:
    failures.append(f"exit status {run.returncode}")
if "t.sound" not in err or "非対応形式" in err:
    failures.append("the sound scene did not run through without errors")
if not capture.exists():
    print(err)
    print("no capture written")
    sys.exit(1)
raw = capture.read_bytes()
subprocess.run(["sox", "-t", "raw", "-r", str(RATE), "-e", "signed", "-b", "16", "-c", str(CHANNELS), str(capture),
                str(output / "capture.wav")], check=True)
samples = numpy.frombuffer(raw[: len(raw) // 4 * 4], dtype="<i2").reshape(-1, CHANNELS).astype(float)
mono = samples.mean(axis=1)


def rms(start, seconds):
    """sox's RMS amplitude of a piece of the capture."""
    result = subprocess.run(["sox", "-t", "raw", "-r", str(RATE), "-e", "signed", "-b", "16", "-c", str(CHANNELS),
                             str(capture), "-n", "trim", f"{start:.4f}", f"{seconds:.4f}", "stat"],
                            capture_output=True, text=True, check=True)
    for line in result.stderr.splitlines():
        if line.startswith("RMS") and "amplitude" in line:
            return float(line.split(":")[1])
    raise RuntimeError(result.stderr)


window = RATE // 20
levels = [numpy.sqrt((mono[i:i + window] ** 2).mean()) for i in range(0, len(mono) - window, window)]


def first(condition, start=0):
    return next((i for i in range(start, len(levels)) if condition(i)), None)


def peak_in(begin, end, low, high):
    """The strongest frequency between low and high Hz in a piece of the
    capture (windows), and how far it stands above the band's median."""
    piece = mono[begin * window:end * window]
    spectrum = numpy.abs(numpy.fft.rfft(piece * numpy.hanning(len(piece))))
    frequencies = numpy.fft.rfftfreq(len(piece), 1 / RATE)
    band = (frequencies > low) & (frequencies < high)
    return frequencies[band][numpy.argmax(spectrum[band])], spectrum[band].max() / numpy.median(spectrum[band])


# The sound scene runs from the first sound to the first half second of
# silence after its fade-in; the full-window movie's tone comes after it.
QUIET = 10
onset = first(lambda i: levels[i] > 30)
gap = None if onset is None else first(
    lambda i: all(level < 3 for level in levels[i:i + QUIET]) and i + QUIET <= len(levels), onset + 40)
report = []
if onset is None:
    failures.append("the capture is silent")
elif gap is None:
    failures.append("the music never fell silent")
else:
    start = onset * window / RATE
    fade = [rms(start + t, 0.25) for t in (0.0, 0.5, 1.0)]
    report.append("fade-in RMS " + ", ".join(f"{v:.4f}" for v in fade))
    if not (fade[0] < fade[1] < fade[2] and fade[2] > 2 * fade[0]):
        failures.append(f"the music does not rise through its fade-in: {fade}")
    silence = rms(gap * window / RATE + 0.1, 0.3)
    report.append(f"sound scene {(gap - onset) * window / RATE:.2f} s, then RMS {silence:.5f}")
    if silence > 0.0005:
        failures.append(f"no silence after the fade-out: RMS {silence}")
    peak, contrast = peak_in(onset, gap, 600, 1200)
    report.append(f"chime peak {peak:.1f} Hz, {contrast:.1f} times the band's median")
    if abs(peak - 880) > 3 or contrast < 5:
        failures.append(f"no chime at 880 Hz: the peak is at {peak:.1f} Hz, {contrast:.1f} times the median")
    tone = first(lambda i: levels[i] > 30, gap)
    if tone is None:
        failures.append("the full-window movie's tone is not in the capture")
    else:
        peak, contrast = peak_in(tone, len(levels), 400, 1200)
        report.append(f"movie tone {peak:.1f} Hz, {contrast:.1f} times the band's median")
        if abs(peak - 660) > 3 or contrast < 5:
            failures.append(f"no movie tone at 660 Hz: the peak is at {peak:.1f} Hz")
(output / "report.txt").write_text("\n".join(report) + "\n")
if failures:
    print(err)
    print("; ".join(failures))
    sys.exit(1)
print(f"{len(mono) / RATE:.2f} s captured: " + "; ".join(report))
