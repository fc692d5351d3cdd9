/*
 * Owns the GL device and runs the frame around the layers: beginFrame recovers a lost device and
 * selects the back buffer, layers draw through bindCurrentTarget and the current effect, and
 * endFrame puts the back buffer on the window. Opening, resetting and resizing return true on
 * failure, whereas bindCurrentTarget returns true on success. A null target means the back buffer
 * throughout. Named effects outlive a reset as text, and picture copies are shared between layers
 * through the mirrors.
 */
#include "graphics/CGpuRenderer.h"

#include "graphics/CGpuEffect.h"
#include "graphics/CGpuLayer.h"
#include "graphics/CGpuSurface.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tolvane {

namespace {

// Blending is off and alpha is forced to 1, so whatever alpha the back buffer holds has no effect
// on the window.
const char* const PRESENT_EFFECT = R"(technique present {
  pass p0 { blend off; fragment {
    uniform sampler2D samplerFore;
    void main() { gl_FragColor = vec4(texture2D(samplerFore, v_texcoord1).rgb, 1.0); }
  } }
})";

} // namespace

CGpuRenderer::CGpuRenderer() : m_device(std::make_unique<CGlDevice>()) {}

CGpuRenderer::~CGpuRenderer()
{
    // Must come before the close: programs can be deleted only while the context is open.
    releaseAll();
    m_device->close();
}

void CGpuRenderer::releaseAll()
{
    // GL objects are deleted only on the owning thread with an open device; the bookkeeping below
    // is dropped in either case. The programs go first, because clearing the map destroys the
    // effects that know them.
    if (m_device->isOpen() && onGlThread())
        releaseDeviceObjects();
    m_namedEffects.clear();
    m_effect = nullptr;
    m_shaderName.clear();
    m_target = nullptr;
    m_mirrors.clear();
    m_backBuffer.reset();
}

void CGpuRenderer::releaseDeviceObjects()
{
    // Only the programs go; the effect objects stay, so that resetDevice can compile them in the
    // new context.
    for (auto& [name, effect] : m_namedEffects)
        effect->release(*m_device);
    if (m_builtin)
        m_builtin->release(*m_device);
    if (m_present)
        m_present->release(*m_device);
    flushDeletions();
}

bool CGpuRenderer::openDevice()
{
    m_builtin = CGpuEffect::createBuiltin();
    m_present = std::make_unique<CGpuEffect>();
    CGpuEffect::parse(PRESENT_EFFECT, *m_present);
    std::string error;
    // Every pass now (tens of milliseconds on a software rasteriser): a
    // driver that cannot build them fails here, and the stage falls back
    // to the software renderer.
    if (m_builtin->compileAll(*m_device, error) || m_present->compilePass(*m_device, 0, error))
        return true;
    m_effect = m_builtin.get();
    return createBackBuffer();
}

bool CGpuRenderer::createBackBuffer()
{
    // Not owning: the renderer holds its own back buffer.
    m_backBuffer = std::make_shared<CGpuSurface>(std::shared_ptr<CGpuRenderer>(std::shared_ptr<CGpuRenderer>(), this));
    // Asking for the render surface here makes a framebuffer that cannot be built fail the opening
    // instead of the first draw.
    if (m_backBuffer->allocate(m_width, m_height, ISurface::FORMAT_RGB32, ISurface::FLAG_RENDER_TARGET) ||
        !m_backBuffer->getRenderSurface())
        return true;
    // With no target set, bindCurrentTarget picks the new back buffer, and the clear acts on what
    // is bound.
    m_target = nullptr;
    int w, h;
    bindCurrentTarget(w, h);
    m_device->clear(0, 0, 0, 0);
    return false;
}

bool CGpuRenderer::initialize(WindowHandle window)
{
    // Lets a renderer be initialised again: what belonged to the former device goes before another
    // is opened.
    releaseAll();
    m_window = window;
    if (!window || m_device->openWindow(window))
        return true;
    m_device->getDrawableSize(m_width, m_height);
    if (m_width <= 0 || m_height <= 0)
        return true;
    return openDevice();
}

bool CGpuRenderer::initializeHeadless(int width, int height, CGlDevice::Api api)
{
    releaseAll();
    // Without a window endFrame stops after the flush, and changeMode keeps the size given here.
    m_window = nullptr;
    m_width = width;
    m_height = height;
    if (width <= 0 || height <= 0 || m_device->openHeadless(api))
        return true;
    return openDevice();
}

