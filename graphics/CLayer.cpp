/*
 * Draws an image, with optional clip, mask and transform, into the renderer's current target, and
 * turns pointer input into click, rollover and drag events. Setters record what changed in
 * m_changeFlags. onDraw builds the mask ramp, lets prepareImage find or sample the pixels that
 * appear on the screen, then copies or blends them. updateWorldMatrix keeps the inverse matrix in
 * step, because both hitTest and the sampling map screen points back through it. Prepared pixels
 * are kept between draws, so code that alters the picture must set CHANGE_CONTENT, and code that
 * alters the matrix must set m_matrixChanged.
 */
#include "graphics/CLayer.h"

#include "graphics/CRowWorkers.h"
#include "graphics/CSurface.h"
#include "graphics/IGraphicsRenderer.h"
#include "graphics/ISurface.h"
#include "graphics/Rasteriser.h"
#include "shell/CInputBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolvane {

CLayer::CLayer(std::shared_ptr<IGraphicsRenderer> renderer)
    : m_renderer(std::move(renderer)), m_input(CInputBase::getCurrent())
{
    m_alwaysFlags = CHANGE_ALPHA | CHANGE_LAYERMODE;
}

std::unique_ptr<IDisplayObject> CLayer::clone(bool copyState) const
{
    // Without copyState the new layer shares just the renderer.
    auto copy = std::make_unique<CLayer>(m_renderer);
    if (copyState)
        copy->copyProperties(*this);
    return copy;
}

float CLayer::getWidth() const
{
    if (!m_surface)
        return 0;
    // A clip width of 0 means no clip in that direction, so the image's own width counts.
    return m_clipRect.getWidth() != 0 ? m_clipRect.getWidth() : static_cast<float>(m_surface->getWidth());
}

float CLayer::getHeight() const
{
    if (!m_surface)
        return 0;
    return m_clipRect.getHeight() != 0 ? m_clipRect.getHeight() : static_cast<float>(m_surface->getHeight());
}

float CLayer::getRight() const
{
    // The edge is inclusive: a layer at 10 that is 100 wide ends at 109.
    return m_surface ? m_left + getWidth() - 1 : 0;
}

float CLayer::getBottom() const
{
    return m_surface ? m_top + getHeight() - 1 : 0;
}

void CLayer::setVisible(bool visible)
{
    // A rollout must not fire for a pointer that was already over the
    // layer when it became visible.
    if (visible && !m_visible && m_eventHandlers[EVENT_ROLLOUT])
        m_wasOver = hitTest();
    CDisplayObject::setVisible(visible);
}

void CLayer::getMaskTransition(int& vague, int& step) const
{
    vague = m_maskVague;
    step = m_maskStep;
}

ILayer::EventHandler CLayer::getEventHandler(EVENT_TYPE type) const
{
    return isEventType(type) ? m_eventHandlers[type] : EventHandler();
}

bool CLayer::isEventEnabled(EVENT_TYPE type) const
{
    return isEventType(type) && m_eventEnabled[type];
}

void CLayer::setSurface(std::shared_ptr<ISurface> surface)
{
    m_surface = std::move(surface);
    // The mask was checked against the old image's size and format, so it goes with it; a new mask
    // has to be set after the surface.
    m_maskSurface.reset();
    m_preparedImage.reset();
    m_changeFlags |= CHANGE_CONTENT;
    if (m_layerMode == LAYERMODE_COLORKEY)
        m_changeFlags |= CHANGE_COLORKEY;
}

void CLayer::setMaskSurface(std::shared_ptr<ISurface> mask)
{
    if (mask) {
        // The mask must be 8-bit and exactly as large as a 32-bit image. One that does not fit is
        // ignored and the present mask stays; null takes the mask away.
        bool fits = m_surface && (m_surface->getFormat() == ISurface::FORMAT_RGB32 ||
                                  m_surface->getFormat() == ISurface::FORMAT_ARGB32) &&
                    mask->getFormat() == ISurface::FORMAT_ALPHA8 && mask->getWidth() == m_surface->getWidth() &&
                    mask->getHeight() == m_surface->getHeight();
        if (!fits)
            return;
    }
    m_maskSurface = std::move(mask);
    m_changeFlags |= CHANGE_CONTENT;
}

