/*
 * Three variations that thicken a phrase by adding copies of its notes: at a scale interval, at a
 * neighboring chord note, or in other octaves by a fixed scheme. Each takes the event count before
 * it adds anything and loops only over those originals, so new copies are not processed again.
 * Originals that have to go are marked during the loop and purged after it, followed by a sort,
 * which keeps the indexes valid while the loop runs. The parameters are read by index and have to
 * be registered in that order.
 */
#include "music/generators/variations/detail/ChordDoublingVariations.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "music/generators/variations/VariationFramework.h"
#include "music/generators/variations/detail/VariationParams.h"
#include "music/library/chords/Chord.h"
#include "music/library/chords/VoicingSpec.h"
#include "music/library/scales/Scale.h"
#include "music/phrases/harmony/HarmonyContext.h"
#include "music/phrases/harmony/PitchResolution.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {
constexpr int32_t kOctave = 12;
constexpr int32_t kStepsPerOctave = 7;
constexpr int32_t kSchemeCodeBytes = 64;
constexpr uint8_t kEmptySchemeGroup = 255;

// Saturates instead of wrapping: 130 becomes 127, where a plain cast would give -126.
int8_t ByteOf(int32_t v) {
  return int8_t(std::clamp<int32_t>(v, std::numeric_limits<int8_t>::min(),
                                    std::numeric_limits<int8_t>::max()));
}

// A rendered pitch moved by semitones; a note without a pitch keeps none.
int16_t MovedPitch(int16_t pitch, int32_t semitones) {
  if (pitch == PhraseNoteEvent::kUnresolved) return pitch;
  // The limits are those of the type and not of the playable range, so pitch 5 moved by -12 stays
  // at -7.
  return int16_t(std::clamp<int32_t>(pitch + semitones, std::numeric_limits<int16_t>::min(),
                                     std::numeric_limits<int16_t>::max()));
}

// Groups are separated by semicolons, and group k lists the octave offsets for chord note index k.
// In the first scheme index 0 sounds in place and an octave lower, index 1 an octave higher and
// index 2 in place. The order has to match the choices in DescribeSpreadOutChordNotes.
const char* const kSpreadSchemes[kSpreadSchemeCount] = {
    "[0,-1;1;0]",    "[0,-2;-1;0]",        "[-2;0;0,-1]",      "[-1,1;0;-1]",
    "[-1,-2;0;0,1]", "[1,0,-1,-2;0,-1;0]", "[1;0,-1,-2,-3;0]", "[0;0;-1,-2,-3]",
};
}  // namespace

// Choices 0..6 give 1..7 steps up and choices 7..13 give 1..7 steps down, so 1 is a third above
// (2) and 8 a third below (-2). The octave choices follow the size of the scale: with five notes,
// 7 becomes 5. Without a scale the 7 stays.
int32_t IntervalSteps(int32_t choice, int32_t scale_notes) {
  int32_t d = choice <= 6 ? choice + 1 : 6 - choice;
  if ((d == kStepsPerOctave || d == -kStepsPerOctave) && scale_notes > 0)
    d = d > 0 ? scale_notes : -scale_notes;
  return d;
}

void DescribeAddInterval(PhraseProcessor* processor) {
  processor->name = "Add Interval";
  processor->help = "Duplicate notes at the selected interval below the note.";
  processor->kind_flags = kAddIntervalKindFlags;
  processor->run = ApplyAddInterval;
  AddVariationChoice(
      processor, "interval",
      "Interval|Second Above|Third Above|Fourth Above|Fifth Above|Sixth Above|Seventh "
      "Above|Octave Above|Second Below|Third Below|Fourth Below|Fifth Below|Sixth "
      "Below|Seventh Below|Octave Below",
      13.0f, 1.0f, "Specify interval.");
  AddPolyphonyParam(processor);
  AddVariationSwitch(processor, "muteorig", "Mute Original Notes", 0.0f,
                     "The original notes will be removed, and only the newly added "
                     "notes will sound.");
}

