#!/usr/bin/env python3
"""Lays out the demo game's files for packing: copies the scenarios and the
settings, puts each "@LUA file" line's Lua source into a [lua] block, and
draws the demo's assets (a title picture, a chime, the pictures of the
scenes and the name box's pre-rendered face) from code. Needs Pillow."""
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
    subprocess.run([sys.executable, str(source / "make_pictures.py"), str(out / "assets")], check=True)
    # The name box's face: face "assets/name" at size 20.
    subprocess.run([sys.executable, str(source / "make_name_font.py"), str(out / "assets" / "name_20.rft"), "20"],
                   check=True)


if __name__ == "__main__":
    main()