void CLayer::setClipRect(const TRect<float>& rect)
{
    // The sizes too: the empty default and a 1 x 1 clip at the origin have
    // the same four edges.
    if (rect.getLeft() == m_clipRect.getLeft() && rect.getTop() == m_clipRect.getTop() &&
        rect.getRight() == m_clipRect.getRight() && rect.getBottom() == m_clipRect.getBottom() &&
        rect.getWidth() == m_clipRect.getWidth() && rect.getHeight() == m_clipRect.getHeight())
        return;
    m_clipRect = rect;
    m_changeFlags |= CHANGE_CONTENT;
}

void CLayer::setLayerMode(int mode)
{
    if (mode == m_layerMode)
        return;
    m_layerMode = mode;
    m_changeFlags |= CHANGE_LAYERMODE;
    if (mode == LAYERMODE_COLORKEY)
        m_changeFlags |= CHANGE_COLORKEY;
}

void CLayer::setTransparentColor(int rgb)
{
    assign(m_transparentColor, rgb, CHANGE_COLORKEY);
}

void CLayer::setNegative(bool on)
{
    assign(m_negative, on, CHANGE_CONTENT);
}

void CLayer::setGrayscale(bool on)
{
    assign(m_grayscale, on, CHANGE_CONTENT);
}

void CLayer::setColorMultiply(int rgb)
{
    assign(m_colorMultiply, rgb, CHANGE_CONTENT);
}

void CLayer::setShaderName(const std::string& name)
{
    assign(m_shaderName, name, CHANGE_CONTENT);
}

void CLayer::setShaderConstants(const std::vector<CShaderConstant>& constants)
{
    assign(m_shaderConstants, constants, CHANGE_CONTENT);
}

void CLayer::setShaderTextures(const std::vector<CShaderTexture>& textures)
{
    m_shaderTextures = textures;
    m_changeFlags |= CHANGE_CONTENT;
}

void CLayer::setMaskTransition(int vague, int step)
{
    if (vague == m_maskVague && step == m_maskStep)
        return;
    m_maskVague = vague;
    m_maskStep = step;
    m_changeFlags |= CHANGE_CONTENT;
}

void CLayer::setEventHandler(EVENT_TYPE type, EventHandler handler)
{
    if (!isEventType(type))
        return;
    if (type == EVENT_ROLLOUT) {
        // A layer without functions skips its event step, so whether the
        // pointer is over it is stale until the first function arrives.
        bool none = std::none_of(m_eventHandlers.begin(), m_eventHandlers.end(),
                                 [](const EventHandler& f) { return static_cast<bool>(f); });
        // A draggable layer is left out because onUpdate runs its event step even without
        // functions, which keeps m_wasOver current.
        if (m_visible && !m_draggable && none)
            m_wasOver = hitTest();
    }
    m_eventHandlers[type] = std::move(handler);
}

void CLayer::setEventEnabled(EVENT_TYPE type, bool on)
{
    if (isEventType(type))
        m_eventEnabled[type] = on;
}

void CLayer::setRolloutHandler(EventHandler handler)
{
    setEventHandler(EVENT_ROLLOUT, std::move(handler));
}

bool CLayer::hitTest()
{
    if (!m_surface || !m_input)
        return false;
    TPoint<int> raw = m_input->getRawMousePoint();
    // The centre of the pointer's pixel is tested: (10, 20) is mapped back from (10.5, 20.5).
    TPoint<float> local = m_inverseWorldMatrix.apply(float(raw.getX()) + 0.5f, float(raw.getY()) + 0.5f);
    float lx = local.getX();
    float ly = local.getY();
    // Written as a negated range so that NaN, for which every comparison is false, counts as a
    // miss.
    if (!(lx >= 0 && ly >= 0 && lx < getWidth() && ly < getHeight()))
        return false;
    // Moves from the layer to the image: with the clip's left edge at 32, a local x of 4.5 reads
    // column 36. The range is checked before the conversion to int.
    double px = std::trunc(double(m_clipRect.getLeft()) + lx);
    double py = std::trunc(double(m_clipRect.getTop()) + ly);
    if (px < 0 || py < 0 || px >= m_surface->getWidth() || py >= m_surface->getHeight())
        return false;
    // A threshold of 0 makes the whole rectangle clickable, whatever its alpha.
    if (m_clickableThreshold == 0)
        return true;
    m_surface->lock();
    uint32_t pixel = static_cast<uint32_t>(m_surface->getPixel(TPoint<int>(int(px), int(py))));
    // The alpha is the top byte. The shift is done unsigned, since as an int an alpha of 128 or
    // more would come out negative. With a threshold of 128, alpha 127 misses and 128 hits.
    return int(pixel >> 24) >= m_clickableThreshold;
}

