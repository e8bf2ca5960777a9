/*
 * Edits a curve's points in place: selecting, dragging, drawing lines, thinning duplicates and
 * randomizing. A drag has two stages, where a Begin call stores each point's starting tick and
 * value (or log tension) in the point itself and the move calls then recompute from that store, so
 * repeated moves do not accumulate. Edits that can change the sampled curve end by marking the
 * cache stale, while selection touches only flags. Several edits delete by compacting the array in
 * place with a `kept` write index and then dropping the leftover tail.
 */
#include <algorithm>
#include <cmath>

#include "framework/support/Random.h"
#include "music/notes/automation/AutomationCurve.h"

namespace {
constexpr uint8_t kMarks = AutomationCurve::kPointSelected | AutomationCurve::kPointMarked;
constexpr float kTensionLogLimit = 3.5f;

int32_t ClampTick(int64_t tick) {
  return int32_t(std::clamp<int64_t>(tick, INT32_MIN, INT32_MAX));
}

bool IsSelected(const AutomationPoint& p) {
  return (p.flags & AutomationCurve::kPointSelected) != 0;
}

float LineValue(int64_t tick_a, float value_a, int64_t tick_b, float value_b, int64_t tick) {
  if (tick_a == tick_b) return value_b;
  return float(value_a + (double(value_b) - value_a) * double(tick - tick_a) / double(tick_b - tick_a));
}
}  // namespace

// The knob's middle is neutral: 0.5 gives exp(0) = 1, a straight segment. The ends 0 and 1 give
// about 0.03 and 33.1, which are reciprocals.
float TensionFromKnob(float x) {
  return std::exp(std::clamp(7.0f * x - kTensionLogLimit, -kTensionLogLimit, kTensionLogLimit));
}

void AutomationCurve::ApplyLevel(const AutomationPoint& point) const {
  if (controller != kNoteLevels || level_sink == nullptr) return;
  level_sink(point, int32_t(point.value * 127.0f));
}

// The sort has to be stable: among points at one tick the last one holds from there on, so
// swapping equal ticks would change the curve.
void AutomationCurve::SortPoints() {
  AutomationPoint* items = points.Items();
  std::stable_sort(items, items + points.CountItems(),
                   [](const AutomationPoint& a, const AutomationPoint& b) { return a.tick < b.tick; });
}

void AutomationCurve::RemovePointsBetween(int32_t from, int32_t to) {
  points.RemoveIf([from, to](const AutomationPoint* p) { return p->tick >= from && p->tick <= to; });
  Invalidate();
}

void AutomationCurve::ResetTo(int32_t tick, float value, float tension, uint8_t shape) {
  Clear();
  SetPoint(tick, value, tension, shape);
}

void AutomationCurve::DeselectAll() {
  for (int32_t i = 0; i < points.CountItems(); i++) points[i].flags &= uint8_t(~kMarks);
}

namespace {
template <typename Fits>
void SelectWhere(TArray<AutomationPoint>& points, int32_t end, int32_t start, bool clear_others,
                 Fits fits) {
  for (int32_t i = 0; i < points.CountItems(); i++) {
    AutomationPoint& p = points[i];
    // An end below start lifts only the tick condition; the value test still applies. Equal bounds
    // match that exact tick, since a half-open range would be empty.
    const bool in =
        (end < start || (start == end ? p.tick == start : p.tick >= start && p.tick < end)) &&
        fits(p.value);
    if (in)
      p.flags |= AutomationCurve::kPointSelected;
    else if (clear_others)
      p.flags &= uint8_t(~kMarks);
  }
}
}  // namespace

void AutomationCurve::SelectRange(int32_t end, int32_t start, bool clear_others) {
  SelectWhere(points, end, start, clear_others, [](float) { return true; });
}

void AutomationCurve::SelectRect(int32_t end, int32_t start, float value_a, float value_b,
                                 bool clear_others) {
  SelectWhere(points, end, start, clear_others, [value_a, value_b](float v) {
    return value_a == value_b ? v == value_a : v >= value_a && v < value_b;
  });
}

// Must run before MoveSelectedValues or MoveSelectedTicks, with the same selection: a point
// skipped here keeps whatever start an earlier drag left in it.
void AutomationCurve::BeginDrag(bool selected_only) {
  for (int32_t i = 0; i < points.CountItems(); i++) {
    AutomationPoint& p = points[i];
    if (selected_only && !IsSelected(p)) continue;
    p.start_tick = p.tick;
    p.start_value = p.value;
  }
}

