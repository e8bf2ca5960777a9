/*
 * Lays one figure from a fixed table over the phrase's rhythm notes, entry by entry, and writes
 * the result as the phrase's notes. The rhythm is replayed from its first note at each window end,
 * while the figure, the marks for moved notes and the root doubling each advance by their own
 * counter. A single random state, seeded from the processor, feeds the marks, then the shuffled
 * intervals, then the choice of interval for a marked note, so the order of these draws is part of
 * the result.
 */
#include "music/generators/pattern/OstinatoGenerator.h"

#include <algorithm>
#include <vector>

#include "framework/support/Random.h"
#include "framework/support/TArray.h"
#include "music/generators/rhythm/RhythmCommon.h"
#include "music/library/progressions/ChordProgression.h"
#include "music/phrases/harmony/HarmonyContext.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {

// `index` and `steps` run in parallel; entries from `count` on are zero filler that is not played,
// because the position wraps at `count`.
struct Figure {
  int32_t count;
  int8_t index[16];
  int8_t steps[16];
};

// clang-format off
const Figure kFigures[kOstinatoFigures] = {
    {3, {0, 1, 2}, {}},
    {3, {2, 1, 0}, {}},
    {4, {0, 1, 2, 1}, {}},
    {4, {2, 1, 0, 1}, {}},
    {4, {0, 2, 1, 2}, {}},
    {4, {2, 0, 1, 0}, {}},
    {4, {0, 1, 0, 2}, {}},
    {4, {2, 1, 2, 0}, {}},
    {8, {0, 1, 2, 0, 2, 1, 0, 2}, {}},
    {10, {0, 1, 2, 1, 0, 2, 1, 0, 1, 2}, {}},
    {2, {1, 0}, {}},
    {4, {1, 0, 0, 0}, {}},
    {4, {0, 1, 2, 2}, {0, 0, 0, 1}},
    {8, {0, 0, 0, 0, 0, 0, 0, 0}, {4, 0, 3, 0, 2, 0, 1, 0}},
    {8, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 2, 0, 3, 0, 4}},
    {6, {0, 1, 2, 2, 2, 1}, {0, 0, -1, 0, -1, 0}},
    {8, {0, 1, 2, 2, 2, 1, 0, 1}, {0, 0, -1, 0, -1, 0, 0, 0}},
    {16, {2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0},
     {0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 1, 0, -1, 0}},
    {16, {2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0},
     {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, -1, 0, 0, 0}},
};
// clang-format on

constexpr int32_t kIntervalBits = 14;
constexpr int32_t kUpwardBits = 7;
constexpr int32_t kMaxRepeat = 4;
constexpr int32_t kMaxRetrigger = 32;
constexpr int32_t kMaxRootPeriod = 32;
constexpr int32_t kMaxChanges = 32;
constexpr int32_t kAllIntervals = (1 << kIntervalBits) - 1;
constexpr int32_t kFixedLeadNotes = 3;

// An index among n items from one draw, the last item taking draws above
// 0.999.
int32_t PickAmong(int32_t n, RandomState* state) {
  const float x = RandomFloat(state);
  // The negated test also sends a NaN draw to item 0.
  if (!(x >= 0.0f)) return 0;
  if (x > 0.999f) return n - 1;
  // The product can round up to n, hence the limit. Among 14 items a draw of 0.5 gives item 7.
  return std::min(int32_t(float(n) * x), n - 1);
}

// One mark per placed note of a window, 1 = moved by an interval: the
// first three notes and the window's bar-line notes are never moved.
std::vector<uint8_t> ChangeMarks(const std::vector<const PhraseNoteEvent*>& rhythm, int32_t window,
                                 int32_t bar, int32_t changes, RandomState* state) {
  std::vector<int32_t> first;  // indexes of the first window's notes
  int32_t on_bars = 0;
  for (size_t i = 0; i < rhythm.size(); i++) {
    const int32_t s = rhythm[i]->start;
    if (s < 0 || s >= window) continue;
    first.push_back(int32_t(i));
    if (bar > 0 && s % bar == 0) on_bars++;
  }
  // Counts the notes that may move, taking the first note as one of the bar-line notes. Sixteen
  // eighths over two 4/4 bars have 2 notes on bar lines, so k = 16 - 2 - 2 = 12; the 3 lead zeros
  // and the one inserted at index 8 bring the marks back to 16.
  const int32_t k = int32_t(first.size()) - on_bars - 2;
  // The list must not be empty, since the caller takes a remainder by its size; a single 0 means
  // that no note moves.
  if (k <= 1) return {0};
  std::vector<uint8_t> marks(static_cast<size_t>(k), 0);
  MarkRandomEntries(marks.data(), k, std::min(changes, k), 1, 0, state);
  marks.insert(marks.begin(), kFixedLeadNotes, 0);
  for (size_t i = kFixedLeadNotes; i < first.size(); i++) {
    const int32_t s = rhythm[size_t(first[i])]->start;
    // Inserting pushes the later marks one place on, so the bar-line note at index i gets the 0
    // and the random marks stay on the notes between.
    if (bar > 0 && s % bar == 0) marks.insert(marks.begin() + std::min(i, marks.size()), 0);
  }
  return marks;
}

