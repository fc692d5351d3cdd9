#pragma once

#include "graphics/CDisplayObject.h"

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace tolvane {

class CImageLoaders;
class IGraphicsRenderer;
class ILayer;

// A slider widget of a track image and a draggable knob, bound to an
// integer value that it reports through "onslide".
class CUISlider : public CDisplayObject {
public:
    using Properties = std::map<std::string, std::any>;
    using SlideHandler = std::function<void(int)>;

    CUISlider(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CImageLoaders> imageLoaders);

    std::unique_ptr<IDisplayObject> clone(bool copyState) const override;

    // "x", "y" (float), "width" or "height" (any), "var_min", "var_max",
    // "var_now" (int), "background_path", "controller_path" (string),
    // "onslide" (function taking an int). True when the map cannot be used:
    // no orientation, a key or an image is missing.
    virtual bool setProperties(const Properties& properties);

    // Follows a left-button drag that began on the track.
    void onUpdate(const CMatrix2D& world, float alpha, int32_t flags) override;
    void onDraw(const CMatrix2D& world, float alpha, int32_t flags) override;
    // With the changes of the two layers while they can be seen: a dragged
    // knob is a change for the stage's power saving.
    int32_t getChangeFlags() const override;
    // The layers' changes too, once they were drawn.
    void commitChanges() override;

    void copyProperties(const CUISlider& other);
    std::shared_ptr<ILayer> getBackgroundLayer() const { return m_background; }
    std::shared_ptr<ILayer> getControllerLayer() const { return m_controller; }
    bool isVertical() const { return m_vertical; }
    bool isDragging() const { return m_dragging; }
    float getTrackLength() const { return m_trackLength; }

protected:
    // The knob's offset from the track start for a value; the start when
    // the range or the track is empty.
    float knobOffset(int value) const;

    std::shared_ptr<IGraphicsRenderer> m_renderer;
    std::shared_ptr<CImageLoaders> m_imageLoaders;
    bool m_vertical = false;
    std::shared_ptr<ILayer> m_background;
    std::shared_ptr<ILayer> m_controller;
    float m_trackLength = 0;
    int32_t m_minimum = 0;
    int32_t m_range = 0;
    SlideHandler m_onSlide;
    bool m_dragging = false;
    float m_lastPosition = 0;
};

} // namespace tolvane
