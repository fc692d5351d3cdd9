#!/usr/bin/env python3
"""Generates foundation/encoding/BabelTables.cpp, the lookup tables of the text
encoding converter and of the encoding detector.

Sources:
  - Python's "cp932" codec (Microsoft's CP932 mapping; its encoder already
    prefers JIS X 0208 codes, then NEC row 13, then the NEC-selected IBM
    extensions, which is the order the Shift_JIS tables need);
  - Python's "euc_jp" codec for the JIS X 0212 part of EUC-JP;
  - Python's unicodedata for the half-width katakana decompositions;
  - character frequencies for the detector's weights, from
    tools/encoding_frequencies.txt (committed, so that the tables depend on
    the repository alone and not on what else a machine has installed):
      kanji: the newspaper frequency ranks ("F" field) of KANJIDIC, Debian
        package kanjidic, /usr/share/edict/kanjidic;
      how often the r-th kanji and every other character occurs: counts over
        the Japanese manual pages under /usr/share/man/ja (Debian package
        manpages-ja, with those of the other packages then installed; the
        file names them with their versions).

Usage:
  gen_encoding_tables.py           write foundation/encoding/BabelTables.cpp
  gen_encoding_tables.py --check   regenerate, compare with the committed file
                                   and check the table sizes (exit 1 on a
                                   difference)
  gen_encoding_tables.py --refresh-frequencies
                                   read the ranks and counts again from the
                                   installed files into
                                   tools/encoding_frequencies.txt (the tables
                                   change with them: regenerate and run the
                                   encoding tests after it)
"""
import collections
import gzip
import math
import os
import re
import subprocess
import sys
import unicodedata

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUTPUT = os.path.join(ROOT, 'foundation', 'encoding', 'BabelTables.cpp')
KANJIDIC = '/usr/share/edict/kanjidic'
MANPAGES = '/usr/share/man/ja'
FREQUENCIES = os.path.join(ROOT, 'tools', 'encoding_frequencies.txt')


def fail(message):
    sys.stderr.write('gen_encoding_tables: %s\n' % message)
    sys.exit(1)


def expect(cond, message):
    if not cond:
        fail(message)


# --- Shift_JIS (CP932) ----------------------------------------------------

SJIS_LEADS = list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD))
SJIS_TRAILS = list(range(0x40, 0x7F)) + list(range(0x80, 0xFD))


def decode_one(data, codec):
    try:
        text = data.decode(codec)
    except UnicodeDecodeError:
        return None
    return ord(text) if len(text) == 1 else None


def encode_one(ch, codec):
    try:
        return int.from_bytes(chr(ch).encode(codec), 'big')
    except UnicodeEncodeError:
        return None


def sjis_to_jis(code):
    """Row and cell of a Shift_JIS pair by the standard correspondence."""
    s1, s2 = code >> 8, code & 0xFF
    row = ((s1 - (0x81 if s1 < 0xA0 else 0xC1)) << 1) + 0x21
    if s2 >= 0x9F:
        return row + 1, s2 - 0x7E
    return row, s2 - (0x1F if s2 < 0x7F else 0x20)


def build_sjis():
    sjis_to_unicode = {}
    for lead in SJIS_LEADS:
        for trail in SJIS_TRAILS:
            code = lead << 8 | trail
            if 0xF040 <= code <= 0xF9FC:
                continue  # user-defined area: no characters
            u = decode_one(bytes([lead, trail]), 'cp932')
            if u is not None:
                sjis_to_unicode[code] = u
    expect(len(sjis_to_unicode) == 7724, 'CP932 two-byte codes: %d' % len(sjis_to_unicode))
    for b in range(0xA1, 0xE0):
        sjis_to_unicode[b] = 0xFF61 + b - 0xA1

    def rank(code):
        if code < 0x100 or not (0x8740 <= code <= 0x879C or code >= 0xED40):
            return 0  # JIS X 0208 (and the single-byte katakana)
        if code <= 0x879C:
            return 1  # NEC row 13
        if code <= 0xEEFC:
            return 2  # NEC-selected IBM extensions
        return 3      # IBM extensions: never produced
    unicode_to_sjis = {}
    for code, u in sorted(sjis_to_unicode.items()):
        best = unicode_to_sjis.get(u)
        if best is None or rank(code) < rank(best):
            unicode_to_sjis[u] = code
    expect(len(unicode_to_sjis) == 7389, 'Shift_JIS characters: %d' % len(unicode_to_sjis))
    expect(all(c < 0xFA40 for c in unicode_to_sjis.values()), 'an IBM extension code is produced')
    for u, code in unicode_to_sjis.items():
        expect(encode_one(u, 'cp932') == code,
               'U+%04X: preference %04X, Python cp932 %r' % (u, code, encode_one(u, 'cp932')))
    for u, code in ((0x00A2, 0x8191), (0x00A3, 0x8192), (0x00AC, 0x81CA), (0x2014, 0x815C),
                    (0x2016, 0x8161), (0x2212, 0x817C), (0x301C, 0x8160)):
        expect(u not in unicode_to_sjis, 'U+%04X already mapped' % u)
        unicode_to_sjis[u] = code
    return sjis_to_unicode, unicode_to_sjis


