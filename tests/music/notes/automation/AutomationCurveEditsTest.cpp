/*
 * Exercises the edits made to an automation curve, from single points through time ranges,
 * selections and drags to line drawing, thinning and resampling. Most checks build a curve from
 * tick and value pairs, apply an edit and compare the whole curve as one string, so a lost, extra
 * or misplaced point fails the same comparison. Selection is compared likewise, one character per
 * point. Many steps continue on the curve the previous step left, so they cannot be reordered
 * freely, and a drag first captures the values its moves build on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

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
    // %g prints at most six significant digits, which hides float noise: 0.1f prints as 0.1 and
    // one sixth as 0.166667.
    snprintf(part, sizeof part, "%d:%g", curve.PointAt(i).tick, double(curve.PointAt(i).value));
    out += part;
  }
  return out;
}

TEST(AutomationCurveEdits, ValueAtHoldsEndsAndInterpolates) {
  EXPECT_EQ(AutomationCurve().ValueAt(100), 0.0f);
  // Two points share tick 300, which makes a jump. Tick 299 still heads for the first of them, 0.2
  // + 0.4 * 199 / 200 = 0.598, while tick 300 takes the value of the last, 1.0.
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
  // Both points at tick 100 collapse into one, and the result is the index where the point ends
  // up. Tick 50 has no point yet, so there the same call inserts one.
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
  // The source is [0, 200), so the point at 200 is not copied. The old point at 300 survives
  // although it lies between the copies at 250 and 350.
  copied.CopyRange(0, 200, 250);
  EXPECT_EQ(Points(copied), "0:0 100:0.1 200:0.2 250:0 300:0.3 350:0.1");
  AutomationCurve over = base();
  over.CopyRange(0, 101, 200);  // lands on 200 and 300, replacing them
  EXPECT_EQ(Points(over), "0:0 100:0.1 200:0 300:0.1");

  // The sum would pass the largest int32_t by 90, so the tick has to stop there instead of
  // wrapping to a negative one.
  AutomationCurve edge = Curve({{INT32_MAX - 10, 1.0f}});
  edge.ShiftPointsAfter(0, 100);
  EXPECT_EQ(edge.PointAt(0).tick, INT32_MAX);
}

}  // namespace

namespace {

std::string Selected(const AutomationCurve& curve) {
  std::string out;
  for (int32_t i = 0; i < curve.CountPoints(); i++)
    out += (curve.PointAt(i).flags & AutomationCurve::kPointSelected) ? "x" : ".";
  return out;
}

TEST(AutomationCurveEdits, SelectionAndDrags) {
  AutomationCurve curve = Curve({{0, 0.1f}, {100, 0.48f}, {200, 0.97f}, {300, 0.2f}});
  // The end comes first, the start second, and the end is exclusive: this covers [100, 200).
  curve.SelectRange(200, 100, true);
  EXPECT_EQ(Selected(curve), ".x..");
  curve.SelectRange(100, 100, true);
  EXPECT_EQ(Selected(curve), ".x..");
  curve.SelectRange(0, 300, true);  // end below start: every point
  EXPECT_EQ(Selected(curve), "xxxx");
  // The lower value bound is inclusive and the upper one exclusive, so 0.2 is taken and 0.97 is
  // not. With true the earlier selection is dropped; with false, below, it stays, and equal bounds
  // pick exactly that value.
  curve.SelectRect(400, 0, 0.2f, 0.97f, true);
  EXPECT_EQ(Selected(curve), ".x.x");
  curve.SelectRect(400, 0, 0.97f, 0.97f, false);
  EXPECT_EQ(Selected(curve), ".xxx");
  curve.DeselectAll();
  EXPECT_EQ(Selected(curve), "....");

  curve.SelectRange(300, 100, true);  // 100 and 200
  curve.BeginDrag(true);
  // 0.05 is not a step to round to: the nearest multiple for 0.97 would be 0.95, yet that point
  // lands on 1. Both values lie within 0.05 of where they end.
  curve.MoveSelectedValues(true, 0.0f, true, 0.05f, 0.0f, 1.0f, 0);
  EXPECT_EQ(Points(curve), "0:0.1 100:0.5 200:1 300:0.2");
  // Computed from the captured values, not from the last move.
  curve.MoveSelectedValues(true, 0.1f, false, 0.0f, 0.0f, 1.0f, 0);
  // The repeated move must change nothing: 0.48 + 0.1 is 0.58 both times, and 0.97 + 0.1 is cut to
  // the upper limit 1.
  curve.MoveSelectedValues(true, 0.1f, false, 0.0f, 0.0f, 1.0f, 0);
  EXPECT_EQ(Points(curve), "0:0.1 100:0.58 200:1 300:0.2");
  curve.MoveSelectedValues(true, 0.0f, false, 0.0f, 0.0f, 1.0f,
                           AutomationCurve::kCopyLastToFirst);
  EXPECT_EQ(curve.PointAt(0).value, 0.2f);

  curve.points[0].tension = 2.0f;  // a rising segment
  curve.points[3].tension = 0.5f;
  curve.BeginTensionDrag(false);
  curve.ChangeSelectedTension(false, 0.0f);
  EXPECT_NEAR(curve.PointAt(0).tension, 2.0f, 1e-5f);
  // The natural logarithm of the tension is held between -3.5 and 3.5, so a change of 10 ends at a
  // limit whichever way it goes.
  curve.ChangeSelectedTension(false, 10.0f);
  EXPECT_NEAR(curve.PointAt(0).tension, std::exp(-3.5f), 1e-5f);  // rising: minus
  EXPECT_NEAR(curve.PointAt(3).tension, std::exp(3.5f), 1e-3f);
  EXPECT_NEAR(TensionFromKnob(0.5f), 1.0f, 1e-6f);
  EXPECT_NEAR(TensionFromKnob(2.0f), std::exp(3.5f), 1e-3f);

  // Ticks: moved past a neighbour, kept within the end, put back in order.
  AutomationCurve ticks = Curve({{0, 0.0f}, {100, 0.1f}, {200, 0.2f}});
  ticks.SelectRange(101, 100, true);
  ticks.BeginDrag(true);
  ticks.MoveSelectedTicks(true, 150, -1, -1, 10000, true);
  EXPECT_EQ(Points(ticks), "0:0 200:0.2 250:0.1");
  // The first move took the point from index 1 to index 2, and this one must still find it. 100 +
  // 50000 stops at the end, 1000.
  ticks.MoveSelectedTicks(true, 50000, -1, -1, 1000, true);
  EXPECT_EQ(Points(ticks), "0:0 200:0.2 1000:0.1");
}

TEST(AutomationCurveEdits, SpansLinesAndRemovals) {
  AutomationCurve shifted = Curve({{1000, 0.1f}, {1001, 0.2f}});
  shifted.ShiftPoints(1000, 256);
  EXPECT_EQ(Points(shifted), "1000:0.1 1257:0.2");

  AutomationCurve curve = Curve({{0, 0.0f}, {100, 0.3f}, {200, 0.3f}, {300, 0.9f}});
  curve.RemovePointsBetween(100, 200);
  EXPECT_EQ(Points(curve), "0:0 300:0.9");
  curve.SetSpan(250, 0.4f, 50, 0.8f);
  EXPECT_EQ(Points(curve), "0:0 50:0.8 250:0.4 300:0.9");
  curve.origin = 1000;
  // With the origin at 1000, ticks 1300 and 1000 mean 300 and 0 in the curve. Points already
  // between the ends stay and take the line's value, 50 / 300 = 0.166667 at tick 50.
  curve.DrawLine(1300, 1.0f, 1000, 0.0f);  // absolute ticks
  EXPECT_EQ(Points(curve), "0:0 50:0.166667 250:0.833333 300:1");

  AutomationCurve grid = Curve({{0, 0.0f}, {30, 0.5f}, {64, 0.5f}, {200, 0.5f}});
  grid.DrawGridLine(0, 0.0f, 128, 1.0f, 64, false);
  EXPECT_EQ(Points(grid), "0:0 64:0.5 128:1 200:0.5");

  AutomationCurve between = Curve({{0, 0.0f}, {10, 0.1f}, {20, 0.2f}, {30, 0.3f}});
  int32_t a = 3;
  int32_t b = 0;
  // The indices may come in reverse order and are updated in place: with ticks 10 and 20 gone, the
  // point at index 3 is now at 1.
  between.RemoveBetween(&a, &b);
  EXPECT_EQ(Points(between), "0:0 30:0.3");
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);

  // A point dragged to 25 removes the ones it passed.
  AutomationCurve unordered = Curve({{0, 0.0f}, {10, 0.1f}, {20, 0.2f}, {30, 0.3f}});
  unordered.points[1].tick = 25;
  EXPECT_EQ(unordered.RemoveUnordered(1), 1);
  EXPECT_EQ(Points(unordered), "0:0 25:0.1 30:0.3");

  AutomationCurve reset = Curve({{5, 0.5f}});
  reset.points[0].shape = 4;
  reset.points[0].flags = AutomationCurve::kPointSelected;
  reset.ResetShapes();
  EXPECT_EQ(reset.PointAt(0).shape, 0);
  EXPECT_EQ(reset.PointAt(0).flags, 0);
  reset.ResetTo(7, 0.25f);
  EXPECT_EQ(Points(reset), "7:0.25");
}

TEST(AutomationCurveEdits, RemoveDuplicates) {
  struct Case {
    uint8_t density;
    std::vector<std::pair<int32_t, float>> points;
    const char* left;
  };
  // The density picks which points of a shared tick survive. At 16 the first and last stay if
  // their values differ, since the curve arrives at one and leaves from the other; 0.2 and 0.3
  // between them go. At 0x80 the last one stays, at 0xC0 both do. Equal values at different ticks
  // are not duplicates.
  const Case cases[] = {
      {16, {{0, 0.1f}, {0, 0.1f}, {10, 0.2f}}, "0:0.1 10:0.2"},
      {16, {{0, 0.1f}, {0, 0.2f}, {0, 0.3f}, {0, 0.4f}, {10, 0.5f}}, "0:0.1 0:0.4 10:0.5"},
      {0x80, {{0, 0.3f}, {0, 0.6f}, {10, 0.2f}}, "0:0.6 10:0.2"},
      {0xC0, {{0, 0.3f}, {0, 0.6f}, {10, 0.2f}}, "0:0.3 0:0.6 10:0.2"},
      {16, {{0, 0.1f}, {10, 0.1f}}, "0:0.1 10:0.1"},
  };
  for (const Case& c : cases) {
    AutomationCurve curve(7);
    curve.density = c.density;
    for (const auto& p : c.points) curve.SetPoint(p.first, p.second);
    const bool removed = curve.RemoveDuplicates();
    EXPECT_EQ(Points(curve), c.left) << int(c.density);
    EXPECT_EQ(removed, int32_t(c.points.size()) != curve.CountPoints());
  }
  // The surviving event keeps the other's selection.
  AutomationCurve events(7);
  events.density = 0x80;
  events.SetPoint(0, 0.3f, 1.0f, 0, true);
  events.SetPoint(0, 0.6f);
  events.RemoveDuplicates();
  EXPECT_EQ(Selected(events), "x");
}

TEST(AutomationCurveEdits, RandomizeResampleAndLevels) {
  AutomationCurve curve = Curve({{0, 0.8f}, {100, 0.9f}, {200, 0.5f}});
  for (int32_t round = 0; round < 50; round++) {
    curve.Randomize(1.0f, AutomationCurve::kRandomValue | AutomationCurve::kRandomTick, true);
    for (int32_t i = 0; i < 3; i++) {
      EXPECT_GE(curve.PointAt(i).value, 0.0f);
      EXPECT_LE(curve.PointAt(i).value, 1.0f);
    }
    EXPECT_EQ(curve.PointAt(0).tick, 0);
    EXPECT_EQ(curve.PointAt(2).tick, 200);
    EXPECT_GE(curve.PointAt(1).tick, 0);
    EXPECT_LE(curve.PointAt(1).tick, 200);
  }

  AutomationCurve ramp(7);
  ramp.density = 4;
  // Tension 2 squares the position in the segment: tick 16 is a quarter of 64 and gives 0.0625.
  // Resampling puts this bend into the values, and the new point checked below no longer carries
  // the tension.
  ramp.SetPoint(0, 0.0f, 2.0f);
  ramp.SetPoint(64, 1.0f);
  ramp.Resample();
  EXPECT_EQ(Points(ramp), "0:0 16:0.0625 32:0.25 48:0.5625 64:1");
  EXPECT_EQ(ramp.PointAt(1).tension, 0.0f);

  // A note-level lane hands every changed point to its notes.
  static std::vector<int32_t> levels;
  levels.clear();
  AutomationCurve lane(AutomationCurve::kNoteLevels);
  lane.level_sink = [](const AutomationPoint&, int32_t level) { levels.push_back(level); };
  lane.SetPoint(0, 0.0f);
  lane.SetPoint(10, 0.0f);
  lane.DrawLine(0, 1.0f, 10, 0.5f);
  // 0.5 * 127 is 63.5 and is cut to 63. The two SetPoint calls made with the sink in place add no
  // levels.
  EXPECT_EQ(levels, (std::vector<int32_t>{127, 63}));
}

}  // namespace