void CLayer::beginDrag()
{
    if (!m_draggable || !m_input)
        return;
    if (m_eventHandlers[EVENT_DRAGIN] && m_eventEnabled[EVENT_DRAGIN])
        m_eventHandlers[EVENT_DRAGIN]();
    // Read after the drag-in function has run, so that a layer moved by that function is dragged
    // from its new place without a jump.
    m_dragStartMouse = m_input->getMousePoint();
    m_dragStartPos = TPoint<float>(m_left, m_top);
}

void CLayer::onUpdate(const CMatrix2D&, float, int32_t)
{
    auto armed = [this](EVENT_TYPE type) { return m_eventHandlers[type] && m_eventEnabled[type]; };
    // This return leaves m_wasOver as it was, which is why setEventHandler refreshes it when a
    // rollout function arrives.
    if (!m_draggable && !armed(EVENT_CLICK) && !armed(EVENT_ROLLOVER) && !armed(EVENT_ROLLOUT))
        return;
    if (!m_input)
        return;
    // Tested once, before any function runs, so that the events of one update agree even if a
    // function moves the layer.
    bool over = hitTest();
    if (armed(EVENT_CLICK) && over && !m_draggable && m_input->isDecide(1))
        m_eventHandlers[EVENT_CLICK]();
    // Rollover and rollout fire on the change alone: a pointer that rests on the layer sets off
    // neither.
    if (armed(EVENT_ROLLOVER) && over && !m_wasOver)
        m_eventHandlers[EVENT_ROLLOVER]();
    if (armed(EVENT_ROLLOUT) && !over && m_wasOver)
        m_eventHandlers[EVENT_ROLLOUT]();
    if (m_draggable) {
        // A start point of (-1, -1) means that no drag is running.
        if (m_dragStartMouse.getX() == -1.0f && m_dragStartMouse.getY() == -1.0f) {
            if (over && m_input->isDownEdge(1))
                beginDrag();
        } else {
            TPoint<float> mouse = m_input->getMousePoint();
            // Measured from where the drag began, not from the last frame, so clamping does not
            // make the layer drift from the pointer. A layer at 100, with the mouse gone from 40
            // to 55, lands on 115.
            float x = m_dragStartPos.getX() + (mouse.getX() - m_dragStartMouse.getX());
            float y = m_dragStartPos.getY() + (mouse.getY() - m_dragStartMouse.getY());
            // Four zero edges mean that the drag has no limits.
            if (m_dragArea.getLeft() != 0 || m_dragArea.getTop() != 0 || m_dragArea.getRight() != 0 ||
                m_dragArea.getBottom() != 0) {
                // The area limits the layer's left and top edges: with a right edge of 200, an x
                // of 230 becomes 200.
                x = std::min(m_dragArea.getRight(), std::max(m_dragArea.getLeft(), x));
                y = std::min(m_dragArea.getBottom(), std::max(m_dragArea.getTop(), y));
            }
            // This frame's draw already shows the layer where it went.
            m_worldMatrix.translate(x - m_left, y - m_top);
            m_inverseWorldMatrix.initInverse(m_worldMatrix);
            m_matrixChanged = true;
            // Comes after the translation, which needs the old position to work out the distance.
            setLeft(x);
            setTop(y);
            // The frame in which the button is released still moves the layer, then reports the
            // end of the drag.
            if (m_input->isDown(1)) {
                if (armed(EVENT_DRAG))
                    m_eventHandlers[EVENT_DRAG]();
            } else {
                if (armed(EVENT_DRAGOUT))
                    m_eventHandlers[EVENT_DRAGOUT]();
                m_dragStartMouse = TPoint<float>(-1.0f, -1.0f);
            }
        }
    }
    // Holds the result from before any drag movement in this update; the next update compares with
    // it.
    m_wasOver = over;
}

