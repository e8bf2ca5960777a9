#pragma once

#include <cstdint>

#include "framework/support/Status.h"
#include "framework/support/TArray.h"

class PBuffer;

// One breakpoint of a curve. The tick is relative to the curve's origin.
struct AutomationPoint {
  int32_t tick;
  float value;
  float tension;  // 1.0 is a straight segment
  uint8_t shape;  // segment shape from this point to the next, 0-6
  uint8_t flags;
  int32_t start_tick;
  float start_value;
  void* object;  // attached, not owned
  void* data;    // attached, not owned
  int32_t data_offset;
};

// A breakpoint envelope over ticks: controller lanes of phrases and notes,
// note-level curves and generator parameter envelopes. Points are kept in
// order of tick. Held by one owner (a lane list or a note) at a time; one
// thread uses it at a time.
class AutomationCurve {
 public:
  static constexpr uint8_t kPitchBend = 0x80;
  static constexpr uint8_t kNoteLevels = 0x81;
  static constexpr uint8_t kParameterEnvelope = 0xFD;
  static constexpr uint8_t kNoController = 0xFF;
  static constexpr uint8_t kDefaultDensity = 16;
  static constexpr int32_t kDefaultSetting = 100;
  static constexpr int32_t kPointGrowStep = 1024;
  // Bytes of one point in the stream record.
  static constexpr int32_t kRecordPointBytes = 13;

  explicit AutomationCurve(uint8_t controller = kNoController);
  AutomationCurve(const AutomationCurve& other);
  AutomationCurve& operator=(const AutomationCurve& other);

  // Controller, density, channel, origin, flags, default value and points;
  // the setting is not copied.
  void CopyFrom(const AutomationCurve& other);
  void Clear() { points.MakeEmpty(); }
  void SetOrigin(int32_t tick) { origin = tick; }

  int32_t CountPoints() const { return points.CountItems(); }
  const AutomationPoint& PointAt(int32_t index) const { return points[index]; }
  // Inserts after any point at the same tick; returns the new point's index.
  int32_t SetPoint(int32_t tick, float value, float tension = 1.0f, uint8_t shape = 0,
                   bool selected = false);
  int32_t IndexOfPoint(int32_t tick) const;
  // SetPoint after taking out every point already at the tick: one point per
  // tick, as an edit of a value expects. Returns the point's index.
  int32_t ReplacePoint(int32_t tick, float value);
  // A zeroed point (straight segment) at the end, order not kept; the tag
  // goes into data_offset. Returns its index.
  int32_t AppendUnsorted(int32_t tick, float value, int32_t tag);
  bool RemovePointAt(int32_t index);

  // The value at a tick, on the points' own ticks (the origin is not
  // applied): the first point's value before it, the last one's after it,
  // straight lines between; 0.0 without points. Points of one tick: the
  // last of them holds from that tick on.
  float ValueAt(int32_t tick) const;

  // Range edits, for the time edits of a track. Ticks that would leave the
  // int32 range stop at its ends; the points stay in order of tick.
  // Points after the tick move by delta.
  void ShiftPointsAfter(int32_t tick, int32_t delta);
  // Points in (tick, tick + length] go; later ones move back by length.
  void RemoveRange(int32_t tick, int32_t length);
  // Points from tick + length on move later by length, and copies of the
  // points of [tick, tick + length) fill the gap this opens.
  void DuplicateRange(int32_t tick, int32_t length);
  // Copies of the points of [from, from + length), moved to start at `to`,
  // each replacing a point at its tick.
  void CopyRange(int32_t from, int32_t length, int32_t to);

  // Record 'Mcrv': tag, int32 version 1, controller, density, channel and
  // flag bytes, float default value, int32 setting, point count, 13 bytes a
  // point (tick, value, tension, shape), int16 0.
  void Write(PBuffer& buffer) const;
  // kError with the curve unchanged on a wrong tag or version, or when the
  // point count is negative or more than the bytes left could hold.
  status_t Read(PBuffer& buffer);

  uint8_t controller;
  uint8_t density;
  uint8_t channel = 1;
  int32_t origin = 0;
  int32_t flags = 0;  // only the low byte is stored
  float default_value = 1.0f;
  TArray<AutomationPoint> points;
  int32_t setting = kDefaultSetting;
};
