/*
 * Draws characters from fonts installed on the system. The face names that may be asked for are
 * collected into one set shared by the instances; load looks the face up there, turns it into
 * UTF-8, opens a matching family and takes its measures. getGlyph needs a successful load: it
 * converts the code to Unicode, renders it and scales the grey levels into m_buffer. Loading and
 * drawing return true on failure.
 */
#include "text/CSystemFont.h"

#include "foundation/Encoding.h"
#include "foundation/EngineCharset.h"
#include "platform/CFontConfig.h"
#include "platform/CSystemFontFace.h"

#include <algorithm>

namespace tolvane {

namespace {

struct CInstalled {
    bool filled = false;
    std::set<std::string> faces;
};

CInstalled& installed()
{
    static CInstalled set;
    return set;
}

// UTF-8 names in the engine charset; none can be named under EUC-JP.
bool fromUtf8(const std::string& name, int charset, std::string& out)
{
    if (charset == CHARSET_UTF8) {
        out = name;
        return false;
    }
    if (charset != CHARSET_SHIFT_JIS)
        return true;
    std::u16string wide = utf8ToUnicode(name);
    out = unicodeToSjis(wide);
    // A name with characters Shift_JIS lacks cannot be asked for.
    return sjisToUnicode(out) != wide;
}

void fillInstalled(int charset)
{
    CInstalled& set = installed();
    // Marked filled before the checks, so a missing configuration gives an empty set that is not
    // tried again until resetInstalledFaces.
    set.filled = true;
    set.faces.clear();
    std::shared_ptr<CFontConfig> config = CFontConfig::getCurrent();
    if (!config || (charset != CHARSET_SHIFT_JIS && charset != CHARSET_UTF8))
        return;
    std::vector<std::string> families = config->listFamilies();
    std::set<std::string> utf8(families.begin(), families.end());
    for (const std::string& family : utf8) {
        std::string name;
        if (!fromUtf8(family, charset, name))
            set.faces.insert(name);
    }
    // A Windows face name counts while one of its faces is installed.
    for (const auto& [alias, candidates] : CFontConfig::getAliases()) {
        bool any = std::any_of(candidates.begin(), candidates.end(),
                               [&](const std::string& c) { return utf8.count(c) != 0; });
        std::string name;
        if (any && !fromUtf8(alias, charset, name))
            set.faces.insert(name);
    }
}

} // namespace

CSystemFont::CSystemFont() : m_face(std::make_unique<CSystemFontFace>())
{
    // The first instance made settles the set for the later ones, in the charset it has at that
    // moment.
    if (!installed().filled)
        fillInstalled(m_charset);
}

CSystemFont::~CSystemFont() = default;

const std::set<std::string>& CSystemFont::getInstalledFaces()
{
    return installed().faces;
}

void CSystemFont::resetInstalledFaces()
{
    installed().filled = false;
    installed().faces.clear();
}

std::string CSystemFont::getFile() const
{
    return m_loaded ? m_face->getFile() : std::string();
}

bool CSystemFont::load(const std::string& face, int, int size, bool bold, bool italic)
{
    // Cleared first: after a failed load, getGlyph and getFile act as if no font were there.
    m_loaded = false;
    if (size < 1 || installed().faces.count(face) == 0)
        return true;
    std::string utf8;
    if (m_charset == CHARSET_SHIFT_JIS)
        utf8 = unicodeToUtf8(sjisToUnicode(face));
    else if (m_charset == CHARSET_UTF8)
        utf8 = face;
    else
        return true;

    std::shared_ptr<CFontConfig> config = CFontConfig::getCurrent();
    if (!config)
        return true;
    std::vector<std::string> families;
    if (const std::vector<std::string>* candidates = CFontConfig::findAlias(utf8))
        families = *candidates;
    else
        families.push_back(utf8);
    bool opened = false;
    // Candidates are tried in order, and one that is found but does not open gives way to the
    // next.
    for (const std::string& family : families) {
        CFontConfig::CMatch match;
        if (!config->findFamily(family, bold, italic, match) && !m_face->open(match)) {
            opened = true;
            break;
        }
    }
    if (!opened || m_face->setSize(size))
        return true;

    const CSystemFontFace::CMetrics& metrics = m_face->getMetrics();
    m_size = size;
    m_ascent = metrics.ascent;
    m_strikeoutSize = metrics.strikeoutSize;
    // Counted down from the ascent instead: with an ascent of 20, a strikeout position of 6 gives
    // 14 and an underscore position of -3 gives 23.
    m_strikeoutPosition = metrics.ascent - metrics.strikeoutPosition;
    m_underscoreSize = metrics.underscoreSize;
    m_underscorePosition = metrics.ascent - metrics.underscorePosition;
    m_spaceAdvance = metrics.averageWidth;
    m_wideSpaceAdvance = metrics.averageWidth * 2;
    m_loaded = true;
    return false;
}

bool CSystemFont::getGlyph(uint32_t code, CGlyph& glyph)
{
    if (!m_loaded)
        return true;
    uint32_t unicode = code;
    if (m_charset == CHARSET_SHIFT_JIS) {
        std::string bytes;
        // Shift_JIS codes above 255 are two bytes, the lead byte high: 0x82A0 becomes 82 A0 and
        // then U+3042. A code that does not give exactly one UTF-16 unit counts as 0, which is
        // treated as having no glyph.
        if (code > 255)
            bytes.push_back(static_cast<char>((code >> 8) & 0xFF));
        bytes.push_back(static_cast<char>(code & 0xFF));
        std::u16string units = sjisToUnicode(bytes);
        unicode = units.size() == 1 ? units[0] : 0;
    } else if (m_charset != CHARSET_UTF8) {
        return true;
    }

    CSystemFontFace::CGlyph image;
    if (unicode == 0 || m_face->renderGlyph(unicode, image)) {
        glyph = CGlyph();
        // A space the face cannot draw still advances, by the average character width or twice
        // that.
        if (code == 32) {
            glyph.advance = m_spaceAdvance;
            return false;
        }
        if ((code == 0x8140 && m_charset == CHARSET_SHIFT_JIS) || code == 0x3000) {
            glyph.advance = m_wideSpaceAdvance;
            return false;
        }
        return true;
    }
    // The system's 65 grey levels, times four (the top level 255).
    m_buffer.resize(image.levels.size());
    // Level 32 becomes 128 and 63 becomes 252; 64 times four is 256, which would wrap to 0 in a
    // byte.
    for (size_t i = 0; i < image.levels.size(); ++i)
        m_buffer[i] = image.levels[i] >= 64 ? 255 : static_cast<uint8_t>(image.levels[i] * 4);
    glyph = CGlyph();
    // Points into m_buffer, so the pixels hold until a later call refills it.
    glyph.pixels = m_buffer.data();
    glyph.left = image.left;
    glyph.top = m_ascent - image.top;
    glyph.width = image.width;
    glyph.height = image.height;
    glyph.kind = 1;
    glyph.pitch = image.pitch;
    glyph.advance = image.advance;
    return false;
}

} // namespace tolvane
