#pragma once

#include <cstdint>
#include <functional>

#include "framework/support/PString.h"
#include "framework/support/Status.h"
#include "music/notes/automation/AutomationCurve.h"

class PBuffer;

// One parameter of a generator or variation: its key, captions, control
// kind and range, its constant value or values, two random seeds, and the
// curve that gives the value along the phrase when it is not constant.
// A value owned by its descriptor's parameter array; used on the thread of
// whoever owns the descriptor.
class ProcessorParam {
 public:
  // flags
  static constexpr int32_t kConstant = 0x1;
  // Meaning belongs to the editors and the composition; kept only while
  // caps allow it.
  static constexpr int32_t kSecondMode = 0x2;
  static constexpr int32_t kStoredFlags = kConstant | kSecondMode;
  // Display bits the describe functions give some parameters, for the
  // editors that show them; carried and stored unchanged, read by nothing in
  // the program. Named by their place in the word, which is all they are
  // known by.
  static constexpr int32_t kDisplayBit6 = 0x40;
  static constexpr int32_t kDisplayBit7 = 0x80;
  static constexpr int32_t kDisplayBit9 = 0x200;
  static constexpr int32_t kDisplayBit26 = 0x4000000;
  static constexpr int32_t kDisplayBit27 = 0x8000000;
  // Every variation parameter carries it beside kConstant; read by nothing.
  static constexpr int32_t kVariationBit = 0x1000000;
  // Set when the parameter changed since the curve of a function display
  // was drawn; the generator that draws the curve clears it.
  static constexpr int32_t kChangedSinceDrawn = 0x10000000;
  // caps
  static constexpr int32_t kMayBeConstant = 0x1;
  static constexpr int32_t kMayUseSecondMode = 0x2;
  // kinds the record treats specially
  static constexpr int32_t kKindRhythmDrop = 19;  // first tick label is stored
  static constexpr int32_t kKindNoteChoice = 32;  // format is stored
  static constexpr int32_t kTickLabels = 7;
  static constexpr int32_t kDefaultWidth = 100;

  ProcessorParam();
  ProcessorParam(const ProcessorParam& other);
  ProcessorParam(ProcessorParam&& other) noexcept;
  ProcessorParam& operator=(const ProcessorParam& other);
  ProcessorParam& operator=(ProcessorParam&& other) noexcept;

  bool IsConstant() const { return (flags & kConstant) != 0; }
  // On: a constant parameter follows its curve, which gets a point at 0
  // holding `value` when it has none. Off: the parameter becomes constant.
  // Asking for the present state changes nothing.
  void SetAutomated(bool on);
  int32_t CurvePointCount() const { return curve.CountPoints(); }
  const AutomationPoint& CurvePointAt(int32_t k) const { return curve.PointAt(k); }
  void ClearCurve() { curve.Clear(); }

  // Record 'p_ct' version 3; the key is not part of it.
  void Write(PBuffer& buffer) const;
  // Versions 1 to 3; kError on another tag or version, before anything
  // changes. The described kind is kept whatever the record stored.
  status_t Read(PBuffer& buffer);

  PString key;
  // For list-like kinds: the caption, then each choice after a "|".
  PString label;
  PString help;
  // printf format of the shown value; for kKindNoteChoice the note-choice text.
  PString format;
  int32_t flags = 0;
  int32_t caps = 0;
  int32_t kind = 0;
  float min = 0.0f;
  float max = 1.0f;
  // Settings of the parameter's editor: kept, copied and stored only.
  float saved_float[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  uint64_t seed[2] = {0, 0};  // 0: not yet seeded
  int32_t width = kDefaultWidth;
  PString tick_label[kTickLabels];
  uint64_t reserved[2] = {0, 0};
  // Kept and copied for the editors; nothing here calls it.
  std::function<void(ProcessorParam&)> hook;
  AutomationCurve curve{AutomationCurve::kParameterEnvelope};
  float value = 0.0f;
  float value2 = 0.0f;
  float value3 = 0.0f;

 private:
  template <typename Source>
  void AssignFrom(Source&& from);
  void CopyCurve(const AutomationCurve& other);
};

// Reads the older record 'mctr' of a track's controller envelope into a
// curve: kError on a wrong tag or version byte. Point values become the
// curve's 0..1 range.
status_t ReadControllerEnvelope(AutomationCurve& curve, PBuffer& buffer);

// Ascending order of signed 16-bit notes, for sorting voicings.
int CompareInt16(const int16_t* a, const int16_t* b);
