#!/usr/bin/env python3
"""Writes the text layout fixtures: character boundaries of texts in each
charset and the built-in prohibition characters, both by Python's codecs.

cutting.txt: one line per text: charset code (0 Shift_JIS, 1 EUC-JP,
2 UTF-8), the text's bytes in hex, then the byte length of each character.
prohibit.txt: set name (head, end), charset code, then each character's
bytes in hex."""
import os
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)

TEXTS = [
    "かなカナ漢字ｶﾅ、。「」",
    "abc 123 表示ソ能",
    "ＡＢＣ①ｱｲｳ～！？",
    "混ぜたmixedテキストです。",
]
CODECS = [(0, "cp932"), (1, "euc_jp"), (2, "utf-8")]

with open(os.path.join(out, "cutting.txt"), "w") as f:
    for code, codec in CODECS:
        for text in TEXTS:
            try:
                data = text.encode(codec)
            except UnicodeEncodeError:
                continue
            lengths = [len(c.encode(codec)) for c in text]
            f.write("%d %s %s\n" % (code, data.hex(), " ".join(map(str, lengths))))

HEAD_ASCII = "!?%)]},.:;"
HEAD_WIDE = "、。，．・：；！？」』）｝〕］】"
END_ASCII = "([{"
END_WIDE = "「『（｛〔［【"

with open(os.path.join(out, "prohibit.txt"), "w") as f:
    for name, ascii_chars, wide in (("head", HEAD_ASCII, HEAD_WIDE), ("end", END_ASCII, END_WIDE)):
        for code, codec in CODECS:
            chars = list(ascii_chars) + ([] if code == 1 else list(wide))
            f.write("%s %d %s\n" % (name, code, " ".join(c.encode(codec).hex() for c in chars)))
