#!/usr/bin/python3
"""Writes the PNG and JPEG fixtures of the image loader tests with their
expected pixels, as independent decoders give them.

PNGs of every colour type and depth are written by pypng; the expected pixels
come from Pillow's decode (16-bit images: the raw samples' high byte, read by
pypng). JPEGs are written by Pillow; the expected pixels come from djpeg with
the loader's settings (fast integer DCT, no fancy upsampling, no dithering).

Each fixture NAME.png or NAME.jpg gets NAME.ref: the surface format, width and
height as three little-endian 32-bit numbers, then the rows in surface byte
order (blue, green, red, alpha or filler; one byte for format 0). The names
are listed in png.txt and jpg.txt.
"""
import io
import os
import struct
import subprocess
import sys

import png
from PIL import Image

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def pattern(w, h, planes, maxval, seed):
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            for p in range(planes):
                row.append(((x * 7 + y * 13 + p * 29 + seed) * 2654435761 >> 7) % (maxval + 1))
        rows.append(row)
    return rows


def write_ref(name, fmt, w, h, data):
    with open(os.path.join(out, name + ".ref"), "wb") as f:
        f.write(struct.pack("<iii", fmt, w, h))
        f.write(bytes(data))


def bgra(rgba_bytes, has_alpha):
    data = bytearray()
    step = 4 if has_alpha else 3
    for i in range(0, len(rgba_bytes), step):
        r, g, b = rgba_bytes[i], rgba_bytes[i + 1], rgba_bytes[i + 2]
        a = rgba_bytes[i + 3] if has_alpha else 255
        data += bytes((b, g, r, a))
    return data


def expected_from_pillow(path, kind):
    im = Image.open(path)
    im.load()
    if kind == "grey":
        return 0, im.convert("L").tobytes()
    if kind == "rgb":
        return 1, bgra(im.convert("RGB").tobytes(), False)
    if kind == "palette":
        if "transparency" in im.info:
            return 2, bgra(im.convert("RGBA").tobytes(), True)
        return 1, bgra(im.convert("RGB").tobytes(), False)
    return 2, bgra(im.convert("RGBA").tobytes(), True)


def expected_from_raw16(path, kind):
    w, h, rows, info = png.Reader(filename=path).read()
    planes = info["planes"]
    data = bytearray()
    for row in rows:
        row = [v >> 8 for v in row]
        for x in range(w):
            px = row[x * planes:(x + 1) * planes]
            if kind == "grey":
                data.append(px[0])
            elif kind == "rgb":
                data += bytes((px[2], px[1], px[0], 255))
            elif kind == "greyalpha":
                data += bytes((px[0], px[0], px[0], px[1]))
            else:
                data += bytes((px[2], px[1], px[0], px[3]))
    fmt = {"grey": 0, "rgb": 1}.get(kind, 2)
    return fmt, data


png_names = []


def add_png(name, kind, depth, interlace, w=13, h=7, transparent=None, palette_alpha=None):
    path = os.path.join(out, name + ".png")
    planes = {"grey": 1, "rgb": 3, "greyalpha": 2, "rgba": 4, "palette": 1}[kind]
    if kind == "palette":
        entries = 1 << depth
        palette = []
        for i in range(entries):
            rgb = ((i * 67) % 256, (i * 151 + 40) % 256, (255 - i * 29) % 256)
            if palette_alpha is not None and i < palette_alpha:
                palette.append(rgb + ((i * 97) % 256,))
            else:
                palette.append(rgb)
        writer = png.Writer(w, h, palette=palette, bitdepth=depth, interlace=interlace)
        rows = pattern(w, h, 1, entries - 1, depth)
    else:
        writer = png.Writer(w, h, greyscale=kind in ("grey", "greyalpha"), alpha=kind in ("greyalpha", "rgba"),
                            bitdepth=depth, interlace=interlace, transparent=transparent)
        rows = pattern(w, h, planes, (1 << depth) - 1, depth + planes)
    with open(path, "wb") as f:
        writer.write(f, rows)
    if depth == 16:
        fmt, data = expected_from_raw16(path, kind)
    else:
        fmt, data = expected_from_pillow(path, kind)
    write_ref(name, fmt, w, h, data)
    png_names.append(name)


