#!/usr/bin/env python3
"""Writes real Japanese text in Shift_JIS, EUC-JP and UTF-8 for the encoding
detector's corpus check: the paragraphs of the Japanese Debian FAQ (Debian
package debian-faq-ja) that hold at least four non-ASCII characters, and the
whole document, encoded by Python's cp932, euc_jp and utf-8 codecs; and in
short_<name>.txt the short pieces of that text that names, menu labels and
one-line messages are like: its lines, their parts between Japanese
punctuation and brackets, and its runs of kanji and of kana and kanji, each
kept in the encodings where it takes 5 to 60 bytes.

Each output file holds records "<byte length>\\n<bytes>". When the FAQ is not
installed, the files hold only the line "missing <path>".

usage: encoding_corpus.py OUTDIR
"""
import gzip
import os
import re
import sys

SOURCE = '/usr/share/doc/debian/FAQ/debian-faq.ja.txt.gz'
CODECS = {'sjis': 'cp932', 'euc': 'euc_jp', 'utf8': 'utf-8'}
SHORT = (5, 60)


def short_pieces(text):
    pieces = set()
    for line in text.split('\n'):
        line = line.strip()
        if any(ord(c) >= 0x80 for c in line):
            pieces.add(line)
            for part in re.split('[\u3002\u3001\u300c\u300d\uff08\uff09()]', line):
                part = part.strip()
                if any(ord(c) >= 0x80 for c in part):
                    pieces.add(part)
    pieces.update(re.findall('[\u4e00-\u9fff]{2,}', text))
    pieces.update(re.findall('[\u3040-\u30ff\u4e00-\u9fff]{2,}', text))
    return sorted(pieces)


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    if not os.path.exists(SOURCE):
        for name in CODECS:
            for prefix in ('', 'short_'):
                with open(os.path.join(outdir, prefix + name + '.txt'), 'wb') as f:
                    f.write(b'missing ' + SOURCE.encode() + b'\n')
        return
    with gzip.open(SOURCE) as f:
        text = f.read().decode('utf-8')
    # The plain-text rendering spaces its layout with no-break spaces.
    text = text.replace('\u00a0', ' ').replace('\u00a9', '(C)')
    paragraphs = [p for p in text.split('\n\n') if sum(ord(c) >= 0x80 for c in p) >= 4]
    pieces = short_pieces(text)
    for name, codec in CODECS.items():
        path = os.path.join(outdir, 'short_' + name + '.txt')
        with open(path + '.tmp', 'wb') as f:
            for p in pieces:
                data = p.encode(codec)
                if SHORT[0] <= len(data) <= SHORT[1]:
                    f.write(b'%d\n' % len(data) + data)
        os.replace(path + '.tmp', path)
    for name, codec in CODECS.items():
        path = os.path.join(outdir, name + '.txt')
        with open(path + '.tmp', 'wb') as f:
            for p in paragraphs + [text]:
                data = p.encode(codec)
                f.write(b'%d\n' % len(data) + data)
        os.replace(path + '.tmp', path)


if __name__ == '__main__':
    main()
