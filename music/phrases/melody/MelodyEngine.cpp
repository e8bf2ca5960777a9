/*
 * Sets up, copies, stores and reads back the melody engine, and hands shared settings down to its
 * sections. WriteSettings and ReadSettings are a pair: the order of their calls is the record
 * format, with the settings first, then the motives, then the sections, and version checks cover
 * the fields that came later. ReadSettings rejects a foreign record before it touches a member,
 * and holds pitches, scale size and item counts in range as it reads them. Sections carry their
 * own scale size, length limit and velocity, which the record does not hold, so SetScale has to
 * run after reading to hand them out.
 */
#include "music/phrases/melody/MelodyEngine.h"

#include <algorithm>

#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"
#include "framework/support/Random.h"
#include "music/library/scales/Scale.h"
#include "music/phrases/processors/RecordFields.h"

namespace {

// First word of the record. ReadSettings compares it before anything else, so a buffer holding
// something different is refused with the engine unchanged.
constexpr int32_t kEngineTag = int32_t(FrameworkTag("Melo"));
// The fewest bytes a motive record takes (an empty note list's header) and
// a section record takes (without variations): the bound on counts read.
constexpr int32_t kLeastMotiveBytes = 16;
// Fourteen four-byte fields, counted up to and including the number of variations: 14 * 4 = 56. It
// has to follow any field added to WriteSection.
constexpr int32_t kSectionBytes = 56;
constexpr int32_t kLargestScale = 12;

// Pitches read are held in the ranges a phrase note keeps them in: scale
// steps, semitones, octaves and transpositions in a signed byte, keys on
// the keyboard's 0 to 127. Rendering adds, negates and mirrors them
// (transposition, inversion around the lowest and highest seen): a stored
// value far outside would wrap.
int32_t StoredStep(int32_t value) {
  // A stored 300 is read as 127 and a stored -500 as -128.
  return std::clamp(value, -128, 127);
}
int32_t StoredKey(int32_t value) {
  return std::clamp(value, 0, 127);
}

// Called on a motive's notes straight after its record is read, before the motive joins the list.
// Positions and lengths stay as read; only the three pitch fields are held.
void HoldMotivePitches(NoteList& notes) {
  for (int32_t i = 0; i < notes.CountEvents(); i++) {
    NoteEvent& e = notes.EventAt(i);
    e.note = StoredStep(e.note);
    e.semi = StoredStep(e.semi);
    e.octave = StoredStep(e.octave);
  }
}

// Versions before 4 kept one seed as two 32-bit words, high word first,
// and it seeded both words.
void ReadSeedPair(PBuffer& buffer, int32_t version, uint64_t seed[2]) {
  // The two forms differ in size, 16 bytes against 8, so asking for the wrong version would shift
  // every field that follows.
  if (version >= 4) {
    seed[0] = buffer.ReadUInt64();
    seed[1] = buffer.ReadUInt64();
    return;
  }
  seed[0] = seed[1] = ReadSplitSeed(buffer);
}

// A size outside the range is replaced, not moved to the nearest end: both 0 and 13 give 7.
int32_t UsableScaleSize(int32_t size) {
  return size >= 1 && size <= kLargestScale ? size : MelodyEngine::kDefaultScaleSize;
}

// The order here must match ReadSection field for field. A section's scale size, length limit and
// velocity are not written, since they are copies of engine settings that SetScale hands out
// again.
void WriteSection(PBuffer& buffer, const MotiveSection& s) {
  buffer.WriteInt32(s.rhythm_motive);
  buffer.WriteInt32(s.melody_motive);
  buffer.WriteInt32(s.length);
  buffer.WriteInt32(s.shift_ticks);
  buffer.WriteInt32(s.transpose_steps);
  buffer.WriteInt32(s.variation_flags);
  buffer.WriteInt32(s.ending_from);
  buffer.WriteInt32(s.ending_to);
  buffer.WriteInt32(s.ending_mode);
  buffer.WriteFloat(s.interval_scale);
  // Three placeholders that ReadSection reads and drops. They keep the later fields at their place
  // in the record, so they can't be left out without a new version.
  buffer.WriteInt32(0);
  buffer.WriteInt32(0);
  buffer.WriteFloat(0.0f);
  buffer.WriteInt32(s.variations.CountItems());
  for (int32_t i = 0; i < s.variations.CountItems(); i++) {
    const SectionVariationOp& v = s.variations[i];
    buffer.WriteInt32(v.kind);
    buffer.WriteInt32(v.enabled);
    buffer.WriteInt32(v.param_1);
    buffer.WriteInt32(v.param_2);
    buffer.WriteInt32(v.param_3);
    buffer.WriteFloat(v.fparam_1);
    buffer.WriteFloat(v.fparam_2);
    buffer.WriteUInt64(v.seed[0]);
    buffer.WriteUInt64(v.seed[1]);
  }
}

// Expects a freshly made section: variations are appended to the list, not put in place of what it
// holds.
void ReadSection(PBuffer& buffer, int32_t version, MotiveSection& s) {
  s.rhythm_motive = buffer.ReadInt32();
  s.melody_motive = buffer.ReadInt32();
  s.length = buffer.ReadInt32();
  s.shift_ticks = buffer.ReadInt32();
  // Held like a note's pitch, because rendering adds the transposition to the motive's steps.
  s.transpose_steps = StoredStep(buffer.ReadInt32());
  s.variation_flags = buffer.ReadInt32();
  s.ending_from = buffer.ReadInt32();
  s.ending_to = buffer.ReadInt32();
  s.ending_mode = buffer.ReadInt32();
  if (version >= 2)
    s.interval_scale = buffer.ReadFloat();
  else
    buffer.ReadInt32();  // an integer in its place, without meaning
  buffer.ReadInt32();
  buffer.ReadInt32();
  buffer.ReadFloat();
  // From version 4 a variation stores two 64-bit seeds, before that one seed split into two 32-bit
  // words. The bytes per item therefore depend on the version, and so does the largest count the
  // remaining buffer can hold.
  const int32_t size =
      version >= 4 ? SectionVariationOp::kRecordBytes : SectionVariationOp::kOldRecordBytes;
  const int32_t count = BoundedCount(buffer.ReadInt32(), buffer, size);
  for (int32_t i = 0; i < count; i++) {
    SectionVariationOp v{};
    v.kind = buffer.ReadInt32();
    v.enabled = buffer.ReadInt32();
    v.param_1 = buffer.ReadInt32();
    v.param_2 = buffer.ReadInt32();
    v.param_3 = buffer.ReadInt32();
    v.fparam_1 = buffer.ReadFloat();
    v.fparam_2 = buffer.ReadFloat();
    ReadSeedPair(buffer, version, v.seed);
    s.variations.Append(v);
  }
}

void WriteFloats(PBuffer& buffer, const float* values, int32_t n) {
  for (int32_t i = 0; i < n; i++) buffer.WriteFloat(values[i]);
}

void ReadFloats(PBuffer& buffer, float* values, int32_t n) {
  for (int32_t i = 0; i < n; i++) values[i] = buffer.ReadFloat();
}

}  // namespace

