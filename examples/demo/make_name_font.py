#!/usr/bin/env python3
"""Draws the demo's name-box face as a pre-rendered colour font: one RGBA
picture per character (a warm gradient, the coverage as alpha) of an
installed face, in an "rft3" file with a UTF-8 header.

    make_name_font.py OUTPUT.rft SIZE"""
import io
import struct
import sys

from PIL import Image, ImageDraw, ImageFont

FACES = ["/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf",
         "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"]
# The header, then the UTF-8 ranges of the format.
RANGES = [(0x21, 0x7E), (0x80, 0xD7FF), (0xE000, 0xFFFF)]
# What the name box shows: ASCII, the kana and the long vowel mark.
CHARACTERS = [chr(c) for c in range(0x21, 0x7F)] + [chr(c) for c in range(0x3041, 0x3097)] + \
    [chr(c) for c in range(0x30A1, 0x30FD)]


def open_face(size):
    for path in FACES:
        try:
            return ImageFont.truetype(path, size)
        except OSError:
            continue
    sys.exit("no installed face to draw the name font from")


def glyph(font, size, char):
    width = max(1, int(round(font.getlength(char))))
    coverage = Image.new("L", (width, size), 0)
    ImageDraw.Draw(coverage).text((0, 0), char, fill=255, font=font)
    picture = Image.new("RGBA", (width, size))
    for y in range(size):
        t = y / max(1, size - 1)
        colour = (255, int(230 - 110 * t), int(120 - 90 * t))
        for x in range(width):
            picture.putpixel((x, y), colour + (coverage.getpixel((x, y)),))
    data = io.BytesIO()
    picture.save(data, "PNG")
    return data.getvalue()


def main():
    out, size = sys.argv[1], int(sys.argv[2])
    font = open_face(size)
    header = "[FONT]\nCHARSET=UTF-8\nCOLOR_32=1\n".encode("ascii")
    codes = [0] + [c for start, end in RANGES for c in range(start, end + 1)]
    blobs = {0: header}
    for char in CHARACTERS:
        blobs[ord(char)] = glyph(font, size, char)
    table = []
    data = bytearray()
    offset = 4 + 8 * len(codes)
    for code in codes:
        blob = blobs.get(code)
        if blob is None:
            table.append((0, 0))
            continue
        table.append((offset + len(data), len(blob)))
        data += blob
    with open(out, "wb") as f:
        f.write(b"rft3")
        f.write(b"".join(struct.pack("<II", o, s) for o, s in table))
        f.write(data)


if __name__ == "__main__":
    main()