void CLayer::copyProperties(const CLayer& other)
{
    CDisplayObject::copyProperties(other);
    m_renderer = other.m_renderer;
    m_input = other.m_input;
    // Surfaces are shared with the other layer, not duplicated.
    m_surface = other.m_surface;
    m_maskSurface = other.m_maskSurface;
    m_maskRamp = other.m_maskRamp;
    m_clipRect = other.m_clipRect;
    m_layerMode = other.m_layerMode;
    m_transparentColor = other.m_transparentColor;
    m_negative = other.m_negative;
    m_grayscale = other.m_grayscale;
    m_colorMultiply = other.m_colorMultiply;
    if (&other != this) {
        m_shaderName = other.m_shaderName;
        m_shaderConstants = other.m_shaderConstants;
        m_shaderTextures = other.m_shaderTextures;
    }
    m_maskVague = other.m_maskVague;
    m_maskStep = other.m_maskStep;
    m_clickableThreshold = other.m_clickableThreshold;
    m_draggable = other.m_draggable;
    m_dragArea = other.m_dragArea;
    m_eventHandlers = other.m_eventHandlers;
    m_eventEnabled = other.m_eventEnabled;
    m_wasOver = other.m_wasOver;
    m_dragStartMouse = other.m_dragStartMouse;
    m_dragStartPos = other.m_dragStartPos;
    m_inverseWorldMatrix = other.m_inverseWorldMatrix;
    m_screenRect = other.m_screenRect;
    // The prepared pixels travel with their rectangle, origin and flags, since prepareImage reads
    // these together when it decides whether to reuse them.
    m_preparedImage = other.m_preparedImage;
    m_preparedOrigin = other.m_preparedOrigin;
    m_matrixChanged = other.m_matrixChanged;
    m_edgeClipped = other.m_edgeClipped;
}

void CLayer::updateWorldMatrix()
{
    CDisplayObject::updateWorldMatrix();
    m_inverseWorldMatrix.initInverse(m_worldMatrix);
    m_matrixChanged = true;
}

namespace {

// Screen coordinates far beyond any target stay far beyond it as ints.
constexpr double COORDINATE_LIMIT = 1073741824.0;

int floorToInt(double v)
{
    // Clamped first because converting a double outside int's range is undefined. Floor takes -0.5
    // to -1, where a plain cast would give 0.
    return static_cast<int>(std::floor(std::clamp(v, -COORDINATE_LIMIT, COORDINATE_LIMIT)));
}

int64_t toFixed(double v)
{
    // Fixed point with 16 fraction bits: 1.5 becomes 98304. The clamp keeps the product below 2 to
    // the 47th, well inside 64 bits.
    return static_cast<int64_t>(std::clamp(v, -COORDINATE_LIMIT, COORDINATE_LIMIT) * 65536.0);
}

bool is32Bit(int format)
{
    return format == ISurface::FORMAT_RGB32 || format == ISurface::FORMAT_ARGB32;
}

} // namespace

void CLayer::prepareMaskRamp()
{
    // A negative vague means that the mask's bytes are used as they are, without a ramp.
    if (!m_maskSurface || m_maskVague < 0)
        return;
    if (!m_maskRamp)
        m_maskRamp = m_renderer ? m_renderer->createSurface() : CSurface::create();
    if (!m_maskRamp)
        return;
    const int w = m_maskSurface->getWidth(), h = m_maskSurface->getHeight();
    if (m_maskRamp->getWidth() != w || m_maskRamp->getHeight() != h || !m_maskRamp->getRow(0)) {
        // allocate returns true on failure, so the 32-bit format is tried only when the 8-bit one
        // is refused. The loop below copes with both by writing to byte 0 or to the alpha byte.
        if (m_maskRamp->allocate(w, h, ISurface::FORMAT_ALPHA8, 0) &&
            m_maskRamp->allocate(w, h, ISurface::FORMAT_ARGB32, 0))
            return;
    }
    m_maskSurface->lock();
    m_maskRamp->lock();
    if (m_maskSurface->getFormat() != ISurface::FORMAT_ALPHA8 || !m_maskSurface->getRow(0) || !m_maskRamp->getRow(0))
        return;
    const int lo = m_maskStep - m_maskVague;
    const int hi = m_maskStep + m_maskVague;
    // A soft edge of width 0 is a step: no division.
    const float k = m_maskVague > 0 ? 256.0f / static_cast<float>(2 * m_maskVague) : 0.0f;
    const int bpp = m_maskRamp->getBytesPerPixel();
    const int offset = bpp == 4 ? 3 : 0;
    for (int y = 0; y < h; ++y) {
        const uint8_t* in = m_maskSurface->getRow(y);
        uint8_t* out = m_maskRamp->getRow(y);
        for (int x = 0; x < w; ++x) {
            int m = in[x];
            // Mask values up to lo are fully shown, values from hi are hidden, and those between
            // fall off evenly. With step 128 and vague 32, lo is 96, hi is 160 and k is 4, so 97
            // gives 252, 128 gives 128 and 159 gives 4. With vague 0, values up to 128 give 255
            // and the rest 0.
            int ramp = m <= lo ? 255 : m >= hi ? 0 : static_cast<int>(std::floor(static_cast<float>(hi - m) * k));
            out[x * bpp + offset] = static_cast<uint8_t>(std::clamp(ramp, 0, 255));
        }
    }
}

