/*
 * Holds three generators that write chord- or scale-relative notes into a phrase. The dyads run
 * walks the scale one step per rhythm event and stacks further voices on each. The piano run reads
 * a table of note groups, one group per rhythm event, and moves an octave at the end of each pass
 * until its motion is complete or the rhythm ends. The staccato generator leaves the rhythm notes
 * aside: it draws a fixed pattern for each string voice from seeded random numbers and repeats it
 * through the phrase. Each ends with a list sorted by start.
 */
#include "music/generators/pattern/RunGenerators.h"

#include <algorithm>
#include <vector>

#include "framework/support/Random.h"
#include "music/generators/pattern/NoteSelection.h"
#include "music/generators/rhythm/RhythmCommon.h"
#include "music/library/scales/Scale.h"
#include "music/phrases/harmony/HarmonyContext.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {

// Holds the octave at the edge of the byte, where a plain cast would wrap a long upward run to the
// bottom.
int8_t OctaveByte(int64_t octave) {
  return int8_t(std::clamp<int64_t>(octave, -128, 127));
}

// ---- Piano Run tables ----
// A table is a run of groups: a note count C (1 to 3) and C pairs of
// chord-note index and octave offset; -1 closes the table with the octave
// step of one pass; 0 would end the run.
constexpr int8_t kLoopMarker = -1;

// clang-format off
const int8_t kStraddleUp[] = {2, 0, 0, 2, 0, 1, 1, 0, 2, 1, 0, 3, 0, 1, 2, 0, 2, 2, 0, 1, 1, 1, 3, 0, -1, 1, 0};
const int8_t kStraddleDown[] = {2, 0, 0, 2, 0, 1, 1, 0, 2, 1, 0, 2, -1, 1, 3, -1, 2, 3, -1, 1, -1, 1, 2, -1, -1, -1, 0};
const int8_t kStraddleNoMiddleUp[] = {2, 0, 0, 2, 0, 2, 1, 0, 3, 0, 2, 2, 0, 1, 1, -1, 1, 0};
const int8_t kStraddleNoMiddleDown[] = {2, 0, 0, 2, 0, 2, 1, 0, 2, -1, 2, 3, -1, 1, -1, -1, -1, 0};
// Two notes together, then one alone, through the chord; the downward table below starts with the
// same two groups and then descends.
const int8_t kBreakup21Up[] = {2, 1, 0, 2, 0, 1, 0, 0, 2, 2, 0, 3, 0, 1, 1, 0, 2, 0, 1, 1, 1, 1, 2, 0, -1, 1, 0};
const int8_t kBreakup21Down[] = {2, 1, 0, 2, 0, 1, 0, 0, 2, 0, 0, 1, 0, 1, 2, -1, 2, 2, -1, 3, -1, 1, 1, -1, -1, -1, 0};
const int8_t kBreakup31Up[] = {3, 1, 0, 2, 0, 3, 0, 1, 0, 0, 3, 2, 0, 3, 0, 1, 1, 1, 1, 0, 3, 0, 1, 1, 1, 2, 1, 1, 2, 0, -1, 1, 0};
const int8_t kBreakup31Down[] = {3, 1, 0, 2, 0, 3, 0, 1, 0, 0, 3, 0, 0, 1, 0, 2, 0, 1, 2, -1, 3, 2, -1, 3, -1, 1, 0, 1, 1, -1, -1, -1, 0};
const int8_t kWaterfall3Up[] = {1, 0, 0, 1, 1, 0, 1, 2, 0, -1, 1, 0};
const int8_t kWaterfall3Down[] = {1, 2, 0, 1, 1, 0, 1, 0, 0, -1, -1, 0};
const int8_t kWaterfall4Up[] = {1, 0, 0, 1, 1, 0, 1, 2, 0, 1, 3, 0, -1, 1, 0};
const int8_t kWaterfall4Down[] = {1, 3, 0, 1, 2, 0, 1, 1, 0, 1, 0, 0, -1, -1, 0};
// Single notes in overlapping threes: 0 1 2, then 1 2 and 0 an octave up, then 2 with 0 and 1 an
// octave up. A pass thus takes nine rhythm events before the octave step.
const int8_t kInversions3Up[] = {1, 0, 0, 1, 1, 0, 1, 2, 0, 1, 1, 0, 1, 2, 0, 1, 0, 1, 1, 2, 0, 1, 0, 1, 1, 1, 1, -1, 1, 0};
const int8_t kInversions3Down[] = {1, 2, 0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 1, 0, 0, 1, 2, -1, 1, 0, 0, 1, 2, -1, 1, 1, -1, -1, -1, 0};
const int8_t kInversions4Up[] = {1, 0, 0, 1, 1, 0, 1, 2, 0, 1, 3, 0, 1, 1, 0, 1, 2, 0, 1, 3, 0, 1, 0, 1,
                                 1, 2, 0, 1, 3, 0, 1, 0, 1, 1, 1, 1, 1, 3, 0, 1, 0, 1, 1, 1, 1, 1, 2, 1, -1, 1, 0};
