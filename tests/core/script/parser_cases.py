# Scenario texts and what the parser makes of them, run in Shift_JIS, EUC-JP
# and UTF-8 (encoded by tests/encode_fixtures.py).
#
# Each expected line is a line of the scenario dump ("index line name
# key="value" ...", then "*label index"), or "! " and a parser message.
# The line-tag settings of these cases: chara = name, face; bgm = storage;
# if = estimate.
#
# ー (Shift_JIS 81 5B) ends in "[", 表 (95 5C) in "\".

G = "\\x0bgoto"
I = "\\x0bindex"

CASES = [
    # Blocks and labels
    ("text and click waits", "あいう@えお\n", ['0 1 print data="あいう"', "1 1 @", '2 1 print data="えお"']),
    ("tag with attributes", '[bg storage="海.png" time=500]', ['0 1 bg storage="海.png" time="500"']),
    ("label on the last line points past the blocks", "あ\n*end", ['0 1 print data="あ"', "*end 1"]),
    ("label defined twice points at the later one", "*a\nあ\n*a\nい\n",
     ['0 2 print data="あ"', '1 4 print data="い"', "*a 1"]),
    ("labels before blocks", "*start\n*also\n[r]", ["0 3 r", "*also 0", "*start 0"]),

    # Line tags
    ("a single word is a tag of that name", "cm\n", ["0 2 cm"]),
    ("line tag values take the set names", "chara 太郎,笑顔\n", ['0 2 chara face="笑顔" name="太郎"']),
    ("line tag ended by CR LF keeps its own line", "chara 太郎\r\n", ['0 1 chara name="太郎"']),
    ("line tag with more values than names is dropped", "bgm 海,山\nあ\n",
     ["! (2): スクリプト内にラインタグを見つけましたが、タグ設定ファイルに該当のタグの設定が見つからないか、不足しているため、無視されます。",
      '0 2 print data="あ"']),
    ("line tag without a section is dropped", "Hello world\n",
     ["! (2): スクリプト内にラインタグを見つけましたが、タグ設定ファイルに該当のタグの設定が見つからないか、不足しているため、無視されます。"]),
    ("line tag can be an if", "if 0\nあ\n[/if]\n", ['0 2 if %s="2" estimate="0"' % I, '1 2 print data="あ"']),
    ("prefix joins the line-tag characters and letters stop", "[&linetag allow=1 prefix=#]\n#chara 太郎\nchara 花子\n",
     ['0 3 chara name="太郎"', '1 3 print data="chara 花子"']),
    ("allow 0 makes letters text", "[&linetag allow=0]\ncm\n*label\n", ['0 2 print data="cm"', "*label 1"]),
    ("allow without prefix restores the defaults", "[&linetag allow=1 prefix=#][&linetag allow=1]\n#x\ncm\n",
     ['0 2 print data="#x"', "1 4 cm"]),
    ("allow that is no number counts as 0", "[&linetag allow=yes]\ncm\n", ['0 2 print data="cm"']),

    # Conditions and loops
    ("if elseif else", '[if estimate="$f == 1"]\n一\n[elseif estimate="$f == 2"]\n二\n[else]\n三\n[/if]\n終\n',
     ['0 1 if %s="3" estimate="$f == 1"' % I, '1 2 print data="一"', '2 0 %s %s="7"' % (G, I),
      '3 3 elseif %s="6" estimate="$f == 2"' % I, '4 4 print data="二"', '5 0 %s %s="7"' % (G, I),
      '6 6 print data="三"', '7 8 print data="終"']),
    ("if without else", "[if estimate=1]あ[/if]い", ['0 1 if %s="2" estimate="1"' % I, '1 1 print data="あ"',
                                                    '2 1 print data="い"']),
    ("loop", "[loop estimate=1]\nあ\n[/loop]\nい\n",
     ['0 1 loop %s="3" estimate="1"' % I, '1 2 print data="あ"', '2 0 %s %s="0"' % (G, I), '3 4 print data="い"']),
    ("nested ifs patch their own blocks", "[if estimate=1][if estimate=2]あ[else]い[/if][/if]う",
     ['0 1 if %s="5" estimate="1"' % I, '1 1 if %s="4" estimate="2"' % I, '2 1 print data="あ"',
      '3 0 %s %s="5"' % (G, I), '4 1 print data="い"', '5 1 print data="う"']),
    ("if inside a loop", "[loop][if]あ[/if][/loop]",
     ['0 1 loop %s="4"' % I, '1 1 if %s="3"' % I, '2 1 print data="あ"', '3 0 %s %s="0"' % (G, I)]),
    ("else without if", "[else]あ\n", ["! (1): else に対応する if が見つかりません。", '0 1 print data="あ"']),
    ("elseif without if", "[elseif]", ["! (1): elseif に対応する if が見つかりません。"]),
    ("/if without if", "\n[/if]", ["! (2): /if に対応する if が見つかりません。"]),
    ("/loop without loop", "[/loop]", ["! (1): /loop に対応する loop が見つかりません。"]),
    ("two else", "[if][else]\n[else][/if]",
     ["! (2): else の次に else がきています。", '0 1 if %s="2"' % I, '1 0 %s %s="2"' % (G, I)]),
    ("elseif after else", "[if][else][elseif][/if]",
     ["! (1): else の次に elseif がきています。", '0 1 if %s="2"' % I, '1 0 %s %s="2"' % (G, I)]),
    ("an open if jumps to the end", "[if estimate=0]\nあ\n",
     ['0 1 if %s="2" estimate="0"' % I, '1 2 print data="あ"', "! (1): if に対応する /if が見つかりません。"]),
    ("an open if with branches jumps to the end", "[if]あ[elseif]い[else]う",
     ['0 1 if %s="3"' % I, '1 1 print data="あ"', '2 0 %s %s="7"' % (G, I), '3 1 elseif %s="6"' % I,
      '4 1 print data="い"', '5 0 %s %s="7"' % (G, I), '6 1 print data="う"',
      "! (1): if に対応する /if が見つかりません。"]),
    ("an open loop jumps to the end", "あ\n[loop estimate=1]\nい",
     ['0 1 print data="あ"', '1 2 loop %s="3" estimate="1"' % I, '2 3 print data="い"',
      "! (2): loop に対応する /loop が見つかりません。"]),
    ("open blocks are reported by line", "[loop]\n[if]\n[loop]\n[if][/if]",
     ['0 1 loop %s="4"' % I, '1 2 if %s="4"' % I, '2 3 loop %s="4"' % I, '3 4 if %s="4"' % I,
      "! (1): loop に対応する /loop が見つかりません。", "! (2): if に対応する /if が見つかりません。",
      "! (3): loop に対応する /loop が見つかりません。"]),

    # Lua
    ("lua takes the raw text", "[lua]\nx = '[r]' -- ;@\n[/lua]あ",
     ["0 3 lua script=\"\\nx = '[r]' -- ;@\\n\"", '1 3 print data="あ"']),
    ("lua without its end swallows the rest", "[lua]\nx = 1\n[r]", ["0 3 lua"]),
    ("lua end inside a character is no end", "[lua]s='ー/lua]表'[/lua]", ["0 1 lua script=\"s='ー/lua]表'\""]),

    # Text runs
    ("leading blanks are dropped", "    あ\n", ['0 1 print data="あ"']),
    ("blanks only make nothing", "   \nあ", ['0 2 print data="あ"']),
    ("an escaped blank keeps the blanks after it", "  \\ あ\n", ['0 1 print data=" あ"']),
    ("an empty run after a comment", "あ\n;end", ['0 1 print data="あ"', '1 2 print data=""']),
    ("blanks inside and after text stay", "あ い \n", ['0 1 print data="あ い "']),

    # Insertions
    ("line-head insertion only before text at a line head",
     '[&autoinsert target=linehead command="[indent]"]\nあ\n[r]い\nう[r]え\n',
     ["0 2 indent", '1 2 print data="あ"', "2 3 r", '3 3 print data="い"', "4 4 indent", '5 4 print data="う"',
      "6 4 r", '7 4 print data="え"']),
    ("line-end insertion only when text reaches the newline", "[&autoinsert target=lineend command=@]\nあ\nい[r]\nう",
     ['0 2 print data="あ"', "1 2 @", '2 3 print data="い"', "3 3 r", '4 4 print data="う"']),
    ("blank-line insertion", '[&autoinsert target=blankline command="[cm]"]\n\nあ\n\t\n;c\n',
     ["0 2 cm", '1 3 print data="あ"', "2 4 cm"]),
    ("a blank-only line is text, not blank", '[&autoinsert target=blankline command="[cm]"][&autoinsert target=linehead command="[h]"]\n   \n',
     ["0 2 h"]),
    ("an empty command switches the insertion off", "[&autoinsert target=lineend command=@]あ\n[&autoinsert target=lineend]い\n",
     ['0 1 print data="あ"', "1 1 @", '2 2 print data="い"']),
    ("an unknown target does nothing", "[&autoinsert target=page command=@]あ\n", ['0 1 print data="あ"']),
    ("character insertion after a line ending with it", "[&scpsupport mode=add char=。 command=r]\nあ。\nい\n",
     ['0 2 print data="あ。"', "1 2 r", '2 3 print data="い"']),
    ("insertions for any character gather in order", "[&scpsupport mode=addsp command=@x][&scpsupport mode=add command=l]\nあ\n",
     ['0 2 print data="あ"', "1 2 @", "2 2 l"]),
    ("the character's own insertion comes before any other",
     "[&scpsupport mode=add char=。 command=a][&scpsupport mode=add command=b][&autoinsert target=lineend command=@]\nあ。\nい\n",
     ['0 2 print data="あ。"', "1 2 a", "2 2 @", '3 3 print data="い"', "4 3 b", "5 3 @"]),
    ("init and an empty scpsupport clear the insertions",
     "[&scpsupport mode=add command=a][&scpsupport mode=init]\nあ\n[&scpsupport mode=add command=b][&scpsupport]\nい\n",
     ['0 2 print data="あ"', '1 4 print data="い"']),
    ("a bad scpsupport mode", "[&scpsupport mode=x][&scpsupport command=r]",
     ["! (1): &scpsupport modeパラメータが不正です。", "! (1): &scpsupport modeパラメータが不正です。"]),
    ("an unknown directive", "\n[&foo a=1]", ["! (2): 未知のプリプロセッサ &foo が見つかりました。無視されます。"]),
    ("insertions do not nest", "[&autoinsert target=linehead command=い]\nあ\n",
     ['0 2 print data="い"', '1 2 print data="あ"']),
    ("an insertion with text leaves the escaped-blank scan on the line",
     "[&autoinsert target=linehead command=い]\n  \\ あ\n", ['0 2 print data="い"', '1 2 print data=" あ"']),
    ("a command that replaces itself", '[&autoinsert target=linehead command="[&autoinsert target=linehead command=x]う"]\nあ\nい\n',
     ['0 2 print data="う"', '1 2 print data="あ"', "2 3 x", '3 3 print data="い"']),
    ("an inserted command's newlines count for the file", '[&autoinsert target=lineend command="\n[r]"]\nあ\nい',
     ['0 3 print data="あ"', "1 4 r", '2 5 print data="い"']),
]