bool CGpuRenderer::changeMode(WindowHandle window, int colourType, bool)
{
    // The colour type is only checked for its range and chooses nothing further.
    if (colourType < 0 || colourType > 2)
        return true;
    if (window)
        m_window = window;
    if (m_window) {
        int w = 0, h = 0;
        m_device->getDrawableSize(w, h);
        if (w <= 0 || h <= 0)
            return true;
        // Stored before the reset, since createBackBuffer takes its size from these fields.
        m_width = w;
        m_height = h;
    }
    return resetDevice();
}

bool CGpuRenderer::resetDevice()
{
    // Held through the whole reset. It is recursive because a listener may add or remove listeners
    // on this thread; other threads wait until the reset is over.
    std::lock_guard<std::recursive_mutex> guard(m_listenerLock);
    // Copied: listeners may remove themselves while they are told.
    auto tell = [this](bool restored) {
        std::vector<const void*> owners;
        for (auto& [owner, listener] : m_listeners)
            owners.push_back(owner);
        for (const void* owner : owners) {
            // Looked up again for each owner: one removed by an earlier listener is not called any
            // more.
            auto found = m_listeners.find(owner);
            if (found != m_listeners.end()) {
                // A copy, so that a listener removing itself does not destroy the function that is
                // running.
                auto listener = found->second;
                listener(restored);
            }
        }
    };
    // Told while the old context still exists: deletions the listeners queue now go out with
    // releaseDeviceObjects.
    tell(false);
    releaseDeviceObjects();
    m_backBuffer.reset();
    // createBackBuffer sets the target to null, so it is remembered here and put back after the
    // listeners have heard of the new context.
    ISurface* target = m_target;
    // Named effects compile again from their text at their next use.
    if (m_device->reopen())
        return true;
    std::string error;
    if (m_present->compilePass(*m_device, 0, error) || m_builtin->compileAll(*m_device, error) ||
        createBackBuffer())
        return true;
    // Reached only with context, programs and back buffer in place; a failed reset leaves a lost
    // device marked as lost.
    m_deviceLost = false;
    m_effect = m_builtin.get();
    m_shaderName.clear();
    tell(true);
    m_target = target;
    int w, h;
    bindCurrentTarget(w, h);
    return false;
}

bool CGpuRenderer::beginFrame()
{
    // The return value is false on every path. A frame skipped after a failed reset shows only in
    // this flag, which makes endFrame do nothing.
    m_frameSkipped = false;
    if (!m_device->isOpen())
        return false;
    flushDeletions();
    if (m_deviceLost && resetDevice()) {
        m_frameSkipped = true;
        return false;
    }
    restoreDefaultShader();
    // Lets mirrorOf copy a changed picture once more in the new frame.
    ++m_frame;
    std::erase_if(m_mirrors, [](const auto& entry) { return entry.second.source.expired(); });
    m_target = nullptr;
    int w, h;
    bindCurrentTarget(w, h);
    return false;
}

void CGpuRenderer::endFrame()
{
    if (m_frameSkipped || m_deviceLost || !m_device->isOpen() || !m_backBuffer)
        return;
    flushDeletions();
    m_device->flush();
    if (!m_window)
        return;
    int w = 0, h = 0;
    m_device->getDrawableSize(w, h);
    if (w <= 0 || h <= 0)
        return;
    // The one place where rows turn over: the window's row 0 is at the
    // bottom.
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    // Covers the whole drawable, from -0.5 to 799.5 for a width of 800, with the half pixel shift
    // the layers use. The full texture range is spread over it, so a window of another size than
    // the back buffer stretches the picture.
    const CGlDevice::Vertex quad[4] = {{-0.5f, -0.5f, 1, 1, 0, 0, 0, 0},
                                       {fw - 0.5f, -0.5f, 1, 1, 0, 0, 1, 0},
                                       {fw - 0.5f, fh - 0.5f, 1, 1, 0, 0, 1, 1},
                                       {-0.5f, fh - 0.5f, 1, 1, 0, 0, 0, 1}};
    // Framebuffer 0 is the window's own.
    m_device->bindRenderTarget(0, w, h);
    m_present->setTexture("samplerFore", m_backBuffer->getTexture());
    if (!m_present->beginPass(*m_device, 0))
        m_device->drawQuad(quad, w, h, true);
    m_device->swapWindow();
    int tw, th;
    // Drawing after the present must not land in the window's framebuffer, which is still bound
    // here.
    bindCurrentTarget(tw, th);
}

