#!/usr/bin/env python3
"""Writes what Python's codecs make of every character code, for the
encoding tests to compare with. One file per codec and direction in the
given folder; each line is "<input hex> <output hex>". Decoders read bytes
and give UTF-16 units (4 hex digits each, U+FFFD written as "?"); encoders
read UTF-16 units and give bytes. Both replace what they cannot convert
by "?", consuming what errors='replace' consumes.

usage: encoding_reference.py OUTDIR
"""
import codecs
import os
import sys

codecs.register_error('question', lambda e: ('?', e.end))


def units_hex(text):
    return text.encode('utf-16-be', 'surrogatepass').hex().upper()


def decode_lines(codec, inputs, errors='question'):
    for data in inputs:
        yield data.hex().upper(), units_hex(data.decode(codec, errors))


def encode_lines(codec, units, errors='replace'):
    for text in units:
        yield units_hex(text), text.encode(codec, errors).hex().upper()


def bmp():
    return (chr(u) for u in range(0x10000) if not 0xD800 <= u <= 0xDFFF)


def singles():
    return (bytes([b]) for b in range(256))


def pairs(leads, trails=range(256)):
    return (bytes([a, b]) for a in leads for b in trails)


JIS_BYTES = range(0x21, 0x7F)


def jis_texts(kana_escape):
    for row in JIS_BYTES:
        for cell in JIS_BYTES:
            yield b'\x1b$B' + bytes([row, cell]) + b'\x1b(B'
            yield b'\x1b$(D' + bytes([row, cell]) + b'\x1b(B'
    for b in JIS_BYTES:
        yield kana_escape + bytes([b]) + b'\x1b(B'


def utf8_inputs():
    yield from singles()
    yield from pairs(range(256))
    for lead in range(0xE0, 0xF8):
        for b2 in range(256):
            for b3 in (0x41, 0x80, 0xBF, 0xC0):
                yield bytes([lead, b2, b3])
    for lead in range(0xF0, 0xF8):
        for b2 in list(range(0x80, 0xC0)) + [0x41, 0xC0]:
            for b4 in (0x41, 0x80, 0xBF):
                yield bytes([lead, b2, 0x80, b4])
    for cp in list(range(0x80, 0x10000, 7)) + list(range(0x10000, 0x110000, 251)) + [0xFFFF, 0x10FFFF]:
        if not 0xD800 <= cp <= 0xDFFF:
            yield chr(cp).encode('utf-8')


def supplementary():
    for cp in list(range(0x10000, 0x110000, 251)) + [0x10FFFF]:
        yield chr(cp)
    yield '\ud800a'      # unpaired high surrogate
    yield '\udc00\ud800' # reversed pair


CASES = {
    'cp932_decode': lambda: decode_lines('cp932', [*singles(), *pairs(range(0x80, 0x100))]),
    'cp932_encode': lambda: encode_lines('cp932', bmp()),
    'euc_jp_decode': lambda: decode_lines('euc_jp', [
        *singles(), *pairs(range(0x80, 0x100)),
        *(bytes([0x8F, b2, b3]) for b2 in range(0xA1, 0xFF) for b3 in range(0xA1, 0xFF))]),
    'euc_jp_encode': lambda: encode_lines('euc_jp', bmp()),
    'jis_decode': lambda: decode_lines('iso2022_jp_ext', jis_texts(b'\x1b(I')),
    'jis_encode': lambda: encode_lines('iso2022_jp_ext', bmp()),
    'iso2022jp_decode': lambda: decode_lines('iso2022_jp', jis_texts(b'\x1b(I')),
    'iso2022jp_encode': lambda: encode_lines('iso2022_jp', bmp()),
    'utf8_decode': lambda: decode_lines('utf-8', utf8_inputs()),
    'utf8_encode': lambda: encode_lines('utf-8', [*bmp(), *(chr(u) for u in range(0xD800, 0xE000)),
                                                  *supplementary()]),
    'ascii_decode': lambda: decode_lines('ascii', singles()),
    'ascii_encode': lambda: encode_lines('ascii', bmp()),
    'utf16le_decode': lambda: decode_lines('utf-16-le', (chr(u).encode('utf-16-le', 'surrogatepass')
                                                        for u in range(0x10000)), 'surrogatepass'),
    'utf16le_encode': lambda: encode_lines('utf-16-le', (chr(u) for u in range(0x10000)), 'surrogatepass'),
    'utf16be_decode': lambda: decode_lines('utf-16-be', (chr(u).encode('utf-16-be', 'surrogatepass')
                                                        for u in range(0x10000)), 'surrogatepass'),
    'utf16be_encode': lambda: encode_lines('utf-16-be', (chr(u) for u in range(0x10000)), 'surrogatepass'),
}


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    for name, lines in CASES.items():
        path = os.path.join(outdir, name + '.txt')
        with open(path + '.tmp', 'w') as f:
            for a, b in lines():
                f.write('%s %s\n' % (a, b or '-'))
        os.replace(path + '.tmp', path)


if __name__ == '__main__':
    main()