// Fills m_preparedImage by walking its pixels and mapping each back into the image. The window
// edges are inclusive and must lie inside the image unless the window is empty; startX and startY
// are the fixed-point image position of the first output pixel.
void CLayer::sampleImage(ISurface& image, ISurface* mask, bool bilinear, int windowRight, int windowBottom,
                         int windowLeft, int windowTop, int64_t startX, int64_t startY)
{
    ISurface& out = *m_preparedImage;
    const int width = out.getWidth();
    // One step right on the screen moves by (colX, colY) in the image, one step down by (rowX,
    // rowY). A layer drawn at twice its size has a colX of 32768, half a pixel.
    const int64_t colX = toFixed(m_inverseWorldMatrix.a), colY = toFixed(m_inverseWorldMatrix.d);
    const int64_t rowX = toFixed(m_inverseWorldMatrix.b), rowY = toFixed(m_inverseWorldMatrix.e);
    // A 32-bit image without alpha is opaque under its mask.
    const bool opaque = image.getFormat() == ISurface::FORMAT_RGB32;
    const int maskBpp = mask ? mask->getBytesPerPixel() : 0;
    const int maskOffset = maskBpp == 4 ? 3 : 0;
    image.lock();
    out.lock();
    if (mask)
        mask->lock();
    // Row starts looked up once, not twice per pixel through the interface.
    std::vector<const uint8_t*> rows(static_cast<size_t>(image.getHeight()));
    std::vector<const uint8_t*> maskRows(mask ? rows.size() : 0);
    for (size_t y = 0; y < rows.size(); ++y) {
        rows[y] = image.getRow(static_cast<int>(y));
        if (mask)
            maskRows[y] = mask->getRow(static_cast<int>(y));
    }
    // The rows can be shared out because each one writes only its own output and finds its start
    // from j, not from the row before.
    CRowWorkers::instance().run(out.getHeight(), width, [&](int first, int end) {
        for (int j = first; j < end; ++j) {
            uint8_t* dst = out.getRow(j);
            int64_t px = startX + j * rowX;
            int64_t py = startY + j * rowY;
            for (int i = 0; i < width; ++i, px += colX, py += colY, dst += 4) {
                // The shift rounds down, so -0.25 becomes column -1 and falls outside the window
                // instead of joining column 0.
                const int64_t sx = px >> 16, sy = py >> 16;
                if (sx < windowLeft || sx > windowRight || sy < windowTop || sy > windowBottom) {
                    // Outside the window the output is transparent black.
                    std::memset(dst, 0, 4);
                    continue;
                }
                const int x = static_cast<int>(sx), y = static_cast<int>(sy);
                const uint8_t* row0 = rows[y];
                const uint8_t* p00 = row0 + x * 4;
                // The last column and row have no neighbour inside the window, so they are taken
                // unfiltered; blending would bring in pixels from beyond the clip or the image.
                if (!bilinear || x == windowRight || y == windowBottom) {
                    std::memcpy(dst, p00, 4);
                    if (mask) {
                        int a = opaque ? 255 : p00[3];
                        int m = maskRows[y][x * maskBpp + maskOffset];
                        // Adding 1 lets a full mask keep the alpha exactly: 200 stays 200 at mask
                        // 255, becomes 100 at 127 and 0 at 0.
                        dst[3] = static_cast<uint8_t>((a * (m + 1)) >> 8);
                    }
                    continue;
                }
                const uint8_t* p10 = p00 + 4;
                const uint8_t* p01 = rows[y + 1] + x * 4;
                const uint8_t* p11 = p01 + 4;
                // The top 8 bits of the fraction, so half a pixel is 128.
                const int fx = static_cast<int>((px >> 8) & 255), fy = static_cast<int>((py >> 8) & 255);
                // On a whole pixel the weights are 256, 1, 1 and 1, and a weight of 1 adds nothing
                // after the shift, so the pixel comes through unchanged. Halfway across at fy 0
                // they are 128, 129, 1 and 1: 100 beside 200 gives 50 + 100 = 150.
                const int w00 = (((256 - fy) * (255 - fx)) >> 8) + 1;
                const int w10 = (((256 - fy) * fx) >> 8) + 1;
                const int w01 = (((fy + 1) * (255 - fx)) >> 8) + 1;
                const int w11 = (((fy + 1) * fx) >> 8) + 1;
                auto mix = [&](int c00, int c10, int c01, int c11) {
                    int v = ((c00 * w00) >> 8) + ((c10 * w10) >> 8) + ((c01 * w01) >> 8) + ((c11 * w11) >> 8);
                    return std::min(v, 255);
                };
#if defined(__SSE2__)
                // The same four rounded-down terms per byte, four bytes at
                // once; the pack saturates as the min does.
                {
                    const __m128i zero = _mm_setzero_si128();
                    // Loads two neighbouring pixels at once, the left one in the low four lanes
                    // and the right one in the high four.
                    __m128i top = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p00)), zero);
                    __m128i bottom = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p01)), zero);
                    // _mm_set_epi16 takes the highest lane first, so the right pixel's weight is
                    // written before the left one's.
                    __m128i wt = _mm_set_epi16(static_cast<short>(w10), static_cast<short>(w10), static_cast<short>(w10),
                                               static_cast<short>(w10), static_cast<short>(w00), static_cast<short>(w00),
                                               static_cast<short>(w00), static_cast<short>(w00));
                    __m128i wb = _mm_set_epi16(static_cast<short>(w11), static_cast<short>(w11), static_cast<short>(w11),
                                               static_cast<short>(w11), static_cast<short>(w01), static_cast<short>(w01),
                                               static_cast<short>(w01), static_cast<short>(w01));
                    // The largest product, 255 * 256 = 65280, fits 16 unsigned bits, so the low
                    // half of the multiplication and a logical shift lose nothing.
                    __m128i sum = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(top, wt), 8),
                                                _mm_srli_epi16(_mm_mullo_epi16(bottom, wb), 8));
                    // Adds the right pixel's share in the high lanes to the left one's in the low
                    // lanes.
                    sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 8));
                    int packed = _mm_cvtsi128_si32(_mm_packus_epi16(sum, sum));
                    std::memcpy(dst, &packed, 4);
                }
                (void)p10;
                (void)p11;
