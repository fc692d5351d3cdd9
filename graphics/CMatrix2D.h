#pragma once

#include "foundation/TPoint.h"
#include "foundation/TRect.h"

#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>

namespace tolvane {

using BoundingPoint = boost::geometry::model::d2::point_xy<float>;
using BoundingPolygon = boost::geometry::model::polygon<BoundingPoint>;

// A 2-D affine map (x, y) -> (a x + b y + tx, d x + e y + ty), y downwards.
// Every change post-multiplies (the new step applies to points first) and
// snaps entries below 2^-23 in magnitude to exactly 0, so that right angles
// and mirrors give exact zeros.
class CMatrix2D {
public:
    static constexpr float SNAP = 1.1920929e-7f;

    CMatrix2D() = default;
    CMatrix2D(float a, float b, float tx, float d, float e, float ty) : a(a), b(b), tx(tx), d(d), e(e), ty(ty) {}
    virtual ~CMatrix2D() = default;
    CMatrix2D(const CMatrix2D&) = default;
    CMatrix2D& operator=(const CMatrix2D&) = default;

    void translate(float x, float y);
    void scale(float sx, float sy);
    // Degrees; positive turns clockwise on the screen.
    void rotate(float degrees);
    // The inverse of m; a singular m is copied as it is.
    void initInverse(const CMatrix2D& m);
    void snap();

    TPoint<float> apply(float x, float y) const { return TPoint<float>(a * x + b * y + tx, d * x + e * y + ty); }
    bool isIdentityLinear() const { return a == 1 && b == 0 && d == 0 && e == 1; }
    // Some entry differs from other's by SNAP or more.
    bool differs(const CMatrix2D& other) const;
    bool linearDiffers(const CMatrix2D& other) const;

    float a = 1, b = 0, tx = 0, d = 0, e = 1, ty = 0;
};

// The corners left-top, right-top, right-bottom, left-bottom, left-top of r
// mapped by m.
BoundingPolygon transformRectCorners(const CMatrix2D& m, const TRect<float>& r);

} // namespace tolvane
