/*
 * Copies, switches and stores a single processor parameter together with its automation curve, and
 * loads curves from a separate controller envelope record. Write produces the newest record form,
 * while Read accepts three versions and lays the stored state over a parameter that is already
 * described: key, kind and capabilities must be set beforehand, as they steer the parsing. Read
 * changes the object as it goes, so a failure can leave it half filled; callers that need the old
 * state must read into a copy. The envelope reader fills a bare curve and scales raw MIDI values
 * to fractions.
 */
#include "music/phrases/processors/ProcessorParam.h"

#include <utility>

#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"
#include "music/phrases/processors/RecordFields.h"

namespace {

constexpr int32_t kParamTag = int32_t(FrameworkTag("p_ct"));
constexpr int32_t kParamVersion = 3;
constexpr int32_t kEnvelopeTag = int32_t(FrameworkTag("mctr"));
constexpr uint8_t kEnvelopeVersion = 1;
// An older point: int32 tick, float value, int32 skipped.
constexpr int32_t kOldPointBytes = 12;
// An envelope point: float value, int32 tick.
constexpr int32_t kEnvelopePointBytes = 8;

// MIDI status kinds of the envelope record and the pseudo-controllers they
// become for controller numbers above 127.
constexpr int32_t kChannelPressure = 0xD0;
constexpr int32_t kPitchBendStatus = 0xE0;
constexpr int32_t kKeyPressure = 0xA0;
constexpr uint8_t kChannelPressureLane = 131;
constexpr uint8_t kKeyPressureLane = 132;
constexpr uint8_t kOtherStatusLane = 1;  // the modulation wheel
constexpr uint8_t kEnvelopeDensity = 128;
constexpr float kPerPitchBendUnit = 0.00006103888f;  // 1/16383
constexpr float kPerControllerUnit = 0.007874016f;   // 1/127

}  // namespace

ProcessorParam::ProcessorParam() = default;

// Members take their defaults first and are then assigned, so construction and assignment share
// AssignFrom.
ProcessorParam::ProcessorParam(const ProcessorParam& other) {
  *this = other;
}

ProcessorParam::ProcessorParam(ProcessorParam&& other) noexcept {
  *this = std::move(other);
}

void ProcessorParam::CopyCurve(const AutomationCurve& other) {
  // CopyFrom leaves the setting word, which is the parameter's too.
  curve.CopyFrom(other);
  curve.setting = other.setting;
}

// Copy and move alike: texts and the hook move when `from` is an rvalue.
template <typename Source>
void ProcessorParam::AssignFrom(Source&& from) {
  // Forwarding the same object repeatedly is fine because each line takes a different member from
  // it. Every new field needs a line here, or copies and moves will drop it.
  key = std::forward<Source>(from).key;
  label = std::forward<Source>(from).label;
  help = std::forward<Source>(from).help;
  format = std::forward<Source>(from).format;
  flags = from.flags;
  caps = from.caps;
  kind = from.kind;
  min = from.min;
  max = from.max;
  for (int i = 0; i < 4; i++) saved_float[i] = from.saved_float[i];
  seed[0] = from.seed[0];
  seed[1] = from.seed[1];
  width = from.width;
  for (int i = 0; i < kTickLabels; i++) tick_label[i] = std::forward<Source>(from).tick_label[i];
  reserved[0] = from.reserved[0];
  reserved[1] = from.reserved[1];
  hook = std::forward<Source>(from).hook;
  // The curve is copied even when the rest is moved, so the source keeps its points.
  CopyCurve(from.curve);
  value = from.value;
  value2 = from.value2;
  value3 = from.value3;
}

ProcessorParam& ProcessorParam::operator=(const ProcessorParam& other) {
  if (this != &other) AssignFrom(other);
  return *this;
}

ProcessorParam& ProcessorParam::operator=(ProcessorParam&& other) noexcept {
  if (this != &other) AssignFrom(std::move(other));
  return *this;
}

// The constant bit is held both here and in the curve's own flags, and the two are changed
// together. Asking for the state already in force does nothing.
void ProcessorParam::SetAutomated(bool on) {
  if (on) {
    if (!IsConstant()) return;
    flags &= ~kConstant;
    curve.flags &= ~kConstant;
    // An empty curve gets the constant value at tick 0, so a parameter fixed at 0.5 starts its
    // automation at 0.5. Existing points are kept, and switching back to constant does not remove
    // them.
    if (curve.CountPoints() == 0) curve.SetPoint(0, value);
  } else {
    if (IsConstant()) return;
    flags |= kConstant;
    curve.flags |= kConstant;
  }
}

// The key is not part of this record; PhraseProcessor::Write stores it just ahead.
void ProcessorParam::Write(PBuffer& buffer) const {
  buffer.WriteInt32(kParamTag);
  buffer.WriteInt32(kParamVersion);
  buffer.WriteInt32(flags & kStoredFlags);
  buffer.WriteUInt64(seed[0]);
  buffer.WriteUInt64(seed[1]);
  for (float f : saved_float) buffer.WriteFloat(f);
  buffer.WriteInt32(width);
  buffer.WriteFloat(value);
  buffer.WriteFloat(value2);
  buffer.WriteFloat(value3);
  buffer.WriteInt32(kind);
  // The byte tells the reader whether a text follows, so it can parse the record without relying
  // on the kind.
  const bool with_label = kind == kKindRhythmDrop;
  buffer.WriteUInt8(with_label ? 1 : 0);
  if (with_label) buffer.WriteString(tick_label[0]);
  const bool with_format = kind == kKindNoteChoice;
  buffer.WriteUInt8(with_format ? 1 : 0);
  if (with_format) buffer.WriteString(format);
  curve.Write(buffer);
  buffer.WriteInt16(0);
}

