/*
 * Holds the stored settings for a motive's rhythm and melody: it randomizes them, writes them as
 * tagged records and reads them back, beside a contour check and the weighted draw used for leaps.
 * Write and Read must keep the same field order, since the records carry no field names. Randomize
 * draws fresh values from the working state, but moves existing ones with the global generator.
 * The seeds are stored and the working states are not.
 */
#include "music/phrases/melody/MotiveOptions.h"

#include <utility>

#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"
#include "music/phrases/processors/RecordFields.h"

namespace {

constexpr int32_t kRhythmTag = int32_t(FrameworkTag("RhyO"));
constexpr int32_t kMelodyTag = int32_t(FrameworkTag("MelO"));
constexpr int32_t kOptionsVersion = 2;
constexpr int32_t kFeelTriplets = 1;

// A version 1 record holds one seed value, which fills both words here.
void ReadSeeds(PBuffer& buffer, int32_t version, uint64_t seed[2]) {
  if (version >= 2) {
    seed[0] = buffer.ReadUInt64();
    seed[1] = buffer.ReadUInt64();
  } else {
    seed[0] = seed[1] = ReadSplitSeed(buffer);
  }
}

// 15 bits of the global generator as a fraction below 1.
float GlobalFraction() {
  return float(RandomUInt32() & 0x7fff) / 32768.0f;
}

}  // namespace

HarmonyEntry* InsertHarmonyEntry(TObjectArray<HarmonyEntry>& list, int32_t index) {
  const int32_t count = list.CountItems();
  if (index < 0 || index > count) index = count;
  // Growing the list may move its storage, so the item pointer is taken after the append. Moving
  // from the end down keeps entries from being overwritten: with 3 entries and index 1, item 2
  // goes to slot 3, item 1 to slot 2, and slot 1 gets a fresh entry.
  list.Append(HarmonyEntry());
  HarmonyEntry* items = list.Items();
  for (int32_t k = count; k > index; k--) items[k] = std::move(items[k - 1]);
  if (index < count) items[index] = HarmonyEntry();
  return &items[index];
}

// ---- RhythmOptions ----

int32_t RhythmOptions::EventCount(int32_t length, int32_t feel) const {
  // Counts units of 256 ticks, with two slots per unit in straight feel and three per pair of
  // units in triplets. A length of 1024 gives 4 units, so 8 straight slots or 6 triplet ones; at
  // density 0.5 the straight count is 8 * 0.5 + 0.5 = 4.5, cut to 4.
  const int32_t q = length >> 8;
  const int64_t base = feel == kFeelTriplets ? 3 * int64_t(q / 2) + (q & 1) : 2 * int64_t(q);
  const double count = double(base) * density + 0.5;
  // A density from a file may be anything.
  if (!(count > INT32_MIN)) return count < 0 ? INT32_MIN : 0;
  if (!(count < INT32_MAX)) return INT32_MAX;
  return int32_t(count);
}

void RhythmOptions::Randomize(float amount) {
  if (amount >= 1.0f) {
    density = RandomFloatRange(0.0f, 1.0f, &working);
    const float x = GlobalFraction();
    int32_t index = x > 0.999f ? 1 : int32_t(2.0f * x);
    if (index > 1) index = 1;
    rhythm_type = index == 0 ? kSubdivisionWeighted : kProbabilistic;
    float_param = RandomFloatRange(0.0f, 1.0f, &working);
  } else {
    density = RandomAround(density, amount, 0.0f, 1.0f);
    float_param = RandomAround(float_param, amount, 0.0f, 1.0f);
  }
}

void RhythmOptions::Write(PBuffer& buffer) const {
  buffer.WriteInt32(kRhythmTag);
  buffer.WriteInt32(kOptionsVersion);
  buffer.WriteFloat(density);
  buffer.WriteInt32(rhythm_type);
  buffer.WriteFloat(float_param);
  buffer.WriteUInt64(seed[0]);
  buffer.WriteUInt64(seed[1]);
  buffer.WriteInt32(int_param);
  for (int i = 0; i < 3; i++) buffer.WriteInt32(0);
}

status_t RhythmOptions::Read(PBuffer& buffer) {
  if (buffer.ReadInt32() != kRhythmTag) return kError;
  const int32_t version = buffer.ReadInt32();
  if (version != 1 && version != 2) return kError;
  density = buffer.ReadFloat();
  rhythm_type = buffer.ReadInt32();
  float_param = buffer.ReadFloat();
  ReadSeeds(buffer, version, seed);
  int_param = buffer.ReadInt32();
  for (int i = 0; i < 3; i++) buffer.ReadInt32();
  return kOk;
}

// ---- MelodyOptions ----