void ApplyAddInterval(PhraseProcessor* processor, PhraseInstance* instance,
                      HarmonyContext* context) {
  if (processor == nullptr || instance == nullptr) return;
  const int32_t position = instance->GetPos();
  const int32_t choice = TruncToInt(VariationValue(processor, 0, position));
  const int32_t polyphony =
      TruncClamped(VariationValue(processor, 1, position), kMinPolyphony, kMaxPolyphony);
  const bool mute = TruncToInt(VariationValue(processor, 2, position)) != 0;
  const Scale* scale = context != nullptr ? context->GetScaleAt(position) : nullptr;
  const int32_t d = IntervalSteps(choice, scale != nullptr ? scale->note_count : 0);
  PhraseNoteList& notes = instance->rendered_notes;
  // Fixed here because the copies added below would otherwise be doubled in turn.
  const int32_t original = notes.CountEvents();
  for (int32_t n = 0; n < original; n++) {
    if (notes.EventAt(n).IsDeleted()) continue;
    // A copy and not a reference, since adding events can move the list's storage.
    const PhraseNoteEvent note = notes.EventAt(n);
    PhraseNoteEvent interval = note;
    interval.steps = ByteOf(note.steps + d);
    interval.note_rendered = MovedPitch(note.note_rendered, d);
    notes.AddEvent(interval);
    // The note and its interval already make two voices, so only polyphony - 2 are added, and at 2
    // the loop does nothing. The voices go downward in pairs: j = 1 and 2 lie one octave lower, j
    // = 3 and 4 two octaves.
    for (int32_t j = 1; j <= polyphony - 2; j++) {
      const int32_t down = (j + 1) / 2;
      // The higher voice of the pair is lowered first. With an interval above, j = 1 takes the
      // interval and j = 2 the note; with one below it is the other way round.
      const bool with_interval = (j % 2 == 1 && d > 0) || (j % 2 == 0 && d < 0);
      PhraseNoteEvent lower = with_interval ? interval : note;
      lower.octave = ByteOf(-down);
      lower.note_rendered = MovedPitch(lower.note_rendered, -kOctave * down);
      notes.AddEvent(lower);
    }
    // Only marked here, because removing the event would shift the indexes of the originals still
    // to come.
    if (mute) notes.MarkDeleted(n);
  }
  notes.PurgeDeleted();
  notes.SortByStart();
}

// Choices 0..2 give 1..3 chord notes up and choices 3..5 give 1..3 down, so the default choice 3
// means -1, the next chord note below.
int32_t ChordNoteSteps(int32_t choice) {
  return choice < 3 ? choice + 1 : 2 - choice;
}

void DescribeAddChordNotes(PhraseProcessor* processor) {
  processor->name = "Add Chord Notes";
  processor->help = "Add chord notes above or below the note.";
  processor->kind_flags = kAddChordNotesKindFlags;
  processor->run = ApplyAddChordNotes;
  AddVariationChoice(
      processor, "numchnotes",
      "Interval|1 Chord Note Interval Above|2 Chord Notes Interval Above|3 Chord Notes "
      "Interval Above|1 Chord Note Interval Below|2 Chord Notes Interval Below|3 Chord Notes "
      "Interval Below",
      5.0f, 3.0f, "Specify number of chord note interval to add.");
  AddPolyphonyParam(processor);
  AddVariationSwitch(processor, "muteorig", "Mute Original Notes", 0.0f,
                     "The original notes will be removed, and only added chord notes "
                     "will sound.");
}

