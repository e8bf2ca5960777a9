/*
 * Composes rhythms from randomly chosen pieces in two ways. The pattern generator strings text
 * figures together until a cycle of 1024 or 2048 ticks is full, holds it in a temporary list and
 * copies it along the phrase. The irregular generator draws multiples of a base division until the
 * phrase is covered, can work in one long note, places the events and settles their sounding
 * lengths in a last pass. Both clear the instance's rhythm notes first and draw from a local
 * seeded state, so the order of the draws shapes the result.
 */
#include "music/generators/rhythm/PatternRhythms.h"

#include <algorithm>
#include <vector>

#include "music/generators/rhythm/RhythmCommon.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"

// Figures differ in duration: ".oo." takes 256 ticks and "o.o.o.." 448, so the next figure can
// start off the beat. The list must have as many entries as its count, since missing ones would be
// null pointers that LayRhythmFigure reads through.
const char* const kSixteenthFigures[kSixteenthFigureCount] = {
    ".oo.",
    "o.o.o..o",
    "o..o..o.",
    "..o.o..o",
    "o..o..o..o..",
    "..o..o..o..o..o.",
    ".oo.oo..o.oo..o.",
    "o.o.o..o.o.o..o.",
    "..o.o..o..o.o..o",
    "..o.o..o..o.o.o.",
    "..o.o.o.oo.o.o.o",
    "o...o..o.o..o...",
    "..o.o..o..o..o..",
    "..o.o..o.o..o...",
    "...o.o.oo.o.o.o.",
    "..oo.o.oo.o.o.o.",
    "o.o.o..",
    ".o.o.o.",
    ".o..oo.",
    "o..o..",
    "o..o..o..",
};

// Capitals and '-' take 128 ticks, 'o' and '.' take 64: "O.O.O" lasts 3 x 128 + 2 x 64 = 512.
const char* const kEighthFigures[kEighthFigureCount] = {
    "O.O.O",
    "Ooo",
    "O.o",
    "OOOO",
    "O-O-",
    "-O.O.",
    ".O.O-",
    "O.o.oo.",
    "O..o.o.",
    "QQ.Q.",
    "Q..Qo.",
    ".Q.Qo.",
    "o..o..o.",
    "Q.Q.Q.Q.",
    "o..o..o..o..o..o",
    "oo.oo.oo.oo.oo.o",
    "O.O.O.O.O-",
    "O.O.O--O-",
    "O-O-O.O.O",
    "-OO-O.O.O",
    "-O.O.O.O.O",
    "-Q.Q.Q--Q",
    "QQ.Q.QQ.Q.",
    "Q..Qo.Q.o.Q.",
    "O.O.O..O..O",
    "O.O.O..",
    "O..O.o...o..",
    "OO-O.o----",
};

namespace {
constexpr int32_t kComplexCycle = 2048;
constexpr int32_t kSimpleCycle = 1024;
// Ticks of the division options from 1/32 to 1/4, indexed directly by the parameter, so a new
// option needs an entry here and a wider range where it is read.
constexpr int32_t kIrregularDivisions[] = {32, 64, 128, 256};
constexpr int32_t kLengthOptions = 10;  // the last, "<=8", is reachable
// Modes of the note length option. From 3 up, a mode is a cap of mode - 2 divisions.
constexpr int32_t kLengthsRandomSetting = 0;
constexpr int32_t kLengthsRandomEach = 1;
constexpr int32_t kLengthsLegato = 2;
constexpr int32_t kLongBeginning = 1;
constexpr int32_t kLongMiddle = 2;
constexpr int32_t kLongEnd = 3;
}  // namespace

// Lays one figure from *position on and leaves *position behind it for the next call. False means
// the cycle filled up inside the figure. A figure that ends exactly on the boundary returns true,
// and the next call returns false before adding anything.
bool LayRhythmFigure(const char* figure, int32_t* position, int32_t cycle,
                     PhraseNoteList* rhythm) {
  for (const char* c = figure; *c != 0; c++) {
    // Only the start of a step is tested. An 'O' begun at 960 in a cycle of 1024 is laid in full:
    // it sounds until 1056 and *position ends at 1088.
    if (*position >= cycle) return false;
    int32_t advance = 64;
    int32_t sounding = 0;
    switch (*c) {
      case 'o':
        sounding = 64;
        break;
      case 'O':
      case 'Q':
        sounding = 96;
        advance = 128;
        break;
      case '-':
        advance = 128;
        break;
      // '.' and any other character make a silent step of 64 ticks.
      default:
        break;
    }
    if (sounding > 0)
      rhythm->AddEvent(RhythmEvent(*position, sounding, 0, PhraseNoteEvent::kStrongAccent));
    *position += advance;
  }
  return true;
}

