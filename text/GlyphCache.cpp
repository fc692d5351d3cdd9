#include "text/GlyphCache.h"

namespace tolvane {

void loadGlyphCache(const std::shared_ptr<CFile>&, const std::shared_ptr<IGraphicsRenderer>&,
                    const std::shared_ptr<CImageLoaders>&, const std::string&)
{
}

} // namespace tolvane
