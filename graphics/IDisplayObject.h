#pragma once

#include "foundation/TRect.h"
#include "graphics/CMatrix2D.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tolvane {

// A node of the display tree: position, opacity, anchor, scale, rotation,
// mirroring and visibility, with change flags that tell the owner what must
// be recomputed or redrawn. Setters mark their flags only when the value
// really changes. The update and draw passes join with the renderer.
class IDisplayObject {
public:
    enum : int32_t {
        CHANGE_MATRIX = 0x01,
        CHANGE_ALPHA = 0x02,
        CHANGE_CONTENT = 0x04,
        CHANGE_VISIBLE = 0x08,
        CHANGE_LAYERMODE = 0x10,
        CHANGE_COLORKEY = 0x20,
    };

    virtual ~IDisplayObject() = default;

    // A new object of the same class; with copyState its properties too.
    virtual std::unique_ptr<IDisplayObject> clone(bool copyState) const = 0;
    // The per-frame passes with the parent's matrix and accumulated opacity.
    virtual void update(const CMatrix2D& parent, float parentAlpha) = 0;
    virtual void draw(const CMatrix2D& parent, float parentAlpha) = 0;

    virtual float getLeft() const = 0;
    virtual float getTop() const = 0;
    virtual float getRight() const = 0;
    virtual float getBottom() const = 0;
    virtual float getWidth() const = 0;
    virtual float getHeight() const = 0;
    virtual float getAlpha() const = 0;
    virtual float getAnchorX() const = 0;
    virtual float getAnchorY() const = 0;
    virtual float getXScale() const = 0;
    virtual float getYScale() const = 0;
    virtual float getRotate() const = 0;
    virtual bool getReverseX() const = 0;
    virtual bool getReverseY() const = 0;
    virtual bool getVisible() const = 0;
    virtual int32_t getChangeFlags() const = 0;

    virtual void setLeft(float left) = 0;
    virtual void setTop(float top) = 0;
    virtual void setAlpha(float alpha) = 0;
    virtual void setAnchorX(float x) = 0;
    virtual void setAnchorY(float y) = 0;
    // Scales and angles that are not finite or beyond the engine's range
    // (scenario numbers such as "nan", "inf" or "1e40") are ignored.
    virtual void setXScale(float scale) = 0;
    virtual void setYScale(float scale) = 0;
    // Degrees; stored reduced into (-360, 360), the fraction kept.
    virtual void setRotate(float degrees) = 0;
    virtual void setReverseX(bool on) = 0;
    virtual void setReverseY(bool on) = 0;
    virtual void setVisible(bool visible) = 0;
    virtual void addChangeFlags(int32_t flags) = 0;
    // Grows box by the object's corners mapped by m (and the object's own
    // transform unless alreadyLocal); a zero-sized object adds nothing.
    virtual void extendBoundingBox(TRect<float>& box, const CMatrix2D& m, bool alreadyLocal) = 0;
    virtual void collectBoundingPolygons(std::vector<BoundingPolygon>& out, const CMatrix2D& m,
                                         bool alreadyLocal) = 0;
    // Removes the flags that the passes since the last commit handled.
    virtual void commitChanges() = 0;
};

} // namespace tolvane
