/*
 * Finds a font file through fontconfig, loads it with FreeType and measures or draws UTF-8 text
 * with it. load must succeed before the other methods give more than zero widths. Text is decoded
 * to code points, and each one is loaded into the face's single glyph slot, from which its advance
 * or its pixels are taken. Because that slot is shared, even the const methods change FreeType's
 * state, so one font object must not be used from two threads at once.
 */
#include "platform/CWidgetFont.h"

#include "platform/CWidgetCanvas.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <mutex>

namespace tolvane {

namespace {

FT_Face faceOf(void* face)
{
    return static_cast<FT_Face>(face);
}

// The file fontconfig picks for the family; empty when it picks none.
std::string matchFontFile(const std::string& family)
{
    std::string path;
    // This configuration belongs to the function and is separate from fontconfig's current one, so
    // it is destroyed at the end.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config)
        return path;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family.c_str()));
    if (pattern) {
        // Japanese text must find Japanese glyphs when the family is missing.
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
        // FcFontMatch expects both substitutions to have been applied to the pattern first.
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(config, pattern, &result);
        FcChar8* file = nullptr;
        // The file string belongs to the match, so it is copied into path before the match is
        // destroyed.
        if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
            path = reinterpret_cast<const char*>(file);
        if (match)
            FcPatternDestroy(match);
        FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
    return path;
}

// Loading fontconfig's configuration takes long: each family is matched once.
std::string findFontFile(const std::string& family)
{
    static std::mutex mutex;
    static std::map<std::string, std::string> files;
    // The lock is held during the match as well, so two threads do not both do the slow work. An
    // empty result is stored too: a family that failed is not tried again in this process.
    std::lock_guard lock(mutex);
    auto it = files.find(family);
    if (it == files.end())
        it = files.emplace(family, matchFontFile(family)).first;
    return it->second;
}

} // namespace

std::u32string decodeUtf8(const std::string& text)
{
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the sequence length; 0 stands for a stray continuation
        // byte or an impossible lead.
        int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size()) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        // The mask keeps the lead's payload bits. For E3 81 82 it is 0x7F >> 3 = 0x0F, leaving 3;
        // the loop then appends 1 and 2, six bits each, giving U+3042.
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        bool valid = true;
        for (int k = 1; k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            valid = valid && (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        out += valid ? code : U'\uFFFD';
        // A broken sequence uses up only its first byte, so the following ones are read afresh: E3
        // 41 42 gives U+FFFD, "A" and "B".
        i += valid ? length : 1;
    }
    return out;
}

std::string encodeUtf8(const std::u32string& text)
{
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three bytes carry 4, 6 and 6 bits: U+3042 becomes E3 81 82.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

CWidgetFont::CWidgetFont() = default;

CWidgetFont::~CWidgetFont()
{
    if (m_face)
        FT_Done_Face(faceOf(m_face));
    if (m_library)
        FT_Done_FreeType(static_cast<FT_Library>(m_library));
}

bool CWidgetFont::load(const std::string& family, int pixelHeight)
{
    // The old face goes first, so after a failed load the font counts as not loaded instead of
    // keeping the former face. The library is kept for later loads.
    if (m_face) {
        FT_Done_Face(faceOf(m_face));
        m_face = nullptr;
    }
    if (pixelHeight <= 0)
        return true;
    if (!m_library) {
        FT_Library library = nullptr;
        if (FT_Init_FreeType(&library))
            return true;
        m_library = library;
    }
    m_path = findFontFile(family);
    FT_Face face = nullptr;
    if (m_path.empty() || FT_New_Face(static_cast<FT_Library>(m_library), m_path.c_str(), 0, &face))
        return true;
    // A width of 0 tells FreeType to use the height for both.
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelHeight))) {
        // The face is not yet in m_face, so the destructor would not release it.
        FT_Done_Face(face);
        return true;
    }
    m_face = face;
    m_pixelHeight = pixelHeight;
    m_ascent = static_cast<int>(face->size->metrics.ascender >> 6);
    m_lineHeight = static_cast<int>(face->size->metrics.height >> 6);
    // Lines are never closer together than the requested height, even if the font states a smaller
    // distance.
    if (m_lineHeight < pixelHeight)
        m_lineHeight = pixelHeight;
    return false;
}

int CWidgetFont::advance(char32_t code) const
{
    if (!m_face || FT_Load_Char(faceOf(m_face), code, FT_LOAD_DEFAULT))
        return 0;
    // Rounds as draw does and loads with the same default hinting, so measure agrees with the
    // width draw returns. A character that fails to load counts as 0 here and is skipped there.
    return static_cast<int>((faceOf(m_face)->glyph->advance.x + 32) >> 6);
}

int CWidgetFont::measure(const std::string& text) const
{
    int width = 0;
    for (char32_t code : decodeUtf8(text))
        width += advance(code);
    return width;
}

int CWidgetFont::draw(CWidgetCanvas& canvas, int x, int y, const std::string& text, uint32_t color) const
{
    if (!m_face)
        return 0;
    FT_Face face = faceOf(m_face);
    int penX = x;
    // y is the top of the line, while FreeType places glyphs relative to the baseline.
    int baseline = y + m_ascent;
    for (char32_t code : decodeUtf8(text)) {
        if (FT_Load_Char(face, code, FT_LOAD_RENDER))
            continue;
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        int left = penX + face->glyph->bitmap_left;
        // bitmap_top counts upwards from the baseline but canvas rows count downwards, hence the
        // subtraction.
        int top = baseline - face->glyph->bitmap_top;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            for (unsigned column = 0; column < bitmap.width; ++column) {
                uint8_t coverage = bitmap.buffer[row * bitmap.pitch + column];
                canvas.blend(left + static_cast<int>(column), top + static_cast<int>(row), color, coverage);
            }
        }
        // The pen moves by the advance, not the bitmap's width, so a space without pixels still
        // takes its room.
        penX += static_cast<int>((face->glyph->advance.x + 32) >> 6);
    }
    return penX - x;
}

} // namespace tolvane