void CGpuRenderer::markBackBufferDrawn()
{
    if (m_backBuffer)
        m_backBuffer->markDrawn();
}

bool CGpuRenderer::bindCurrentTarget(int& width, int& height)
{
    if (!m_device->isOpen())
        return false;
    // A target that is not a CGpuSurface becomes null and fails below. On failure width and height
    // are left untouched, so callers must not use them.
    auto* surface = m_target ? dynamic_cast<CGpuSurface*>(m_target) : m_backBuffer.get();
    // A target that cannot be attached takes no drawing: nothing may fall
    // through into the previous one.
    uint32_t framebuffer = surface ? surface->getRenderSurface() : 0;
    if (!framebuffer)
        return false;
    width = surface->getWidth();
    height = surface->getHeight();
    m_device->bindRenderTarget(framebuffer, width, height);
    return true;
}

void CGpuRenderer::clear()
{
    int w, h;
    if (!bindCurrentTarget(w, h))
        return;
    // Not null: the successful bind above made the same choice.
    auto* surface = m_target ? dynamic_cast<CGpuSurface*>(m_target) : m_backBuffer.get();
    // A format-1 picture has no alpha: it is opaque black, as its uploads
    // are opaque, so that drawing it covers what lies below.
    m_device->clear(0, 0, 0, surface->getFormat() == ISurface::FORMAT_RGB32 ? 1.0f : 0.0f);
    surface->markDrawn();
}

void CGpuRenderer::setRenderTarget(ISurface* target)
{
    // Kept as a bare pointer without ownership: the caller must keep the surface alive until
    // another target is set or a frame begins.
    m_target = target;
    int w, h;
    bindCurrentTarget(w, h);
}

void CGpuRenderer::setRenderMode(int mode)
{
    // The mode stays 1 after this clear; the first layer drawn into a set target clears it again
    // and returns the mode to 0.
    m_renderMode = mode;
    if (mode == 1)
        clear();
}

void CGpuRenderer::captureScreen(std::shared_ptr<ISurface> out)
{
    if (!out || !m_backBuffer || m_width <= 0 || m_height <= 0)
        return;
    // The receiving surface is reallocated to the back buffer's size, whatever it held before.
    if (out->allocate(m_width, m_height, ISurface::FORMAT_RGB32, 0))
        return;
    m_backBuffer->markDrawn();
    out->lock();
    for (int y = 0; y < m_height; ++y) {
        const uint8_t* in = m_backBuffer->getRow(y);
        uint8_t* row = out->getRow(y);
        if (in && row)
            std::copy(in, in + static_cast<size_t>(m_width) * 4, row);
    }
}

CGpuSurface* CGpuRenderer::mirrorOf(const std::shared_ptr<ISurface>& source, bool changed)
{
    if (!source)
        return nullptr;
    // Creates an empty entry for a new source, so the failures below erase it again.
    Mirror& mirror = m_mirrors[source.get()];
    // The address may have come again for another picture.
    const bool fresh = !mirror.copy || mirror.source.lock() != source;
    // However many layers report a change, the picture is copied once a frame: a copy made in
    // frame 7 is returned as it is until frame 8.
    if (!fresh && (!changed || mirror.frame == m_frame))
        return mirror.copy.get();
    const int w = source->getWidth(), h = source->getHeight();
    if (fresh) {
        mirror.source = source;
        // Not owning, as the back buffer: the renderer holds its mirrors.
        mirror.copy =
            std::make_shared<CGpuSurface>(std::shared_ptr<CGpuRenderer>(std::shared_ptr<CGpuRenderer>(), this));
    }
    CGpuSurface& copy = *mirror.copy;
    if ((fresh || copy.getWidth() != w || copy.getHeight() != h) &&
        copy.allocate(w, h, ISurface::FORMAT_ARGB32, 0)) {
        // This destroys the entry that mirror and copy refer to, so neither may be touched
        // afterwards.
        m_mirrors.erase(source.get());
        return nullptr;
    }
    source->lock();
    copy.lock();
    const bool opaque = source->getFormat() == ISurface::FORMAT_RGB32;
    for (int y = 0; y < h; ++y) {
        const uint8_t* in = source->getRow(y);
        uint8_t* out = copy.getRow(y);
        if (!in || !out) {
            m_mirrors.erase(source.get());
            return nullptr;
        }
        // Four bytes a pixel: callers must pass a 32-bit source, as onDraw makes sure.
        std::memcpy(out, in, static_cast<size_t>(w) * 4);
        // The copy is ARGB32, so the fourth byte of an RGB32 source would count as alpha; it is
        // set to 255 to keep the picture opaque.
        if (opaque)
            for (int x = 0; x < w; ++x)
                out[x * 4 + 3] = 255;
    }
    mirror.frame = m_frame;
    return mirror.copy.get();
}

