/*
 * Builds, inverts and compares 2-D affine maps, and maps a rectangle's corners through one.
 * translate, scale and rotate work in place and end in snap, so tiny rounding residues become zero
 * before the next step. The comparisons use the same threshold, so entries less than SNAP apart
 * count as equal.
 */
#include "graphics/CMatrix2D.h"

#include <cmath>

namespace tolvane {

namespace {

float snapped(float v)
{
    return std::fabs(v) < CMatrix2D::SNAP ? 0.0f : v;
}

bool apart(float x, float y)
{
    return std::fabs(x - y) >= CMatrix2D::SNAP;
}

} // namespace

void CMatrix2D::snap()
{
    a = snapped(a);
    b = snapped(b);
    tx = snapped(tx);
    d = snapped(d);
    e = snapped(e);
    ty = snapped(ty);
}

void CMatrix2D::translate(float x, float y)
{
    // The offset passes through the linear part: after scale(2, 2), translate(3, 0) adds 6 to tx.
    tx += a * x + b * y;
    ty += d * x + e * y;
    snap();
}

void CMatrix2D::scale(float sx, float sy)
{
    a *= sx;
    d *= sx;
    b *= sy;
    e *= sy;
    snap();
}

void CMatrix2D::rotate(float degrees)
{
    float theta = degrees / 180.0f * 3.1415927f;
    float s = static_cast<float>(std::sin(static_cast<double>(theta)));
    float c = static_cast<float>(std::cos(static_cast<double>(theta)));
    // Every product needs the old entries, hence the temporaries. Turning the identity by 90 gives
    // a = 0 after snapping, b = -1, d = 1 and e = 0.
    float na = a * c + b * s;
    float nb = b * c - a * s;
    float nd = d * c + e * s;
    float ne = e * c - d * s;
    a = na;
    b = nb;
    d = nd;
    e = ne;
    snap();
}

void CMatrix2D::initInverse(const CMatrix2D& m)
{
    *this = m;
    float det = m.e * m.a - m.d * m.b;
    if (det == 0)
        return;
    float g = 1.0f / det;
    // m must be another object, since its entries are still read after a is overwritten.
    a = m.e * g;
    b = -m.b * g;
    tx = (m.b * m.ty - m.e * m.tx) * g;
    d = -m.d * g;
    e = m.a * g;
    ty = (m.d * m.tx - m.a * m.ty) * g;
    snap();
}

bool CMatrix2D::linearDiffers(const CMatrix2D& o) const
{
    return apart(a, o.a) || apart(b, o.b) || apart(d, o.d) || apart(e, o.e);
}

bool CMatrix2D::differs(const CMatrix2D& o) const
{
    return linearDiffers(o) || apart(tx, o.tx) || apart(ty, o.ty);
}

BoundingPolygon transformRectCorners(const CMatrix2D& m, const TRect<float>& r)
{
    BoundingPolygon polygon;
    auto add = [&](float x, float y) {
        TPoint<float> p = m.apply(x, y);
        polygon.outer().push_back(BoundingPoint(p.getX(), p.getY()));
    };
    add(r.getLeft(), r.getTop());
    add(r.getRight(), r.getTop());
    add(r.getRight(), r.getBottom());
    add(r.getLeft(), r.getBottom());
    // The polygon type expects a closed ring, so the first corner is repeated.
    add(r.getLeft(), r.getTop());
    return polygon;
}

} // namespace tolvane
