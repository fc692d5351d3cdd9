#!/usr/bin/env python3
"""Movie fixtures: motion-image files of JPEGs written by Pillow with the
pixels djpeg decodes from them, and Ogg Theora movies written by ffmpeg's
libtheora encoder (one by our own libtheoraenc writer, for a picture offset)
with the planes ffmpeg decodes and the engine's colour tables applied to
them by numpy. Usage: video_fixtures.py OUT OFFSET_WRITER"""
import io
import os
import struct
import subprocess
import sys

import numpy as np
from PIL import Image

out = sys.argv[1]
writer = sys.argv[2]
os.makedirs(out, exist_ok=True)


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def djpeg(data):
    res = subprocess.run(["djpeg", "-dct", "fast", "-nosmooth", "-dither", "none", "-pnm"],
                         input=data, check=True, capture_output=True)
    raw = res.stdout
    # P5/P6 header: magic, width, height, maxval, each ending in whitespace.
    parts = raw.split(maxsplit=4)
    w, h = int(parts[1]), int(parts[2])
    channels = 3 if parts[0] == b"P6" else 1
    return np.frombuffer(raw[len(raw) - w * h * channels:], np.uint8).reshape(h, w, channels)


def jpeg(img, quality=90):
    b = io.BytesIO()
    img.save(b, "JPEG", quality=quality)
    return b.getvalue()


def colour_frame(i, w=32, h=24):
    a = np.zeros((h, w, 3), np.uint8)
    a[..., 0] = (np.arange(w)[None, :] * 7 + i * 8) % 256
    a[..., 1] = (np.arange(h)[:, None] * 9 + i * 5) % 256
    a[..., 2] = (i * 8) % 256
    return Image.fromarray(a, "RGB")


def bgra(rgb, alpha=None):
    h, w, _ = rgb.shape
    o = np.empty((h, w, 4), np.uint8)
    o[..., 0] = rgb[..., 2]
    o[..., 1] = rgb[..., 1]
    o[..., 2] = rgb[..., 0]
    o[..., 3] = 255 if alpha is None else alpha[..., 0]
    return o


# Motion images: 30 frames at 10 fps without alpha; 3 frames with alpha
# images of different sizes.
frames = [jpeg(colour_frame(i)) for i in range(30)]
with open(os.path.join(out, "plain.mja"), "wb") as f:
    f.write(b"MJA\0" + struct.pack("<I", 10))
    for data in frames:
        f.write(struct.pack("<I", len(data)) + data)
with open(os.path.join(out, "plain.bgra"), "wb") as f:
    for data in frames:
        f.write(bgra(djpeg(data)).tobytes())

alpha_sizes = []
with open(os.path.join(out, "alpha.mja"), "wb") as f, open(os.path.join(out, "alpha.bgra"), "wb") as px:
    f.write(b"MJA\1" + struct.pack("<I", 10))
    for i in range(3):
        data = jpeg(colour_frame(i))
        grey = np.random.RandomState(i).randint(0, 256, (24, 32)).astype(np.uint8) if i == 1 else \
            np.full((24, 32), 40 + i * 60, np.uint8)
        adata = jpeg(Image.fromarray(grey, "L"), quality=95 - i * 20)
        alpha_sizes.append(len(adata))
        f.write(struct.pack("<I", len(data)) + data + struct.pack("<I", len(adata)) + adata)
        px.write(bgra(djpeg(data), djpeg(adata)).tobytes())
with open(os.path.join(out, "alpha.txt"), "w") as f:
    f.write("%d\n" % max(alpha_sizes))

# Theora: planes from ffmpeg, pixels through the engine's tables.
def nearest(x):
    return (x + 32768) >> 16


c = np.arange(256, dtype=np.int64)
red_cr = nearest((c - 128) * 91881)
green_cr = (128 - c) * 46802
green_cb = (128 - c) * 22553 + 32768
blue_cb = nearest((c - 128) * 116130)


