#include "music/generators/pattern/FingerpickingGenerator.h"

#include <algorithm>
#include <vector>

#include "framework/support/Random.h"
#include "framework/support/TArray.h"
#include "music/generators/pattern/NoteSelection.h"
#include "music/generators/rhythm/RhythmCommon.h"
#include "music/phrases/harmony/HarmonyContext.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {

// One step per byte: bit j plucks treble entry j.
struct PickingPattern {
  int32_t count;
  uint8_t steps[8];
};

// clang-format off
const PickingPattern kTwoStrings = {2, {1, 2}};
const PickingPattern kThreeStrings[] = {
    {2, {1, 6}}, {3, {1, 6, 1}}, {3, {1, 2, 4}}, {4, {1, 2, 4, 2}}, {4, {1, 2, 1, 4}},
};
const PickingPattern kFourStrings[] = {
    {4, {1, 2, 4, 8}},       {4, {1, 10, 4, 10}},     {6, {1, 2, 4, 2, 8, 2}},
    {6, {1, 2, 1, 4, 1, 8}}, {6, {1, 2, 5, 2, 9, 2}}, {6, {1, 2, 4, 8, 4, 2}},
};
const PickingPattern kFiveStrings[] = {
    {5, {1, 2, 4, 8, 16}}, {6, {1, 2, 4, 8, 16, 4}}, {6, {1, 2, 4, 1, 8, 16}},
    {8, {1, 2, 4, 2, 8, 2, 16, 2}},
};
const PickingPattern kSixStrings[] = {
    {6, {1, 2, 4, 8, 16, 32}}, {8, {1, 2, 4, 1, 8, 16, 1, 32}}, {8, {1, 2, 4, 2, 8, 2, 16, 32}},
};
// clang-format on

template <size_t N>
const PickingPattern& Draw(const PickingPattern (&patterns)[N], RandomState* state) {
  return patterns[std::clamp(RandomIntRange(0, int32_t(N), state), 0, int32_t(N) - 1)];
}

const PickingPattern& PatternFor(int32_t treble, RandomState* state) {
  if (treble <= 2) return kTwoStrings;
  if (treble == 3) return Draw(kThreeStrings, state);
  if (treble == 4) return Draw(kFourStrings, state);
  if (treble == 5) return Draw(kFiveStrings, state);
  return Draw(kSixStrings, state);
}

// The first restart (in quarters, a multiple of `every`) after the tick.
int64_t NextRestart(int64_t tick, int32_t every) {
  const int64_t span = int64_t(every) * kTicksPerQuarter;
  return (tick / span + 1) * every;
}

}  // namespace

void DescribeFingerpickingGenerator(PhraseProcessor* processor) {
  processor->name = "Fingerpicking Generator";
  processor->kind_flags = PhraseProcessor::kKindKeepsHistory;
  processor->run = GenerateFingerpicking;
  ProcessorParam* notes = AddOptionParam(
      processor, "notesel", "Notes To Use:",
      "Set which notes the phrase generator uses.\nBy default the [b]Fingerpicking Generator[/b] "
      "uses 5 chord notes,\nbut any notes or voicing can be used",
      kControlNoteSelection, 15, 0);
  notes->format = "#1,#2,#3,#4,#5";
  AddOptionParam(processor, "bass", "Dedicated Bass|None|Bottom Note|Bottom Two Notes",
                 "Bass notes are placed to whole bars (and restart positions).\nThey are treated "
                 "differently from other notes",
                 kControlChoice, kMaxFingerpickingBass, 1);
  AddSliderParam(processor, "retrigger", "Retrigger",
                 "Specify if/when the pattern is restarted in quarter note offset.\n0 means the "
                 "pattern is continuous, and never restarts.",
                 "%.0f", kParamOutsideCurve, 0, kMaxPickingRetrigger, "OFF", "32", 8);
  AddOptionParam(processor, "sustain", "Sustain Notes|No|Yes",
                 "When checked, each note will last until the next note on the same string.",
                 kControlChoice, 1, 1);
}

