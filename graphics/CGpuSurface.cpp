/*
 * Keeps one picture both in memory and in a GL texture, and copies it across when the side that is
 * needed is stale. m_textureStale means memory is newer, and ensureTexture uploads it at the next
 * getTexture or getRenderSurface. m_memoryStale means drawing went into the texture, and readBack
 * fetches it before a render target's pixels are locked or read. Both directions need the GL
 * thread. allocate and createBackCopy return true on failure, ensureTexture true on success.
 */
#include "graphics/CGpuSurface.h"

#include "graphics/CGpuRenderer.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tolvane {

CGpuSurface::CGpuSurface(std::shared_ptr<CGpuRenderer> renderer) : m_renderer(std::move(renderer))
{
    // The listener holds a bare this, so the destructor has to remove it before the surface goes.
    if (m_renderer)
        m_renderer->addResetListener(this, [this](bool restored) { onDeviceReset(restored); });
}

CGpuSurface::~CGpuSurface()
{
    // A reset running on another thread must not reach a surface half gone.
    if (m_renderer)
        m_renderer->removeResetListener(this);
    releaseTextures();
}

bool CGpuSurface::allocate(int width, int height, int format, uint32_t flags)
{
    // The old texture has the old size, and ensureTexture would update it in place instead of
    // creating one that fits.
    releaseTextures();
    if (CSurface::allocate(width, height, format, flags))
        return true;
    if (flags & FLAG_RENDER_TARGET)
        CSurface::clear();
    m_textureStale = true;
    m_memoryStale = false;
    return false;
}

void CGpuSurface::readBack()
{
    if (!m_memoryStale || !m_renderer || !m_texture || !m_framebuffer || !m_renderer->onGlThread())
        return;
    CGlDevice& device = m_renderer->getDevice();
    std::vector<uint8_t> rgba(static_cast<size_t>(m_width) * static_cast<size_t>(m_height) * 4);
    device.bindRenderTarget(m_framebuffer, m_width, m_height);
    device.readPixels(0, 0, m_width, m_height, rgba.data());
    int w, h;
    // The read left this surface's framebuffer bound, so the renderer's own target is bound again.
    m_renderer->bindCurrentTarget(w, h);
    for (int y = 0; y < m_height; ++y) {
        const uint8_t* in = rgba.data() + static_cast<size_t>(y) * static_cast<size_t>(m_width) * 4;
        // The base getRow is named outright: the override would enter readBack again, and with
        // m_memoryStale still set that would recurse without end.
        uint8_t* out = CSurface::getRow(y);
        for (int x = 0; x < m_width; ++x, in += 4) {
            if (m_format == FORMAT_ALPHA8) {
                out[x] = in[3];
                continue;
            }
            // Bytes 0 and 2 trade places: 10, 20, 30, 40 from GL is stored as 30, 20, 10, 40, or
            // with 255 last for FORMAT_RGB32.
            out[x * 4] = in[2];
            out[x * 4 + 1] = in[1];
            out[x * 4 + 2] = in[0];
            out[x * 4 + 3] = m_format == FORMAT_RGB32 ? 255 : in[3];
        }
    }
    m_memoryStale = false;
}

void CGpuSurface::lock()
{
    // A writer may change just a few pixels while the next upload sends the whole picture, so what
    // was drawn must be in memory first.
    if (isRenderTarget())
        readBack();
    m_textureStale = true;
}

uint8_t* CGpuSurface::getRow(int y)
{
    if (isRenderTarget())
        readBack();
    return CSurface::getRow(y);
}

int CGpuSurface::getPixel(const TPoint<int>& p)
{
    if (isRenderTarget())
        readBack();
    return CSurface::getPixel(p);
}

void CGpuSurface::fill(uint32_t value)
{
    // The whole picture is replaced, so nothing drawn earlier needs to be read back.
    CSurface::fill(value);
    m_memoryStale = false;
    m_textureStale = true;
}