// Seeds come from the global generator, so two new engines draw different melodies until a record
// or an assignment replaces the seeds.
MelodyEngine::MelodyEngine() {
  harmony.SetGrowStep(kHarmonyGrowStep);
  seed[0] = RandomUInt64();
  seed[1] = RandomUInt64();
}

// Delegates first so that what assignment leaves alone, such as plan mode and harmony, starts from
// the defaults. The seeds drawn on the way are then overwritten by the source's.
MelodyEngine::MelodyEngine(const MelodyEngine& other) : MelodyEngine() {
  *this = other;
}

MelodyEngine::~MelodyEngine() = default;

MelodyEngine& MelodyEngine::operator=(const MelodyEngine& other) {
  // Without this check, emptying the lists below would delete the very sections and motives about
  // to be copied.
  if (this == &other) return *this;
  sections.MakeEmpty();
  motives.MakeEmpty();
  // It pointed into the sections just deleted.
  selected_section = nullptr;
  for (int32_t i = 0; i < other.sections.CountItems(); i++)
    sections.AddItem(new MotiveSection(*other.sections.ItemAt(i)));
  for (int32_t i = 0; i < other.motives.CountItems(); i++) {
    Motive* motive = new Motive(*other.motives.ItemAt(i));
    // The copy counts as not generated, so RegenerateMotiveRhythm takes its note count from the
    // onsets present and not from the density.
    motive->generated = 0;
    motives.AddItem(motive);
  }
  CopySettingsFrom(other);
  return *this;
}

