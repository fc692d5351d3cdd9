/*
 * Holds an x and y pair, zero by default for numbers, behind virtual accessors so that a subclass
 * can change how a coordinate is read or set.
 */
#pragma once

namespace tolvane {

template <typename T>
class TPoint {
public:
    TPoint() = default;
    TPoint(T x, T y) : m_x(x), m_y(y) {}
    virtual ~TPoint() = default;
    TPoint(const TPoint&) = default;
    TPoint& operator=(const TPoint&) = default;

    virtual T getX() const { return m_x; }
    virtual T getY() const { return m_y; }
    virtual void setX(T x) { m_x = x; }
    virtual void setY(T y) { m_y = y; }

private:
    T m_x{};
    T m_y{};
};

} // namespace tolvane
