#!/usr/bin/python3
"""Writes the PSD fixtures of the loader tests with ImageMagick and records
what psd-tools reads from them.

For each NAME.psd, NAME.txt holds lines of blank-separated fields:
  document WIDTH HEIGHT CHANNELS
  composite HEX            (planar channel bytes, channel 0 first)
  layer NAME_HEX LEFT TOP RIGHT BOTTOM BLEND_KEY OPACITY
  channel ID HEX           (per channel of the layer above, raw bytes)
The names are listed in psd.txt.
"""
import os
import subprocess
import sys

from psd_tools import PSDImage

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
convert = "/usr/bin/convert"

# ImageMagick 6 writes the blend key of some layers byte-reversed; psd-tools
# rejects such files, so the keys are put right before either reader sees them.
BLEND_KEYS = {b"norm", b"dark", b"lite", b"hue ", b"sat ", b"colr", b"lum ", b"mul ", b"scrn", b"diss", b"over",
              b"hLit", b"sLit", b"diff", b"smud", b"div ", b"idiv", b"lbrn", b"lddg", b"vLit", b"lLit", b"pLit",
              b"hMix", b"pass", b"dkCl", b"lgCl", b"fsub", b"fdiv"}


def put_keys_right(data):
    data = bytearray(data)
    at = data.find(b"8BIM")
    while at >= 0:
        key = bytes(data[at + 4:at + 8])
        if key not in BLEND_KEYS and key[::-1] in BLEND_KEYS:
            data[at + 4:at + 8] = key[::-1]
        at = data.find(b"8BIM", at + 4)
    return bytes(data)


def write(name, args):
    path = os.path.join(out, name + ".psd")
    subprocess.run([convert] + args + ["-depth", "8", path], check=True)
    with open(path, "rb") as f:
        data = f.read()
    data = put_keys_right(data)
    with open(path, "wb") as f:
        f.write(data)
    describe(name, path)


def describe(name, path):
    psd = PSDImage.open(path)
    record = psd._record
    header = record.header
    assert header.depth == 8, header
    lines = ["document %d %d %d" % (header.width, header.height, header.channels)]
    lines.append("composite " + b"".join(record.image_data.get_data(header)).hex())
    info = record.layer_and_mask_information.layer_info
    if info is not None and info.layer_records is not None:
        for layer, channels in zip(info.layer_records, info.channel_image_data):
            lines.append("layer %s %d %d %d %d %s %d" % (
                layer.name.encode("latin-1").hex() or "-", layer.left, layer.top, layer.right, layer.bottom,
                layer.blend_mode.value.decode("latin-1").replace(" ", "_"), layer.opacity))
            for channel_info, channel in zip(layer.channel_info, channels):
                data = channel.get_data(layer.width, layer.height, header.depth, header.version)
                lines.append("channel %d %s" % (channel_info.id, data.hex() or "-"))
    with open(os.path.join(out, name + ".txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    names.append(name)


names = []
layers = [
    "-size", "24x12", "xc:#204080",
    "(", "-size", "8x6", "xc:rgba(0,255,0,0.5)", "-set", "label", "Green", "-repage", "+3+2", ")",
    "(", "-size", "5x4", "gradient:blue-yellow", "-set", "label", "Gra", "-repage", "+10+5", ")",
    "(", "-size", "7x3", "plasma:fractal", "-seed", "7", "-set", "label", "abcd", "-set", "compose", "Screen",
    "-repage", "+1+8", ")",
    "(", "-size", "6x6", "radial-gradient:white-rgba(255,0,0,0)", "-set", "label", "Mul",
    "-set", "compose", "Multiply", "-repage", "+16+1", ")",
    "(", "-size", "4x4", "xc:white", "-set", "label", "Over", "-set", "compose", "Overlay", "-repage", "+0+0", ")",
]
write("layers_rle", ["-seed", "7"] + layers + ["-compress", "RLE"])
write("layers_raw", ["-seed", "7"] + layers + ["-compress", "None"])
write("flat_rgb_rle", ["-size", "19x7", "gradient:red-blue", "-compress", "RLE"])
write("flat_rgb_raw", ["-size", "19x7", "gradient:red-blue", "-compress", "None"])
write("flat_rgba_rle", ["-size", "9x5", "gradient:rgba(255,0,0,1)-rgba(0,0,255,0.2)", "-compress", "RLE"])
with open(os.path.join(out, "psd.txt"), "w") as f:
    f.write("\n".join(names) + "\n")