TArray<int32_t> Intervals(int32_t bits, RandomState* state) {
  TArray<int32_t> out;
  // Bits 0 to 6 give +1 to +7, bits 7 to 13 give -1 to -7: bit 9 yields 7 - 1 - 9 = -3.
  for (int32_t b = 0; b < kIntervalBits; b++)
    if ((bits & (1 << b)) != 0) out.Append(b < kUpwardBits ? b + 1 : kUpwardBits - 1 - b);
  // With no interval ticked, +1 stands in, so PickAmong has at least one item to choose from.
  if (out.CountItems() == 0) out.Append(1);
  ShuffleIndices(out, state);
  return out;
}

}  // namespace

void DescribeOstinatoGenerator(PhraseProcessor* processor) {
  processor->name = "Ostinato Generator";
  processor->kind_flags = PhraseProcessor::kKindMelodic;
  processor->run = GenerateOstinato;
  // Options 13 and 14 carry each other's figure in older phrases; the
  // captions name the figure each option plays.
  AddOptionParam(
      processor, "pattern",
      "Pattern|1-3-5|5-3-1|1-3-5-3|5-3-1-3|1-5-3-5|5-1-3-1|1-3-1-5|5-3-5-1|1-3-5-1-5-3-1-5|"
      "1-3-5-3-1-5-3-1-3-5|3-1|3-1-1-1|1-3-5-6|5-1-4-1-3-1-2-1|1-2-1-3-1-4-1-5|1-3-4-5-4-3|"
      "1-3-4-5-4-3-1-3|5-1-4-1 V|5-1-5-1 V",
      "Specify pattern to use. 1=lowest chord note, 3=3rd, 5=5th, etc.", kControlLongChoice, 19, 2);
  AddSliderParam(processor, "repeat", "Repeat Notes",
                 "You can repeat individual notes upto 4 times if you want.", "%.0fx",
                 kParamOutsideCurve, 1, kMaxRepeat, "1x", "4x", 1);
  AddSliderParam(processor, "retrigger", "Pattern Length (Retrigger)",
                 "Specify pattern length. The number of variations are set for the pattern length.",
                 "%.0f/4", kParamOutsideCurve, 1, kMaxRetrigger, "1/4", "32/4", 8);
  AddSliderParam(processor, "chdbase", "Insert Chord Root Note Every",
                 "Insert chord root note one octave below every Nth event (not 1/4 note!).", "%.0f",
                 kParamOutsideCurve, 0, kMaxRootPeriod, "OFF", "32", 8);
  AddSliderParam(processor, "numvaria", "Changed Notes Count",
                 "Here set the number of notes to change randomly in 'pattern length' "
                 "duration.\nDownbeats and the first 3 notes are never changed.",
                 "%.0f", kParamOutsideCurve, 0, kMaxChanges, "NONE", "32", 4);
  // The default 1927 sets bits 0 to 2 and 7 to 10, which allows +1 to +3 and -1 to -4.
  AddOptionParam(processor, "allowedmotion",
                 "Possible Intervals|+1 Scale Step|+2 Scale Steps|+3 Scale Steps|+4 Scale "
                 "Steps|+5 Scale Steps|+6 Scale Steps|+7 Scale Steps| -1 Scale Step| -2 Scale "
                 "Steps| -3 Scale Steps| -4 Scale Steps| -5 Scale Steps| -6 Scale Steps| -7 Scale "
                 "Steps",
                 "Specify allowed up-motion intervals", kControlBitSet6, kAllIntervals, 1927);
}

