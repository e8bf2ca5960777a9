/*
 * Checks float points and rectangles, mostly with small numbers whose results can be worked by
 * hand. A rectangle is valid when right is not below left and bottom not below top; operations
 * without a valid result give the default 0, 0, -1, -1. Many cases pin down rounding, which goes
 * towards minus infinity for centres and snapped positions. Others separate the methods that
 * return a new value from those that change their object.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/support/PPoint.h"
#include "framework/support/PRect.h"

namespace {

// operator== calls every invalid rectangle equal, so results that must be one
// exact rectangle are compared edge by edge.
void ExpectEdges(const PRect& r, float l, float t, float rt, float b) {
  EXPECT_FLOAT_EQ(r.left, l);
  EXPECT_FLOAT_EQ(r.top, t);
  EXPECT_FLOAT_EQ(r.right, rt);
  EXPECT_FLOAT_EQ(r.bottom, b);
}

void ExpectDefault(const PRect& r) {
  ExpectEdges(r, 0, 0, -1, -1);
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();

}  // namespace

TEST(Geometry, FloorSnapping) {
  struct Case {
    float value, floor, ceil;
  };
  // Flooring goes down, not towards zero, so -1.5 gives -2. Values of 3e9 are beyond int32_t and
  // must come back unchanged, which a round trip through an integer could not do.
  const Case cases[] = {
      {0, 0, 0},          {1.5f, 1, 2},
      {-1.5f, -2, -1},    {-0.25f, -1, -0},
      {3, 3, 3},          {-3, -3, -3},
      {0.999f, 0, 1},     {-2147483000.f, -2147483000.f, -2147483000.f},
      {3e9f, 3e9f, 3e9f}, {-3e9f, -3e9f, -3e9f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FloorCoordinate(c.value), c.floor) << c.value;
    EXPECT_EQ(CeilCoordinate(c.value), c.ceil) << c.value;
  }
  EXPECT_TRUE(std::isnan(FloorCoordinate(kNaN)));
  EXPECT_EQ(TruncateToInt32(-2.7f), -2);
  // Converting an out-of-range float or a NaN with a plain cast is undefined in C++; here the
  // result is the nearest limit, or 0 for NaN.
  EXPECT_EQ(TruncateToInt32(1e20f), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(TruncateToInt32(kNaN), 0);
}

TEST(Geometry, PointOperations) {
  PPoint p(1.5f, -1.5f);
  EXPECT_EQ(p.Scale(1), PPoint(1, -2));
  // The factor is applied before flooring: 1.5 * 2 = 3, whereas flooring first would give 2. Scale
  // leaves p as it was, which Round below does not.
  EXPECT_EQ(p.Scale(2), PPoint(3, -3));
  EXPECT_EQ(p.Round(), PPoint(1, -2));
  EXPECT_EQ(p, PPoint(1, -2));

  EXPECT_TRUE(PPoint(1, 2).Equals(PPoint(1, 2)));
  EXPECT_FALSE(PPoint(1, 2).Equals(PPoint(1, 2.5f)));
  // A NaN does not make points count as different here, although the plain float operator !=
  // would.
  EXPECT_FALSE(PPoint(kNaN, 2).NotEquals(PPoint(1, 2)));

  PPoint a(1, 2);
  EXPECT_EQ(a.Add(PPoint(3, 4)), PPoint(4, 6));
  EXPECT_EQ(a.Subtract(PPoint(3, 4)), PPoint(-2, -2));
  EXPECT_EQ(a, PPoint(1, 2));
  // Add and Subtract return a new point and leave a alone; AddTo and SubtractFrom change it.
  a.AddTo(PPoint(3, 4));
  EXPECT_EQ(a, PPoint(4, 6));
  a.SubtractFrom(PPoint(1, 1));
  EXPECT_EQ(a, PPoint(3, 5));
  EXPECT_FLOAT_EQ(PPoint(0, 0).Distance(PPoint(3, 4)), 5);
}

TEST(Geometry, DistanceToSegment) {
  struct Case {
    float px, py, distance, nx, ny;
  };
  // Segment (0, 0) - (10, 0): before, beside and past its ends.
  const Case cases[] = {
      {0, 5, 5, 0, 0},
      {-3, 4, 5, 0, 0},
      {13, 4, 5, 10, 0},
      {4, -2, 2, 4, 0},
  };
  for (const auto& c : cases) {
    // -99 is no expected result, so an output left unwritten fails the test.
    float nx = -99, ny = -99;
    EXPECT_FLOAT_EQ(DistanceToSegment(0, 0, 10, 0, c.px, c.py, &nx, &ny), c.distance) << c.px;
    EXPECT_FLOAT_EQ(nx, c.nx) << c.px;
    EXPECT_FLOAT_EQ(ny, c.ny) << c.px;
    PPoint nearest;
    EXPECT_FLOAT_EQ(
        DistanceToSegmentPoints(PPoint(0, 0), PPoint(10, 0), PPoint(c.px, c.py), &nearest),
        c.distance);
    EXPECT_EQ(nearest, PPoint(c.nx, c.ny));
    EXPECT_FLOAT_EQ(PPoint(c.px, c.py).DistanceToSegment(0, 0, 10, 0), c.distance);
  }
  // A segment of length 0 measures to its start.
  EXPECT_FLOAT_EQ(DistanceToSegment(1, 1, 1, 1, 4, 5), 5);
}

TEST(Geometry, DefaultRectIsInvalid) {
  PRect r;
  ExpectDefault(r);
  EXPECT_FALSE(r.IsValid());
  EXPECT_EQ(r.Width(), -1);
  EXPECT_EQ(r.Height(), -1);
  // An invalid operand makes the union invalid on either side; it is not treated as an empty set
  // that yields the other rectangle.
  ExpectDefault(r.Union(PRect(0, 0, 10, 10)));
  ExpectDefault(PRect(0, 0, 10, 10).Union(r));
  ExpectDefault(r.Intersection(PRect(-5, -5, 10, 10)));
  // Comparisons with NaN are false, so a NaN edge cannot pass as valid.
  EXPECT_FALSE(PRect(0, 0, kNaN, 10).IsValid());
  EXPECT_TRUE(PRect(3, 3, 3, 3).IsValid());
  EXPECT_EQ(PRect(3, 3, 3, 3).Width(), 0);
}

TEST(Geometry, HalfOpenContainment) {
  struct Case {
    float x, y;
    bool inside;
  };
  // Left and top edges belong to the rectangle, right and bottom do not, so two rectangles side by
  // side never both claim a point on their shared edge.
  const Case cases[] = {
      {0, 0, true},   {9.99f, 9.99f, true}, {10, 5, false},
      {5, 10, false}, {-0.01f, 5, false},   {5, kNaN, false},
  };
  PRect r(0, 0, 10, 10);
  for (const auto& c : cases) {
    EXPECT_EQ(r.Contains(PPoint(c.x, c.y)), c.inside) << c.x << "," << c.y;
    EXPECT_EQ(r.ContainsPoint(PPoint(c.x, c.y)), c.inside) << c.x << "," << c.y;
  }
  EXPECT_TRUE(r.ContainsY(0));
  EXPECT_FALSE(r.ContainsY(10));
  // A rectangle of size zero is valid yet holds no point, not even its own corner.
  EXPECT_FALSE(PRect(3, 3, 3, 3).Contains(PPoint(3, 3)));
}

TEST(Geometry, IntersectionAndUnion) {
  PRect a(0, 0, 10, 10);
  ExpectDefault(a.Intersection(PRect(10, 0, 20, 10)));  // touching on an edge
  ExpectDefault(a.Intersection(PRect(0, 10, 10, 20)));
  ExpectDefault(a.Intersection(PRect(10, 10, 20, 20)));  // touching at a corner
  ExpectEdges(a.Intersection(PRect(5, 5, 20, 20)), 5, 5, 10, 10);
  ExpectEdges(a.Intersection(PRect(2, 2, 3, 3)), 2, 2, 3, 3);
  ExpectEdges(a.Union(PRect(5, -5, 20, 3)), 0, -5, 20, 10);

  // Unlike Union, UnionPoint accepts an invalid rectangle and starts a new one at the point, so
  // bounds can be gathered from PRect().
  ExpectEdges(PRect().UnionPoint(PPoint(4, 5)), 4, 5, 4, 5);
  ExpectEdges(a.UnionPoint(PPoint(-4, 15)), -4, 0, 10, 15);
}

TEST(Geometry, Equality) {
  EXPECT_EQ(PRect(), PRect(5, 5, 1, 1));  // any two invalid rectangles
  EXPECT_NE(PRect(), PRect(0, 0, 0, 0));
  EXPECT_EQ(PRect(1, 2, 3, 4), PRect(1, 2, 3, 4));
  EXPECT_NE(PRect(1, 2, 3, 4), PRect(1, 2, 3, 4.5f));
}

TEST(Geometry, ConstructionAndSize) {
  ExpectEdges(PRect(PPoint(3, 4)), 3, 4, 3, 4);
  // Each edge is the smaller or larger coordinate, so the order of the two corners does not
  // matter.
  ExpectEdges(PRect::FromPoints(PPoint(10, 2), PPoint(1, 8)), 1, 2, 10, 8);
  ExpectEdges(PRect::FromPoints(PPoint(1, 8), PPoint(10, 2)), 1, 2, 10, 8);
  PRect n(10, 8, 1, 2);
  n.Normalize();
  ExpectEdges(n, 1, 2, 10, 8);

  PRect r(0, 0, 2.5f, 2);
  // A started pixel counts whole: width 2.5 becomes 3, times 2 is 6, while IntegerWidth cuts it to
  // 2.
  EXPECT_EQ(r.PixelArea(), 6);
  EXPECT_EQ(r.IntegerWidth(), 2);
  EXPECT_EQ(r.IntegerHeight(), 2);
  EXPECT_EQ(r.Size(), PPoint(2.5f, 2));
  // The area of 10 billion would overflow, so it stops at the int32_t maximum.
  EXPECT_EQ(PRect(0, 0, 100000, 100000).PixelArea(), std::numeric_limits<int32_t>::max());
}

TEST(Geometry, PointsOfRect) {
  PRect r(0, 0, 5, 5);
  EXPECT_EQ(r.Center(), PPoint(2, 2));
  // The middle, -2.5, floors to -3; cutting towards zero would give -2 and shift centres by one
  // across the origin.
  EXPECT_EQ(PRect(-5, -5, 0, 0).Center(), PPoint(-3, -3));
  PRect s(1, 2, 6, 9);
  EXPECT_EQ(s.LeftTop(), PPoint(1, 2));
  EXPECT_EQ(s.RightTop(), PPoint(6, 2));
  EXPECT_EQ(s.LeftBottom(), PPoint(1, 9));
  EXPECT_EQ(s.RightBottom(), PPoint(6, 9));
  EXPECT_EQ(s.CenterTop(), PPoint(3, 2));
  EXPECT_EQ(s.CenterBottom(), PPoint(3, 9));
  EXPECT_EQ(s.LeftCenter(), PPoint(1, 5));
  EXPECT_EQ(s.RightCenter(), PPoint(6, 5));
}

TEST(Geometry, DerivedRects) {
  PRect r(0, 10, 10, 30);
  ExpectEdges(r.BottomHalf(), 0, 20, 10, 30);
  ExpectEdges(r.TopHalf(), 0, 10, 10, 20);
  // The split at -2.5 is floored to -3, as for Center.
  ExpectEdges(PRect(0, -5, 10, 0).TopHalf(), 0, -5, 10, -3);
  ExpectEdges(r.LeftPart(3), 0, 10, 3, 30);
  ExpectEdges(r.WithWidth(3), 0, 10, 3, 30);
  // Measured from the far edge: 10 - 3 = 7.
  ExpectEdges(r.RightPart(3), 7, 10, 10, 30);
  ExpectEdges(r.TopPart(4), 0, 10, 10, 14);
  ExpectEdges(r.BottomPart(4), 0, 26, 10, 30);
  ExpectEdges(r.WithLeft(1), 1, 10, 10, 30);
  ExpectEdges(r.WithTop(1), 0, 1, 10, 30);
  ExpectEdges(r.WithRight(1), 0, 10, 1, 30);
  ExpectEdges(r.WithBottom(1), 0, 10, 10, 1);
  ExpectEdges(r.OffsetCopy(PPoint(1, -1)), 1, 9, 11, 29);
  // None of the calls above may have changed r.
  ExpectEdges(r, 0, 10, 10, 30);
}

TEST(Geometry, ChangesInPlace) {
  // Each check on r starts from the result of the one before, so their order matters.
  PRect r(0, 0, 10, 10);
  ExpectEdges(r.InsetBy(2, 3), 2, 3, 8, 7);
  ExpectEdges(r.InsetByPoint(PPoint(-2, -3)), 0, 0, 10, 10);
  ExpectEdges(r.OffsetBy(PPoint(5, 5)), 5, 5, 15, 15);
  ExpectEdges(r.MoveToXY(-1, 2), -1, 2, 9, 12);
  ExpectEdges(r.MoveTo(PPoint(0, 0)), 0, 0, 10, 10);
  ExpectEdges(r.SetLeftOffset(1), 1, 0, 10, 10);
  ExpectEdges(r.SetRightOffset(-1), 1, 0, 9, 10);
  // The centre (5, 2) stays put: the half width of 5 grows to 7.5 and the half height of 2 to 3.
  ExpectEdges(PRect(0, 0, 10, 4).ScaleAboutCenter(1.5f), -2.5f, -1, 12.5f, 5);

  // The free space of 7 would put the left edge at 3.5, which is floored to 3; the size is kept.
  ExpectEdges(PRect(0, 0, 3, 3).CenterIn(PRect(0, 0, 10, 10)), 3, 3, 6, 6);
  ExpectEdges(PRect(0, 0, 4, 2).CenterIn(PRect(-10, -10, -3, -3)), -9, -8, -5, -6);

  // Left and top go down, right and bottom go up, so the result covers the original.
  ExpectEdges(PRect(0, 0, 0.5f, 1.5f).RoundOut(), 0, 0, 1, 2);
  ExpectEdges(PRect(-0.5f, -1.2f, 3.1f, 4).RoundOut(), -1, -2, 4, 4);
  ExpectDefault(PRect().RoundOut());
}

TEST(Geometry, FitIn) {
  // Wider than the frame: fits its width; taller: fits its height.
  ExpectEdges(PRect(0, 0, 4, 2).FitIn(PRect(0, 0, 10, 10)), 0, 2.5f, 10, 7.5f);
  ExpectEdges(PRect(0, 0, 10, 20).FitIn(PRect(0, 0, 100, 100)), 25, 0, 75, 100);
  // A point cannot be scaled; it stays centred instead of turning into NaN.
  PRect dot = PRect(0, 0, 0, 0).FitIn(PRect(0, 0, 10, 10));
  ExpectEdges(dot, 5, 5, 5, 5);
}

TEST(Geometry, ConstrainSize) {
  const PRect limits(10, 50, 20, 40);  // width 10..50, height 20..40
  // Left and top stay fixed: the width of 2 is raised to 10, so right becomes 11, and the height
  // of 2 to 20, so bottom becomes 22.
  ExpectEdges(PRect(1, 2, 3, 4).ConstrainSize(limits), 1, 2, 11, 22);
  ExpectEdges(PRect(1, 2, 101, 102).ConstrainSize(limits), 1, 2, 51, 42);
  ExpectEdges(PRect(1, 2, 31, 32).ConstrainSize(limits), 1, 2, 31, 32);
  // An invalid rectangle passes through unchanged instead of being given a size.
  ExpectEdges(PRect(5, 5, 1, 1).ConstrainSize(limits), 5, 5, 1, 1);
}

TEST(Geometry, KeepInside) {
  const PRect frame(0, 0, 100, 100);
  ExpectEdges(PRect(90, 0, 110, 10).KeepInside(frame), 80, 0, 100, 10);
  // Too wide for the frame, it keeps its width of 150, lines up on the left and sticks out on the
  // right.
  ExpectEdges(PRect(-20, 0, 130, 10).KeepInside(frame), 0, 0, 150, 10);
  ExpectEdges(PRect(10, -5, 20, 5).KeepInside(frame), 10, 0, 20, 10);
  ExpectEdges(PRect(10, 95, 20, 120).KeepInside(frame), 10, 75, 20, 100);
}

TEST(Geometry, ConstrainPointAndDistance) {
  PRect r(0, 0, 10, 10);
  PPoint p(15, -3);
  // The point is clamped in place as well as returned. It may land on the right edge, which
  // Contains would call outside.
  EXPECT_EQ(r.ConstrainPoint(p), PPoint(10, 0));
  EXPECT_EQ(p, PPoint(10, 0));

  struct Case {
    float x, y, distance;
  };
  // (10, 5) has distance 0 although it is not contained; (13, 14) is 3 and 4 away, hence 5.
  const Case cases[] = {
      {5, 5, 0}, {0, 0, 0}, {-3, 5, 3}, {10, 5, 0}, {13, 14, 5}, {5, 12, 2}, {-3, -4, 5},
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(r.DistanceTo(PPoint(c.x, c.y)), c.distance) << c.x << "," << c.y;
}
