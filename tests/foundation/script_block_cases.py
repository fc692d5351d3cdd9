# Attribute values and the comma text of a block "tag" with the value in
# attribute "a", in every charset (encoded by tests/encode_fixtures.py).
# 表 and ソ end in "\" in Shift_JIS: a trail byte is never taken for syntax.

CASES = [
    ("no comma", "表示", ["tag,a,表示"]),
    ("comma between words", "x,y", ["tag,a,x\\,y"]),
    ("commas next to each other", ",,a,", ["tag,a,\\,\\,a\\,"]),
    ("comma between multibyte characters", "表,ソ", ["tag,a,表\\,ソ"]),
    ("backslash already in front stays", "ソ\\,", ["tag,a,ソ\\\\,"]),
]