namespace {
constexpr int32_t kHighestPitch = 127;

// The |h|-th pitch from `pitch` (exclusive) in h's direction that the chord
// designates as a plain chord note; false when there is none in 0..127.
bool FindChordPitch(int32_t pitch, int32_t h, const Scale* scale, Chord& chord, int16_t* found,
                    PitchDesignation* designation) {
  // The search walks one semitone at a time and counts down at each plain chord note. From 60 with
  // h = 2 under a C major triad it passes 64 and stops at 67. h must not be 0, since the countdown
  // would then never reach its end.
  const int32_t step = h > 0 ? 1 : -1;
  int32_t wanted = h > 0 ? h : -h;
  for (int32_t p = pitch + step; p >= 0 && p <= kHighestPitch; p += step) {
    const PitchDesignation d = DesignateNote(kDesignateChordStepsToo, int16_t(p), scale, chord);
    // A designation with steps or semitones describes a pitch beside a chord note, so it does not
    // count even when its chord flag is set.
    if ((d.flags & PhraseNoteEvent::kChordNote) == 0 || d.steps != 0 || d.semitones != 0) continue;
    if (--wanted == 0) {
      *found = int16_t(p);
      *designation = d;
      return true;
    }
  }
  return false;
}

// FindChordPitch's answers under one chord, by pitch: notes of a phrase
// repeat few pitches, and each search designates pitch after pitch.
class ChordPitchMemo {
 public:
  // Only the chord and the pitch identify an answer. h and scale are not compared, so one memo
  // must serve a single h and a single scale, as in ApplyAddChordNotes, where both are fixed for
  // the run. The chord is recognized by its address, so its content must not change in between.
  bool Find(int32_t pitch, int32_t h, const Scale* scale, Chord& chord, int16_t* found,
            PitchDesignation* designation) {
    // Pitches outside the table are searched directly, as they would index past its 128 entries.
    if (pitch < 0 || pitch > kHighestPitch)
      return FindChordPitch(pitch, h, scale, chord, found, designation);
    if (&chord != chord_) {
      chord_ = &chord;
      for (Answer& a : answers_) a.known = false;
    }
    Answer& a = answers_[size_t(pitch)];
    // A search without a result is remembered as well, so it is not repeated for the next note of
    // the same pitch.
    if (!a.known) {
      a.exists = FindChordPitch(pitch, h, scale, chord, &a.pitch, &a.designation);
      a.known = true;
    }
    *found = a.pitch;
    *designation = a.designation;
    // The outputs are written in either case and mean something only when this is true.
    return a.exists;
  }

 private:
  struct Answer {
    bool known = false;
    bool exists = false;
    int16_t pitch = 0;
    PitchDesignation designation;
  };
  const Chord* chord_ = nullptr;
  Answer answers_[kHighestPitch + 1];
};
}  // namespace

