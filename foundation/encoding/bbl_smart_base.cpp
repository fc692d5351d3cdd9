/*
 * Defines the virtual destructor that lets engines be destroyed through base pointers.
 */
#include "foundation/encoding/bbl_smart_base.h"

namespace tolvane::babel {

bbl_smart_base::~bbl_smart_base() = default;

} // namespace tolvane::babel