def theora_planes(path, w, h, crop=True):
    """The yuv420p frames ffmpeg decodes, each (y, u, v) at full resolution."""
    args = ["ffmpeg", "-v", "error"] + ([] if crop else ["-flags2", "+ignorecrop"])
    raw = subprocess.run(args + ["-i", path, "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"],
                         check=True, capture_output=True).stdout
    cw, ch = (w + 1) // 2, (h + 1) // 2
    size = w * h + 2 * cw * ch
    frames = []
    for n in range(len(raw) // size):
        b = np.frombuffer(raw[n * size:(n + 1) * size], np.uint8)
        y = b[:w * h].reshape(h, w).astype(np.int64)
        u = b[w * h:w * h + cw * ch].reshape(ch, cw).repeat(2, 0).repeat(2, 1)[:h, :w]
        v = b[w * h + cw * ch:].reshape(ch, cw).repeat(2, 0).repeat(2, 1)[:h, :w]
        frames.append((y, u, v))
    return frames


def theora_pixels(path, w, h, region=None):
    """Pixels through the engine's tables; region (x, y, w, h) cuts the
    picture out of the whole coded frame of w x h (ffmpeg rounds an offset
    picture's crop, so the coded frame is asked for)."""
    frames = []
    for y, u, v in theora_planes(path, w, h, region is None):
        if region:
            x0, y0, rw, rh = region
            # Chroma is read as 4:2:0 from floor(offset / 2).
            cy = y0 // 2 * 2
            cx = x0 // 2 * 2
            y = y[y0:y0 + rh, x0:x0 + rw]
            u = u[cy:cy + rh, cx:cx + rw]
            v = v[cy:cy + rh, cx:cx + rw]
        h2, w2 = y.shape
        o = np.empty((h2, w2, 4), np.uint8)
        o[..., 0] = np.clip(y + blue_cb[u], 0, 255)
        o[..., 1] = np.clip(y + ((green_cr[v] + green_cb[u]) >> 16), 0, 255)
        o[..., 2] = np.clip(y + red_cr[v], 0, 255)
        o[..., 3] = 255
        frames.append(o)
    return frames


def write_frames(name, frames):
    with open(os.path.join(out, name), "wb") as f:
        for fr in frames:
            f.write(fr.tobytes())


def theora(name, src, frames, gop, w=64, h=48):
    path = os.path.join(out, name + ".ogv")
    run("ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "%s=size=%dx%d:rate=30" % (src, w, h),
        "-frames:v", str(frames), "-c:v", "libtheora", "-g", str(gop), "-q:v", "8", "-pix_fmt", "yuv420p", path)
    return path, theora_pixels(path, w, h)


_, t30 = theora("t30", "testsrc", 12, 4)
write_frames("t30.bgra", t30)
_, g8 = theora("g8", "testsrc", 40, 8)
write_frames("g8.bgra", g8)

# A movie and its shorter mask movie; the expected alpha is the mask's luma.
_, movie = theora("masked", "testsrc", 8, 4)
mask_path = os.path.join(out, "masked_m.ogv")
run("ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30", "-frames:v", "4",
    "-c:v", "libtheora", "-g", "2", "-q:v", "8", "-pix_fmt", "yuv420p", mask_path)
masks = [y for y, _, _ in theora_planes(mask_path, 64, 48)]
for i, fr in enumerate(movie):
    fr[..., 3] = masks[min(i, len(masks) - 1)]
write_frames("masked.bgra", movie)

# A small mask whose plane does not cover the movie's picture.
run("ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=30", "-frames:v", "4",
    "-c:v", "libtheora", "-pix_fmt", "yuv420p", os.path.join(out, "smallmask.ogv"))
run("ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=32x16:rate=30", "-frames:v", "4",
    "-c:v", "libtheora", "-pix_fmt", "yuv420p", os.path.join(out, "smallmask_m.ogv"))

# A picture region offset inside the coded frame.
offset = os.path.join(out, "offset.ogv")
subprocess.run([writer, offset], check=True)
write_frames("offset.bgra", theora_pixels(offset, 64, 48, (8, 16, 40, 24)))

# Vorbis declared after the video: the followed stream is the sound.
run("ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=30", "-f", "lavfi", "-i",
    "sine=frequency=440:sample_rate=44100", "-t", "0.5", "-map", "0:v", "-map", "1:a", "-c:v", "libtheora",
    "-c:a", "libvorbis", "-pix_fmt", "yuv420p", os.path.join(out, "vorbislast.ogv"))

# Full-window movies in the formats players meet, with the pictures
# ffprobe counts in them; cut copies of two, which must end.
def count_frames(path):
    res = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                          "stream=nb_read_frames", "-of", "csv=p=0", path], capture_output=True, text=True)
    text = res.stdout.strip().rstrip(",")
    return int(text) if text.isdigit() else 0


src = ["-f", "lavfi", "-i", "testsrc=size=160x120:rate=30", "-f", "lavfi", "-i",
       "sine=frequency=440:sample_rate=44100"]
full = [
    ("wmv2.wmv", ["-c:v", "wmv2", "-c:a", "wmav2"]),
    ("mpeg1.mpg", ["-c:v", "mpeg1video", "-c:a", "mp2"]),
    ("h264.mp4", ["-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                  "-movflags", "+faststart"]),
    ("theora.ogv", ["-c:v", "libtheora", "-c:a", "libvorbis", "-pix_fmt", "yuv420p"]),
    ("silent.mp4", ["-an", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"]),
]
with open(os.path.join(out, "full.txt"), "w") as listing:
    for name, codec in full:
        path = os.path.join(out, name)
        run("ffmpeg", "-y", "-v", "error", *src, "-t", "1", "-map", "0:v", *([] if "-an" in codec else ["-map", "1:a"]),
            *codec, path)
        listing.write("%s %d %d\n" % (name, count_frames(path), 0 if "-an" in codec else 1))
    for name in ("mpeg1.mpg", "h264.mp4"):
        data = open(os.path.join(out, name), "rb").read()
        cut = "cut_" + name
        with open(os.path.join(out, cut), "wb") as f:
            f.write(data[:len(data) * 6 // 10])
        listing.write("%s %d %d\n" % (cut, count_frames(os.path.join(out, cut)), 1))

# A NUT movie whose second half is zeros: its demuxer finds no start code
# to resynchronise on and reports invalid data, a fatal read error.
nut = os.path.join(out, "broken.nut")
run("ffmpeg", "-y", "-v", "error", *src, "-t", "2", "-map", "0:v", "-an", "-c:v", "mpeg4", nut)
data = open(nut, "rb").read()
with open(nut, "wb") as f:
    f.write(data[:len(data) // 2] + bytes(len(data) - len(data) // 2))

# Playlists that name another file: their demuxers are refused.
with open(os.path.join(out, "playlist.ffconcat"), "w") as f:
    f.write("ffconcat version 1.0\nfile 'h264.mp4'\n")
with open(os.path.join(out, "playlist.m3u8"), "w") as f:
    f.write("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nh264.mp4\n#EXT-X-ENDLIST\n")

with open(os.path.join(out, "done.txt"), "w") as f:
    f.write("ok\n")
