/*
 * Turns a rhythm into a melody by building a candidate list for each note and letting a search
 * choose among them. The notes are copied from the rhythm and sorted, and harmony is looked up at
 * their absolute ticks. The first note comes first because the climax is measured from it, and the
 * climax can raise the upper limit used for the closing notes. Ordinary notes then get chord or
 * scale pitch classes, the search runs once or on both sides of the climax, and the pitches found
 * are written back as scale or chord designations. A single random state runs through all of this,
 * so the order of draws shapes the result.
 */
#include "music/generators/melody/MelodyGenerator.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "music/generators/melody/MelodySearch.h"
#include "music/generators/rhythm/RhythmCommon.h"
#include "music/library/chords/Chord.h"
#include "music/library/scales/Scale.h"
#include "music/phrases/harmony/HarmonyContext.h"
#include "music/phrases/harmony/PitchResolution.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {

// Semitone sizes in the order of the motion option list, so a bit's position in the mask selects
// its entry here. The sizes 6, 10 and 11 are not offered.
constexpr int32_t kIntervals[9] = {1, 2, 3, 4, 5, 7, 8, 9, 12};
// Semitones above the first note, in the order of the climax choices from 2 on: choice 3 reads
// entry 1, a major third of 4.
constexpr int32_t kClimaxOffsets[9] = {3, 4, 5, 7, 8, 9, 12, 15, 16};
constexpr int32_t kNearBar = 32;
// Two beats of 256 ticks less the 32-tick tolerance: 512 - 32 = 480.
constexpr int32_t kMiddleBeatFrom = 480;
constexpr int32_t kControlTwoSidedSlider = 5;
constexpr int32_t kFlagsWithSeparator = 0x101;
constexpr int32_t kFlagsMotion = ProcessorParam::kConstant | ProcessorParam::kDisplayBit9;
// First-note options 4.. and last-note options 7.. are notes from 13 (C#0).
constexpr int32_t kFirstNoteOffset = 9;
constexpr int32_t kLastNoteOffset = 6;
constexpr int32_t kMaxNoteOption = 88;
// The last note lists seven rules before its notes: its last option (C7)
// lies past the declared maximum.
constexpr int32_t kLastNoteOptions = 90;
constexpr int32_t kSecondLastRules = 6;

int32_t FloorMod12(int32_t v) {
  // The remainder of a negative number is negative in C++, so 12 is added before the second
  // remainder: -1 becomes 11.
  return ((v % 12) + 12) % 12;
}

// The chord at a tick with its voiced notes, rendered in the scale there
// when the context holds it unrendered.
struct ChordNotes {
  std::vector<int16_t> voiced;
  std::vector<int16_t> tones;  // root first
  int32_t Lowest() const {
    return voiced.empty() ? 60 : *std::min_element(voiced.begin(), voiced.end());
  }
  int32_t Root() const { return tones.empty() ? Lowest() : tones[0]; }
};

ChordNotes ChordNotesAt(HarmonyContext& context, int32_t tick) {
  const Chord* chord = context.GetChordAt(tick);
  // Declared outside the branch because the chord pointer may refer to it until both loops are
  // done. Rendering a copy leaves the context's own chord as it was.
  Chord rendered;
  if (chord->rendered_count <= 0 || chord->tone_count <= 0) {
    rendered = *chord;
    rendered.Render(context.GetScaleAt(tick));
    chord = &rendered;
  }
  ChordNotes out;
  for (int32_t i = 0; i < std::min<int32_t>(chord->rendered_count, 64); i++)
    out.voiced.push_back(chord->rendered[i]);
  for (int32_t i = 0; i < std::min<int32_t>(chord->tone_count, Chord::kMaxNotes); i++)
    out.tones.push_back(chord->tones[i]);
  return out;
}

// The pitch class of a scale step (clamped into the scale), or of the base.
int32_t StepClass(const Scale& scale, int32_t step) {
  // Step 0 is the first scale note, and a step past the end uses the last one. A scale without
  // notes falls back to its base, so the result is a pitch class from 0 to 11 in each case.
  const int32_t count = std::min(scale.note_count, Scale::kMaxNotes);
  if (count <= 0) return FloorMod12(scale.base);
  return FloorMod12(scale.base + scale.notes[std::clamp(step, 0, count - 1)]);
}

