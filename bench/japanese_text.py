#!/usr/bin/env python3
"""Writes about 10 MB of real Japanese text in Shift_JIS (Python's cp932
codec) for the encoding benchmark: the Japanese Debian FAQ (Debian package
debian-faq-ja), repeated.

usage: japanese_text.py OUTPUT
"""
import gzip
import os
import sys

SOURCE = '/usr/share/doc/debian/FAQ/debian-faq.ja.txt.gz'
SIZE = 10 * 1000 * 1000


def main():
    if not os.path.exists(SOURCE):
        # The benchmark reports the missing text itself.
        open(sys.argv[1], 'wb').close()
        return
    with gzip.open(SOURCE) as f:
        text = f.read().decode('utf-8')
    text = text.replace('\u00a0', ' ').replace('\u00a9', '(C)').replace('\n', '\r\n')
    data = text.encode('cp932')
    with open(sys.argv[1], 'wb') as f:
        f.write((data * (SIZE // len(data) + 1))[:SIZE].rsplit(b'\r\n', 1)[0] + b'\r\n')


if __name__ == '__main__':
    main()
