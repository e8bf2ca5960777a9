/*
 * Maps ticks between straight time and a bar whose beats may be unevenly spaced, and stores that
 * grid in a buffer. Both directions split a tick into bar start and remainder, find the beat
 * segment holding it, and interpolate linearly within that segment, so bar starts stay put while
 * entry 0 is 0. The grid belongs to the signature: changing the signature through SetSignature
 * rebuilds it.
 */
#include "music/notes/Meter.h"

#include <algorithm>

#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"
#include "music/notes/detail/FloatTicks.h"

namespace {

constexpr uint32_t kMeterTag = FrameworkTag("Tmng");
constexpr int16_t kMeterVersion = 1;

// Guards the grid lookups: at least 1 beat makes the modulo by beats valid, and at most 16 keeps
// entry k + 1 inside the table.
bool Metered(const TimeSignature& s) {
  return s.beats >= 1 && s.beats <= Meter::kMaxBeats;
}

// Keeps the low 32 bits, so a sum formed in 64 bits wraps instead of overflowing in signed
// arithmetic.
int32_t Wrap(int64_t v) {
  return int32_t(uint32_t(uint64_t(v)));
}

}  // namespace

void Meter::SetSignature(const TimeSignature& s) {
  if (signature.Equals(s)) return;
  signature = s;
  ResetBeatPositions();
}

void Meter::ResetBeatPositions() {
  if (signature.beats < 0) return;
  const int32_t b = signature.BeatLength();
  const int32_t last = std::min<int32_t>(signature.beats, kMaxBeats);
  for (int32_t k = 0; k <= last; k++) beat_positions[k] = k * b;
  // Unused entries stay defined so a copy or a write never reads garbage.
  for (int32_t k = last + 1; k <= kMaxBeats; k++) beat_positions[k] = k * b;
}

void Meter::ResetBeatPosition(int32_t index) {
  index = std::clamp(index, 0, kMaxBeats - 1);
  beat_positions[index] = index * signature.BeatLength();
}

int32_t Meter::BeatOffset(int32_t index) const {
  index = std::clamp(index, 0, kMaxBeats);
  return Wrap(int64_t(beat_positions[index]) - int64_t(index) * signature.BeatLength());
}

// Example with bars of 1024, beats of 256 and beat_positions[1] moved to 300: tick 1152 is halfway
// through the first beat of the second bar, and half of 300 puts it at 1174.
int32_t Meter::WarpTick(int32_t t) const {
  if (!Metered(signature) || t < 0) return t;
  const int32_t b = signature.BeatLength();
  const int32_t bar = signature.BarLength();
  const int32_t start = t - t % bar;
  // The modulo keeps k below beats even if the bar is longer than its beats together.
  const int32_t k = ((t % bar) / b) % signature.beats;
  const int64_t p0 = beat_positions[k];
  const int64_t p1 = beat_positions[k + 1];
  const float fraction = float(t - start - k * b) / float(b);
  return Wrap(start + p0 + TruncateToTicks(fraction * float(p1 - p0)));
}

// Searches the segments, since uneven beats rule out a plain division. With the grid of the
// WarpTick example, 1174 has remainder 150, half of 0 to 300, and returns to 1152.
int32_t Meter::UnwarpTick(int32_t t) const {
  if (!Metered(signature) || t < 0) return t;
  const int32_t b = signature.BeatLength();
  const int32_t bar = signature.BarLength();
  const int32_t r = t % bar;
  const int32_t start = t - r;
  for (int32_t i = 0; i < signature.beats; i++) {
    const int64_t e0 = beat_positions[i];
    const int64_t e1 = beat_positions[i + 1];
    // The end is exclusive, so a tick on a boundary belongs to the beat that starts there. An
    // empty segment never matches, which keeps the divisor below above zero.
    if (e0 <= r && r < e1) {
      const float fraction = float(int64_t(t) - start - e0) / float(e1 - e0);
      return Wrap(int64_t(start) + int64_t(i) * b + TruncateToTicks(fraction * float(b)));
    }
  }
  return 0;
}

void Meter::WriteRecord(PBuffer& buffer) const {
  buffer.WriteUInt32(kMeterTag);
  buffer.WriteInt16(kMeterVersion);
  signature.Write(buffer);
  // A signature of more than 16 beats still writes beats + 1 entries, so a
  // reader stays in step; those past the table are evenly spaced.
  const int32_t b = signature.BeatLength();
  for (int32_t k = 0; k <= signature.beats; k++)
    buffer.WriteInt32(k <= kMaxBeats ? beat_positions[k] : k * b);
}

// Reads the fields in the order WriteRecord puts them. The signature must come before the
// positions because its beats value says how many follow.
status_t Meter::ReadRecord(PBuffer& buffer) {
  if (buffer.Remaining() <= 0) return kError;
  if (buffer.ReadUInt32() != kMeterTag) return kError;
  if (buffer.Remaining() <= 0) return kError;
  if (buffer.ReadInt16() != kMeterVersion) return kError;
  if (signature.Read(buffer) != kOk) return kError;
  // beats is a signed byte, so at most 128 entries follow.
  for (int32_t k = 0; k <= signature.beats; k++) {
    const int32_t v = buffer.ReadInt32();
    if (k <= kMaxBeats) beat_positions[k] = v;
  }
  return kOk;
}
