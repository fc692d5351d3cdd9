#pragma once

#include "foundation/TPoint.h"
#include "graphics/CDisplayObject.h"
#include "graphics/CMatrix2D.h"
#include "graphics/ILayer.h"

#include <array>

namespace tolvane {

class CInputBase;
class IGraphicsRenderer;

// The standard layer: it stores the image, mask, clip, blend and filter
// settings and the event functions. Pointer events, dragging and drawing
// come with the layer passes of the renderer.
class CLayer : public ILayer, public CDisplayObject {
public:
    explicit CLayer(std::shared_ptr<IGraphicsRenderer> renderer);

    std::unique_ptr<IDisplayObject> clone(bool copyState) const override;
    float getWidth() const override;
    float getHeight() const override;
    float getRight() const override;
    float getBottom() const override;
    void setVisible(bool visible) override;

    std::shared_ptr<ISurface> getSurface() const override { return m_surface; }
    std::shared_ptr<ISurface> getMaskSurface() const override { return m_maskSurface; }
    const TRect<float>& getClipRect() const override { return m_clipRect; }
    int getLayerMode() const override { return m_layerMode; }
    int getTransparentColor() const override { return m_transparentColor; }
    bool getNegative() const override { return m_negative; }
    bool getGrayscale() const override { return m_grayscale; }
    int getColorMultiply() const override { return m_colorMultiply; }
    std::string getShaderName() const override { return m_shaderName; }
    std::vector<CShaderConstant> getShaderConstants() const override { return m_shaderConstants; }
    std::vector<CShaderTexture> getShaderTextures() const override { return m_shaderTextures; }
    void getMaskTransition(int& vague, int& step) const override;
    int getClickableThreshold() const override { return m_clickableThreshold; }
    bool getDraggable() const override { return m_draggable; }
    TRect<float> getDragArea() const override { return m_dragArea; }
    EventHandler getEventHandler(EVENT_TYPE type) const override;
    bool isEventEnabled(EVENT_TYPE type) const override;

    // Always marks the content and drops the mask.
    void setSurface(std::shared_ptr<ISurface> surface) override;
    // Accepted only as an 8-bit mask of the 32-bit image's size (or empty).
    void setMaskSurface(std::shared_ptr<ISurface> mask) override;
    void setClipRect(const TRect<float>& rect) override;
    void setLayerMode(int mode) override;
    void setTransparentColor(int rgb) override;
    void setNegative(bool on) override;
    void setGrayscale(bool on) override;
    void setColorMultiply(int rgb) override;
    void setShaderName(const std::string& name) override;
    void setShaderConstants(const std::vector<CShaderConstant>& constants) override;
    void setShaderTextures(const std::vector<CShaderTexture>& textures) override;
    void setMaskTransition(int vague, int step) override;
    void setClickableThreshold(int alpha) override { m_clickableThreshold = alpha; }
    void setDraggable(bool on) override { m_draggable = on; }
    void setDragArea(const TRect<float>& area) override { m_dragArea = area; }
    void setEventHandler(EVENT_TYPE type, EventHandler handler) override;
    void setEventEnabled(EVENT_TYPE type, bool on) override;

    virtual std::shared_ptr<ISurface> getPreparedImage() const { return m_preparedImage; }
    virtual void setRolloutHandler(EventHandler handler);
    // Is the pointer over a pixel of the image (of at least the clickable
    // alpha).
    virtual bool hitTest();
    void beginDrag() override;
    // The software draw's screen-space copy of the image (or the image
    // itself), rebuilt when the geometry or the content changed.
    virtual void prepareImage(const CMatrix2D& world, int32_t flags, bool filter);
    // The per-pixel alpha of a running mask transition.
    virtual void prepareMaskRamp();

    void updateWorldMatrix() override;
    // Pointer events and dragging.
    void onUpdate(const CMatrix2D& world, float alpha, int32_t flags) override;
    // The software draw onto the renderer's current target.
    void onDraw(const CMatrix2D& world, float alpha, int32_t flags) override;

    void copyProperties(const CLayer& other);
    std::shared_ptr<IGraphicsRenderer> getRenderer() const { return m_renderer; }
    const CMatrix2D& getInverseWorldMatrix() const { return m_inverseWorldMatrix; }
    const TRect<int>& getScreenRect() const { return m_screenRect; }
    // The pixel of the prepared image under the screen rectangle's corner.
    const TPoint<int>& getPreparedOrigin() const { return m_preparedOrigin; }
    bool isEdgeClipped() const { return m_edgeClipped; }
    std::shared_ptr<ISurface> getMaskRamp() const { return m_maskRamp; }

protected:
    static bool isEventType(EVENT_TYPE type) { return type >= 0 && type < EVENT_COUNT; }

    std::shared_ptr<IGraphicsRenderer> m_renderer;
    CInputBase* m_input = nullptr;
    std::shared_ptr<ISurface> m_surface;
    std::shared_ptr<ISurface> m_maskSurface;
    std::shared_ptr<ISurface> m_maskRamp;
    TRect<float> m_clipRect;
    int m_layerMode = LAYERMODE_NORMAL;
    int m_transparentColor = 0;
    bool m_negative = false;
    bool m_grayscale = false;
    int m_colorMultiply = 0xFFFFFF;
    std::string m_shaderName;
    std::vector<CShaderConstant> m_shaderConstants;
    std::vector<CShaderTexture> m_shaderTextures;
    int m_maskVague = -1;
    int m_maskStep = 0;
    int m_clickableThreshold = 0;
    bool m_draggable = false;
    TRect<float> m_dragArea;
    std::array<EventHandler, EVENT_COUNT> m_eventHandlers;
    std::array<bool, EVENT_COUNT> m_eventEnabled{true, true, true, true, true, true};
    bool m_wasOver = false;
    TPoint<float> m_dragStartMouse{-1.0f, -1.0f};
    TPoint<float> m_dragStartPos;
    CMatrix2D m_inverseWorldMatrix;
    TRect<int> m_screenRect;
    std::shared_ptr<ISurface> m_preparedImage;
    TPoint<int> m_preparedOrigin;
    bool m_matrixChanged = false;
    // A clipped, unturned layer blends its image in place of a copy; off,
    // every clipped layer is resampled (the copy the direct draw matches).
    bool m_directClips = true;
    bool m_edgeClipped = false;

private:
    bool hasActiveClip() const { return m_clipRect.getWidth() != 0 && m_clipRect.getHeight() != 0; }
    void sampleImage(ISurface& image, ISurface* mask, bool bilinear, int windowRight, int windowBottom,
                     int windowLeft, int windowTop, int64_t startX, int64_t startY);
};

} // namespace tolvane