const int8_t kInversions4Down[] = {1, 3, 0, 1, 2, 0, 1, 1, 0, 1, 0, 0, 1, 2, 0, 1, 1, 0, 1, 0, 0, 1, 3, -1,
                                   1, 1, 0, 1, 0, 0, 1, 3, -1, 1, 2, -1, 1, 0, 0, 1, 3, -1, 1, 2, -1, 1, 1, -1, -1, -1, 0};
// clang-format on

struct RunTables {
  const int8_t* up;
  const int8_t* down;
};
// These two techniques have variants for chords of four or more notes. The values are positions in
// kTables, and minus kWaterfall they index kFourNoteTables, so both tables must keep this order.
constexpr int32_t kWaterfall = 4;
constexpr int32_t kWaterfallInversions = 5;
const RunTables kTables[kPianoRunTechniques] = {
    {kStraddleUp, kStraddleDown},     {kStraddleNoMiddleUp, kStraddleNoMiddleDown},
    {kBreakup21Up, kBreakup21Down},   {kBreakup31Up, kBreakup31Down},
    {kWaterfall3Up, kWaterfall3Down}, {kInversions3Up, kInversions3Down},
};
const RunTables kFourNoteTables[] = {{kWaterfall4Up, kWaterfall4Down},
                                     {kInversions4Up, kInversions4Down}};

// ---- Strings Staccato patterns ----
struct StaccatoPattern {
  // The first count rows of events are in use, and the pattern repeats after loop ticks. Starts
  // must ascend, because placing stops at the first one past the phrase's end; count and loop must
  // be positive, or that placing would not end.
  int32_t count;
  int32_t loop;
  int16_t events[8][2];  // start, length
};

// clang-format off
const StaccatoPattern kPatterns[kStaccatoPatterns] = {
    {4, 1024, {{0, 200}, {256, 200}, {512, 200}, {768, 200}}},
    {2, 1024, {{0, 200}, {512, 200}}},
    {2, 1024, {{256, 200}, {768, 200}}},
    {4, 1024, {{0, 150}, {192, 50}, {512, 150}, {704, 50}}},
    {6, 1024, {{0, 100}, {256, 100}, {384, 100}, {512, 100}, {768, 100}, {896, 100}}},
    {8, 1024, {{0, 100}, {128, 50}, {256, 100}, {384, 100}, {512, 100}, {640, 50}, {768, 100}, {896, 100}}},
    {4, 1024, {{0, 100}, {384, 100}, {512, 100}, {896, 100}}},
    {6, 1024, {{0, 100}, {128, 200}, {384, 100}, {512, 100}, {640, 200}, {896, 100}}},
    {4, 1024, {{128, 200}, {384, 100}, {640, 200}, {896, 100}}},
    {4, 1024, {{0, 200}, {256, 100}, {512, 200}, {768, 100}}},
    {2, 1024, {{384, 100}, {896, 100}}},
    {8, 1024, {{0, 100}, {128, 100}, {256, 100}, {384, 100}, {512, 100}, {640, 100}, {768, 100}, {896, 100}}},
    {4, 1024, {{0, 200}, {384, 100}, {512, 200}, {896, 100}}},
    {4, 1024, {{0, 100}, {128, 200}, {512, 100}, {640, 200}}},
    {4, 1024, {{256, 50}, {384, 50}, {768, 50}, {896, 50}}},
    {2, 1024, {{0, 320}, {512, 320}}},
    {4, 1024, {{0, 100}, {128, 320}, {512, 100}, {640, 320}}},
    {2, 1024, {{128, 50}, {640, 50}}},
    {8, 1024, {{0, 100}, {128, 50}, {192, 50}, {384, 100}, {512, 100}, {640, 50}, {704, 50}, {896, 100}}},
    {8, 1024, {{0, 100}, {192, 50}, {256, 100}, {384, 100}, {512, 100}, {704, 50}, {768, 100}, {896, 100}}},
    {2, 1024, {{256, 100}, {768, 100}}},
    {4, 512, {{128, 50}, {320, 30}, {384, 30}, {480, 30}}},
    {4, 512, {{0, 100}, {192, 50}, {256, 30}, {448, 30}}},
    {5, 512, {{0, 200}, {256, 30}, {288, 30}, {352, 30}, {416, 30}}},
};