std::shared_ptr<ILayer> CGpuRenderer::createLayer()
{
    // shared_from_this needs the renderer to be held by a shared_ptr. The layer then shares
    // ownership and keeps the renderer alive.
    return std::make_shared<CGpuLayer>(shared_from_this());
}

std::shared_ptr<ISurface> CGpuRenderer::createSurface()
{
    return std::make_shared<CGpuSurface>(shared_from_this());
}

std::string CGpuRenderer::compileShader(const std::string& name, const std::string& effectText)
{
    // Built apart from the map, so a text that fails leaves the effect already stored under the
    // name working.
    auto effect = std::make_unique<CGpuEffect>();
    std::string error = CGpuEffect::parse(effectText, *effect);
    // With no open device the text is only parsed, and its programs are compiled at first use.
    if (error.empty() && m_device->isOpen() && effect->compileAll(*m_device, error)) {
        effect->release(*m_device);
        // An empty result means success, so a failure without a log needs words of its own.
        if (error.empty())
            error = "Shader compile failed. But, no error message.";
    }
    if (!error.empty())
        return error;
    auto found = m_namedEffects.find(name);
    if (found != m_namedEffects.end()) {
        // The effect in use is about to be destroyed; without this switch m_effect would dangle.
        if (m_effect == found->second.get()) {
            m_effect = m_builtin.get();
            m_shaderName.clear();
        }
        found->second->release(*m_device);
        found->second = std::move(effect);
    } else {
        m_namedEffects.emplace(name, std::move(effect));
    }
    return std::string();
}

void CGpuRenderer::selectShader(const std::string& name)
{
    if (name == m_shaderName)
        return;
    if (name.empty()) {
        restoreDefaultShader();
        return;
    }
    auto found = m_namedEffects.find(name);
    if (found == m_namedEffects.end())
        return;
    m_effect = found->second.get();
    m_shaderName = name;
}

void CGpuRenderer::restoreDefaultShader()
{
    m_effect = m_builtin.get();
    m_shaderName.clear();
}

void CGpuRenderer::addResetListener(const void* owner, std::function<void(bool)> listener)
{
    std::lock_guard<std::recursive_mutex> guard(m_listenerLock);
    // One listener per owner: adding again replaces the former one.
    m_listeners[owner] = std::move(listener);
}

void CGpuRenderer::removeResetListener(const void* owner)
{
    std::lock_guard<std::recursive_mutex> guard(m_listenerLock);
    m_listeners.erase(owner);
}

bool CGpuRenderer::compileAllPasses(std::string& error)
{
    return !m_builtin || m_builtin->compileAll(*m_device, error);
}

void CGpuRenderer::queueDeletion(uint32_t texture, uint32_t framebuffer)
{
    // Makes no GL call, so any thread may come here. Zero stands for no object and is not queued.
    std::lock_guard<std::mutex> guard(m_deletionLock);
    if (texture)
        m_deadTextures.push_back(texture);
    if (framebuffer)
        m_deadFramebuffers.push_back(framebuffer);
}

void CGpuRenderer::flushDeletions()
{
    std::vector<uint32_t> textures, framebuffers;
    {
        // The lists are swapped out under the lock and deleted after it, so other threads do not
        // wait for the driver.
        std::lock_guard<std::mutex> guard(m_deletionLock);
        textures.swap(m_deadTextures);
        framebuffers.swap(m_deadFramebuffers);
    }
    // Framebuffers go first: GL keeps a deleted texture's storage while an unbound framebuffer
    // still has it attached.
    for (uint32_t f : framebuffers)
        m_device->deleteRenderTarget(f);
    for (uint32_t t : textures)
        m_device->deleteTexture(t);
}

} // namespace tolvane
