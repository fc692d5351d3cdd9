/*
 * Carries a node's property changes through an update pass and a draw pass and tracks which of
 * them have been dealt with. The setters raise bits in m_changeFlags; traverse, shared by update
 * and draw, notices a changed parent, rebuilds the world matrix and hands matrix, combined alpha
 * and flags to onUpdate or onDraw. Handled bits gather in m_appliedFlags until commitChanges
 * subtracts them, so that call belongs after the draw pass.
 */
#include "graphics/CDisplayObject.h"

#include <cmath>

namespace tolvane {

// Without copyState the result is a default object with matrix and content changes pending. A
// subclass that does not override this yields a plain CDisplayObject.
std::unique_ptr<IDisplayObject> CDisplayObject::clone(bool copyState) const
{
    auto copy = std::make_unique<CDisplayObject>();
    if (copyState)
        copy->copyProperties(*this);
    return copy;
}

int32_t CDisplayObject::getChangeFlags() const
{
    // New content on a transparent object would not be seen. Any other pending bit makes the full
    // set visible again, content included.
    if (m_alpha == 0 && (m_changeFlags & ~CHANGE_CONTENT) == 0)
        return 0;
    return m_changeFlags;
}

void CDisplayObject::setLeft(float left)
{
    assign(m_left, left, CHANGE_MATRIX);
}

void CDisplayObject::setTop(float top)
{
    assign(m_top, top, CHANGE_MATRIX);
}

void CDisplayObject::setAlpha(float alpha)
{
    assign(m_alpha, alpha, CHANGE_ALPHA);
}

void CDisplayObject::setAnchorX(float x)
{
    assign(m_anchorX, x, CHANGE_MATRIX);
}

void CDisplayObject::setAnchorY(float y)
{
    assign(m_anchorY, y, CHANGE_MATRIX);
}

void CDisplayObject::setXScale(float scale)
{
    // The limit itself passes, and so do zero and negative factors, which are stored but make
    // traverse skip the object.
    if (!std::isfinite(scale) || std::fabs(scale) > MAX_SCALE)
        return;
    assign(m_xScale, scale, CHANGE_MATRIX | CHANGE_CONTENT);
}

void CDisplayObject::setYScale(float scale)
{
    if (!std::isfinite(scale) || std::fabs(scale) > MAX_SCALE)
        return;
    assign(m_yScale, scale, CHANGE_MATRIX | CHANGE_CONTENT);
}

void CDisplayObject::setRotate(float degrees)
{
    if (!std::isfinite(degrees) || std::fabs(degrees) > MAX_ROTATE)
        return;
    // Whole turns go and the fraction survives; fmod keeps the sign.
    float reduced = static_cast<float>(std::fmod(static_cast<double>(degrees), 360.0));
    // 725 is stored as 5 and -370 as -10; 360 becomes 0, which on an unturned object raises no
    // flag.
    assign(m_rotate, reduced, CHANGE_MATRIX | CHANGE_CONTENT);
}

void CDisplayObject::setReverseX(bool on)
{
    assign(m_reverseX, on, CHANGE_MATRIX | CHANGE_CONTENT);
}

void CDisplayObject::setReverseY(bool on)
{
    assign(m_reverseY, on, CHANGE_MATRIX | CHANGE_CONTENT);
}

void CDisplayObject::setVisible(bool visible)
{
    assign(m_visible, visible, CHANGE_VISIBLE);
}

void CDisplayObject::update(const CMatrix2D& parent, float parentAlpha)
{
    traverse(parent, parentAlpha, false);
}

void CDisplayObject::draw(const CMatrix2D& parent, float parentAlpha)
{
    traverse(parent, parentAlpha, true);
}

namespace {

// A zero move multiplies these factors by 0, and 0 times infinity is NaN, so with a non-finite
// factor the steps skipped below would not be neutral.
bool finiteLinear(const CMatrix2D& m)
{
    return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.d) && std::isfinite(m.e);
}

} // namespace

// The two anchor translations bracket the turn, the scaling and the mirroring, so that these
// happen about the anchor. The steps must keep this order.
void CDisplayObject::applyLocalTransform(CMatrix2D& m) const
{
    m.translate(m_left, m_top);
    // Most objects neither turn nor scale, and glyphs have no anchor; every
    // character of a page passes here on each scroll. On the matrix a step
    // has just snapped, a zero move, a turn by 0 and a scale by 1 give back
    // the same numbers while they are finite, so they are skipped.
    const bool anchored = m_anchorX != 0 || m_anchorY != 0;
    if (anchored || !finiteLinear(m))
        m.translate(m_anchorX, m_anchorY);
    if (m_rotate != 0 || !finiteLinear(m))
        m.rotate(m_rotate);
    if (m_xScale != 1 || m_yScale != 1 || !finiteLinear(m))
        m.scale(m_xScale, m_yScale);
    if (m_reverseX)
        m.scale(-1, 1);
    if (m_reverseY)
        m.scale(1, -1);
    if (anchored || !finiteLinear(m))
        m.translate(-m_anchorX, -m_anchorY);
}

