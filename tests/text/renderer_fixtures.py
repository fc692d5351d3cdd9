#!/usr/bin/python3
"""Reference pictures for the glyph renderer: the outline of a coverage
image by scipy's square maximum filter, and the drop shadow by ImageMagick's
DstOver composition of the silhouette shifted by (E, E).

usage: renderer_fixtures.py <output directory>
"""
import os
import random
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image
from scipy.ndimage import maximum_filter

W, H = 11, 13
D, E = 2, 2
COLOUR, OUTLINE, SHADOW = (0xF0, 0xC0, 0x30), (0x20, 0x40, 0x80), (0x60, 0x10, 0xA0)  # R, G, B


def coverage():
    """A ring with soft edges and a few stray levels, deterministic."""
    rnd = random.Random(34)
    img = np.zeros((H, W), np.uint8)
    for y in range(H):
        for x in range(W):
            d = ((x - 5) ** 2 + (y - 6) ** 2) ** 0.5
            v = max(0.0, 1.0 - abs(d - 3.5) / 1.5)
            img[y, x] = int(v * 255)
    for _ in range(6):
        img[rnd.randrange(H), rnd.randrange(W)] = rnd.randrange(256)
    return img


def outlined(img):
    """The renderer's picture without shadow, in float32 as it computes."""
    bw, bh = W + 2 * D, H + 2 * D
    cov = np.zeros((bh, bw), np.float32)
    cov[D:D + H, D:D + W] = img.astype(np.float32) / np.float32(255)
    m = maximum_filter(cov, size=2 * D + 1, mode="constant", cval=0)
    out = np.zeros((bh, bw, 4), np.uint8)  # B, G, R, A
    c = np.array(COLOUR[::-1], np.float32)
    o = np.array(OUTLINE[::-1], np.float32)
    for y in range(bh):
        for x in range(bw):
            k = cov[y, x]
            inside = D <= x < D + W and D <= y < D + H
            if inside and k > 0:
                if k >= 1:
                    out[y, x, :3] = COLOUR[::-1]
                else:
                    out[y, x, :3] = np.trunc(c * k + o * (np.float32(1) - k)).astype(np.uint8)
                out[y, x, 3] = 255
            else:
                out[y, x, :3] = OUTLINE[::-1]
                out[y, x, 3] = np.uint8(np.trunc(m[y, x] * np.float32(255)))
    return out


def shadowed(box, tmp):
    """ImageMagick: the silhouette in the shadow colour moved by (E, E) and
    put behind the picture (DstOver)."""
    bh, bw = box.shape[:2]
    canvas = np.zeros((bh + E, bw + E, 4), np.uint8)
    canvas[:bh, :bw] = box[:, :, [2, 1, 0, 3]]
    sil = np.zeros((bh + E, bw + E, 4), np.uint8)
    sil[E:, E:, :3] = SHADOW
    sil[E:, E:, 3] = box[:, :, 3]
    Image.fromarray(canvas, "RGBA").save(os.path.join(tmp, "picture.png"))
    Image.fromarray(sil, "RGBA").save(os.path.join(tmp, "shadow.png"))
    result = os.path.join(tmp, "result.png")
    subprocess.run(["convert", os.path.join(tmp, "picture.png"), os.path.join(tmp, "shadow.png"),
                    "-compose", "DstOver", "-composite", "PNG32:" + result], check=True)
    rgba = np.array(Image.open(result).convert("RGBA"))
    return rgba[:, :, [2, 1, 0, 3]]


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    img = coverage()
    box = outlined(img)
    with tempfile.TemporaryDirectory() as tmp:
        shadow = shadowed(box, tmp)
    hexcolour = lambda c: "%02X%02X%02X" % c
    with open(os.path.join(out, "decoration.txt"), "w") as f:
        f.write("coverage %d %d %s\n" % (W, H, img.tobytes().hex()))
        f.write("colours %s %s %s %d %d\n" % (hexcolour(COLOUR), hexcolour(OUTLINE), hexcolour(SHADOW), D, E))
        f.write("outline %d %d %s\n" % (box.shape[1], box.shape[0], box.tobytes().hex()))
        f.write("shadow %d %d %s\n" % (shadow.shape[1], shadow.shape[0], shadow.tobytes().hex()))


main()
