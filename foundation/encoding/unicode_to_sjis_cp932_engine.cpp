/*
 * Binds the table-driven converter of the base class to the Shift_JIS table.
 */
#include "foundation/encoding/unicode_to_sjis_cp932_engine.h"

#include "foundation/encoding/BabelTables.h"

namespace tolvane::babel {

unicode_to_sjis_cp932_engine::unicode_to_sjis_cp932_engine() : unicode_to_multibyte_engine(unicode_to_sjis_table) {}

} // namespace tolvane::babel
