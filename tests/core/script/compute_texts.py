# Expressions whose string literals hold characters with a Shift_JIS trail
# byte "\" (表, ソ) or "'" inside a name, encoded in each engine charset.
TEXTS = {
    "LITERAL_WITH_TRAIL_BACKSLASH": "'表ソ' + 1",
    "LITERAL_WITH_TRAIL_BACKSLASH_RESULT": "表ソ1",
    "MULTIBYTE_NAME": "変数 + 1",
    "MULTIBYTE_NAME_ONLY": "変数",
}
