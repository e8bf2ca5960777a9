#include <gtest/gtest.h>

#include <string>

#include "music/notes/automation/AutomationCurve.h"

namespace {

AutomationCurve Curve(std::initializer_list<std::pair<int32_t, float>> points) {
  AutomationCurve curve(AutomationCurve::kParameterEnvelope);
  for (const auto& p : points) curve.SetPoint(p.first, p.second);
  return curve;
}

// "tick:value" per point, in order.
std::string Points(const AutomationCurve& curve) {
  std::string out;
  for (int32_t i = 0; i < curve.CountPoints(); i++) {
    if (i) out += " ";
    char part[48];
    snprintf(part, sizeof part, "%d:%g", curve.PointAt(i).tick, double(curve.PointAt(i).value));
    out += part;
  }
  return out;
}

TEST(AutomationCurveEdits, ValueAtHoldsEndsAndInterpolates) {
  EXPECT_EQ(AutomationCurve().ValueAt(100), 0.0f);
  const AutomationCurve curve = Curve({{100, 0.2f}, {300, 0.6f}, {300, 1.0f}});
  struct Case {
    int32_t tick;
    float value;
  };
  const Case cases[] = {{INT32_MIN, 0.2f}, {0, 0.2f},   {100, 0.2f},      {200, 0.4f},
                        {299, 0.598f},     {300, 1.0f}, {INT32_MAX, 1.0f}};
  for (const Case& c : cases) EXPECT_NEAR(curve.ValueAt(c.tick), c.value, 1e-6) << c.tick;
}

TEST(AutomationCurveEdits, ReplacePointKeepsOnePerTick) {
  AutomationCurve curve = Curve({{0, 0.0f}, {100, 0.1f}, {100, 0.2f}, {200, 0.3f}});
  EXPECT_EQ(curve.ReplacePoint(100, 0.5f), 1);
  EXPECT_EQ(Points(curve), "0:0 100:0.5 200:0.3");
  EXPECT_EQ(curve.ReplacePoint(50, 0.7f), 1);
  EXPECT_EQ(Points(curve), "0:0 50:0.7 100:0.5 200:0.3");
  EXPECT_EQ(curve.AppendUnsorted(10, 0.9f, 77), 4);
  EXPECT_EQ(curve.PointAt(4).data_offset, 77);
  EXPECT_TRUE(curve.RemovePointAt(4));
  EXPECT_FALSE(curve.RemovePointAt(4));
}

TEST(AutomationCurveEdits, RangeEdits) {
  const auto base = [] { return Curve({{0, 0.0f}, {100, 0.1f}, {200, 0.2f}, {300, 0.3f}}); };
  AutomationCurve shifted = base();
  shifted.ShiftPointsAfter(100, 50);
  EXPECT_EQ(Points(shifted), "0:0 100:0.1 250:0.2 350:0.3");
  AutomationCurve back = base();
  back.ShiftPointsAfter(100, -250);  // passes earlier points: order kept by tick
  EXPECT_EQ(Points(back), "-50:0.2 0:0 50:0.3 100:0.1");

  AutomationCurve removed = base();
  removed.RemoveRange(100, 100);  // (100, 200]
  EXPECT_EQ(Points(removed), "0:0 100:0.1 200:0.3");

  AutomationCurve doubled = base();
  doubled.DuplicateRange(100, 100);  // [100, 200) repeated
  EXPECT_EQ(Points(doubled), "0:0 100:0.1 200:0.1 300:0.2 400:0.3");

  AutomationCurve copied = base();
  copied.CopyRange(0, 200, 250);
  EXPECT_EQ(Points(copied), "0:0 100:0.1 200:0.2 250:0 300:0.3 350:0.1");
  AutomationCurve over = base();
  over.CopyRange(0, 101, 200);  // lands on 200 and 300, replacing them
  EXPECT_EQ(Points(over), "0:0 100:0.1 200:0 300:0.1");

  AutomationCurve edge = Curve({{INT32_MAX - 10, 1.0f}});
  edge.ShiftPointsAfter(0, 100);
  EXPECT_EQ(edge.PointAt(0).tick, INT32_MAX);
}

}  // namespace
