/*
 * Answers musical questions about a chord: which degrees it has, how consonant or complex it is,
 * how it compares with another chord, and which colour shows it. Much of the code works directly
 * on the note offsets and expects them in ascending order, which InsertNote maintains. Comparisons
 * that take a scale first pass both chords through Resolved, so a relative chord can be matched
 * with an absolute one. The colour methods reduce the chord to a number or a mean colour, and two
 * of them share the red to green Ramp.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "graphics/raster/ColorMath.h"
#include "music/library/chords/Chord.h"
#include "music/library/chords/VoicingSpec.h"
#include "music/library/progressions/ChordDatabase.h"
#include "music/library/scales/Scale.h"

namespace {

// Indexed by the distance of two notes in semitones modulo 12; higher means more consonant. The
// fifth at index 7 has 0.85, the semitone at index 1 has 0.1.
const float kIntervalWeights[12] = {1.0f, 0.1f,  0.3f,  0.5f, 0.6f, 0.55f,
                                    0.2f, 0.85f, 0.25f, 0.5f, 0.2f, 0.1f};

// The first table is indexed by semitones above the base, the second by scale step counted from 0.
// A major triad thus costs 0 + 1 + 1 = 2, and the steps 0, 2, 4 cost 0 + 1 + 2 = 3.
const int16_t kComplexityWeights[24] = {0, 80,  12,  2,   1,   13,  22,  1,   9,   6,   4,   9,
                                        0, 210, 200, 220, 310, 300, 320, 510, 500, 520, 710, 720};
const int16_t kDegreeStepWeights[24] = {0,  10, 1,  10, 2,  11, 10, 18, 11,  19,  13,  23,
                                        13, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130};

// Ties a degree to the semitone offsets that count as a form of it; count tells how many entries
// of offsets are used.
struct DegreeOffsets {
  int32_t degree;
  int32_t count;
  int32_t offsets[3];
};
// No offset appears under two degrees: 8 is a raised fifth here, not a sixth, and 15 is a ninth.
// Offsets 1 and 12 belong to no degree.
const DegreeOffsets kDegrees[] = {
    {2, 1, {2}},          {3, 2, {3, 4}},        {4, 1, {5}},
    {5, 3, {6, 7, 8}},    {6, 1, {9}},           {7, 2, {10, 11}},
    {9, 3, {13, 14, 15}}, {11, 3, {16, 17, 18}}, {13, 3, {19, 20, 21}},
};

// Returns null for a degree without a row, such as 1, 8 or 10.
const DegreeOffsets* FindDegree(int32_t degree) {
  for (const DegreeOffsets& d : kDegrees)
    if (d.degree == degree) return &d;
  return nullptr;
}

constexpr uint32_t Opaque(uint32_t r, uint32_t g, uint32_t b) {
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}
constexpr uint32_t kRampLow = Opaque(255, 0, 0);
constexpr uint32_t kRampMiddle = Opaque(255, 232, 0);
constexpr uint32_t kRampHigh = Opaque(91, 239, 113);

// Maps 0 to red, 0.5 to yellow and 1 to green, holding the end colours outside that range. The
// share of the second colour goes into its top byte: x = 0.25 gives 127. The factor 511 spreads
// each half of the range over 0 to 255 without overflowing the byte.
uint32_t Ramp(float x) {
  if (!(x >= 0)) return kRampLow;  // also for a value that is not a number
  if (x < 0.5f)
    return BlendColors(kRampLow, (kRampMiddle & 0xFFFFFF) | (uint32_t(int32_t(x * 511)) << 24));
  if (x <= 1)
    return BlendColors(kRampMiddle,
                       (kRampHigh & 0xFFFFFF) | (uint32_t(int32_t((x - 0.5f) * 511)) << 24));
  return kRampHigh;
}

// Bounds the loops to the array even if note_count holds a value outside 0 to kMaxNotes.
int32_t Count(const Chord& c) {
  return std::min(std::max(c.note_count, 0), Chord::kMaxNotes);
}

}  // namespace

// The result may refer to scratch, so the caller must keep scratch alive as long as it uses the
// reference. Comparing two chords therefore takes two scratch chords.
const Chord& Chord::Resolved(const Scale* scale, Chord& scratch) const {
  if (!relative) return *this;
  scratch.CopyFrom(*this);
  scratch.ResolveInScale(scale, false);
  return scratch;
}

// Harmony is the mean weight over all pairs of notes. For 0, 4, 7 the distances 4, 7 and 3 weigh
// 0.6, 0.85 and 0.5, which gives 0.65. Distances are folded into one octave, so a ninth counts
// like a second.
void Chord::UpdateHarmony() {
  int32_t count = Count(*this);
  float sum = 0;
  int32_t pairs = 0;
  for (int32_t i = 0; i < count; i++) {
    for (int32_t j = i + 1; j < count; j++) {
      sum += kIntervalWeights[std::abs(notes[i] - notes[j]) % 12];
      pairs++;
    }
  }
  // Fewer than two notes have no intervals: no harmony to speak of.
  harmony = pairs > 0 ? sum / float(pairs) : 0.0f;
}

// Returns 1 for major, 2 for minor, 3 for diminished, 4 for augmented and 0 for anything else.
// Just the first three notes are looked at, so 0, 2, 4, 7 gives 0 although it contains a major
// triad.
int32_t Chord::TriadQuality() const {
  if (note_count < 3) return 0;
  int32_t a = notes[1] - notes[0], b = notes[2] - notes[0];
  if (a == 4 && b == 7) return 1;
  if (a == 3 && b == 7) return 2;
  if (a == 3 && b == 6) return 3;
  if (a == 4 && b == 8) return 4;
  return 0;
}

// The offset is not written for degrees 2, 4 and 6, nor when nothing is found. If several forms
// are present the highest is reported: with 6 and 8 in the chord, degree 5 gives 8.
bool Chord::HasDegree(int32_t degree, int32_t* offset) const {
  const DegreeOffsets* d = FindDegree(degree);
  if (d == nullptr) return false;
  bool found = false;
  for (int32_t k = 0; k < d->count; k++) {
    if (ContainsNote(d->offsets[k])) {
      found = true;
      bool reports = degree != 2 && degree != 4 && degree != 6;
      if (reports && offset != nullptr) *offset = d->offsets[k];
    }
  }
  return found;
}

// The second note counts as a third, or as a second or fourth in its place, when it lies 2 to 5
// semitones above the first. So 0, 5, 7 becomes 0, 3, 7, while the bare fifth 0, 7 is left alone.
void Chord::MakeMinorThird() {
  if (note_count < 2) return;
  int32_t d = notes[1] - notes[0];
  if (d >= 2 && d <= 5) notes[1] = int16_t(notes[0] + 3);
}

void Chord::MakeMajorThird() {
  if (note_count < 2) return;
  int32_t d = notes[1] - notes[0];
  if (d >= 2 && d <= 5) notes[1] = int16_t(notes[0] + 4);
}

bool Chord::ContainsNote(int32_t offset) const {
  int32_t count = Count(*this);
  for (int32_t i = 0; i < count; i++)
    if (notes[i] == offset) return true;
  return false;
}

// Inserting 10 into 0, 4, 7, 14 gives 0, 4, 7, 10, 14. Keeping this order matters to TopDegree,
// TriadQuality and Colour, which read notes by position.
bool Chord::InsertNote(int32_t offset) {
  if (ContainsNote(offset) || note_count >= kMaxNotes || note_count < 0) return false;
  int32_t at = 0;
  while (at < note_count && notes[at] <= offset) at++;
  memmove(notes + at + 1, notes + at, sizeof(int16_t) * size_t(note_count - at));
  notes[at] = int16_t(offset);
  note_count++;
  return true;
}

// Removes the first match and closes the gap; a second equal note would stay, which is why
// SetExtension calls this in a loop.
void Chord::RemoveNote(int32_t offset) {
  int32_t count = Count(*this);
  for (int32_t i = 0; i < count; i++) {
    if (notes[i] == offset) {
      memmove(notes + i, notes + i + 1, sizeof(int16_t) * size_t(count - i - 1));
      note_count = count - 1;
      return;
    }
  }
}

// Removing drops every form of the degree; adding inserts one form and leaves other forms in
// place. Degrees other than 7, 9, 11 and 13 return before anything changes.
void Chord::SetExtension(int32_t degree, bool add, const Scale* scale) {
  // Candidates in order of preference, with -1 closing the shorter row. For a ninth, 14 is tried
  // first, then 13, then 15.
  static const int32_t kTried[4][3] = {{10, 11, -1}, {14, 13, 15}, {17, 16, 18}, {20, 19, 21}};
  int32_t row = degree == 7 ? 0 : degree == 9 ? 1 : degree == 11 ? 2 : degree == 13 ? 3 : -1;
  if (row < 0) return;
  if (!add) {
    // Cannot be null: the four degrees that pass the row test all have an entry in kDegrees.
    const DegreeOffsets* d = FindDegree(degree);
    for (int32_t k = 0; k < d->count; k++)
      while (ContainsNote(d->offsets[k])) RemoveNote(d->offsets[k]);
  } else {
    // The first candidate that the scale contains wins; if none fits, no note is added.
    for (int32_t candidate : kTried[row]) {
      if (candidate < 0) break;
      // Without a scale the first candidate is the natural choice.
      if (scale == nullptr || !scale->HasNotes() || scale->ContainsOffset(candidate)) {
        InsertNote(candidate);
        break;
      }
    }
  }
  if (GlobalChordDatabase != nullptr)
    GlobalChordDatabase->IdentifyChordFromChord(*this, *this, false, false, false);
}

// Bit 11 stands for C and bit 0 for B, so C major with notes 0, 4, 7 sets bits 11, 7 and 4, or
// 0x890. Base is used as stored, without resolving a relative chord.
int32_t Chord::PitchClassMask() const {
  int32_t mask = 0;
  int32_t count = Count(*this);
  for (int32_t i = 0; i < count; i++) mask |= 1 << (11 - FloorMod(base + notes[i], 12));
  return mask;
}

int32_t Chord::Complexity() const {
  // The bare fifth ranks as a little more complex than a triad.
  if (note_count == 2 && notes[0] == 0 && notes[1] == 7 && !degree_notes) return 4;
  const int16_t* weights = degree_notes ? kDegreeStepWeights : kComplexityWeights;
  int32_t sum = 0;
  int32_t count = Count(*this);
  for (int32_t i = 0; i < count; i++) {
    int32_t n = notes[i];
    // Notes of two octaves or more cost 1000, above every table entry, and negative ones cost
    // nothing. The dominant seventh 0, 4, 7, 10 sums to 0 + 1 + 1 + 4 = 6.
    sum += n < 0 ? weights[0] : (n >= 24 ? 1000 : weights[n]);
  }
  return sum;
}

// Takes the distance from first to last note, so it needs them in ascending order: 0, 4, 7, 10
// spans 10 and gives 7. A single note spans 0 and gives 5; a span above 22 gives 0.
int32_t Chord::TopDegree() const {
  if (note_count < 1) return 0;
  int32_t span = notes[Count(*this) - 1] - notes[0];
  if (span <= 8) return 5;
  if (span == 9) return 6;
  if (span <= 11) return 7;
  if (span == 12) return 8;
  if (span <= 15) return 9;
  if (span <= 18) return 11;
  if (span <= 22) return 13;
  return 0;
}

// Works on tones, not on notes; while the tones are still zero, any position of a chord with notes
// gives 1. The index wraps around, so -1 means the last note.
int32_t Chord::DegreeOfPosition(int32_t index) const {
  int32_t count = std::min(std::max(note_count, 0), kMaxNotes);
  if (count == 0) return 0;
  index = FloorMod(index, count);
  if (index == 0) return 1;
  int32_t interval = tones[index] - tones[0];
  // Intervals too wide for a thirteenth, or below the first tone, are folded into one octave: 26
  // becomes 2 and counts as a second.
  if (interval > 21 || interval < 0) interval = FloorMod(interval, 12);
  if (interval == 0) return 1;
  if (interval <= 2) return 2;
  if (interval <= 4) return 3;
  if (interval == 5) return 4;
  if (interval <= 8) return 5;
  if (interval == 9) return 6;
  if (interval <= 11) return 7;
  if (interval == 12) return 8;
  if (interval <= 15) return 9;
  if (interval <= 18) return 11;
  return 13;
}

bool Chord::SameChordInScale(const Chord* other, const Scale* scale) const {
  if (other == nullptr) return false;
  Chord sa, sb;
  const Chord& a = Resolved(scale, sa);
  const Chord& b = other->Resolved(scale, sb);
  if (a.note_count != b.note_count || a.base != b.base) return false;
  int32_t count = Count(a);
  for (int32_t i = 0; i < count; i++)
    if (a.notes[i] != b.notes[i]) return false;
  return true;
}

bool Chord::SameChordAndBassInScale(const Chord* other, const Scale* scale) const {
  if (!SameChordInScale(other, scale)) return false;
  Chord sa, sb;
  return Resolved(scale, sa).bass == other->Resolved(scale, sb).bass;
}

// Roots are compared as pitch classes, and an empty chord counts as rooted on 0.
bool Chord::SameRootAndName(const Chord* other, const Scale* scale) const {
  if (other == nullptr) return false;
  Chord sa, sb;
  const Chord& a = Resolved(scale, sa);
  const Chord& b = other->Resolved(scale, sb);
  return FloorMod(a.BaseOrZero(), 12) == FloorMod(b.BaseOrZero(), 12) &&
         strcmp(a.name, b.name) == 0;
}

// True when the other chord's notes are the beginning of this one's: 0, 4, 7, 10 matches 0, 4, 7
// on the same base, but not the other way round.
bool Chord::SameBaseAndLeadingNotes(const Chord* other, const Scale* scale) const {
  if (other == nullptr) return false;
  Chord sa, sb;
  const Chord& a = Resolved(scale, sa);
  const Chord& b = other->Resolved(scale, sb);
  if (a.base != b.base || Count(a) < Count(b)) return false;
  for (int32_t i = 0; i < Count(b); i++)
    if (a.notes[i] != b.notes[i]) return false;
  return true;
}

bool Chord::EqualsWithVoicing(const Chord* other) const {
  // This test also rejects a null other, which the read of its codes below relies on.
  if (!SameChordInScale(other, nullptr)) return false;
  PString a, b;
  VoicingCodesToText(voicing_codes, a);
  VoicingCodesToText(other->voicing_codes, b);
  return a == b;
}

bool Chord::ContainsChordTones(const Chord* other, const Scale* scale) const {
  if (other == nullptr) return false;
  if (SameChordInScale(other, scale)) return true;
  if (note_count < other->note_count) return false;
  // Render writes its results into the chord, so copies are rendered and both originals stay
  // unchanged.
  Chord a(*this), b(*other);
  a.Render(scale);
  b.Render(scale);
  int32_t ta = std::min(std::max(a.tone_count, 0), kMaxNotes);
  int32_t tb = std::min(std::max(b.tone_count, 0), kMaxNotes);
  for (int32_t i = 0; i < tb; i++) {
    bool found = false;
    for (int32_t j = 0; j < ta && !found; j++)
      found = FloorMod(a.tones[j], 12) == FloorMod(b.tones[i], 12);
    if (!found) return false;
  }
  return true;
}

// Compares offsets without regard to the roots, and needs this chord to have more notes than the
// other. An octave shift is accepted: 0, 4, 7, 14 contains 0, 2, 7, with 1 extra.
bool Chord::ContainsNotesOf(const Chord* other, int32_t* extra) const {
  if (other == nullptr || other->note_count >= note_count) return false;
  for (int32_t i = 0; i < Count(*other); i++) {
    int32_t o = other->notes[i];
    if (ContainsNote(o)) continue;
    bool found = false;
    for (int32_t j = 0; j < Count(*this) && !found; j++)
      found = FloorMod(notes[j], 12) == FloorMod(o, 12);
    if (!found) return false;
  }
  if (extra != nullptr) *extra = note_count - other->note_count;
  return true;
}

// Counts notes of this chord, not distinct pitch classes, so two notes an octave apart count
// twice. For absolute chords C major and A minor share C and E, which gives 2.
int32_t Chord::CommonPitchClassCount(const Chord* other, const Scale* scale) const {
  if (other == nullptr) return 0;
  auto base_of = [scale](const Chord& c) -> int32_t {
    if (c.relative && scale != nullptr && scale->HasNotes())
      return scale->notes[FloorMod(c.base, scale->note_count)];
    return c.base;
  };
  bool present[12] = {};
  int32_t ob = base_of(*other);
  for (int32_t i = 0; i < Count(*other); i++) present[FloorMod(ob + other->notes[i], 12)] = true;
  int32_t tb = base_of(*this);
  int32_t common = 0;
  for (int32_t i = 0; i < Count(*this); i++)
    if (present[FloorMod(tb + notes[i], 12)]) common++;
  return common;
}

bool Chord::ContainsPitchClass(int32_t pitch_class, const Scale* scale, int32_t* index) const {
  Chord scratch;
  const Chord& c = Resolved(scale, scratch);
  for (int32_t i = 0; i < Count(c); i++) {
    if (FloorMod(c.base + c.notes[i], 12) == FloorMod(pitch_class, 12)) {
      if (index != nullptr) *index = i;
      return true;
    }
  }
  return false;
}

int32_t Chord::IndexOfPitchClass(int32_t pitch_class, const Scale* scale) const {
  int32_t index = -1;
  return ContainsPitchClass(pitch_class, scale, &index) ? index : -1;
}

// An exact match is sought through the whole chord before octaves are ignored. In 0, 2, 7, 14 the
// value 14 is thus found at index 3, not at index 1.
int32_t Chord::IndexOfNote(int32_t value) const {
  int32_t count = Count(*this);
  for (int32_t i = 0; i < count; i++)
    if (notes[i] == value) return i;
  for (int32_t i = 0; i < count; i++)
    if (FloorMod(notes[i], 12) == FloorMod(value, 12)) return i;
  return -1;
}

// Searches outward and tries the upper pitch first, so ties go up: for C major, 62 gives 64 rather
// than 60. Every pitch class lies within 6 semitones, so -1 comes back just for a chord without
// notes.
int16_t Chord::NearestChordPitch(int32_t pitch, const Scale* scale) const {
  Chord scratch;
  const Chord& c = Resolved(scale, scratch);
  bool present[12] = {};
  for (int32_t i = 0; i < Count(c); i++) present[FloorMod(c.base + c.notes[i], 12)] = true;
  for (int32_t d = 0; d <= 7; d++) {
    if (present[FloorMod(pitch + d, 12)]) return int16_t(pitch + d);
    if (d > 0 && present[FloorMod(pitch - d, 12)]) return int16_t(pitch - d);
  }
  return -1;
}

// Tries each note except the last two as the bottom of a three-note shape and averages the colours
// of all shapes found. In 0, 4, 7, 11 the shape on 0 is red and the one on 4 blue, so the mean is
// 127, 32, 127.
uint32_t Chord::Colour() const {
  struct Shape {
    int32_t a, b;
    uint32_t r, g, bl;
  };
  static const Shape kShapes[] = {
      {4, 7, 255, 0, 0},   {5, 9, 255, 0, 0},   {3, 7, 0, 64, 255},
      {4, 9, 0, 64, 255},  {2, 7, 0, 255, 0},   {5, 7, 0, 255, 0},
      {3, 6, 255, 255, 0}, {4, 6, 255, 255, 0}, {4, 8, 0, 255, 255},
  };
  uint32_t r = 0, g = 0, b = 0;
  int32_t matches = 0, unmatched = 0;
  for (int32_t i = 0; i < Count(*this) - 2; i++) {
    int32_t e = notes[i];
    bool any = false;
    for (const Shape& s : kShapes) {
      if (ContainsNote(e + s.a) && ContainsNote(e + s.b)) {
        r += s.r;
        g += s.g;
        b += s.bl;
        matches++;
        any = true;
      }
    }
    if (!any) unmatched++;
  }
  if (matches == 0) {
    r = g = b = 255;
  } else {
    r = std::min<uint32_t>(r / uint32_t(matches), 255);
    g /= uint32_t(matches);
    b /= uint32_t(matches);
  }
  uint32_t hsv = RgbToHsvPacked(Opaque(r, g, b));
  // Each starting note without a shape darkens the colour by 40: two of them give 175, and seven
  // or more give 0.
  int32_t value = std::max(0, 255 - 40 * unmatched);
  // The mean supplies just the hue; saturation is fixed at 80 and the brightness comes from the
  // unmatched notes.
  hsv = (hsv & 0xFFFF0000u) | (80u << 8) | uint32_t(value);
  return HsvPackedToRgb(hsv);
}

// Seven or more steps are shorter the other way round: 11 becomes -1 and gives 5/6, close to
// green. The farthest point, 6 steps, gives 0 and red.
uint32_t FifthsDistanceColour(int32_t fifths) {
  int32_t d = fifths >= 7 ? fifths - 12 : fifths;
  return Ramp(float(6 - std::abs(d)) / 6.0f);
}

uint32_t Chord::ScaleDistanceColour(const Scale* scale) const {
  if (scale == nullptr) return 0xFFFFFFFFu;
  Chord scratch;
  const Chord& c = Resolved(scale, scratch);
  int32_t target = FloorMod(c.base, 12);
  int32_t d = 0;
  int32_t pitch = FloorMod(scale->base, 12);
  // Steps of 7 semitones reach all twelve pitch classes, so the target is met after at most 11.
  // From C to D the path is 0, 7, 2, which makes d = 2.
  while (d < 12 && pitch != target) {
    pitch = (pitch + 7) % 12;
    d++;
  }
  return FifthsDistanceColour(d);
}

uint32_t Chord::HarmonyColour() {
  // Zero doubles as the mark for not yet computed, which is why this method is not const.
  if (harmony == 0) UpdateHarmony();
  // Harmony 0.3 and below is red, and green is reached at about 0.63; a major triad with 0.65 is
  // fully green.
  return Ramp((harmony - 0.3f) * 3);
}
