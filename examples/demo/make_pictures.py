#!/usr/bin/env python3
"""Draws the pictures of the demo's picture scenes from code: a background,
a character with two expressions, a grey rule image for the wipe, a star,
the three frames of a blinking eye and a button.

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


def star():
    """A gold star-like disc on a transparent ground."""
    size = 48
    for y in range(size):
        row = bytearray()
        for x in range(size):
            dx, dy = x - size / 2 + 0.5, y - size / 2 + 0.5
            angle = math.atan2(dy, dx)
            edge = 16 + 6 * math.cos(5 * angle)
            r = math.hypot(dx, dy)
            row += bytes((240, 190, 40, 255) if r < edge else (0, 0, 0, 0))
        yield row


def eye(openness):
    """An eye 64 x 40 whose lids leave openness (0 to 1) of it showing."""
    width, height = 64, 40
    for y in range(height):
        row = bytearray()
        for x in range(width):
            dx, dy = (x - width / 2 + 0.5) / 30, (y - height / 2 + 0.5) / 18
            inside = dx * dx + dy * dy < 1
            if not inside:
                row += bytes((0, 0, 0, 0))
            elif abs(dy) > openness:
                row += bytes((230, 190, 160, 255))
            elif math.hypot(x - width / 2, y - height / 2) < 9:
                row += bytes((40, 80, 160, 255))
            else:
                row += bytes((250, 250, 250, 255))
        yield row


def button():
    """A rounded blue button 120 x 40 with a lighter rim."""
    width, height = 120, 40
    for y in range(height):
        row = bytearray()
        for x in range(width):
            cx = min(max(x, 20), width - 21)
            r = math.hypot(x - cx, y - height / 2 + 0.5)
            if r > 19.5:
                row += bytes((0, 0, 0, 0))
            elif r > 16:
                row += bytes((150, 190, 250, 255))
            else:
                row += bytes((40, 90, 200, 255))
        yield row


def main():
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    write_png(out / "bg.png", WIDTH, HEIGHT, 2, background())
    write_png(out / "chara_smile.png", 160, 160, 6, character("smile"))
    write_png(out / "chara_wink.png", 160, 160, 6, character("wink"))
    write_png(out / "rule.png", WIDTH, HEIGHT, 0, rule())
    write_png(out / "star.png", 48, 48, 6, star())
    for name, openness in (("open", 1.0), ("half", 0.4), ("shut", 0.0)):
        write_png(out / f"eye_{name}.png", 64, 40, 6, eye(openness))
    write_png(out / "button.png", 120, 40, 6, button())


if __name__ == "__main__":
    main()
