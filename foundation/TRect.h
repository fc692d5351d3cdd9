#pragma once

namespace tolvane {

// A rectangle with inclusive edges: right = left + width - 1 and
// bottom = top + height - 1 hold after every setter. Moving one edge either
// resizes (the opposite edge stays) or moves the rectangle (the size stays).
template <typename T>
class TRect {
public:
    TRect() = default;
    TRect(T left, T top, T width, T height)
        : m_left(left), m_top(top), m_width(width), m_height(height),
          m_right(left + width - 1), m_bottom(top + height - 1)
    {
    }
    static TRect fromEdges(T left, T top, T right, T bottom)
    {
        return TRect(left, top, right - left + 1, bottom - top + 1);
    }
    virtual ~TRect() = default;
    TRect(const TRect&) = default;
    TRect& operator=(const TRect&) = default;

    virtual T getLeft() const { return m_left; }
    virtual T getTop() const { return m_top; }
    virtual T getWidth() const { return m_width; }
    virtual T getHeight() const { return m_height; }
    virtual T getRight() const { return m_right; }
    virtual T getBottom() const { return m_bottom; }
    virtual T getArea() const { return m_width * m_height; }

    virtual void setLeft(T x, bool keepWidth)
    {
        m_left = x;
        if (keepWidth)
            m_right = x + m_width - 1;
        else
            m_width = m_right - x + 1;
    }
    virtual void setLeft(T x) { setLeft(x, false); }
    virtual void setTop(T y, bool keepHeight)
    {
        m_top = y;
        if (keepHeight)
            m_bottom = y + m_height - 1;
        else
            m_height = m_bottom - y + 1;
    }
    virtual void setTop(T y) { setTop(y, false); }
    virtual void setRight(T x, bool keepWidth)
    {
        m_right = x;
        if (keepWidth)
            m_left = x - m_width + 1;
        else
            m_width = x - m_left + 1;
    }
    virtual void setRight(T x) { setRight(x, false); }
    virtual void setBottom(T y, bool keepHeight)
    {
        m_bottom = y;
        if (keepHeight)
            m_top = y - m_height + 1;
        else
            m_height = y - m_top + 1;
    }
    virtual void setBottom(T y) { setBottom(y, false); }
    virtual void setWidth(T w)
    {
        m_width = w;
        m_right = m_left + w - 1;
    }
    virtual void setHeight(T h)
    {
        m_height = h;
        m_bottom = m_top + h - 1;
    }

private:
    T m_left{};
    T m_top{};
    T m_width{};
    T m_height{};
    T m_right{};
    T m_bottom{};
};

} // namespace tolvane
