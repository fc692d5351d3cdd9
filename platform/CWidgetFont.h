#pragma once

#include <cstdint>
#include <string>

namespace tolvane {

class CWidgetCanvas;

// A font of the widget set: a face that fontconfig finds for a family name
// (with the system's fallback when the family is missing), rendered by
// FreeType at a pixel height. Texts are UTF-8.
class CWidgetFont {
public:
    CWidgetFont();
    CWidgetFont(const CWidgetFont&) = delete;
    CWidgetFont& operator=(const CWidgetFont&) = delete;
    ~CWidgetFont();

    // True on failure (no font file found or readable).
    bool load(const std::string& family, int pixelHeight);
    bool isLoaded() const { return m_face != nullptr; }
    const std::string& getFilePath() const { return m_path; }
    int getPixelHeight() const { return m_pixelHeight; }
    // The distance between lines and the baseline below a line's top.
    int getLineHeight() const { return m_lineHeight; }
    int getAscent() const { return m_ascent; }

    // The advance width of the text in pixels.
    int measure(const std::string& text) const;
    // The advance of one code point.
    int advance(char32_t code) const;
    // Draws the text with its top-left corner at (x, y); returns the width.
    int draw(CWidgetCanvas& canvas, int x, int y, const std::string& text, uint32_t color) const;

private:
    void* m_library = nullptr;
    void* m_face = nullptr;
    std::string m_path;
    int m_pixelHeight = 0;
    int m_lineHeight = 0;
    int m_ascent = 0;
};

// The code points of UTF-8 text (invalid bytes become U+FFFD) and back.
std::u32string decodeUtf8(const std::string& text);
std::string encodeUtf8(const std::u32string& text);

} // namespace tolvane
