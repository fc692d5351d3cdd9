/*
 * Holds a node's properties, its pending and applied change bits and two cached matrices, and
 * declares the steps a subclass can replace. The base has no size and paints nothing: a subclass
 * supplies getWidth, getHeight, onUpdate and onDraw, while traverse decides when those two hooks
 * run. The property setters share assign, and the flag fields settle which bits a finished draw
 * may clear.
 */
#pragma once

#include "graphics/CMatrix2D.h"
#include "graphics/IDisplayObject.h"

namespace tolvane {

// The display properties of one node, the change-flag protocol and the
// update and draw pass of one node.
class CDisplayObject : public virtual IDisplayObject {
public:
    // Largest scale factor magnitude accepted: beyond it image coordinates
    // leave the range the rasteriser's integer rectangles can hold.
    static constexpr float MAX_SCALE = 65536.0f;
    // Largest angle magnitude accepted, in degrees.
    static constexpr float MAX_ROTATE = 2147483520.0f;

    std::unique_ptr<IDisplayObject> clone(bool copyState) const override;
    void update(const CMatrix2D& parent, float parentAlpha) override;
    void draw(const CMatrix2D& parent, float parentAlpha) override;

    float getLeft() const override { return m_left; }
    float getTop() const override { return m_top; }
    float getRight() const override { return 0; }
    float getBottom() const override { return 0; }
    // Zero width and height keep the object out of bounding boxes and polygons until a subclass
    // overrides them.
    float getWidth() const override { return 0; }
    float getHeight() const override { return 0; }
    float getAlpha() const override { return m_alpha; }
    float getAnchorX() const override { return m_anchorX; }
    float getAnchorY() const override { return m_anchorY; }
    float getXScale() const override { return m_xScale; }
    float getYScale() const override { return m_yScale; }
    float getRotate() const override { return m_rotate; }
    bool getReverseX() const override { return m_reverseX; }
    bool getReverseY() const override { return m_reverseY; }
    bool getVisible() const override { return m_visible; }
    // 0 for a fully transparent object whose only pending change is its content.
    int32_t getChangeFlags() const override;

    void setLeft(float left) override;
    void setTop(float top) override;
    void setAlpha(float alpha) override;
    void setAnchorX(float x) override;
    void setAnchorY(float y) override;
    void setXScale(float scale) override;
    void setYScale(float scale) override;
    void setRotate(float degrees) override;
    void setReverseX(bool on) override;
    void setReverseY(bool on) override;
    void setVisible(bool visible) override;
    void addChangeFlags(int32_t flags) override { m_changeFlags |= flags; }
    void extendBoundingBox(TRect<float>& box, const CMatrix2D& m, bool alreadyLocal) override;
    void collectBoundingPolygons(std::vector<BoundingPolygon>& out, const CMatrix2D& m, bool alreadyLocal) override;
    void commitChanges() override;

    virtual void applyLocalTransform(CMatrix2D& m) const;
    virtual void traverse(const CMatrix2D& parent, float parentAlpha, bool drawPass);
    virtual void updateWorldMatrix();
    // world already includes the local transform; flags holds the node's pending bits plus those a
    // changed parent brings.
    virtual void onUpdate(const CMatrix2D& world, float alpha, int32_t flags);
    virtual void onDraw(const CMatrix2D& world, float alpha, int32_t flags);

    void copyProperties(const CDisplayObject& other);
    const CMatrix2D& getWorldMatrix() const { return m_worldMatrix; }
    const CMatrix2D& getParentMatrix() const { return m_parentMatrix; }
    int32_t getAppliedFlags() const { return m_appliedFlags; }

protected:
    template <typename T>
    void assign(T& field, T value, int32_t flags)
    {
        // Setting the same value again raises no bit and so causes no redraw.
        if (field == value)
            return;
        field = value;
        m_changeFlags |= flags;
    }

    float m_left = 0;
    float m_top = 0;
    float m_alpha = 1.0f;
    float m_anchorX = 0;
    float m_anchorY = 0;
    float m_xScale = 1.0f;
    float m_yScale = 1.0f;
    float m_rotate = 0;
    bool m_reverseX = false;
    bool m_reverseY = false;
    bool m_visible = true;
    // Both bits start raised so that the first pass builds the world matrix and the first draw
    // sees the content as new.
    int32_t m_changeFlags = CHANGE_MATRIX | CHANGE_CONTENT;
    // Counted as applied once onDraw has run, so content that was not drawn stays pending.
    int32_t m_afterDrawFlags = CHANGE_CONTENT;
    // Counted as applied at the end of each visible draw pass, even when alpha was too low for
    // onDraw.
    int32_t m_alwaysFlags = CHANGE_ALPHA;
    int32_t m_appliedFlags = 0;
    CMatrix2D m_worldMatrix;
    // The parent as last seen; a difference from it is how traverse learns that an ancestor
    // changed.
    CMatrix2D m_parentMatrix;
    // The content bit a parent's turn or scaling caused, kept until an onDraw has run.
    int32_t m_parentContentFlags = 0;
};

} // namespace tolvane
