/*
 * Holds a controller's automation as points over time, evaluates the shaped segments between them
 * and turns the result into MIDI events. The lookups use binary search, so they depend on points
 * being sorted by tick; Insert keeps that order, while the append methods leave it to the caller.
 * Edits call Invalidate, and Sample rebuilds its list of tick and value pairs when samples_valid
 * no longer holds. RenderEvents locks the target list, clears the old events in the window, and
 * sends the samples that fall inside it through EncodeValue. Points and samples are relative to an
 * origin that the caller passes in.
 */
#include "music/notes/automation/AutomationCurve.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"
#include "music/notes/detail/MidiControllers.h"
#include "music/notes/MusicMath.h"
#include "music/notes/automation/MVMIDIEventList.h"

namespace {
constexpr int32_t kCurveTag = int32_t(FrameworkTag("Mcrv"));
constexpr int32_t kCurveVersion = 1;

// Tick sums are made in 64 bits and brought back here, so a point pushed past either end of the
// range stops there instead of wrapping round to the other side.
int32_t ClampTick(int64_t tick) {
  return int32_t(std::clamp<int64_t>(tick, INT32_MIN, INT32_MAX));
}

// Maps 0 .. 1 onto 0 .. 1. Tension above 1 starts slowly and tension below 1 is the mirror image:
// at x = 0.5, tension 2 gives 0.25 and tension 0.5 gives 0.75. A tension that is zero, negative or
// NaN becomes a jump just after the start, which also avoids dividing by zero. The negated
// comparisons are there to catch NaN.
float Power(float x, float tension) {
  if (!(x > 0.0f)) x = 0.0f;
  if (tension == 1.0f) return x;  // the straight segment, without pow
  if (tension >= 1.0f) return std::pow(x, tension);
  if (!(tension > 0.0f)) return x > 0.0f ? 1.0f : 0.0f;
  return 1.0f - std::pow(1.0f - x, 1.0f / tension);
}

// Two power curves that meet at the middle: tension 2 gives 0.125 at x = 0.25 and 0.875 at x =
// 0.75. Each half is scaled through d to its own 0 .. 1 range. A tension not above 0 turns into a
// jump at x = 0.5.
float SCurve(float x, float tension) {
  if (tension == 1.0f) return x;
  const float d = 2.0f * x;
  if (x >= 0.5f) {
    if (tension >= 1.0f) return 1.0f - 0.5f * std::pow(2.0f - d, tension);
    if (!(tension > 0.0f)) return 1.0f;
    return (std::pow(d - 1.0f, 1.0f / tension) + 1.0f) * 0.5f;
  }
  if (tension >= 1.0f) return 0.5f * std::pow(d, tension);
  if (!(tension > 0.0f)) return 0.0f;
  return (1.0f - std::pow(1.0f - d, 1.0f / tension)) * 0.5f;
}

// The shared bell, 0 outside -1 .. 1.
float Bell(float x) {
  // The accepted range maps to indexes 0 to 16384, with the centre at 8192, so the table must have
  // at least 16385 entries. Written this way, the test also turns NaN away before the cast.
  if (!(x >= -1.0f && x <= 1.0f)) return 0.0f;
  return SharedSincBellTable()[int32_t((x + 1.0f) * 8192.0f)];
}

// Scales 0 .. 1 to a whole number, rounding down: 0.5 at scale 127 gives 63. The result exceeds a
// byte at scale 16383, where the caller splits it. NaN gives 0.
int32_t ClampedByte(float value, float scale) {
  if (!(value > 0.0f)) return 0;
  if (value > 1.0f) value = 1.0f;
  return int32_t(scale * value);
}
}  // namespace