// The first count entries are indices into kPatterns, so inserting a pattern in the middle would
// shift them. The combined classes are the single lists joined: low and medium give 5 + 10 = 15
// entries.
struct DensityClass {
  int32_t count;
  int8_t patterns[kStaccatoPatterns];
};
const DensityClass kDensities[kStaccatoDensities] = {
    {5, {1, 2, 15, 17, 20}},
    {15, {1, 2, 15, 17, 20, 0, 3, 6, 8, 9, 10, 12, 13, 14, 16}},
    {24, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}},
    {10, {0, 3, 6, 8, 9, 10, 12, 13, 14, 16}},
    {19, {0, 3, 6, 8, 9, 10, 12, 13, 14, 16, 4, 5, 7, 11, 18, 19, 21, 22, 23}},
    {9, {4, 5, 7, 11, 18, 19, 21, 22, 23}},
};
// clang-format on

// Chord-note index and octave of each string voice, top string first.
const int8_t kVoices[kStaccatoMaxVoices][2] = {{0, 1},  {2, 0},  {1, 0},  {0, 0},
                                               {2, -1}, {1, -1}, {0, -1}, {2, -2},
                                               {1, -2}, {0, -2}, {2, -3}, {1, -3}};
// All picks are drawn whatever the polyphony, and a voice uses the pick at its own number. With
// the same seed, adding voices therefore leaves the patterns of the others as they were.
constexpr int32_t kPatternPicks = 16;
constexpr int32_t kRootEntries = 6;
constexpr int32_t kSeventhIndex = 3;

}  // namespace

void DescribeDyadsRunGenerator(PhraseProcessor* processor) {
  processor->name = "Dyads Run Generator";
  processor->kind_flags = PhraseProcessor::kKindMelodic | PhraseProcessor::kKindFollowsHarmony;
  processor->run = GenerateDyadsRun;
  AddOptionParam(processor, "direction", "Motion|Upwards|Downwards", "Specify motion direction.",
                 kControlChoice, 1, 1);
  AddOptionParam(processor, "interval", "Interval|Third|Fourth|Fifth|Sixth|Seventh|Octave",
                 "Specify interval.", kControlChoice, kDyadsOctaveInterval, 0);
  AddSliderParam(processor, "poly", "Polyphony", "Specify polyphony.", "%.0f", kParamOutsideCurve,
                 kDyadsMinVoices, kDyadsMaxVoices, "2", "12", kDyadsMinVoices);
}