void CDisplayObject::traverse(const CMatrix2D& parent, float parentAlpha, bool drawPass)
{
    // Leaves before anything is recorded, so a changed parent and the pending flags are still
    // noticed once both scales are positive.
    if (m_xScale <= 0 || m_yScale <= 0)
        return;
    int32_t flags = m_changeFlags | m_parentContentFlags;
    if (parent.differs(m_parentMatrix)) {
        int32_t bits = parent.linearDiffers(m_parentMatrix) ? CHANGE_MATRIX | CHANGE_CONTENT : CHANGE_MATRIX;
        flags |= bits;
        // A parent that turned or scaled changes the content, and the draw
        // that follows the update pass which saw it must still know.
        m_parentContentFlags |= bits & CHANGE_CONTENT;
        m_parentMatrix = parent;
    }
    if (flags & CHANGE_MATRIX)
        updateWorldMatrix();
    // Hidden objects get this far: their world matrix is current and a visibility change counts as
    // handled, while content and alpha changes wait.
    m_appliedFlags |= CHANGE_VISIBLE;
    if (!m_visible)
        return;
    float alpha = m_alpha * parentAlpha;
    if (!drawPass) {
        onUpdate(m_worldMatrix, alpha, flags);
        return;
    }
    // Below the threshold nothing is painted, so content bits, own and inherited, stay pending
    // until a draw that shows them.
    if (alpha >= CMatrix2D::SNAP) {
        onDraw(m_worldMatrix, alpha, flags);
        m_appliedFlags |= m_afterDrawFlags;
        m_parentContentFlags = 0;
    }
    m_appliedFlags |= m_alwaysFlags;
}

void CDisplayObject::updateWorldMatrix()
{
    m_worldMatrix = m_parentMatrix;
    applyLocalTransform(m_worldMatrix);
    m_appliedFlags |= CHANGE_MATRIX;
}

void CDisplayObject::onUpdate(const CMatrix2D&, float, int32_t) {}

void CDisplayObject::onDraw(const CMatrix2D&, float, int32_t) {}

void CDisplayObject::extendBoundingBox(TRect<float>& box, const CMatrix2D& m, bool alreadyLocal)
{
    float w = getWidth();
    float h = getHeight();
    if (w == 0 || h == 0)
        return;
    CMatrix2D world = m;
    if (!alreadyLocal)
        applyLocalTransform(world);
    // The far corners are the last pixel's: a 100 by 50 object reaches to (99, 49). A turn can
    // make any corner the extreme one, so all four are tested.
    const float corners[4][2] = {{0, 0}, {w - 1, 0}, {w - 1, h - 1}, {0, h - 1}};
    for (const auto& c : corners) {
        TPoint<float> p = world.apply(c[0], c[1]);
        if (p.getX() < box.getLeft())
            box.setLeft(p.getX());
        if (p.getX() > box.getRight())
            box.setRight(p.getX());
        if (p.getY() < box.getTop())
            box.setTop(p.getY());
        if (p.getY() > box.getBottom())
            box.setBottom(p.getY());
    }
}

void CDisplayObject::collectBoundingPolygons(std::vector<BoundingPolygon>& out, const CMatrix2D& m, bool alreadyLocal)
{
    float w = getWidth();
    float h = getHeight();
    if (w == 0 || h == 0)
        return;
    CMatrix2D world = m;
    if (!alreadyLocal)
        applyLocalTransform(world);
    out.push_back(transformRectCorners(world, TRect<float>(0, 0, w, h)));
}

void CDisplayObject::commitChanges()
{
    // Bits not yet applied survive, such as the content bit of a hidden object.
    m_changeFlags &= ~m_appliedFlags;
    m_appliedFlags = 0;
}

// Flags and matrices go along, so the copy has the same changes pending. A new field has to be
// added here or clones lose it.
void CDisplayObject::copyProperties(const CDisplayObject& other)
{
    m_left = other.m_left;
    m_top = other.m_top;
    m_alpha = other.m_alpha;
    m_anchorX = other.m_anchorX;
    m_anchorY = other.m_anchorY;
    m_xScale = other.m_xScale;
    m_yScale = other.m_yScale;
    m_rotate = other.m_rotate;
    m_reverseX = other.m_reverseX;
    m_reverseY = other.m_reverseY;
    m_visible = other.m_visible;
    m_changeFlags = other.m_changeFlags;
    m_afterDrawFlags = other.m_afterDrawFlags;
    m_alwaysFlags = other.m_alwaysFlags;
    m_appliedFlags = other.m_appliedFlags;
    m_worldMatrix = other.m_worldMatrix;
    m_parentMatrix = other.m_parentMatrix;
    m_parentContentFlags = other.m_parentContentFlags;
}

} // namespace tolvane
