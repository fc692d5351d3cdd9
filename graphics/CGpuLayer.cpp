/*
 * Draws a layer's picture as one textured quad into the renderer's current target. onDraw is the
 * whole path: keyedImage supplies the texture, choosePass or a named effect decides the pass, the
 * corners go through the world matrix, and the effect takes its parameters before beginPass and
 * the draw call. The effect belongs to the renderer and is shared between layers, so a draw sets
 * its values afresh and relies on nothing left from before. CHANGE_CONTENT, raised here by a new
 * mask or a restored render target, makes keyedImage copy the picture again.
 */
#include "graphics/CGpuLayer.h"

#include "graphics/CGpuEffect.h"
#include "graphics/CGpuRenderer.h"
#include "graphics/CGpuSurface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tolvane {

// The base is constructed before m_gpu, so it takes its copy of the pointer before the move
// empties it.
CGpuLayer::CGpuLayer(std::shared_ptr<CGpuRenderer> renderer) : CLayer(renderer), m_gpu(std::move(renderer))
{
    // onDraw rewrites the position and both texture coordinate pairs; the third and fourth fields
    // keep the 1 given here.
    for (auto& v : m_vertices)
        v = CGlDevice::Vertex{0, 0, 1.0f, 1.0f, 0, 0, 0, 0};
    if (m_gpu)
        m_gpu->addResetListener(this, [this](bool restored) { onDeviceReset(restored); });
}

CGpuLayer::~CGpuLayer()
{
    // The listener holds a bare this, so it must go before the layer does, or the next reset would
    // call a destroyed object.
    if (m_gpu)
        m_gpu->removeResetListener(this);
}

std::unique_ptr<IDisplayObject> CGpuLayer::clone(bool copyState) const
{
    // The constructor registers the copy's own reset listener. The keyed image is not carried
    // over; the copy makes one when it first needs it.
    auto copy = std::make_unique<CGpuLayer>(m_gpu);
    if (copyState) {
        copy->copyProperties(*this);
        copy->m_vertices = m_vertices;
    }
    return copy;
}

void CGpuLayer::setMaskSurface(std::shared_ptr<ISurface> mask)
{
    // Null removes the mask. Any other mask needs a 32-bit image already set and the same size as
    // that image; one that does not fit leaves the former mask in place.
    if (mask) {
        const bool fits = m_surface &&
                          (m_surface->getFormat() == ISurface::FORMAT_RGB32 ||
                           m_surface->getFormat() == ISurface::FORMAT_ARGB32) &&
                          (mask->getFormat() == ISurface::FORMAT_ALPHA8 ||
                           mask->getFormat() == ISurface::FORMAT_ARGB32) &&
                          mask->getWidth() == m_surface->getWidth() && mask->getHeight() == m_surface->getHeight();
        if (!fits)
            return;
    }
    m_maskSurface = std::move(mask);
    m_changeFlags |= CHANGE_CONTENT;
}

void CGpuLayer::onDeviceReset(bool restored)
{
    // Called twice by a reset: with false while the old context is still there, then with true
    // once the new one is ready.
    if (restored && m_surface && (m_surface->getFlags() & ISurface::FLAG_RENDER_TARGET))
        m_changeFlags |= CHANGE_CONTENT;
    if (!restored && m_keyed)
        m_keyed->releaseTextures();
}