// Copies member by member, so a new setting has to be added here as well as to WriteSettings and
// ReadSettings. Plan mode, the harmony with its flags, the selection, the rendered lists and the
// state of a running draw are left out on purpose of the assignment's contract.
void MelodyEngine::CopySettingsFrom(const MelodyEngine& o) {
  time_signature = o.time_signature;
  rhythm_feel = o.rhythm_feel;
  density_min = o.density_min;
  density_max = o.density_max;
  rhythm_type = o.rhythm_type;
  probabilistic_param = o.probabilistic_param;
  modern_random_param = o.modern_random_param;
  octave_shift = o.octave_shift;
  step_preference_min = o.step_preference_min;
  step_preference_max = o.step_preference_max;
  repeat_probability_min = o.repeat_probability_min;
  repeat_probability_max = o.repeat_probability_max;
  return_probability_min = o.return_probability_min;
  return_probability_max = o.return_probability_max;
  after_leap_rule = o.after_leap_rule;
  start_degree_mask = o.start_degree_mask;
  scale_size = o.scale_size;
  std::copy(o.degree_weights, o.degree_weights + kDegreeWeights, degree_weights);
  std::copy(o.leap_up_weights, o.leap_up_weights + kLeapWeights, leap_up_weights);
  std::copy(o.leap_down_weights, o.leap_down_weights + kLeapWeights, leap_down_weights);
  lowest_note = o.lowest_note;
  highest_note = o.highest_note;
  lowest_step = o.lowest_step;
  highest_step = o.highest_step;
  note_length_limit = o.note_length_limit;
  velocity = o.velocity;
  melody_motive_count = o.melody_motive_count;
  rhythm_motive_count = o.rhythm_motive_count;
  shift_probability = o.shift_probability;
  transpose_probability = o.transpose_probability;
  retrograde_probability = o.retrograde_probability;
  inversion_probability = o.inversion_probability;
  interval_scale_probability = o.interval_scale_probability;
  ending_rest_probability = o.ending_rest_probability;
  ending_hold_probability = o.ending_hold_probability;
  variation_100_probability = o.variation_100_probability;
  variation_800_probability = o.variation_800_probability;
  variation_600_probability = o.variation_600_probability;
  variation_400_probability = o.variation_400_probability;
  variation_500_probability = o.variation_500_probability;
  variation_700_probability = o.variation_700_probability;
  reserved_ticks = o.reserved_ticks;
  reserved_int_1 = o.reserved_int_1;
  reserved_int_2 = o.reserved_int_2;
  seed[0] = o.seed[0];
  seed[1] = o.seed[1];
}

