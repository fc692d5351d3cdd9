/*
 * Binds the table-driven converter of the base class to the EUC-JP table.
 */
#include "foundation/encoding/unicode_to_euc_engine.h"

#include "foundation/encoding/BabelTables.h"

namespace tolvane::babel {

unicode_to_euc_engine::unicode_to_euc_engine() : unicode_to_multibyte_engine(unicode_to_euc_table) {}

} // namespace tolvane::babel