# --- EUC-JP ---------------------------------------------------------------

EUC_DUPLICATES = {0xADF0, 0xADF1, 0xADF2, 0xADF5, 0xADF6, 0xADF7, 0xADFA, 0xADFB, 0xADFC, 0xFCFB}


def build_euc(sjis_to_unicode):
    euc_to_unicode = {}
    for code, u in sjis_to_unicode.items():
        if code < 0x100 or code >= 0xFA40:
            continue
        row, cell = sjis_to_jis(code)
        euc = (row | 0x80) << 8 | (cell | 0x80)
        if euc in EUC_DUPLICATES:
            continue
        expect(euc not in euc_to_unicode, 'EUC-JP %04X twice' % euc)
        euc_to_unicode[euc] = u
    for b in range(0xA1, 0xE0):
        euc_to_unicode[0x8E00 | b] = 0xFF61 + b - 0xA1
    expect(len(euc_to_unicode) == 7389, 'EUC-JP two-byte entries: %d' % len(euc_to_unicode))
    expect(len(set(euc_to_unicode.values())) == len(euc_to_unicode), 'EUC-JP character twice')

    jisx0212 = {}
    for b2 in range(0xA1, 0xFF):
        for b3 in range(0xA1, 0xFF):
            u = decode_one(bytes([0x8F, b2, b3]), 'euc_jp')
            if u is not None:
                jisx0212[b2 << 8 | b3] = u
    expect(len(jisx0212) == 6067, 'JIS X 0212 characters: %d' % len(jisx0212))
    expect(min(jisx0212) == 0xA2AF and max(jisx0212) == 0xEDE3, 'JIS X 0212 key range')
    expect(jisx0212[0xA2B7] == 0x7E, 'JIS X 0212 0x2237 is not U+007E')

    unicode_to_euc = {u: euc for euc, u in euc_to_unicode.items()}
    for key, u in sorted(jisx0212.items()):
        unicode_to_euc.setdefault(u, 0x8F0000 | key)
    expect(len(unicode_to_euc) == 13176, 'EUC-JP characters: %d' % len(unicode_to_euc))
    return euc_to_unicode, jisx0212, unicode_to_euc


def build_ibm(sjis_to_unicode, unicode_to_euc, euc_to_unicode):
    ibm = {code: u for code, u in sjis_to_unicode.items() if 0xFA40 <= code <= 0xFC4B}
    expect(len(ibm) == 388, 'IBM extension codes: %d' % len(ibm))
    sjis_ibm_to_euc = {}
    for code, u in ibm.items():
        euc = unicode_to_euc.get(u)
        expect(euc is not None and 0xA1A1 <= euc <= 0xFEFE, 'IBM %04X has no two-byte EUC-JP code' % code)
        sjis_ibm_to_euc[code] = euc
    ibm_code_of = {}
    for code, u in sorted(ibm.items()):
        ibm_code_of.setdefault(u, code)
    euc_ibm_to_sjis = {}
    for euc, u in euc_to_unicode.items():
        if 0xF9A1 <= euc <= 0xFCFE:
            expect(u in ibm_code_of, 'EUC-JP %04X has no IBM extension code' % euc)
            euc_ibm_to_sjis[euc] = ibm_code_of[u]
    return sjis_ibm_to_euc, euc_ibm_to_sjis


# --- Half-width katakana for ISO-2022-JP ------------------------------------

