/*
 * Changes which notes and pitches a phrase sounds: shifting, limiting to a range, toggling a chord
 * flag, filtering by note kind, and reducing to a rhythm on one note. Each Describe function fills
 * in a processor and its params, and the Apply functions read those params back by index, so the
 * order of adding them is fixed. The range runs of the transpose and the limit work on
 * note_rendered and so need pitches resolved beforehand. The others edit flags and designations,
 * remove notes, or, for a lone phrase's transpose, store an amount on the instance.
 */
#include "music/generators/variations/detail/PitchVariations.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "music/generators/variations/VariationFramework.h"
#include "music/generators/variations/detail/VariationParams.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {
constexpr int32_t kNoteSelectorKind = 26;
constexpr int32_t kOctave = 12;
constexpr int32_t kHighestNote = 127;
// Pitch resolution reads this note flag as "hide a chord note the chord
// does not have".
constexpr uint32_t kHideMissingChordNote = PhraseNoteEvent::kNoOctaveFold;

// Rounded toward minus infinity (or truncated), held to int32; NaN is 0.
int16_t ShiftPitch(int16_t pitch, int32_t amount) {
  // The sum is formed in int32 and then held to int16, so 32767 plus 12 stays 32767 rather than
  // turning negative.
  return int16_t(std::clamp<int32_t>(pitch + amount, std::numeric_limits<int16_t>::min(),
                                     std::numeric_limits<int16_t>::max()));
}

// Moves a widened (not empty) [highest, lowest] pair by the amount.
void ShiftRange(int16_t range[2], int32_t amount) {
  // A first value below the second marks a pair that holds no pitches, and moving it would be
  // meaningless. A pair of 72 and 60 moved by 5 becomes 77 and 65.
  if (range[0] < range[1]) return;
  range[0] = ShiftPitch(range[0], amount);
  range[1] = ShiftPitch(range[1], amount);
}

template <typename Visit>
void ForEachLiveNote(PhraseNoteList& notes, Visit&& visit) {
  // The visitor may mark the note at its index as deleted but must not insert or purge: the loop
  // goes by index and hands out a reference into the list.
  for (int32_t n = 0; n < notes.CountEvents(); n++) {
    PhraseNoteEvent& e = notes.EventAt(n);
    if (!e.IsDeleted()) visit(n, e);
  }
}
}  // namespace

int32_t TransposeAmount(float semitones, float octaves) {
  // Both values are floored, so -0.5 counts as -1. The low byte of the sum is kept and read as
  // signed: 3 semitones and -1 octave give -9, which is byte 0xF7 and reads back as -9. The
  // sliders reach 84 either way (36 plus 4 times 12), well within -128 to 127.
  const int64_t a = int64_t(FloorToInt(semitones)) + int64_t(kOctave) * FloorToInt(octaves);
  return int8_t(uint8_t(uint64_t(a) & 0xFF));
}

void DescribeTranspose(PhraseProcessor* processor) {
  processor->name = "Transpose";
  processor->help = "Transposes notes with the specified\nnumber of semitones.";
  processor->kind_flags = kTransposeKindFlags;
  processor->run = ApplyTranspose;
  processor->range_run = ApplyTransposeToRange;
  AddVariationSlider(processor, "transpose", "Transpose", -36.0f, 36.0f, 0.0f, "%.0f", "-36", "0",
                     "+36", "")
      ->caps = kVariationChoiceCaps | ProcessorParam::kMayUseSecondMode;
  AddVariationSlider(processor, "octavexpose", "Octave Transpose", -4.0f, 4.0f, 0.0f, "%.0f", "-4",
                     "0", "+4", "Transposes notes with the specified number of octaves.")
      ->caps = kVariationChoiceCaps | ProcessorParam::kMayUseSecondMode;
}

PhraseProcessor* NewTransposeVariation() {
  // Created with new and returned as a raw pointer, so the caller takes over ownership.
  auto* processor = new PhraseProcessor;
  DescribeTranspose(processor);
  return processor;
}

void ApplyTranspose(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext*) {
  if (instance == nullptr) return;
  const int32_t tick = OncePerRunTick(*processor, instance);
  const int32_t amount =
      TransposeAmount(VariationValue(processor, 0, tick), VariationValue(processor, 1, tick));
  // Without a shift the processor gives up its shifted-notes flag and the instance is not touched.
  if (amount == 0) {
    processor->kind_flags &= ~kKindShiftedNotes;
    return;
  }
  // The amount is just recorded on the instance; note_rendered stays as it is here, unlike in the
  // range run.
  instance->variation_transpose = amount;
}

