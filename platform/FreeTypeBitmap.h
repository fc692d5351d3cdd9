#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <vector>

namespace tolvane {

// Copies the slot's bitmap as one byte of coverage 0..255 per pixel, rows
// of width bytes. Bitmaps of 1, 2 or 4 bits, or with fewer grey levels
// (embedded strikes, bitmap faces), are converted by FreeType and scaled to
// the full range; a bitmap FreeType cannot convert is an error. True on
// failure.
bool copyGlyphBitmap(FT_Library library, const FT_Bitmap& bitmap, std::vector<uint8_t>& out);

} // namespace tolvane