int CGpuLayer::choosePass(const ISurface* target) const
{
    // The result follows the layout of CGpuEffect::builtinPass: 24 per family, 8 per mask kind,
    // then 4, 2 and 1 for the filters. Add mode with a mask of vague 0 or more and grayscale, onto
    // an ARGB32 target, gives 96 + 16 + 2 = 114.
    const bool opaqueTarget = !target || target->getFormat() == ISurface::FORMAT_RGB32;
    int base;
    // Add has no family of its own here: it shares base 0 with the normal mode, and the blend
    // factors set in onDraw make the difference.
    if (opaqueTarget)
        base = m_layerMode == LAYERMODE_MULTIPLY ? 48 : m_layerMode == LAYERMODE_SCREEN ? 24 : 0;
    else
        base = m_layerMode == LAYERMODE_ADD        ? 96
               : m_layerMode == LAYERMODE_MULTIPLY ? 144
               : m_layerMode == LAYERMODE_SCREEN   ? 120
                                                   : 72;
    int mask = !m_maskSurface ? 0 : m_maskVague < 0 ? 8 : 16;
    // White as the multiply colour would change nothing, so it takes the pass without
    // multiplication.
    return base + mask + (m_negative ? 4 : 0) + (m_grayscale ? 2 : 0) + (m_colorMultiply != 0xFFFFFF ? 1 : 0);
}

CGpuSurface* CGpuLayer::keyedImage()
{
    // Needs a surface of a 32-bit format, which onDraw checks first: the rows below are copied at
    // four bytes a pixel.
    const bool key = m_layerMode == LAYERMODE_COLORKEY;
    auto* gpu = dynamic_cast<CGpuSurface*>(m_surface.get());
    if (!key) {
        m_keyed.reset();
        m_keyedFrom = nullptr;
        // A picture from elsewhere is shared by every layer showing it
        // (the glyphs of one page): one copy, not one per layer.
        return gpu ? gpu : m_gpu->mirrorOf(m_surface, (m_changeFlags & CHANGE_CONTENT) != 0);
    }
    // A keyed copy is made per layer: the image itself is shared with
    // other layers and the cache.
    const int color = m_transparentColor & 0xFFFFFF;
    // The copy is reused only while source, key colour and content are unchanged; changing one of
    // them builds it again.
    if (m_keyed && m_keyedFrom == m_surface.get() && m_keyedColor == color && !(m_changeFlags & CHANGE_CONTENT))
        return m_keyed.get();
    m_surface->lock();
    const int w = m_surface->getWidth(), h = m_surface->getHeight();
    if (!m_keyed)
        m_keyed = std::make_shared<CGpuSurface>(m_gpu);
    if (m_keyed->allocate(w, h, ISurface::FORMAT_ARGB32, 0))
        return nullptr;
    m_keyed->lock();
    for (int y = 0; y < h; ++y) {
        const uint8_t* in = m_surface->getRow(y);
        uint8_t* out = m_keyed->getRow(y);
        if (!in || !out)
            return nullptr;
        std::memcpy(out, in, static_cast<size_t>(w) * 4);
        for (int x = 0; x < w; ++x) {
            uint8_t* p = out + x * 4;
            // Byte 0 is the lowest: bytes 33 22 11 (hex) compare as 0x112233. Only an exact match
            // turns transparent; other pixels become opaque, whatever alpha the source had.
            const int rgb = p[0] | (p[1] << 8) | (p[2] << 16);
            p[3] = rgb == color ? 0 : 255;
        }
    }
    m_keyedFrom = m_surface.get();
    m_keyedColor = color;
    return m_keyed.get();
}