void GenerateDyadsRun(PhraseProcessor* processor, PhraseInstance* instance,
                      HarmonyContext* context) {
  if (instance == nullptr || processor->CountParams() < 3) return;
  const bool upwards = ParamInt(processor, 0, instance, 0, 1) == 0;
  // A third is two scale steps, the octave seven.
  const int32_t e = ParamInt(processor, 1, instance, 0, kDyadsOctaveInterval) + 2;
  const int32_t voices = ParamInt(processor, 2, instance, kDyadsMinVoices, kDyadsMaxVoices);
  // Called before any note is written; the pitches themselves use no random numbers, so equal
  // settings and harmony give the same run.
  processor->EnsureParamSeeds(1);
  PhraseDef& def = instance->GetPhraseDef();
  PhraseNoteList& notes = def.notes;
  notes.CopyFrom(def.rhythm_notes);
  notes.PitchEdits().MakeRhythmNotes();
  // Taken before the extra voices are added, so that both loops below cover just the original
  // rhythm events.
  const int32_t count = notes.CountEvents();
  if (count == 0) return;

  int8_t s = 0, o = 0;
  if (context != nullptr) {
    // The run starts from the scale step nearest to middle C at the instance's position; without a
    // context it starts from step 0 in octave 0. A negative step is raised to 0.
    const Scale* scale = context->GetScaleAt(instance->GetPos());
    int8_t semitone = 0;
    s = int8_t(std::max(scale->NearestStep(kMiddleC, &semitone, &o), 0));
  }
  for (int32_t i = 0; i < count; i++) {
    PhraseNoteEvent& n = notes.EventAt(i);
    n.flags = kDyadsNoteFlags;
    n.note_index = s;
    n.steps = n.semitones = 0;
    n.octave = o;
    // The walk runs in a byte, as the note index it fills.
    s = int8_t(uint8_t(s) + (upwards ? 1 : 255));
  }
  // Events are read by index while more are added, so the new voices must stay behind the
  // originals until the sort at the end. The copy keeps the lower note's index at hand while the
  // list grows.
  for (int32_t i = 0; i < count; i++) {
    PhraseNoteEvent copy = notes.EventAt(i);
    const int8_t index = copy.note_index;
    const int8_t above = int8_t(uint8_t(index) + uint8_t(e));
    copy.note_index = above;
    notes.AddEvent(copy);
    // Voices 3, 4, 5 ... alternate the upper and the lower note, one octave
    // lower every two voices.
    for (int32_t v = 3; v <= voices; v++) {
      copy.note_index = (v % 2 == 1) ? above : index;
      copy.octave = int8_t(-((v - 1) / 2));
      notes.AddEvent(copy);
    }
  }
  notes.SortByStart();
}

void DescribePianoRunGenerator(PhraseProcessor* processor) {
  processor->name = "Piano Run Generator";
  processor->kind_flags = PhraseProcessor::kKindMelodic | PhraseProcessor::kKindFollowsHarmony;
  processor->run = GeneratePianoRun;
  AddOptionParam(processor, "tech",
                 "Technique|Straddle|Straddle Without Middle Note|2-1 Breakup|3-1 "
                 "Breakup|Waterfall|Waterfall Using Inversions",
                 "Specify technique to use.", kControlLongChoice, kPianoRunTechniques - 1, 5);
  // The editor offers the first four motions; stored values may carry all
  // six, and the run plays them.
  AddOptionParam(processor, "direction",
                 "Motion|Upwards|Downwards|Up-Down|Down-Up|Up-Down-Up-Down...|Down-Up-Down-Up...",
                 "Specify motion direction.", kControlChoice, kRunDownUp, kRunUpDown);
  // Both ranges count table groups, which take one rhythm event each, not notes: a group of three
  // still uses up one.
  AddSliderParam(processor, "upmotion", "Up Motion Range",
                 "Specify the number of events when moving up.", "%.0f", kParamOutsideCurve, 1,
                 kMaxRunMotion, "1", "40", 19);
  AddSliderParam(processor, "dnmotion", "Down Motion Range",
                 "Specify the number of events when moving down.", "%.0f", kParamOutsideCurve, 1,
                 kMaxRunMotion, "1", "40", 22);
}

