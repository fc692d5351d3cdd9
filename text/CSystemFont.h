#pragma once

#include "text/CFont.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tolvane {

class CSystemFontFace;

// An installed face, named as the system knows it (or by a Windows face name
// that stands for an installed face), drawn with the system's grey levels.
class CSystemFont : public CFont {
public:
    CSystemFont();
    ~CSystemFont() override;

    bool load(const std::string& face, int charset, int size, bool bold, bool italic) override;
    bool getGlyph(uint32_t code, CGlyph& glyph) override;

    int getAscent() const { return m_ascent; }
    int getSpaceAdvance() const { return m_spaceAdvance; }
    int getWideSpaceAdvance() const { return m_wideSpaceAdvance; }
    // The installed face's file, empty without a loaded face.
    std::string getFile() const;

    // The installed face names in the engine charset, filled by the first
    // system font made.
    static const std::set<std::string>& getInstalledFaces();
    // Forgets them, so that the next system font made fills them again from
    // the current font configuration.
    static void resetInstalledFaces();

private:
    std::unique_ptr<CSystemFontFace> m_face;
    bool m_loaded = false;
    int m_ascent = 0;
    int m_spaceAdvance = 0;
    int m_wideSpaceAdvance = 0;
    std::vector<uint8_t> m_buffer;
};

} // namespace tolvane
