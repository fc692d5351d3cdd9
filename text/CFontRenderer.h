#pragma once

#include "foundation/TRect.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolvane {

class CFont;
class IGraphicsRenderer;
class ISurface;

// Turns characters into finished pictures (coverage in the text colour, an
// outline, underline and strikeout, a drop shadow) drawn once into shared
// 512 x 512 pages and kept in a process-wide cache, so that the same
// character in the same face, size, decoration and colours is never drawn
// twice while the program runs.
class CFontRenderer {
public:
    enum : uint8_t {
        FLAG_BOLD = 0x01,
        FLAG_ITALIC = 0x02,
        FLAG_UNDERLINE = 0x08,
        FLAG_STRIKEOUT = 0x10,
    };
    static constexpr int PAGE_SIZE = 512;

    // One rendered glyph: a rectangle of a page; no surface when there is
    // nothing to draw.
    class CCharSurface {
    public:
        CCharSurface() = default;
        CCharSurface(const CCharSurface&) = default;
        CCharSurface& operator=(const CCharSurface&) = default;
        virtual ~CCharSurface() = default;

        std::shared_ptr<ISurface> surface;
        // Of the picture's left edge relative to the pen, and of its top
        // below the top of the line box.
        float offsetX = 0;
        float offsetY = 0;
        float advance = 0;
        TRect<float> rect;
    };

    // A shelf packer over pages, one free pixel between pictures and shelves.
    // From the second page on, the next page is allocated when one is
    // taken, and made present and cleared on a thread of its own, so that
    // filling pages costs no page faults here.
    class CAtlas {
    public:
        explicit CAtlas(std::shared_ptr<IGraphicsRenderer> renderer);
        CAtlas(const CAtlas&) = delete;
        CAtlas& operator=(const CAtlas&) = delete;
        virtual ~CAtlas();

        // The page and the rectangle; no surface when no page can be made.
        CCharSurface allocate(int width, int height);
        // Starts bringing into the processor's cache the bytes where a
        // picture of the last allocated size would go next, so that the
        // glyph drawn meanwhile finds them there. Changes nothing.
        void prefetchNext() const;

        const std::shared_ptr<ISurface>& getPage() const { return m_page; }
        int getCursorX() const { return m_cursorX; }
        int getCursorY() const { return m_cursorY; }
        int getShelfHeight() const { return m_shelfHeight; }

    private:
        void newPage();
        void prepareNextPage();

        std::shared_ptr<IGraphicsRenderer> m_renderer;
        int m_width = PAGE_SIZE;
        int m_height = PAGE_SIZE;
        std::shared_ptr<ISurface> m_page;
        // The page after it, allocated; the thread makes its memory present
        // and clears it. Its bytes are not touched here before the thread
        // has said it is ready.
        std::shared_ptr<ISurface> m_nextPage;
        std::atomic<bool> m_nextPageReady{false};
        // One thread for the atlas's life, started with the first page it
        // prepares and woken for each next one: a thread per page cost more
        // than the page it saved.
        void prepareLoop();
        std::thread m_preparing;
        bool m_noThread = false;
        std::mutex m_jobLock;
        std::condition_variable m_jobWake;
        std::pair<uint8_t*, size_t> m_job{nullptr, 0};
        bool m_stop = false;
        // The first page alone makes none: most sizes never need a second.
        bool m_nextPageWanted = false;
        int m_shelfHeight = 0;
        int m_cursorX = 0;
        int m_cursorY = 0;
        int m_lastWidth = 0;
        int m_lastHeight = 0;
    };

    // The glyph cache's key: the face text and eight integers.
    struct CCharKey {
        std::string face;
        int32_t size = 0;
        int32_t shadow = 0;
        int32_t outline = 0;
        int32_t color = 0;
        int32_t shadowColor = 0;
        int32_t outlineColor = 0;
        int32_t flags = 0;
        int32_t code = 0;
        // The hash of the face text when known (0: not yet), so that a
        // renderer hashes its face once per selection; no part of the key.
        size_t faceHash = 0;