for interlace in (False, True):
    suffix = "_i" if interlace else ""
    for depth in (1, 2, 4, 8, 16):
        add_png("grey%d%s" % (depth, suffix), "grey", depth, interlace)
    for depth in (1, 2, 4, 8):
        add_png("palette%d%s" % (depth, suffix), "palette", depth, interlace)
        add_png("palette%d_trns%s" % (depth, suffix), "palette", depth, interlace, palette_alpha=2)
    for depth in (8, 16):
        add_png("rgb%d%s" % (depth, suffix), "rgb", depth, interlace)
        add_png("greyalpha%d%s" % (depth, suffix), "greyalpha", depth, interlace)
        add_png("rgba%d%s" % (depth, suffix), "rgba", depth, interlace)
# Transparency chunks that the colour types without palette ignore.
add_png("grey8_trns", "grey", 8, False, transparent=3)
add_png("rgb8_trns", "rgb", 8, False, transparent=(1, 2, 3))
# One pixel, and a wide image whose rows do not end on a byte.
add_png("grey1_single", "grey", 1, True, w=1, h=1)
add_png("rgba8_wide", "rgba", 8, True, w=301, h=3)
add_png("palette2_wide_trns", "palette", 2, False, w=257, h=5, palette_alpha=4)

with open(os.path.join(out, "png.txt"), "w") as f:
    f.write("\n".join(png_names) + "\n")


def djpeg(path):
    pnm = subprocess.run(["djpeg", "-dct", "fast", "-nosmooth", "-dither", "none", "-pnm", path],
                         check=True, stdout=subprocess.PIPE).stdout
    im = Image.open(io.BytesIO(pnm))
    if im.mode == "L":
        return 0, im.size, im.tobytes()
    return 1, im.size, bgra(im.convert("RGB").tobytes(), False)


jpg_names = []


def gradient(w, h, mode):
    im = Image.new("RGB", (w, h))
    px = im.load()
    for y in range(h):
        for x in range(w):
            px[x, y] = ((x * 255) // max(w - 1, 1), (y * 255) // max(h - 1, 1), ((x ^ y) * 37) % 256)
    return im.convert(mode)


def add_jpg(name, w, h, mode="RGB", **options):
    path = os.path.join(out, name + ".jpg")
    gradient(w, h, mode).save(path, "JPEG", **options)
    fmt, size, data = djpeg(path)
    write_ref(name, fmt, size[0], size[1], data)
    jpg_names.append(name)


add_jpg("yuv444", 37, 23, quality=90, subsampling=0)
add_jpg("yuv422", 37, 23, quality=90, subsampling=1)
add_jpg("yuv420", 37, 23, quality=75, subsampling=2)
add_jpg("progressive", 64, 48, quality=80, progressive=True)
add_jpg("grey", 33, 17, mode="L", quality=85)
add_jpg("single", 1, 1, quality=95)
with open(os.path.join(out, "jpg.txt"), "w") as f:
    f.write("\n".join(jpg_names) + "\n")

# Not listed: a CMYK JPEG, which no surface format takes, and alpha images for
# the colour/alpha pairs (one of the colour image's size, one smaller).
gradient(16, 8, "CMYK").save(os.path.join(out, "cmyk.jpg"), "JPEG", quality=90)
gradient(37, 23, "L").save(os.path.join(out, "alpha_yuv444.jpg"), "JPEG", quality=90)
gradient(36, 23, "L").save(os.path.join(out, "alpha_small.jpg"), "JPEG", quality=90)
fmt, size, data = djpeg(os.path.join(out, "alpha_yuv444.jpg"))
write_ref("alpha_yuv444", fmt, size[0], size[1], data)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


# Headers one past the surfaces' side limit, with valid checksums, so that
# only the size check can refuse them.
import zlib  # noqa: E402

for name, w, h in (("oversize_wide", 16385, 1), ("oversize_tall", 1, 16385), ("oversize_huge", 0x7FFFFFFF, 1)):
    ihdr = struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0)
    idat = zlib.compress(b"\0" * 64)
    with open(os.path.join(out, name + ".png"), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", idat) + chunk(b"IEND", b""))

small = io.BytesIO()
gradient(8, 8, "RGB").save(small, "JPEG", quality=90)
data = bytearray(small.getvalue())
sof = data.find(b"\xff\xc0")
struct.pack_into(">HH", data, sof + 5, 8, 16385)
with open(os.path.join(out, "oversize.jpg"), "wb") as f:
    f.write(data)
