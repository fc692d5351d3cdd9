#!/usr/bin/env python3
"""Writes how attribute values of the layout tags split into characters,
by Python's cp932, euc_jp and utf-8 codecs: each character of a text
encoded on its own. Texts cut inside their last character end in what is
left of it, as one character.

usage: attribute_cases.py <output.inc>

The output declares attributecases::CASES, a vector of
  Case {charset, text, characters}
whose strings are byte strings written as hexadecimal.
"""
import sys

# The engine's charset codes.
CODECS = [("cp932", "CHARSET_SHIFT_JIS"), ("euc_jp", "CHARSET_EUC_JP"), ("utf-8", "CHARSET_UTF8")]

# Brackets and punctuation of the line-break rules, full- and half-width
# kana, 表 and ソ whose Shift_JIS trail byte is a backslash, NEC's circled
# digits (not in EUC-JP), a character outside the BMP (UTF-8 only).
TEXTS = [
    "「」『』（）【】",
    "、。，．・ー～",
    "ｱｲｳｰ｡",
    "表示ソフト",
    "ABC漢字かな123",
    "①②",
    "𠮷野家",
    "a",
    "",
]


def hexed(data):
    return '"' + data.hex() + '"'


def main():
    out = ["namespace attributecases {", "const std::vector<Case> CASES = {"]
    for codec, charset in CODECS:
        for text in TEXTS:
            try:
                pieces = [c.encode(codec) for c in text]
            except UnicodeEncodeError:
                continue
            whole = b"".join(pieces)
            cases = [(whole, pieces)]
            if pieces and len(pieces[-1]) > 1:
                for cut in range(1, len(pieces[-1])):
                    cases.append((whole[:-cut], pieces[:-1] + [pieces[-1][:-cut]]))
            for data, chars in cases:
                out.append("    {%s, %s, {%s}}," % (charset, hexed(data), ", ".join(hexed(c) for c in chars)))
    out.append("};")
    out.append("} // namespace attributecases")
    with open(sys.argv[1], "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


main()
