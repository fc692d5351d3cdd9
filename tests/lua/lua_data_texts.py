# Texts of the Lua data tests, encoded in Shift_JIS, EUC-JP and UTF-8 by
# tests/encode_fixtures.py. Long enough for the encoding detector to tell
# the encodings apart.

TEXTS = {
    "GREETING": "こんにちは、世界。日本語の表示を確かめます",
}