struct Range {
  int32_t low;
  int32_t high;
  bool climax;
  int32_t climax_pitch;

  // Moves by octaves only, so the pitch class is kept. With a range of 43 to 65, 36 rises to 48
  // and 67 drops to 55. The range has to span at least 11 semitones for every pitch class to have
  // a place in it.
  int32_t Fit(int32_t p) const {
    if (p < low) {
      while (p < low) p += 12;
    } else {
      while (p > high) p -= 12;
    }
    return p;
  }
  // The last and second-last notes from the chord: with a climax they also
  // stay at or below it, without stepping under the low note.
  int32_t FitBelowClimax(int32_t p) const {
    if (!climax) return Fit(p);
    // A pitch raised from below stops at the first octave that reaches the low note and is
    // returned without a look at the climax, since going down again would leave the range. From
    // above, low 43 and climax 60 bring 64 down to 52; with climax 50, 52 stays, because 40 would
    // be under the low note.
    if (p < low) {
      while (p < low) p += 12;
      return p;
    }
    while ((p > high || p > climax_pitch) && p - 12 >= low) p -= 12;
    return p;
  }
};

// A fixed record holds one absolute pitch, while a record that is not fixed holds pitch classes.
// Resetting the count drops earlier candidates, so the value set here is the only one left.
void SetFixed(MelodyNoteCandidates& r, int32_t pitch) {
  r.fixed = 1;
  r.allowed_count = 0;
  r.AddAllowed(pitch);
}

void SetClass(MelodyNoteCandidates& r, int32_t pitch_class) {
  r.fixed = 0;
  r.allowed_count = 0;
  r.AddAllowed(pitch_class);
}

int32_t RandomVoiced(const ChordNotes& chord, RandomState* state) {
  // A chord without voiced notes gives 60 and takes no draw from the random state.
  if (chord.voiced.empty()) return 60;
  return chord.voiced[size_t(PickIndex(int32_t(chord.voiced.size()), RandomFloat(state)))];
}

// An ordinary note: chord pitch classes where the mode asks for a chord
// note, else the scale's (and, in mode 4, the chord's too).
void BuildOrdinary(MelodyNoteCandidates& r, int32_t mode, int32_t options, bool chord_note,
                   const ChordNotes& chord, const Scale& scale) {
  r.fixed = 0;
  r.allowed_count = 0;
  if (chord_note) {
    for (int16_t v : chord.voiced) r.AddAllowed(FloorMod12(v));
    const std::vector<int16_t>& t = chord.tones;
    // The extra seventh and second are offered only over a major or minor triad: a third of 3 or 4
    // semitones and a fifth of 7 above the root. A diminished triad, with a fifth of 6, gets
    // neither.
    if (t.size() >= 3 && (t[1] - t[0] == 3 || t[1] - t[0] == 4) && t[2] - t[0] == 7) {
      const int32_t root = t[0];
      if ((options & kMelodyAllowSeventh) != 0) {
        // The minor seventh is tried first and the major one only if the scale lacks it. In C
        // major, a triad on 67 finds 77 and adds class 5, while one on 60 finds no 70 and adds
        // class 11 from 71.
        if (scale.Contains(root + 10))
          r.AddAllowed(FloorMod12(root + 10));
        else if (scale.Contains(root + 11))
          r.AddAllowed(FloorMod12(root + 11));
      }
      if ((options & kMelodyAllowSecond) != 0 && scale.Contains(root + 2))
        r.AddAllowed(FloorMod12(root + 2));
    }
    return;
  }
  const int32_t count = std::min(scale.note_count, Scale::kMaxNotes);
  for (int32_t k = 0; k < count; k++) r.AddAllowed(FloorMod12(scale.base + scale.notes[k]));
  // Mode 4 also admits chord notes that lie outside the scale.
  if (mode == 4)
    for (int16_t v : chord.voiced) r.AddAllowed(FloorMod12(v));
  std::sort(r.allowed, r.allowed + r.allowed_count);
}

