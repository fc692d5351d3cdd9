# Ini texts and the entries they hold, in every charset (encoded by
# tests/encode_fixtures.py). An entry is "section|key|value"; a section
# without entries is its bare name. In Shift_JIS 表 and ソ end in 0x5C ("\")
# and ー in 0x5B ("["): a trail byte is never syntax.

CASES = [
    ("empty text", "", []),
    ("key before any header", "K=1", ["|K|1"]),
    ("blanks around the equals sign", "K = 1 \n", ["|K|1"]),
    ("blank lines and indentation", "\n\n   \tK=1\n", ["|K|1"]),
    ("escaped equals sign in a key", "K\\=X=1\n", ["|K=X|1"]),
    ("escaped bracket in a header", "[A\\]B]\nK=1\n", ["A]B|K|1"]),
    ("a repeated header drops what came before", "[A]\nK=1\n[B]\nM=3\n[A]\nL=2\n", ["A|L|2", "B|M|3"]),
    ("a repeated key overwrites", "K=1\nK=2\n", ["|K|2"]),
    ("CRLF and a last line without LF", "[W]\r\nA=1\r\nB=2", ["W|A|1", "W|B|2"]),
    ("CR inside a value is dropped", "K=a\rb\n", ["|K|ab"]),
    ("values keep semicolons, backslashes, brackets and equals signs",
     "K=a;b\\c[d]=e\n", ["|K|a;b\\c[d]=e"]),
    ("comment lines", "; note\n[S]\n;K=1\nL=2\n", ["S|L|2"]),
    ("text after a header is a new line", "[S] ; note\n[T]K=1\n", ["S", "T|K|1"]),
    ("section names are not trimmed", "[ WINDOWS ]\nK=1\n", [" WINDOWS |K|1"]),
    ("a line without equals sign joins the next key", "junk\nK=1\n", ["|junk\nK|1"]),
    ("a last key without equals sign is kept", "[A]\nK", ["A|K|"]),
    ("a header alone", "[A]", ["A"]),
    ("text ending inside a header", "K=1\n[Sec", ["|K|1", "Sec"]),
    ("text ending inside an escape", "[A]\nK\\", ["A|K|"]),
    ("multibyte key whose trail byte is a backslash", "表=1\n", ["|表|1"]),
    ("trail bytes in a header, a key and a value", "[ー]\nソ=ー\n", ["ー|ソ|ー"]),
    ("a multibyte character starts a line", "ー=1", ["|ー|1"]),
    ("a multibyte character inside a comment", ";表\nK=1\n", ["|K|1"]),
]
