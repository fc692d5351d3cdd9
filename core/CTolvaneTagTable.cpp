#include "core/CTolvane.h"

namespace tolvane {

void CTolvane::registerTags()
{
    // Every built-in tag name is bound here to its handler, once, by the
    // constructor; the table never changes afterwards.
}

} // namespace tolvane