void GenerateFingerpicking(PhraseProcessor* processor, PhraseInstance* instance,
                           HarmonyContext* context) {
  if (instance == nullptr || processor->CountParams() < 4) return;
  const int32_t A = ParamInt(processor, 1, instance, 0, kMaxFingerpickingBass);
  const int32_t R = ParamInt(processor, 2, instance, 0, kMaxPickingRetrigger);
  const bool sustain = ParamInt(processor, 3, instance, 0, 1) != 0;
  RandomState state = SeededState(processor, 1);

  PhraseNoteArray S;
  ParseSelectionOrFirstChordNote(S, processor->ParamAt(0)->format);
  const int32_t size = S.CountItems();
  const int32_t D = size - A;  // treble entries; none when the bass takes all
  TArray<int32_t> perm;
  for (int32_t i = 0; i < D; i++) perm.Append(i);
  ShuffleIndices(perm, &state);

  PhraseDef& def = instance->GetPhraseDef();
  PhraseNoteList& notes = def.notes;
  notes.CopyFrom(def.rhythm_notes);
  notes.PurgeDeleted();
  notes.SortByStart();
  const int32_t count = notes.CountEvents();
  std::vector<uint8_t> is_bass(size_t(count), 0);

  if (A > 0 && notes.Length() > 0) {
    const TimeSignature signature = context != nullptr ? context->time_signature : TimeSignature{};
    const int64_t bar = signature.BarLength();
    const int64_t every = int64_t(R) * kTicksPerQuarter;
    int64_t g = 0, h = 0;
    int32_t c = 0, l = 0;
    while (true) {
      while (l < count && notes.EventAt(l).start < g) l++;
      if (l >= count) break;
      // A selection shorter than the bass count repeats its last entry.
      AssignDesignation(notes.EventAt(l), S[std::min(c % A, size - 1)],
                        PhraseNoteEvent::kGenerated);
      is_bass[size_t(l)] = 1;
      const int64_t next = g + bar;
      if (R < 1 || next < every + h) {
        g = next;
        c++;
      } else {
        g = h = every + h;
        c = 0;
      }
      if (g >= notes.Length()) break;
    }
  }

  const PickingPattern& pattern = PatternFor(D, &state);
  PhraseNoteArray side;
  int32_t e = 0;
  int64_t restart = R;  // in quarters
  for (int32_t i = 0; i < count; i++) {
    PhraseNoteEvent& note = notes.EventAt(i);
    if (is_bass[size_t(i)] != 0 || (note.flags & PhraseNoteEvent::kChordNote) != 0) continue;
    // A gap over several restart points restarts once, at its first note.
    if (R > 0 && note.start >= restart * kTicksPerQuarter) {
      e = 0;
      restart = NextRestart(note.start, R);
    }
    bool first = true;
    for (int32_t j = 0; j < kPickingStrings; j++) {
      if ((pattern.steps[e] & (1 << j)) == 0) continue;
      const int32_t from = D > 0 ? perm[std::min(j, D - 1)] + A : size - 1;
      const PhraseNoteEvent& entry = S[std::min(from, size - 1)];
      if (first) {
        AssignDesignation(note, entry, PhraseNoteEvent::kGenerated);
        first = false;
        continue;
      }
      PhraseNoteEvent extra;
      extra.start = note.start;
      extra.start_offset = note.start_offset;
      extra.length = note.length;
      extra.level = note.level;
      extra.expression = note.expression;
      AssignDesignation(extra, entry, PhraseNoteEvent::kGenerated);
      AppendPhraseNote(side, extra);
    }
    e = (e + 1) % pattern.count;
  }
  for (int32_t i = 0; i < side.CountItems(); i++) notes.AddEvent(side[i]);
  notes.SortByStart();

  if (!sustain) return;
  // From the end: each note rings until the nearest later start of its
  // note index, or to the phrase's end.
  const int64_t end = instance->GetLength();
  int64_t next_start[256];
  std::fill(std::begin(next_start), std::end(next_start), end);
  const int32_t total = notes.CountEvents();
  for (int32_t i = total - 1; i >= 0;) {
    int32_t first = i;
    while (first > 0 && notes.EventAt(first - 1).start == notes.EventAt(i).start) first--;
    for (int32_t k = first; k <= i; k++) {
      PhraseNoteEvent& n = notes.EventAt(k);
      n.length = SaturateTicks(std::max<int64_t>(next_start[uint8_t(n.note_index)] - n.start, 0));
    }
    for (int32_t k = first; k <= i; k++)
      next_start[uint8_t(notes.EventAt(k).note_index)] = notes.EventAt(k).start;
    i = first - 1;
  }
}