void ApplyTransposeToRange(PhraseProcessor* processor, VariationRange* range, HarmonyContext*) {
  if (range == nullptr) return;
  // The amount at tick 0 decides whether the run does anything. After that `last` follows the live
  // notes and outlives each phrase, so a phrase without live notes has its ranges moved by the
  // amount used before it.
  int32_t last = TransposeAmount(VariationValue(processor, 0, 0), VariationValue(processor, 1, 0));
  if (last == 0) {
    processor->kind_flags &= ~kKindShiftedNotes;
    return;
  }
  ForEachRangePhrase(*range, [&](PhraseInstance& instance) {
    ForEachLiveNote(instance.rendered_notes, [&](int32_t, PhraseNoteEvent& e) {
      const int32_t tick = NoteTrackTick(instance, e);
      last = TransposeAmount(VariationValue(processor, 0, tick), VariationValue(processor, 1, tick));
      // A note without a pitch stays without one.
      if (e.note_rendered != PhraseNoteEvent::kUnresolved)
        e.note_rendered = ShiftPitch(e.note_rendered, last);
    });
    ShiftRange(instance.resolved_range, last);
    ShiftRange(instance.generated_range, last);
  });
  // Set after the walk, since the amount of the last note is known only then.
  processor->kind_flags |= kKindShiftedNotes;
  processor->transpose = last;
}

// A pitch inside the range comes back unchanged; one outside is moved by whole octaves or becomes
// kUnresolved. With `low` above `high` no pitch passes, whichever mode is chosen.
int16_t LimitPitch(int16_t pitch, int32_t low, int32_t high, bool transpose) {
  if (pitch == PhraseNoteEvent::kUnresolved) return pitch;
  int64_t n = pitch;
  if (n >= low && n <= high) return pitch;
  if (!transpose) return PhraseNoteEvent::kUnresolved;
  if (n > high) {
    // The division rounds up to the fewest octaves that bring the pitch to `high` or below: with
    // 48 to 60, pitch 75 needs (15 + 11) / 12 = 2 octaves and lands on 51. A range narrower than
    // an octave can be jumped over: with 60 to 64, pitch 70 lands on 58 and is given up.
    n -= kOctave * ((n - high + kOctave - 1) / kOctave);
    return n >= low ? int16_t(n) : PhraseNoteEvent::kUnresolved;
  }
  // The mirror case takes the fewest octaves up: with 60 to 72, pitch 40 needs (20 + 11) / 12 = 2
  // and lands on 64.
  n += kOctave * ((int64_t(low) - n + kOctave - 1) / kOctave);
  return n <= high ? int16_t(n) : PhraseNoteEvent::kUnresolved;
}

void DescribeLimitNoteRange(PhraseProcessor* processor) {
  processor->name = "Limit Note Range";
  processor->help =
      "You can limit the rendered note range with this variation.\n"
      "Notes outside the range can be ignored, or transposed into the range ";
  processor->kind_flags = kLimitNoteRangeKindFlags;
  processor->run = ApplyLimitNoteRange;
  processor->range_run = ApplyLimitNoteRangeToRange;
  AddVariationSlider(processor, "rangelow", "Lowest Note", 0.0f, 127.0f, 0.0f, "%s", "C-1", "",
                     "G9", "Lowest note in the range.");
  AddVariationSlider(processor, "rangehi", "Highest Note", 0.0f, 127.0f, 127.0f, "%s", "C-1", "",
                     "G9", "Highest note in the range.");
  ProcessorParam* mode =
      AddVariationChoice(processor, "rangemode", "Out-of-range Notes|Remove|Transpose", 1.0f, 1.0f,
                         "Specify what to do with notes out of range.");
  mode->caps = ProcessorParam::kMayBeConstant;
  mode->width = kVariationSliderWidth;
  mode->format = "%.0f";
}

// Phrase mode leaves the notes as they are: the range limits a track.
void ApplyLimitNoteRange(PhraseProcessor*, PhraseInstance*, HarmonyContext*) {}

void ApplyLimitNoteRangeToRange(PhraseProcessor* processor, VariationRange* range,
                                HarmonyContext*) {
  if (range == nullptr) return;
  // The mode is read once at tick 0, while the limits are read at each phrase's position and so
  // may change along the track.
  const bool transpose = FloorToInt(VariationValue(processor, 2, 0)) != 0;
  ForEachRangePhrase(*range, [&](PhraseInstance& instance) {
    const int32_t position = instance.GetPos();
    const int32_t low = FloorClamped(VariationValue(processor, 0, position), 0, kHighestNote);
    const int32_t high = FloorClamped(VariationValue(processor, 1, position), 0, kHighestNote);
    ForEachLiveNote(instance.rendered_notes, [&](int32_t, PhraseNoteEvent& e) {
      // A note that is taken out stays in the list with its designation and loses just its
      // rendered pitch.
      e.note_rendered = LimitPitch(e.note_rendered, low, high, transpose);
    });
  });
}