void DescribeModernRhythmPatterns(PhraseProcessor* processor) {
  processor->name = "Modern Rhythm Patterns";
  processor->kind_flags = PhraseProcessor::kKindKeepsHistory;
  processor->run = GenerateModernRhythmPatterns;
  AddOptionParam(processor, "complexity", "Rhythm|Simple (4/4)|Complex (8/4)",
                 "Select if the pattern consists of 4 or 8 quarter notes.", kControlChoice, 1, 0);
  AddOptionParam(processor, "notes", "Notes|8th|16th",
                 "Select if the rhythm is based on 8th or 16th notes.", kControlChoice, 1, 0);
}

void GenerateModernRhythmPatterns(PhraseProcessor* processor, PhraseInstance* instance,
                                  HarmonyContext*) {
  if (instance == nullptr) return;
  const int32_t L = WorkingLength(processor, instance);
  PhraseNoteList& rhythm = instance->GetPhraseDef().rhythm_notes;
  rhythm.Clear(L);
  const int32_t cycle = ParamInt(processor, 0, instance, 0, 1) != 0 ? kComplexCycle : kSimpleCycle;
  const bool sixteenths = ParamInt(processor, 1, instance, 0, 1) != 0;
  const char* const* figures = sixteenths ? kSixteenthFigures : kEighthFigures;
  const int32_t count = sixteenths ? kSixteenthFigureCount : kEighthFigureCount;
  RandomState state = SeededState(processor, 0);
  PhraseNoteList first(cycle);
  int32_t position = 0;
  while (LayRhythmFigure(figures[PickIndex(count, RandomFloat(&state))], &position, cycle,
                         &first)) {
  }
  // The first cycle sounds even when the phrase is shorter; the repeats
  // stop at the phrase's end.
  for (int32_t i = 0; i < first.CountEvents(); i++) rhythm.AddEvent(first.EventAt(i));
  // Copies start at multiples of the cycle, not where the last figure ended, so an overhang does
  // not delay them. With L = 2560 and a cycle of 1024 they start at 1024 and 2048, and the second
  // stops halfway.
  for (int64_t shift = cycle; shift < L; shift += cycle) {
    for (int32_t i = 0; i < first.CountEvents(); i++) {
      const int64_t at = shift + first.EventAt(i).start;
      // The figures were laid in ascending order, so the first event past the end finishes this
      // copy.
      if (at >= L) break;
      PhraseNoteEvent e(first.EventAt(i));
      e.start = int32_t(at);
      rhythm.AddEvent(e);
    }
  }
}

void DescribeModernIrregularRhythm(PhraseProcessor* processor) {
  processor->name = "Modern Irregular Rhythm";
  processor->kind_flags = 0;
  processor->run = GenerateModernIrregularRhythm;
  ProcessorParam* division = AddOptionParam(
      processor, "division", "Division|1/32|1/16|1/8|1/4",
      "Base division: all events are placed on a multiple of this division.", kControlChoice, 3, 1);
  division->caps = kDensityMask;
  // Bit k allows a length of k + 1 divisions. The preset 30 has bits 1 to 4 set, which gives 2 to
  // 5 divisions.
  AddOptionParam(processor, "divused", "Divisions used|1|2|3|4|5|6|7|8",
                 "Select note lengths to use in the rhythm. The more values you highlight, the "
                 "more varied the pattern will be.\nWhen the division is 1/16, these lengths are "
                 "1/16, 2/16, 3/16 etc",
                 kControlBitSet17, 255, 30);
  AddOptionParam(processor, "longnote", "Insert a single 'long' note|No|Beginning|Middle|End",
                 "It is possible to use a single 'long' note in the rhythm,\nwhich is useful for "
                 "chords.",
                 kControlChoice, 3, 0);
  AddSliderParam(processor, "longlen", "'Long' note length",
                 "Specify the length of the 'long' note used, in 'divisions'.", "%.0f",
                 kParamOutsideCurve, 1, 128, "1", "128", 8);
  AddOptionParam(processor, "lengths",
                 "Note length|Random setting|Random for each note|Until next note|1|<=2|<=3|<=4|"
                 "<=5|<=6|<=7|<=8",
                 "Select note lengths to use in the rhythm. When the division is 1/16, these "
                 "lengths are 1/16, maximum 2/16, maximum 3/16 etc",
                 kControlLongChoice, kLengthOptions, 2);
}

