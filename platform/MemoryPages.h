#pragma once

#include <cstddef>

namespace tolvane {

// Makes the whole memory pages inside [data, data + bytes) present and
// writable now, in one call, instead of one fault at each first touch (a
// fault per 4 KiB costs about twice a page made present in bulk). The bytes
// are unchanged; where the system cannot, nothing happens.
void prefaultPages(void* data, size_t bytes);

} // namespace tolvane