// The stored legacy bit goes once it has been read.
void ClearLegacyBit(PhraseProcessor* processor, int32_t stored) {
  processor->SetParamValue(kMelodyOptions, float(stored & ~kMelodyLegacySecondLast));
}

std::string NoteOptions(int32_t from, int32_t to) {
  static const char* const kNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                         "F#", "G",  "G#", "A",  "A#", "B"};
  std::string out;
  // Every name starts with the separator, so the result can be appended straight to an option
  // list. Note 13 becomes C#0, 60 becomes C4 and 96 becomes C7.
  for (int32_t n = from; n <= to; n++)
    out += std::string("|") + kNames[n % 12] + std::to_string(n / 12 - 1);
  return out;
}

}  // namespace

void MelodyIntervals(int32_t allowed, std::vector<int32_t>* up, std::vector<int32_t>* down) {
  up->clear();
  down->clear();
  // Bits 0 and 12 belong to the two headings in the option list, so up-motions start at bit 1 and
  // down-motions at bit 13. A mask with bits 1 and 14 set gives +1 and -2.
  const int32_t up_mask = allowed >> 1;
  const int32_t down_mask = allowed >> 13;
  for (int32_t k = 0; k < 9; k++) {
    if ((up_mask & (1 << k)) != 0) up->push_back(kIntervals[k]);
    if ((down_mask & (1 << k)) != 0) down->push_back(-kIntervals[k]);
  }
}

int32_t SnapToScale(int32_t pitch, const Scale& scale) {
  if (scale.Contains(pitch)) return pitch;
  // Searches outward one semitone at a time and tries the upper note first, so ties go up: 61 in C
  // major becomes 62. If nothing within six semitones belongs to the scale, the pitch comes back
  // unchanged.
  for (int32_t d = 1; d <= 6; d++) {
    if (scale.Contains(pitch + d)) return pitch + d;
    if (scale.Contains(pitch - d)) return pitch - d;
  }
  return pitch;
}

bool NearBarLine(const HarmonyContext& context, int32_t tick) {
  const TimeSignature& sig = context.time_signature;
  const int64_t bar = sig.BarLength();
  const int64_t start = BarStartBefore(sig, tick, context.bar_origin);
  const int64_t t = tick;
  // The tolerance applies on both sides of a bar line. In a bar of 1024 ticks, the first 32 ticks
  // and those from 992 on count as near.
  return (t >= start && t <= start + kNearBar) || t >= start + bar - kNearBar;
}

bool InMiddleBeat(const HarmonyContext& context, int32_t tick) {
  const TimeSignature& sig = context.time_signature;
  if (!sig.IsValid() || sig.beats != 4) return false;
  const int64_t into = int64_t(tick) - BarStartBefore(sig, tick, context.bar_origin);
  // Applies only to bars of four beats. For a 4/4 bar of 1024 ticks the window runs from 480 to
  // 544 around the third beat.
  return into >= kMiddleBeatFrom && into <= sig.BarLength() / 2 + kNearBar;
}

// Expects starts in ascending order. The first strong note at or after the middle wins unless it
// is the last note, in which case the latest strong note before the middle is taken, or else the
// note closest to the middle. With starts 0, 256, 512, 768, length 1024 and strong notes 0 and 2,
// the answer is 2; if 0 and 3 are strong, it is 0.
int32_t FindClimaxNote(const std::vector<int32_t>& starts, const std::vector<uint8_t>& strong,
                       int32_t phrase_length) {
  const int64_t middle = phrase_length / 2;
  const int32_t n = int32_t(starts.size());
  int32_t closest = 0;
  int32_t strong_before = -1;
  for (int32_t i = 0; i < n; i++) {
    const int64_t s = starts[size_t(i)];
    if (std::llabs(s - middle) < std::llabs(int64_t(starts[size_t(closest)]) - middle)) closest = i;
    if (strong[size_t(i)] == 0) continue;
    if (s < middle) {
      strong_before = i;
      continue;
    }
    if (i != n - 1) return i;
    return strong_before >= 0 ? strong_before : closest;
  }
  // Reached when no strong note starts at or after the middle. The strict comparison above keeps
  // the earlier of two equally close notes.
  return closest;
}

