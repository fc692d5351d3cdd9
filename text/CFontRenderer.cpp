#include "text/CFontRenderer.h"

#include "foundation/Encoding.h"
#include "foundation/EngineCharset.h"
#include "graphics/IGraphicsRenderer.h"
#include "graphics/ISurface.h"
#include "platform/MemoryPages.h"
#include "text/CFont.h"
#include "text/CTextLayer.h"

#include <boost/container_hash/hash.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>
#include <utility>

namespace tolvane {

namespace {

struct CProcessState {
    // Most lookups of a glyph not yet drawn then end at an empty bucket, one
    // read of memory rather than a walk along a chain.
    CProcessState() { cache.max_load_factor(0.25f); }

    CFontRenderer::GlyphCache cache;
    std::unordered_map<int, std::shared_ptr<CFontRenderer::CAtlas>> atlases;
    int textureMemory = 0;
};

CProcessState& state()
{
    static CProcessState s;
    return s;
}

// Line metrics come from font files and ".rft" headers: kept where sums
// of them cannot overflow.
int clampMetric(int v)
{
    return std::clamp(v, -65536, 65536);
}

// Byte v as the coverage v / 255, as the float division gives it.
const float* coverageLevels()
{
    static const auto levels = [] {
        std::array<float, 256> table{};
        for (int v = 0; v < 256; ++v)
            table[v] = static_cast<float>(v) / 255.0f;
        return table;
    }();
    return levels.data();
}

uint8_t truncated(float v)
{
    return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

// to[x] = max(from[x .. x + span]) for x < n; the two never overlap. Sixteen
// columns at a time, their maximum kept in registers across the span.
void maxAlong(uint8_t* __restrict to, const uint8_t* __restrict from, int n, int span)
{
    int x = 0;
    for (; x + 16 <= n; x += 16) {
        uint8_t most[16];
        std::memcpy(most, from + x, 16);
        for (int d = 1; d <= span; ++d)
            for (int k = 0; k < 16; ++k)
                most[k] = std::max(most[k], from[x + d + k]);
        std::memcpy(to + x, most, 16);
    }
    for (; x < n; ++x) {
        uint8_t most = from[x];
        for (int d = 1; d <= span; ++d)
            most = std::max(most, from[x + d]);
        to[x] = most;
    }
}

// to[x] = max(rows[first .. last][x]), rows pitch bytes apart.
void maxDown(uint8_t* __restrict to, const uint8_t* __restrict rows, size_t pitch, int first, int last, int n)
{
    int x = 0;
    for (; x + 16 <= n; x += 16) {
        uint8_t most[16];
        std::memcpy(most, rows + static_cast<size_t>(first) * pitch + x, 16);
        for (int j = first + 1; j <= last; ++j) {
            const uint8_t* row = rows + static_cast<size_t>(j) * pitch + x;
            for (int k = 0; k < 16; ++k)
                most[k] = std::max(most[k], row[k]);
        }
        std::memcpy(to + x, most, 16);
    }
    for (; x < n; ++x) {
        uint8_t most = rows[static_cast<size_t>(first) * pitch + x];
        for (int j = first + 1; j <= last; ++j)
            most = std::max(most, rows[static_cast<size_t>(j) * pitch + x]);
        to[x] = most;
    }
}

// The outline's alpha for the largest coverage byte b: (b / 255) x 255.
const uint8_t* outlineAlphas()
{
    static const auto alphas = [] {
        std::array<uint8_t, 256> table{};
        for (int v = 0; v < 256; ++v)
            table[v] = truncated(coverageLevels()[v] * 255);
        return table;
    }();
    return alphas.data();
}

} // namespace

namespace {

size_t hashFace(const std::string& face)
{
    size_t text = 0;
    for (char c : face)
        boost::hash_combine(text, static_cast<signed char>(c));
    return text;
}

} // namespace

size_t hashCharKey(const CFontRenderer::CCharKey& key)
{
    const size_t text = key.faceHash ? key.faceHash : hashFace(key.face);
    size_t seed = 0;
    boost::hash_combine(seed, text);
    for (int32_t v : {key.size, key.shadow, key.outline, key.color, key.shadowColor, key.outlineColor, key.flags,
                      key.code})
        boost::hash_combine(seed, v);
    return seed;
}

size_t CFontRenderer::CCharKeyHash::operator()(const CCharKey& key) const
{
    return hashCharKey(key);
}

CFontRenderer::CCharSurface& findOrCreateCharSurface(const CFontRenderer::CCharKey& key)
{
    return state().cache[key];
}

CFontRenderer::GlyphCache& CFontRenderer::getGlyphCache()
{
    return state().cache;
}

std::shared_ptr<CFontRenderer::CAtlas> CFontRenderer::getAtlas(int bucket)
{
    auto it = state().atlases.find(bucket);
    return it == state().atlases.end() ? nullptr : it->second;
}

size_t CFontRenderer::getAtlasCount()
{
    return state().atlases.size();
}

int CFontRenderer::getTextureMemory()
{
    return state().textureMemory;
}

// --- atlas ----------------------------------------------------------------

namespace {

// The page's bytes as one range, when its rows have no gaps.
std::pair<uint8_t*, size_t> pageBytes(ISurface& page)
{
    const int height = page.getHeight();
    uint8_t* first = height > 0 ? page.getRow(0) : nullptr;
    const size_t pitch = static_cast<size_t>(std::max(0, page.getPitch()));
    if (!first || page.getRow(height - 1) != first + static_cast<size_t>(height - 1) * pitch)
        return {nullptr, 0};
    return {first, pitch * static_cast<size_t>(height)};
}

} // namespace

CFontRenderer::CAtlas::CAtlas(std::shared_ptr<IGraphicsRenderer> renderer) : m_renderer(std::move(renderer))
{
    newPage();
}

CFontRenderer::CAtlas::~CAtlas()
{
    {
        std::lock_guard<std::mutex> lock(m_jobLock);
        m_stop = true;
    }
    m_jobWake.notify_one();
    if (m_preparing.joinable())
        m_preparing.join();
}

void CFontRenderer::CAtlas::prepareLoop()
{
    std::unique_lock<std::mutex> lock(m_jobLock);
    for (;;) {
        m_jobWake.wait(lock, [this] { return m_stop || m_job.first; });
        if (m_stop)
            return;
        const std::pair<uint8_t*, size_t> job = std::exchange(m_job, {nullptr, 0});
        lock.unlock();
        prefaultPages(job.first, job.second);
        std::memset(job.first, 0, job.second);
        m_nextPageReady.store(true, std::memory_order_release);
        lock.lock();
    }
}

void CFontRenderer::CAtlas::newPage()
{
    m_page.reset();
    if (!m_renderer)
        return;
    // A page whose thread has finished is present and cleared. One still
    // being prepared is not waited for: it stays the next page, and this
    // one is made here.
    std::shared_ptr<ISurface> page;
    bool prepared = false;
    if (m_nextPage && !m_preparing.joinable()) {
        page = std::move(m_nextPage);
    } else if (m_nextPage && m_nextPageReady.load(std::memory_order_acquire)) {
        page = std::move(m_nextPage);
        prepared = true;
    }
    if (!page) {
        page = m_renderer->createSurface();
        if (!page || page->allocate(m_width, m_height, ISurface::FORMAT_ARGB32, 0))
            return;
        page->lock();
        // Present at once rather than by a fault every few glyphs.
        auto [first, bytes] = pageBytes(*page);
        prefaultPages(first, bytes);
    }
    page->lock();
    if (!prepared)
        page->clear();
    m_page = std::move(page);
    state().textureMemory += m_width * m_height * 4;
    if (m_nextPageWanted)
        prepareNextPage();
    m_nextPageWanted = true;
}

void CFontRenderer::CAtlas::prepareNextPage()
{
    if (m_nextPage || !m_renderer)
        return;
    std::shared_ptr<ISurface> page = m_renderer->createSurface();
    if (!page || page->allocate(m_width, m_height, ISurface::FORMAT_ARGB32, 0))
        return;
    page->lock();
    const std::pair<uint8_t*, size_t> range = pageBytes(*page);
    if (!range.first)
        return;
    m_nextPage = std::move(page);
    m_nextPageReady.store(false, std::memory_order_relaxed);
    if (!m_preparing.joinable() && !m_noThread) {
        try {
            m_preparing = std::thread([this] { prepareLoop(); });
        } catch (const std::system_error&) {
            // No thread: the page is cleared when it is taken, its faults
            // at first touch.
            m_noThread = true;
            return;
        }
    }
    if (m_noThread)
        return;
    {
        // Only the bytes: the surface itself, which the renderer's device
        // resets may reach, is used here alone.
        std::lock_guard<std::mutex> lock(m_jobLock);
        m_job = range;
    }
    m_jobWake.notify_one();
}

CFontRenderer::CCharSurface CFontRenderer::CAtlas::allocate(int width, int height)
{
    if (width + m_cursorX > m_width) {
        m_cursorX = 0;
        m_cursorY += m_shelfHeight + 1;
        m_shelfHeight = 0;
    }
    if (height + m_cursorY > m_height) {
        newPage();
        m_cursorX = 0;
        m_cursorY = 0;
    }
    CCharSurface result;
    if (!m_page)
        return result;
    m_shelfHeight = std::max(m_shelfHeight, height);
    m_lastWidth = width;
    m_lastHeight = height;
    result.surface = m_page;
    result.rect = TRect<float>(static_cast<float>(m_cursorX), static_cast<float>(m_cursorY),
                               static_cast<float>(width), static_cast<float>(height));
    m_cursorX += width + 1;
    return result;
}

void CFontRenderer::CAtlas::prefetchNext() const
{
    const int width = m_lastWidth;
    const int height = m_lastHeight;
    if (!m_page || width <= 0 || height <= 0)
        return;
    int x = m_cursorX;
    int y = m_cursorY;
    if (width + x > m_width) {
        x = 0;
        y += m_shelfHeight + 1;
    }
    // On a page not yet taken: nothing to fetch.
    if (height + y > m_height)
        return;
    const uint8_t* first = m_page->getRow(y);
    const int pitch = m_page->getPitch();
    if (!first || pitch <= 0)
        return;
    constexpr size_t LINE = 64;
    for (int r = 0; r < height; ++r) {
        const uint8_t* row = first + static_cast<size_t>(r) * pitch + static_cast<size_t>(x) * 4;
        const uintptr_t start = reinterpret_cast<uintptr_t>(row) & ~(LINE - 1);
        const uintptr_t end = reinterpret_cast<uintptr_t>(row + static_cast<size_t>(width) * 4);
        for (uintptr_t line = start; line < end; line += LINE)
            __builtin_prefetch(reinterpret_cast<const void*>(line), 1, 3);
    }
}

// --- renderer -------------------------------------------------------------

CFontRenderer::CFontRenderer(std::vector<std::shared_ptr<CFont>> fonts, std::shared_ptr<IGraphicsRenderer> renderer)
    : m_fonts(std::move(fonts)), m_renderer(std::move(renderer)), m_charset(getEngineCharset())
{
}

CFontRenderer::~CFontRenderer() = default;

void CFontRenderer::setShadow(int shadow)
{
    m_shadow = CTextLayer::CProperty::clampDecoration(shadow);
}

void CFontRenderer::setOutline(int outline)
{
    m_outline = CTextLayer::CProperty::clampDecoration(outline);
}

void CFontRenderer::setUnderline(bool on)
{
    m_flags = on ? (m_flags | FLAG_UNDERLINE) : (m_flags & ~FLAG_UNDERLINE);
}

void CFontRenderer::setStrikeout(bool on)
{
    m_flags = on ? (m_flags | FLAG_STRIKEOUT) : (m_flags & ~FLAG_STRIKEOUT);
}

bool CFontRenderer::setFont(const std::string& face, int size, bool bold, bool italic)
{
    size = CTextLayer::CProperty::clampSize(size);
    m_face = face;
    m_key.face = face;
    m_key.faceHash = hashFace(face);
    m_size = size;
    m_flags = static_cast<uint8_t>((m_flags & ~(FLAG_BOLD | FLAG_ITALIC | 0x04)) | (bold ? FLAG_BOLD : 0) |
                                   (italic ? FLAG_ITALIC : 0));
    for (const std::shared_ptr<CFont>& font : m_fonts) {
        if (font && !font->load(face, 128, size, bold, italic)) {
            m_currentFont = font;
            return false;
        }
    }
    return true;
}

uint32_t CFontRenderer::getCharCode(std::string_view text) const
{
    if (text.empty())
        return 0;
    const auto lead = static_cast<uint8_t>(text[0]);
    switch (m_charset) {
    case CHARSET_SHIFT_JIS:
        if (((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) && text.size() >= 2)
            return lead * 256u + static_cast<uint8_t>(text[1]);
        return lead;
    case CHARSET_EUC_JP:
        if (((lead >= 0xA1 && lead <= 0xF4) || lead == 0x8E) && text.size() >= 2)
            return lead * 256u + static_cast<uint8_t>(text[1]);
        return lead;
    case CHARSET_UTF8: {
        size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        length = std::min(length, text.size());
        std::u16string units = utf8ToUnicode(text.substr(0, length));
        if (units.empty())
            return 0;
        if (units.size() >= 2 && units[0] >= 0xD800 && units[0] < 0xDC00 && units[1] >= 0xDC00 &&
            units[1] < 0xE000)
            return (units[0] - 0xD800u) * 1024u + (units[1] - 0xDC00u) + 0x10000u;
        return units[0];
    }
    default:
        return 0;
    }
}

CFontRenderer::CCharSurface CFontRenderer::render(uint32_t code, int32_t color, int32_t shadowColor,
                                                  int32_t outlineColor)
{
    if (!m_currentFont || code == 0)
        return {};
    // The selection's key, its face text kept from setFont.
    CCharKey& key = m_key;
    key.size = m_size;
    key.shadow = m_shadow;
    key.outline = m_outline;
    key.color = color;
    key.shadowColor = shadowColor;
    key.outlineColor = outlineColor;
    key.flags = m_flags;
    key.code = static_cast<int32_t>(code);
    // One lookup: the entry is made now and filled at the end, and taken
    // out again on every other way out.
    GlyphCache& cache = state().cache;
    auto [entry, inserted] = cache.try_emplace(key);
    if (!inserted)
        return entry->second;
    struct CPending {
        GlyphCache& cache;
        GlyphCache::iterator entry;
        bool kept = false;
        ~CPending()
        {
            if (!kept)
                cache.erase(entry);
        }
    } pending{cache, entry};

    // Where this glyph most likely goes, fetched while the font draws it.
    const int bucket = m_size / 8;
    auto found = state().atlases.find(bucket);
    CAtlas* atlas = found != state().atlases.end() ? found->second.get() : nullptr;
    if (atlas)
        atlas->prefetchNext();
    CFont::CGlyph glyph;
    if (m_currentFont->getGlyph(code, glyph))
        return {};
    const int D = m_outline;
    const int E = m_shadow;
    const bool underline = (m_flags & FLAG_UNDERLINE) != 0;
    const bool strikeout = (m_flags & FLAG_STRIKEOUT) != 0;
    const int advance = glyph.advance;
    int left = glyph.left;
    int top = glyph.top;
    int width = glyph.width;
    int height = glyph.height;
    int pitch = glyph.pitch;
    int kind = glyph.kind;
    const uint8_t* pixels = glyph.pixels;
    // An image the renderer cannot read counts as none.
    if (kind != 1 && kind != 4)
        pixels = nullptr;
    if (!pixels || width <= 0 || height <= 0 || pitch < width * (kind == 4 ? 4 : 1)) {
        if (advance < 1)
            return {};
        if (!underline && !strikeout) {
            CCharSurface result;
            result.advance = static_cast<float>(advance + 2 * D + E);
            return result;
        }
        left = top = width = height = pitch = kind = 0;
        pixels = nullptr;
    }

    // The picture box: the image at (gx, gy), with room for the outline and
    // the shadow, widened to the pen advance and grown for the lines.
    int gx = D;
    int gy = D;
    int boxW = E + 2 * D + width;
    int boxH = E + 2 * D + height;
    if (underline || strikeout) {
        if (width < advance - left)
            boxW = E + 2 * D + advance - left;
        if (left > 0) {
            boxW += left;
            gx += left;
            left = 0;
        }
    }
    int ur = 0, us = 0, sr = 0, ps = 0;
    if (underline) {
        const int u = clampMetric(m_currentFont->getUnderscorePosition());
        us = clampMetric(m_currentFont->getUnderscoreSize());
        if (height < us + u - top)
            boxH += us + u - height - top;
        ur = u - top;
        if (ur < 0) {
            boxH += -ur;
            gy += -ur;
            top = u;
            ur = 0;
        }
    }
    if (strikeout) {
        const int p = clampMetric(m_currentFont->getStrikeoutPosition());
        ps = clampMetric(m_currentFont->getStrikeoutSize());
        if (height < ps + p - top)
            boxH += ps + p - height - top;
        sr = p - top;
        if (sr < 0) {
            boxH += -sr;
            gy += -sr;
            ur += -sr;
            top = p;
            sr = 0;
        }
    }
    if (boxW <= 0 || boxH <= 0)
        return {};

    CCharSurface result;
    if (boxW > PAGE_SIZE || boxH > PAGE_SIZE) {
        // Too large for a page: a surface of its own.
        std::shared_ptr<ISurface> own = m_renderer ? m_renderer->createSurface() : nullptr;
        if (!own || own->allocate(boxW, boxH, ISurface::FORMAT_ARGB32, 0))
            return {};
        own->lock();
        own->clear();
        result.surface = std::move(own);
        result.rect = TRect<float>(0, 0, static_cast<float>(boxW), static_cast<float>(boxH));
    } else {
        if (!atlas) {
            std::shared_ptr<CAtlas>& made = state().atlases[bucket];
            if (!made)
                made = std::make_shared<CAtlas>(m_renderer);
            atlas = made.get();
        }
        result = atlas->allocate(boxW, boxH);
        if (!result.surface)
            return {};
    }
    result.offsetX = static_cast<float>(left);
    result.offsetY = static_cast<float>(top);
    result.advance = static_cast<float>(advance + 2 * D + E);

    // Drawn straight into the page's rows.
    ISurface& page = *result.surface;
    page.lock();
    const int px = static_cast<int>(result.rect.getLeft());
    const int py = static_cast<int>(result.rect.getTop());
    m_rows.resize(static_cast<size_t>(boxH));
    for (int y = 0; y < boxH; ++y) {
        m_rows[y] = page.getRow(py + y);
        if (!m_rows[y])
            return {};
        m_rows[y] += static_cast<size_t>(px) * 4;
    }
    m_lineRows.assign(static_cast<size_t>(boxH), 0);
    for (int y = 0; y < boxH; ++y)
        m_lineRows[y] = (underline && y >= ur && y < ur + us) || (strikeout && y >= sr && y < sr + ps);

    const uint8_t cb = color & 0xFF, cg = (color >> 8) & 0xFF, cr = (color >> 16) & 0xFF;
    const uint8_t ob = outlineColor & 0xFF, og = (outlineColor >> 8) & 0xFF, orr = (outlineColor >> 16) & 0xFF;
    auto put = [](uint8_t* out, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
        out[0] = b;
        out[1] = g;
        out[2] = r;
        out[3] = a;
    };

    // A pixel as the 32-bit value of its bytes blue, green, red, alpha.
    const uint32_t colourBits = static_cast<uint32_t>(color) & 0xFFFFFFu;
    auto fillRow = [](uint8_t* out, int n, uint32_t bits) {
        for (int x = 0; x < n; ++x)
            std::memcpy(out + x * 4, &bits, 4);
    };
    if (D == 0) {
        for (int y = 0; y < boxH; ++y) {
            uint8_t* out = m_rows[y];
            if (m_lineRows[y]) {
                fillRow(out, boxW, colourBits | 0xFF000000u);
                continue;
            }
            if (y < gy || y >= gy + height) {
                fillRow(out, boxW, colourBits);
                continue;
            }
            // Each pixel written once: the margins, then the image.
            fillRow(out, gx, colourBits);
            fillRow(out + static_cast<size_t>(gx + width) * 4, boxW - gx - width, colourBits);
            const uint8_t* from = pixels + static_cast<size_t>(y - gy) * pitch;
            uint8_t* image = out + static_cast<size_t>(gx) * 4;
            if (kind == 4) {
                std::memcpy(image, from, static_cast<size_t>(width) * 4);
            } else {
                for (int x = 0; x < width; ++x) {
                    const uint32_t bits = colourBits | (static_cast<uint32_t>(from[x]) << 24);
                    std::memcpy(image + x * 4, &bits, 4);
                }
            }
        }
    } else {
        // Coverage of every box position as its byte (1 is 255 on a line
        // row, the image inside it); the largest within D in x and y, rows
        // first, then columns. The bytes order as the coverages do.
        const size_t count = static_cast<size_t>(boxW) * boxH;
        m_coverage.assign(count, 0);
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = pixels + static_cast<size_t>(y) * pitch;
            uint8_t* to = m_coverage.data() + static_cast<size_t>(y + gy) * boxW + gx;
            if (kind == 4)
                for (int x = 0; x < width; ++x)
                    to[x] = row[x * 4 + 3];
            else
                std::memcpy(to, row, static_cast<size_t>(width));
        }
        for (int y = 0; y < boxH; ++y)
            if (m_lineRows[y])
                std::memset(m_coverage.data() + static_cast<size_t>(y) * boxW, 255, static_cast<size_t>(boxW));
        // Each row between D zero bytes on either side: the largest within
        // the row is the largest of the padded window, coverage being >= 0.
        m_rowMax.resize(count);
        m_padded.assign(static_cast<size_t>(boxW) + 2 * D, 0);
        for (int y = 0; y < boxH; ++y) {
            std::memcpy(m_padded.data() + D, m_coverage.data() + static_cast<size_t>(y) * boxW,
                        static_cast<size_t>(boxW));
            maxAlong(m_rowMax.data() + static_cast<size_t>(y) * boxW, m_padded.data(), boxW, 2 * D);
        }
        m_squareMax.resize(static_cast<size_t>(boxW));
        const float* level = coverageLevels();
        const uint8_t* alphaOf = outlineAlphas();
        for (int y = 0; y < boxH; ++y) {
            uint8_t* out = m_rows[y];
            if (m_lineRows[y]) {
                for (int x = 0; x < boxW; ++x, out += 4)
                    put(out, cb, cg, cr, 255);
                continue;
            }
            const int y0 = std::max(0, y - D), y1 = std::min(boxH - 1, y + D);
            uint8_t* square = m_squareMax.data();
            maxDown(square, m_rowMax.data(), static_cast<size_t>(boxW), y0, y1, boxW);
            const uint32_t outlineBits = static_cast<uint32_t>(outlineColor) & 0xFFFFFFu;
            const uint8_t* cov = m_coverage.data() + static_cast<size_t>(y) * boxW;
            if (kind != 4 && !m_generalOnly) {
                // One colour over one outline colour: the outline's alpha is
                // its byte ((b / 255) x 255 truncates back to b), and where
                // the image covers (coverage is 0 outside it) the result per
                // coverage byte comes from the table.
                for (int x = 0; x < boxW; ++x) {
                    const uint32_t bits = outlineBits | static_cast<uint32_t>(square[x]) << 24;
                    std::memcpy(out + x * 4, &bits, 4);
                }
                if (y < gy || y >= gy + height)
                    continue;
                const uint32_t* blend = blendTable(color, outlineColor);
                for (int x = gx; x < gx + width; ++x) {
                    const uint32_t outline = outlineBits | static_cast<uint32_t>(square[x]) << 24;
                    const uint32_t bits = cov[x] != 0 ? blend[cov[x]] : outline;
                    std::memcpy(out + x * 4, &bits, 4);
                }
                continue;
            }
            // Outline everywhere first, then the image over it.
            for (int x = 0; x < boxW; ++x) {
                const uint32_t bits = outlineBits | (static_cast<uint32_t>(alphaOf[square[x]]) << 24);
                std::memcpy(out + x * 4, &bits, 4);
            }
            if (y < gy || y >= gy + height)
                continue;
            const uint8_t* from = pixels + static_cast<size_t>(y - gy) * pitch;
            for (int x = gx; x < gx + width; ++x) {
                if (cov[x] == 0)
                    continue;
                uint8_t gb = cb, gg = cg, gr = cr;
                if (kind == 4) {
                    const uint8_t* p = from + (x - gx) * 4;
                    gb = p[0];
                    gg = p[1];
                    gr = p[2];
                }
                if (cov[x] == 255) {
                    put(out + x * 4, gb, gg, gr, 255);
                } else {
                    const float K = level[cov[x]];
                    put(out + x * 4, truncated(gb * K + ob * (1 - K)), truncated(gg * K + og * (1 - K)),
                        truncated(gr * K + orr * (1 - K)), 255);
                }
            }
        }
    }

    if (E > 0) {
        // The silhouette in the shadow colour, E right and E down, behind
        // what is drawn; bottom up, so every source row is read before it
        // is itself covered.
        const float sb = shadowColor & 0xFF, sg = (shadowColor >> 8) & 0xFF, sr2 = (shadowColor >> 16) & 0xFF;
        const float* level = coverageLevels();
        auto blendShadow = [&](const uint8_t* source, uint8_t* to) {
            const float a = level[source[3]];
            const float h = level[to[3]];
            const float t = (1 - h) * a + h;
            to[0] = truncated((sb * a * (1 - h) + to[0] * h) / t);
            to[1] = truncated((sg * a * (1 - h) + to[1] * h) / t);
            to[2] = truncated((sr2 * a * (1 - h) + to[2] * h) / t);
            to[3] = truncated(t * 255);
        };
        // What lies behind a shadow pixel that is neither clear nor opaque
        // is, in a one-colour glyph, the outline (or, without one, the
        // glyph) colour: those blends depend on the two alphas alone and
        // are kept per pair while the colours stay.
        const uint32_t behind = static_cast<uint32_t>(D > 0 ? outlineColor : color) & 0xFFFFFFu;
        const uint32_t shadowBits = static_cast<uint32_t>(shadowColor) & 0xFFFFFFu;
        if (!m_shadowPairsFor || m_shadowPairsFor->first != shadowBits || m_shadowPairsFor->second != behind) {
            // A new stamp forgets every pair at once; the stamps start over
            // only when the counter comes round.
            if (m_shadowPairs.empty() || ++m_shadowStamp == 0) {
                m_shadowPairs.assign(256 * 256, 0);
                m_shadowStamps.assign(256 * 256, 0);
                m_shadowStamp = 1;
            }
            m_shadowPairsFor = std::make_pair(shadowBits, behind);
        }
        uint32_t* const pairs = m_shadowPairs.data();
        uint16_t* const stamps = m_shadowStamps.data();
        const uint16_t stamp = m_shadowStamp;
        for (int r = boxH - E - 1; r >= 0; --r) {
            const uint8_t* src = m_rows[r];
            uint8_t* dst = m_rows[r + E] + static_cast<size_t>(E) * 4;
            for (int x = 0; x < boxW - E; ++x, src += 4, dst += 4) {
                uint32_t from, was;
                std::memcpy(&from, src, 4);
                std::memcpy(&was, dst, 4);
                const uint32_t a = from >> 24, h = was >> 24;
                if (a == 0 || h == 255)
                    continue;
                if (h == 0) {
                    // Nothing behind: the blend below is exactly the shadow
                    // colour at the source's alpha.
                    const uint32_t bits = shadowBits | (from & 0xFF000000u);
                    std::memcpy(dst, &bits, 4);
                    continue;
                }
                if ((was & 0xFFFFFFu) != behind) {
                    blendShadow(src, dst);
                    continue;
                }
                const size_t pair = static_cast<size_t>(a) << 8 | h;
                if (stamps[pair] != stamp) {
                    blendShadow(src, dst);
                    std::memcpy(&pairs[pair], dst, 4);
                    stamps[pair] = stamp;
                    continue;
                }
                std::memcpy(dst, &pairs[pair], 4);
            }
        }
    }

    entry->second = result;
    pending.kept = true;
    return result;
}

const uint32_t* CFontRenderer::blendTable(int32_t color, int32_t outlineColor)
{
    if (m_blendFor && m_blendFor->first == color && m_blendFor->second == outlineColor)
        return m_blend.data();
    const uint8_t cb = color & 0xFF, cg = (color >> 8) & 0xFF, cr = (color >> 16) & 0xFF;
    const uint8_t ob = outlineColor & 0xFF, og = (outlineColor >> 8) & 0xFF, orr = (outlineColor >> 16) & 0xFF;
    const float* level = coverageLevels();
    auto bits = [](uint8_t b, uint8_t g, uint8_t r) {
        return static_cast<uint32_t>(b) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(r) << 16 | 0xFF000000u;
    };
    m_blend[0] = 0;
    for (int v = 1; v < 255; ++v) {
        const float K = level[v];
        m_blend[static_cast<size_t>(v)] = bits(truncated(cb * K + ob * (1 - K)), truncated(cg * K + og * (1 - K)),
                                               truncated(cr * K + orr * (1 - K)));
    }
    m_blend[255] = bits(cb, cg, cr);
    m_blendFor = std::make_pair(color, outlineColor);
    return m_blend.data();
}

} // namespace tolvane