PString CurveDensityName(uint8_t density) {
  // The low densities are powers of two in ticks: density 0 is a grid of 1 tick and density 5 one
  // of 32 ticks, which is 1/32 of a 1024-tick whole note.
  static const char* const kGrids[] = {"Curves - 1/1024", "Curves - 1/512", "Curves - 1/256",
                                       "Curves - 1/128",  "Curves - 1/64",  "Curves - 1/32"};
  if (density <= 5) return PString(kGrids[density]);
  switch (density) {
    case AutomationCurve::kDensityAdaptiveLow: return PString("Curves - Automatic (low-density)");
    case AutomationCurve::kDensityAdaptiveMedium:
      return PString("Curves - Automatic (medium-density)");
    case AutomationCurve::kDensityAdaptiveHigh:
      return PString("Curves - Automatic (high-density)");
    default: break;
  }
  // Both top bits are tested together first, since a density with both set would also pass the
  // test for 0x80 alone.
  if ((density & 0xC0) == 0xC0) return PString("Individual events (fixed positions)");
  if (density & 0x80) return PString("Individual events");
  return PString("Invalid density!");
}

AutomationCurve::AutomationCurve(uint8_t controller) : controller(controller) {
  if (controller == kParameterEnvelope)
    density = 18;
  else if (controller == kNoteLevels)
    density = 0xC0;
  else
    density = kDefaultDensity;
  // Balance (8), pan (10) and pitch bend rest at the centre of their range rather than at its
  // bottom.
  if (controller == 8 || controller == 10 || controller == kPitchBend) default_value = 0.5f;
  points.SetGrowStep(kPointGrowStep);
}

AutomationCurve::AutomationCurve(const AutomationCurve& other) : AutomationCurve(other.controller) {
  CopyFrom(other);
}

