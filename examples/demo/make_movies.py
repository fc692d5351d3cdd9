#!/usr/bin/env python3
"""Draws the demo's movies from code (Pillow) and encodes them:

- a layer movie of planets circling a sun, as Ogg Theora (ffmpeg's
  libtheora, video only) with its alpha movie "_m" beside it;
- a layer movie of a turning badge, written as the engine's motion-image
  file (colour and alpha JPEGs by Pillow) by the writer below;
- a 3 s full-window movie with a tone track (Theora and Vorbis), which is
  laid beside the program, not in the pack.

The planes are handed to ffmpeg as full-range 4:2:0 Y'CbCr, as the engine's
players read them, so that colours and alpha come out as drawn.

    make_movies.py ASSETS_FOLDER PROGRAM_FOLDER
"""
import io
import math
import pathlib
import struct
import subprocess
import sys
import tempfile
import wave

import numpy as np
from PIL import Image, ImageDraw

LAYER_SIZE = 160
LAYER_FPS = 15
LAYER_FRAMES = 30
FULL_SIZE = (320, 180)
FULL_FPS = 24
FULL_SECONDS = 3


def planes(rgb):
    """Full-range BT.601 Y'CbCr 4:2:0 bytes of an RGB picture of even size."""
    a = np.asarray(rgb, dtype=np.float64)
    r, g, b = a[..., 0], a[..., 1], a[..., 2]
    y = 0.299 * r + 0.587 * g + 0.114 * b
    cb = 128 + (b - y) * 0.564
    cr = 128 + (r - y) * 0.713

    def half(p):
        return (p[0::2, 0::2] + p[1::2, 0::2] + p[0::2, 1::2] + p[1::2, 1::2]) / 4

    out = [np.clip(np.rint(p), 0, 255).astype(np.uint8) for p in (y, half(cb), half(cr))]
    return b"".join(p.tobytes() for p in out)


def grey_planes(grey):
    """The luma plane carries the grey; chroma stays neutral."""
    h, w = grey.shape
    return grey.tobytes() + bytes([128]) * (w // 2 * h // 2 * 2)


def theora(path, frames, size, fps, audio=None):
    """Encodes raw 4:2:0 frames (and a WAVE file, if given) with ffmpeg."""
    args = ["ffmpeg", "-y", "-v", "error", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "%dx%d" % size,
            "-r", str(fps), "-i", "-"]
    if audio:
        args += ["-i", str(audio), "-c:a", "libvorbis", "-q:a", "3"]
    else:
        args += ["-an"]
    args += ["-c:v", "libtheora", "-q:v", "8", "-g", str(fps), str(path)]
    subprocess.run(args, input=b"".join(frames), check=True)


def orbit(n):
    """Frame n of the planets movie: RGB picture and alpha."""
    s = LAYER_SIZE
    colour = Image.new("RGB", (s, s), (0, 0, 0))
    alpha = Image.new("L", (s, s), 0)
    dc, da = ImageDraw.Draw(colour), ImageDraw.Draw(alpha)
    c = s / 2
    dc.ellipse((c - 22, c - 22, c + 22, c + 22), fill=(255, 200, 60))
    da.ellipse((c - 22, c - 22, c + 22, c + 22), fill=255)
    # A faint ring shows the path.
    da.ellipse((c - 62, c - 62, c + 62, c + 62), outline=70, width=2)
    dc.ellipse((c - 62, c - 62, c + 62, c + 62), outline=(200, 220, 255), width=2)
    for k, (radius, size, rgb) in enumerate([(62, 12, (80, 160, 255)), (40, 8, (240, 90, 90))]):
        angle = 2 * math.pi * (n / LAYER_FRAMES) * (k + 1) + k
        x, y = c + radius * math.cos(angle), c + radius * math.sin(angle)
        dc.ellipse((x - size, y - size, x + size, y + size), fill=rgb)
        da.ellipse((x - size, y - size, x + size, y + size), fill=255)
    return colour, alpha


def badge(n):
    """Frame n of the badge movie: a star turning on a round plate."""
    s = 96
    colour = Image.new("RGB", (s, s), (30, 30, 60))
    alpha = Image.new("L", (s, s), 0)
    dc, da = ImageDraw.Draw(colour), ImageDraw.Draw(alpha)
    da.ellipse((2, 2, s - 3, s - 3), fill=230)
    dc.ellipse((2, 2, s - 3, s - 3), fill=(40, 60, 140))
    turn = 2 * math.pi * n / LAYER_FRAMES
    points = []
    for i in range(10):
        r = 38 if i % 2 == 0 else 16
        a = turn + i * math.pi / 5
        points.append((s / 2 + r * math.cos(a), s / 2 + r * math.sin(a)))
    dc.polygon(points, fill=(255, 230, 90))
    return colour, alpha


def jpeg(image, quality=88):
    data = io.BytesIO()
    image.save(data, "JPEG", quality=quality)
    return data.getvalue()


def write_mja(path, frames, fps):
    """"MJA", the flag byte (1: an alpha JPEG follows each colour JPEG), the
    rate, then each frame's u32-sized JPEGs."""
    with open(path, "wb") as f:
        f.write(b"MJA" + bytes([1]) + struct.pack("<I", fps))
        for colour, alpha in frames:
            for data in (jpeg(colour), jpeg(alpha)):
                f.write(struct.pack("<I", len(data)) + data)


def full_frame(n):
    """Frame n of the full-window movie: a title over a sweeping bar."""
    w, h = FULL_SIZE
    t = n / (FULL_FPS * FULL_SECONDS)
    image = Image.new("RGB", (w, h), (int(20 + 60 * t), 20, int(80 - 40 * t)))
    d = ImageDraw.Draw(image)
    x = int(t * (w + 80)) - 80
    d.rectangle((x, 0, x + 80, h), fill=(90, 140, 220))
    d.rectangle((20, h // 2 - 20, w - 20, h // 2 + 20), fill=(240, 240, 240))
    d.text((w // 2 - 40, h // 2 - 6), "TOLVANE DEMO", fill=(20, 20, 40))
    d.rectangle((20, h - 16, 20 + int((w - 40) * t), h - 10), fill=(255, 210, 80))
    return image


def tone(path, seconds=FULL_SECONDS, rate=44100):
    """A 660 Hz tone rising in and out, in mono."""
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        n = int(seconds * rate)
        t = np.arange(n) / rate
        envelope = np.minimum(1.0, np.minimum(t / 0.2, (seconds - t) / 0.3))
        samples = np.sin(2 * np.pi * 660 * t) * envelope * 0.3
        w.writeframes((samples * 32767).astype("<i2").tobytes())


def main():
    assets, program = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    assets.mkdir(parents=True, exist_ok=True)
    frames = [orbit(n) for n in range(LAYER_FRAMES)]
    size = (LAYER_SIZE, LAYER_SIZE)
    theora(assets / "orbit.ogv", [planes(c) for c, _ in frames], size, LAYER_FPS)
    theora(assets / "orbit_m.ogv", [grey_planes(np.asarray(a)) for _, a in frames], size, LAYER_FPS)
    write_mja(assets / "badge.mja", [badge(n) for n in range(LAYER_FRAMES)], LAYER_FPS)
    movies = program / "movies"
    movies.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as folder:
        wav = pathlib.Path(folder) / "tone.wav"
        tone(wav)
        theora(movies / "opening.ogv", [planes(full_frame(n)) for n in range(FULL_FPS * FULL_SECONDS)], FULL_SIZE,
               FULL_FPS, wav)


if __name__ == "__main__":
    main()
