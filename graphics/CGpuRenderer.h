#pragma once

#include "graphics/IGraphicsRenderer.h"
#include "platform/CGlDevice.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolvane {

class CGpuEffect;
class CGpuSurface;

// The OpenGL renderer. Frames are drawn into an off-screen back buffer
// whose row 0 is at the top, like every target; only the present into the
// window turns it over. All GL work happens on the thread that
// initialised it; other threads hand texture deletions over through a
// queue.
class CGpuRenderer : public IGraphicsRenderer, public std::enable_shared_from_this<CGpuRenderer> {
public:
    CGpuRenderer();
    ~CGpuRenderer() override;

    // A GL context on the SDL window; true on failure.
    bool initialize(WindowHandle window) override;
    bool beginFrame() override;
    void endFrame() override;
    void clear() override;
    int getWidth() const override { return m_width; }
    int getHeight() const override { return m_height; }
    ISurface* getRenderTarget() override { return m_target; }
    void setRenderTarget(ISurface* target) override;
    void captureScreen(std::shared_ptr<ISurface> out) override;
    int getRenderMode() const override { return m_renderMode; }
    // Mode 1 (a capture) clears the current target, as the software
    // renderer does: a capture in which no layer draws is empty.
    void setRenderMode(int mode) override;
    std::shared_ptr<ILayer> createLayer() override;
    std::shared_ptr<ISurface> createSurface() override;
    std::string compileShader(const std::string& name, const std::string& effectText) override;

    // A window-less renderer with a back buffer of the given size (tests,
    // benchmarks); true on failure.
    bool initializeHeadless(int width, int height, CGlDevice::Api api);
    // Sizes the back buffer to the window again; colour type 0..2. True on
    // failure.
    bool changeMode(WindowHandle window, int colourType, bool windowed);
    // Rebuilds the context and tells the listeners; true on failure.
    bool resetDevice();
    void releaseAll();
    // The device reports a loss, as a present would; the next frame resets.
    void markDeviceLost() { m_deviceLost = true; }
    bool isDeviceLost() const { return m_deviceLost; }
    CGlDevice& getDevice() { return *m_device; }
    CGpuEffect* getEffect() { return m_effect; }
    CGpuEffect* getBuiltinEffect() { return m_builtin.get(); }
    const std::string& getShaderName() const { return m_shaderName; }
    void selectShader(const std::string& name);
    void restoreDefaultShader();
    void addResetListener(const void* owner, std::function<void(bool)> listener);
    void removeResetListener(const void* owner);
    // Compiles every built-in pass now instead of at first use.
    bool compileAllPasses(std::string& error);

    // The current target's framebuffer bound for drawing and its size;
    // false when it cannot be drawn into.
    bool bindCurrentTarget(int& width, int& height);
    // Texture deletions from any thread; done on the GL thread.
    void queueDeletion(uint32_t texture, uint32_t framebuffer);
    void flushDeletions();
    bool onGlThread() const { return m_device->isOwnerThread(); }
    void markBackBufferDrawn();
    // The GPU copy of a picture from elsewhere (a system memory surface,
    // another renderer's glyph page), one for every layer that shows it:
    // made at first use and copied again when a layer showing it says its
    // content changed, at most once a frame. Null when it cannot be made.
    CGpuSurface* mirrorOf(const std::shared_ptr<ISurface>& source, bool changed);
    size_t getMirrorCount() const { return m_mirrors.size(); }

private:
    // The effects' programs and the queued deletions, on the GL thread.
    void releaseDeviceObjects();
    bool openDevice();
    bool createBackBuffer();

    std::unique_ptr<CGlDevice> m_device;
    ISurface* m_target = nullptr;
    WindowHandle m_window = nullptr;
    int m_width = 0;
    int m_height = 0;
    std::shared_ptr<CGpuSurface> m_backBuffer;
    std::unique_ptr<CGpuEffect> m_builtin;
    std::unique_ptr<CGpuEffect> m_present;
    CGpuEffect* m_effect = nullptr;
    std::string m_shaderName;
    std::map<std::string, std::unique_ptr<CGpuEffect>> m_namedEffects;
    int m_renderMode = 0;
    bool m_deviceLost = false;
    bool m_frameSkipped = false;
    std::recursive_mutex m_listenerLock;
    std::map<const void*, std::function<void(bool)>> m_listeners;
    struct Mirror {
        std::weak_ptr<ISurface> source;
        std::shared_ptr<CGpuSurface> copy;
        uint64_t frame = 0;
    };
    // Frames begun; mirrors of sources gone are dropped at each.
    uint64_t m_frame = 1;
    std::unordered_map<const ISurface*, Mirror> m_mirrors;
    std::mutex m_deletionLock;
    std::vector<uint32_t> m_deadTextures;
    std::vector<uint32_t> m_deadFramebuffers;
};

} // namespace tolvane
