#pragma once

#include <type_traits>

namespace tolvane {

// A rectangle with inclusive edges: right = left + width - 1 and
// bottom = top + height - 1 hold after every setter. Moving one edge either
// resizes (the opposite edge stays) or moves the rectangle (the size stays).
// Integer edges wrap as unsigned numbers of their width, as the evaluator's
// arithmetic does, instead of overflowing.
template <typename T>
class TRect {
public:
    TRect() = default;
    TRect(T left, T top, T width, T height)
        : m_left(left), m_top(top), m_width(width), m_height(height),
          m_right(edge(left, width)), m_bottom(edge(top, height))
    {
    }
    static TRect fromEdges(T left, T top, T right, T bottom)
    {
        return TRect(left, top, size(left, right), size(top, bottom));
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
    virtual T getArea() const { return times(m_width, m_height); }

    virtual void setLeft(T x, bool keepWidth)
    {
        m_left = x;
        if (keepWidth)
            m_right = edge(x, m_width);
        else
            m_width = size(x, m_right);
    }
    virtual void setLeft(T x) { setLeft(x, false); }
    virtual void setTop(T y, bool keepHeight)
    {
        m_top = y;
        if (keepHeight)
            m_bottom = edge(y, m_height);
        else
            m_height = size(y, m_bottom);
    }
    virtual void setTop(T y) { setTop(y, false); }
    virtual void setRight(T x, bool keepWidth)
    {
        m_right = x;
        if (keepWidth)
            m_left = start(x, m_width);
        else
            m_width = size(m_left, x);
    }
    virtual void setRight(T x) { setRight(x, false); }
    virtual void setBottom(T y, bool keepHeight)
    {
        m_bottom = y;
        if (keepHeight)
            m_top = start(y, m_height);
        else
            m_height = size(m_top, y);
    }
    virtual void setBottom(T y) { setBottom(y, false); }
    virtual void setWidth(T w)
    {
        m_width = w;
        m_right = edge(m_left, w);
    }
    virtual void setHeight(T h)
    {
        m_height = h;
        m_bottom = edge(m_top, h);
    }

private:
    using Wrapped = std::conditional_t<std::is_integral_v<T>, std::make_unsigned_t<std::conditional_t<std::is_integral_v<T>, T, int>>, T>;
    static T wrap(Wrapped v) { return static_cast<T>(v); }
    // The last unit covered from a start over a size, and back.
    static T edge(T from, T length) { return wrap(Wrapped(from) + Wrapped(length) - Wrapped(1)); }
    static T start(T to, T length) { return wrap(Wrapped(to) - Wrapped(length) + Wrapped(1)); }
    static T size(T from, T to) { return wrap(Wrapped(to) - Wrapped(from) + Wrapped(1)); }
    static T times(T a, T b) { return wrap(Wrapped(a) * Wrapped(b)); }

    T m_left{};
    T m_top{};
    T m_width{};
    T m_height{};
    T m_right{};
    T m_bottom{};
};

} // namespace tolvane