#else
                for (int c = 0; c < 4; ++c)
                    dst[c] = static_cast<uint8_t>(mix(p00[c], p10[c], p01[c], p11[c]));
#endif
                if (mask) {
                    int a = opaque ? 255 : dst[3];
                    const uint8_t* m0 = maskRows[y] + x * maskBpp + maskOffset;
                    const uint8_t* m1 = maskRows[y + 1] + x * maskBpp + maskOffset;
                    // The mask is filtered with the same weights as the picture, so its edge stays
                    // in line with the image; dst[3] already holds the filtered alpha.
                    int m = mix(m0[0], m0[maskBpp], m1[0], m1[maskBpp]);
                    dst[3] = static_cast<uint8_t>((a * (m + 1)) >> 8);
                }
            }
        }
    });
}

// Chooses what onDraw blends and where: m_screenRect is the area on the target, m_preparedImage
// the pixels, and m_preparedOrigin the first pixel to use. The pixels are the image itself where
// possible, else a sampled copy of the visible part.
void CLayer::prepareImage(const CMatrix2D& world, int32_t flags, bool filter)
{
    if (!m_surface || m_xScale <= 0 || m_yScale <= 0 || !m_visible || !is32Bit(m_surface->getFormat()))
        return;
    // Neither moved nor changed, so the last result still holds.
    if (!m_matrixChanged && !(flags & CHANGE_CONTENT))
        return;
    const bool clip = hasActiveClip();
    double W = m_surface->getWidth(), H = m_surface->getHeight();
    if (clip) {
        W = std::min<double>(W, m_clipRect.getWidth());
        H = std::min<double>(H, m_clipRect.getHeight());
    }
    // Centres of the corner pixels are transformed, not outer edges: 100 columns moved by 10 run
    // from 10.5 to 109.5, which rounds down to 10 and 109, again 100 columns.
    const double corners[4][2] = {{0.5, 0.5}, {W - 0.5, 0.5}, {0.5, H - 0.5}, {W - 0.5, H - 0.5}};
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool finite = true;
    for (int i = 0; i < 4; ++i) {
        TPoint<float> p = world.apply(static_cast<float>(corners[i][0]), static_cast<float>(corners[i][1]));
        double x = p.getX(), y = p.getY();
        finite = finite && std::isfinite(x) && std::isfinite(y);
        minX = i == 0 ? x : std::min(minX, x);
        maxX = i == 0 ? x : std::max(maxX, x);
        minY = i == 0 ? y : std::min(minY, y);
        maxY = i == 0 ? y : std::max(maxY, y);
    }
    m_matrixChanged = false;
    if (!finite) {
        m_screenRect = TRect<int>();
        m_preparedImage.reset();
        // Marks the result as incomplete, so the next move or content change prepares the image
        // afresh.
        m_edgeClipped = true;
        return;
    }
    // Rounded down: truncation toward zero would move a layer left of the
    // screen edge one pixel to the right.
    TRect<int> rect = TRect<int>::fromEdges(floorToInt(minX), floorToInt(minY), floorToInt(maxX), floorToInt(maxY));
    // A move may reuse the prepared pixels only at the same size: a
    // fractional move of a turned or scaled layer can widen the rectangle.
    bool sameSize = m_preparedImage && m_preparedImage->getWidth() == rect.getWidth() &&
                    m_preparedImage->getHeight() == rect.getHeight();
    m_screenRect = rect;
    // A plain move keeps the pixels if the whole layer was prepared. If a screen edge cut it, the
    // hidden part was not sampled and may now come into view.
    if (!m_edgeClipped && !(flags & CHANGE_CONTENT) && sameSize)
        return;
    m_edgeClipped = false;
    m_preparedOrigin = TPoint<int>();

    ISurface* mask = nullptr;
    if (m_maskSurface)
        mask = m_maskVague < 0 ? m_maskSurface.get() : m_maskRamp.get();
    // A mask that does not match the image is passed over, since sampling indexes its rows and
    // columns by the image's.
    if (mask && (mask->getWidth() != m_surface->getWidth() || mask->getHeight() != m_surface->getHeight() ||
                 !mask->getRow(0)))
        mask = nullptr;
    bool bilinear = false;
    // Without turning or scaling the samples step by whole pixels, so filtering is kept for the
    // other case.
    if (world.isIdentityLinear()) {
        if (!clip && !m_maskSurface) {
            m_preparedImage = m_surface;
            return;
        }
    } else {
        bilinear = filter;
    }

    ISurface* target = m_renderer ? m_renderer->getRenderTarget() : nullptr;
    const int tw = target ? target->getWidth() : 0, th = target ? target->getHeight() : 0;
    if (rect.getRight() < 0 || rect.getBottom() < 0 ||
        (target && (rect.getLeft() > tw - 1 || rect.getTop() > th - 1))) {
        // Nothing is visible and nothing gets sampled; the flag makes the next move prepare the
        // image.
        m_edgeClipped = true;
        return;
    }
    if (target) {
        int left = std::max(rect.getLeft(), 0), top = std::max(rect.getTop(), 0);
        // Edges are inclusive: a layer from -30 to 69 on a target 800 wide is cut to 0 to 69, 70
        // columns, and marked as clipped.
        int right = std::min(rect.getRight(), tw - 1), bottom = std::min(rect.getBottom(), th - 1);
        if (left != rect.getLeft() || top != rect.getTop() || right != rect.getRight() || bottom != rect.getBottom())
            m_edgeClipped = true;
        m_screenRect = TRect<int>::fromEdges(left, top, right, bottom);
    }

    const int iw = m_surface->getWidth(), ih = m_surface->getHeight();
    // The part of the image that samples may come from, both ends included. A clip wholly beyond
    // the image leaves left above right, or right at -1, so every sample is transparent.
    int left = 0, top = 0, right = iw - 1, bottom = ih - 1;
    if (clip) {
        if (m_clipRect.getLeft() > 0)
            left = static_cast<int>(std::min<float>(m_clipRect.getLeft(), static_cast<float>(iw)));
        if (m_clipRect.getTop() > 0)
            top = static_cast<int>(std::min<float>(m_clipRect.getTop(), static_cast<float>(ih)));
        if (m_clipRect.getRight() < iw - 1)
            right = static_cast<int>(std::max<float>(std::floor(m_clipRect.getRight()), -1.0f));
        if (m_clipRect.getBottom() < ih - 1)
            bottom = static_cast<int>(std::max<float>(std::floor(m_clipRect.getBottom()), -1.0f));
    }
    // The first visible pixel mapped back into the image. A layer moved left by 30 has minX at
    // -29.5, so the start is taken at screen 0 and lands on column 30.
    TPoint<float> start = m_inverseWorldMatrix.apply(static_cast<float>(std::max(0.0, minX)),
                                                     static_cast<float>(std::max(0.0, minY)));
    // Added as floats: in double a start just short of a whole column
    // would keep the column before it.
    float sx = start.getX(), sy = start.getY();
    if (clip) {
        sx += m_clipRect.getLeft();
        sy += m_clipRect.getTop();
    }
    const int64_t startX = toFixed(sx), startY = toFixed(sy);
    // Unturned and unscaled, with no mask, every sample is a whole pixel of
    // the image: where all of them fall inside the clip, the image itself
    // is blended from the first one, as its copy would be.
    if (m_directClips && !mask && world.isIdentityLinear() && m_inverseWorldMatrix.isIdentityLinear()) {
        // A clip that begins at column 64, on a layer at a whole position, starts at 64.5 and so
        // at column 64; 32 visible columns then end at 95, which must not pass the window's right
        // edge.
        const int64_t column = startX >> 16, row = startY >> 16;
        if (column >= left && row >= top && column + m_screenRect.getWidth() - 1 <= right &&
            row + m_screenRect.getHeight() - 1 <= bottom) {
            m_preparedImage = m_surface;
            m_preparedOrigin = TPoint<int>(static_cast<int>(column), static_cast<int>(row));
            return;
        }
    }
    // A new surface is made instead of writing into the old one, which may be the layer's own
    // image or be shared with a clone.
    auto prepared = CSurface::create();
    if (prepared->allocate(m_screenRect.getWidth(), m_screenRect.getHeight(), m_surface->getFormat(), 0)) {
        // onDraw draws nothing when no prepared image is left.
        m_preparedImage.reset();
        return;
    }
    m_preparedImage = prepared;
    sampleImage(*m_surface, mask, bilinear, right, bottom, left, top, startX, startY);
}