void DescribeShowHideNonExistentChordNotes(PhraseProcessor* processor) {
  processor->name = "Show/Hide Non-Existent Chord Notes";
  processor->help = "Sets or clears the 'hide non-existent chord note' flag for all phrase notes.";
  processor->kind_flags = kNoteSelectionKindFlags;
  processor->run = ApplyShowHideNonExistentChordNotes;
  processor->range_run = ApplyShowHideNonExistentChordNotesToRange;
  AddVariationChoice(processor, "showhide", "Action|Show|Hide", 1.0f, 0.0f,
                     "Hide or show 'non-existent' chord notes in phrases.\n"
                     "This affects notes that the chord does not include, \n"
                     "e.g. when a note uses the 4th chord note (7th)\n"
                     "but the master track chord consists of only 3 notes.");
}

namespace {
// Touches a single bit and leaves the rendered pitch alone, so the change counts when pitches are
// next resolved from the flags.
void SetHideFlag(PhraseNoteList& notes, bool hide) {
  ForEachLiveNote(notes, [&](int32_t, PhraseNoteEvent& e) {
    if (hide)
      e.flags |= kHideMissingChordNote;
    else
      e.flags &= ~kHideMissingChordNote;
  });
}
}  // namespace

void ApplyShowHideNonExistentChordNotes(PhraseProcessor* processor, PhraseInstance* instance,
                                        HarmonyContext*) {
  if (instance == nullptr) return;
  const bool hide =
      TruncToInt(VariationValue(processor, 0, OncePerRunTick(*processor, instance))) != 0;
  SetHideFlag(instance->rendered_notes, hide);
}

void ApplyShowHideNonExistentChordNotesToRange(PhraseProcessor* processor, VariationRange* range,
                                               HarmonyContext*) {
  if (range == nullptr) return;
  const bool hide = TruncToInt(VariationValue(processor, 0, 0)) != 0;
  ForEachRangePhrase(*range,
                     [&](PhraseInstance& instance) { SetHideFlag(instance.rendered_notes, hide); });
}

// Maps the note to one selector number and looks for it among the four, which are alternatives. A
// note carrying several flags is judged by the first one tested here: absolute, bass, chord, then
// scale. A note with none of them fails.
bool NotePassesSelectors(const PhraseNoteEvent& note, const int32_t selectors[4]) {
  const uint32_t f = note.flags;
  int32_t wanted;
  if ((f & PhraseNoteEvent::kAbsolute) != 0) {
    wanted = note.note_index;
  } else if ((f & PhraseNoteEvent::kBassNote) != 0) {
    wanted = kSelectBass;
  } else if ((f & PhraseNoteEvent::kChordNote) != 0) {
    wanted = kSelectChordNote + note.note_index;
    // Chord indexes 0 to 9 and, below, scale indexes 0 to 11 can be selected. An index outside
    // would yield a number beyond its own block, so the note is refused before any comparison.
    if (note.note_index < 0 || note.note_index > 9) return false;
  } else if ((f & PhraseNoteEvent::kScaleNote) != 0) {
    wanted = kSelectScaleDegree + note.note_index;
    if (note.note_index < 0 || note.note_index > 11) return false;
  } else {
    return false;
  }
  for (int32_t i = 0; i < 4; i++)
    if (selectors[i] == wanted) return true;
  return false;
}

void DescribeExtractNotes(PhraseProcessor* processor) {
  processor->name = "Extract Notes";
  processor->help = "Pass through only allowed notes, and remove all other notes from the phrase.";
  processor->kind_flags = kNoteSelectionKindFlags;
  processor->run = ApplyExtractNotes;
  processor->range_run = ApplyExtractNotesToRange;
  const float defaults[4] = {150.0f, 152.0f, -1.0f, -1.0f};
  const char* keys[4] = {"pass1", "pass2", "pass3", "pass4"};
  // ReadSelectors reads slot i back as selector i, but the order of the slots has no effect on
  // what passes.
  for (int32_t i = 0; i < 4; i++) {
    ProcessorParam* p = processor->AddParam(-1);
    p->key = keys[i];
    p->label = "Pass Through";
    p->help =
        "Specify allowed notes to pass through. All other notes will be removed from the phrase. ";
    p->kind = kNoteSelectorKind;
    p->flags = kVariationConstantFlags;
    p->caps = kVariationChoiceCaps & ~ProcessorParam::kMayBeConstant;
    p->width = kVariationChoiceWidth;
    p->max = 255.0f;
    p->value = defaults[i];
  }
}