        bool operator==(const CCharKey& other) const
        {
            return size == other.size && shadow == other.shadow && outline == other.outline &&
                   color == other.color && shadowColor == other.shadowColor && outlineColor == other.outlineColor &&
                   flags == other.flags && code == other.code && face == other.face;
        }
    };
    struct CCharKeyHash {
        size_t operator()(const CCharKey& key) const;
    };
    using GlyphCache = std::unordered_map<CCharKey, CCharSurface, CCharKeyHash>;

    CFontRenderer(std::vector<std::shared_ptr<CFont>> fonts, std::shared_ptr<IGraphicsRenderer> renderer);
    CFontRenderer(const CFontRenderer&) = delete;
    CFontRenderer& operator=(const CFontRenderer&) = delete;
    virtual ~CFontRenderer();

    // True when no font could load the face (the previous font stays in use,
    // under the new face and size).
    bool setFont(const std::string& face, int size, bool bold, bool italic);
    // The code of the character at the start of text, which reads nothing
    // beyond it.
    uint32_t getCharCode(std::string_view text) const;
    CCharSurface render(uint32_t code, int32_t color, int32_t shadowColor, int32_t outlineColor);

    int getCharset() const { return m_charset; }
    void setCharset(int charset) { m_charset = charset; }
    int getShadow() const { return m_shadow; }
    // Widths of 0..64, as the text style's decorations are taken.
    void setShadow(int shadow);
    int getOutline() const { return m_outline; }
    void setOutline(int outline);
    uint8_t getFlags() const { return m_flags; }
    void setUnderline(bool on);
    void setStrikeout(bool on);
    const std::string& getFace() const { return m_face; }
    int getSize() const { return m_size; }
    const std::shared_ptr<CFont>& getCurrentFont() const { return m_currentFont; }
    // Draws every pixel by the one general path, never by the shortcuts
    // taken for common cases; for tests that compare the two.
    void setGeneralOnly(bool on) { m_generalOnly = on; }
    const std::vector<std::shared_ptr<CFont>>& getFonts() const { return m_fonts; }

    // Process-wide: the cache, the atlas of each size bucket (size / 8), and
    // the bytes of atlas pages made so far.
    static GlyphCache& getGlyphCache();
    static std::shared_ptr<CAtlas> getAtlas(int bucket);
    static size_t getAtlasCount();
    static int getTextureMemory();

private:
    std::vector<std::shared_ptr<CFont>> m_fonts;
    std::shared_ptr<IGraphicsRenderer> m_renderer;
    std::shared_ptr<CFont> m_currentFont;
    int m_charset;
    std::string m_face;
    int m_size = 0;
    int m_shadow = 0;
    int m_outline = 0;
    uint8_t m_flags = 0;
    bool m_generalOnly = false;
    // The key of the current selection, and scratch kept between glyphs.
    CCharKey m_key;
    std::vector<uint8_t> m_coverage;
    std::vector<uint8_t> m_rowMax;
    std::vector<uint8_t> m_padded;
    std::vector<uint8_t> m_squareMax;
    std::vector<uint8_t*> m_rows;
    std::vector<uint8_t> m_lineRows;
    // A one-colour glyph's pixel over its outline per coverage byte, for the
    // (colour, outline colour) it was made for.
    const uint32_t* blendTable(int32_t color, int32_t outlineColor);
    std::array<uint32_t, 256> m_blend{};
    std::optional<std::pair<int32_t, int32_t>> m_blendFor;
    // Shadow blends per (shadow alpha, alpha behind) for the (shadow
    // colour, colour behind) they were made for; an entry counts when its
    // stamp is the current one.
    std::vector<uint32_t> m_shadowPairs;
    std::vector<uint16_t> m_shadowStamps;
    uint16_t m_shadowStamp = 0;
    std::optional<std::pair<uint32_t, uint32_t>> m_shadowPairsFor;
};

// The cache's entry for the key, an empty one inserted when absent.
CFontRenderer::CCharSurface& findOrCreateCharSurface(const CFontRenderer::CCharKey& key);
// Boost's hash_combine chain over the face text and the eight integers.
size_t hashCharKey(const CFontRenderer::CCharKey& key);

} // namespace tolvane