void AddMelodyNoteRange(PhraseProcessor* processor) {
  ProcessorParam* range = AddOptionParam(processor, "noterange", "Note Range",
                                         "Specify the melody note range", kControlRange, 96, 43);
  // The control spans notes 12 to 96 and starts as 43 to 65; value2 is the upper end, as the
  // reader below expects.
  range->min = 12;
  range->value2 = 65;
  range->value3 = 6;
  range->format = "%s";
  range->tick_label[0] = "C0";
  range->tick_label[2] = "C7";
}

void ReadMelodyNoteRange(const PhraseProcessor* processor, int32_t index, int32_t* low,
                         int32_t* high) {
  *low = ClampToInt(processor->GetParamConstant(index), 0, 127);
  *high = ClampToInt(processor->GetParamValue2(index), 0, 127);
  // The two ends can arrive in either order, and the range code needs the low one first.
  if (*low > *high) std::swap(*low, *high);
}

// Parameters must be added in the order of the index constants that the generator reads them by.
void DescribeMelodyGenerator(PhraseProcessor* processor) {
  processor->name = "Melody Generator";
  processor->kind_flags = kMelodyKindFlags;
  processor->run = GenerateMelody;
  AddOptionParam(processor, "mode",
                 "Mode|Scale notes only (independent of harmony)|Downbeat is always a chord "
                 "note|Downbeat and on-beat (1st and 3rd beat) is always a chord note|Chord "
                 "notes only|Scale notes+chord notes (even if not all chords are on scale)",
                 "Specify if/how the melody notes adjust to chord notes.", kControlShortChoice, 4,
                 1);
  // An entry's position in the list is its bit number, headings and placeholders included: Future3
  // is bit 3, the conversion entry is bit 8 and the last entry is bit 14. Removing a placeholder
  // would move the bits behind it and change what stored values mean.
  ProcessorParam* options = AddOptionParam(
      processor, "meloptions",
      "Options|#  Penultimate note is step above chord root|#  Penultimate note is step above "
      "tonic|#  Penultimate note is step below tonic|#Future3|#Future4|#Future5|#Future6|-"
      "Conversion:|  Convert Notes To 'Chord Note+Scale Step' Form|#Future9|#Future10|#"
      "Future11|-Allowed Notes (When Chord Notes Used):|  Allow 2nd to be a melody note|  "
      "Allow 7th to be a melody note",
      "Specify other note placement options", kControlBitSet6, 1, 0);
  options->flags = kFlagsWithSeparator;
  ProcessorParam* motion = AddOptionParam(
      processor, "allowedmotion",
      "Allowed Motion|-Allowed Up-Motion:|  Minor Second|  Major Second|  Minor 3rd|  Major "
      "3rd|  Perfect 4th|  Perfect 5th|  Minor 6th|  Major 6th|  Octave|#FutureBit10|#"
      "FutureBit11|-Allowed Down-Motion:|  Minor Second|  Major Second|  Minor 3rd|  Major "
      "3rd|  Perfect 4th|  Perfect 5th|  Minor 6th|  Major 6th|  Octave",
      "Specify allowed intervals for steps and leaps", kControlBitSet6, kMelodyAllMotion,
      kMelodyAllMotion);
  motion->flags = kFlagsMotion;
  const std::string first =
      "First Note|Chord Root Note|Any Chord Note|Any Scale Note In Note Range|Near To Middle "
      "Scale Note in Note Range" +
      NoteOptions(13, 96);
  AddOptionParam(processor, "firstnote", first.c_str(), "Specify first note of the melody",
                 kControlShortChoice, kMaxNoteOption, 1);
  const std::string last =
      "Last Note|Tonic|Step Above Tonic|Step Below Tonic|Last Chord Root Note (Tonic If Chord "
      "Is I)|Any Chord Note|Any Scale Note In Note Range|Near To Middle Scale Note in Note "
      "Range" +
      NoteOptions(13, 96);
  ProcessorParam* last_note =
      AddOptionParam(processor, "lastnote", last.c_str(), "Specify last note of the melody",
                     kControlShortChoice, kMaxNoteOption, 3);
  last_note->value3 = 2;
  AddOptionParam(processor, "mel2ndlastnote",
                 "2nd Last Note|Unspecified|Tonic|Step Above Tonic|Step Below Tonic|Last Chord "
                 "Root Note|Step Above Last Chord Root Note|Step Below Last Chord Root Note",
                 "Specify the note before the last note of the melody", kControlShortChoice,
                 kMaxNoteOption, 0);
  AddOptionParam(processor, "climax",
                 "Climax|No Climax|First Note+Random Allowed Offset|First Note+Minor 3rd (3 "
                 "Semitones)|First Note+Major 3rd (4 Semitones)|First Note+Perfect 4th (5 "
                 "Semitones)|First Note+Perfect 5th (7 Semitones)|First Note+Minor 6th (8 "
                 "Semitones)|First Note+Major 6th (9 Semitones)|First Note+Octave|First "
                 "Note+Octave+Minor 3rd (15 Semitones)|First Note+Octave+Major 3rd (16 "
                 "Semitones)",
                 "Specify if there is a climax and its interval above the first note.|The "
                 "climax always occurs on a strong beat.\nOnly certain intervals are allowed "
                 "(in semitones):\n3,4,5,7,8,9,12,15,16",
                 kControlShortChoice, 10, 3);
  AddOptionParam(processor, "afterleap",
                 "After Leap|Step in the opposite direction|Step in any directions|Step or "
                 "smaller leap in opposite direction|Leap in opposite direction|Any step or "
                 "leap (Allow 2 leaps in the same direction)",
                 "Specify rule to execute after a leap.", kControlShortChoice, 4, 4);
  ProcessorParam* proportion = AddSliderParam(
      processor, "stepleapprop", "Steps/Leaps Proportion",
      "Specify the proportion of steps and leaps.\nThe ideal value is between 50% and "
      "70%\nSometimes this setting is overridden by\nother settings or local conditions "
      "(e.g.\nwhen a step or leap is required by other rules)",
      "%.0f", 0, 0, 100, "Steps: %.0f %%", "", 70);
  proportion->kind = kControlTwoSidedSlider;
  proportion->caps = kChoiceMask;
  proportion->tick_label[1] = "Leaps: %.0f %%";
  AddSliderParam(processor, "repetition", "Note Repetition",
                 "Note repetition probability.\n0% means no repetition.\nOnly chord notes are "
                 "repeated.\nPlease note that a repetition is not guaranteed\nwhen other "
                 "conditions do not allow it.\nE.g. when a note must be a chord note but\nthere "
                 "is no such note in the next chord...",
                 "%.1f %%", 0, 0, 100, "0", "100%", 10);
  AddMelodyNoteRange(processor);
  AddSliderParam(processor, "expectedmovemnt", "Movement",
                 "Specify the probability of 'expected' movement.\nWhen set to 100%: 7 will "
                 "move up to the root,\nand 4 will move down to the third (and other "
                 "rules).\nPlease note that sometimes the 'expected' movement\nis not possible "
                 "when other conditions do not allow it.",
                 "%.1f %%", 0, 0, 100, "Random", "Expected", 0);
}