namespace {
void ExtractNotes(PhraseNoteList& notes, const int32_t selectors[4]) {
  // Notes are marked during the walk and purged after it, since purging inside would move the
  // events still to be visited.
  ForEachLiveNote(notes, [&](int32_t n, PhraseNoteEvent& e) {
    if (!NotePassesSelectors(e, selectors)) notes.MarkDeleted(n);
  });
  notes.PurgeDeleted();
}

void ReadSelectors(const PhraseProcessor& processor, int32_t tick, int32_t out[4]) {
  for (int32_t i = 0; i < 4; i++) out[i] = TruncToInt(VariationValue(processor, i, tick));
}
}  // namespace

void ApplyExtractNotes(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext*) {
  if (instance == nullptr) return;
  int32_t selectors[4];
  ReadSelectors(*processor, OncePerRunTick(*processor, instance), selectors);
  ExtractNotes(instance->rendered_notes, selectors);
}

void ApplyExtractNotesToRange(PhraseProcessor* processor, VariationRange* range, HarmonyContext*) {
  if (range == nullptr) return;
  int32_t selectors[4];
  // One set of selectors, read at tick 0, serves all phrases of the range.
  ReadSelectors(*processor, 0, selectors);
  ForEachRangePhrase(
      *range, [&](PhraseInstance& instance) { ExtractNotes(instance.rendered_notes, selectors); });
}

void DescribeExtractRhythm(PhraseProcessor* processor) {
  processor->name = "Extract Rhythm";
  processor->help =
      "Set all notes of a phrase to a certain value.\nOverlapped notes are shortened.";
  processor->kind_flags = kExtractRhythmKindFlags;
  processor->run = ApplyExtractRhythm;
  // The choices stand in the order of kRhythmDesignations, and the MIDI note of the second param
  // counts for the last of them alone.
  ProcessorParam* target =
      AddVariationChoice(processor, "setnote",
                         "Set All Notes To|Bass Note|Lowest Chord Note|Second Chord "
                         "Note|Third Chord Note|Highest Chord Note|Absolute Note:",
                         5.0f, 1.0f, "Set all notes of a phrase to this value.");
  target->flags = kVariationConstantFlags | ProcessorParam::kDisplayBit7;
  AddVariationSlider(processor, "notenum", "MIDI Note", 0.0f, 127.0f, 60.0f, "%.0f", "C-1", "",
                     "G9", "Set to absolute note from C-1 (=0) to G9 (=127).")
      ->caps = ProcessorParam::kMayBeConstant | ProcessorParam::kMayUseSecondMode;
}

namespace {
// Onsets closer than this merge into one event.
constexpr int32_t kRhythmTolerance = 16;

struct Designation {
  uint32_t flags;
  int32_t index;  // -1: the given MIDI note
};
// Indexed by the choice, bass note first. The 255 of the top chord note becomes -1 when cast to
// int8_t; it cannot be written as -1 here, as that stands for the given MIDI note.
constexpr Designation kRhythmDesignations[] = {
    {PhraseNoteEvent::kBassNote, 0},
    {PhraseNoteEvent::kChordNote, 0},
    {PhraseNoteEvent::kChordNote, 1},
    {PhraseNoteEvent::kChordNote, 2},
    {PhraseNoteEvent::kChordNote | PhraseNoteEvent::kCountedFromTop, 255},
    {PhraseNoteEvent::kAbsolute, -1},
};
}  // namespace

void ApplyExtractRhythm(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext*) {
  if (instance == nullptr) return;
  const int32_t position = instance->GetPos();
  const int32_t choice = TruncToInt(VariationValue(processor, 0, position));
  const int32_t note = TruncToInt(VariationValue(processor, 1, position));
  // The onsets are gathered in a list of their own so that the phrase's notes stay whole while
  // they are read; CopyFrom replaces them at the end.
  PhraseNoteList rhythm;
  rhythm.Transfer().ExtractRhythm(instance->rendered_notes, kRhythmTolerance, false, -1);
  const bool known = choice >= 0 && choice < int32_t(std::size(kRhythmDesignations));
  ForEachLiveNote(rhythm, [&](int32_t, PhraseNoteEvent& e) {
    // A choice outside the table keeps the flags and index that ExtractRhythm gave. Steps and
    // semitones are cleared either way, as leftover offsets would move the note off the chosen
    // one.
    if (known) {
      const Designation& d = kRhythmDesignations[choice];
      e.flags = d.flags;
      // Choice 5 with a MIDI note of 60 gives an absolute note of index 60, while choice 1 gives
      // chord index 0 and ignores the number.
      e.note_index = int8_t(d.index >= 0 ? d.index : note);
    }
    e.steps = 0;
    e.semitones = 0;
  });
  instance->rendered_notes.CopyFrom(rhythm);
  instance->rendered_notes.PurgeDeleted();
  instance->rendered_notes.SortByStart();
}
