#include "core/CTolvane.h"

// Handlers whose tags are registered but not built yet: each reports, as a
// tag error, that the tag is not available, and changes nothing. A handler
// leaves this list when its tag is built in the source of its theme.

#define TOLVANE_NOT_AVAILABLE(handler)                                                                                 \
    void CTolvane::handler(CScriptBlock& block, bool)                                                                  \
    {                                                                                                                  \
        reportNotAvailable(block);                                                                                     \
    }

namespace tolvane {

// text entry

// layers

} // namespace tolvane
