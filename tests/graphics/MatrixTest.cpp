/*
 * Checks the 2D matrix against a second implementation in double precision, along with its
 * inverse, its snapping of tiny entries and the corners of a mapped rectangle. Each step is
 * multiplied on the right, so the step added last is applied to a point first. A test case runs
 * the same steps through both matrices, compares the entries, maps a point and takes it back
 * through the inverse.
 */
#include "graphics/CMatrix2D.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

using namespace tolvane;

namespace {

// The same steps in double precision, applied to points first as the
// matrix composes them.
struct Reference {
    std::array<double, 6> m{1, 0, 0, 0, 1, 0}; // a b tx d e ty
    // Sets m to m x s, with an implied last row of 0 0 1. After translate(5, 7) and scale(2, 3)
    // the point (1, 1) is scaled to (2, 3) and then moved to (7, 10).
    void post(const std::array<double, 6>& s)
    {
        // Takes a copy of the old entries, since every new entry is computed from several of them.
        auto [a, b, tx, d, e, ty] = m;
        m = {a * s[0] + b * s[3], a * s[1] + b * s[4], a * s[2] + b * s[5] + tx,
             d * s[0] + e * s[3], d * s[1] + e * s[4], d * s[2] + e * s[5] + ty};
    }
    void translate(double x, double y) { post({1, 0, x, 0, 1, y}); }
    void scale(double x, double y) { post({x, 0, 0, 0, y, 0}); }
    void rotate(double deg)
    {
        double t = deg / 180.0 * M_PI;
        post({std::cos(t), -std::sin(t), 0, std::sin(t), std::cos(t), 0});
    }
};

struct Step {
    char kind; // t translate, s scale, r rotate
    float x, y;
};

struct ComposeCase {
    std::string name;
    std::vector<Step> steps;
};

// The allowed error grows with the entry: a tolerance of 2e-6 allows 2e-6 near zero but about 2e-3
// for an entry of 1000, in line with the relative precision of float.
void expectNear(const CMatrix2D& m, const Reference& r, double tolerance, const std::string& name)
{
    const float got[6] = {m.a, m.b, m.tx, m.d, m.e, m.ty};
    // The array above lists the entries in the order of Reference::m, so one index serves both.
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(got[i], r.m[i], tolerance * (1 + std::fabs(r.m[i]))) << name << " entry " << i;
}

TEST(Matrix, ComposeAgainstDoubleReference)
{
    const ComposeCase cases[] = {
        {"move", {{'t', 10, -20}, {'t', 0.25f, 0.5f}}},
        {"scale then move", {{'s', 2, 3}, {'t', 5, 7}}},
        {"move then scale", {{'t', 5, 7}, {'s', 2, 3}}},
        {"rotate 30 about anchor", {{'t', 100, 50}, {'t', 16, 8}, {'r', 30, 0}, {'s', 1.5f, 0.5f}, {'t', -16, -8}}},
        {"mirror x", {{'t', 64, 0}, {'s', -1, 1}, {'t', -64, 0}}},
        {"mirror both with rotation", {{'r', -45, 0}, {'s', -1, 1}, {'s', 1, -1}}},
        {"large rotation", {{'r', 359.5f, 0}, {'t', 1000, 1000}}},
        {"tiny scale", {{'s', 1e-3f, 1e-3f}, {'t', 3, 3}}},
    };
    for (const auto& c : cases) {
        // Both start as the identity and take the steps in the same order, which matters: scale
        // then move differs from move then scale.
        CMatrix2D m;
        Reference r;
        for (const Step& s : c.steps) {
            if (s.kind == 't') {
                m.translate(s.x, s.y);
                r.translate(s.x, s.y);
            } else if (s.kind == 's') {
                m.scale(s.x, s.y);
                r.scale(s.x, s.y);
            } else {
                m.rotate(s.x);
                r.rotate(s.x);
            }
        }
        expectNear(m, r, 2e-6, c.name);
        // Points map as the reference maps them.
        TPoint<float> p = m.apply(13.0f, -7.0f);
        EXPECT_NEAR(p.getX(), r.m[0] * 13 - r.m[1] * 7 + r.m[2], 1e-3) << c.name;
        EXPECT_NEAR(p.getY(), r.m[3] * 13 - r.m[4] * 7 + r.m[5], 1e-3) << c.name;
        // The inverse undoes the map.
        CMatrix2D inv;
        inv.initInverse(m);
        // Starts from the mapped point as float, so its rounding passes through the inverse too;
        // hence the wider tolerance.
        TPoint<float> back = inv.apply(p.getX(), p.getY());
        EXPECT_NEAR(back.getX(), 13.0, 2e-3) << c.name;
        EXPECT_NEAR(back.getY(), -7.0, 2e-3) << c.name;
    }
}

// Compared exactly, because sine and cosine of a float angle leave a residue near 1e-8 where zero
// is meant. Without snapping, a quarter turn would not stay aligned to the axes.
TEST(Matrix, RightAnglesSnapToExactZeros)
{
    struct {
        float degrees;
        float a, b, d, e;
    } cases[] = {{90, 0, -1, 1, 0}, {180, -1, 0, 0, -1}, {-90, 0, 1, -1, 0}, {270, 0, 1, -1, 0}, {0, 1, 0, 0, 1}};
    for (const auto& c : cases) {
        CMatrix2D m;
        m.rotate(c.degrees);
        EXPECT_EQ(m.a, c.a) << c.degrees;
        EXPECT_EQ(m.b, c.b) << c.degrees;
        EXPECT_EQ(m.d, c.d) << c.degrees;
        EXPECT_EQ(m.e, c.e) << c.degrees;
        // A positive angle turns clockwise on the screen (y down).
        if (c.degrees == 90) {
            TPoint<float> p = m.apply(1, 0);
            EXPECT_EQ(p.getX(), 0);
            EXPECT_EQ(p.getY(), 1);
        }
    }
}

TEST(Matrix, SnapAndSingularInverse)
{
    // Snapping clears entries whose size is below the float epsilon, 1.1920929e-7. The one in tx
    // equals that limit and stays; -1e-7 in b is below it and goes.
    CMatrix2D m(1e-8f, -1e-7f, 1.1920929e-7f, 5e-8f, 2, -1e-9f);
    m.snap();
    EXPECT_EQ(m.a, 0);
    EXPECT_EQ(m.b, 0);
    EXPECT_EQ(m.tx, 1.1920929e-7f);
    EXPECT_EQ(m.d, 0);
    EXPECT_EQ(m.ty, 0);

    // The determinant is 2 x 2 - 4 x 1 = 0, so no inverse exists. initInverse then copies its
    // argument unchanged instead of dividing by zero.
    CMatrix2D singular(2, 4, 5, 1, 2, 7);
    CMatrix2D inv;
    inv.initInverse(singular);
    EXPECT_EQ(inv.a, 2);
    EXPECT_EQ(inv.b, 4);
    EXPECT_EQ(inv.tx, 5);
    EXPECT_EQ(inv.d, 1);
    EXPECT_EQ(inv.e, 2);
    EXPECT_EQ(inv.ty, 7);

    CMatrix2D general(2, 1, 10, 0.5f, 3, -4);
    inv.initInverse(general);
    // 5.5 here. The moved part of the inverse is (b x ty - e x tx) / det, so tx becomes (-4 - 30)
    // / 5.5, about -6.18.
    double det = 2.0 * 3 - 0.5 * 1;
    EXPECT_NEAR(inv.a, 3 / det, 1e-6);
    EXPECT_NEAR(inv.b, -1 / det, 1e-6);
    EXPECT_NEAR(inv.tx, (1 * -4.0 - 3 * 10.0) / det, 1e-5);
    EXPECT_NEAR(inv.d, -0.5 / det, 1e-6);
    EXPECT_NEAR(inv.e, 2 / det, 1e-6);
    EXPECT_NEAR(inv.ty, (0.5 * 10 - 2 * -4.0) / det, 1e-5);
}

// The far corners are the last pixels, not the outer edge: the 4 x 3 rectangle ends at (3, 2),
// which maps to (10 + 3 x 2, 20 + 2) = (16, 22). The fifth point repeats the first to close the
// ring.
TEST(Matrix, RectCornersFormAClosedRing)
{
    CMatrix2D m;
    m.translate(10, 20);
    m.scale(2, 1);
    BoundingPolygon p = transformRectCorners(m, TRect<float>(0, 0, 4, 3));
    const float expected[5][2] = {{10, 20}, {16, 20}, {16, 22}, {10, 22}, {10, 20}};
    ASSERT_EQ(p.outer().size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(p.outer()[i].x(), expected[i][0]) << i;
        EXPECT_EQ(p.outer()[i].y(), expected[i][1]) << i;
    }
}

} // namespace
