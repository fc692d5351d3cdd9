#pragma once

#include "platform/CFontConfig.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

// An installed face drawn the way the system's own text would be: sized by
// cell height (the OS/2 winAscent + winDescent span is the requested
// pixels), line metrics from the OS/2 and post tables, synthetic bold and
// slant as fontconfig asks, and coverage in 65 levels (0..64).
class CSystemFontFace {
public:
    struct CMetrics {
        int ascent = 0;
        int descent = 0;
        int averageWidth = 0;
        // Below the baseline positive, as the tables give them, in pixels.
        int strikeoutSize = 0;
        int strikeoutPosition = 0;
        int underscoreSize = 0;
        int underscorePosition = 0;
    };
    struct CGlyph {
        // Levels 0..64, rows of pitch bytes; empty without an image.
        std::vector<uint8_t> levels;
        int pitch = 0;
        int left = 0;
        // Of the image's top row above the baseline.
        int top = 0;
        int width = 0;
        int height = 0;
        int advance = 0;
    };

    CSystemFontFace();
    CSystemFontFace(const CSystemFontFace&) = delete;
    CSystemFontFace& operator=(const CSystemFontFace&) = delete;
    ~CSystemFontFace();

    // Opens the matched face (a face already open on the same file is kept)
    // and takes its synthetic style. True on failure.
    bool open(const CFontConfig::CMatch& match);
    bool isOpen() const { return m_face != nullptr; }
    const std::string& getFile() const { return m_file; }
    // True on failure (no face, a size below 1, or FreeType refusing it).
    bool setSize(int cellHeight);
    const CMetrics& getMetrics() const { return m_metrics; }
    // The glyph of a Unicode scalar value. True when the face has no glyph
    // for it, or has one without pixels (a space), or FreeType fails.
    bool renderGlyph(uint32_t code, CGlyph& out);

private:
    void close();

    void* m_library = nullptr;
    void* m_face = nullptr;
    std::string m_file;
    int m_index = 0;
    CFontConfig::CMatch m_style;
    int m_size = 0;
    CMetrics m_metrics;
    std::vector<uint8_t> m_bytes;
};

} // namespace tolvane
