#!/usr/bin/env python3
"""Writes the PNG fixtures of the Lua data tests into fixtures/.

texts.png: a 1x1 grey picture with three tEXt chunks (one keyword twice, the
later text wins), one of them Latin-1 text as the format defines it.
cut.png: the same picture whose last text chunk claims more bytes than the
file holds.
"""
import os
import struct
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def picture(texts, cut=False):
    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0))
    for keyword, text in texts:
        out += chunk(b"tEXt", keyword.encode("latin-1") + b"\0" + text.encode("latin-1"))
    out += chunk(b"IDAT", zlib.compress(b"\x00\x80"))
    if cut:
        data = b"Late\0never complete"
        return out + struct.pack(">I", len(data) + 100) + b"tEXt" + data
    return out + chunk(b"IEND", b"")


here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
texts = [("Title", "first"), ("Author", "Tolvane"), ("Title", "second"), ("Comment", "caf\u00e9 au lait")]
with open(os.path.join(here, "texts.png"), "wb") as f:
    f.write(picture(texts))
with open(os.path.join(here, "cut.png"), "wb") as f:
    f.write(picture(texts[:1], cut=True))
