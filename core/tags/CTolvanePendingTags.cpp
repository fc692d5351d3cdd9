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

// message text
TOLVANE_NOT_AVAILABLE(tagPrint)
TOLVANE_NOT_AVAILABLE(tagRt)
TOLVANE_NOT_AVAILABLE(tagRp)
TOLVANE_NOT_AVAILABLE(tagLink)
TOLVANE_NOT_AVAILABLE(tagCloseLink)
TOLVANE_NOT_AVAILABLE(tagLinkreset)
TOLVANE_NOT_AVAILABLE(tagLinkdisable)

// text entry

// layers

} // namespace tolvane