void AutomationCurve::BeginTensionDrag(bool selected_only) {
  for (int32_t i = 0; i < points.CountItems(); i++) {
    AutomationPoint& p = points[i];
    if (selected_only && !IsSelected(p)) continue;
    p.start_tick = p.tick;
    // Shares start_value with BeginDrag, so a value drag needs its own BeginDrag after a tension
    // drag. A tension of 0 or less has no logarithm and starts at the lower limit.
    p.start_value = p.tension > 0.0f ? std::log(p.tension) : -kTensionLogLimit;
  }
}

void AutomationCurve::MoveSelectedValues(bool selected_only, float delta, bool snap,
                                         float snap_range, float low, float high, int32_t mode) {
  static const float kSnaps[] = {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f};
  const int32_t n = points.CountItems();
  for (int32_t i = 0; i < n; i++) {
    AutomationPoint& p = points[i];
    if (selected_only && !IsSelected(p)) continue;
    // With a start of 0.45, a delta of 0.03 and a snap range of 0.05, 0.48 becomes 0.5.
    float v = p.start_value + delta;
    if (snap) {
      for (float target : kSnaps)
        if (std::fabs(v - target) <= snap_range) v = target;
    }
    // Clamping comes after snapping, so the bounds win: with low at 0, a value snapped to -0.5
    // ends at 0. low must not exceed high.
    p.value = std::clamp(v, low, high);
    ApplyLevel(p);
  }
  // Runs after the loop so that the copied end already has its final value. The ends are tied
  // whether or not they are selected.
  if (n > 1 && mode == kCopyLastToFirst) points[0].value = points[n - 1].value;
  if (n > 1 && mode == kCopyFirstToLast) points[n - 1].value = points[0].value;
  Invalidate();
}

void AutomationCurve::ChangeSelectedTension(bool selected_only, float delta) {
  const int32_t n = points.CountItems();
  for (int32_t i = 0; i < n; i++) {
    AutomationPoint& p = points[i];
    if (selected_only && !IsSelected(p)) continue;
    // Flat segments and the last point count as not rising. From tension 1 (log 0), a delta of 0.7
    // gives about 0.5 on a rising segment and about 2 on a falling one.
    const bool rising = i + 1 < n && points[i + 1].value > p.value;
    const float log_tension = rising ? p.start_value - delta : p.start_value + delta;
    p.tension = std::exp(std::clamp(log_tension, -kTensionLogLimit, kTensionLogLimit));
  }
  Invalidate();
}

void AutomationCurve::MoveSelectedTicks(bool selected_only, int32_t delta, int32_t first_tick,
                                        int32_t last_tick, int32_t end, bool keep_order) {
  const int32_t n = points.CountItems();
  // Converts the absolute end to a relative tick: end 960 with origin 480 gives 480. An end before
  // the origin gives 0, which keeps the clamp's bounds in order.
  const int64_t limit = std::max<int64_t>(0, int64_t(end) - origin);
  for (int32_t i = 0; i < n; i++) {
    AutomationPoint& p = points[i];
    if (selected_only && !IsSelected(p)) continue;
    int64_t tick = int64_t(p.start_tick) + delta;
    if (i == 0 && first_tick != -1) tick = first_tick;
    if (i == n - 1 && last_tick != -1) tick = last_tick;
    p.tick = int32_t(std::clamp<int64_t>(tick, 0, limit));
  }
  // Without the sort, a dragged point may sit out of order in the list but keeps its index.
  // RemoveUnordered can then remove the points it passed.
  if (keep_order) SortPoints();
  Invalidate();
}

void AutomationCurve::DrawLine(int32_t tick_a, float value_a, int32_t tick_b, float value_b) {
  // The arguments are absolute and the points relative, so the line is moved to the points' ticks
  // once, before the loop.
  const int64_t a = int64_t(tick_a) - origin;
  const int64_t b = int64_t(tick_b) - origin;
  const int64_t low = std::min(a, b);
  const int64_t high = std::max(a, b);
  for (int32_t i = 0; i < points.CountItems(); i++) {
    AutomationPoint& p = points[i];
    if (p.tick < low || p.tick > high) continue;
    p.value = LineValue(a, value_a, b, value_b, p.tick);
    ApplyLevel(p);
  }
  Invalidate();
}

