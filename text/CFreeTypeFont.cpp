/*
 * Turns font files of the game data into glyph bitmaps through FreeType. load() finds a face in a
 * process-wide table by name, or reads the file whole and opens it from memory, then derives the
 * line metrics. getGlyph() draws one character at a time into a buffer the font keeps. Fonts
 * naming the same file share one face, and the face holds only one size at a time, so that size is
 * checked before each glyph. The bool results of load() and getGlyph() are true on failure.
 */
#include "text/CFreeTypeFont.h"

#include "foundation/CFile.h"
#include "foundation/CMemory.h"
#include "foundation/Encoding.h"
#include "foundation/EngineCharset.h"
#include "platform/FreeTypeBitmap.h"

#include FT_OUTLINE_H
#include FT_SYNTHESIS_H

#include <unordered_map>

namespace tolvane {

namespace {

// Font files are read whole; a larger claim is no font of a game.
constexpr int64_t MAX_FONT_FILE = 256 * 1024 * 1024;

std::unordered_map<std::string, std::shared_ptr<CFreeTypeFont::COneFont>>& faceTable()
{
    static std::unordered_map<std::string, std::shared_ptr<CFreeTypeFont::COneFont>> table;
    return table;
}

} // namespace

// The face goes before its library, since closing the library would also free the face. The file
// bytes are a member and so outlive both, as a memory face reads from them until it is closed.
CFreeTypeFont::COneFont::~COneFont()
{
    if (face)
        FT_Done_Face(face);
    if (library)
        FT_Done_FreeType(library);
}

bool CFreeTypeFont::COneFont::open(std::shared_ptr<CMemory> memory)
{
    data = std::move(memory);
    if (FT_Init_FreeType(&library) != 0) {
        library = nullptr;
        return true;
    }
    if (FT_New_Memory_Face(library, data->getData(), static_cast<FT_Long>(data->getSize()), 0, &face) != 0) {
        face = nullptr;
        return true;
    }
    return false;
}

bool CFreeTypeFont::COneFont::requestSize(int size)
{
    // Sizes are in 1/64 pixel, so 24 becomes 1536; a width of 0 follows the height.
    FT_Size_RequestRec request = {FT_SIZE_REQUEST_TYPE_CELL, 0, static_cast<FT_Long>(size) * 64, 0, 0};
    FT_Error error = FT_Request_Size(face, &request);
    // Bitmap faces know no cell request: their strike of that height, else
    // of that nominal size.
    if (error != 0 && !FT_IS_SCALABLE(face)) {
        request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
        error = FT_Request_Size(face, &request);
        if (error != 0) {
            request.type = FT_SIZE_REQUEST_TYPE_NOMINAL;
            error = FT_Request_Size(face, &request);
        }
    }
    if (error != 0)
        return true;
    // Recorded only on success, so a size that failed is asked for again.
    currentSize = size;
    return false;
}

CFreeTypeFont::CFreeTypeFont(std::shared_ptr<CFile> file) : m_file(std::move(file))
{
}

CFreeTypeFont::~CFreeTypeFont()
{
    release();
}

size_t CFreeTypeFont::getFaceCount()
{
    return faceTable().size();
}

void CFreeTypeFont::release()
{
    if (!m_face)
        return;
    // The count is of fonts using the face; the table's own reference is not in it, so the last
    // user must erase the entry.
    if (--m_face->useCount <= 0) {
        auto& table = faceTable();
        auto it = table.find(m_faceName);
        if (it != table.end() && it->second == m_face)
            table.erase(it);
    }
    m_face.reset();
}

bool CFreeTypeFont::load(const std::string& face, int, int size, bool bold, bool italic)
{
    if (m_face && size == m_size && face == m_faceName && bold == (m_bold != 0) && italic == (m_italic != 0))
        return false;
    if (size < 1)
        return true;

    auto& table = faceTable();
    std::shared_ptr<COneFont> one;
    auto found = table.find(face);
    if (found != table.end()) {
        one = found->second;
    } else {
        if (!m_file)
            return true;
        std::shared_ptr<CFile> file = m_file->clone(false);
        if (!file || file->open(face))
            return true;
        int64_t length = file->getSize();
        // The limit also keeps the cast to 32 bits below from losing anything.
        if (length <= 0 || length > MAX_FONT_FILE) {
            file->close();
            return true;
        }
        std::shared_ptr<CMemory> data = makeMemory(static_cast<uint32_t>(length));
        size_t got = file->read(data->getData(), data->getSize());
        file->close();
        if (got != data->getSize())
            return true;
        one = std::make_shared<COneFont>();
        if (one->open(std::move(data)))
            return true;
    }
    // A new face that fails here is not in the table yet and dies on return; this font keeps its
    // previous face and metrics.
    if (one->currentSize != size && one->requestSize(size))
        return true;

    if (found == table.end())
        table.emplace(face, one);
    // release() looks up the old face by m_faceName, so the new name is stored only afterwards.
    if (one != m_face) {
        ++one->useCount;
        release();
        m_face = one;
    }
    m_size = size;
    m_faceName = face;
    m_bold = bold;
    m_italic = italic;

    FT_Face f = m_face->face;
    const long ppem = f->size->metrics.y_ppem;
    const long upem = f->units_per_EM;
    if (upem > 0) {
        // Font units to pixels: 24 ppem, ascender 1800 and 2048 units per em give 43200 / 2048 =
        // 21.
        m_ascent = static_cast<int>(ppem * f->ascender / upem);
        int thickness = static_cast<int>(ppem * f->underline_thickness / upem);
        if (thickness <= 0)
            thickness = 1;
        int position =
            static_cast<int>(ppem * (f->ascender - f->underline_thickness / 2 - f->underline_position) / upem);
        // The unsigned compare catches negative positions too: at size 20 with thickness 1, both
        // -3 and 21 become 19.
        if (static_cast<unsigned>(position) >= static_cast<unsigned>(size))
            position = size - thickness;
        m_underscorePosition = position;
        m_underscoreSize = m_strikeoutSize = thickness;
    } else {
        // Bitmap faces have no font units: the strike's own metrics.
        m_ascent = static_cast<int>(f->size->metrics.ascender >> 6);
        m_underscoreSize = m_strikeoutSize = 1;
        m_underscorePosition = m_ascent + 1;
        if (static_cast<unsigned>(m_underscorePosition) >= static_cast<unsigned>(size))
            m_underscorePosition = size - 1;
    }
    m_strikeoutPosition = m_ascent * 7 / 10;
    return false;
}

bool CFreeTypeFont::getGlyph(uint32_t code, CGlyph& glyph)
{
    if (!m_face)
        return true;
    // Another font may have left the shared face at its own size.
    if (m_face->currentSize != m_size && m_face->requestSize(m_size))
        return true;
    // Two-byte codes are split high byte first: 0x82A0 becomes 82 A0 and then U+3042. Only the
    // first UTF-16 unit is used.
    if (m_charset == CHARSET_SHIFT_JIS && code > 127) {
        std::string bytes;
        if (code > 255)
            bytes.push_back(static_cast<char>((code >> 8) & 0xFF));
        bytes.push_back(static_cast<char>(code & 0xFF));
        std::u16string units = sjisToUnicode(bytes);
        if (units.empty())
            return true;
        code = units[0];
    }
    FT_Face f = m_face->face;
    // A character the face lacks gives index 0, the missing-glyph shape, and is no failure.
    // Without a charmap the code itself is the index.
    FT_UInt index = f->charmap ? FT_Get_Char_Index(f, code) : code;
    if (FT_Load_Glyph(f, index, FT_LOAD_NO_HINTING) != 0)
        return true;
    FT_GlyphSlot slot = f->glyph;
    if (m_italic && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        // A slant of 0x6000 / 0x10000 = 0.375: a point 8 pixels up moves 3 to the right.
        FT_Matrix matrix = {0x10000, 0x6000, 0, 0x10000};
        FT_Outline_Transform(&slot->outline, &matrix);
    }
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
        return true;
    // Emboldening changes the bitmap, its offsets and the advance, so it comes before they are
    // read.
    if (m_bold)
        FT_GlyphSlot_Embolden(slot);
    if (copyGlyphBitmap(m_face->library, slot->bitmap, m_pixels))
        return true;
    glyph = CGlyph();
    // The pixels belong to this font and last until its next getGlyph().
    glyph.pixels = m_pixels.empty() ? nullptr : m_pixels.data();
    glyph.left = slot->bitmap_left;
    // From the top of the line: ascent 21 and a bitmap 17 above the baseline give 4.
    glyph.top = m_ascent - slot->bitmap_top;
    glyph.width = static_cast<int>(slot->bitmap.width);
    glyph.height = static_cast<int>(slot->bitmap.rows);
    glyph.kind = 1;
    glyph.pitch = glyph.width;
    glyph.advance = static_cast<int>(slot->advance.x / 64);
    return false;
}

} // namespace tolvane
