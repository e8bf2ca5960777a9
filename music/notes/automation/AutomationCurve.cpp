#include "music/notes/automation/AutomationCurve.h"

#include <algorithm>
#include <cstdint>

#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"

namespace {
constexpr int32_t kCurveTag = int32_t(FrameworkTag("Mcrv"));
constexpr int32_t kCurveVersion = 1;

int32_t ClampTick(int64_t tick) {
  return int32_t(std::clamp<int64_t>(tick, INT32_MIN, INT32_MAX));
}
}  // namespace

AutomationCurve::AutomationCurve(uint8_t controller) : controller(controller) {
  if (controller == kParameterEnvelope)
    density = 18;
  else if (controller == kNoteLevels)
    density = 0xC0;
  else
    density = kDefaultDensity;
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
}

int32_t AutomationCurve::SetPoint(int32_t tick, float value, float tension, uint8_t shape,
                                  bool selected) {
  AutomationPoint p{};
  p.tick = tick;
  p.value = value;
  p.tension = tension;
  p.shape = shape;
  p.flags = uint8_t(selected ? 0x04 : 0);
  // After every point at or before the tick: points of equal tick keep the
  // order they were set in.
  const int32_t n = points.CountItems();
  int32_t index = n;
  while (index > 0 && points[index - 1].tick > tick) index--;
  points.Append(p);
  AutomationPoint* items = &points[0];
  for (int32_t i = n; i > index; i--) items[i] = items[i - 1];
  items[index] = p;
  return index;
}

int32_t AutomationCurve::IndexOfPoint(int32_t tick) const {
  for (int32_t i = 0; i < points.CountItems(); i++)
    if (points[i].tick == tick) return i;
  return -1;
}

int32_t AutomationCurve::ReplacePoint(int32_t tick, float value) {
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
  points.Append(p);
  return points.CountItems() - 1;
}

bool AutomationCurve::RemovePointAt(int32_t index) {
  return points.RemoveAt(index);
}

float AutomationCurve::ValueAt(int32_t tick) const {
  const int32_t n = points.CountItems();
  if (n == 0) return 0.0f;
  // The first point after the tick.
  int32_t low = 0;
  int32_t high = n;
  while (low < high) {
    const int32_t mid = low + (high - low) / 2;
    if (points[mid].tick <= tick)
      low = mid + 1;
    else
      high = mid;
  }
  if (low == 0) return points[0].value;
  if (low == n) return points[n - 1].value;
  const AutomationPoint& a = points[low - 1];
  const AutomationPoint& b = points[low];
  const double part = (double(tick) - a.tick) / (double(b.tick) - a.tick);
  return float(a.value + (double(b.value) - a.value) * part);
}

void AutomationCurve::ShiftPointsAfter(int32_t tick, int32_t delta) {
  const int32_t n = points.CountItems();
  if (n == 0) return;
  AutomationPoint* items = &points[0];
  for (int32_t i = 0; i < n; i++)
    if (items[i].tick > tick) items[i].tick = ClampTick(int64_t(items[i].tick) + delta);
  // A move back may pass points before the tick.
  std::stable_sort(items, items + n, [](const AutomationPoint& a, const AutomationPoint& b) {
    return a.tick < b.tick;
  });
}

void AutomationCurve::RemoveRange(int32_t tick, int32_t length) {
  if (length <= 0) return;
  const int64_t end = int64_t(tick) + length;
  TArray<AutomationPoint> kept;
  kept.SetGrowStep(kPointGrowStep);
  for (int32_t i = 0; i < points.CountItems(); i++) {
    AutomationPoint p = points[i];
    if (p.tick > tick && p.tick <= end) continue;
    if (p.tick > end) p.tick = ClampTick(int64_t(p.tick) - length);
    kept.Append(p);
  }
  points = kept;
  points.SetGrowStep(kPointGrowStep);
}

void AutomationCurve::DuplicateRange(int32_t tick, int32_t length) {
  if (length <= 0) return;
  const int64_t end = int64_t(tick) + length;
  TArray<AutomationPoint> out;
  out.SetGrowStep(kPointGrowStep);
  TArray<AutomationPoint> copies;
  for (int32_t i = 0; i < points.CountItems(); i++) {
    AutomationPoint p = points[i];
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
  if (length <= 0) return;
  const int64_t end = int64_t(from) + length;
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
  for (int32_t i = 0; i < points.CountItems(); i++) {
    const AutomationPoint& p = points[i];
    buffer.WriteInt32(p.tick);
    buffer.WriteFloat(p.value);
    buffer.WriteFloat(p.tension);
    buffer.WriteUInt8(p.shape);
  }
  buffer.WriteInt16(0);
}

status_t AutomationCurve::Read(PBuffer& buffer) {
  if (buffer.ReadInt32() != kCurveTag) return kError;
  if (buffer.ReadInt32() != kCurveVersion) return kError;
  const uint8_t new_controller = buffer.ReadUInt8();
  const uint8_t new_density = buffer.ReadUInt8();
  const uint8_t new_channel = buffer.ReadUInt8();
  const uint8_t new_flags = buffer.ReadUInt8();
  const float new_default = buffer.ReadFloat();
  const int32_t new_setting = buffer.ReadInt32();
  const int32_t count = buffer.ReadInt32();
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
  return kOk;
}