void ApplyAddChordNotes(PhraseProcessor* processor, PhraseInstance* instance,
                        HarmonyContext* context) {
  // Without a harmony there is no chord to take notes from.
  if (processor == nullptr || instance == nullptr || context == nullptr) return;
  const int32_t position = instance->GetPos();
  const int32_t h = ChordNoteSteps(TruncToInt(VariationValue(processor, 0, position)));
  const int32_t polyphony =
      TruncClamped(VariationValue(processor, 1, position), kMinPolyphony, kMaxPolyphony);
  const bool mute = TruncToInt(VariationValue(processor, 2, position)) != 0;
  const Scale* scale = context->GetScaleAt(position);
  PhraseNoteList& notes = instance->rendered_notes;
  // Comes before the count, because the loop bound and its indexes refer to the list as it is
  // after this removal.
  notes.TimeEdits().RemoveInvalidNotes();
  const int32_t original = notes.CountEvents();
  ChordPitchMemo found;
  const Chord* rendered_chord = nullptr;
  for (int32_t n = 0; n < original; n++) {
    if (notes.EventAt(n).IsDeleted()) continue;
    const PhraseNoteEvent note = notes.EventAt(n);
    // The chord is looked up anew for each note, so the added notes follow chord changes within
    // the phrase, whereas the scale is the one at the phrase's position.
    Chord* chord = context->GetChordAt(NoteTrackTick(*instance, note));
    if (chord == nullptr) break;
    // A scratch copy, so that whatever the resolution changes does not reach the copies made from
    // note.
    PhraseNoteEvent resolved = note;
    // Rendered once for each chord the notes meet; nothing else renders it
    // during the run.
    const int16_t pitch =
        ResolveNotePitch(resolved, chord, scale, false, true, 0, 0, chord != rendered_chord);
    rendered_chord = chord;
    int16_t target = 0;
    PitchDesignation d;
    // The run stops here; the notes added so far stay, and are sorted and
    // merged below like those of a full run.
    if (pitch == PhraseNoteEvent::kUnresolved || !found.Find(pitch, h, scale, *chord, &target, &d))
      break;
    PhraseNoteEvent added = note;
    // Only the designation bits come from the found pitch; the other flags stay those of the
    // original note.
    added.flags = (note.flags & ~PhraseNoteEvent::kDesignationMask) |
                  (d.flags & PhraseNoteEvent::kDesignationMask);
    added.note_index = d.index;
    added.octave = d.octave;
    // FindChordPitch accepts only pitches without steps, so any steps copied from the original
    // have to go.
    added.steps = 0;
    added.note_rendered = target;
    notes.AddEvent(added);
    for (int32_t j = 1; j <= polyphony - 2; j++) {
      const int32_t down = (j + 1) / 2;
      // As in ApplyAddInterval, the higher of the two voices is lowered first: the added one when
      // h points up, the note itself when it points down.
      const bool the_note = (j % 2 == 1 && h < 0) || (j % 2 == 0 && h > 0);
      PhraseNoteEvent lower = the_note ? note : added;
      lower.octave = the_note ? ByteOf(-down) : ByteOf(added.octave - down);
      lower.note_rendered = MovedPitch(lower.note_rendered, -kOctave * down);
      notes.AddEvent(lower);
    }
    if (mute) notes.MarkDeleted(n);
  }
  // Muted originals go even when the run stopped early.
  notes.PurgeDeleted();
  // Doubling a chord often meets notes that are already there: 60, 64 and 67 each raised by one
  // chord note add 64, 67 and 72, so two pitches occur twice. The sort precedes the merge that
  // removes them.
  notes.SortByStart();
  // Of equal pitches starting together the first stays, with the shorter end.
  notes.TimeEdits().MergeOverlappingSameNotes(0, true, true);
}

// Turns a scheme text into one list of offsets for each chord note index; "[0,-1;1;0]" becomes {0,
// -1}, {1} and {0}. A null text gives no groups, and SpreadNotes then changes no note.
std::vector<std::vector<int8_t>> SpreadSchemeGroups(const char* text) {
  std::vector<std::vector<int8_t>> groups;
  if (text == nullptr) return groups;
  if (*text == '[') text++;
  uint8_t codes[kSchemeCodeBytes];
  const int32_t used = EncodeVoicingPart(text, codes, kSchemeCodeBytes);
  // Each group: a header (extension bits above the count of 31 at most),
  // then its offsets; an empty group is one byte 255; 0 ends the codes.
  for (int32_t i = 0; i < used && codes[i] != 0;) {
    const uint8_t header = codes[i++];
    groups.emplace_back();
    // Tested before the count is masked out, since 255 & 31 would announce 31 offsets. The group
    // itself stays in the result, so the following ones keep their index.
    if (header == kEmptySchemeGroup) continue;
    // Zero ends the codes only where a header is expected. Inside a group it is the offset 0,
    // which this loop consumes, and the check against used stops a group that was cut off.
    for (int32_t k = 0; k < (header & 31) && i < used; k++)
      groups.back().push_back(int8_t(codes[i++]));
  }
  return groups;
}

const char* SpreadScheme(int32_t option) {
  // Options count from 1 because 0 stands for None, which callers handle before asking. Any value
  // out of range falls back to the first scheme.
  if (option < 1 || option > kSpreadSchemeCount) option = 1;
  return kSpreadSchemes[option - 1];
}

