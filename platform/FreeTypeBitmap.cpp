/*
 * Turns a FreeType glyph bitmap into tightly packed rows of 8-bit coverage. A source that already
 * has 256 grey levels is copied row by row; anything else goes through a temporary FreeType bitmap
 * whose levels are then stretched to 0..255.
 */
#include "platform/FreeTypeBitmap.h"

#include FT_BITMAP_H

#include <cstring>

namespace tolvane {

bool copyGlyphBitmap(FT_Library library, const FT_Bitmap& bitmap, std::vector<uint8_t>& out)
{
    const unsigned width = bitmap.width;
    const unsigned rows = bitmap.rows;
    // Every byte is written below: no clearing first.
    out.resize(static_cast<size_t>(width) * rows);
    // An empty glyph, such as a space, is a success with an empty out, and its buffer is not read.
    if (width == 0 || rows == 0)
        return false;
    if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.num_grays == 256) {
        const int pitch = bitmap.pitch;
        for (unsigned y = 0; y < rows; ++y) {
            // A negative pitch stores the rows bottom up.
            const uint8_t* row = pitch >= 0 ? bitmap.buffer + static_cast<size_t>(y) * pitch
                                            : bitmap.buffer + static_cast<size_t>(rows - 1 - y) * -pitch;
            std::memcpy(out.data() + static_cast<size_t>(y) * width, row, width);
        }
        return false;
    }
    FT_Bitmap converted;
    FT_Bitmap_Init(&converted);
    if (FT_Bitmap_Convert(library, &bitmap, &converted, 1) != 0 || converted.width != width ||
        converted.rows != rows || converted.pixel_mode != FT_PIXEL_MODE_GRAY) {
        // Released here too, since the conversion may have allocated its buffer before a later
        // check failed.
        FT_Bitmap_Done(library, &converted);
        return true;
    }
    // The converted bytes are levels 0 .. num_grays - 1.
    const unsigned top = converted.num_grays > 1 ? converted.num_grays - 1u : 1u;
    for (unsigned y = 0; y < rows; ++y) {
        const uint8_t* row = converted.buffer + static_cast<size_t>(y) * converted.pitch;
        uint8_t* to = out.data() + static_cast<size_t>(y) * width;
        for (unsigned x = 0; x < width; ++x) {
            unsigned v = row[x] >= top ? top : row[x];
            // Rounds to nearest: with 4 grey levels top is 3, so level 1 gives (255 + 1) / 3 = 85
            // and level 3 gives (765 + 1) / 3 = 255.
            to[x] = static_cast<uint8_t>((v * 255u + top / 2) / top);
        }
    }
    FT_Bitmap_Done(library, &converted);
    return false;
}

} // namespace tolvane
