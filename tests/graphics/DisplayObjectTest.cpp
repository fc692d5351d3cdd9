/*
 * Checks how a display object turns setter calls and parent matrices into change flags, a world
 * matrix and bounds. A probe class records the calls that reach onUpdate and onDraw, and the
 * helper frame runs one full pass on it: update, draw, then commitChanges. Flags gather until the
 * commit, so many tests first run a frame to clear those a new object starts with. The remaining
 * tests compare the local transform with the same steps done by hand, and look at bounding shapes
 * and clones.
 */
#include "graphics/CDisplayObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace tolvane;

namespace {

constexpr int32_t MATRIX = IDisplayObject::CHANGE_MATRIX;
constexpr int32_t ALPHA = IDisplayObject::CHANGE_ALPHA;
constexpr int32_t CONTENT = IDisplayObject::CHANGE_CONTENT;
constexpr int32_t VISIBLE = IDisplayObject::CHANGE_VISIBLE;

// Records what the pass hands to the class.
class Probe : public CDisplayObject {
public:
    // One recorded call; draw tells onDraw from onUpdate, so a single list also keeps their order.
    struct Call {
        bool draw;
        float alpha;
        int32_t flags;
    };
    float getWidth() const override { return width; }
    float getHeight() const override { return height; }
    void onUpdate(const CMatrix2D&, float alpha, int32_t flags) override { calls.push_back({false, alpha, flags}); }
    void onDraw(const CMatrix2D&, float alpha, int32_t flags) override { calls.push_back({true, alpha, flags}); }
    std::vector<Call> calls;
    // Zero until a test sets a size; an object of no size adds no bounding polygon.
    float width = 0, height = 0;
};

// The order matters: update stores the new world matrix, draw still sees the pending content flag,
// and the commit clears what both have handled.
void frame(Probe& p, const CMatrix2D& parent = CMatrix2D(), float alpha = 1.0f)
{
    p.update(parent, alpha);
    p.draw(parent, alpha);
    p.commitChanges();
}

TEST(DisplayObject, SetterFlagTable)
{
    // Plain function pointers are enough here, since the lambdas capture nothing.
    struct Row {
        const char* name;
        void (*set)(CDisplayObject&);
        int32_t flags;
    } rows[] = {
        {"left", [](CDisplayObject& o) { o.setLeft(3); }, MATRIX},
        {"top", [](CDisplayObject& o) { o.setTop(3); }, MATRIX},
        {"anchorX", [](CDisplayObject& o) { o.setAnchorX(3); }, MATRIX},
        {"anchorY", [](CDisplayObject& o) { o.setAnchorY(3); }, MATRIX},
        {"alpha", [](CDisplayObject& o) { o.setAlpha(0.5f); }, ALPHA},
        {"xScale", [](CDisplayObject& o) { o.setXScale(2); }, MATRIX | CONTENT},
        {"yScale", [](CDisplayObject& o) { o.setYScale(2); }, MATRIX | CONTENT},
        {"rotate", [](CDisplayObject& o) { o.setRotate(5); }, MATRIX | CONTENT},
        {"reverseX", [](CDisplayObject& o) { o.setReverseX(true); }, MATRIX | CONTENT},
        {"reverseY", [](CDisplayObject& o) { o.setReverseY(true); }, MATRIX | CONTENT},
        {"visible", [](CDisplayObject& o) { o.setVisible(false); }, VISIBLE},
        {"same left", [](CDisplayObject& o) { o.setLeft(0); }, 0},
        {"same alpha", [](CDisplayObject& o) { o.setAlpha(1); }, 0},
        {"same scale", [](CDisplayObject& o) { o.setXScale(1); }, 0},
        {"720 degrees is 0", [](CDisplayObject& o) { o.setRotate(720); }, 0},
        {"nan scale", [](CDisplayObject& o) { o.setXScale(std::nanf("")); }, 0},
        {"inf scale", [](CDisplayObject& o) { o.setYScale(std::numeric_limits<float>::infinity()); }, 0},
        {"huge scale", [](CDisplayObject& o) { o.setXScale(1e30f); }, 0},
        {"nan angle", [](CDisplayObject& o) { o.setRotate(std::nanf("")); }, 0},
        {"inf angle", [](CDisplayObject& o) { o.setRotate(-std::numeric_limits<float>::infinity()); }, 0},
        {"huge angle", [](CDisplayObject& o) { o.setRotate(1e30f); }, 0},
    };
    for (const Row& r : rows) {
        Probe p;
        // A new object starts with MATRIX and CONTENT set. This frame commits them, so the flags
        // read below come from the setter alone.
        frame(p);
        ASSERT_EQ(p.getChangeFlags(), 0) << r.name;
        r.set(p);
        EXPECT_EQ(p.getChangeFlags(), r.flags) << r.name;
        // No flag must also mean no effect: a refused scale or angle, such as NaN, infinity or
        // 1e30, leaves the default value in place.
        if (r.flags == 0) {
            EXPECT_EQ(p.getXScale(), 1.0f) << r.name;
            EXPECT_EQ(p.getYScale(), 1.0f) << r.name;
            EXPECT_EQ(p.getRotate(), 0.0f) << r.name;
        }
        frame(p);
        EXPECT_EQ(p.getChangeFlags(), 0) << r.name;
    }
}

TEST(DisplayObject, AngleReduction)
{
    // The remainder keeps the sign of the input, so -370.5 gives -10.5 and not 349.5. For 1e9,
    // 2777777 full turns make 999999720 and leave 280.
    const float cases[][2] = {{370.5f, 10.5f}, {-370.5f, -10.5f}, {720, 0},       {359.25f, 359.25f},
                              {-725, -5},      {1e9f, 280},       {36000.5f, 0.5f}};
    for (const auto& c : cases) {
        CDisplayObject o;
        o.setRotate(c[0]);
        EXPECT_FLOAT_EQ(o.getRotate(), c[1]) << c[0];
        EXPECT_GT(o.getRotate(), -360.0f);
        EXPECT_LT(o.getRotate(), 360.0f);
    }
}

TEST(DisplayObject, PassesHandOverFlagsAndCommitThem)
{
    Probe p;
    p.setAlpha(0.5f);
    p.update(CMatrix2D(), 0.5f);
    p.draw(CMatrix2D(), 0.5f);
    ASSERT_EQ(p.calls.size(), 2u);
    EXPECT_FALSE(p.calls[0].draw);
    EXPECT_TRUE(p.calls[1].draw);
    // The object's own alpha times the parent's: 0.5 * 0.5.
    EXPECT_FLOAT_EQ(p.calls[1].alpha, 0.25f);
    EXPECT_EQ(p.calls[1].flags, MATRIX | CONTENT | ALPHA);
    p.commitChanges();
    EXPECT_EQ(p.getChangeFlags(), 0);

    // Moving the parent marks the matrix only; scaling it marks the content,
    // which the draw after the update pass sees as well.
    p.calls.clear();
    CMatrix2D moved;
    moved.translate(4, 0);
    frame(p, moved);
    ASSERT_EQ(p.calls.size(), 2u);
    EXPECT_EQ(p.calls[0].flags, MATRIX);
    // The update pass has already stored the moved matrix, so draw finds no difference from it.
    EXPECT_EQ(p.calls[1].flags, 0);
    EXPECT_EQ(p.getWorldMatrix().tx, 4);
    CMatrix2D scaled = moved;
    scaled.scale(2, 2);
    frame(p, scaled);
    EXPECT_EQ(p.calls[2].flags, MATRIX | CONTENT);
    // MATRIX is settled by the update pass as before, but CONTENT stays pending until the commit,
    // because the draw has to act on it.
    EXPECT_EQ(p.calls[3].flags, CONTENT);
    frame(p, scaled);
    EXPECT_EQ(p.calls.back().flags, 0);
    // A change below the snap size is no change.
    CMatrix2D nudged = scaled;
    nudged.tx += 1e-8f;
    frame(p, nudged);
    EXPECT_EQ(p.calls.back().flags, 0);
    EXPECT_EQ(p.getChangeFlags(), 0);
}

TEST(DisplayObject, SkippedObjects)
{
    // A non-positive scale: no passes at all, nothing committed.
    for (float scale : {0.0f, -1.0f}) {
        Probe p;
        p.setXScale(scale);
        frame(p);
        EXPECT_TRUE(p.calls.empty()) << scale;
        // These are the flags of a new object; a skipped pass must keep them so that the work is
        // done once the scale becomes positive.
        EXPECT_EQ(p.getChangeFlags(), MATRIX | CONTENT) << scale;
    }
    // Invisible: no calls, yet the visibility change is committed.
    Probe hidden;
    hidden.setVisible(false);
    frame(hidden);
    EXPECT_TRUE(hidden.calls.empty());
    // MATRIX and VISIBLE are committed, while CONTENT waits because the content has not been drawn
    // yet.
    EXPECT_EQ(hidden.getChangeFlags(), CONTENT);
    // Transparent: updated, never drawn; the content stays pending and is
    // not reported.
    Probe clear;
    clear.setAlpha(0);
    frame(clear);
    ASSERT_EQ(clear.calls.size(), 1u);
    EXPECT_FALSE(clear.calls[0].draw);
    EXPECT_EQ(clear.getChangeFlags(), 0);
    clear.setLeft(1);
    // A move alone raises just MATRIX, so the CONTENT seen here is the one left over from the
    // frame that was not drawn.
    EXPECT_EQ(clear.getChangeFlags(), MATRIX | CONTENT);
}

TEST(DisplayObject, LocalTransformOrder)
{
    // A 10 x 10 object at (100, 50), anchor (5, 5), rotated 90 degrees,
    // scaled 2, mirrored horizontally.
    Probe p;
    // Position, anchor, turn, scale and mirror all differ from their defaults, so two steps done
    // in the wrong order give other coordinates.
    p.setLeft(100);
    p.setTop(50);
    p.setAnchorX(5);
    p.setAnchorY(5);
    p.setRotate(90);
    p.setXScale(2);
    p.setReverseX(true);
    frame(p);
    const CMatrix2D& w = p.getWorldMatrix();
    // Point (x, y): minus anchor, mirror, scale, rotate clockwise, plus
    // anchor and position.
    auto expect = [&](float x, float y) {
        // For (0, 0): mirroring and scaling give mx = 10 and my = -5, the turn gives (5, 10), and
        // adding 105 and 55 gives (110, 65). The y axis points down, so a clockwise quarter turn
        // maps (x, y) to (-y, x).
        float mx = -(x - 5) * 2, my = y - 5;
        float rx = -my, ry = mx;
        TPoint<float> q = w.apply(x, y);
        EXPECT_FLOAT_EQ(q.getX(), rx + 105) << x << "," << y;
        EXPECT_FLOAT_EQ(q.getY(), ry + 55) << x << "," << y;
    };
    expect(0, 0);
    expect(9, 0);
    expect(3, 7);
}

// An object without an anchor, a turn or a scale skips those steps; every
// case of the table gives the same bits as the full sequence of steps.
TEST(DisplayObject, LocalTransformSkipsOnlyStepsThatChangeNothing)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The odd parents are here because a step that seems to do nothing can still change bits:
    // infinity times 0 is not a number, and -0 plus 0 is +0. Matrix arguments are in the order a,
    // b, tx, d, e, ty.
    struct Parent {
        const char* name;
        CMatrix2D m;
    } parents[] = {
        {"identity", CMatrix2D()},
        {"moved", CMatrix2D(1, 0, 12.5f, 0, 1, -480)},
        {"turned and scaled", CMatrix2D(0.8660254f, -0.5f, 3, 0.5f, 0.8660254f, 7)},
        {"negative zeros and entries below the snap", CMatrix2D(1, -0.0f, -0.0f, 1e-9f, 1, -1e-9f)},
        {"mirrored", CMatrix2D(-1, 0, 640, 0, 1, 0)},
        {"infinite", CMatrix2D(inf, 0, 0, 0, 1, 0)},
        {"not a number", CMatrix2D(1, nan, 0, 0, 1, 0)},
    };
    // Each row leaves out a different set of steps. Negative zeros are included because they
    // compare equal to 0 yet have other bits.
    struct Object {
        const char* name;
        float left, top, anchorX, anchorY, rotate, xScale, yScale;
        bool reverseX;
    } objects[] = {
        {"plain", 10, 20, 0, 0, 0, 1, 1, false},
        {"negative zero anchor", 0, 0, -0.0f, -0.0f, 0, 1, 1, false},
        {"scaled without an anchor", 1, 2, 0, 0, 0, 3, 3, false},
        {"anchored", 10.25f, 20, 12, 12, 0, 1, 1, false},
        {"negative zero turn", 3, 4, 5, 6, -0.0f, 1, 1, false},
        {"turned", 3, 4, 5, 6, 30, 1, 1, false},
        {"scaled in x", 3, 4, 5, 6, 0, 2, 1, false},
        {"scaled in y", 3, 4, 5, 6, 0, 1, 0.5f, false},
        {"mirrored", 3, 4, 5, 6, 0, 1, 1, true},
        {"mirrored without an anchor", 3, 4, 0, 0, 0, 1, 1, true},
    };
    for (const Parent& parent : parents) {
        for (const Object& o : objects) {
            Probe p;
            p.setLeft(o.left);
            p.setTop(o.top);
            p.setAnchorX(o.anchorX);
            p.setAnchorY(o.anchorY);
            p.setRotate(o.rotate);
            p.setXScale(o.xScale);
            p.setYScale(o.yScale);
            p.setReverseX(o.reverseX);
            CMatrix2D got = parent.m;
            p.applyLocalTransform(got);
            CMatrix2D want = parent.m;
            // Position and anchor stay two separate moves; adding them up first could round
            // differently and change the last bits.
            want.translate(o.left, o.top);
            want.translate(o.anchorX, o.anchorY);
            want.rotate(o.rotate);
            want.scale(o.xScale, o.yScale);
            if (o.reverseX)
                want.scale(-1, 1);
            // Last in the sequence, so first to act on a point: the anchor is brought to the
            // origin before mirror, scale and turn.
            want.translate(-o.anchorX, -o.anchorY);
            const float g[] = {got.a, got.b, got.tx, got.d, got.e, got.ty};
            const float w[] = {want.a, want.b, want.tx, want.d, want.e, want.ty};
            // Compares bytes, because == would treat -0 and 0 as equal and a NaN as different from
            // itself.
            EXPECT_EQ(std::memcmp(g, w, sizeof g), 0) << parent.name << ", " << o.name;
        }
    }
}

