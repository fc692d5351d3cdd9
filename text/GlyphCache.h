#pragma once

#include <memory>
#include <string>

namespace tolvane {

class CFile;
class CImageLoaders;
class IGraphicsRenderer;

// Rebuilds the glyph cache from a dump ("index.dat" and the numbered page
// images) read through the file object's lookups in the directory; reports
// nothing back. The glyph cache comes with the glyph renderer; until then
// there is nothing to rebuild and this does nothing.
void loadGlyphCache(const std::shared_ptr<CFile>& file, const std::shared_ptr<IGraphicsRenderer>& renderer,
                    const std::shared_ptr<CImageLoaders>& imageLoaders, const std::string& directory);

} // namespace tolvane
