#!/usr/bin/python3
"""Reference glyphs, metrics and fonts for the font tests, from FreeType
through freetype-py with the same flags and size requests as the engine's
fonts, and pre-rendered ".rft" fonts drawn by Pillow.

usage: font_fixtures.py <output directory>
"""
import ctypes
import io
import os
import struct
import sys

import freetype
from freetype import raw
from PIL import Image, ImageDraw, ImageFont

IPAG = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"
DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
lib = raw._lib

FT_LOAD_NO_HINTING = 2
FT_RENDER_MODE_NORMAL = 0
FT_SIZE_REQUEST_TYPE_NOMINAL, FT_SIZE_REQUEST_TYPE_REAL_DIM, FT_SIZE_REQUEST_TYPE_BBOX, \
    FT_SIZE_REQUEST_TYPE_CELL, FT_SIZE_REQUEST_TYPE_SCALES = range(5)
FT_GLYPH_FORMAT_OUTLINE = 0x6F75746C  # 'outl'


class SizeRequest(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("width", ctypes.c_long), ("height", ctypes.c_long),
                ("hres", ctypes.c_uint), ("vres", ctypes.c_uint)]


class Matrix(ctypes.Structure):
    _fields_ = [("xx", ctypes.c_long), ("xy", ctypes.c_long), ("yx", ctypes.c_long), ("yy", ctypes.c_long)]


