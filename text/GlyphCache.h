#pragma once

#include <memory>
#include <string>

namespace tolvane {

class CFile;
class CImageLoaders;
class IGraphicsRenderer;

// Writes the glyph cache as numbered page images ("0.png", "1.png", ...)
// and "index.dat" under the directory text, which is a plain prefix of the
// file names; utf8 tells how the path is converted for the file system.
// Files that cannot be created are skipped.
void saveGlyphCache(const std::string& directory, bool utf8);

// Rebuilds the glyph cache from such a dump, read through the file object's
// lookups in the directory; restored entries replace those of equal keys.
// Reports nothing back: missing pages end the page walk (their entries come
// back without picture), a missing index changes nothing, and entries that
// hold non-finite numbers or lie outside their page are dropped.
void loadGlyphCache(const std::shared_ptr<CFile>& file, const std::shared_ptr<IGraphicsRenderer>& renderer,
                    const std::shared_ptr<CImageLoaders>& imageLoaders, const std::string& directory);

} // namespace tolvane
