/*
 * Keeps the charset in one unlocked int that starts as Shift_JIS.
 */
#include "foundation/EngineCharset.h"

namespace tolvane {

namespace {
int engineCharset = CHARSET_SHIFT_JIS;
}

int getEngineCharset()
{
    return engineCharset;
}

void setEngineCharset(int charset)
{
    engineCharset = charset;
}

} // namespace tolvane