// Writes the current version's form only. Plan mode and the harmony settings are not part of the
// record, so a reading engine keeps its own.
void MelodyEngine::WriteSettings(PBuffer& buffer) const {
  buffer.WriteInt32(kEngineTag);
  buffer.WriteInt32(kRecordVersion);
  buffer.WriteInt32(rhythm_feel);
  buffer.WriteFloat(density_min);
  buffer.WriteFloat(density_max);
  buffer.WriteInt32(rhythm_type);
  buffer.WriteFloat(probabilistic_param);
  buffer.WriteInt32(octave_shift);
  buffer.WriteFloat(step_preference_min);
  buffer.WriteFloat(step_preference_max);
  buffer.WriteFloat(repeat_probability_min);
  buffer.WriteFloat(repeat_probability_max);
  buffer.WriteFloat(return_probability_min);
  buffer.WriteFloat(return_probability_max);
  buffer.WriteInt32(after_leap_rule);
  buffer.WriteInt32(start_degree_mask);
  buffer.WriteInt32(lowest_note);
  buffer.WriteInt32(highest_note);
  buffer.WriteInt32(lowest_step);
  buffer.WriteInt32(highest_step);
  buffer.WriteInt32(note_length_limit);
  buffer.WriteFloat(velocity);
  buffer.WriteInt32(reserved_ticks);
  buffer.WriteInt32(reserved_int_1);
  buffer.WriteInt32(reserved_int_2);
  buffer.WriteUInt64(seed[0]);
  buffer.WriteUInt64(seed[1]);
  time_signature.Write(buffer);
  buffer.WriteInt32(melody_motive_count);
  buffer.WriteInt32(rhythm_motive_count);
  buffer.WriteInt32(scale_size);
  buffer.WriteInt32(modern_random_param);
  WriteFloats(buffer, degree_weights, kDegreeWeights);
  WriteFloats(buffer, leap_up_weights, kLeapWeights);
  WriteFloats(buffer, leap_down_weights, kLeapWeights);
  // variation_400_probability stands last, out of step with its declaration, because it joined in
  // version 5: ReadSettings takes the first twelve for version 3 and up, then this one by itself.
  const float probabilities[] = {
      shift_probability,         transpose_probability,      retrograde_probability,
      inversion_probability,     interval_scale_probability, ending_rest_probability,
      ending_hold_probability,   variation_100_probability,  variation_800_probability,
      variation_600_probability, variation_500_probability,  variation_700_probability,
      variation_400_probability};
  WriteFloats(buffer, probabilities, 13);
  buffer.WriteInt32(motives.CountItems());
  for (int32_t i = 0; i < motives.CountItems(); i++) motives.ItemAt(i)->WriteRecord(buffer);
  buffer.WriteInt32(sections.CountItems());
  for (int32_t i = 0; i < sections.CountItems(); i++) WriteSection(buffer, *sections.ItemAt(i));
}

status_t MelodyEngine::ReadSettings(PBuffer& buffer) {
  if (buffer.ReadInt32() != kEngineTag) return kError;
  const int32_t version = buffer.ReadInt32();
  // The last check that can fail. From here on members are overwritten directly, with no way back
  // to the old values.
  if (version < 1 || version > kRecordVersion) return kError;
  rhythm_feel = buffer.ReadInt32();
  density_min = buffer.ReadFloat();
  density_max = buffer.ReadFloat();
  rhythm_type = buffer.ReadInt32();
  probabilistic_param = buffer.ReadFloat();
  octave_shift = buffer.ReadInt32();
  step_preference_min = buffer.ReadFloat();
  step_preference_max = buffer.ReadFloat();
  repeat_probability_min = buffer.ReadFloat();
  repeat_probability_max = buffer.ReadFloat();
  return_probability_min = buffer.ReadFloat();
  return_probability_max = buffer.ReadFloat();
  after_leap_rule = buffer.ReadInt32();
  start_degree_mask = buffer.ReadInt32();
  lowest_note = StoredKey(buffer.ReadInt32());
  highest_note = StoredKey(buffer.ReadInt32());
  lowest_step = StoredStep(buffer.ReadInt32());
  highest_step = StoredStep(buffer.ReadInt32());
  note_length_limit = buffer.ReadInt32();
  velocity = buffer.ReadFloat();
  reserved_ticks = buffer.ReadInt32();
  reserved_int_1 = buffer.ReadInt32();
  reserved_int_2 = buffer.ReadInt32();
  ReadSeedPair(buffer, version, seed);
  time_signature.Read(buffer);  // a bad form keeps the signature
  melody_motive_count = buffer.ReadInt32();
  rhythm_motive_count = buffer.ReadInt32();
  scale_size = UsableScaleSize(buffer.ReadInt32());
  modern_random_param = buffer.ReadInt32();
  // Versions 1 and 2 have no weights or probabilities. The engine then keeps the values it holds
  // at the moment; they are not reset to the defaults.
  if (version >= 3) {
    ReadFloats(buffer, degree_weights, kDegreeWeights);
    ReadFloats(buffer, leap_up_weights, kLeapWeights);
    ReadFloats(buffer, leap_down_weights, kLeapWeights);
    float* const probabilities[] = {
        &shift_probability,         &transpose_probability,      &retrograde_probability,
        &inversion_probability,     &interval_scale_probability, &ending_rest_probability,
        &ending_hold_probability,   &variation_100_probability,  &variation_800_probability,
        &variation_600_probability, &variation_500_probability,  &variation_700_probability};
    for (float* p : probabilities) *p = buffer.ReadFloat();
  }
  // Versions 3 and 4 end after twelve probabilities, and this one keeps its current value.
  if (version >= 5) variation_400_probability = buffer.ReadFloat();

  motives.MakeEmpty();
  // The bound keeps a damaged count from making motives for data that isn't there.
  const int32_t motive_count = BoundedCount(buffer.ReadInt32(), buffer, kLeastMotiveBytes);
  for (int32_t i = 0; i < motive_count; i++) {
    Motive* motive = new Motive(new NoteList(0));
    motive->ReadRecord(buffer);
    HoldMotivePitches(*motive->notes);
    motives.AddItem(motive);
  }

  sections.MakeEmpty();
  // The selection pointed at a section just deleted.
  selected_section = nullptr;
  const int32_t section_count = BoundedCount(buffer.ReadInt32(), buffer, kSectionBytes);
  for (int32_t i = 0; i < section_count; i++) {
    MotiveSection* section = new MotiveSection();
    ReadSection(buffer, version, *section);
    sections.AddItem(section);
  }
  return kOk;
}

