#include "music/notes/automation/AutomationCurve.h"

#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"

namespace {
constexpr int32_t kCurveTag = int32_t(FrameworkTag("Mcrv"));
constexpr int32_t kCurveVersion = 1;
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
