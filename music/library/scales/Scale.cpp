/*
 * Models a scale as a base pitch plus a list of semitone offsets, and answers questions about it:
 * membership, steps, spelling, triads, names and storage. Queries reduce pitches to classes modulo
 * 12, while step and octave results count from 60 + base. Scales of 9 to 11 notes that hold a full
 * major or minor set are treated by several step methods as seven-step scales with extra notes;
 * DiatonicKind decides this. Definitions and tonic chords come from the global databases when they
 * exist, with built-in fallbacks. DisplayName writes into a buffer inside the scale, so it changes
 * the object.
 */
#include "music/library/scales/Scale.h"

#include <algorithm>
#include <cstring>

#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"
#include "music/library/chords/ChordList.h"
#include "music/library/chords/NoteNames.h"
#include "music/library/chords/TextFields.h"
#include "music/library/progressions/ChordDatabase.h"
#include "music/library/scales/ScaleDatabase.h"

// Semitones above the base for the seven steps. These serve both as note lists for new scales and
// as the step tables that DiatonicKind and DegreeOffset work with.
const int16_t kMajorSet[7] = {0, 2, 4, 5, 7, 9, 11};
const int16_t kMinorSet[7] = {0, 2, 3, 5, 7, 8, 10};

namespace {

// WriteRecord puts the tag and version at the head of a record and ReadRecord accepts no other
// values, so changing either makes stored records unreadable.
constexpr uint32_t kScaleTag = FrameworkTag("scal");
constexpr uint8_t kScaleVersion = 1;

const int16_t kChromatic[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

TArray<const char*> MakeList(std::initializer_list<const char*> names) {
  return TArray<const char*>(names);
}

bool Is(const char* a, const char* b) {
  return strcmp(a, b) == 0;
}

}  // namespace

// Function-local statics: built once, safely under concurrent first use.
const TArray<const char*>& NoteNamesSharp() {
  // The index is the pitch class, with 0 for C, so entry 3 is D#. The other note name lists keep
  // the same order.
  static const TArray<const char*> list =
      MakeList({"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"});
  return list;
}
const TArray<const char*>& NoteNamesFlat() {
  static const TArray<const char*> list =
      MakeList({"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"});
  return list;
}
const TArray<const char*>& NoteNamesBoth() {
  static const TArray<const char*> list =
      MakeList({"C", "C#/Db", "D", "D#/Eb", "E", "F", "F#/Gb", "G", "G#/Ab", "A", "A#/Bb", "B"});
  return list;
}
const TArray<const char*>& NoteNamesSharpUnicode() {
  static const TArray<const char*> list = MakeList(
      {"C", "C\u266F", "D", "D\u266F", "E", "F", "F\u266F", "G", "G\u266F", "A", "A\u266F", "B"});
  return list;
}
const TArray<const char*>& NoteNamesFlatUnicode() {
  static const TArray<const char*> list = MakeList(
      {"C", "D\u266D", "D", "E\u266D", "E", "F", "G\u266D", "G", "A\u266D", "A", "B\u266D", "B"});
  return list;
}
const TArray<const char*>& NoteNamesBothUnicode() {
  static const TArray<const char*> list =
      MakeList({"C", "C\u266F/D\u266D", "D", "D\u266F/E\u266D", "E", "F", "F\u266F/G\u266D", "G",
                "G\u266F/A\u266D", "A", "A\u266F/B\u266D", "B"});
  return list;
}
const TArray<const char*>& GetRomanNumerals() {
  // Indexed by a step counted from 0: step 4 is V. DegreeNameWith relies on this order.
  static const TArray<const char*> list =
      MakeList({"I",    "II",    "III", "IV",  "V",    "VI",   "VII",   "VIII",
                "IX",   "X",     "XI",  "XII", "XIII", "XIV",  "XV",    "XVI",
                "XVII", "XVIII", "XIX", "XX",  "XXI",  "XXII", "XXIII", "XXIV"});
  return list;
}
const TArray<const char*>& ModeScaleNames() {
  // Same order as ModeNames, but with Major and Minor at 0 and 5, the names ConstructMode looks up
  // in the scale database.
  static const TArray<const char*> list =
      MakeList({"Major", "Dorian", "Phrygian", "Lydian", "Mixolydian", "Minor", "Locrian"});
  return list;
}
const TArray<const char*>& ModeNamesWithAliases() {
  static const TArray<const char*> list = MakeList(
      {"Major/Ionian", "Dorian", "Phrygian", "Lydian", "Mixolydian", "Minor/Aeolian", "Locrian"});
  return list;
}
const TArray<const char*>& ModeNames() {
  static const TArray<const char*> list =
      MakeList({"Ionian", "Dorian", "Phrygian", "Lydian", "Mixolydian", "Aeolian", "Locrian"});
  return list;
}

Scale::Scale() {
  memset(name, 0, sizeof name);
  base = 0;
  note_count = 0;
  memset(notes, 0, sizeof notes);
  memset(display_name, 0, sizeof display_name);
  valid = true;
}

// Known names win over the arguments: "Major", "Minor", "tmp" and "Chromatic" replace both the
// count and the offsets passed in. Other names keep the caller's notes, cut to kMaxNotes. The base
// starts at 0.
void Scale::ConstructWithNotes(const char* scale_name, int32_t count, const int16_t* offsets) {
  *this = Scale();
  CopyTextField(name, sizeof name, scale_name);
  count = std::clamp(count, 0, kMaxNotes);
  note_count = count;
  // Null offsets leave the count in place with every note at 0.
  if (offsets != nullptr) memcpy(notes, offsets, sizeof(int16_t) * size_t(count));
  base = 0;
  if (scale_name == nullptr) return;
  if (Is(scale_name, "Major")) {
    note_count = 7;
    memcpy(notes, kMajorSet, sizeof kMajorSet);
  } else if (Is(scale_name, "Minor")) {
    note_count = 7;
    memcpy(notes, kMinorSet, sizeof kMinorSet);
  } else if (Is(scale_name, "tmp") || Is(scale_name, "Chromatic")) {
    note_count = 12;
    memcpy(notes, kChromatic, sizeof kChromatic);
  }
}

void Scale::ConstructMode(int32_t index) {
  const TArray<const char*>& modes = ModeScaleNames();
  // Indexes outside 0 to 6 are pulled to the nearest end, so 9 gives Locrian.
  const char* mode = modes[std::clamp(index, 0, 6)];
  const Scale* found =
      GlobalScaleDatabase != nullptr ? GlobalScaleDatabase->FindScale(mode, false) : nullptr;
  if (found != nullptr) {
    CopyFrom(*found);
    return;
  }
  *this = Scale();
  // Reached without a database or without a match: the result is Major on base 0 whichever mode
  // was asked for.
  SetToMajor();
}

void Scale::CopyConstruct(const Scale& source) {
  if (&source == this) return;
  chord.CopyConstruct(source.chord);
  CopyOwnFields(source);
}

// Copies everything but the chord, which CopyConstruct and CopyFrom each handle in their own way
// first. A new field of the scale has to be added here to survive a copy.
void Scale::CopyOwnFields(const Scale& source) {
  memcpy(name, source.name, sizeof name);
  base = source.base;
  note_count = source.note_count;
  memcpy(notes, source.notes, sizeof notes);
  memcpy(display_name, source.display_name, sizeof display_name);
  valid = source.valid;
}

// Takes over only the name, notes and base; the chord, display name and valid flag return to their
// defaults.
void Scale::CopyDefinition(const Scale& source) {
  // Without this test a self-copy would reset the scale before its fields were read.
  if (&source == this) return;
  *this = Scale();
  memcpy(name, source.name, sizeof name);
  note_count = source.note_count;
  memcpy(notes, source.notes, sizeof notes);
  base = source.base;
}

Scale& Scale::CopyFrom(const Scale& source) {
  if (&source == this) return *this;
  chord.CopyFrom(source.chord);
  CopyOwnFields(source);
  return *this;
}

// Leaves the chord as it was; the other fields set here become those of a valid Major on 0.
void Scale::SetToMajor() {
  CopyTextField(name, sizeof name, "Major");
  base = 0;
  note_count = 7;
  memset(notes, 0, sizeof notes);
  memcpy(notes, kMajorSet, sizeof kMajorSet);
  display_name[0] = 0;
  valid = true;
}

status_t Scale::SetFromDatabase(const char* scale_name, int32_t base_pitch) {
  status_t status = kError;
  if (GlobalScaleDatabase != nullptr && scale_name != nullptr)
    status = GlobalScaleDatabase->GetScaleByName(scale_name, *this) == 0 ? kOk : kError;
  // Written after the lookup so that the requested base stands whatever the lookup stored, and
  // written even when the name is not found.
  base = int16_t(base_pitch);
  return status;
}

// Derives the notes from a chord that starts 0, 3 or 4, 7; later notes of the chord do not matter.
// The scale's own name stays, so a scale named "Auto" remains "Auto".
void Scale::SetFromChord(const Chord& source) {
  bool shape = source.note_count >= 3 && source.notes[0] == 0 &&
               (source.notes[1] == 3 || source.notes[1] == 4) && source.notes[2] == 7;
  if (!shape) {
    // An empty chord name marks the rejection, and DisplayName turns it into "Wrong Chord!" if the
    // scale already holds chord notes. The scale's notes and base are not touched.
    chord.name[0] = 0;
    return;
  }
  chord.CopyFrom(source);
  const char* wanted = source.notes[1] == 4 ? "Major" : "Minor";
  // The lookup goes into a separate scale because only the count and notes are wanted; reading
  // into this one could replace its name and chord.
  Scale found;
  if (GlobalScaleDatabase != nullptr && GlobalScaleDatabase->GetScaleByName(wanted, found) == 0) {
    note_count = found.note_count;
    memcpy(notes, found.notes, sizeof notes);
  } else {
    note_count = 0;
    memset(notes, 0, sizeof notes);
  }
  base = source.base;
}

bool Scale::Contains(int32_t pitch) const {
  // The floor modulus keeps classes in 0 to 11 even for negative pitches: -1 becomes 11. With base
  // 2 and a major set, pitch 61 has class 1 and matches offset 11, since 13 also reduces to 1.
  int32_t pc = FloorMod(pitch, 12);
  for (int32_t i = 0; i < note_count && i < kMaxNotes; i++)
    if (FloorMod(base + notes[i], 12) == pc) return true;
  return false;
}

// Like Contains, but relative to the base, so the base plays no part.
bool Scale::ContainsOffset(int32_t offset) const {
  int32_t pc = FloorMod(offset, 12);
  for (int32_t i = 0; i < note_count && i < kMaxNotes; i++)
    if (FloorMod(notes[i], 12) == pc) return true;
  return false;
}

bool Scale::ContainsChord(const Chord& source) const {
  // Rendering works on a copy, which keeps the caller's chord unchanged.
  Chord copy(source);
  copy.Render(this);
  // A chord that renders to nothing fits any scale, even one without notes, so this test has to
  // come before HasNotes.
  if (copy.rendered_count <= 0) return true;
  if (!HasNotes()) return false;
  for (int32_t i = 0; i < copy.rendered_count && i < Chord::kMaxNotes; i++)
    if (!Contains(copy.rendered[i])) return false;
  return true;
}

// Compares base and offsets in order; names, chords and display names do not count. Two invalid
// scales are equal whatever they hold, while one valid and one invalid scale are still compared by
// their notes.
bool Scale::Equals(const Scale* other) const {
  if (other == nullptr) return false;
  if (!other->IsValid() && !IsValid()) return true;
  if (base != other->base || note_count != other->note_count) return false;
  for (int32_t i = 0; i < note_count && i < kMaxNotes; i++)
    if (notes[i] != other->notes[i]) return false;
  return true;
}

// Returns 1 for a scale of 9 to 11 notes holding the whole major set, 2 for the minor set,
// otherwise 0. A plain seven-note Major therefore gives 0 and uses its own note list. Major is
// tested first and wins when both sets fit.
int32_t Scale::DiatonicKind() const {
  if (note_count < 9 || note_count > 11) return 0;
  auto holds = [this](const int16_t* set) {
    for (int32_t i = 0; i < 7; i++)
      if (!ContainsOffset(set[i])) return false;
    return true;
  };
  if (holds(kMajorSet)) return 1;
  if (holds(kMinorSet)) return 2;
  return 0;
}

// For kinds 1 and 2 degrees run on through the octaves: in major, degree 8 is 12 + 2 = 14 and
// degree -1 is -12 + 11 = -1. For other kinds the degree is clamped to the note list and never
// changes octave.
int32_t Scale::DegreeOffset(int32_t kind, int32_t degree) const {
  if (kind == 1 || kind == 2) {
    const int16_t* table = kind == 1 ? kMajorSet : kMinorSet;
    return FloorDiv(degree, 7) * 12 + table[FloorMod(degree, 7)];
  }
  if (note_count <= 0) return 0;
  return notes[std::clamp(degree, 0, std::min(note_count, kMaxNotes) - 1)];
}

// Returns 1 for flats, 0 for sharps and -1 when the name is not one of those listed. Major on 5
// gives 1, Major on 7 gives 0. The notes themselves are not examined.
int32_t Scale::PrefersFlats() const {
  if (Is(name, "Major") || Is(name, "major") || Is(name, "Harmonic Major") ||
      Is(name, "Melodic Major")) {
    static const bool kSharpBases[12] = {1, 0, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1};
    return kSharpBases[FloorMod(base, 12)] ? 0 : 1;
  }
  if (Is(name, "Minor") || Is(name, "minor") || Is(name, "Harmonic Minor") ||
      Is(name, "Melodic Minor")) {
    static const bool kSharpBases[12] = {0, 1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1};
    return kSharpBases[FloorMod(base, 12)] ? 0 : 1;
  }
  return -1;
}

// Returns 0 for a major triad on the base, 1 for a minor one, -1 for neither. A scale with both
// thirds counts as major.
int32_t Scale::TonicTriadKind() const {
  if (Contains(base) && Contains(base + 4) && Contains(base + 7)) return 0;
  if (Contains(base) && Contains(base + 3) && Contains(base + 7)) return 1;
  return -1;
}

// Writes one byte per note, so out needs room for the smaller of note_count and kMaxNotes. The
// codes are 0 major, 1 minor, 2 diminished and 3 for none of these; a seven-note Major yields 0,
// 1, 1, 0, 0, 1, 2.
void Scale::TriadKinds(uint8_t* out) const {
  for (int32_t i = 0; i < note_count && i < kMaxNotes; i++) {
    int32_t o = notes[i];
    if (ContainsOffset(o + 4) && ContainsOffset(o + 7))
      out[i] = 0;
    else if (ContainsOffset(o + 3) && ContainsOffset(o + 7))
      out[i] = 1;
    else if (ContainsOffset(o + 3) && ContainsOffset(o + 6))
      out[i] = 2;
    else
      out[i] = 3;
  }
}

// Unlike TriadKinds, this reports several triads at once: 1 major, 2 minor, 4 diminished, 8
// augmented. A step with both thirds and a fifth gives 3.
int32_t Scale::TriadFlagsAt(int32_t step) const {
  if (step < 0 || step >= note_count || step >= kMaxNotes) return 0;
  int32_t o = notes[step];
  int32_t result = 0;
  if (ContainsOffset(o + 4) && ContainsOffset(o + 7)) result |= 1;
  if (ContainsOffset(o + 3) && ContainsOffset(o + 7)) result |= 2;
  // Diminished and augmented are considered only where no triad with a perfect fifth exists.
  if (result == 0) {
    if (ContainsOffset(o + 3) && ContainsOffset(o + 6)) result |= 4;
    if (ContainsOffset(o + 4) && ContainsOffset(o + 8)) result |= 8;
  }
  return result;
}

bool Scale::StepHasInterval(int32_t step, int32_t interval) const {
  // A step with bit 15 set, which includes -1, is read as step 0.
  if (step & 0x8000) step = 0;
  if (step < 0 || step >= note_count || step >= kMaxNotes) return false;
  int32_t kind = DiatonicKind();
  int32_t offset = kind != 0 ? DegreeOffset(kind, step) : notes[step];
  return ContainsOffset(offset + interval);
}

// Tries three levels in order: the full name ignoring case, then a part of the name with case
// respected, then the note count. "Dorian b2" gives 41, and an unknown five-note scale gives 205.
int32_t Scale::KindCode() const {
  static const struct {
    const char* name;
    int32_t code;
  } kExact[] = {{"Major", 0},           {"Minor", 1},          {"Harmonic Major", 10},
                {"Harmonic Minor", 11}, {"Melodic Major", 12}, {"Melodic Minor", 13},
                {"Ionian", 20},         {"Dorian", 21},        {"Phrygian", 22},
                {"Lydian", 23},         {"Mixolydian", 24},    {"Aeolian", 25},
                {"Locrian", 26}};
  for (const auto& e : kExact)
    if (CompareNoCase(name, e.name) == 0) return e.code;
  // The first part found wins, so a name containing both "Major" and "Minor" gives 30.
  static const struct {
    const char* part;
    int32_t code;
  } kContains[] = {{"Major", 30},      {"Minor", 31},    {"Ionian", 40},
                   {"Dorian", 41},     {"Phrygian", 42}, {"Lydian", 43},
                   {"Mixolydian", 44}, {"Aeolian", 45},  {"Locrian", 46}};
  for (const auto& e : kContains)
    if (strstr(name, e.part) != nullptr) return e.code;
  return note_count == 7 ? 100 : 200 + note_count;
}

// The index matches the order ConstructMode takes. "Major" and "Minor" are handled first because
// ModeNames lists those modes as Ionian and Aeolian.
int32_t Scale::ModeIndex() const {
  if (Is(name, "Major")) return 0;
  if (Is(name, "Minor")) return 5;
  const TArray<const char*>& modes = ModeNames();
  for (int32_t i = 0; i < modes.CountItems(); i++)
    if (Is(name, modes[i])) return i;
  return -1;
}

int32_t Scale::FirstStepWithClass(int32_t pitch_class) const {
  for (int32_t i = 0; i < note_count && i < kMaxNotes; i++)
    if (FloorMod(base + notes[i], 12) == FloorMod(pitch_class, 12)) return i;
  return -1;
}

// A null accidental asks for scale notes only and returns -1 for others. With an accidental, a
// foreign pitch is spelled as a neighbouring step plus a signed number of semitones, negative for
// flats.
int32_t Scale::StepOfNote(int32_t pitch, int8_t* accidental) const {
  if (accidental == nullptr && !Contains(pitch)) return -1;
  int32_t kind = DiatonicKind();
  if (kind == 1 || kind == 2) {
    // Each entry is a step and its accidental, indexed by semitones above the base. In major, 1
    // semitone is step 1 lowered; in minor, 11 semitones is step 6 raised.
    static const int8_t kMajorSteps[12][2] = {{0, 0},  {1, -1}, {1, 0},  {2, -1}, {2, 0},  {3, 0},
                                              {4, -1}, {4, 0},  {5, -1}, {5, 0},  {6, -1}, {6, 0}};
    static const int8_t kMinorSteps[12][2] = {{0, 0},  {1, -1}, {1, 0}, {2, 0},  {3, -1}, {3, 0},
                                              {4, -1}, {4, 0},  {5, 0}, {6, -1}, {6, 0},  {6, 1}};
    int32_t r = FloorMod(pitch - base, 12);
    const int8_t* entry = kind == 1 ? kMajorSteps[r] : kMinorSteps[r];
    if (accidental != nullptr) *accidental = entry[1];
    return entry[0];
  }
  int32_t step = FirstStepWithClass(pitch);
  if (step >= 0 || accidental == nullptr) {
    if (accidental != nullptr) *accidental = 0;
    return step;
  }
  // An undecided -1 also counts as flats. Flats search upward for the step being lowered: in Major
  // on 5, pitch 66 finds 67 and gives step 1 with -1. Sharps search downward: in Major on 7, pitch
  // 61 finds 60 and gives step 3 with 1.
  bool flats = PrefersFlats() != 0;
  for (int32_t k = 1; k <= 3; k++) {
    step = FirstStepWithClass(flats ? pitch + k : pitch - k);
    if (step >= 0) {
      *accidental = int8_t(flats ? -k : k);
      return step;
    }
  }
  *accidental = 0;
  return -1;
}

// Splits a pitch into step, octave and remaining semitones so that 60 + base + notes[step] + 12 x
// octave + semitones equals the pitch; PitchOfStep is the inverse. A scale without notes gives -1
// with octave and semitones 0.
int32_t Scale::NearestStepOctave(int32_t pitch, int32_t* step_out, int32_t* octave_out,
                                 int32_t* semitone_out) const {
  int32_t best = -1, best_d = 0, best_octave = 0, best_distance = 0;
  for (int32_t i = 0; i < note_count && i < kMaxNotes; i++) {
    int32_t f = 60 + base + notes[i];
    if (FloorMod(pitch, 12) == FloorMod(f, 12)) {
      best = i;
      best_d = 0;
      // The classes are equal, so the division has no remainder and is exact below f as well.
      best_octave = (pitch - f) / 12;
      break;
    }
    // Move the pitch by octaves into f - 6 .. f + 5.
    int32_t q = FloorDiv(pitch - f + 6, 12);
    // For Major on 0 and pitch 61, offset 0 gives d = 1 and offset 2 gives d = -1. The tie stays
    // with step 0, and the result is octave 0 with 1 semitone.
    int32_t d = pitch - f - 12 * q;
    int32_t distance = d < 0 ? -d : d;
    // A tie goes to the step below the pitch.
    if (best < 0 || distance < best_distance ||
        (distance == best_distance && best_d < 0 && d > 0)) {
      best = i;
      best_d = d;
      best_octave = q;
      best_distance = distance;
    }
  }
  if (step_out != nullptr) *step_out = best;
  if (octave_out != nullptr) *octave_out = best < 0 ? 0 : best_octave;
  if (semitone_out != nullptr) *semitone_out = best < 0 ? 0 : best_d;
  return best;
}

int32_t Scale::NearestStep(int32_t pitch, int8_t* semitone, int8_t* octave) const {
  int32_t step, oct, semi;
  NearestStepOctave(pitch, &step, &oct, &semi);
  if (semitone != nullptr) *semitone = int8_t(semi);
  if (octave != nullptr) *octave = int8_t(oct);
  return step;
}

void Scale::AbsoluteStepOfPitch(int32_t pitch, int32_t* absolute_step, int32_t* semitone) const {
  int32_t step, oct, semi;
  NearestStepOctave(pitch, &step, &oct, &semi);
  // Numbers steps continuously across octaves from 60 + base: in Major on 0, pitch 74 is 1 + 7 = 8
  // and pitch 59 is 6 - 7 = -1.
  if (absolute_step != nullptr) *absolute_step = step + oct * note_count;
  if (semitone != nullptr) *semitone = semi;
}

int16_t Scale::PitchOfStep(int32_t step, int32_t octave, int32_t semitone,
                           int32_t step_offset) const {
  // Without notes the step and its offset are ignored, and the base alone carries the octave and
  // semitones.
  if (note_count <= 0) return int16_t(60 + base + 12 * octave + semitone);
  int32_t count = std::min(note_count, kMaxNotes);
  int64_t s = int64_t(step) + step_offset;
  // Rounds down for negative steps too, which keeps the index inside the note list. With seven
  // notes, step 8 gives wrap 1 and index 1; step -1 gives wrap -1 and index 6, so Major on 0
  // yields 74 and 59.
  int32_t wraps = int32_t(s >= 0 ? s / count : -((-s + count - 1) / count));
  int32_t index = int32_t(s - int64_t(wraps) * count);
  return int16_t((octave + wraps) * 12 + notes[index] + base + semitone + 60);
}

// Strict turns an empty scale or a step past the last note into -1; otherwise the last note stands
// in. A negative step becomes step 0 in both modes.
int32_t Scale::PitchClassOfStep(int32_t step, int32_t transpose, bool strict) const {
  if (note_count <= 0) return strict ? -1 : FloorMod(transpose + base, 12);
  if (step < 0) step = 0;
  int32_t count = std::min(note_count, kMaxNotes);
  if (step >= count) {
    if (strict) return -1;
    step = count - 1;
  }
  int32_t kind = DiatonicKind();
  int32_t offset = kind != 0 ? DegreeOffset(kind, step) : notes[step];
  return FloorMod(transpose + offset + base, 12);
}

// Counts the scale notes passed after the start up to and including the target, negative when
// going down. When a required target is not in the scale, it returns false and leaves steps
// unwritten.
bool Scale::StepsBetween(int16_t from_pitch, int16_t to_pitch, int8_t* steps,
                         bool require_target) const {
  if (require_target && !Contains(to_pitch)) return false;
  int32_t from = from_pitch, to = to_pitch;
  int32_t count = 0;
  if (from < to) {
    int32_t octaves = (to - from) / 12;
    // Whole octaves are added as note_count each, leaving less than 12 semitones to walk. From 60
    // to 74 in Major on 0, one octave adds 7 and the walk from 72 adds 1 for 74, giving 8.
    from += 12 * octaves;
    count += octaves * note_count;
    // From 128 up, each semitone counts as a step whether or not the scale holds it; the downward
    // walk does the same from 0 down.
    for (int32_t p = from + 1; p <= to && from != to; p++)
      if (p >= 128 || Contains(p)) count++;
  } else if (from > to) {
    int32_t octaves = (from - to) / 12;
    from -= 12 * octaves;
    count -= octaves * note_count;
    for (int32_t p = from - 1; p >= to && from != to; p--)
      if (p <= 0 || Contains(p)) count--;
  }
  if (steps != nullptr) *steps = int8_t(count);
  return true;
}

int16_t Scale::MoveBySteps(int16_t start, int32_t steps) const {
  int32_t s = StepOfNote(start, nullptr);
  // A start outside the scale has no step to count from and comes back unchanged.
  if (s < 0 || steps == 0 || note_count <= 0) return start;
  int32_t count = std::min(note_count, kMaxNotes);
  // The second modulus makes negative remainders positive: from step 0 by -1 in seven notes, the
  // target is step 6.
  int32_t target = int32_t(((int64_t(s) + steps) % count + count) % count);
  int32_t direction = steps > 0 ? 1 : -1;
  for (int32_t k = 0; k < 24; k++) {
    int32_t pitch = start + direction * k;
    if (StepOfNote(pitch, nullptr) == target) return int16_t(pitch);
  }
  return start;
}

// Fills out with the triad that TonicTriadKind finds. Failing that, it takes the first database
// chord that fits the scale on its base, and as a last resort Major on base 0.
void Scale::GetTonicChord(Chord& out) const {
  ChordDatabase* db = GlobalChordDatabase;
  int32_t kind = TonicTriadKind();
  if (kind == 0 || kind == 1) {
    if (db == nullptr || db->GetChordByName(kind == 0 ? "Major" : "Minor", &out) != 0) {
      // Without the database entry the triad is built by hand; for minor only the name and the
      // third, 3 instead of 4 semitones, differ.
      out.SetToMajor();
      if (kind == 1) {
        CopyTextField(out.name, sizeof out.name, "Minor");
        out.notes[1] = 3;
      }
    }
    out.SetBase(base);
    return;
  }
  if (db != nullptr) {
    ChordList fitting;
    db->CollectOnBase(this, base, fitting);
    if (fitting.CountItems() > 0) {
      out.CopyFrom(*fitting.ItemAt(0));
      out.SetBase(base);
      return;
    }
  }
  if (db == nullptr || db->GetChordByName("Major", &out) != 0) out.SetToMajor();
  out.SetBase(0);
}

// The text lives in this scale and is rebuilt on each call, so the returned pointer shows the new
// text after the next call and must not outlive the scale.
const char* Scale::DisplayName() {
  if (Is(name, "Auto")) {
    CopyTextField(display_name, sizeof display_name, "Auto");
    if (chord.note_count > 0) {
      AppendTextField(display_name, sizeof display_name, " (");
      AppendTextField(display_name, sizeof display_name,
                      chord.name[0] != 0 ? chord.GetLongName(0, this) : "Wrong Chord!");
      AppendTextField(display_name, sizeof display_name, ")");
    }
    return display_name;
  }
  char note[16];
  NoteName(base, note, sizeof note, this, false);
  FormatTextField(display_name, sizeof display_name, "%s %s", note, name);
  return display_name;
}

PString Scale::GetDisplayName() {
  return PString(DisplayName());
}

// The prefixes are ordered sharp, double sharp, flat, double flat. Pitch 66 in Major on 5 becomes
// "bII" with the plain set. The result is empty when StepOfNote finds no step.
PString Scale::DegreeNameWith(int32_t pitch, const char* const prefixes[4]) const {
  int8_t accidental = 0;
  int32_t step = StepOfNote(pitch, &accidental);
  if (step < 0) return PString();
  const TArray<const char*>& numerals = GetRomanNumerals();
  const char* prefix = "";
  if (accidental == 1) prefix = prefixes[0];
  if (accidental == 2) prefix = prefixes[1];
  if (accidental == -1) prefix = prefixes[2];
  if (accidental == -2) prefix = prefixes[3];
  return PString(prefix) + numerals[step];
}

PString Scale::DegreeName(int32_t pitch) const {
  static const char* const kPrefixes[4] = {"#", "##", "b", "bb"};
  return DegreeNameWith(pitch, kPrefixes);
}

PString Scale::DegreeNameUnicode(int32_t pitch) const {
  static const char* const kPrefixes[4] = {"\u266F", "\u266F\u266F", "\u266D", "\u266D\u266D"};
  return DegreeNameWith(pitch, kPrefixes);
}

// Lists the notes from the base upward in stored order, wrapping those that sound in the chord in
// before and after. Both texts are unused when the chord is null.
PString Scale::NoteListText(const Chord* chord_or_null, const char* before,
                            const char* after) const {
  Chord scratch;
  if (chord_or_null != nullptr) {
    scratch.CopyFrom(*chord_or_null);
    // HasPitchClass is asked about a copy rendered against this scale, so the caller's chord keeps
    // its own state.
    scratch.Render(this);
  }
  PString out;
  for (int32_t i = 0; i < note_count && i < kMaxNotes; i++) {
    if (i > 0) out += ", ";
    PString note;
    NoteNameString(note, base + notes[i], false, this, true);
    bool in_chord = chord_or_null != nullptr && scratch.HasPitchClass(base + notes[i]);
    if (in_chord) out += before;
    out += note;
    if (in_chord) out += after;
  }
  return out;
}

PString Scale::Dump() {
  PString out = FormatString("Scale(%p): base=%d octave=%d name=%s ",
                             static_cast<const void*>(this), base, octave_number_offset, name);
  out += FormatString("%d{", note_count);
  for (int32_t i = 0; i < note_count && i < kMaxNotes; i++) out += FormatString("%d ", notes[i]);
  out += "}  readable name=";
  out += DisplayName();
  out += "\n";
  return out;
}

// The chord and display name are not stored. Field order and widths must match ReadRecord exactly,
// because apart from the tag and version nothing in the record describes them.
status_t Scale::WriteRecord(PBuffer& buffer) const {
  buffer.WriteUInt32(kScaleTag);
  buffer.WriteUInt8(kScaleVersion);
  buffer.WriteText(name);
  buffer.WriteUInt8(valid ? 1 : 0);
  buffer.WriteInt16(base);
  // The count written must equal the number of notes that follow, so both use the clamped value.
  int32_t count = std::clamp(note_count, 0, kMaxNotes);
  buffer.WriteInt32(count);
  for (int32_t i = 0; i < count; i++) buffer.WriteInt16(notes[i]);
  buffer.WriteInt16(0);
  return kOk;
}

// Values go into locals until the count has been checked, so a rejected record leaves the scale as
// it was and returns the buffer to where it started. The chord and display name are not changed by
// a successful read either.
status_t Scale::ReadRecord(PBuffer& buffer) {
  int32_t start = buffer.Position();
  if (start < 0 || start >= buffer.Capacity()) return kError;
  if (buffer.ReadUInt32() != kScaleTag || buffer.Position() >= buffer.Capacity() ||
      buffer.ReadUInt8() != kScaleVersion) {
    buffer.SetPosition(start);
    return kError;
  }
  char read_name[sizeof name] = {};
  if (buffer.Remaining() > 0) {
    PString text;
    buffer.ReadStringInto(text);
    CopyTextField(read_name, sizeof read_name, text.Text());
  }
  bool read_valid = buffer.ReadUInt8() != 0;
  int16_t read_base = buffer.ReadInt16();
  int32_t count = buffer.ReadInt32();
  // A count of 7 needs at least 14 bytes left. Checking this before the scale is touched also
  // keeps the loop below within the notes array.
  if (count < 0 || count > kMaxNotes || int64_t(count) * 2 > buffer.Remaining()) {
    buffer.SetPosition(start);
    return kError;
  }
  memcpy(name, read_name, sizeof name);
  valid = read_valid;
  base = read_base;
  note_count = count;
  memset(notes, 0, sizeof notes);
  for (int32_t i = 0; i < count; i++) notes[i] = buffer.ReadInt16();
  // The closing 0 from WriteRecord is skipped so that the next record starts in the right place; a
  // buffer that ends right after the notes is accepted too.
  if (buffer.Remaining() >= 2) buffer.ReadInt16();
  return kOk;
}
