#pragma once

#include <atomic>
#include <cstdint>

#include "framework/support/PString.h"
#include "framework/support/Status.h"
#include "framework/support/TArray.h"

class MVMIDIEventList;
class PBuffer;

// One breakpoint of a curve. The tick is relative to the curve's origin.
struct AutomationPoint {
  int32_t tick;
  float value;
  float tension;  // 1.0 is a straight segment
  uint8_t shape;  // segment shape from this point to the next, 0-6
  uint8_t flags;  // kPointSelected, kPointMarked
  int32_t start_tick;
  float start_value;
  void* object;  // attached, not owned
  void* data;    // attached, not owned
  int32_t data_offset;
};

// One sample of a curve's cache: tick relative to the origin.
struct CurveSample {
  int32_t tick;
  float value;
};

// A tension from a 0..1 knob: exp(clamp(7x - 3.5, -3.5, 3.5)).
float TensionFromKnob(float x);

// The user's name of a sampling density.
PString CurveDensityName(uint8_t density);

// A breakpoint envelope over ticks: controller lanes of phrases and notes,
// note-level curves and generator parameter envelopes. Points are kept in
// order of tick.
//
// Curves on the heap are reference counted (lanes are shared between copies
// of a phrase): every holder adds a reference and the release that reaches 0
// deletes the curve. Only the count is atomic; one thread reads or changes
// a curve at a time, and sampling writes the curve's cache, so rendering is
// a change too. Curves held by value (parameter envelopes) are never
// released.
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
  static constexpr uint8_t kChannelPressure = 0x83;
  static constexpr uint8_t kKeyPressure = 0x84;
  // Curve flags.
  static constexpr int32_t kFlagConstant = 0x01;     // only the default value is sent
  static constexpr int32_t kFlagSendStart = 0x04;    // resend the start value once
  // Point flags; the two marks are cleared together.
  static constexpr uint8_t kPointSelected = 0x04;
  static constexpr uint8_t kPointMarked = 0x08;
  // Shapes of a segment.
  static constexpr uint8_t kShapePower = 0;
  static constexpr uint8_t kShapeS = 1;
  static constexpr uint8_t kShapeBellRise = 2;
  static constexpr uint8_t kShapeStepAtStart = 3;
  static constexpr uint8_t kShapeBellFall = 4;
  static constexpr uint8_t kShapeStepAtEnd = 5;
  static constexpr uint8_t kShapeMirroredPower = 6;
  // Densities: 0-5 grids of 1 << density ticks, 16-18 adaptive, bit 7 one
  // event per tick (with bit 6: at fixed positions).
  static constexpr uint8_t kDensityAdaptiveLow = 16;
  static constexpr uint8_t kDensityAdaptiveMedium = 17;
  static constexpr uint8_t kDensityAdaptiveHigh = 18;
  static constexpr uint8_t kDensityEvents = 0x80;
  static constexpr uint8_t kDensityFixedEvents = 0xC0;
  static constexpr int32_t kAdaptiveMinimumStep = 2;
  static constexpr int32_t kSampleGrowStep = 128;

  explicit AutomationCurve(uint8_t controller = kNoController);
  // A copy has one reference; assignment keeps the count of the target.
  AutomationCurve(const AutomationCurve& other);
  AutomationCurve& operator=(const AutomationCurve& other);

  // Controller, density, channel, origin, flags, default value and points;
  // the setting, the cache and the reference count are not copied.
  void CopyFrom(const AutomationCurve& other);
  void Clear();
  void SetOrigin(int32_t tick) { origin = tick; }

  void AddRef() { references.fetch_add(1, std::memory_order_relaxed); }
  // Deletes the curve when this was the last reference.
  void Release();
  int32_t CountReferences() const { return references.load(std::memory_order_relaxed); }

  int32_t CountPoints() const { return points.CountItems(); }
  const AutomationPoint& PointAt(int32_t index) const { return points[index]; }
  // Inserts after any point at the same tick; returns the new point's index.
  int32_t SetPoint(int32_t tick, float value, float tension = 1.0f, uint8_t shape = 0,
                   bool selected = false);
  int32_t SetPointWithData(int32_t tick, float value, bool selected, void* object, void* data,
                           int32_t data_offset);
  int32_t InsertPoint(const AutomationPoint& point);
  int32_t IndexOfPoint(int32_t tick) const;
  // SetPoint after taking out every point already at the tick: one point per
  // tick, as an edit of a value expects. Returns the point's index.
  int32_t ReplacePoint(int32_t tick, float value);
  // A zeroed point (straight segment) at the end, order not kept; the tag
  // goes into data_offset. Returns its index.
  int32_t AppendUnsorted(int32_t tick, float value, int32_t tag);
  // The point as given at the end, order not kept: sequences that keep
  // their own order in the point list (strums). Returns its index.
  int32_t AppendPoint(const AutomationPoint& point);
  bool RemovePointAt(int32_t index);
  // As above, refusing the first point unless allow_first and the last
  // unless allow_last.
  bool RemovePointAt(int32_t index, bool allow_first, bool allow_last);

  // The point at or before the tick: -1 without points, 0 before the first,
  // n - 1 after the last; *between says a later point follows.
  int32_t IndexBefore(int32_t tick, bool* between) const;
  // The segment holding the tick, -1 outside first .. last; *off_point says
  // the tick is not the segment's first point's tick.
  int32_t SegmentAt(int32_t tick, bool* off_point) const;
  // The value inside segment i at the tick, by the segment's shape and
  // tension.
  float Interpolate(int32_t i, int32_t tick) const;
  // The value inside first .. last; *missing (and 0) outside.
  float ValueInSegment(int32_t tick, bool* missing) const;
  // The value as IndexBefore finds it; whether it equals the next point's
  // value and that point's tick and index (-1 when there is none).
  float ValueAndNext(int32_t tick, bool* equals_next, int32_t* next_tick,
                     int32_t* next_index) const;

  // The value at a tick, on the points' own ticks (the origin is not
  // applied): the first point's value before it, the last one's after it,
  // each segment's shape between; 0.0 without points. Points of one tick:
  // the last of them holds from that tick on.
  float ValueAt(int32_t tick) const;

  // Sampling and rendering. The cache is rebuilt after any change of the
  // points, and in grid modes when the origin's low byte changes.
  PString DensityName() const { return CurveDensityName(density); }
  void Sample(int32_t at_origin);
  // The samples with the origin added to their ticks.
  void GetSamples(int32_t at_origin, TArray<CurveSample>* out);
  // Writes the curve's controller events for the absolute ticks
  // from <= tick < to into the list, replacing that controller's events
  // there. The start value goes out at `from` when it is 0 or a resend was
  // asked for.
  void RenderEvents(int32_t at_origin, int32_t from, int32_t to, MVMIDIEventList* list);
  // One value as the controller's events at a tick; values outside 0..1
  // are clamped first.
  void EncodeValue(int32_t tick, float value, MVMIDIEventList* list) const;
  int32_t CountSamples() const { return samples.CountItems(); }
  const CurveSample& SampleAt(int32_t index) const { return samples[index]; }
  // Marks the cache stale; every change of the points calls it.
  void Invalidate() { samples_valid = false; }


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

  // Editing (ticks relative to the origin unless said otherwise). Every
  // change of the points marks the cache stale. Called on the editing
  // thread without the lane list's mutex: the caller keeps rendering away
  // from a curve while it edits it.
  //
  // Lane-list names for the time edits above.
  void ShiftPoints(int32_t tick, int32_t delta) { ShiftPointsAfter(tick, delta); }
  void RemoveTime(int32_t tick, int32_t length) { RemoveRange(tick, length); }
  // Removes the points with from <= tick <= to.
  void RemovePointsBetween(int32_t from, int32_t to);
  void ResetTo(int32_t tick, float value, float tension = 1.0f, uint8_t shape = 0);
  void DeselectAll();
  // Selects start <= tick < end (tick == start when both are equal); every
  // point when end is below start. clear_others deselects the rest.
  void SelectRange(int32_t end, int32_t start, bool clear_others);
  // As SelectRange, and value_a <= value < value_b (value == a when equal).
  void SelectRect(int32_t end, int32_t start, float value_a, float value_b, bool clear_others);
  // Captures tick and value (or log tension) of every (selected) point; the
  // moves below work from these, not cumulatively.
  void BeginDrag(bool selected_only);
  void BeginTensionDrag(bool selected_only);
  // Values become start + delta, snapped to -1, -0.5, 0, 0.5 or 1 when
  // within snap_range of one (with snap), then kept within low .. high.
  // Mode kCopyLastToFirst / kCopyFirstToLast ties the curve's ends.
  static constexpr int32_t kCopyLastToFirst = 1;
  static constexpr int32_t kCopyFirstToLast = 2;
  void MoveSelectedValues(bool selected_only, float delta, bool snap, float snap_range, float low,
                          float high, int32_t mode);
  // Tension = exp(clamp(start +- delta, -3.5, 3.5)); minus where the
  // segment rises, so a drag bends rising and falling segments alike.
  void ChangeSelectedTension(bool selected_only, float delta);
  // Ticks become start + delta; the first point takes first_tick and the
  // last last_tick when these are not -1; all stay within 0 .. end - origin.
  // keep_order sorts the points again afterwards.
  void MoveSelectedTicks(bool selected_only, int32_t delta, int32_t first_tick, int32_t last_tick,
                         int32_t end, bool keep_order);
  // Points between the two absolute ticks take the straight line's value.
  void DrawLine(int32_t tick_a, float value_a, int32_t tick_b, float value_b);
  // Within the two absolute ticks: points off the step grid go, the others
  // take the line's value, missing grid points are added (attached points
  // with with_data, else straight segments).
  void DrawGridLine(int32_t tick_a, float value_a, int32_t tick_b, float value_b, int32_t step,
                    bool with_data);
  // Replaces the points from the lower to the higher tick by its two ends.
  void SetSpan(int32_t tick_a, float value_a, int32_t tick_b, float value_b);
  // Removes the points strictly between points a and b; the indices are
  // updated to where the two points now are.
  void RemoveBetween(int32_t* index_a, int32_t* index_b);
  // Replaces the points by the current samples.
  void Resample();
  void ResetShapes();
  // Removes points at equal ticks (see the .cpp); true when any went.
  bool RemoveDuplicates();
  // Bits of Randomize's `which`.
  static constexpr int32_t kRandomValue = 1;
  static constexpr int32_t kRandomTick = 2;
  static constexpr int32_t kRandomTension = 4;
  // Draws from the process generator.
  void Randomize(float amount, int32_t which, bool limit);
  // Removes the points the point at index was moved past; returns its new
  // index.
  int32_t RemoveUnordered(int32_t index);

  // On a note-level lane, the owner of the attached notes sets this to
  // receive each changed point with its level, int(value x 127).
  using LevelSink = void (*)(const AutomationPoint& point, int32_t level);
  LevelSink level_sink = nullptr;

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
  TArray<CurveSample> samples;
  uint8_t sampled_origin = 0;
  bool samples_valid = false;
  int32_t setting = kDefaultSetting;
  std::atomic<int32_t> references{1};

 private:
  int32_t InsertionIndex(int32_t tick) const;
  int32_t Insert(const AutomationPoint& point);
  void SampleGrid(int32_t at_origin, int64_t step);
  void ApplyLevel(const AutomationPoint& point) const;
  void RenderLocked(int32_t at_origin, int32_t from, int32_t to, MVMIDIEventList* list);
  void SortPoints();
  void SampleAdaptive(int32_t at_origin);
};