void MelodyEngine::SetScale(const Scale* scale) {
  if (scale != nullptr) {
    int32_t semitone = 0;
    // Stored notes are MIDI numbers; odd ones are taken at the range's ends.
    scale->AbsoluteStepOfPitch(std::clamp(lowest_note, 0, 127), &lowest_step, &semitone);
    scale->AbsoluteStepOfPitch(std::clamp(highest_note, 0, 127), &highest_step, &semitone);
    // The size is a modulus and an index into 12-entry tables.
    scale_size = UsableScaleSize(scale->note_count);
  }
  // Runs for a null scale too, so the call also serves to hand the engine's current settings to
  // sections that were just read or added.
  for (int32_t i = 0; i < sections.CountItems(); i++) {
    MotiveSection* s = sections.ItemAt(i);
    s->scale_size = scale_size;
    s->note_length_limit = note_length_limit;
    s->velocity = velocity;
  }
}

// Draws from the global generator, not from the engine's own state. Motives keep their notes and
// seeds; what changes is how the section variations turn out and what the engine draws next.
void MelodyEngine::Reseed() {
  for (int32_t i = 0; i < sections.CountItems(); i++) {
    TArray<SectionVariationOp>& variations = sections.ItemAt(i)->variations;
    for (int32_t k = 0; k < variations.CountItems(); k++) {
      variations[k].seed[0] = RandomUInt64();
      variations[k].seed[1] = RandomUInt64();
    }
  }
  seed[0] = RandomUInt64();
  seed[1] = RandomUInt64();
}

// Stored twice because each section has its own copy: the engine's value is what SetScale hands
// out later, the loop updates the sections that exist now.
void MelodyEngine::SetNoteLengthLimit(int32_t limit) {
  note_length_limit = limit;
  for (int32_t i = 0; i < sections.CountItems(); i++) sections.ItemAt(i)->note_length_limit = limit;
}

void MelodyEngine::SetVelocity(float v) {
  velocity = v;
  for (int32_t i = 0; i < sections.CountItems(); i++) sections.ItemAt(i)->velocity = v;
}

// Summed in 64 bits and then held to the 32-bit range: two sections of 2,000,000,000 ticks answer
// 2,147,483,647 where a 32-bit sum would overflow.
int32_t MelodyEngine::TotalLength() const {
  int64_t total = 0;
  for (int32_t i = 0; i < sections.CountItems(); i++) total += sections.ItemAt(i)->length;
  return int32_t(std::clamp<int64_t>(total, INT32_MIN, INT32_MAX));
}
