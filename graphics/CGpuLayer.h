#pragma once

#include "graphics/CLayer.h"
#include "platform/CGlDevice.h"

#include <array>

namespace tolvane {

class CGpuRenderer;
class CGpuSurface;

// A plain layer of the GPU renderer: one textured quad through a pass of
// the built-in effect, or through a named effect.
class CGpuLayer : public CLayer {
public:
    explicit CGpuLayer(std::shared_ptr<CGpuRenderer> renderer);
    ~CGpuLayer() override;

    std::unique_ptr<IDisplayObject> clone(bool copyState) const override;
    // Also takes a 32-bit mask with alpha.
    void setMaskSurface(std::shared_ptr<ISurface> mask) override;
    void onDraw(const CMatrix2D& world, float alpha, int32_t flags) override;
    virtual void onDeviceReset(bool restored);

    // The built-in pass the layer draws with onto the target (null = the
    // back buffer).
    int choosePass(const ISurface* target) const;
    const std::array<CGlDevice::Vertex, 4>& getVertices() const { return m_vertices; }

private:
    // The image with the key colour made transparent, kept per layer so
    // that the shared image stays as loaded.
    CGpuSurface* keyedImage();

    std::shared_ptr<CGpuRenderer> m_gpu;
    std::array<CGlDevice::Vertex, 4> m_vertices{};
    std::shared_ptr<CGpuSurface> m_keyed;
    const ISurface* m_keyedFrom = nullptr;
    int m_keyedColor = -1;
};

} // namespace tolvane