void MelodyOptions::Randomize(float amount) {
  if (amount >= 1.0f) {
    step_preference = RandomFloatRange(0.0f, 1.0f, &working);
    repeat_probability = RandomFloatRange(0.0f, 0.7f, &working);
    return_probability = RandomFloatRange(0.0f, 0.7f, &working);
    const float sum = repeat_probability + return_probability;
    if (sum < 1.0f) {
      // Raises the larger of the two until the sum is 1: repeat 0.5 and return 0.2 become 0.8 and
      // 0.2.
      if (repeat_probability > return_probability)
        repeat_probability = 1.0f - return_probability;
      else
        return_probability = 1.0f - repeat_probability;
    }
    after_leap_rule = int32_t(RandomFloatRange(0.0f, 4.99f, &working));
    for (int i = 0; i <= 5; i++) leap_up_weights[i] = RandomFloatRange(0.0f, 1.0f, &working);
    for (int i = 0; i <= 5; i++) leap_down_weights[i] = RandomFloatRange(0.0f, 1.0f, &working);
    // The widest leap allowed upwards and downwards: 3 to 7 steps.
    const int32_t a = int32_t(RandomFloatRange(3.0f, 7.99f, &working));
    const int32_t b = int32_t(RandomFloatRange(3.0f, 7.99f, &working));
    // With a = 5, indices 3 to 10 are cleared and 0 to 2 keep their fresh weights. The clearing
    // runs to the end of the table so that older weights do not survive there.
    for (int32_t i = a - 2; i < kLeapWeights; i++) leap_up_weights[i] = 0.0f;
    for (int32_t i = b - 2; i < kLeapWeights; i++) leap_down_weights[i] = 0.0f;
  } else {
    step_preference = RandomAround(step_preference, amount, 0.0f, 1.0f);
    repeat_probability = RandomAround(repeat_probability, amount, 0.0f, 1.0f);
    return_probability = RandomAround(return_probability, amount, 0.0f, 1.0f);
    // An amount that is not a number passes the clamp as it is.
    const float rule = RandomAround(float(after_leap_rule), amount, 0.0f, 4.0f);
    after_leap_rule = rule >= 0.0f ? int32_t(rule) : 0;
    for (float& w : leap_up_weights) w = RandomAround(w, amount, 0.0f, 1.0f);
    for (float& w : leap_down_weights) w = RandomAround(w, amount, 0.0f, 1.0f);
  }
}

void MelodyOptions::Write(PBuffer& buffer) const {
  buffer.WriteInt32(kMelodyTag);
  buffer.WriteInt32(kOptionsVersion);
  buffer.WriteFloat(step_preference);
  buffer.WriteFloat(repeat_probability);
  buffer.WriteFloat(return_probability);
  buffer.WriteInt32(spare);
  buffer.WriteInt32(after_leap_rule);
  buffer.WriteUInt64(seed[0]);
  buffer.WriteUInt64(seed[1]);
  buffer.WriteInt32(degrees_per_octave);
  buffer.WriteInt32(start_degree_mask);
  buffer.WriteInt32(harmony_flags);
  for (int i = 0; i < 3; i++) buffer.WriteInt32(0);
  buffer.WriteInt32(kLeapWeights);
  for (float w : leap_up_weights) buffer.WriteFloat(w);
  for (float w : leap_down_weights) buffer.WriteFloat(w);
  for (float w : degree_weights) buffer.WriteFloat(w);
}

status_t MelodyOptions::Read(PBuffer& buffer) {
  if (buffer.ReadInt32() != kMelodyTag) return kError;
  const int32_t version = buffer.ReadInt32();
  if (version != 1 && version != 2) return kError;
  step_preference = buffer.ReadFloat();
  repeat_probability = buffer.ReadFloat();
  return_probability = buffer.ReadFloat();
  spare = buffer.ReadInt32();
  after_leap_rule = buffer.ReadInt32();
  ReadSeeds(buffer, version, seed);
  degrees_per_octave = buffer.ReadInt32();
  // It is a modulus and an index into 12-entry tables.
  if (degrees_per_octave < 1 || degrees_per_octave > kDegreeWeights)
    degrees_per_octave = kDefaultDegreesPerOctave;
  start_degree_mask = buffer.ReadInt32();
  harmony_flags = buffer.ReadInt32();
  // A stored 0 does not mean that no flag is set: it becomes the default, a start on the root plus
  // chord tones at bar lines.
  if (harmony_flags == 0) harmony_flags = kDefaultHarmonyFlags;
  for (int i = 0; i < 3; i++) buffer.ReadInt32();
  int32_t count = buffer.ReadInt32();
  if (count <= 0) return kError;
  // Two lists of `count` floats: no more than the bytes left hold.
  const int32_t room = buffer.Remaining() / 8;
  if (count > room) count = room;
  // Extra entries are read and dropped, because the next list starts right after them. With fewer
  // than 11, the remaining weights keep the values they had.
  for (int32_t i = 0; i < count; i++) {
    const float w = buffer.ReadFloat();
    if (i < kLeapWeights) leap_up_weights[i] = w;
  }
  for (int32_t i = 0; i < count; i++) {
    const float w = buffer.ReadFloat();
    if (i < kLeapWeights) leap_down_weights[i] = w;
  }
  for (float& w : degree_weights) w = buffer.ReadFloat();
  return kOk;
}

// The letters s and S are refused as well: they are candidates inside the walk, and the replay
// does not know them.
bool IsValidContour(const char* contour) {
  if (contour == nullptr) return true;
  for (const char* c = contour; *c != 0; c++) {
    switch (*c) {
      case 'r':
      case 'R':
      case 'u':
      case 'd':
      case 'U':
      case 'D':
        break;
      default:
        return false;
    }
  }
  return true;
}

int32_t PickWeightedIndex(const TArray<float>& weights, RandomState* state, int32_t count) {
  if (count < 0) count = weights.CountItems();
  if (count <= 0) return 0;
  float total = 0.0f;
  for (int32_t i = 0; i < count; i++) total += weights[i];
  if (total == 0.0f) return 0;
  const float x = state != nullptr ? RandomFloat(state) : GlobalFraction();
  const float target = total * x;
  float running = 0.0f;
  // The strict comparison keeps zero weights from being picked here: weights 1, 0 and 3 with x =
  // 0.25 give a target of 1, which passes the first two and stops at index 2. If rounding leaves
  // the target at the total, the last index is the answer.
  for (int32_t i = 0; i < count; i++) {
    running += weights[i];
    if (target < running) return i;
  }
  return count - 1;
}
