# Member names for the pack archive tests (encoded by tests/encode_fixtures.py).
# The Shift_JIS form of 表 ends in 0x5C ("\").

TEXTS = {
    "HYO_TXT": "表.txt",
}