bool CGpuSurface::ensureTexture()
{
    if (!m_pixels || !m_renderer || !m_renderer->onGlThread() || !m_renderer->getDevice().isOpen())
        return false;
    if (m_texture && !m_textureStale)
        return true;
    CGlDevice& device = m_renderer->getDevice();
    // Render targets are RGBA whatever their format: alpha-only textures
    // cannot be drawn into.
    const bool alphaOnly = m_format == FORMAT_ALPHA8 && !isRenderTarget();
    // Pixels go up in their own order, B, G, R, A; only an opaque
    // picture's alpha and an alpha target's colour are filled in.
    std::vector<uint8_t> data;
    const uint8_t* upload = m_pixels.get();
    if (!alphaOnly && m_format != FORMAT_ARGB32) {
        data.resize(static_cast<size_t>(m_width) * static_cast<size_t>(m_height) * 4);
        uint8_t* out = data.data();
        for (int y = 0; y < m_height; ++y) {
            const uint8_t* in = CSurface::getRow(y);
            for (int x = 0; x < m_width; ++x, out += 4) {
                if (m_format == FORMAT_ALPHA8) {
                    out[0] = out[1] = out[2] = 0;
                    out[3] = in[x];
                    continue;
                }
                const uint8_t* p = in + x * 4;
                out[0] = p[0];
                out[1] = p[1];
                out[2] = p[2];
                out[3] = 255;
            }
        }
        upload = data.data();
    }
    if (!m_texture) {
        m_texture = device.createTexture(m_width, m_height, alphaOnly, upload);
        // m_textureStale stays set, so the next use tries again.
        if (!m_texture)
            return false;
        if (isRenderTarget())
            m_framebuffer = device.createRenderTarget(m_texture);
    } else {
        device.updateTexture(m_texture, m_width, m_height, alphaOnly, upload);
    }
    m_textureStale = false;
    m_memoryStale = false;
    return true;
}

bool CGpuSurface::createBackCopy(int x, int y, int width, int height)
{
    // GL leaves sampling a texture while rendering into it undefined, so a draw that needs this
    // target's own picture samples a copy.
    if (!isRenderTarget() || !ensureTexture() || !m_framebuffer)
        return true;
    CGlDevice& device = m_renderer->getDevice();
    if (!m_backCopy) {
        m_backCopy = device.createTexture(m_width, m_height, false, nullptr);
        if (!m_backCopy)
            return true;
    }
    // With x = -10 and width = 50 on a surface 100 wide, left is 0 and right is 40, so 40 columns
    // are copied.
    const int left = std::clamp(x, 0, m_width), top = std::clamp(y, 0, m_height);
    const int right = std::clamp(x + width, 0, m_width), bottom = std::clamp(y + height, 0, m_height);
    // The caller has this target bound.
    if (right > left && bottom > top)
        device.copyToTexture(m_backCopy, left, top, right - left, bottom - top);
    m_backCopyValid = true;
    return false;
}

void CGpuSurface::releaseTextures()
{
    if (m_renderer && (m_texture || m_framebuffer || m_backCopy)) {
        if (m_renderer->onGlThread()) {
            CGlDevice& device = m_renderer->getDevice();
            device.deleteRenderTarget(m_framebuffer);
            device.deleteTexture(m_texture);
            device.deleteTexture(m_backCopy);
        } else {
            // GL objects can be deleted only where the context is current, so other threads hand
            // the names to the renderer.
            m_renderer->queueDeletion(m_texture, m_framebuffer);
            m_renderer->queueDeletion(m_backCopy, 0);
        }
    }
    m_texture = m_framebuffer = m_backCopy = 0;
    m_backCopyValid = false;
    m_textureStale = true;
}

uint32_t CGpuSurface::getTexture()
{
    if (!ensureTexture())
        return 0;
    return m_backCopyValid ? m_backCopy : m_texture;
}

uint32_t CGpuSurface::getRenderSurface()
{
    if (!isRenderTarget() || !ensureTexture())
        return 0;
    return m_framebuffer;
}

void CGpuSurface::onDeviceReset(bool restored)
{
    if (!restored) {
        releaseTextures();
        return;
    }
    // A render target's picture lived only in the lost context.
    if (isRenderTarget() && m_pixels)
        CSurface::clear();
    m_memoryStale = false;
    m_textureStale = true;
}

} // namespace tolvane
