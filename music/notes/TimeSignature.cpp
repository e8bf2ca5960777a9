#include "music/notes/TimeSignature.h"

#include <algorithm>
#include <cstdint>

#include "framework/storage/PBuffer.h"

namespace {

bool ValidUnit(uint8_t unit) {
  return unit == 1 || unit == 2 || unit == 4 || unit == 8 || unit == 16;
}

// Ticks of one beat of the unit, 0 for a unit that is not a note value.
int32_t UnitTicks(uint8_t unit) {
  switch (unit) {
    case 1:
      return 1024;
    case 2:
      return 512;
    case 4:
      return 256;
    case 8:
      return 128;
    case 16:
      return 64;
    default:
      return 0;
  }
}

// A grid point past either int32 end stops at that end: a position near the
// end of the time line never snaps round to the other end.
int32_t Saturate(int64_t value) {
  return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Two's-complement masks floor toward minus infinity (step a power of two).
int32_t MaskDown(int64_t position, int32_t step) {
  return Saturate(position & -int64_t(step));
}

int64_t FloorMod(int64_t a, int64_t m) {
  int64_t r = a % m;
  return r < 0 ? r + m : r;
}

struct Range {
  int32_t last;  // the range covers remainders up to and including this
  int32_t offset;
};

// Offset for remainder r within a span: the first range whose last >= r.
int32_t Lookup(const Range* ranges, int32_t r) {
  while (r > ranges->last) ranges++;
  return ranges->offset;
}

// Grid points within a span: 170 -> 0 170 340 512; 85 -> 0 85 170 256;
// 42 -> 0 43 85 128 171 213 256.
constexpr Range kNearest170[] = {{84, 0}, {255, 170}, {426, 340}, {511, 512}};
constexpr Range kDown170[] = {{169, 0}, {339, 170}, {511, 340}};
constexpr Range kUp170[] = {{0, 0}, {170, 170}, {340, 340}, {511, 512}};
constexpr Range kNearest85[] = {{41, 0}, {127, 85}, {213, 170}, {255, 256}};
constexpr Range kDown85[] = {{84, 0}, {169, 85}, {255, 170}};
constexpr Range kUp85[] = {{0, 0}, {85, 85}, {170, 170}, {255, 256}};
constexpr Range kNearest42[] = {{20, 0},    {62, 43},   {104, 85}, {146, 128},
                                {188, 171}, {234, 213}, {255, 256}};
// Down and Up change range exactly at the grid points, so Down never rises
// above the position and Up never passes a grid point it stands on.
constexpr Range kDown42[] = {{42, 0}, {84, 43}, {127, 85}, {170, 128}, {212, 171}, {255, 213}};
constexpr Range kUp42[] = {{0, 0},     {43, 43},   {85, 85},  {128, 128},
                           {171, 171}, {213, 213}, {255, 256}};

enum Direction { kNearest, kDown, kUp };

int32_t SnapTriplet(int32_t position, int32_t step, Direction direction) {
  const int32_t span = step == 170 ? 512 : 256;
  const Range* table = nullptr;
  switch (step) {
    case 170:
      table = direction == kNearest ? kNearest170 : direction == kDown ? kDown170 : kUp170;
      break;
    case 85:
      table = direction == kNearest ? kNearest85 : direction == kDown ? kDown85 : kUp85;
      break;
    default:
      table = direction == kNearest ? kNearest42 : direction == kDown ? kDown42 : kUp42;
      break;
  }
  const int64_t r = FloorMod(position, span);
  return Saturate(int64_t(position) - r + Lookup(table, int32_t(r)));
}

bool IsTriplet(int32_t step) {
  return step == 170 || step == 85 || step == 42;
}

}  // namespace

bool TimeSignature::IsValid() const {
  return beats >= 1 && beats <= 16 && ValidUnit(beat_unit);
}

bool TimeSignature::Equals(const TimeSignature& other) const {
  return beats == other.beats && beat_unit == other.beat_unit;
}

int32_t TimeSignature::BeatLength() const {
  if (beats < 1 || beats > 16) return 256;
  const int32_t unit = UnitTicks(beat_unit);
  return unit != 0 ? unit : 256;
}

int32_t TimeSignature::BarLength() const {
  if (beats < 1 || beats > 16) return 256;
  const int32_t unit = UnitTicks(beat_unit);
  return unit != 0 ? beats * unit : 256;
}

void TimeSignature::Write(PBuffer& buffer) const {
  // Each byte is sign-extended before it is combined, so only bytes 0-127
  // keep the top byte at 1 and read back.
  const uint32_t b = uint32_t(int32_t(beats));
  const uint32_t u = uint32_t(int32_t(int8_t(beat_unit)));
  buffer.WriteInt32(int32_t(b | (u << 8) | 0x1000000u));
}

status_t TimeSignature::Read(PBuffer& buffer) {
  const uint32_t v = uint32_t(buffer.ReadInt32());
  if ((v >> 24) != 1) return kError;
  beats = int8_t(uint8_t(v & 0xff));
  beat_unit = uint8_t((v >> 8) & 0xff);
  return kOk;
}

PString TimeSignature::ToText() const {
  return IsValid() ? FormatString("%d/%d", int(beats), int(beat_unit)) : PString("-/-");
}

PString TimeSignature::BeatsText() const {
  return IsValid() ? FormatString("%d", int(beats)) : PString("-");
}

PString TimeSignature::UnitText() const {
  return IsValid() ? FormatString("%d", int(beat_unit)) : PString("-");
}

int32_t SnapTickNearest(int32_t position, int32_t step) {
  if (IsTriplet(step)) return SnapTriplet(position, step, kNearest);
  if (step < 2) return position;
  return MaskDown(int64_t(position) + step / 2, step);
}

int32_t SnapTickDown(int32_t position, int32_t step) {
  if (IsTriplet(step)) return SnapTriplet(position, step, kDown);
  if (step < 2) return position;
  return MaskDown(position, step);
}

int32_t SnapTickUp(int32_t position, int32_t step) {
  if (IsTriplet(step)) return SnapTriplet(position, step, kUp);
  if (step < 2) return position;
  return MaskDown(int64_t(position) + step - 1, step);
}