void AutomationCurve::DrawGridLine(int32_t tick_a, float value_a, int32_t tick_b, float value_b,
                                   int32_t step, bool with_data) {
  if (step < 1) step = 1;
  const int64_t a = tick_a;
  const int64_t b = tick_b;
  const int64_t low = std::min(a, b);
  const int64_t high = std::max(a, b);
  // The grid is counted from absolute tick 0, not from the curve's origin, so points are converted
  // before each test.
  auto on_grid = [step](int64_t tick) { return tick % step == 0; };
  points.RemoveIf([&](const AutomationPoint* p) {
    const int64_t t = int64_t(p->tick) + origin;
    return t >= low && t <= high && !on_grid(t);
  });
  for (int32_t i = 0; i < points.CountItems(); i++) {
    AutomationPoint& p = points[i];
    const int64_t t = int64_t(p.tick) + origin;
    if (t < low || t > high) continue;
    p.value = LineValue(a, value_a, b, value_b, t);
    ApplyLevel(p);
  }
  // Rounds up to the first grid tick in the range. Division truncates toward zero, so only
  // positive values need the extra step: with step 48, 100 starts at 144 and -100 at -96.
  int64_t t = low % step == 0 ? low : (low / step + (low > 0 ? 1 : 0)) * step;
  for (; t <= high; t += step) {
    const int32_t relative = ClampTick(t - origin);
    // Points already at this tick got the line's value in the loop above, so adding another would
    // double them.
    if (IndexOfPoint(relative) >= 0) continue;
    const float v = LineValue(a, value_a, b, value_b, t);
    if (with_data)
      SetPointWithData(relative, v, false, nullptr, nullptr, 0);
    else
      SetPoint(relative, v, 1.0f, kShapePower);
  }
  Invalidate();
}

// Clearing the range inclusively first matters because SetPoint inserts beside a point at the same
// tick rather than replacing it. With equal ticks, only value_a is set.
void AutomationCurve::SetSpan(int32_t tick_a, float value_a, int32_t tick_b, float value_b) {
  RemovePointsBetween(std::min(tick_a, tick_b), std::max(tick_a, tick_b));
  SetPoint(tick_a, value_a, 1.0f);
  if (tick_b != tick_a) SetPoint(tick_b, value_b, 1.0f);
}

void AutomationCurve::RemoveBetween(int32_t* index_a, int32_t* index_b) {
  const int32_t n = points.CountItems();
  if (*index_a < 0 || *index_a >= n || *index_b < 0 || *index_b >= n) return;
  // Remembers which argument came first so the new positions go back to the right one. With a = 5,
  // b = 2 and both points between them removed, a becomes 3 and b stays 2.
  const bool a_first = *index_a <= *index_b;
  const int32_t low = std::min(points[*index_a].tick, points[*index_b].tick);
  const int32_t high = std::max(points[*index_a].tick, points[*index_b].tick);
  const int32_t first = std::min(*index_a, *index_b);
  const int32_t second = std::max(*index_a, *index_b);
  int32_t kept = 0;
  int32_t new_first = first;
  int32_t new_second = second;
  AutomationPoint* items = points.Items();
  for (int32_t i = 0; i < n; i++) {
    // The test is on ticks, not indices, so other points sharing a tick with either end stay.
    if (i != first && i != second && items[i].tick > low && items[i].tick < high) continue;
    if (i == first) new_first = kept;
    if (i == second) new_second = kept;
    items[kept++] = items[i];
  }
  while (points.CountItems() > kept) points.RemoveAt(points.CountItems() - 1);
  *index_a = a_first ? new_first : new_second;
  *index_b = a_first ? new_second : new_first;
  Invalidate();
}

void AutomationCurve::Resample() {
  Sample(origin);
  TArray<CurveSample> taken = samples;
  points.MakeEmpty();
  for (int32_t i = 0; i < taken.CountItems(); i++) {
    // Each new point starts zeroed, so selection and attached pointers do not survive resampling.
    AutomationPoint p{};
    p.tick = taken[i].tick;
    p.value = taken[i].value;
    points.Append(p);
  }
  Invalidate();
}

// Ticks and values stay as they are, but selection and attachments go along with the shapes. The
// attached objects are only detached, as the curve does not own them.
void AutomationCurve::ResetShapes() {
  for (int32_t i = 0; i < points.CountItems(); i++) {
    AutomationPoint& p = points[i];
    p.shape = kShapePower;
    p.flags = 0;
    p.object = nullptr;
    p.data = nullptr;
    p.tension = 1.0f;
  }
  Invalidate();
}

