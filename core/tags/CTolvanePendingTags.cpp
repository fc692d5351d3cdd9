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
TOLVANE_NOT_AVAILABLE(tagScein)
TOLVANE_NOT_AVAILABLE(tagSceout)
TOLVANE_NOT_AVAILABLE(tagFontdefault)
TOLVANE_NOT_AVAILABLE(tagFontinit)
TOLVANE_NOT_AVAILABLE(tagFont)
TOLVANE_NOT_AVAILABLE(tagCloseFont)
TOLVANE_NOT_AVAILABLE(tagScetween)
TOLVANE_NOT_AVAILABLE(tagProhibit)
TOLVANE_NOT_AVAILABLE(tagIndent)
TOLVANE_NOT_AVAILABLE(tagIndentmodify)
TOLVANE_NOT_AVAILABLE(tagWordparts)
TOLVANE_NOT_AVAILABLE(tagRuby)
TOLVANE_NOT_AVAILABLE(tagCloseRuby)
TOLVANE_NOT_AVAILABLE(tagChgmsg)
TOLVANE_NOT_AVAILABLE(tagCloseChgmsg)

// text entry

// layers

// sound and video
TOLVANE_NOT_AVAILABLE(tagVideo)

} // namespace tolvane
