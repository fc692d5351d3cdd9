#pragma once

#include "graphics/CSurface.h"

#include <memory>

namespace tolvane {

class CGpuRenderer;

// A surface of the GPU renderer. The pixels in memory stay the truth for
// images: any thread may allocate and write them, and the texture follows
// on the main thread at its next use. A render target's truth is its
// texture; its memory copy is read back when someone reads or writes it.
class CGpuSurface : public CSurface {
public:
    explicit CGpuSurface(std::shared_ptr<CGpuRenderer> renderer);
    ~CGpuSurface() override;

    bool allocate(int width, int height, int format, uint32_t flags) override;
    // Writers lock, so the texture is brought up to date at its next use.
    void lock() override;
    uint8_t* getRow(int y) override;
    int getPixel(const TPoint<int>& p) override;
    void fill(uint32_t value) override;
    void clear() override { fill(0); }

    // Copies the area (clamped to the surface) into the back copy, which
    // getTexture then hands out; true when there is nothing to copy from.
    virtual bool createBackCopy(int x, int y, int width, int height);
    virtual void clearBackCopy() { m_backCopyValid = false; }
    virtual void releaseTextures();
    // The texture brought up to date (the back copy while it is valid); 0
    // when none can be had.
    virtual uint32_t getTexture();
    // The framebuffer of a render target; 0 when it cannot be attached.
    virtual uint32_t getRenderSurface();
    virtual void onDeviceReset(bool restored);
    // Drawing went into the texture: the memory copy is stale.
    void markDrawn() { m_memoryStale = true; }
    bool isRenderTarget() const { return (m_flags & FLAG_RENDER_TARGET) != 0; }

private:
    bool ensureTexture();
    void readBack();

    std::shared_ptr<CGpuRenderer> m_renderer;
    uint32_t m_texture = 0;
    uint32_t m_framebuffer = 0;
    uint32_t m_backCopy = 0;
    bool m_textureStale = true;
    bool m_memoryStale = false;
    bool m_backCopyValid = false;
};

} // namespace tolvane
