/*
 * Declares the abstract face of an image layer, so that code such as the property import and
 * export can work on one without knowing its class. State goes in through the setters and is read
 * back through the matching getters. An event kind has a function and an enabled flag that are set
 * separately but keyed by the same EVENT_TYPE value. The virtual base lets a class that also
 * inherits a display object implementation hold a single IDisplayObject.
 */
#pragma once

#include "foundation/TRect.h"
#include "graphics/IDisplayObject.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {

class ISurface;

// A display object that shows one image, with its blend mode, filters,
// effect settings, mask transition and the six pointer-event functions.
class ILayer : public virtual IDisplayObject {
public:
    // The values run from 0 without gaps; EVENT_COUNT has to stay one above the last of them.
    enum EVENT_TYPE : int {
        EVENT_CLICK = 0,
        EVENT_ROLLOVER = 1,
        EVENT_ROLLOUT = 2,
        EVENT_DRAGIN = 3,
        EVENT_DRAG = 4,
        EVENT_DRAGOUT = 5,
    };
    static constexpr int EVENT_COUNT = 6;

    // The same numbers as the MODE_ values the rasteriser switches on, and exported to scenarios
    // as plain integers, so renumbering one touches both.
    enum : int {
        LAYERMODE_NORMAL = 0,
        LAYERMODE_ADD = 1,
        LAYERMODE_MULTIPLY = 2,
        LAYERMODE_COLORKEY = 3,
        LAYERMODE_SCREEN = 4,
    };

    struct CShaderConstant {
        std::string name;
        std::vector<float> data;
        // Compares the name and the data float by float; a NaN in the data makes a constant
        // unequal even to itself.
        bool operator==(const CShaderConstant&) const = default;
    };
    struct CShaderTexture {
        std::string name;
        // Shared ownership: the surface lives at least as long as this entry or a copy of it.
        std::shared_ptr<ISurface> surface;
    };
    using EventHandler = std::function<void()>;

    virtual std::shared_ptr<ISurface> getSurface() const = 0;
    virtual std::shared_ptr<ISurface> getMaskSurface() const = 0;
    // Returns a reference, unlike getDragArea, so it must not be kept beyond the layer's life.
    virtual const TRect<float>& getClipRect() const = 0;
    virtual int getLayerMode() const = 0;
    virtual int getTransparentColor() const = 0;
    virtual bool getNegative() const = 0;
    virtual bool getGrayscale() const = 0;
    virtual int getColorMultiply() const = 0;
    virtual std::string getShaderName() const = 0;
    virtual std::vector<CShaderConstant> getShaderConstants() const = 0;
    virtual std::vector<CShaderTexture> getShaderTextures() const = 0;
    virtual void getMaskTransition(int& vague, int& step) const = 0;
    virtual int getClickableThreshold() const = 0;
    virtual bool getDraggable() const = 0;
    virtual TRect<float> getDragArea() const = 0;
    // An empty function (or false) for a kind outside 0..5.
    virtual EventHandler getEventHandler(EVENT_TYPE type) const = 0;
    virtual bool isEventEnabled(EVENT_TYPE type) const = 0;

    virtual void setSurface(std::shared_ptr<ISurface> surface) = 0;
    virtual void setMaskSurface(std::shared_ptr<ISurface> mask) = 0;
    virtual void setClipRect(const TRect<float>& rect) = 0;
    virtual void setLayerMode(int mode) = 0;
    virtual void setTransparentColor(int rgb) = 0;
    virtual void setNegative(bool on) = 0;
    virtual void setGrayscale(bool on) = 0;
    virtual void setColorMultiply(int rgb) = 0;
    virtual void setShaderName(const std::string& name) = 0;
    virtual void setShaderConstants(const std::vector<CShaderConstant>& constants) = 0;
    virtual void setShaderTextures(const std::vector<CShaderTexture>& textures) = 0;
    virtual void setMaskTransition(int vague, int step) = 0;
    virtual void setClickableThreshold(int alpha) = 0;
    virtual void setDraggable(bool on) = 0;
    virtual void setDragArea(const TRect<float>& area) = 0;
    // Replaces the kind's function; an empty one removes it. Ignored for a
    // kind outside 0..5.
    virtual void setEventHandler(EVENT_TYPE type, EventHandler handler) = 0;
    virtual void setEventEnabled(EVENT_TYPE type, bool on) = 0;
    // Starts dragging a draggable layer from the pointer's position.
    virtual void beginDrag() {}
};

} // namespace tolvane
