/*
 * Checks the edge arithmetic of TRect, and that copies of TRect and TPoint are independent values.
 * Edges are inclusive: right is left + width - 1 and bottom is top + height - 1, for float as well
 * as int. The setter tests run tables of lambdas, each on a fresh rectangle, and expectRect
 * compares all six numbers afterwards, so a change that leaks into the other axis shows up too.
 * The last test repeats this at both ends of the int range.
 */
#include "foundation/TPoint.h"
#include "foundation/TRect.h"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

// T is deduced from the rectangle and from the numbers alike, so a TRect<float> needs float
// arguments to compile. EXPECT_EQ does not stop the test, so one call can report several wrong
// numbers.
template <typename T>
void expectRect(const TRect<T>& r, T left, T top, T width, T height, T right, T bottom)
{
    EXPECT_EQ(r.getLeft(), left);
    EXPECT_EQ(r.getTop(), top);
    EXPECT_EQ(r.getWidth(), width);
    EXPECT_EQ(r.getHeight(), height);
    EXPECT_EQ(r.getRight(), right);
    EXPECT_EQ(r.getBottom(), bottom);
}

TEST(Geometry, EdgesAreInclusive)
{
    TRect<int> r(10, 20, 100, 50);
    expectRect(r, 10, 20, 100, 50, 109, 69);
    EXPECT_EQ(r.getArea(), 5000);
    expectRect(TRect<int>::fromEdges(10, 20, 109, 69), 10, 20, 100, 50, 109, 69);
    // The default rectangle breaks the edge formula: its right and bottom are 0, not -1.
    expectRect(TRect<int>(), 0, 0, 0, 0, 0, 0);
}

TEST(Geometry, MovingAnEdgeResizesOrMoves)
{
    // Without the flag the opposite edge stays and the size changes: setRight(119) gives a width
    // of 119 - 10 + 1 = 110. With true the size stays and the opposite edge moves: left becomes
    // 119 - 100 + 1 = 20.
    struct Case {
        const char* what;
        void (*apply)(TRect<int>&);
        int left, top, width, height, right, bottom;
    } cases[] = {
        {"setRight resizes", [](TRect<int>& r) { r.setRight(119); }, 10, 20, 110, 50, 119, 69},
        {"setRight keeps width", [](TRect<int>& r) { r.setRight(119, true); }, 20, 20, 100, 50, 119, 69},
        {"setLeft resizes", [](TRect<int>& r) { r.setLeft(0); }, 0, 20, 110, 50, 109, 69},
        {"setLeft keeps width", [](TRect<int>& r) { r.setLeft(0, true); }, 0, 20, 100, 50, 99, 69},
        {"setTop resizes", [](TRect<int>& r) { r.setTop(10); }, 10, 10, 100, 60, 109, 69},
        {"setTop keeps height", [](TRect<int>& r) { r.setTop(10, true); }, 10, 10, 100, 50, 109, 59},
        {"setBottom resizes", [](TRect<int>& r) { r.setBottom(79); }, 10, 20, 100, 60, 109, 79},
        {"setBottom keeps height", [](TRect<int>& r) { r.setBottom(79, true); }, 10, 30, 100, 50, 109, 79},
        {"setWidth", [](TRect<int>& r) { r.setWidth(1); }, 10, 20, 1, 50, 10, 69},
        {"setHeight", [](TRect<int>& r) { r.setHeight(0); }, 10, 20, 100, 0, 109, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TRect<int> r(10, 20, 100, 50);
        c.apply(r);
        expectRect(r, c.left, c.top, c.width, c.height, c.right, c.bottom);
    }
}

TEST(Geometry, EmptyAndFloatRectangles)
{
    // A size of zero puts right one before left: 5 + 0 - 1 = 4.
    TRect<int> empty(5, 5, 0, 0);
    EXPECT_EQ(empty.getRight(), 4);
    EXPECT_EQ(empty.getArea(), 0);

    // Floats subtract a whole 1 too: 0.5 + 2 - 1 = 1.5.
    TRect<float> f(0.5f, 0.0f, 2.0f, 1.0f);
    EXPECT_FLOAT_EQ(f.getRight(), 1.5f);
    EXPECT_FLOAT_EQ(f.getBottom(), 0.0f);
}

TEST(Geometry, CopiesAreValues)
{
    TRect<float> a(1, 2, 3, 4);
    TRect<float> b = a;
    b.setLeft(0);
    EXPECT_FLOAT_EQ(a.getLeft(), 1);
    TPoint<int> p(3, 4);
    TPoint<int> q = p;
    q.setX(9);
    EXPECT_EQ(p.getX(), 3);
    EXPECT_EQ(q.getX(), 9);
    EXPECT_EQ(q.getY(), 4);
}

// Integer edges beyond the range wrap as 32-bit unsigned numbers (under the
// sanitizer an overflow would also stop the test).
TEST(Geometry, IntegerEdgesWrapAtTheEndOfTheRange)
{
    // Constant initialisers let the lambdas below use MAX and MIN without capturing them.
    const int MAX = 2147483647;
    const int MIN = -MAX - 1;
    expectRect(TRect<int>(MAX, 0, 2, 1), MAX, 0, 2, 1, MIN, 0);
    expectRect(TRect<int>(MAX, MAX, 3, 3), MAX, MAX, 3, 3, MIN + 1, MIN + 1);
    expectRect(TRect<int>(MIN, 0, 0, 1), MIN, 0, 0, 1, MAX, 0);
    // The full range is 2^32 wide, which wraps to 0, as does the area of 65536 * 65536.
    expectRect(TRect<int>::fromEdges(MIN, MIN, MAX, MAX), MIN, MIN, 0, 0, MAX, MAX);
    EXPECT_EQ(TRect<int>(0, 0, 65536, 65536).getArea(), 0);

    // Each row starts from right 9 and bottom 0. Moving left to MIN gives a width of 9 - MIN + 1,
    // which wraps to MIN + 10.
    struct Case {
        const char* what;
        void (*apply)(TRect<int>&);
        int left, top, width, height, right, bottom;
    } cases[] = {
        {"setLeft resizes", [](TRect<int>& r) { r.setLeft(MIN); }, MIN, 0, MIN + 10, 1, 9, 0},
        {"setLeft keeps width", [](TRect<int>& r) { r.setLeft(MAX, true); }, MAX, 0, 10, 1, MIN + 8, 0},
        {"setTop keeps height", [](TRect<int>& r) { r.setTop(MAX, true); }, 0, MAX, 10, 1, 9, MAX},
        {"setRight keeps width", [](TRect<int>& r) { r.setRight(MIN, true); }, MAX - 8, 0, 10, 1, MIN, 0},
        {"setBottom resizes", [](TRect<int>& r) { r.setBottom(MAX); }, 0, 0, 10, MIN, 9, MAX},
        {"setBottom keeps height", [](TRect<int>& r) { r.setBottom(MIN, true); }, 0, MIN, 10, 1, 9, MIN},
        {"setWidth", [](TRect<int>& r) { r.setWidth(MAX); }, 0, 0, MAX, 1, MAX - 1, 0},
        {"setHeight", [](TRect<int>& r) { r.setHeight(MIN); }, 0, 0, 10, MIN, 9, MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TRect<int> r(0, 0, 10, 1);
        c.apply(r);
        expectRect(r, c.left, c.top, c.width, c.height, c.right, c.bottom);
    }
}

} // namespace
