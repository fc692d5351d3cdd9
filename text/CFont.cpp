/*
 * A new font takes the engine's charset until setCharset replaces it.
 */
#include "text/CFont.h"

#include "foundation/EngineCharset.h"

namespace tolvane {

CFont::CFont() : m_charset(getEngineCharset())
{
}

CFont::~CFont() = default;

} // namespace tolvane