void CGpuLayer::onDraw(const CMatrix2D& world, float alpha, int32_t flags)
{
    (void)flags;
    if (!m_surface || !m_gpu || (m_surface->getFormat() != ISurface::FORMAT_RGB32 &&
                                 m_surface->getFormat() != ISurface::FORMAT_ARGB32))
        return;
    ISurface* target = m_gpu->getRenderTarget();
    // The first layer of a capture clears the target and ends the mode, so that later layers add
    // to the picture instead of wiping it.
    if (target && m_gpu->getRenderMode() == 1) {
        m_gpu->clear();
        m_gpu->setRenderMode(0);
    }
    CGpuSurface* image = keyedImage();
    if (!image)
        return;
    int targetWidth = 0, targetHeight = 0;
    if (!m_gpu->bindCurrentTarget(targetWidth, targetHeight))
        return;
    auto* gpuTarget = target ? dynamic_cast<CGpuSurface*>(target) : nullptr;

    int pass = 0;
    // A named effect draws with its pass 0; choosePass counts only for the built-in effect.
    if (!m_shaderName.empty()) {
        m_gpu->selectShader(m_shaderName);
    } else {
        m_gpu->restoreDefaultShader();
        pass = choosePass(target);
    }
    CGpuEffect* effect = m_gpu->getEffect();
    if (!effect || static_cast<size_t>(pass) >= effect->getPassCount())
        return;

    // Shown part of the image.
    const int W = image->getWidth(), H = image->getHeight();
    float sx = 0, sy = 0, w = static_cast<float>(W), h = static_cast<float>(H);
    // A clip without width or height shows the whole image; one wholly outside the image draws
    // nothing.
    if (m_clipRect.getWidth() > 0 && m_clipRect.getHeight() > 0) {
        if (W <= m_clipRect.getLeft() || H <= m_clipRect.getTop() || m_clipRect.getRight() < 0 ||
            m_clipRect.getBottom() < 0)
            return;
        sx = std::max(0.0f, m_clipRect.getLeft());
        sy = std::max(0.0f, m_clipRect.getTop());
        // Right and bottom are inclusive: left 10 and right 19 show 10 columns of a 100 wide
        // image, but 5 of one 15 wide.
        w = (static_cast<float>(W) > m_clipRect.getRight() ? m_clipRect.getRight() + 1 : static_cast<float>(W)) - sx;
        h = (static_cast<float>(H) > m_clipRect.getBottom() ? m_clipRect.getBottom() + 1 : static_cast<float>(H)) -
            sy;
    }
    // The texture may be larger than the image, so coordinates are fractions of the texture: the
    // right edge of 100 pixels in a 128 wide texture is 0.78125.
    const float TW = static_cast<float>(image->getTextureWidth()), TH = static_cast<float>(image->getTextureHeight());
    const float corners[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (int i = 0; i < 4; ++i) {
        TPoint<float> p = world.apply(corners[i][0], corners[i][1]);
        CGlDevice::Vertex& v = m_vertices[static_cast<size_t>(i)];
        // Only the position moves by half a pixel; u0 and v0 are the unshifted place in the
        // target. With x = 320 on a 640 wide target, v.x is 319.5 and u0 is 0.5.
        v.x = p.getX() - 0.5f;
        v.y = p.getY() - 0.5f;
        v.u1 = (sx + corners[i][0]) / TW;
        v.v1 = (sy + corners[i][1]) / TH;
        v.u0 = p.getX() / static_cast<float>(targetWidth);
        v.v0 = p.getY() / static_cast<float>(targetHeight);
        minX = i == 0 ? p.getX() : std::min(minX, p.getX());
        maxX = i == 0 ? p.getX() : std::max(maxX, p.getX());
        minY = i == 0 ? p.getY() : std::min(minY, p.getY());
        maxY = i == 0 ? p.getY() : std::max(maxY, p.getY());
    }
    // The box below converts these bounds to int, which is undefined for infinities and NaN.
    if (!std::isfinite(minX) || !std::isfinite(maxX) || !std::isfinite(minY) || !std::isfinite(maxY))
        return;

    // Otherwise a mask or back texture of the layer drawn before would still be set.
    effect->clearTextures();
    const uint32_t foreTexture = image->getTexture();
    effect->setCommonTexture(CGpuEffect::FORE, foreTexture);
    auto* mask = dynamic_cast<CGpuSurface*>(m_maskSurface.get());
    if (mask)
        effect->setCommonTexture(CGpuEffect::MASK, mask->getTexture());
    // The order decides who wins: a named texture called "textureFore" replaces the layer's image,
    // while a constant called "alpha" is overwritten by the common value below.
    if (!m_shaderName.empty()) {
        for (const auto& t : m_shaderTextures)
            if (auto* s = dynamic_cast<CGpuSurface*>(t.surface.get()))
                effect->setTexture(t.name, s->getTexture());
        for (const auto& c : m_shaderConstants)
            effect->setFloats(c.name, c.data);
    }
    const float vague = static_cast<float>(m_maskVague) / 255.0f, step = static_cast<float>(m_maskStep) / 255.0f;
    // Red comes first: 0xFF8000 becomes 1.0, about 0.502, 0.
    const float multiply[3] = {static_cast<float>((m_colorMultiply >> 16) & 0xFF) / 255.0f,
                               static_cast<float>((m_colorMultiply >> 8) & 0xFF) / 255.0f,
                               static_cast<float>(m_colorMultiply & 0xFF) / 255.0f};
    effect->setCommonFloats(CGpuEffect::ALPHA, &alpha, 1);
    effect->setCommonFloats(CGpuEffect::MASK_VAGUE, &vague, 1);
    effect->setCommonFloats(CGpuEffect::MASK_STEP, &step, 1);
    effect->setCommonFloats(CGpuEffect::COLOR_MULTIPLY, multiply, 3);

    // Getting textures may have bound other framebuffers.
    if (!m_gpu->bindCurrentTarget(targetWidth, targetHeight))
        return;
    CGlDevice& device = m_gpu->getDevice();
    const bool alphaTarget = gpuTarget && target->getFormat() != ISurface::FORMAT_RGB32;
    if (alphaTarget) {
        // Only the quad's box is copied: no pass samples what it draws into.
        const int left = static_cast<int>(std::floor(minX)) - 1, top = static_cast<int>(std::floor(minY)) - 1;
        // One spare pixel on each side: corners from 10.2 to 20.7 give left 9 and right 22, a
        // width of 13.
        const int right = static_cast<int>(std::ceil(maxX)) + 1, bottom = static_cast<int>(std::ceil(maxY)) + 1;
        if (gpuTarget->createBackCopy(left, top, right - left, bottom - top))
            return;
        effect->setCommonTexture(CGpuEffect::BACK, gpuTarget->getTexture());
    }
    // Moved by whole pixels, every pixel centre samples a texel centre:
    // nearest texels give the bilinear picture. Named effects may sample
    // elsewhere and keep the filter.
    const auto whole = [](float v) { return std::floor(v) == v; };
    device.setNearest(foreTexture, m_shaderName.empty() && world.isIdentityLinear() && whole(world.tx) &&
                                       whole(world.ty) && whole(sx) && whole(sy) &&
                                       image->getTextureWidth() == W && image->getTextureHeight() == H);
    // The back copy is dropped on this way out too, as after a finished draw.
    if (effect->beginPass(device, static_cast<size_t>(pass))) {
        if (gpuTarget)
            gpuTarget->clearBackCopy();
        return;
    }
    // A target with alpha gets no fixed blend; its pass is handed the picture below as the back
    // texture instead.
    if (effect->getPass(static_cast<size_t>(pass)).alphaBlend && !alphaTarget) {
        switch (m_layerMode) {
        case LAYERMODE_ADD:
            device.setBlend(true, CGlDevice::BLEND_SRC_ALPHA, CGlDevice::BLEND_ONE);
            break;
        case LAYERMODE_MULTIPLY:
            // Gives destination times source, 0.5 on 0.5 being 0.25. Source alpha is in neither
            // factor, so opacity can act only through the colour the pass puts out.
            device.setBlend(true, CGlDevice::BLEND_ZERO, CGlDevice::BLEND_SRC_COLOR);
            break;
        case LAYERMODE_SCREEN:
            // Gives source * (1 - destination) + destination: 0.5 on 0.5 becomes 0.75.
            device.setBlend(true, CGlDevice::BLEND_INV_DEST_COLOR, CGlDevice::BLEND_ONE);
            break;
        default:
            device.setBlend(true, CGlDevice::BLEND_SRC_ALPHA, CGlDevice::BLEND_INV_SRC_ALPHA);
        }
    }
    device.drawQuad(m_vertices.data(), targetWidth, targetHeight, false);
    if (gpuTarget) {
        gpuTarget->clearBackCopy();
        gpuTarget->markDrawn();
    } else if (!target) {
        m_gpu->markBackBufferDrawn();
    }
}

} // namespace tolvane