void CLayer::onDraw(const CMatrix2D& world, float alpha, int32_t flags)
{
    // An 8-bit image draws nothing, and is turned away before anything
    // samples or copies it as 4-byte pixels.
    if (!m_surface || !is32Bit(m_surface->getFormat()) || !m_renderer)
        return;
    // Has to come first, because prepareImage samples the ramp.
    prepareMaskRamp();
    prepareImage(world, flags, true);
    ISurface* target = m_renderer->getRenderTarget();
    if (!target || !m_preparedImage)
        return;
    const int tw = target->getWidth(), th = target->getHeight();
    BlitRect rect = intersectBlitRect(m_screenRect, TRect<int>(0, 0, tw, th));
    if (!rect.valid)
        return;
    // The source position counts from the first prepared pixel, which lies further in when the
    // image itself is blended through a clip.
    rect.srcX += m_preparedOrigin.getX();
    rect.srcY += m_preparedOrigin.getY();
    // Rounded to the nearest step: an alpha of 0.5 gives 128 and 1.0 gives 255.
    const int L = std::clamp(static_cast<int>(std::floor(alpha * 255.0f + 0.5f)), 0, 255);
    // An opaque image with a mask counts as having alpha, since sampling stores the mask in its
    // fourth byte.
    const bool alphaSource = m_maskSurface || m_surface->getFormat() == ISurface::FORMAT_ARGB32;
    const int targetFormat = target->getFormat();
    if (m_renderer->getRenderMode() == 1) {
        // The first layer of a capture replaces the target. A plain copy
        // does that only where it equals the blend onto a cleared target;
        // otherwise the target is cleared and the layer blends.
        bool copy = m_layerMode == LAYERMODE_NORMAL && L == 255 && is32Bit(targetFormat) &&
                    alphaSource == (targetFormat == ISurface::FORMAT_ARGB32);
        // The edges are inclusive, so a target 800 wide is covered from a right edge of 799.
        bool covers = m_screenRect.getLeft() < 1 && m_screenRect.getTop() < 1 &&
                      m_screenRect.getRight() >= tw - 1 && m_screenRect.getBottom() >= th - 1;
        // Later layers now blend onto this one. A layer that returned earlier leaves the mode at
        // 1, so the next one that is visible counts as the first.
        m_renderer->setRenderMode(0);
        if (!copy || !covers) {
            target->lock();
            target->clear();
        }
        if (copy) {
            copyRect(*target, *m_preparedImage, rect);
            return;
        }
    }
    // Comes after the clearing above, so a first layer with a mode outside the range still leaves
    // an empty target, not an old picture.
    if (!is32Bit(targetFormat) || m_layerMode < LAYERMODE_NORMAL || m_layerMode > LAYERMODE_SCREEN)
        return;
    blendRect(*target, *m_preparedImage, rect, m_layerMode, alphaSource, L,
              static_cast<uint32_t>(m_transparentColor), targetFormat == ISurface::FORMAT_ARGB32);
}

} // namespace tolvane