AutomationCurve& AutomationCurve::operator=(const AutomationCurve& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

void AutomationCurve::CopyFrom(const AutomationCurve& other) {
  if (this == &other) return;
  controller = other.controller;
  density = other.density;
  channel = other.channel;
  origin = other.origin;
  flags = other.flags;
  default_value = other.default_value;
  points = other.points;
  points.SetGrowStep(kPointGrowStep);
  samples.SetGrowStep(kSampleGrowStep);
  Invalidate();
}

void AutomationCurve::Clear() {
  points.MakeEmpty();
  Invalidate();
}

void AutomationCurve::Release() {
  // fetch_sub returns the count before the decrement, so 1 means this was the last reference. The
  // acquire and release ordering makes changes by other owners visible before the delete. The
  // object must come from new, and the caller must not touch it afterwards.
  if (references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

int32_t AutomationCurve::InsertionIndex(int32_t tick) const {
  const int32_t n = points.CountItems();
  if (n == 0) return 0;
  // Handled here because IndexBefore answers 0 both for a tick before the first point and for one
  // on it. For ticks 0, 100, 100, 200, a new point at 100 gets index 3, behind its equals.
  if (tick < points[0].tick) return 0;
  if (tick >= points[n - 1].tick) return n;
  bool between = false;
  return IndexBefore(tick, &between) + 1;
}

int32_t AutomationCurve::Insert(const AutomationPoint& point) {
  const int32_t index = InsertionIndex(point.tick);
  points.InsertAt(index, point);
  Invalidate();
  return index;
}

int32_t AutomationCurve::SetPointWithData(int32_t tick, float value, bool selected, void* object,
                                          void* data, int32_t data_offset) {
  AutomationPoint p{};
  p.tick = tick;
  p.value = value;
  p.flags = selected ? kPointSelected : 0;
  p.object = object;
  p.data = data;
  p.data_offset = data_offset;
  return Insert(p);
}

int32_t AutomationCurve::InsertPoint(const AutomationPoint& point) {
  return Insert(point);
}

// Gives -1 only for an empty curve; a tick before the first point gives 0 and one at or past the
// last gives the last index. between is true whenever a later point follows, even if the tick
// stands exactly on a point, so callers that care must compare the ticks themselves.
int32_t AutomationCurve::IndexBefore(int32_t tick, bool* between) const {
  *between = false;
  const int32_t n = points.CountItems();
  if (n == 0) return -1;
  if (n == 1 || tick < points[0].tick) return 0;
  if (tick >= points[n - 1].tick) return n - 1;
  // The last point at or before the tick; a later one follows.
  int32_t low = 0;
  int32_t high = n;
  // Points below low are at or before the tick and points from high on are after it. When the two
  // meet, low - 1 is the last point at or before the tick, also among points of equal tick.
  while (low < high) {
    const int32_t mid = low + (high - low) / 2;
    if (points[mid].tick <= tick)
      low = mid + 1;
    else
      high = mid;
  }
  *between = true;
  return low - 1;
}

// Unlike IndexBefore, this gives -1 for any tick outside the first and last points instead of
// falling back to the nearer end.
int32_t AutomationCurve::SegmentAt(int32_t tick, bool* off_point) const {
  *off_point = false;
  const int32_t n = points.CountItems();
  if (n == 0 || tick < points[0].tick || tick > points[n - 1].tick) return -1;
  if (tick == points[n - 1].tick) return n - 1;
  bool between = false;
  const int32_t i = IndexBefore(tick, &between);
  *off_point = tick != points[i].tick;
  return i;
}

float AutomationCurve::Interpolate(int32_t i, int32_t tick) const {
  const int32_t n = points.CountItems();
  if (n == 0) return 0.0f;
  i = std::clamp(i, 0, n - 1);
  const AutomationPoint& p0 = points[i];
  const AutomationPoint& p1 = points[std::min(i + 1, n - 1)];
  // Covers the last point, which is paired with itself, and neighbours at the same tick. Both
  // would divide by zero below.
  if (p0.tick == p1.tick) return p0.value;
  // Doubles hold every int32 exactly and their difference cannot overflow, whereas a float would
  // lose low bits of large ticks.
  const float m = float((double(tick) - p0.tick) / (double(p1.tick) - p0.tick));
  const float t = p0.tension;
  const float l = p0.value;
  const float r = p1.value;
  // m runs from 0 at the left point to 1 at the right one, and the left point's shape rules the
  // segment. The bell rise reads the table from -1 to 0, the fall from 0 to 1. The mirrored power
  // is measured from the right: from 0 to 1 with tension 2 it gives 0.75 at the middle, where the
  // plain power gives 0.25.
  switch (p0.shape) {
    case kShapePower: return l + Power(m, t) * (r - l);
    case kShapeS: return l + SCurve(m, t) * (r - l);
    case kShapeBellRise: return l + (r - l) * Bell(m - 1.0f);
    case kShapeStepAtStart: return r;
    case kShapeBellFall: return r + (l - r) * Bell(m);
    case kShapeStepAtEnd: return l;
    case kShapeMirroredPower: return r + (l - r) * Power(1.0f - m, t);
    default: return 0.0f;
  }
}

float AutomationCurve::ValueInSegment(int32_t tick, bool* missing) const {
  bool off_point = false;
  const int32_t i = SegmentAt(tick, &off_point);
  *missing = i < 0;
  if (i < 0) return 0.0f;
  return off_point ? Interpolate(i, tick) : points[i].value;
}

float AutomationCurve::ValueAndNext(int32_t tick, bool* equals_next, int32_t* next_tick,
                                   int32_t* next_index) const {
  *equals_next = false;
  *next_tick = 0;
  *next_index = -1;
  bool between = false;
  const int32_t i = IndexBefore(tick, &between);
  if (i < 0) return 0.0f;
  // On a point that has a later one, between is still true, so the shape decides: a
  // kShapeStepAtStart point already yields the next point's value here, while ValueAt gives the
  // point's own.
  const float v = between ? Interpolate(i, tick) : points[i].value;
  if (i + 1 < points.CountItems() && points[i + 1].tick > tick) {
    *next_index = i + 1;
    *next_tick = points[i + 1].tick;
    *equals_next = v == points[i + 1].value;
  }
  return v;
}

int32_t AutomationCurve::SetPoint(int32_t tick, float value, float tension, uint8_t shape,
                                  bool selected) {
  AutomationPoint p{};
  p.tick = tick;
  p.value = value;
  p.tension = tension;
  p.shape = shape;
  p.flags = selected ? kPointSelected : 0;
  // After every point at or before the tick: points of equal tick keep the
  // order they were set in.
  return Insert(p);
}

int32_t AutomationCurve::IndexOfPoint(int32_t tick) const {
  // A plain scan, so it also works while points are out of order; of several points at the tick it
  // finds the one stored first.
  for (int32_t i = 0; i < points.CountItems(); i++)
    if (points[i].tick == tick) return i;
  return -1;
}

int32_t AutomationCurve::ReplacePoint(int32_t tick, float value) {
  // Runs backwards so that a removal does not shift points still to be visited. Every point at the
  // tick goes, and one new point takes their place.
  for (int32_t i = points.CountItems() - 1; i >= 0; i--)
    if (points[i].tick == tick) points.RemoveAt(i);
  return SetPoint(tick, value);
}

int32_t AutomationCurve::AppendUnsorted(int32_t tick, float value, int32_t tag) {
  AutomationPoint p{};
  p.tick = tick;
  p.value = value;
  p.tension = 1.0f;
  p.data_offset = tag;
  // Insert's search for the right place is skipped. The points must be back in tick order before
  // IndexBefore, or a lookup built on it, is used.
  points.Append(p);
  Invalidate();
  return points.CountItems() - 1;
}

int32_t AutomationCurve::AppendPoint(const AutomationPoint& point) {
  points.Append(point);
  Invalidate();
  return points.CountItems() - 1;
}

bool AutomationCurve::RemovePointAt(int32_t index) {
  Invalidate();
  return points.RemoveAt(index);
}

bool AutomationCurve::RemovePointAt(int32_t index, bool allow_first, bool allow_last) {
  const int32_t n = points.CountItems();
  // A lone point is both first and last, so removing it needs both permissions.
  if (index < 0 || index >= n) return false;
  if (index == 0 && !allow_first) return false;
  if (index == n - 1 && !allow_last) return false;
  return RemovePointAt(index);
}

float AutomationCurve::ValueAt(int32_t tick) const {
  const int32_t n = points.CountItems();
  if (n == 0) return 0.0f;
  // Outside the points the curve holds its nearest end value, where ValueInSegment would report
  // the tick as missing. RenderLocked relies on this for its start value.
  if (tick < points[0].tick) return points[0].value;
  if (tick >= points[n - 1].tick) return points[n - 1].value;
  bool between = false;
  const int32_t i = IndexBefore(tick, &between);
  return tick == points[i].tick ? points[i].value : Interpolate(i, tick);
}

void AutomationCurve::ShiftPointsAfter(int32_t tick, int32_t delta) {
  Invalidate();
  const int32_t n = points.CountItems();
  if (n == 0) return;
  AutomationPoint* items = &points[0];
  for (int32_t i = 0; i < n; i++)
    if (items[i].tick > tick) items[i].tick = ClampTick(int64_t(items[i].tick) + delta);
  // A move back may pass points before the tick.
  std::stable_sort(items, items + n, [](const AutomationPoint& a, const AutomationPoint& b) {
    // A stable sort keeps moved and unmoved points that now share a tick in their earlier order.
    return a.tick < b.tick;
  });
}

void AutomationCurve::RemoveRange(int32_t tick, int32_t length) {
  Invalidate();
  if (length <= 0) return;
  const int64_t end = int64_t(tick) + length;
  TArray<AutomationPoint> kept;
  kept.SetGrowStep(kPointGrowStep);
  for (int32_t i = 0; i < points.CountItems(); i++) {
    AutomationPoint p = points[i];
    // Removes what lies after tick up to and including end. With tick 100 and length 50, a point
    // at 100 stays, one at 150 goes and one at 151 moves to 101.
    if (p.tick > tick && p.tick <= end) continue;
    if (p.tick > end) p.tick = ClampTick(int64_t(p.tick) - length);
    kept.Append(p);
  }
  points = kept;
  points.SetGrowStep(kPointGrowStep);
}

void AutomationCurve::DuplicateRange(int32_t tick, int32_t length) {
  Invalidate();
  if (length <= 0) return;
  const int64_t end = int64_t(tick) + length;
  TArray<AutomationPoint> out;
  out.SetGrowStep(kPointGrowStep);
  TArray<AutomationPoint> copies;
  for (int32_t i = 0; i < points.CountItems(); i++) {
    AutomationPoint p = points[i];
    // Here the range includes its start and excludes its end. With tick 100 and length 50, a point
    // at 100 stays and gains a copy at 150, while a point at 150 moves to 200 to make room.
    if (p.tick >= tick && p.tick < end) {
      AutomationPoint copy = p;
      copy.tick = ClampTick(int64_t(p.tick) + length);
      copies.Append(copy);
    }
    if (p.tick >= end) p.tick = ClampTick(int64_t(p.tick) + length);
    out.Append(p);
  }
  // The copies lie in [end, end + length), after every point before `end`
  // and before every moved one.
  int32_t at = 0;
  while (at < out.CountItems() && out[at].tick < end) at++;
  TArray<AutomationPoint> merged;
  merged.SetGrowStep(kPointGrowStep);
  for (int32_t i = 0; i < at; i++) merged.Append(out[i]);
  for (int32_t i = 0; i < copies.CountItems(); i++) merged.Append(copies[i]);
  for (int32_t i = at; i < out.CountItems(); i++) merged.Append(out[i]);
  points = merged;
  points.SetGrowStep(kPointGrowStep);
}

void AutomationCurve::CopyRange(int32_t from, int32_t length, int32_t to) {
  Invalidate();
  if (length <= 0) return;
  const int64_t end = int64_t(from) + length;
  // The source points are collected before anything is placed, because ReplacePoint changes the
  // array being read and the target may overlap the source. Where several source points share a
  // tick, each replaces the copy before it and the last remains.
  TArray<AutomationPoint> copies;
  for (int32_t i = 0; i < points.CountItems(); i++)
    if (points[i].tick >= from && points[i].tick < end) copies.Append(points[i]);
  for (int32_t i = 0; i < copies.CountItems(); i++) {
    const AutomationPoint& p = copies[i];
    const int32_t index = ReplacePoint(ClampTick(int64_t(p.tick) - from + to), p.value);
    AutomationPoint& placed = points[index];
    placed.tension = p.tension;
    placed.shape = p.shape;
  }
}

void AutomationCurve::Write(PBuffer& buffer) const {
  buffer.WriteInt32(kCurveTag);
  buffer.WriteInt32(kCurveVersion);
  buffer.WriteUInt8(controller);
  buffer.WriteUInt8(density);
  buffer.WriteUInt8(channel);
  buffer.WriteUInt8(uint8_t(flags));
  buffer.WriteFloat(default_value);
  buffer.WriteInt32(setting);
  buffer.WriteInt32(points.CountItems());
  // Each point takes 13 bytes: tick, value, tension and shape. Selection, object and data fields
  // are not stored. Field order must match Read.
  for (int32_t i = 0; i < points.CountItems(); i++) {
    const AutomationPoint& p = points[i];
    buffer.WriteInt32(p.tick);
    buffer.WriteFloat(p.value);
    buffer.WriteFloat(p.tension);
    buffer.WriteUInt8(p.shape);
  }
  // Two closing bytes, which Read consumes if they are present without looking at their value.
  buffer.WriteInt16(0);
}

status_t AutomationCurve::Read(PBuffer& buffer) {
  if (buffer.ReadInt32() != kCurveTag) return kError;
  if (buffer.ReadInt32() != kCurveVersion) return kError;
  // Everything is read into locals first, so a record that is refused leaves the curve as it was,
  // although the buffer position has moved.
  const uint8_t new_controller = buffer.ReadUInt8();
  const uint8_t new_density = buffer.ReadUInt8();
  const uint8_t new_channel = buffer.ReadUInt8();
  const uint8_t new_flags = buffer.ReadUInt8();
  const float new_default = buffer.ReadFloat();
  const int32_t new_setting = buffer.ReadInt32();
  const int32_t count = buffer.ReadInt32();
  // Checked against the bytes left before the array is sized, so a damaged count cannot ask for a
  // huge allocation.
  if (count < 0 || count > buffer.Remaining() / kRecordPointBytes) return kError;
  TArray<AutomationPoint> read(count);
  read.SetGrowStep(kPointGrowStep);
  for (int32_t i = 0; i < count; i++) {
    AutomationPoint p{};
    p.tick = buffer.ReadInt32();
    p.value = buffer.ReadFloat();
    p.tension = buffer.ReadFloat();
    p.shape = buffer.ReadUInt8();
    read[i] = p;
  }
  if (buffer.Remaining() >= 2) buffer.ReadInt16();
  controller = new_controller;
  density = new_density;
  channel = new_channel;
  flags = new_flags;
  default_value = new_default;
  setting = new_setting;
  points = read;
  points.SetGrowStep(kPointGrowStep);
  Invalidate();
  return kOk;
}

void AutomationCurve::Sample(int32_t at_origin) {
  const bool adaptive = (density & 0x10) != 0;
  // Samples are relative to the origin, so adaptive ones fit any origin. Grid ones depend on where
  // the origin falls within a step; its low byte settles that for steps up to 256 ticks, so
  // origins 256 and 512 can share a result.
  if (samples_valid && (adaptive || uint8_t(at_origin) == sampled_origin)) return;
  samples.SetGrowStep(kSampleGrowStep);
  samples.MakeEmpty();
  sampled_origin = uint8_t(at_origin);
  samples_valid = true;
  if (points.CountItems() == 0) return;
  // The low bits of the density are the exponent of the grid: 3 gives a step of 8 ticks, and 0xC0,
  // whose low bits are zero, gives 1.
  if (adaptive)
    SampleAdaptive(at_origin);
  else
    SampleGrid(at_origin, int64_t(1) << (density & 31));
}

void AutomationCurve::SampleGrid(int32_t at_origin, int64_t step) {
  const int32_t n = points.CountItems();
  const AutomationPoint& first = points[0];
  const AutomationPoint& last = points[n - 1];
  int64_t s = int64_t(at_origin) + first.tick;
  const int64_t e = int64_t(at_origin) + last.tick;
  float emitted = -100.0f;
  // The grid lies on absolute time, so a curve starting between grid lines gets its first point as
  // an extra sample and then moves up to the next line. With step 8, 10 becomes 16 and -10 becomes
  // -8: division truncates toward zero, so only positive starts need the added 1.
  if (s % step != 0) {
    samples.Append({first.tick, first.value});
    emitted = first.value;
    s = (s / step + (s > 0 ? 1 : 0)) * step;
  }
  for (int64_t t = s; t < e; t += step) {
    const int32_t r = ClampTick(t - at_origin);
    bool missing = false;
    const float v = ValueInSegment(r, &missing);
    // Only changes are kept, so a flat stretch costs one sample. The last point is added after the
    // loop whatever its value.
    if (v != emitted) {
      samples.Append({r, v});
      emitted = v;
    }
  }
  samples.Append({last.tick, last.value});
}

void AutomationCurve::SampleAdaptive(int32_t at_origin) {
  const int32_t n = points.CountItems();
  int64_t t = int64_t(at_origin) + points[0].tick;
  const int64_t e = int64_t(at_origin) + points[n - 1].tick;
  while (t <= e) {
    const int32_t r = ClampTick(t - at_origin);
    bool equals_next = false;
    int32_t next_tick = 0;
    int32_t next_index = -1;
    const float v = ValueAndNext(r, &equals_next, &next_tick, &next_index);
    samples.Append({r, v});
    // Flat to the next point, or the end: jump straight there.
    if (equals_next || next_index < 0) {
      if (next_index < 0) break;
      t = int64_t(at_origin) + next_tick;
      continue;
    }
    // Inside the segment that starts at or before r the value is that
    // segment's curve; elsewhere the general lookup decides.
    const int32_t segment = next_index - 1;
    const int64_t segment_start = points[segment].tick;
    auto value_near = [&](int64_t tick, bool* outside) {
      if (tick > segment_start && tick < next_tick) {
        *outside = false;
        return Interpolate(segment, int32_t(tick));
      }
      return ValueInSegment(ClampTick(tick), outside);
    };
    bool missing = false;
    const float w = value_near(int64_t(r) + 4, &missing);
    // Four ticks ahead is past the last point, so the segment is too short to measure and sampling
    // goes on at the next point.
    if (missing) {
      t = int64_t(at_origin) + next_tick;
      continue;
    }
    // w - v is the change over 4 ticks, so this step moves the value by about 0.01. A change of
    // 0.004 gives a step of 10 ticks.
    float step = w == v ? INFINITY : 0.04f / std::fabs(w - v);
    // A long step could jump over a bend that begins gently. It is replaced by the first offset,
    // in strides of 4 ticks, where the value has moved by more than 0.01, or by 256 if none has.
    // The negated test also sends infinity and NaN this way.
    if (!(step <= 64.0f)) {
      step = 256.0f;
      for (int32_t offset = 0; offset < 256; offset += 4) {
        const float probe = value_near(int64_t(r) + offset, &missing);
        if (missing || std::fabs(probe - v) > 0.01f) {
          step = float(offset);
          break;
        }
      }
    }
    if (density == kDensityAdaptiveMedium) step *= 0.5f;
    if (density == kDensityAdaptiveHigh) step *= 0.25f;
    // A steep or scaled step can truncate to 0. kAdaptiveMinimumStep is the floor, and it must
    // stay above 0 for the loop to advance.
    t += std::max(int32_t(step), kAdaptiveMinimumStep);
  }
  // A step past the end would leave the curve short of its final value.
  const AutomationPoint& last = points[n - 1];
  if (samples[samples.CountItems() - 1].tick != last.tick) samples.Append({last.tick, last.value});
}

void AutomationCurve::GetSamples(int32_t at_origin, TArray<CurveSample>* out) {
  Sample(at_origin);
  out->MakeEmpty();
  for (int32_t i = 0; i < samples.CountItems(); i++)
    out->Append({ClampTick(int64_t(samples[i].tick) + at_origin), samples[i].value});
}

void AutomationCurve::EncodeValue(int32_t tick, float value, MVMIDIEventList* list) const {
  if (controller < 0x80) {
    const int32_t partner = ControllerPairOffsets()[controller];
    if (partner > 0) {
      // A paired controller carries 14 bits in two events, high seven bits under its own number
      // and low seven under the partner's. A value of 0.5 becomes 8191, sent as 63 and 127.
      const int32_t x = ClampedByte(value, 16383.0f);
      list->AddTickEvent(tick, 0, MIDIEvent::kControlChange, uint8_t(x >> 7), controller);
      list->AddTickEvent(tick, 0, MIDIEvent::kControlChange, uint8_t(x & 0x7F),
                         uint8_t(controller + partner));
    } else {
      list->AddTickEvent(tick, 0, MIDIEvent::kControlChange, uint8_t(ClampedByte(value, 127.0f)),
                         controller);
    }
    return;
  }
  switch (controller) {
    case kPitchBend: {
      float x = (value - 0.5f) * 16384.0f + 8192.0f;
      // The centre 0.5 maps to 8192, and 1.0 would give 16384, one more than 14 bits hold, hence
      // the clamp. NaN is sent as the centre, since casting it to an integer is undefined.
      x = std::isnan(x) ? 8192.0f : std::clamp(x, 0.0f, 16383.0f);
      const int32_t bend = int32_t(x);
      list->AddTickEvent(tick, 0, MIDIEvent::kPitchBend, uint8_t(bend >> 7), uint8_t(bend & 0x7F));
      break;
    }
    case kChannelPressure:
      list->AddTickEvent(tick, 0, MIDIEvent::kChannelPressure, uint8_t(ClampedByte(value, 127.0f)),
                         0);
      break;
    case kKeyPressure:
      list->AddTickEvent(tick, 0, MIDIEvent::kKeyPressure, uint8_t(ClampedByte(value, 127.0f)), 0);
      break;
    default: break;
  }
}

namespace {
// The controller's events and, for a paired controller, its partner's: both
// halves of a value are written together, so both are replaced together.
void RemoveValueEvents(uint8_t controller, int32_t from, int32_t to, MVMIDIEventList* list) {
  list->RemoveControllerEvents(controller, from, to);
  // The pair table is indexed by plain controller numbers, so the others must leave before the
  // lookup.
  if (controller >= 0x80) return;
  const int32_t partner = ControllerPairOffsets()[controller];
  if (partner > 0) list->RemoveControllerEvents(uint8_t(controller + partner), from, to);
}
}  // namespace

void AutomationCurve::RenderEvents(int32_t at_origin, int32_t from, int32_t to,
                                   MVMIDIEventList* list) {
  // Held for the whole render: each event's own lock is then a re-entry,
  // and a list being destroyed is left alone.
  if (!list->Lock()) return;
  // Kept apart because it returns from several places; this way one Unlock serves them all.
  RenderLocked(at_origin, from, to, list);
  list->Unlock();
}

void AutomationCurve::RenderLocked(int32_t at_origin, int32_t from, int32_t to,
                                   MVMIDIEventList* list) {
  // The flag is a one-time request, cleared once the start value is written. A render from tick 0
  // sends the start value without it.
  const bool send_start = (flags & kFlagSendStart) != 0 || from == 0;
  if (flags & kFlagConstant) {
    if (!send_start) return;
    flags &= ~kFlagSendStart;
    RemoveValueEvents(controller, from, from, list);
    EncodeValue(from, default_value, list);
    return;
  }
  const int32_t n = points.CountItems();
  if (n == 0) return;
  // First and last point on the list's time line. With origin 100, points from 0 to 1000 and a
  // window of 0 to 256, the part to render is 100 to 255.
  const int64_t s = int64_t(at_origin) + points[0].tick;
  const int64_t e = int64_t(at_origin) + points[n - 1].tick;
  // The part of from <= t < to inside s .. e.
  const int64_t low = std::max<int64_t>(from, s);
  const int64_t high = std::min<int64_t>(int64_t(to) - 1, e);
  // The window's old events go before the start value is written, so the
  // start value survives a window that begins inside the curve.
  if (low <= high) RemoveValueEvents(controller, ClampTick(low), ClampTick(high), list);
  if (send_start) {
    flags &= ~kFlagSendStart;
    // Needed even after the removal above, because the window may start before or after the curve,
    // and an event already at from would otherwise sit beside the new one.
    RemoveValueEvents(controller, from, from, list);
    EncodeValue(from, ValueAt(ClampTick(int64_t(from) - at_origin)), list);
  }
  if (low > high) return;
  Sample(at_origin);
  // Playback renders block after block: start at the window, not the top.
  const CurveSample* first = samples.Items();
  const CurveSample* past = first + samples.CountItems();
  const int64_t low_relative = low - at_origin;
  const int32_t start = int32_t(
      std::lower_bound(first, past, low_relative,
                       [](const CurveSample& a, int64_t t) { return a.tick < t; }) -
      first);
  for (int32_t i = start; i < samples.CountItems(); i++) {
    const int64_t tick = int64_t(at_origin) + samples[i].tick;
    if (tick > high) break;
    // The start value was already written at from, so a sample on the same tick would double it.
    if (tick < low || (send_start && tick == from)) continue;
    EncodeValue(int32_t(tick), samples[i].value, list);
  }
}
