# Paths and their parts: extension, path without extension, directory and
# name, in every charset (encoded by tests/encode_fixtures.py). In Shift_JIS
# 表 and ソ end in 0x5C ("\"), which is no separator.

TEXTS = {
    "HYO": "表",
    "SO_DAT": "ソ.dat",
    "SAVE_HYO_SLOT": "save/表/slot\\01.dat",
    "SAVE_HYO_SLOT_NATIVE": "save/表/slot/01.dat",
}

CASES = [
    ("a dot in a directory is no extension", "dir.old/file", ["", "dir.old/file", "dir.old", "file"]),
    ("the last dot of the name wins", "a/b.tar.gz", ["gz", "a/b.tar", "a", "b.tar.gz"]),
    ("a bare dot name", ".ini", ["ini", "", "", ".ini"]),
    ("backslash separators", "a\\b\\c.png", ["png", "a\\b\\c", "a\\b", "c.png"]),
    ("no separator and no dot", "readme", ["", "readme", "", "readme"]),
    ("a dot at the end", "a/b.", ["", "a/b", "a", "b."]),
    ("a multibyte name ending in a trail backslash", "表.png", ["png", "表", "", "表.png"]),
    ("a trail backslash in a directory", "表\\ソ.dat", ["dat", "表\\ソ", "表", "ソ.dat"]),
    ("a multibyte directory and name", "dir/表ソ", ["", "dir/表ソ", "dir", "表ソ"]),
]
