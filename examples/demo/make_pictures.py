#!/usr/bin/env python3
"""Draws the pictures of the demo's picture scenes from code: a background,
a character with two expressions and a grey rule image for the wipe.

    make_pictures.py ASSETS_FOLDER
"""
import math
import pathlib
import struct
import sys
import zlib

WIDTH, HEIGHT = 640, 360


def write_png(path, width, height, colour_type, rows):
    """colour_type 0 grey, 2 RGB, 6 RGBA; rows yield the bytes of one row."""
    raw = b"".join(b"\0" + bytes(row) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
                     + chunk(b"IEND", b""))


def background():
    """A sky fading to the horizon over green hills."""
    for y in range(HEIGHT):
        row = bytearray()
        for x in range(WIDTH):
            hill = 250 + 30 * math.sin(x / 70.0) + 12 * math.sin(x / 23.0)
            if y > hill:
                shade = min(255, 90 + (y - int(hill)))
                row += bytes((40, shade, 50))
            else:
                t = y / hill
                row += bytes((int(90 + 120 * t), int(150 + 80 * t), 235))
        yield row


def character(expression):
    """A round face on a transparent ground; "smile" or "wink"."""
    size = 160
    centre = size / 2
    for y in range(size):
        row = bytearray()
        for x in range(size):
            dx, dy = x - centre, y - centre
            r = math.hypot(dx, dy)
            if r > 70:
                row += bytes((0, 0, 0, 0))
                continue
            colour = (250, 214, 170)
            # Eyes: the right one closes to a line for the wink.
            for ex, closed in ((-25, False), (25, expression == "wink")):
                if closed:
                    if abs(dy + 15) < 3 and abs(dx - ex) < 10:
                        colour = (60, 40, 30)
                elif math.hypot(dx - ex, dy + 15) < 8:
                    colour = (60, 40, 30)
            # Mouth: an arc below the centre.
            arc = math.hypot(dx, dy - 5)
            if 28 < arc < 33 and dy > 15:
                colour = (190, 60, 60)
            edge = 255 if r < 69 else int(255 * (70 - r))
            row += bytes(colour + (edge,))
        yield row


def rule():
    """Darkest at the top left, so the wipe runs from there diagonally."""
    for y in range(HEIGHT):
        yield bytes(min(255, (x + 2 * y) * 255 // (WIDTH + 2 * HEIGHT)) for x in range(WIDTH))


def main():
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    write_png(out / "bg.png", WIDTH, HEIGHT, 2, background())
    write_png(out / "chara_smile.png", 160, 160, 6, character("smile"))
    write_png(out / "chara_wink.png", 160, 160, 6, character("wink"))
    write_png(out / "rule.png", WIDTH, HEIGHT, 0, rule())


if __name__ == "__main__":
    main()