void GenerateOstinato(PhraseProcessor* processor, PhraseInstance* instance,
                      HarmonyContext* context) {
  // Parameters are read by position, in the order DescribeOstinatoGenerator adds them. With fewer
  // than six the phrase keeps its old notes.
  if (instance == nullptr || processor->CountParams() < 6) return;
  // The declared range reaches 19, one past the last figure.
  const Figure& figure = kFigures[ParamInt(processor, 0, instance, 0, kOstinatoFigures - 1)];
  const int32_t repeat = ParamInt(processor, 1, instance, 1, kMaxRepeat);
  const int32_t retrigger = ParamInt(processor, 2, instance, 1, kMaxRetrigger);
  const int32_t root_period = ParamInt(processor, 3, instance, 0, kMaxRootPeriod);
  const int32_t changes = ParamInt(processor, 4, instance, 0, kMaxChanges);
  const int32_t interval_bits = ParamInt(processor, 5, instance, 0, kAllIntervals);
  RandomState state = SeededState(processor, 1);
  const int64_t N = std::min(instance->GetLength(), kMaxWorkingLength);
  const int32_t W = retrigger * kTicksPerQuarter;
  const TimeSignature signature = context != nullptr ? context->time_signature : TimeSignature{};
  const int32_t bar = signature.BarLength();

  PhraseDef& def = instance->GetPhraseDef();
  // These point into the rhythm list, which must not change while the loop runs; only `def.notes`
  // is written.
  std::vector<const PhraseNoteEvent*> rhythm;
  for (int32_t i = 0; i < def.rhythm_notes.CountEvents(); i++)
    if (!def.rhythm_notes.EventAt(i).IsDeleted()) rhythm.push_back(&def.rhythm_notes.EventAt(i));
  // Marks are drawn before the intervals are shuffled. Swapping the two calls would change the
  // notes a stored seed gives.
  const std::vector<uint8_t> marks = ChangeMarks(rhythm, W, bar, changes, &state);
  const TArray<int32_t> intervals = Intervals(interval_bits, &state);

  PhraseNoteList& notes = def.notes;
  notes.Clear(-1);
  notes.SetLength(def.rhythm_notes.Length());
  size_t s = 0;
  int32_t f = 0, r = 0;
  // `e` counts placed notes, `o` is the tick offset of the current window, `T` its end in quarters
  // and `E` the end tick of the last placed note; `s`, `f` and `r` index the rhythm, the figure
  // and the repeats.
  int64_t e = 0, o = 0, T = retrigger, E = 0;
  while (E < N) {
    // Tested before the window restart, so the pattern ends once the rhythm notes are used up.
    if (s >= rhythm.size()) break;
    const PhraseNoteEvent* source = rhythm[s++];
    // The note just fetched is dropped for the first one. With a length of 8 quarters, once a note
    // ends at or after quarter 8, `T` becomes 16 and rhythm note 0 sounds again 8 quarters later.
    if (E >= T * kTicksPerQuarter) {
      T += retrigger;
      f = 0;
      source = rhythm[0];
      s = 1;
      o += W;
    }
    const int64_t start = int64_t(source->start) + o;
    if (start >= N) break;
    PhraseNoteEvent note = *source;
    note.start = int32_t(start);
    note.flags = kOstinatoNoteFlags;
    note.semitones = 0;
    note.octave = 0;
    note.level = PhraseNoteEvent::kStrongAccent;
    note.note_index = figure.index[f];
    note.steps = figure.steps[f];
    // A figure entry is held for `repeat` notes: with 2, the figure 0 1 2 is played as 0 0 1 1 2
    // 2.
    if (++r >= repeat) {
      r = 0;
      f = (f + 1) % figure.count;
    }
    // `e` is not reset at a window restart, so marks line up with later windows only when each
    // places as many notes as there are marks. The interval is drawn anew for each marked note.
    if (marks[size_t(e % int64_t(marks.size()))] == 1)
      note.steps = int8_t(note.steps + intervals[PickAmong(intervals.CountItems(), &state)]);
    notes.AppendEvent(note);
    // `e` starts at 0, so the first note gets a root too; a period of 8 doubles notes 0, 8 and 16.
    // The roots themselves are not counted.
    if (root_period > 0 && e % root_period == 0) {
      PhraseNoteEvent root = note;
      root.note_index = 0;
      root.steps = 0;
      root.semitones = 0;
      root.octave = -1;
      notes.AppendEvent(root);
    }
    // A negative length counts as none, so the end never falls before the note's start.
    E = start + std::max(source->length, 0);
    e++;
  }
  notes.SortByStart();
}