def tdiv(a, b):
    """Integer division truncating toward zero, as C does."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def request(face, kind, width, height):
    req = SizeRequest(kind, width, height, 0, 0)
    err = lib.FT_Request_Size(face._FT_Face, ctypes.byref(req))
    assert err == 0, err


def bitmap_bytes(slot):
    bm = slot.bitmap
    rows = []
    mode = bm.pixel_mode
    for y in range(bm.rows):
        row = bm.buffer[y * bm.pitch:(y + 1) * bm.pitch] if bm.pitch > 0 else []
        if mode == freetype.FT_PIXEL_MODE_GRAY and bm.num_grays == 256:
            rows.append(bytes(row[:bm.width]))
        elif mode == freetype.FT_PIXEL_MODE_MONO:
            rows.append(bytes(255 if row[x >> 3] & (0x80 >> (x & 7)) else 0 for x in range(bm.width)))
        else:
            raise SystemExit("unexpected bitmap mode %d" % mode)
    return b"".join(rows)


def slot_of(face):
    return face._FT_Face.contents.glyph


def unicode_of(code, charset):
    if charset == 0 and code > 127:
        data = bytes([code >> 8, code & 0xFF]) if code > 255 else bytes([code])
        return ord(data.decode("cp932")[0])
    return code


def freetype_glyph(face, size, code, charset, bold, italic):
    """The game-data font: a cell request of size, no hinting, the italic
    shear before and the emboldening after rendering."""
    request(face, FT_SIZE_REQUEST_TYPE_CELL, 0, size * 64)
    f = face._FT_Face.contents
    ascent = tdiv(f.size.contents.metrics.y_ppem * f.ascender, f.units_per_EM)
    code = unicode_of(code, charset)
    index = lib.FT_Get_Char_Index(face._FT_Face, ctypes.c_ulong(code))
    assert lib.FT_Load_Glyph(face._FT_Face, index, FT_LOAD_NO_HINTING) == 0
    slot = slot_of(face)
    if italic and slot.contents.format == FT_GLYPH_FORMAT_OUTLINE:
        m = Matrix(0x10000, 0x6000, 0, 0x10000)
        lib.FT_Outline_Transform(ctypes.byref(slot.contents.outline), ctypes.byref(m))
    assert lib.FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0
    if bold:
        lib.FT_GlyphSlot_Embolden(slot)
    s = slot.contents
    return (s.bitmap_left, ascent - s.bitmap_top, s.bitmap.width, s.bitmap.rows, tdiv(s.advance.x, 64),
            bitmap_bytes(s))


def freetype_metrics(face, size):
    request(face, FT_SIZE_REQUEST_TYPE_CELL, 0, size * 64)
    f = face._FT_Face.contents
    ppem, upem = f.size.contents.metrics.y_ppem, f.units_per_EM
    ascent = tdiv(ppem * f.ascender, upem)
    thickness = tdiv(ppem * f.underline_thickness, upem)
    if thickness <= 0:
        thickness = 1
    position = tdiv(ppem * (f.ascender - tdiv(f.underline_thickness, 2) - f.underline_position), upem)
    if position % (1 << 32) >= size:
        position = size - thickness
    return ascent, thickness, position, thickness, tdiv(ascent * 7, 10)


def win_metrics(path):
    from fontTools.ttLib import TTFont
    t = TTFont(path)
    os2, post = t["OS/2"], t["post"]
    return dict(win_ascent=os2.usWinAscent, win_descent=os2.usWinDescent, avg=os2.xAvgCharWidth,
                st_size=os2.yStrikeoutSize, st_pos=os2.yStrikeoutPosition,
                ul_size=post.underlineThickness, ul_pos=post.underlinePosition)


def scaled(units, size, cell):
    v = units * size
    return (v + cell // 2) // cell if v >= 0 else -((-v + cell // 2) // cell)


def system_glyph(face, path, size, code, embolden, shear):
    """The installed face: scaled so that winAscent + winDescent spans size
    pixels, fontconfig's shear and emboldening on the outline, coverage in
    65 levels times four."""
    w = win_metrics(path)
    cell = w["win_ascent"] + w["win_descent"]
    scale = (size * 64 * 65536 + cell // 2) // cell
    request(face, FT_SIZE_REQUEST_TYPE_SCALES, scale, scale)
    ascent = scaled(w["win_ascent"], size, cell)
    index = lib.FT_Get_Char_Index(face._FT_Face, ctypes.c_ulong(code))
    assert lib.FT_Load_Glyph(face._FT_Face, index, FT_LOAD_NO_HINTING) == 0
    slot = slot_of(face)
    if slot.contents.format == FT_GLYPH_FORMAT_OUTLINE:
        if shear:
            m = Matrix(0x10000, round(shear * 65536), 0, 0x10000)
            lib.FT_Outline_Transform(ctypes.byref(slot.contents.outline), ctypes.byref(m))
        if embolden:
            lib.FT_GlyphSlot_Embolden(slot)
    assert lib.FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0
    s = slot.contents
    levels = [(b * 64 + 127) // 255 for b in bitmap_bytes(s)]
    data = bytes(255 if v >= 64 else v * 4 for v in levels)
    return (s.bitmap_left, ascent - s.bitmap_top, s.bitmap.width, s.bitmap.rows, (s.advance.x + 32) >> 6, data)


def system_metrics(path, size):
    w = win_metrics(path)
    cell = w["win_ascent"] + w["win_descent"]
    ascent = scaled(w["win_ascent"], size, cell)
    return (ascent, scaled(w["st_size"], size, cell), ascent - scaled(w["st_pos"], size, cell),
            scaled(w["ul_size"], size, cell), ascent - scaled(w["ul_pos"], size, cell),
            scaled(w["avg"], size, cell))


def line(name, g):
    return "%s %d %d %d %d %d %s\n" % (name, g[0], g[1], g[2], g[3], g[4], g[5].hex() or "-")


def write_glyphs(out):
    fonts = {"dejavu": DEJAVU, "ipag": IPAG}
    # (name, code, charset): "A", "g", "あ" as Shift_JIS and as Unicode.
    codes = [("A", 0x41, 0), ("g", 0x67, 0), ("a-sjis", 0x82A0, 0), ("a-utf8", 0x3042, 2)]
    styles = [("regular", False, False), ("bold", True, False), ("italic", False, True),
              ("bolditalic", True, True)]
    with open(os.path.join(out, "freetype_glyphs.txt"), "w") as f:
        for fname, path in fonts.items():
            face = freetype.Face(path)
            for size in (16, 24, 31):
                for cname, code, charset in codes:
                    for sname, bold, italic in styles:
                        g = freetype_glyph(face, size, code, charset, bold, italic)
                        f.write(line("%s %d %s %d %s %d" % (fname, size, cname, code, sname, charset), g))
    with open(os.path.join(out, "freetype_metrics.txt"), "w") as f:
        for fname, path in fonts.items():
            face = freetype.Face(path)
            for size in (16, 24, 31):
                f.write("%s %d %d %d %d %d %d\n" % ((fname, size) + freetype_metrics(face, size)))
    # The installed faces through a private configuration with the system's
    # synthetic styles: IPAGothic has no bold or italic face of its own.
    with open(os.path.join(out, "system_glyphs.txt"), "w") as f:
        face = freetype.Face(IPAG)
        for size in (16, 24, 31):
            for cname, code, charset in codes:
                for sname, bold, italic in styles:
                    g = system_glyph(face, IPAG, size, unicode_of(code, charset), bold, 0.2 if italic else 0)
                    f.write(line("ipag %d %s %d %s %d" % (size, cname, code, sname, charset), g))
    with open(os.path.join(out, "system_metrics.txt"), "w") as f:
        for size in (16, 24, 31):
            f.write("ipag %d %d %d %d %d %d %d\n" % ((size,) + system_metrics(IPAG, size)))


def write_bdf(out):
    """A 16-pixel bitmap face with "A", a 1-bit image of 8 x 16."""
    rows = ["00", "18", "18", "24", "24", "42", "42", "7E", "81", "81", "81", "00", "00", "00", "00", "00"]
    text = ["STARTFONT 2.1", "FONT -tolvane-test-medium-r-normal--16-160-75-75-c-80-iso10646-1",
            "SIZE 16 75 75", "FONTBOUNDINGBOX 8 16 0 -4", "STARTPROPERTIES 3", "FONT_ASCENT 12",
            "FONT_DESCENT 4", "DEFAULT_CHAR 65", "ENDPROPERTIES", "CHARS 1", "STARTCHAR A", "ENCODING 65",
            "SWIDTH 500 0", "DWIDTH 8 0", "BBX 8 16 0 -4", "BITMAP"] + rows + ["ENDCHAR", "ENDFONT", ""]
    with open(os.path.join(out, "tiny16.bdf"), "w") as f:
        f.write("\n".join(text))


# --- pre-rendered fonts --------------------------------------------------

SJIS0 = [(0x21, 0x7E), (0xA1, 0xDF), (0x8141, 0x9FFC), (0xE040, 0xEAA4), (0xF040, 0xF9FC)]
SJIS1 = [(0x21, 0x7E), (0xA1, 0xDF), (0x8140, 0x9FFC), (0xE040, 0xEAA4), (0xF040, 0xF9FC)]
UTF8 = [(0x21, 0x7E), (0x80, 0xD7FF), (0xE000, 0xFFFF)]


def sjis_text(code):
    data = bytes([code >> 8, code & 0xFF]) if code > 255 else bytes([code])
    try:
        return data.decode("cp932")
    except UnicodeDecodeError:
        return None


def glyph_png(font, char, colour):
    size = font.size
    image = Image.new("L", (size, size), 0)
    ImageDraw.Draw(image).text((0, 0), char, fill=255, font=font)
    if colour:
        rgba = Image.new("RGBA", (size, size), (0xFF, 0x80, 0x20, 0))
        rgba.putalpha(image)
        image = rgba
    data = io.BytesIO()
    image.save(data, "PNG")
    return data.getvalue()


def write_rft(path, tag, ranges, chars, font, colour=False, header=None):
    """chars: code -> character drawn; every other entry of the ranges is
    empty (offset 0, size 0)."""
    entries = []
    if header is not None:
        entries.append(0)
    for start, end in ranges:
        entries.extend(range(start, end + 1))
    index_end = 4 + 8 * len(entries)
    blobs = []
    table = []
    offset = index_end
    for code in entries:
        if code == 0 and header is not None:
            blob = header.encode("ascii")
        elif code in chars:
            blob = glyph_png(font, chars[code], colour)
        else:
            table.append((0, 0))
            continue
        table.append((offset, len(blob)))
        blobs.append(blob)
        offset += len(blob)
    with open(path, "wb") as f:
        f.write(tag)
        for o, s in table:
            f.write(struct.pack("<II", o, s))
        for b in blobs:
            f.write(b)


def write_rfts(out):
    font = ImageFont.truetype(IPAG, 24)
    # Characters by their Shift_JIS codes (cp932), as a game's tool writes them.
    sjis = {}
    for ch in "Aあ漢　":
        b = ch.encode("cp932")
        sjis[int.from_bytes(b, "big")] = ch
    write_rft(os.path.join(out, "Sjis0_24.rft"), b"rft0", SJIS0, sjis, font)
    write_rft(os.path.join(out, "Sjis1_24.rft"), b"rft1", SJIS1, sjis, font)
    write_rft(os.path.join(out, "Color_24.rft"), b"rft2", SJIS1, sjis, font, colour=True)
    header = "[FONT]\r\nCHARSET=SJIS\r\nSTRIKEOUT_SIZE=2\r\nSTRIKEOUT_POSITION=14\r\n" \
             "UNDERSCORE_SIZE=1\r\nUNDERSCORE_POSITION=22\r\n"
    write_rft(os.path.join(out, "Head_24.rft"), b"rft3", SJIS1, sjis, font, header=header)
    header = "[FONT]\r\nCHARSET=UTF-8\r\nUNDERSCORE_SIZE=2\r\nUNDERSCORE_POSITION=21\r\nCOLOR_32=0\r\n"
    unicode = {ord(ch): ch for ch in "Aあ漢"}
    write_rft(os.path.join(out, "Utf8_24.rft"), b"rft3", UTF8, unicode, font, header=header)
    # A grey image in a colour font: the header says 32-bit colour.
    header = "[FONT]\r\nCHARSET=UTF-8\r\nCOLOR_32=1\r\n"
    write_rft(os.path.join(out, "Mixed_24.rft"), b"rft3", UTF8, unicode, font, header=header)

    # Pillow's decode of each stored image, for the comparison.
    with open(os.path.join(out, "rft_pixels.txt"), "w") as f:
        for name, tag, code, ch, colour in [("Sjis1_24.rft", "sjis", 0x82A0, "あ", False),
                                             ("Sjis0_24.rft", "sjis", 0x8ABF, "漢", False),
                                             ("Utf8_24.rft", "utf8", 0x3042, "あ", False),
                                             ("Color_24.rft", "sjis", 0x82A0, "あ", True)]:
            image = Image.open(io.BytesIO(glyph_png(font, ch, colour)))
            if colour:
                r, g, b, a = image.split()
                image = Image.merge("RGBA", (b, g, r, a))
            f.write("%s %x %d %d %s\n" % (name, code, image.width, image.height, image.tobytes().hex()))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    write_glyphs(out)
    write_bdf(out)
    write_rfts(out)
    with open(os.path.join(out, "stamp.txt"), "w") as f:
        f.write("ok\n")


main()
