/*
 * Builds a rhythm by starting from one interval as long as the phrase and cutting intervals in two
 * until the requested number of splits is done or nothing long enough remains. SubdivideIntervals
 * holds the algorithm and works on plain lengths; the phrase generator and the note list builder
 * only read parameters, call it and lay the intervals end to end. Both seed from parameter 1, so
 * equal length, settings and seeds give the same intervals in either.
 */
#include "music/generators/rhythm/SubdivisionRhythm.h"

#include <algorithm>

#include "music/generators/rhythm/RhythmCommon.h"
#include "music/notes/NoteList.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {

constexpr int32_t kRandomWeighted = 0;
constexpr int32_t kRandom = 1;
constexpr int32_t kSuccessive = 2;
constexpr int32_t kTries = 6;

bool Splittable(int32_t a) { return a >= kMinSplittable; }

// Returns -1 when every interval is too short, which ends the splitting loop in the random modes.
int32_t FirstSplittable(const std::vector<int32_t>& intervals) {
  for (size_t i = 0; i < intervals.size(); i++)
    if (Splittable(intervals[i])) return int32_t(i);
  return -1;
}

// The first of the longest intervals.
int32_t FirstLongest(const std::vector<int32_t>& intervals) {
  return int32_t(std::max_element(intervals.begin(), intervals.end()) - intervals.begin());
}

// Bit 256 is set when the count of whole beats is odd. For 768, a/512 is 1 and the draw adds 0 or
// 1, giving 256+512 or 512+256; a remainder below a beat stays in the second part. Other intervals
// are halved without a draw, so the random sequence consumed depends on the lengths met.
void Split(std::vector<int32_t>& intervals, int32_t k, RandomState* state) {
  const int32_t a = intervals[size_t(k)];
  int32_t first = a / 2;
  int32_t second = a / 2;
  // An odd number of whole beats: the cut falls on a beat.
  if (a >= 512 && (a & 256) != 0) {
    first = ((RandomFloat(state) >= 0.5f ? 1 : 0) + a / 512) * kTicksPerQuarter;
    second = a - first;
  }
  intervals[size_t(k)] = first;
  intervals.insert(intervals.begin() + k + 1, second);
}

// Finding the interval under a tick makes long intervals proportionally likelier to be chosen. A
// tick at or past the summed end yields the last interval.
int32_t IntervalAt(const std::vector<int32_t>& intervals, int64_t tick) {
  int64_t end = 0;
  for (size_t i = 0; i < intervals.size(); i++) {
    end += intervals[i];
    if (tick < end) return int32_t(i);
  }
  return int32_t(intervals.size()) - 1;
}

}  // namespace

std::vector<int32_t> SubdivideIntervals(int32_t length, int32_t mode, int32_t splits,
                                        RandomState* state) {
  std::vector<int32_t> intervals{length};
  splits = std::clamp(splits, 0, kMaxSubdivisions);
  // Each split adds exactly one interval.
  intervals.reserve(size_t(splits) + 1);
  if (mode == kSuccessive) {
    int32_t i = 0;
    for (int32_t n = 0; n < splits && Splittable(intervals[size_t(i)]); n++) {
      Split(intervals, i, state);
      // Index i now names the left part; stepping on moves to the right part, so splitting stays
      // next to the last cut until the part is too short.
      if (RandomFloat(state) > 0.5f) i++;
      if (Splittable(intervals[size_t(i)])) continue;
      i = FirstLongest(intervals);
      if (!Splittable(intervals[size_t(i)])) break;
    }
  } else if (mode == kRandom || mode == kRandomWeighted) {
    int32_t m = 0;
    for (int32_t n = splits; n > 0 && m >= 0 && Splittable(intervals[size_t(m)]); n--) {
      Split(intervals, m, state);
      const int32_t c = int32_t(intervals.size());
      int32_t chosen = -1;
      // A few random tries may all hit intervals that are too short; the first splittable one is
      // then taken, so the loop stops early only when none is left.
      for (int32_t t = 0; t < kTries && chosen < 0; t++) {
        const int32_t at =
            mode == kRandom ? PickIndex(c, RandomFloat(state))
                            : IntervalAt(intervals, PickIndex(length, RandomFloat(state)));
        if (Splittable(intervals[size_t(at)])) chosen = at;
      }
      m = chosen >= 0 ? chosen : FirstSplittable(intervals);
    }
  }
  return intervals;
}