void GenerateModernIrregularRhythm(PhraseProcessor* processor, PhraseInstance* instance,
                                   HarmonyContext*) {
  if (instance == nullptr) return;
  const int32_t L = WorkingLength(processor, instance);
  PhraseNoteList& rhythm = instance->GetPhraseDef().rhythm_notes;
  rhythm.Clear(L);
  const int32_t D = kIrregularDivisions[ParamInt(processor, 0, instance, 0, 3)];
  const int32_t used = ParamInt(processor, 1, instance, 0, 255);
  const int32_t long_mode = ParamInt(processor, 2, instance, 0, 3);
  const int32_t long_length = D * ParamInt(processor, 3, instance, 1, 128);
  int32_t t = ParamInt(processor, 4, instance, 0, kLengthOptions);
  RandomState state = SeededState(processor, 0);

  std::vector<int32_t> candidates;
  for (int32_t k = 0; k < 8; k++)
    if ((used & (1 << k)) != 0) candidates.push_back((k + 1) * D);
  // With no bit set, one division is used, so the draw below has something to pick.
  if (candidates.empty()) candidates.push_back(D);
  const int32_t count = int32_t(candidates.size());
  std::vector<int32_t> lengths;
  int64_t total = 0;
  // The last length may overshoot L. Candidates are at least 32 ticks long, so the loop ends.
  while (total < L) {
    const float x = RandomFloat(&state);
    const int32_t pick = x > 0.999f ? count - 1 : std::clamp(int32_t(float(count) * x), 0, count - 1);
    lengths.push_back(candidates[size_t(pick)]);
    total += lengths.back();
  }
  if (long_mode == kLongBeginning) {
    // Pushes the other lengths back; those that would start at or after L are dropped when the
    // events are placed.
    lengths.insert(lengths.begin(), long_length);
  } else if (long_mode == kLongMiddle && !lengths.empty()) {
    // Counts in j how many leading lengths fit into L together with the long note, then inserts it
    // at a random place among them, never first. With L = 1024, four lengths of 256 and a long
    // note of 256, j reaches 3 and the long note goes in at index 1 or 2. If nothing fits, it
    // still goes second.
    int32_t j = 1;
    int64_t sum = lengths[0];
    while (j < int32_t(lengths.size()) && long_length + sum + lengths[size_t(j)] <= L) {
      sum += lengths[size_t(j)];
      j++;
    }
    const int32_t at = j - 1 > 1 ? RandomIntRange(1, j - 1, &state) : 1;
    lengths.insert(lengths.begin() + std::min<int32_t>(at, int32_t(lengths.size())), long_length);
  } else if (long_mode == kLongEnd) {
    lengths.push_back(long_length);
    // Drops lengths from the front until the rest fits, but never the long note itself. With L =
    // 1024, four lengths of 320 and a long note of 512, the total falls from 1792 to 832: one 320
    // stays and the long note starts at 320.
    total += long_length;
    size_t drop = 0;
    while (total > L && drop + 1 < lengths.size()) total -= lengths[drop++];
    lengths.erase(lengths.begin(), lengths.begin() + int64_t(drop));
  }
  int64_t position = 0;
  for (int32_t length : lengths) {
    if (position >= L) break;
    // The length mainly fixes the next start. The passes below decide how long the events sound,
    // and they can shorten the long note too.
    rhythm.AddEvent(RhythmEvent(int32_t(position), length, 0, PhraseNoteEvent::kStrongAccent));
    position += length;
  }

  // Picks a mode no higher than 6, a cap of 4 divisions; the larger caps apply only when chosen
  // directly.
  if (t == kLengthsRandomSetting) t = RandomIntRange(1, 6, &state);
  const int32_t n = rhythm.CountEvents();
  // The last event is bounded by the end of the list instead of a following start.
  auto next_start = [&](int32_t i) {
    return i + 1 < n ? rhythm.EventAt(i + 1).start : rhythm.Length();
  };
  if (t == kLengthsRandomEach) {
    for (int32_t i = 0; i < n; i++) {
      PhraseNoteEvent& e = rhythm.EventAt(i);
      // Whole divisions up to the next start, so the drawn length does not overlap it. A final gap
      // shorter than a division gives 0 and still yields one division.
      const int32_t units = (next_start(i) - e.start) / D;
      e.length = D * (units <= 1 ? 1 : RandomIntRange(1, units, &state));
    }
  } else if (t == kLengthsLegato) {
    rhythm.TimeEdits().MakeLegato();
  } else {
    for (int32_t i = 0; i < n; i++) {
      PhraseNoteEvent& e = rhythm.EventAt(i);
      // For mode 5 and a division of 64 the cap is 192 ticks: a gap of 320 sounds for 192, a gap
      // of 128 is filled.
      e.length = std::min((t - 2) * D, next_start(i) - e.start);
    }
  }
}