TEST(DisplayObject, BoundingBoxesAndPolygons)
{
    Probe empty;
    TRect<float> box(0, 0, 1, 1);
    std::vector<BoundingPolygon> polygons;
    empty.extendBoundingBox(box, CMatrix2D(), false);
    empty.collectBoundingPolygons(polygons, CMatrix2D(), false);
    // A rectangle is given by left, top, width and height, and its right edge is the last column
    // inside it: 0 + 1 - 1 = 0. The empty object has not widened it.
    EXPECT_EQ(box.getRight(), 0);
    EXPECT_TRUE(polygons.empty());

    Probe p;
    p.width = 11;
    p.height = 6;
    p.setLeft(20);
    p.setTop(-4);
    // Covers column 25 and row 0. The object spans 20 to 20 + 11 - 1 = 30 and -4 to -4 + 6 - 1 =
    // 1, so the union takes all four edges from the object.
    TRect<float> b(25, 0, 1, 1);
    p.extendBoundingBox(b, CMatrix2D(), false);
    EXPECT_EQ(b.getLeft(), 20);
    EXPECT_EQ(b.getTop(), -4);
    EXPECT_EQ(b.getRight(), 30);
    EXPECT_EQ(b.getBottom(), 1);
    // Already local: the object's own move is not applied again.
    TRect<float> local(0, 0, 1, 1);
    p.extendBoundingBox(local, CMatrix2D(), true);
    EXPECT_EQ(local.getRight(), 10);
    p.collectBoundingPolygons(polygons, CMatrix2D(), false);
    ASSERT_EQ(polygons.size(), 1u);
    // The third point is the right bottom corner, with the same inclusive edges as the box.
    EXPECT_EQ(polygons[0].outer()[2].x(), 30);
    EXPECT_EQ(polygons[0].outer()[2].y(), 1);
}

TEST(DisplayObject, CloneCopiesState)
{
    Probe p;
    p.setLeft(7);
    p.setRotate(33);
    frame(p);
    auto copy = p.clone(true);
    EXPECT_EQ(copy->getLeft(), 7);
    EXPECT_EQ(copy->getRotate(), 33);
    // The frame above committed the original's flags, and the copy takes over that state together
    // with the world matrix.
    EXPECT_EQ(copy->getChangeFlags(), 0);
    EXPECT_EQ(dynamic_cast<CDisplayObject&>(*copy).getWorldMatrix().tx, p.getWorldMatrix().tx);
    auto fresh = p.clone(false);
    EXPECT_EQ(fresh->getLeft(), 0);
    // A clone without the state is like a new object: default position, and both flags set for its
    // first pass.
    EXPECT_EQ(fresh->getChangeFlags(), MATRIX | CONTENT);
}

} // namespace
