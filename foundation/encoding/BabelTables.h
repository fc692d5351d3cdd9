#pragma once

// The converter's constant lookup tables (generated into BabelTables.cpp by
// tools/gen_encoding_tables.py) and the two voiced-katakana maps that
// initBabelTables fills.

#include "foundation/encoding/bbl_code_table.h"

#include <cstdint>

namespace tolvane::babel {

extern const bbl_code_table sjis_to_unicode_table;
extern const bbl_code_table unicode_to_sjis_table;
extern const bbl_code_table euc_to_unicode_table;
extern const bbl_code_table euc_jisx0212_to_unicode_table;
extern const bbl_code_table unicode_to_euc_table;
extern const bbl_code_table sjis_ibm_to_euc_table;
extern const bbl_code_table euc_ibm_to_sjis_table;
extern const bbl_code_table sjis_weight_table;
extern const bbl_code_table euc_weight_table;
extern const bbl_code_table utf8_weight_table;

// JIS X 0208 code of the full-width form of each JIS X 0201 katakana byte
// 0x21-0x5F (index byte - 0x21).
extern const uint16_t half_kana_to_full_table[63];
// (half-width byte, JIS X 0208 code) of the voiced and semi-voiced forms.
extern const uint16_t half_kana_voiced_list[21][2];
extern const uint16_t half_kana_semivoiced_list[5][2];

// Filled once by initBabelTables: indexed by the katakana byte (0x00-0x7F),
// the JIS X 0208 code of its voiced / semi-voiced form, 0 when it has none.
extern uint16_t half_kana_voiced_map[0x80];
extern uint16_t half_kana_semivoiced_map[0x80];

} // namespace tolvane::babel