VOICED = [(0x33, 0x2574)] + list(zip(range(0x36, 0x45), [0x252C, 0x252E, 0x2530, 0x2532, 0x2534, 0x2536,
          0x2538, 0x253A, 0x253C, 0x253E, 0x2540, 0x2542, 0x2545, 0x2547, 0x2549])) + \
    list(zip(range(0x4A, 0x4F), [0x2550, 0x2553, 0x2556, 0x2559, 0x255C]))
SEMIVOICED = list(zip(range(0x4A, 0x4F), [0x2551, 0x2554, 0x2557, 0x255A, 0x255D]))


def build_kana(unicode_to_euc):
    def jis_of(ch):
        euc = unicode_to_euc.get(ord(ch))
        return None if euc is None or euc > 0xFFFF or euc >> 8 == 0x8E else euc & 0x7F7F
    full = []
    voiced, semivoiced = [], []
    for b in range(0x21, 0x60):
        base = unicodedata.normalize('NFKC', chr(0xFF61 + b - 0x21))
        code = {0x5E: 0x212B, 0x5F: 0x212C}.get(b) or jis_of(base)
        expect(code is not None, 'half-width %02X has no full-width form' % b)
        full.append(code)
        for mark, table in (('\u3099', voiced), ('\u309A', semivoiced)):
            composed = unicodedata.normalize('NFC', base + mark)
            if len(composed) == 1 and jis_of(composed):
                table.append((b, jis_of(composed)))
    expect(voiced == VOICED, 'voiced katakana differ: %s' % voiced)
    expect(semivoiced == SEMIVOICED, 'semi-voiced katakana differ: %s' % semivoiced)
    return full, voiced, semivoiced


# --- Detector weights -------------------------------------------------------

LARGEST = {0x3000: 395578, 0x306E: 150324, 0x30FC: 122124, 0x3044: 109859, 0x3057: 102815,
           0x3002: 91442, 0x3067: 90858, 0x3001: 84908, 0x3059: 84100, 0x306B: 83196,
           0x3066: 82905, 0x306A: 77586, 0x308B: 75826, 0x3068: 70988, 0x30F3: 66550}
SMALLEST = {0x718A: 100, 0x4F73: 101, 0x52AA: 101, 0x6841: 101, 0x8846: 101}
CATEGORY_SIZES = {'kanji': 1274, 'hiragana': 84, 'katakana': 84, 'forms': 149, 'punctuation': 19,
                  'symbols': 81}
# Unlisted characters lie strictly between the listed smallest and largest.
FLOOR, CEILING = 102, 66549


def category(u):
    name = unicodedata.name(chr(u), '')
    if name.startswith('CJK UNIFIED IDEOGRAPH') or name.startswith('CJK COMPATIBILITY IDEOGRAPH'):
        return 'kanji'
    if 0x3040 <= u <= 0x309F:
        return 'hiragana'
    if 0x30A0 <= u <= 0x30FF:
        return 'katakana'
    if 0xFF00 <= u <= 0xFFEF:
        return 'forms'
    if 0x3000 <= u <= 0x303F:
        return 'punctuation'
    return 'symbols'


def kanjidic_ranks():
    if not os.path.exists(KANJIDIC):
        fail('%s is missing (Debian package kanjidic)' % KANJIDIC)
    ranks = {}
    with open(KANJIDIC, 'rb') as f:
        for line in f:
            text = line.decode('euc_jp')
            m = re.search(r' F(\d+)', text)
            if not text.startswith('#') and m:
                ranks[ord(text[0])] = int(m.group(1))
    return ranks


def manpage_counts():
    if not os.path.isdir(MANPAGES):
        fail('%s is missing (Debian package manpages-ja)' % MANPAGES)
    counts = collections.Counter()
    for root, _, files in sorted(os.walk(MANPAGES)):
        for name in sorted(files):
            path = os.path.join(root, name)
            opener = gzip.open if name.endswith('.gz') else open
            with opener(path, 'rb') as f:
                text = f.read().decode('utf-8', 'replace')
            counts.update(ord(ch) for ch in text if ord(ch) >= 0x80)
    return counts


