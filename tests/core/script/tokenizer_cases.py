# Scenario texts and the events the tokenizer reports for them, run in
# Shift_JIS, EUC-JP and UTF-8 (encoded by tests/encode_fixtures.py).
#
# Each event is "<line> <what>":
#   wait <c>                         click wait
#   line <prefix|0> <name>|<v>|<v>   label or line tag with its values
#   tag <open><close> <name>{k=v}... tag with its attributes in map order
#   head / blank                     line head / blank line
#   text <...> / end <...>           text run / last character of the line
#
# The Japanese characters chosen have Shift_JIS trail bytes that are syntax
# bytes when read alone: 表 and ソ end in "\", 　 (U+3000) in "@", ー in "[",
# 評 in "]", Ｂ and ヂ in "a", ア in "A".

CASES = [
    # Tags and attributes
    ("empty brackets", "[][   ]", []),
    ("positional and named", "[t a b=c d]", ["1 tag [] t{0=a}{1=d}{b=c}"]),
    ("quoted value keeps its blank", '[t a="x y"]', ["1 tag [] t{a=x y}"]),
    ("unquoted value ends at a blank", "[t a=x y]", ["1 tag [] t{0=y}{a=x}"]),
    ("blanks around the equals sign", '[t  a =  "q" ]', ["1 tag [] t{a=q}"]),
    ("comment after a value", "[t a=x;y]\n b=z]", ["2 tag [] t{a=x}{b=z}"]),
    ("tab ends an unquoted value", "[t a=x\ty]", ["1 tag [] t{0=y}{a=x}"]),
    ("tab stays in a quoted value", '[t a="x\ty"]', ["1 tag [] t{a=x\ty}"]),
    ("quoted value keeps newlines and comment markers", '[t a="1\n;2//3"]', ["2 tag [] t{a=1\n;2//3}"]),
    ("escaped bracket in an unquoted value", "[t a=x\\]y]", ["1 tag [] t{a=x]y}"]),
    ("escaped quote in a quoted value", '[t a="x\\"y"]', ['1 tag [] t{a=x"y}']),
    ("key without a name is dropped", "[t =v a]", ["1 tag [] t{0=a}"]),
    ("later value replaces earlier", "[t a=1 a=2]", ["1 tag [] t{a=2}"]),
    ("empty value", "[t a= ]", ["1 tag [] t{a=}"]),
    ("tab ends the name", "[t\ta=1]", ["1 tag [] t{a=1}"]),
    ("tag across lines", "[t\n a=1\n\tb=2\n]", ["4 tag [] t{a=1}{b=2}"]),
    ("block comment inside a tag", "[t /* x ] */ a]", ["1 tag [] t{0=a}"]),
    ("newline after the bracket leaves the name empty", "[\n a=1]", ["2 tag [] {a=1}"]),
    ("cut-off tag reports nothing", '[t a=1 b="x', []),
    ("cut-off name reports nothing", "あ[t", ["1 head", "1 text <あ>"]),
    ("multibyte name and values", '[表示 ソ=ー 評="表]ソ"]', ["1 tag [] 表示{ソ=ー}{評=表]ソ}"]),

    # Text runs
    ("text line", "本文\n", ["1 head", "1 text <本文>", "1 end <文>"]),
    ("text at the end", "本文", ["1 head", "1 text <本文>"]),
    ("click wait splits a run", "本文@次\n", ["1 head", "1 text <本文>", "1 wait @", "1 text <次>", "1 end <次>"]),
    ("tag splits a run", "あ[r]い\n", ["1 head", "1 text <あ>", "1 tag [] r", "1 text <い>", "1 end <い>"]),
    ("line beginning with a tag has no head", "[r]あ\n", ["1 tag [] r", "1 text <あ>", "1 end <あ>"]),
    ("line ending with a tag has no end", "あ[r]\n", ["1 head", "1 text <あ>", "1 tag [] r"]),
    ("click wait at a line head", "@\nあ\n", ["1 wait @", "2 head", "2 text <あ>", "2 end <あ>"]),
    ("escaped click wait and bracket are text", "あ\\@い\\[う", ["1 head", "1 text <あ@い[う>"]),
    ("escaped newline continues the run", "あ\\\nい\n", ["1 head", "2 text <あ\nい>", "2 end <い>"]),
    ("escaped character is the last", "あ\\@\n", ["1 head", "1 text <あ@>", "1 end <@>"]),
    ("escape takes a whole character", "\\表@", ["1 head", "1 text <表>", "1 wait @"]),
    ("lone escape at the end", "あ\\", ["1 head", "1 text <あ>"]),
    ("comment in a run", "あ;コメント\nい//x\n", ["1 head", "1 text <あ>", "1 end <あ>", "2 head", "2 text <い>", "2 end <い>"]),
    ("escaped comment markers", "あ\\;い\\//\n", ["1 head", "1 text <あ;い//>", "1 end </>"]),
    ("slash alone is no comment", "a/b\n", ["2 line 0 a/b"]),
    ("block comment across lines", "あ/* x\ny */い\n", ["1 head", "2 text <あい>", "2 end <い>"]),
    ("unclosed block comment", "あ/* x\n[t]", ["1 head", "2 text <あ>"]),
    ("tabs and carriage returns dropped", "あ\tい\r\nう\r\n", ["1 head", "1 text <あい>", "1 end <い>", "2 head", "2 text <う>", "2 end <う>"]),
    ("blanks stay in text", " あ い \n", ["1 head", "1 text < あ い >", "1 end < >"]),
    ("asterisk inside a line", "あ*い", ["1 head", "1 text <あ*い>"]),
    ("trailing comment ends with an empty run", "あ\n;end", ["1 head", "1 text <あ>", "1 end <あ>", "2 text <>"]),
    ("trailing tab ends with an empty run at a line head", "あ\n\t", ["1 head", "1 text <あ>", "1 end <あ>", "2 head", "2 text <>"]),

    # Shift_JIS trail bytes that look like syntax
    ("syntax-like trail bytes in text", "表ソ\u3000ー評Ｂヂア\n", ["1 head", "1 text <表ソ\u3000ー評Ｂヂア>", "1 end <ア>"]),
    ("trail backslash before a click wait", "表@ソ[r]", ["1 head", "1 text <表>", "1 wait @", "1 text <ソ>", "1 tag [] r"]),
    ("ideographic space at a line head", "\u3000あ\n", ["1 head", "1 text <\u3000あ>", "1 end <あ>"]),
    ("trail bytes in line-tag values", "*表示 ソ,ー評\n", ["2 line * 表示|ソ|ー評"]),
    ("trail backslash before a comment", "表;x\n", ["1 head", "1 text <表>", "1 end <表>"]),
    ("trail backslash at the end of a quoted value", '[t a="表"]', ["1 tag [] t{a=表}"]),

    # Lines, labels and line tags
    ("blank lines", "\n\nあ\n\n", ["1 blank", "2 blank", "3 head", "3 text <あ>", "3 end <あ>", "4 blank"]),
    ("line of tabs is blank", "\t\t\nあ\n", ["1 blank", "2 head", "2 text <あ>", "2 end <あ>"]),
    ("line of a comment is not blank", "; note\n/* c */\nあ\n", ["3 head", "3 text <あ>", "3 end <あ>"]),
    ("label", "*start\n", ["2 line * start"]),
    ("label at the end", "*start", ["1 line * start"]),
    ("label after blanks", "*  start\n", ["2 line * start"]),
    ("empty label is dropped", "*\nあ", ["2 head", "2 text <あ>"]),
    ("label with values", "*start a,b\n", ["2 line * start|a|b"]),
    ("blank after the name gives an empty value", "*s \n", ["2 line * s|"]),
    ("comment after the name gives an empty value", "*s ;c\n", ["2 line * s|"]),
    ("comment right after the name ends it", "*s;c\n", ["2 line * s"]),
    ("values keep comments, tabs and syntax", "*s a;b\t[c]@, d\n", ["2 line * s|a;b\t[c]@| d"]),
    ("carriage return ends the values", "*s a\r\nb", ["1 line * s|a", "2 line 0 b"]),
    ("escaped comma in a value", "*s a\\,b,c\n", ["2 line * s|a,b|c"]),
    ("text ends after a comma", "*s a,", ["1 line * s|a"]),
    ("letter starts a line tag", "msg\n", ["2 line 0 msg"]),
    ("letter line tag with values", "msg a,b\nc", ["2 line 0 msg|a|b", "2 line 0 c"]),
    ("ampersand starts a line tag", "&linetag allow=1\n", ["2 line 0 &linetag|allow=1"]),
    ("blank before a letter makes text", " msg\n", ["1 head", "1 text < msg>", "1 end <g>"]),
    ("escape before a letter makes text", "\\msg\n", ["1 head", "1 text <msg>", "1 end <g>"]),
    ("escape before an asterisk makes text", "\\*start\n", ["1 head", "1 text <*start>", "1 end <t>"]),
    ("tab before an asterisk still a label", "\t*start\n", ["2 line * start"]),
    ("multibyte character at a line head is text", "Ｂ表\n", ["1 head", "1 text <Ｂ表>", "1 end <表>"]),
]