void GenerateMelody(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext* context) {
  if (instance == nullptr || processor->CountParams() < kMelodyParamCount) return;
  HarmonyContext own;
  if (context == nullptr) {
    // The local context has to live as long as the function, since the pointer is used to the end.
    own.SetDefault();
    context = &own;
  }
  PhraseDef& def = instance->GetPhraseDef();
  PhraseNoteList& notes = def.notes;
  notes.CopyFrom(def.rhythm_notes);
  notes.SortByStart();
  notes.PitchEdits().MakeRhythmNotes();
  const int32_t n = notes.CountEvents();
  if (n == 0) return;

  const int32_t pos = instance->GetPos();
  const int32_t mode = ParamInt(processor, kMelodyMode, instance, 0, 4);
  int32_t options = ParamInt(processor, kMelodyOptions, instance, 0, 0x7FFF);
  const int32_t motion = ParamInt(processor, kMelodyMotion, instance, 0, kMelodyAllMotion);
  const int32_t first_rule = ParamInt(processor, kMelodyFirstNote, instance, 0, kMaxNoteOption);
  const int32_t last_rule = ParamInt(processor, kMelodyLastNote, instance, 0, kLastNoteOptions);
  int32_t second_rule = ParamInt(processor, kMelodySecondLast, instance, 0, kMaxNoteOption);
  // Options past the list are an ordinary note.
  if (second_rule > kSecondLastRules) second_rule = 0;
  const int32_t climax = ParamInt(processor, kMelodyClimax, instance, 0, 10);
  const int32_t after_leap = ParamInt(processor, kMelodyAfterLeap, instance, 0, 4);
  const float proportion = ParamFloat(processor, kMelodyStepLeap, instance, 0, 100) * 0.01f;
  const float repetition = ParamFloat(processor, kMelodyRepetition, instance, 0, 100) * 0.01f;
  const float expected = ParamFloat(processor, kMelodyExpected, instance, 0, 100) * 0.01f;
  Range range{0, 127, false, 0};
  ReadMelodyNoteRange(processor, kMelodyRange, &range.low, &range.high);
  if ((options & kMelodyLegacySecondLast) != 0) {
    second_rule = 4;
    ClearLegacyBit(processor, ClampToInt(processor->GetParamConstant(kMelodyOptions), 0, 0x7FFF));
    options &= ~kMelodyLegacySecondLast;
  }
  // The first note, climax, closing notes and search all draw from this one state, so inserting a
  // draw changes the choices made after it.
  RandomState random = SeededState(processor, kMelodyOptions);
  std::vector<int32_t> up, down;
  MelodyIntervals(motion, &up, &down);

  std::vector<int32_t> starts(static_cast<size_t>(n)), ticks(static_cast<size_t>(n));
  std::vector<uint8_t> strong(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; i++) {
    starts[size_t(i)] = notes.EventAt(i).start;
    // Starts are relative to the phrase, which the climax search needs, while harmony lookups need
    // absolute ticks. The sum is formed in 64 bits and then saturated, so a large position cannot
    // overflow it.
    ticks[size_t(i)] = SaturateTicks(int64_t(notes.EventAt(i).start) + pos);
    // In mode 0 every note counts as strong, so the climax may fall on any of them. In the other
    // modes only notes near a bar line do.
    strong[size_t(i)] = mode == 0 || NearBarLine(*context, ticks[size_t(i)]) ? 1 : 0;
  }
  const int32_t climax_index =
      climax >= 1 ? FindClimaxNote(starts, strong, instance->GetLength()) : -1;

  std::vector<MelodyNoteCandidates> records(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; i++) records[size_t(i)].tick = ticks[size_t(i)];

  // First note.
  {
    MelodyNoteCandidates& r = records[0];
    const Scale& scale = *context->GetScaleAt(ticks[0]);
    int32_t p = 60;
    if (first_rule == 0) {
      p = range.Fit(ChordNotesAt(*context, pos).Lowest());
    } else if (first_rule == 1) {
      p = range.Fit(RandomVoiced(ChordNotesAt(*context, pos), &random));
    } else if (first_rule == 2) {
      // The draw spans the note range: 43 to 65 with x = 0.5 gives 43 + 11 = 54, which C major
      // then snaps to 55. Snapping comes last, so the pitch can move slightly from the one drawn.
      const float x = RandomFloat(&random);
      p = x > 0.99f ? range.high - 1
                    : range.low + int32_t(float(range.high - range.low) * std::max(x, 0.0f));
      p = SnapToScale(p, scale);
    } else if (first_rule == 3) {
      p = SnapToScale((range.low + range.high) >> 1, scale);
    } else {
      // A note picked by name is taken as it is and is not folded into the note range: choice 4
      // gives pitch 13.
      p = first_rule + kFirstNoteOffset;
    }
    SetFixed(r, p);
    if (climax >= 1) {
      const int32_t offset = climax == 1 ? kClimaxOffsets[PickIndex(9, RandomFloat(&random))]
                                         : kClimaxOffsets[climax - 2];
      range.climax = true;
      // The climax is measured from the first note and then snapped, so the real interval can
      // differ from the chosen one. If it lies above the range, the upper limit is raised to it;
      // the closing notes and the search must see this wider range.
      range.climax_pitch = SnapToScale(p + offset, scale);
      if (range.climax_pitch > range.high) range.high = range.climax_pitch;
    }
  }
  // Index 0 is left out so that the first note keeps the pitch from its own rule.
  if (climax_index > 0) SetFixed(records[size_t(climax_index)], range.climax_pitch);

  const int32_t last = n - 1;
  const int32_t last_tick = ticks[size_t(last)];
  const Scale& last_scale = *context->GetScaleAt(last_tick);
  const ChordNotes last_chord = ChordNotesAt(*context, last_tick);
  // At least 1, so that the step below the tonic, taken as the last scale step, has a valid index
  // even for an empty scale.
  const int32_t last_count = std::max(std::min(last_scale.note_count, Scale::kMaxNotes), 1);
  // A phrase of one note keeps its first-note rule, and a climax on the last note takes priority
  // over the last-note rule.
  if (last > 0 && last != climax_index) {
    MelodyNoteCandidates& r = records[size_t(last)];
    switch (last_rule) {
      case 0:
        SetClass(r, StepClass(last_scale, 0));
        break;
      case 1:
        SetClass(r, StepClass(last_scale, 1));
        break;
      case 2:
        SetClass(r, StepClass(last_scale, last_count - 1));
        break;
      case 3:
        SetFixed(r, range.FitBelowClimax(last_chord.Lowest()));
        break;
      case 4:
        SetFixed(r, range.FitBelowClimax(RandomVoiced(last_chord, &random)));
        break;
      case 5: {
        // With a climax the draw stays under it: the top is the climax pitch or, where that equals
        // the upper limit, one less. For low 43, top 64 and x = 0.5 the pitch before snapping is
        // 43 + 10 = 53.
        int32_t top = range.high;
        if (range.climax)
          top = range.climax_pitch < range.high ? range.climax_pitch : range.high - 1;
        const float x = RandomFloat(&random);
        const int32_t p =
            x > 0.99f ? top - 1 : range.low + int32_t(float(top - range.low) * std::max(x, 0.0f));
        SetFixed(r, SnapToScale(p, last_scale));
        break;
      }
      case 6:
        SetFixed(r, SnapToScale((range.low + range.high) >> 1, last_scale));
        break;
      default:
        SetFixed(r, last_rule + kLastNoteOffset);
        break;
    }
  }
  const int32_t second = n - 2;
  // An index above 0 means at least three notes, so this rule cannot overwrite the first one. The
  // climax again has priority.
  if (second > 0 && second != climax_index && second_rule != 0) {
    MelodyNoteCandidates& r = records[size_t(second)];
    const int32_t root = last_chord.Root();
    switch (second_rule) {
      case 1:
        SetClass(r, StepClass(last_scale, 0));
        break;
      case 2:
        SetClass(r, StepClass(last_scale, 1));
        break;
      case 3:
        SetClass(r, StepClass(last_scale, last_count - 1));
        break;
      case 4:
        SetFixed(r, range.FitBelowClimax(last_chord.Lowest()));
        break;
      case 5: {
        // Takes the nearest scale note above the chord root, or the root itself if none lies
        // within six semitones. For root 67 in C major, 68 fails and 69 is taken before it is
        // fitted to the range.
        int32_t p = root;
        for (int32_t d = 1; d <= 6; d++)
          if (last_scale.Contains(root + d)) {
            p = root + d;
            break;
          }
        SetFixed(r, range.FitBelowClimax(p));
        break;
      }
      default: {
        // Same search downwards: from root 67 in C major, 66 fails and 65 is taken.
        int32_t p = root;
        for (int32_t d = 1; d <= 6; d++)
          if (last_scale.Contains(root - d)) {
            p = root - d;
            break;
          }
        SetFixed(r, range.FitBelowClimax(p));
        break;
      }
    }
  }
  for (int32_t i = 1; i < n; i++) {
    // Notes with a rule of their own keep the candidates set above. They still receive the chord
    // classes below, because the search gets those for every record.
    const bool special = i == climax_index || i == last || (i == second && second_rule != 0);
    const int32_t t = ticks[size_t(i)];
    MelodyNoteCandidates& r = records[size_t(i)];
    const ChordNotes chord = ChordNotesAt(*context, t);
    if (!special) {
      // Mode 3 wants chord notes everywhere, modes 1 and 2 near bar lines, and mode 2 also around
      // the middle of a four-beat bar. Modes 0 and 4 fall through to scale candidates.
      const bool chord_note = mode == 3 || ((mode == 1 || mode == 2) && NearBarLine(*context, t)) ||
                              (mode == 2 && InMiddleBeat(*context, t));
      BuildOrdinary(r, mode, options, chord_note, chord, *context->GetScaleAt(t));
    }
    for (int16_t v : chord.voiced) r.AddChordClass(FloorMod12(v));
  }
  for (int16_t v : ChordNotesAt(*context, ticks[0]).voiced) records[0].AddChordClass(FloorMod12(v));

  MelodySearch search;
  const bool chord_required = mode > 0;
  if (climax_index < 0) {
    search.Solve(records.data(), n, 0, after_leap, proportion, up, down, repetition, range.low,
                 range.high, expected, &last_scale, &random, chord_required);
  } else {
    // The climax record belongs to both searches: the first ends on it and the second starts from
    // it, so the two halves meet on the same fixed pitch. Both use the same random state, so the
    // first half influences the draws of the second.
    search.Solve(records.data(), climax_index + 1, range.climax_pitch, after_leap, proportion, up,
                 down, repetition, range.low, range.high, expected, &last_scale, &random,
                 chord_required);
    search.Solve(records.data() + climax_index, n - climax_index, range.climax_pitch, after_leap,
                 proportion, up, down, repetition, range.low, range.high, expected, &last_scale,
                 &random, chord_required);
  }

  // Once a note has no pitch, it and all the notes after it are silenced, even if a later record
  // holds one. Pitch 0 stands for no pitch, which is why the playable range below starts at 1.
  bool stopped = false;
  for (int32_t j = 0; j < n; j++) {
    PhraseNoteEvent& e = notes.EventAt(j);
    const MelodyNoteCandidates& r = records[size_t(j)];
    if (!r.HasPitch()) stopped = true;
    const int32_t p = stopped ? 0 : r.LastTried();
    // Pitches outside MIDI notes (a fallback path's pitch-class entry)
    // have no note to play.
    if (p < 1 || p > 127) {
      e.flags = 0;
      e.note_index = -1;
      continue;
    }
    const Scale& scale = *context->GetScaleAt(ticks[size_t(j)]);
    // The chord form describes the pitch relative to the chord and scale at the note's tick. The
    // other form stores the nearest scale step with a semitone and an octave offset, which lets a
    // pitch outside the scale be kept too.
    if ((options & kMelodyConvertToChordForm) != 0) {
      Chord chord = *context->GetChordAt(ticks[size_t(j)]);
      const PitchDesignation d = DesignateNote(kDesignateChordStepsToo, int16_t(p), &scale, chord);
      e.flags = d.flags;
      e.note_index = d.index;
      e.steps = d.steps;
      e.semitones = d.semitones;
      e.octave = d.octave;
    } else {
      int8_t semitone = 0, octave = 0;
      const int32_t step = scale.NearestStep(p, &semitone, &octave);
      e.flags = PhraseNoteEvent::kScaleNote | PhraseNoteEvent::kSemitoneOffset;
      e.note_index = int8_t(step);
      e.steps = 0;
      e.semitones = semitone;
      e.octave = octave;
    }
  }
}
