#include "graphics/CDisplayObject.h"

namespace tolvane {

std::unique_ptr<IDisplayObject> CDisplayObject::clone(bool copyState) const
{
    auto copy = std::make_unique<CDisplayObject>();
    if (copyState)
        copy->copyProperties(*this);
    return copy;
}

int32_t CDisplayObject::getChangeFlags() const
{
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
    assign(m_xScale, scale, CHANGE_MATRIX | CHANGE_CONTENT);
}

void CDisplayObject::setYScale(float scale)
{
    assign(m_yScale, scale, CHANGE_MATRIX | CHANGE_CONTENT);
}

void CDisplayObject::setRotate(float degrees)
{
    // Whole turns of the integer part go; the fraction survives. The
    // truncation is kept inside int so that huge angles stay defined.
    float reduced = degrees;
    if (degrees > -2147483520.0f && degrees < 2147483520.0f) {
        int whole = static_cast<int>(degrees);
        reduced = degrees - static_cast<float>(whole / 360 * 360);
    }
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

void CDisplayObject::commitChanges()
{
    m_changeFlags &= ~m_appliedFlags;
    m_appliedFlags = 0;
}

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
}

} // namespace tolvane