void GeneratePianoRun(PhraseProcessor* processor, PhraseInstance* instance,
                      HarmonyContext* context) {
  if (instance == nullptr || processor->CountParams() < 4) return;
  const int32_t technique = ParamInt(processor, 0, instance, 0, kPianoRunTechniques - 1);
  const int32_t motion = ParamInt(processor, 1, instance, kRunUp, kRunDownUpRepeated);
  const int32_t up_count = ParamInt(processor, 2, instance, 1, kMaxRunMotion);
  const int32_t down_count = ParamInt(processor, 3, instance, 1, kMaxRunMotion);
  processor->EnsureParamSeeds(1);
  // Looked up once at the instance's start, so a chord change inside the phrase does not switch
  // tables in the middle of the run.
  const int32_t chord_size = ChordSizeAt(context, instance->GetPos());
  RunTables tables = kTables[technique];
  if (chord_size >= 4 && (technique == kWaterfall || technique == kWaterfallInversions))
    tables = kFourNoteTables[technique - kWaterfall];

  PhraseDef& def = instance->GetPhraseDef();
  PhraseNoteList& notes = def.notes;
  notes.Clear(std::max(instance->GetLength(), 0));
  bool moving_up = motion == kRunUp || motion == kRunUpDown || motion == kRunUpDownRepeated;
  const int8_t* table = moving_up ? tables.up : tables.down;
  // at is the position in the table and groups the number played since the last turn; octave
  // builds up over passes and is not reset by a turn.
  int32_t at = 0, groups = 0;
  int64_t octave = 0;
  const PhraseNoteList& rhythm = def.rhythm_notes;
  for (int32_t m = 0; m < rhythm.CountEvents(); m++) {
    const PhraseNoteEvent& beat = rhythm.EventAt(m);
    // Skipped before the table is touched, so a deleted beat uses up no group and the figure goes
    // on at the next one.
    if (beat.IsDeleted()) continue;
    // A pass through the table ends at its marker: the next group is the
    // first again, an octave on.
    if (table[at] == kLoopMarker) {
      octave += table[at + 1];
      at = 0;
    }
    // In the upward three-note waterfall each group is a 1 with one pair, giving 0, 1, 2; the
    // fourth beat then finds the marker, adds an octave and starts again at 0.
    const int32_t n = table[at];
    if (n <= 0) break;
    for (int32_t k = 0; k < n; k++) {
      PhraseNoteEvent note = beat;
      note.flags = kPianoRunNoteFlags;
      note.note_index = table[at + 1 + 2 * k];
      note.steps = note.semitones = 0;
      note.octave = OctaveByte(octave + table[at + 2 + 2 * k]);
      note.level = PhraseNoteEvent::kStrongAccent;
      notes.AddEvent(note);
    }
    // Steps over the count and its pairs: a group of two notes moves on by 5.
    at += 1 + 2 * n;
    groups++;
    const int32_t limit = moving_up ? up_count : down_count;
    if (groups < limit) continue;
    if (motion == kRunUp || motion == kRunDown) break;
    // A limit reached in the second direction ends the two-leg motions. The repeated ones pass all
    // these tests and turn until the rhythm is used up.
    if (moving_up && motion == kRunDownUp) break;
    if (!moving_up && motion == kRunUpDown) break;
    // Turning keeps the octave reached.
    moving_up = !moving_up;
    table = moving_up ? tables.up : tables.down;
    // The new table starts from its first group, and a marker not yet read is dropped along with
    // its step. With a three-note waterfall and an up range of 3, the turn comes before the marker
    // and the descent starts at octave 0; with 4 the marker has been read and it starts at octave
    // 1.
    at = 0;
    groups = 0;
  }
  notes.SortByStart();
}

void DescribeStringsStaccatoGenerator(PhraseProcessor* processor) {
  processor->name = "Strings Staccato Generator";
  processor->kind_flags = PhraseProcessor::kKindKeepsHistory;
  processor->run = GenerateStringsStaccato;
  AddSliderParam(processor, "poly", "Polyphony", "Specify polyphony.", "%.0f", kParamOutsideCurve,
                 kStaccatoMinVoices, kStaccatoMaxVoices, "3", "12", 9);
  AddOptionParam(processor, "density",
                 "Density|Low|Low+Medium|Low+Medium+High|Medium|Medium+High|High",
                 "Specify note density:\n- Low: Patterns containing less than 4 events per 4 "
                 "beats\n- Medium: Patterns containing exactly 4 events per 4 beats\n- High: "
                 "Patterns containing more than 4 events per 4 beats",
                 kControlShortChoice, kStaccatoDensities - 1, 2);
}

