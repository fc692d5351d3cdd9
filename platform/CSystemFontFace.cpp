/*
 * Renders glyphs of one font file through FreeType as 65-level coverage images. The calls go in
 * order: open loads the face and takes the synthetic style, setSize scales it to a cell height and
 * fills the metrics, then renderGlyph produces images at that size. Opening another file drops the
 * size, so setSize must follow before renderGlyph can succeed. The bool results are true on
 * failure. FreeType's handles are kept as void pointers and cast back here.
 */
#include "platform/CSystemFontFace.h"

#include "platform/FreeTypeBitmap.h"

#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>

namespace tolvane {

namespace {

FT_Face asFace(void* face)
{
    return static_cast<FT_Face>(face);
}

// Font units to pixels at a cell height: round half away from zero.
int scaled(long units, int size, long cell)
{
    // The product is widened to 64 bits before the division. With 1900 units, size 16 and cell
    // 2400, 30400 + 1200 over 2400 gives 13; -1900 gives -13, as the sign is taken off before
    // rounding.
    long long v = static_cast<long long>(units) * size;
    return static_cast<int>(v >= 0 ? (v + cell / 2) / cell : -((-v + cell / 2) / cell));
}

FT_Fixed fixed(double v)
{
    // FreeType matrices hold 16.16 fixed-point numbers, so 1.0 becomes 65536.
    return static_cast<FT_Fixed>(std::lround(v * 65536.0));
}

} // namespace

CSystemFontFace::CSystemFontFace() = default;

CSystemFontFace::~CSystemFontFace()
{
    close();
}

void CSystemFontFace::close()
{
    // The face goes before the library: FT_Done_FreeType also destroys the library's faces, so the
    // reverse order would release this one twice.
    if (m_face)
        FT_Done_Face(asFace(m_face));
    if (m_library)
        FT_Done_FreeType(static_cast<FT_Library>(m_library));
    m_face = nullptr;
    m_library = nullptr;
    m_file.clear();
    m_size = 0;
    m_metrics = CMetrics();
}

bool CSystemFontFace::open(const CFontConfig::CMatch& match)
{
    // The style is taken before the early return, so the same file asked for with another slant or
    // boldness changes later glyphs without a reload, and the current size stays valid.
    m_style = match;
    if (m_face && m_file == match.file && m_index == match.index)
        return false;
    close();
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return true;
    m_library = library;
    FT_Face face = nullptr;
    if (FT_New_Face(library, match.file.c_str(), match.index, &face) != 0) {
        close();
        return true;
    }
    m_face = face;
    m_file = match.file;
    m_index = match.index;
    return false;
}

bool CSystemFontFace::setSize(int cellHeight)
{
    if (!m_face || cellHeight < 1)
        return true;
    if (cellHeight == m_size)
        return false;
    FT_Face face = asFace(m_face);
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
    long ascender = face->ascender;
    // FreeType gives the descender as negative below the baseline; the sign is turned so that it
    // can be added to the ascender.
    long descender = -static_cast<long>(face->descender);
    if (os2 && os2->usWinAscent + os2->usWinDescent > 0) {
        ascender = os2->usWinAscent;
        descender = os2->usWinDescent;
    }
    long cell = ascender + descender;
    if (!FT_IS_SCALABLE(face) || cell <= 0) {
        // A bitmap face: its strike of the requested height.
        FT_Size_RequestRec request = {FT_SIZE_REQUEST_TYPE_REAL_DIM, 0, static_cast<FT_Long>(cellHeight) * 64, 0, 0};
        // Sizes here are in 1/64 pixel. If FreeType refuses the height as a real dimension, the
        // same height is tried as a nominal size.
        if (FT_Request_Size(face, &request) != 0) {
            request.type = FT_SIZE_REQUEST_TYPE_NOMINAL;
            if (FT_Request_Size(face, &request) != 0)
                return true;
        }
        const FT_Size_Metrics& m = face->size->metrics;
        m_metrics = CMetrics();
        m_metrics.ascent = static_cast<int>(m.ascender >> 6);
        // The descent is whatever the ascent leaves, so the two always add up to the cell height,
        // with no rounding gap.
        m_metrics.descent = cellHeight - m_metrics.ascent;
        m_metrics.averageWidth = static_cast<int>(m.max_advance >> 6) / 2;
        m_metrics.underscoreSize = m_metrics.strikeoutSize = 1;
        m_metrics.underscorePosition = 1;
        m_metrics.strikeoutPosition = m_metrics.ascent * 3 / 10;
        m_size = cellHeight;
        return false;
    }
    // Scales exactly: the cell spans cellHeight pixels.
    FT_Long scale = static_cast<FT_Long>((static_cast<long long>(cellHeight) * 64 * 65536 + cell / 2) / cell);
    // With this request type the two values are 16.16 factors from font units to 1/64 pixels. For
    // height 16 and a cell of 2048 units the factor is 32768, or 0.5: 2048 units become 1024,
    // which is 16 pixels.
    FT_Size_RequestRec request = {FT_SIZE_REQUEST_TYPE_SCALES, scale, scale, 0, 0};
    if (FT_Request_Size(face, &request) != 0)
        return true;
    m_metrics = CMetrics();
    m_metrics.ascent = scaled(ascender, cellHeight, cell);
    m_metrics.descent = cellHeight - m_metrics.ascent;
    // FreeType marks a missing OS/2 table with version 0xFFFF; the fields then stay 0 and the
    // fallbacks below fill them.
    if (os2 && os2->version != 0xFFFF) {
        m_metrics.averageWidth = scaled(os2->xAvgCharWidth, cellHeight, cell);
        m_metrics.strikeoutSize = scaled(os2->yStrikeoutSize, cellHeight, cell);
        m_metrics.strikeoutPosition = scaled(os2->yStrikeoutPosition, cellHeight, cell);
    }
    if (post) {
        m_metrics.underscoreSize = scaled(post->underlineThickness, cellHeight, cell);
        m_metrics.underscorePosition = scaled(post->underlinePosition, cellHeight, cell);
    }
    if (m_metrics.averageWidth <= 0)
        m_metrics.averageWidth = (cellHeight + 1) / 2;
    if (m_metrics.strikeoutSize <= 0)
        m_metrics.strikeoutSize = 1;
    if (m_metrics.underscoreSize <= 0)
        m_metrics.underscoreSize = 1;
    if (m_metrics.strikeoutPosition == 0)
        m_metrics.strikeoutPosition = m_metrics.ascent * 3 / 10;
    m_size = cellHeight;
    return false;
}

bool CSystemFontFace::renderGlyph(uint32_t code, CGlyph& out)
{
    out = CGlyph();
    if (!m_face || m_size == 0)
        return true;
    FT_Face face = asFace(m_face);
    FT_UInt index = FT_Get_Char_Index(face, code);
    // Index 0 is the face's missing-glyph box; reporting failure instead lets the caller choose
    // what to do.
    if (index == 0)
        return true;
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING) != 0)
        return true;
    FT_GlyphSlot slot = face->glyph;
    // A face can also deliver a ready bitmap, to which neither the matrix nor the emboldening is
    // applied.
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        if (m_style.xx != 1 || m_style.xy != 0 || m_style.yx != 0 || m_style.yy != 1) {
            FT_Matrix matrix = {fixed(m_style.xx), fixed(m_style.xy), fixed(m_style.yx), fixed(m_style.yy)};
            FT_Outline_Transform(&slot->outline, &matrix);
        }
        if (m_style.embolden)
            FT_GlyphSlot_Embolden(slot);
    }
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
        return true;
    // Rounds 1/64 pixels to the nearest pixel: 500 becomes 532 >> 6 = 8. It is set before the test
    // for an empty image, so a space returns true but still reports its advance.
    out.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    if (slot->bitmap.width == 0 || slot->bitmap.rows == 0)
        return true;
    if (copyGlyphBitmap(static_cast<FT_Library>(m_library), slot->bitmap, m_bytes))
        return true;
    out.width = static_cast<int>(slot->bitmap.width);
    out.height = static_cast<int>(slot->bitmap.rows);
    out.left = slot->bitmap_left;
    out.top = slot->bitmap_top;
    // Rows padded to four bytes.
    out.pitch = (out.width + 3) & ~3;
    // A width of 5 gives a pitch of 8; the zero fill leaves the padding bytes at level 0.
    out.levels.assign(static_cast<size_t>(out.pitch) * out.height, 0);
    for (int y = 0; y < out.height; ++y) {
        // The copied bytes are read as rows of exactly width bytes, unlike the padded rows written
        // to levels.
        const uint8_t* from = m_bytes.data() + static_cast<size_t>(y) * out.width;
        uint8_t* to = out.levels.data() + static_cast<size_t>(y) * out.pitch;
        for (int x = 0; x < out.width; ++x)
            to[x] = static_cast<uint8_t>((from[x] * 64u + 127u) / 255u);
    }
    return false;
}

} // namespace tolvane