status_t ProcessorParam::Read(PBuffer& buffer) {
  if (buffer.ReadInt32() != kParamTag) return kError;
  const int32_t version = buffer.ReadInt32();
  if (version < 1 || version > kParamVersion) return kError;

  const int32_t state = buffer.ReadInt32();
  // Only the constant bit is taken over directly; the other flags keep their described values,
  // apart from the second mode below, which also needs a matching capability.
  flags = (flags & ~kConstant) | (state & kConstant);
  if ((state & kSecondMode) != 0 && (caps & (kMayBeConstant | kMayUseSecondMode)) != 0)
    flags |= kSecondMode;
  else
    flags &= ~kSecondMode;

  seed[0] = buffer.ReadUInt64();
  seed[1] = buffer.ReadUInt64();
  for (float& f : saved_float) f = buffer.ReadFloat();
  width = buffer.ReadInt32();
  value = buffer.ReadFloat();
  value2 = buffer.ReadFloat();
  value3 = buffer.ReadFloat();
  // Older files stored this parameter with another origin and step.
  if (key == "lastnote" && value3 == 0.0f) {
    // A stored value of 1 becomes 4. Setting the third value to 2 also marks the parameter as
    // converted, so saving and loading it again does not add 3 twice.
    value3 = 2.0f;
    value += 3.0f;
  }

  // Version 1 has no presence bytes, so the described kind alone decides whether a text is read.
  // Later versions say so in the record.
  if (version == 1) {
    if (kind == kKindRhythmDrop) buffer.ReadStringInto(tick_label[0]);
    if (kind == kKindNoteChoice) buffer.ReadStringInto(format);
  } else {
    buffer.ReadInt32();  // the stored kind; the described one stays
    if (buffer.ReadUInt8() != 0) buffer.ReadStringInto(tick_label[0]);
    if (buffer.ReadUInt8() != 0) buffer.ReadStringInto(format);
  }

  // Old points must go first, or those at ticks the record does not mention would remain among the
  // loaded ones.
  curve.Clear();
  if (version == 3) {
    if (curve.Read(buffer) != kOk) return kError;
  } else {
    const int32_t count = BoundedCount(buffer.ReadInt32(), buffer, kOldPointBytes);
    for (int32_t i = 0; i < count; i++) {
      const int32_t tick = buffer.ReadInt32();
      const float v = buffer.ReadFloat();
      buffer.ReadInt32();
      curve.ReplacePoint(tick, v);
    }
  }
  buffer.ReadInt16();
  return kOk;
}

// Tag and version are checked before the curve is touched, but the buffer position is not restored
// on failure. Points already in the curve are not cleared, so pass an empty one to get just the
// stored points.
status_t ReadControllerEnvelope(AutomationCurve& curve, PBuffer& buffer) {
  if (buffer.ReadInt32() != kEnvelopeTag) return kError;
  if (buffer.ReadUInt8() != kEnvelopeVersion) return kError;
  const int32_t number = buffer.ReadInt32();
  const int32_t status = buffer.ReadInt32();
  buffer.ReadInt32();
  const int32_t stored_flags = buffer.ReadInt32();
  const int32_t setting = buffer.ReadInt32();

  // Numbers above 127 are not real controllers, so the status picks the lane: number 200 with
  // status 0xD0 goes to lane 131. Up to 127 the number itself is the lane.
  if (number > 127) {
    if (status == kChannelPressure)
      curve.controller = kChannelPressureLane;
    else if (status == kPitchBendStatus)
      curve.controller = AutomationCurve::kPitchBend;
    else if (status == kKeyPressure)
      curve.controller = kKeyPressureLane;
    else
      curve.controller = kOtherStatusLane;
  } else {
    curve.controller = uint8_t(number);
  }
  curve.density = kEnvelopeDensity;
  // Just the bits in the stored mask come from the record; the curve's other flags stay.
  curve.flags =
      (curve.flags & ~ProcessorParam::kStoredFlags) | (stored_flags & ProcessorParam::kStoredFlags);
  curve.setting = setting;
  // Holds unless the optional trailer below supplies a default.
  curve.default_value = 1.0f;

  // The status, not the controller number, picks the scale. A pitch bend of 16383 and a controller
  // value of 127 both become about 1.0, and a controller value of 64 about 0.504.
  const float unit = status == kPitchBendStatus ? kPerPitchBendUnit : kPerControllerUnit;
  const int32_t count = BoundedCount(buffer.ReadInt32(), buffer, kEnvelopePointBytes);
  for (int32_t i = 0; i < count; i++) {
    const float v = buffer.ReadFloat();
    const int32_t tick = buffer.ReadInt32();
    curve.ReplacePoint(tick, v * unit);
  }
  // The trailer may be missing, so the remaining size is tested before reading. Its low bit says
  // whether a default value follows, in the same raw units as the points.
  if (buffer.Remaining() >= 2 && (buffer.ReadInt16() & 1) != 0)
    curve.default_value = buffer.ReadFloat() * unit;
  return kOk;
}

// Gives -1, 0 or 1 for ascending order: 3 against 7 gives -1. Both pointers must be valid.
int CompareInt16(const int16_t* a, const int16_t* b) {
  return *a < *b ? -1 : (*a > *b ? 1 : 0);
}
