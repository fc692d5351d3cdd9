#!/usr/bin/env python3
"""Lays out the demo game's files for packing: copies the scenarios and the
settings, puts each "@LUA file" line's Lua source into a [lua] block, and
draws the demo's assets (a title picture, a chime, the pictures of the
scenes and the name box's pre-rendered face) from code, and composes its
music and voice as PCM that oggenc encodes. Needs Pillow."""
import math
import pathlib
import shutil
import struct
import subprocess
import sys
import wave
import zlib


def png(path, width, height, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
                     + chunk(b"IEND", b""))


def chime(path, seconds=0.6, rate=22050):
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        frames = bytearray()
        for i in range(int(seconds * rate)):
            t = i / rate
            v = math.sin(2 * math.pi * 880 * t) * math.exp(-5 * t) * 0.4
            frames += struct.pack("<h", int(v * 32767))
        w.writeframes(bytes(frames))


RATE = 44100


def write_wave(path, channels, samples, rate=RATE):
    with wave.open(str(path), "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", max(-32767, min(32767, int(v * 32767)))) for v in samples))


def encode(wav, ogg):
    subprocess.run(["oggenc", "-Q", "-q", "4", "-o", str(ogg), str(wav)], check=True)
    wav.unlink()


def chords(names, beat=1.0):
    """Stereo samples of one chord a beat: pure tones, root low on the left,
    the rest spread to the right, each with a soft attack and release so
    that chord changes do not click. No partial lies near 880 Hz, where the
    chime rings."""
    notes = {"C": 130.81, "E": 164.81, "G": 196.00, "A": 110.00, "F": 174.61, "D": 146.83, "B": 123.47,
             "c": 261.63, "e": 329.63, "g": 392.00, "a": 220.00, "f": 349.23, "d": 293.66, "b": 246.94}
    out = []
    n = int(beat * RATE)
    for chord in names:
        tones = [notes[c] for c in chord]
        for i in range(n):
            t = i / RATE
            envelope = min(1.0, t / 0.05, (beat - t) / 0.05)
            left = right = 0.0
            for k, f in enumerate(tones):
                v = math.sin(2 * math.pi * f * t) * 0.12 * envelope
                pan = k / max(1, len(tones) - 1)
                left += v * (1 - 0.6 * pan)
                right += v * (0.4 + 0.6 * pan)
            out += [left, right]
    return out


def voice(path, seconds=1.2):
    """A gliding vowel: a pulse whose pitch falls from 220 to 150 Hz, shaped
    by two formants near those of "a"."""
    samples = []
    phase = 0.0
    n = int(seconds * RATE)
    for i in range(n):
        t = i / RATE
        f0 = 220 - 70 * t / seconds
        phase += 2 * math.pi * f0 / RATE
        v = 0.0
        for h in range(1, 16):
            fh = h * f0
            weight = math.exp(-((fh - 700) / 250) ** 2) + 0.5 * math.exp(-((fh - 1150) / 300) ** 2) + 0.05
            v += weight * math.sin(h * phase) / h
        envelope = min(1.0, t / 0.08, (seconds - t) / 0.15)
        samples.append(v * 0.35 * envelope)
    write_wave(path, 1, samples)


def main():
    source, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    # "debug": the second scenario, which boots debug.iet with its page.
    debug = len(sys.argv) > 3 and sys.argv[3] == "debug"
    if out.exists():
        shutil.rmtree(out)
    (out / "assets").mkdir(parents=True)
    for item in (source / "game").iterdir():
        text = item.read_text(encoding="utf-8")
        lines = []
        for line in text.splitlines():
            if line.startswith("@LUA "):
                lua = (source / line[5:].strip()).read_text(encoding="utf-8")
                lines += ["[lua]", lua.rstrip("\n"), "[/lua]"]
            else:
                lines.append(line)
        (out / item.name).write_text("\n".join(lines) + "\n", encoding="utf-8")
    shutil.copy(source / "scripts" / "demo.lua", out / "demo.lua")
    if debug:
        shutil.copy(source / "debug" / "system.ini", out / "system.ini")
        shutil.copy(source / "debug" / "debug.iet", out / "debug.iet")
        (out / "debug").mkdir()
        shutil.copy(source / "debug" / "index.html", out / "debug" / "index.html")
    png(out / "assets" / "title.png", 64, 36,
        lambda x, y: (40 + 3 * x, 60 + 4 * y, 160 - x if (x // 8 + y // 8) % 2 else 200))
    chime(out / "assets" / "chime.wav")
    # The intro plays once, then the loop part repeats after it without a gap.
    write_wave(out / "assets" / "theme_a.wav", 2, chords(["Cceg", "Aace"]))
    write_wave(out / "assets" / "theme_b.wav", 2, chords(["Ffac", "Gdgb", "Cceg", "Aace"]))
    voice(out / "assets" / "voice1.wav")
    for name in ("theme_a", "theme_b", "voice1"):
        encode(out / "assets" / f"{name}.wav", out / "assets" / f"{name}.ogg")
    subprocess.run([sys.executable, str(source / "make_pictures.py"), str(out / "assets")], check=True)
    # The name box's face: face "assets/name" at size 20.
    subprocess.run([sys.executable, str(source / "make_name_font.py"), str(out / "assets" / "name_20.rft"), "20"],
                   check=True)


if __name__ == "__main__":
    main()