void GenerateStringsStaccato(PhraseProcessor* processor, PhraseInstance* instance,
                             HarmonyContext*) {
  if (instance == nullptr || processor->CountParams() < 2) return;
  const int32_t voices = ParamInt(processor, 0, instance, kStaccatoMinVoices, kStaccatoMaxVoices);
  const DensityClass& density =
      kDensities[ParamInt(processor, 1, instance, 0, kStaccatoDensities - 1)];
  // The draws must keep their order, the root layout first and then the patterns, or the same seed
  // would give another result.
  RandomState state = SeededState(processor, 0);
  const int32_t L = std::max(instance->GetLength(), 0);
  PhraseNoteList& notes = instance->GetPhraseDef().notes;
  notes.Clear(L);

  // One entry for each voice whose table index is 0, counted from the top: 0 keeps the root and 1
  // turns it into the seventh.
  int8_t roots[kRootEntries] = {0, 1, 0, 1, 0, 1};
  if (RandomFloat(&state) < 0.5f) {
    const int8_t other[kRootEntries] = {0, 1, 1, 0, 1, 0};
    std::copy(other, other + kRootEntries, roots);
  }
  int32_t picks[kPatternPicks];
  for (int32_t& p : picks) p = density.patterns[PickIndex(density.count, RandomFloat(&state))];

  // Long phrases hold hundreds of thousands of events: they are placed
  // as small records, put in list order (that of SortByStart), then made.
  struct Placed {
    int32_t start;
    int16_t length;
    int8_t index;
    int8_t octave;
  };
  std::vector<Placed> placed;
  const int64_t end = std::min(L, kMaxWorkingLength);
  // Advances on root voices alone, as the increment below runs after the m == 0 test.
  int32_t next_root = 0;
  for (int32_t v = 0; v < voices; v++) {
    int8_t m = kVoices[v][0], o = kVoices[v][1];
    // A replaced root becomes the seventh an octave lower, which puts it just under the root it
    // stands for. In the first layout voice 0 keeps {0, 1}, voice 3 changes from {0, 0} to {3,
    // -1}, voice 6 stays and voice 9 changes from {0, -2} to {3, -3}.
    if (m == 0 && roots[next_root++] != 0) {
      m = kSeventhIndex;
      o = int8_t(o - 1);
    }
    const StaccatoPattern& pattern = kPatterns[picks[v]];
    // Room for the whole loops and one partial: an end of 2500 with a loop of 1024 and 4 events
    // reserves (2 + 1) * 4 = 12 more places.
    placed.reserve(placed.size() + size_t(end / pattern.loop + 1) * size_t(pattern.count));
    // Ends when a start reaches the phrase's end, which leaves k short of the count; an empty
    // phrase stops at its first event. Just the start is tested, so the length stays as the
    // pattern has it.
    for (int64_t offset = 0;; offset += pattern.loop) {
      int32_t k = 0;
      for (; k < pattern.count; k++) {
        const int64_t start = offset + pattern.events[k][0];
        if (start >= end) break;
        placed.push_back({int32_t(start), pattern.events[k][1], m, o});
      }
      if (k < pattern.count) break;
    }
  }
  // Voices are placed one after another, so the starts interleave only here. Records equal in
  // start, index and octave keep their voice order.
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    if (a.start != b.start) return a.start < b.start;
    if (a.index != b.index) return a.index < b.index;
    return a.octave < b.octave;
  });
  notes.Reserve(int32_t(placed.size()));
  // One event is reused: flags and level are shared by all notes, and the loop replaces the four
  // fields that differ.
  PhraseNoteEvent e;
  e.flags = kStaccatoNoteFlags;
  e.level = kStaccatoLevel;
  for (const Placed& p : placed) {
    e.start = p.start;
    e.length = p.length;
    e.note_index = p.index;
    e.octave = p.octave;
    notes.AppendEvent(e);
  }
  notes.SortByStart();
}