def owners(path):
    """The packages with files under path, each with its version."""
    out = subprocess.run(['dpkg-query', '-S', path], capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        if line.endswith(': ' + path):
            names.update(n.strip() for n in line[:-len(': ' + path)].split(','))
    found = []
    for name in sorted(names):
        version = subprocess.run(['dpkg-query', '-W', '-f', '${Version}', name],
                                 capture_output=True, text=True).stdout.strip()
        found.append('%s %s' % (name, version or '?'))
    return found


def refresh_frequencies():
    ranks = kanjidic_ranks()
    counts = manpage_counts()
    out = ['# The inputs of the encoding detector\'s weights, read by',
           '# tools/gen_encoding_tables.py; written by its --refresh-frequencies.',
           '# rank U+XXXX N: newspaper frequency rank of a kanji, from ' + KANJIDIC,
           '#   (%s)' % ', '.join(owners(KANJIDIC)),
           '# count U+XXXX N: occurrences in the manual pages under ' + MANPAGES,
           '#   (%s)' % ', '.join(owners(MANPAGES))]
    out += ['rank %04X %d' % (u, r) for u, r in sorted(ranks.items())]
    out += ['count %04X %d' % (u, c) for u, c in sorted(counts.items())]
    with open(FREQUENCIES, 'w', encoding='utf-8') as f:
        f.write('\n'.join(out) + '\n')


def read_frequencies():
    if not os.path.exists(FREQUENCIES):
        fail('%s is missing' % os.path.relpath(FREQUENCIES, ROOT))
    ranks, counts = {}, collections.Counter()
    with open(FREQUENCIES, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            if line.startswith('#') or not line.strip():
                continue
            parts = line.split()
            expect(len(parts) == 3 and parts[0] in ('rank', 'count'),
                   '%s line %d unreadable' % (os.path.basename(FREQUENCIES), number))
            (ranks if parts[0] == 'rank' else counts)[int(parts[1], 16)] = int(parts[2])
    return ranks, counts


def build_weights(unicode_to_sjis, unicode_to_euc):
    eligible = [u for u in sorted(unicode_to_sjis)
                if u >= 0x80 and unicode_to_euc.get(u, 0x10000) <= 0xFFFF]
    ranks, counts = read_frequencies()
    chosen = {}
    for cat, size in CATEGORY_SIZES.items():
        members = [u for u in eligible if category(u) == cat]
        forced = [u for u in members if u in LARGEST or u in SMALLEST]
        if cat == 'kanji':
            ranked = sorted((u for u in members if u in ranks and u not in forced), key=lambda u: (ranks[u], u))
        else:
            # Among characters the pages never use, half-width katakana
            # first: as single Shift_JIS bytes they tell the most.
            ranked = sorted((u for u in members if u not in forced),
                            key=lambda u: (-counts[u], not 0xFF61 <= u <= 0xFF9F, u))
        expect(len(forced) + len(ranked) >= size, 'too few %s' % cat)
        chosen[cat] = forced + ranked[:size - len(forced)]

    # The r-th kanji by newspaper rank gets the count of the r-th most
    # frequent kanji of the manual pages.
    raw = {u: counts[u] for cat, members in chosen.items() if cat != 'kanji' for u in members}
    kanji_counts = sorted((c for u, c in counts.items() if category(u) == 'kanji'), reverse=True)
    ordered_kanji = [u for u in chosen['kanji'] if u not in SMALLEST]
    for r, u in enumerate(ordered_kanji):
        raw[u] = kanji_counts[r] if r < len(kanji_counts) else 0
    # The logarithm of the count, not the count: on a linear scale the
    # common kanji weigh little beside the kana, and in a short text a
    # single kana that a wrong decoding happens to meet outweighs the right
    # decoding's kanji (a name of two kanji in UTF-8 read as EUC-JP).
    unlisted = [math.log1p(c) for u, c in raw.items() if u not in LARGEST and u not in SMALLEST]
    scale = (CEILING - FLOOR) / max(unlisted)
    weights = {u: LARGEST.get(u) or FLOOR + round(math.log1p(c) * scale) for u, c in raw.items()}
    weights.update(SMALLEST)
    expect(len(weights) == 1691, 'weighted characters: %d' % len(weights))
    expect(min(weights.values()) == 100 and max(weights.values()) == 395578, 'weight bounds')
    sjis = {unicode_to_sjis[u]: w for u, w in weights.items()}
    euc = {unicode_to_euc[u]: w for u, w in weights.items()}
    return sjis, euc, weights


# --- Output -------------------------------------------------------------------

def emit_table(out, name, mapping):
    expect(all(0 <= k < 0x10000 and 0 < v < 1 << 32 for k, v in mapping.items()), name + ' keys')
    pages = collections.defaultdict(lambda: collections.defaultdict(dict))
    for k, v in mapping.items():
        pages[k >> 8][(k >> 5) & 7][k & 31] = v
    out.append('// %s: %d entries' % (name, len(mapping)))
    for hi in sorted(pages):
        for mid in sorted(pages[hi]):
            entries = pages[hi][mid]
            values = ['0x%X' % entries.get(i, 0) for i in range(32)]
            out.append('const uint32_t %s_%02X_%d[32] = {' % (name, hi, mid))
            for i in range(0, 32, 8):
                out.append('    ' + ', '.join(values[i:i + 8]) + ',')
            out.append('};')
        subs = ['%s_%02X_%d' % (name, hi, mid) if mid in pages[hi] else 'nullptr' for mid in range(8)]
        out.append('const uint32_t* const %s_%02X[8] = {%s};' % (name, hi, ', '.join(subs)))
    out.append('const uint32_t* const* const %s_pages[256] = {' % name)
    row = []
    for hi in range(256):
        row.append('%s_%02X' % (name, hi) if hi in pages else 'nullptr')
        if len(row) == 8:
            out.append('    ' + ', '.join(row) + ',')
            row = []
    out.append('};')
    out.append('')


def generate():
    sjis_to_unicode, unicode_to_sjis = build_sjis()
    euc_to_unicode, jisx0212, unicode_to_euc = build_euc(sjis_to_unicode)
    sjis_ibm_to_euc, euc_ibm_to_sjis = build_ibm(sjis_to_unicode, unicode_to_euc, euc_to_unicode)
    full, voiced, semivoiced = build_kana(unicode_to_euc)
    sjis_weights, euc_weights, utf8_weights = build_weights(unicode_to_sjis, unicode_to_euc)
    tables = [
        ('sjis_to_unicode_table', sjis_to_unicode),
        ('unicode_to_sjis_table', unicode_to_sjis),
        ('euc_to_unicode_table', euc_to_unicode),
        ('euc_jisx0212_to_unicode_table', jisx0212),
        ('unicode_to_euc_table', unicode_to_euc),
        ('sjis_ibm_to_euc_table', sjis_ibm_to_euc),
        ('euc_ibm_to_sjis_table', euc_ibm_to_sjis),
        ('sjis_weight_table', sjis_weights),
        ('euc_weight_table', euc_weights),
        ('utf8_weight_table', utf8_weights),
    ]
    out = ['// Generated by tools/gen_encoding_tables.py; do not edit.',
           '#include "foundation/encoding/BabelTables.h"', '',
           'namespace tolvane::babel {', '', 'namespace {', '']
    for name, mapping in tables:
        emit_table(out, name, mapping)
    out.append('} // namespace')
    out.append('')
    for name, _ in tables:
        out.append('const bbl_code_table %s{%s_pages};' % (name, name))
    out.append('')
    out.append('const uint16_t half_kana_to_full_table[63] = {')
    for i in range(0, 63, 8):
        out.append('    ' + ', '.join('0x%04X' % c for c in full[i:i + 8]) + ',')
    out.append('};')
    for name, pairs in (('half_kana_voiced_list', voiced), ('half_kana_semivoiced_list', semivoiced)):
        out.append('const uint16_t %s[%d][2] = {' % (name, len(pairs)))
        for i in range(0, len(pairs), 6):
            out.append('    ' + ' '.join('{0x%02X, 0x%04X},' % p for p in pairs[i:i + 6]))
        out.append('};')
    out.append('')
    out.append('} // namespace tolvane::babel')
    return '\n'.join(out) + '\n'


def main():
    if len(sys.argv) > 1 and sys.argv[1] == '--refresh-frequencies':
        refresh_frequencies()
        print('gen_encoding_tables: wrote %s' % os.path.relpath(FREQUENCIES, ROOT))
        return
    text = generate()
    if len(sys.argv) > 1 and sys.argv[1] == '--check':
        with open(OUTPUT, encoding='utf-8') as f:
            if f.read() != text:
                fail('%s differs from what the generator makes; run tools/gen_encoding_tables.py'
                     % os.path.relpath(OUTPUT, ROOT))
        print('gen_encoding_tables: tables match')
        return
    with open(OUTPUT, 'w', encoding='utf-8') as f:
        f.write(text)


if __name__ == '__main__':
    main()