void DescribeSubdivision(PhraseProcessor* processor) {
  processor->name = "Subdivision";
  processor->kind_flags = PhraseProcessor::kKindKeepsHistory;
  processor->run = GenerateSubdivision;
  AddOptionParam(
      processor, "mode", "Subdivision|Random Weighted|Random|Successive",
      "Subdivision mode. 'Successive' means that after\na subdivision, the new subdivision occurs "
      "at the\nleft or right side of the division place.\nWhen the smallest allowed interval "
      "(1/8th beat)\nis achieved, subdivision will continue with the longest interval.\n'Random' "
      "selects a time inverval randomly.\n'Random Weighted' selects a position randomly\nand uses "
      "the interval that belongs to the position.",
      kControlChoice, 2, 0);
  // The slider offers 1 to 32, while the run function accepts 0 to kMaxSubdivisions.
  ProcessorParam* numsub = AddSliderParam(
      processor, "numsub", "Number of subdivisions", "Specify the number of subdivisions.",
      "%.0f", kParamOutsideCurve, 1, 32, "1", "32", 6);
  numsub->caps = 1;
}

void GenerateSubdivision(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext*) {
  if (instance == nullptr) return;
  const int32_t L = WorkingLength(processor, instance);
  // Without a length the rhythm is left as it is.
  if (L == 0) return;
  // Any other mode value leaves the one interval.
  const float mode_value = processor->GetParamValue(0, instance->GetPos());
  // The range is one wider on each side than the valid modes, so an out-of-range value matches no
  // mode instead of being pulled onto the nearest one.
  const int32_t mode = ClampToInt(mode_value, -1, 3);
  const int32_t n = ParamInt(processor, 1, instance, 0, kMaxSubdivisions);
  RandomState state = SeededState(processor, 1);
  const std::vector<int32_t> intervals = SubdivideIntervals(L, mode, n, &state);
  PhraseNoteList& rhythm = instance->GetPhraseDef().rhythm_notes;
  rhythm.Clear(L);
  int32_t start = 0;
  for (int32_t a : intervals) {
    // Intervals starting on a beat are strong: 512 is, while 384 lies 128 ticks past a beat and
    // gets the medium accent.
    const uint8_t level = start % kTicksPerQuarter == 0 ? PhraseNoteEvent::kStrongAccent
                                                        : PhraseNoteEvent::kMediumAccent;
    rhythm.AddEvent(RhythmEvent(start, a, PhraseNoteEvent::kGenerated, level));
    start += a;
  }
}

void BuildSubdivisionRhythm(PhraseProcessor* processor, NoteList* list) {
  if (processor == nullptr || list == nullptr || list->length <= 0) return;
  const int32_t L = std::min(list->length, kMaxWorkingLength);
  const int32_t mode = ClampToInt(processor->GetParamValue(0, 0), -1, 3);
  const int32_t n = ClampToInt(processor->GetParamValue(1, 0), 0, kMaxSubdivisions);
  RandomState state = SeededState(processor, 1);
  const std::vector<int32_t> intervals = SubdivideIntervals(L, mode, n, &state);
  // The length was taken and the intervals computed beforehand; the old events play no part in the
  // result.
  list->MakeEmpty();
  int32_t start = 0;
  int32_t id = 1;
  for (int32_t a : intervals) {
    AppendBuiltNote(list, start, a, 1.0f, id++);
    start += a;
  }
}
