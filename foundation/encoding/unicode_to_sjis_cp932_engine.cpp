#include "foundation/unicode_to_sjis_cp932_engine.h"

#include "foundation/BabelTables.h"

namespace tolvane::babel {

unicode_to_sjis_cp932_engine::unicode_to_sjis_cp932_engine() : unicode_to_multibyte_engine(unicode_to_sjis_table) {}

} // namespace tolvane::babel
