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

// debug
TOLVANE_NOT_AVAILABLE(tagDebug)
TOLVANE_NOT_AVAILABLE(tagDebugprint)
TOLVANE_NOT_AVAILABLE(tagDebugreload)

// system and window
TOLVANE_NOT_AVAILABLE(tagDialog)
TOLVANE_NOT_AVAILABLE(tagCaption)
TOLVANE_NOT_AVAILABLE(tagOpenbrowser)
TOLVANE_NOT_AVAILABLE(tagKeyconfig)
TOLVANE_NOT_AVAILABLE(tagMouse)
TOLVANE_NOT_AVAILABLE(tagRclick)
TOLVANE_NOT_AVAILABLE(tagAvoid)

// save and reset
TOLVANE_NOT_AVAILABLE(tagAutosave)
TOLVANE_NOT_AVAILABLE(tagSave)
TOLVANE_NOT_AVAILABLE(tagLoad)
TOLVANE_NOT_AVAILABLE(tagUnison)
TOLVANE_NOT_AVAILABLE(tagReset)

// sliders
TOLVANE_NOT_AVAILABLE(tagSlider)
TOLVANE_NOT_AVAILABLE(tagUidel)

// message text
TOLVANE_NOT_AVAILABLE(tagPrint)
TOLVANE_NOT_AVAILABLE(tagRt)
TOLVANE_NOT_AVAILABLE(tagRp)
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
TOLVANE_NOT_AVAILABLE(tagLink)
TOLVANE_NOT_AVAILABLE(tagCloseLink)
TOLVANE_NOT_AVAILABLE(tagLinkreset)
TOLVANE_NOT_AVAILABLE(tagLinkdisable)
TOLVANE_NOT_AVAILABLE(tagChgmsg)
TOLVANE_NOT_AVAILABLE(tagCloseChgmsg)

// text entry

// layers
TOLVANE_NOT_AVAILABLE(tagLyc)
TOLVANE_NOT_AVAILABLE(tagLydel)
TOLVANE_NOT_AVAILABLE(tagLyrename)
TOLVANE_NOT_AVAILABLE(tagLyprop)
TOLVANE_NOT_AVAILABLE(tagLyshader)
TOLVANE_NOT_AVAILABLE(tagLyevent)
TOLVANE_NOT_AVAILABLE(tagLydrag)
TOLVANE_NOT_AVAILABLE(tagLyedit)
TOLVANE_NOT_AVAILABLE(tagLysave)
TOLVANE_NOT_AVAILABLE(tagLytween)
TOLVANE_NOT_AVAILABLE(tagLytweendel)
TOLVANE_NOT_AVAILABLE(tagTweenset)
TOLVANE_NOT_AVAILABLE(tagCloseTweenset)
TOLVANE_NOT_AVAILABLE(tagAnime)

// screen and transitions
TOLVANE_NOT_AVAILABLE(tagFlip)
TOLVANE_NOT_AVAILABLE(tagTrans)
TOLVANE_NOT_AVAILABLE(tagTakess)
TOLVANE_NOT_AVAILABLE(tagSavess)

// sound and video
TOLVANE_NOT_AVAILABLE(tagSplay)
TOLVANE_NOT_AVAILABLE(tagSfadeout)
TOLVANE_NOT_AVAILABLE(tagSxfade)
TOLVANE_NOT_AVAILABLE(tagSfade)
TOLVANE_NOT_AVAILABLE(tagSpan)
TOLVANE_NOT_AVAILABLE(tagSeplay)
TOLVANE_NOT_AVAILABLE(tagSefadeout)
TOLVANE_NOT_AVAILABLE(tagSefade)
TOLVANE_NOT_AVAILABLE(tagSepan)
TOLVANE_NOT_AVAILABLE(tagVoice)
TOLVANE_NOT_AVAILABLE(tagCloseVoice)
TOLVANE_NOT_AVAILABLE(tagVideo)

// files and HTTP
TOLVANE_NOT_AVAILABLE(tagFile)
TOLVANE_NOT_AVAILABLE(tagHttpget)

// macros
TOLVANE_NOT_AVAILABLE(tagMacroadd)
TOLVANE_NOT_AVAILABLE(tagMacrodel)

} // namespace tolvane