// Sampled-event lanes (bit 7, not the fixed positions) keep one point a
// tick: of each equal-tick pair the higher value stays, with the other's
// selection. Other lanes first lose points repeating the value before them
// at the same tick, then every run at one tick is cut to its first and last.
bool AutomationCurve::RemoveDuplicates() {
  const int32_t before = points.CountItems();
  // Both branches compare neighbours only, so equal ticks must be adjacent, as they are in a list
  // ordered by tick.
  AutomationPoint* items = points.Items();
  int32_t kept = 0;
  if ((density & kDensityEvents) && density != kDensityFixedEvents) {
    for (int32_t i = 0; i < before; i++) {
      if (kept > 0 && items[kept - 1].tick == items[i].tick) {
        // The marks of both points are gathered before the overwrite below, which would otherwise
        // lose those of the replaced point.
        const uint8_t marks = uint8_t((items[kept - 1].flags | items[i].flags) & kMarks);
        if (items[i].value > items[kept - 1].value) items[kept - 1] = items[i];
        items[kept - 1].flags |= marks;
        continue;
      }
      items[kept++] = items[i];
    }
  } else {
    for (int32_t i = 0; i < before; i++) {
      if (kept > 0 && items[kept - 1].tick == items[i].tick &&
          items[kept - 1].value == items[i].value)
        continue;
      items[kept++] = items[i];
    }
    const int32_t n = kept;
    kept = 0;
    for (int32_t i = 0; i < n; i++) {
      // Reading items[i - 1] during compaction is sound: a write lands at or before i, and reaches
      // i - 1 only when nothing has been dropped yet, leaving that item unchanged. Of ticks 10,
      // 10, 10, 20 only the second goes.
      const bool inner = i > 0 && i + 1 < n && items[i - 1].tick == items[i].tick &&
                         items[i + 1].tick == items[i].tick;
      if (!inner) items[kept++] = items[i];
    }
  }
  while (points.CountItems() > kept) points.RemoveAt(points.CountItems() - 1);
  Invalidate();
  return kept < before;
}

void AutomationCurve::Randomize(float amount, int32_t which, bool limit) {
  const int32_t n = points.CountItems();
  // The spread is proportional to the current value, so 0 stays 0. For 0.8 and amount 0.5 it is
  // 0.2, and draws of 0, 0.5 and 1 give 0.6, 0.8 and 1.0.
  auto around = [amount](float current) {
    const float spread = current * amount * 0.5f;
    return current + (RandomFloat() * 2.0f - 1.0f) * spread;
  };
  for (int32_t i = 0; i < n; i++) {
    AutomationPoint& p = points[i];
    if (which & kRandomValue) {
      p.value = std::max(0.0f, around(p.value));
      if (limit) p.value = std::min(p.value, 1.0f);
    }
    // The first and last points keep their ticks, so the curve's extent does not change.
    if ((which & kRandomTick) && i > 0 && i + 1 < n) {
      // The previous point may already have moved in this pass. Clamping between its new tick and
      // the next point's current one keeps the list in order.
      const int32_t previous = points[i - 1].tick;
      const int32_t next = points[i + 1].tick;
      const float spread = float(int64_t(next) - previous) * amount * 0.5f;
      float offset = (RandomFloat() * 2.0f - 1.0f) * spread;
      if (!std::isfinite(offset)) offset = 0.0f;
      // Bounds the float before the int64 conversion, which is undefined for values out of range.
      offset = std::clamp(offset, -4.0e9f, 4.0e9f);
      const int64_t tick = int64_t(p.tick) + int64_t(offset);
      p.tick = int32_t(std::clamp<int64_t>(tick, previous, next));
    }
    if (which & kRandomTension) {
      p.tension = std::max(0.0f, around(p.tension));
      if (limit) p.tension = std::min(p.tension, 1.0f);
    }
  }
  Invalidate();
}

// Expects the other points to be in order. For ticks 0, 200, 100, 400 and index 2, the point at
// 200 goes and 1 is returned. Points at an equal tick stay, and an index out of range comes back
// unchanged.
int32_t AutomationCurve::RemoveUnordered(int32_t index) {
  const int32_t n = points.CountItems();
  if (index < 0 || index >= n) return index;
  const int32_t tick = points[index].tick;
  AutomationPoint* items = points.Items();
  int32_t kept = 0;
  int32_t moved = index;
  for (int32_t i = 0; i < n; i++) {
    if (i < index && items[i].tick > tick) continue;
    if (i > index && items[i].tick < tick) continue;
    if (i == index) moved = kept;
    items[kept++] = items[i];
  }
  while (points.CountItems() > kept) points.RemoveAt(points.CountItems() - 1);
  Invalidate();
  return moved;
}
