# Texts for the multibyte string helper tests, encoded in Shift_JIS, EUC-JP
# and UTF-8 by tests/encode_fixtures.py.
#
# In Shift_JIS, Ｂ (82 61), ヂ (83 61) and ホ (83 7A) end in a lower-case
# ASCII letter, ア (83 41) and セ (83 5A) in an upper-case one, 表 and ソ in
# "\", ー in "[" and 　 (U+3000) in "@".

TEXTS = {
    "MIXED_LOWER": "aＢbヂホcアz",
    "MIXED_UPPER": "AＢBヂホCアZ",
    "UPPER_SOURCE": "AアBセZ",
    "UPPER_LOWERED": "aアbセz",

    "TWO_JP_THREE_ASCII": "表ソabc",
    "HYO": "表",
    "SO": "ソ",
    "THREE_JP": "表ソー",
    "HYO_SO": "表ソ",

    "HYO_BACKSLASH": "表\\",
    "HYO_SLASH": "表/",
    "HYO_BACKSLASH_SO": "表\\ソ",
    "HYO_ESCAPED_COMMA_SO_A": "表\\,ソ,a",
    "HYO_COMMA_SO": "表,ソ",
    "ESCAPED_HYO_COMMA": "\\表,",
    "SPACE_AT": "\u3000@ー[",
    "SPACE": "\u3000",
    "SPACE_DASH": "\u3000ー",
}