void DescribeSpreadOutChordNotes(PhraseProcessor* processor) {
  processor->name = "Spread Out Chord Notes";
  processor->help = "Duplicate certain chord notes according to the selected scheme.";
  processor->kind_flags = kSpreadOutKindFlags;
  processor->run = ApplySpreadOutChordNotes;
  processor->range_run = ApplySpreadOutChordNotesToRange;
  AddVariationChoice(processor, "extension",
                     "Extension|None|Extension 1 [0,-1;1;0]|Extension 2 [0,-2;-1;0]|Extension 3 "
                     "[-2;0;0,-1]|Extension 4 [-1,1;0;-1]|Extension 5 [-1,-2;0;0,1]|Extension 6 "
                     "[1,0,-1,-2;0,-1;0]|Extension 7 [1;0,-1,-2,-3;0]|Extension 8 [0;0;-1,-2,-3]",
                     8.0f, 1.0f, "Specify the way chord notes are spread out.");
}

namespace {
// Replaces each chord note by one copy for every offset in the group of its index. Other notes
// stay, and so do chord notes beyond the scheme, such as index 3 with three groups. An empty group
// removes the note without a substitute.
void SpreadNotes(PhraseNoteList& notes, const std::vector<std::vector<int8_t>>& scheme,
                 bool track_mode) {
  const int32_t original = notes.CountEvents();
  for (int32_t n = 0; n < original; n++) {
    const PhraseNoteEvent& e = notes.EventAt(n);
    if (e.IsDeleted() || (e.flags & PhraseNoteEvent::kChordNote) == 0) continue;
    const int32_t k = e.note_index;
    if (k < 0 || k >= int32_t(scheme.size())) continue;
    const PhraseNoteEvent note = e;
    for (int8_t g : scheme[size_t(k)]) {
      PhraseNoteEvent copy = note;
      // In track mode the offset is added to the note's octave and the rendered pitch moves along;
      // otherwise it replaces the octave and the pitch is left alone. For octave 1 and offset -1
      // the results are 0 with a pitch 12 semitones lower, and -1.
      if (track_mode) {
        copy.octave = ByteOf(note.octave + g);
        copy.note_rendered = MovedPitch(note.note_rendered, kOctave * g);
      } else {
        copy.octave = g;
      }
      notes.AddEvent(copy);
    }
    // The original always goes, so a note goes on sounding in its own octave only through a
    // matching offset in the group.
    notes.MarkDeleted(n);
  }
  notes.PurgeDeleted();
  notes.SortByStart();
}

// The instance may be null, as in the range run, which has no single phrase to name.
int32_t SpreadOption(const PhraseProcessor& processor, const PhraseInstance* instance) {
  return TruncToInt(VariationValue(processor, 0, OncePerRunTick(processor, instance)));
}
}  // namespace

void ApplySpreadOutChordNotes(PhraseProcessor* processor, PhraseInstance* instance,
                              HarmonyContext*) {
  if (processor == nullptr || instance == nullptr) return;
  const int32_t option = SpreadOption(*processor, instance);
  if (option == 0) return;
  SpreadNotes(instance->rendered_notes, SpreadSchemeGroups(SpreadScheme(option)), false);
}

void ApplySpreadOutChordNotesToRange(PhraseProcessor* processor, VariationRange* range,
                                     HarmonyContext*) {
  if (processor == nullptr || range == nullptr) return;
  const int32_t option = SpreadOption(*processor, nullptr);
  if (option == 0) return;
  // Parsed once and shared, so all phrases of the range are spread by the same scheme.
  const auto scheme = SpreadSchemeGroups(SpreadScheme(option));
  ForEachRangePhrase(*range, [&](PhraseInstance& instance) {
    SpreadNotes(instance.rendered_notes, scheme, true);
  });
}
