/*
 * Builds two kinds of rhythm from rows of small integers that count sixteenths of 64 ticks, and
 * writes them out as note events. One keeps a row of group lengths: it fills the phrase with
 * threes, applies random variations, divides and merges groups, puts the lead-in in front and lays
 * the row from tick 0. The other builds a row of notes and rests and walks it cyclically, into an
 * instance's rhythm notes or a plain note list. Each run draws from one local seeded state, so
 * adding or reordering a draw changes the later choices.
 */
#include "music/generators/rhythm/ModernRhythms.h"

#include <algorithm>

#include "framework/support/TArray.h"
#include "music/generators/rhythm/RhythmCommon.h"
#include "music/notes/NoteList.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/melody/MotiveOptions.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {

constexpr int32_t kSixteenth = 64;
// Option index of "Random"; the values below it are the lead-in count itself.
constexpr int32_t kLeadInRandom = 3;
// Bounds the redraws of one shuffle pass, which would not end when the only rests are two
// neighbours.
constexpr int32_t kMaxShuffleDraws = 201;

// x > 0.999 gives the last of n, else n x truncated.
int32_t UniformIndex(int32_t n, RandomState* state) {
  const float x = RandomFloat(state);
  if (x > 0.999f) return n - 1;
  return std::clamp(int32_t(float(n) * x), 0, n - 1);
}

std::vector<int32_t> IndicesOf(const GroupRow& row, uint8_t value) {
  std::vector<int32_t> out;
  for (size_t i = 0; i < row.size(); i++)
    if (row[i] == value) out.push_back(int32_t(i));
  return out;
}

}  // namespace

// Replaces one randomly chosen pair 3 3 by 2 2 2, which keeps its six sixteenths: with index 1
// chosen, 3 3 3 1 becomes 3 2 2 2 1. A row without such a pair, the empty row included, stays as
// it is and uses no random draw.
void ModernPairSplit(GroupRow& row, RandomState* state) {
  std::vector<int32_t> candidates;
  for (size_t i = 0; i + 1 < row.size(); i++)
    if (row[i] == 3 && row[i + 1] == 3) candidates.push_back(int32_t(i));
  if (candidates.empty()) return;
  const int32_t i = candidates[size_t(PickIndex(int32_t(candidates.size()), RandomFloat(state)))];
  row[size_t(i)] = 2;
  row[size_t(i) + 1] = 2;
  row.insert(row.begin() + i + 1, 2);
}

// Takes a sixteenth from the second or third group of each 3 3 3 and gives it to the end of the
// row. The single draw makes the same choice for the whole row. With a = 0, 3 3 3 1 becomes 3 2 3
// 2.
void ModernTripleShorten(GroupRow& row, RandomState* state) {
  const int32_t a = PickIndex(2, RandomFloat(state));
  for (size_t i = 0; i + 2 < row.size();) {
    if (row[i] == 3 && row[i + 1] == 3 && row[i + 2] == 3) {
      row[i + 1 + size_t(a)] = 2;
      // The last group grows up to 3 at most; beyond that a new group of 1 is opened.
      if (row.back() > 2)
        row.push_back(1);
      else
        row.back() += 1;
      i += 3;
    } else {
      i++;
    }
  }
}

// Splits one 3 into 2 2, which adds a sixteenth, and takes it back from the end of the row: with
// the first group chosen, 3 3 3 1 becomes 2 2 3 3 1 and then 2 2 3 3.
void ModernSingleSplit(GroupRow& row, RandomState* state) {
  const std::vector<int32_t> candidates = IndicesOf(row, 3);
  if (candidates.empty()) return;
  const int32_t i = candidates[size_t(PickIndex(int32_t(candidates.size()), RandomFloat(state)))];
  row[size_t(i)] = 2;
  row.insert(row.begin() + i + 1, 2);
  // A last group of 1 is removed rather than lowered to 0, because a group of 0 would never
  // advance the position when the row is laid.
  if (row.back() <= 1)
    row.pop_back();
  else
    row.back() -= 1;
}

// The order of the AddOptionParam calls matters: GenerateModernRhythm reads the values by index,
// from 0 for the division to 3 for the complexity.
void DescribeModernRhythm(PhraseProcessor* processor) {
  processor->name = "Modern Rhythm";
  processor->kind_flags = 0;
  processor->run = GenerateModernRhythm;
  AddOptionParam(
      processor, "divide", "Divide 3-Note Groups|No|1-2|2-1|Randomly|Randomly For Each",
      "For the rhythm small groups of 3 16th notes are created. You can control how these groups "
      "are divided.\nTypically either 1-2 or 2-1 divisions are used.\n• [b]Randomly[/b]: the "
      "same division is used for every group, either 1-2 or 2-1\n• [b]Randomly For Each[/b]: a "
      "random division is used for each group. This will make the rhythm more irregular.",
      kControlChoice, 4, 3);
  const char* leadin_help = "Select the lead-in notes before the groups of 3 16th notes.";
  AddOptionParam(processor, "leadin", "Lead-in 8th Notes|None|One|Two|Random", leadin_help,
                 kControlChoice, 3, 3);
  AddOptionParam(processor, "remove16th", "Remove 16th Notes|No|Yes", leadin_help,
                 kControlChoice, 1, 0);
  AddOptionParam(processor, "complexity", "Complexity|Simple|Medium|Complex", "Rhythm complexity",
                 kControlChoice, 2, 0);
}

void GenerateModernRhythm(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext*) {
  if (instance == nullptr) return;
  const int32_t L = WorkingLength(processor, instance);
  PhraseNoteList& rhythm = instance->GetPhraseDef().rhythm_notes;
  rhythm.Clear(L);
  const int32_t divide = ParamInt(processor, 0, instance, 0, 4);
  int32_t e = ParamInt(processor, 1, instance, 0, 3);
  const bool remove16th = ParamInt(processor, 2, instance, 0, 1) != 0;
  const int32_t complexity = ParamInt(processor, 3, instance, 0, 2);
  RandomState state = SeededState(processor, 0);
  if (e == kLeadInRandom) e = PickIndex(3, RandomFloat(&state));

  GroupRow row;
  // Sixteenths left after the lead-in, counting whole quarters only. With four quarters and e = 1,
  // S is 14 and the row starts as 3 3 3 3 2. In a short phrase S can be zero or negative; the row
  // then stays empty, which the variations accept.
  const int32_t S = (L / kTicksPerQuarter) * 4 - 2 * e;
  if (S == 2) {
    row.push_back(2);
  } else if (S > 0) {
    row.assign(size_t(S / 3), 3);
    if (S % 3 != 0) row.push_back(uint8_t(S % 3));
  }
  for (int32_t v = 0; v < complexity; v++) {
    const float x = RandomFloat(&state);
    if (x < 0.4f)
      ModernPairSplit(row, &state);
    else if (x < 0.6f)
      ModernTripleShorten(row, &state);
    else
      ModernSingleSplit(row, &state);
  }
  if (divide != 0) {
    // Setting 3 draws once for all groups, while 1 and 2 fix the order without a draw. Setting 4
    // draws per group in the loop below.
    const bool one_two_for_all = divide == 3 ? RandomFloat(&state) < 0.5f : divide == 1;
    GroupRow divided;
    divided.reserve(row.size() * 2);
    for (uint8_t g : row) {
      if (g != 3) {
        divided.push_back(g);
        continue;
      }
      const bool one_two = divide == 4 ? !(RandomFloat(&state) >= 0.5f) : one_two_for_all;
      divided.push_back(one_two ? 1 : 2);
      divided.push_back(one_two ? 2 : 1);
    }
    row.swap(divided);
  }
  // Two neighbouring sixteenths become one eighth, so 2 1 1 turns into 2 2. Since this precedes
  // the removal of sixteenths, such a pair still sounds and only the ones left single fall silent.
  GroupRow merged;
  for (size_t i = 0; i < row.size(); i++) {
    if (row[i] == 1 && i + 1 < row.size() && row[i + 1] == 1) {
      merged.push_back(2);
      i++;
    } else {
      merged.push_back(row[i]);
    }
  }
  row.assign(size_t(e), 2);
  row.insert(row.end(), merged.begin(), merged.end());
  // Happens when less than a whole quarter fits and there is no lead-in; the loop below needs a
  // last entry to repeat.
  if (row.empty()) return;
  int64_t p = 0;
  // Past the end of the row its last group repeats, which fills a length that is not a whole
  // number of quarters.
  for (size_t k = 0; p < L; k++) {
    const uint8_t g = row[std::min(k, row.size() - 1)];
    if (!(remove16th && g == 1))
      rhythm.AddEvent(
          RhythmEvent(int32_t(p), g * kSixteenth, kRhythmMiddleC, PhraseNoteEvent::kStrongAccent));
    // Advances for a removed sixteenth too, so it leaves a gap and later groups keep their place.
    p += g * kSixteenth;
  }
}

// Maps the density to the upper half of the cap: 0, 0.5 and 1 give 4, 6 and 8 notes, or 8, 12 and
// 16 when complex.
int32_t ModernRandomCount(float density, bool complex) {
  const int32_t cap = complex ? 16 : 8;
  const float d = ClampValue(density, 0.0f, 1.0f);
  return std::clamp(int32_t((d + 1.0f) * 0.5f * float(cap)), 1, cap);
}

// Spaces the notes evenly, places the leftover rests one by one, then shuffles. An eighth is one
// entry worth two sixteenths, so the row's size is not its duration. For n = 6, v = 1 and total =
// 16, R is 10: each note gets one rest and 4 remain to be placed.
std::vector<uint8_t> ModernRandomRow(int32_t n, int32_t v, int32_t total, int32_t shuffles,
                                     RandomState* state) {
  std::vector<uint8_t> row;
  n = std::max(n, 1);
  int32_t R = total - n * v;
  // Too few rests for one after each note. R is zero or negative when the notes alone fill or
  // exceed the total; no rest is added then, and the row can last longer than the total.
  if (R < n) {
    row.assign(size_t(n), uint8_t(v));
  } else {
    const int32_t k = R / n;
    for (int32_t i = 0; i < n; i++) {
      row.push_back(uint8_t(v));
      row.insert(row.end(), size_t(k), kRestCell);
    }
    R -= n * k;
  }
  if (R > 0 && RandomFloat(state) < 0.3f) {
    row.insert(row.begin(), kRestCell);
    R--;
  }
  bool spread_runs = false;
  TArray<float> weights;
  for (; R > 0; R--) {
    std::vector<int32_t> pairs;
    // Rests first separate notes that still touch. Once no such pair is left, further rests only
    // lengthen existing runs and cannot create a new pair, so the search is not repeated.
    if (!spread_runs)
      for (size_t i = 0; i + 1 < row.size(); i++)
        if (row[i] != kRestCell && row[i + 1] != kRestCell) pairs.push_back(int32_t(i));
    if (!pairs.empty()) {
      const int32_t i = pairs[size_t(UniformIndex(int32_t(pairs.size()), state))];
      row.insert(row.begin() + i + 1, kRestCell);
      continue;
    }
    spread_runs = true;
    // Shorter rest runs grow first.
    std::vector<int32_t> run_starts;
    weights.MakeEmpty();
    for (size_t i = 0; i < row.size();) {
      if (row[i] != kRestCell) {
        i++;
        continue;
      }
      size_t j = i;
      while (j < row.size() && row[j] == kRestCell) j++;
      run_starts.push_back(int32_t(i));
      // A run of one rest weighs 4, of two 2 and of four 1.
      weights.Append(4.0f / float(j - i));
      i = j;
    }
    if (run_starts.empty()) {
      row.push_back(kRestCell);
      continue;
    }
    const int32_t pick = std::clamp(PickWeightedIndex(weights, state, -1), 0,
                                    int32_t(run_starts.size()) - 1);
    row.insert(row.begin() + run_starts[size_t(pick)], kRestCell);
  }
  if (shuffles > 0 && !row.empty()) {
    const int32_t turns = RandomIntRange(0, 3, state);
    // Rotating the reversed row by one brings the last cell to the front.
    for (int32_t t = 0; t < turns; t++) std::rotate(row.rbegin(), row.rbegin() + 1, row.rend());
    // Collected after the turns, which shift the indices, and not refreshed between passes. After
    // a move an index can therefore point at a note; the test on row[lo] then skips the move and
    // the pass is used up.
    const std::vector<int32_t> rests = IndicesOf(row, kRestCell);
    const int32_t count = int32_t(rests.size());
    for (int32_t s = 0; s < shuffles && count >= 2; s++) {
      for (int32_t draw = 0; draw < kMaxShuffleDraws; draw++) {
        const int32_t a = rests[size_t(UniformIndex(count, state))];
        const int32_t b = rests[size_t(UniformIndex(count, state))];
        // Equal or adjacent positions would leave the row unchanged, so another pair is drawn.
        if (std::abs(a - b) < 2) continue;
        const int32_t lo = std::min(a, b), hi = std::max(a, b);
        // The rest at lo moves to just before hi; the cells between move
        // one place toward the start.
        if (row[size_t(lo)] == kRestCell)
          std::rotate(row.begin() + lo, row.begin() + lo + 1, row.begin() + hi);
        break;
      }
    }
  }
  return row;
}

void DescribeModernRandomRhythm(PhraseProcessor* processor) {
  processor->name = "Modern Random Rhythm";
  processor->kind_flags = 0;
  processor->run = GenerateModernRandomRhythm;
  ProcessorParam* density = AddSliderParam(
      processor, "density", "Density",
      "Density is proportional to the number of events.\nThe actual number of events depends "
      "also on other parameters.",
      "%0F", 1, 0, 1, "MIN", "MAX", 0.5f);
  density->caps = kDensityMask;
  AddOptionParam(processor, "complexity", "Rhythm|Simple (4/4)|Complex (8/4)",
                 "Select if the pattern consists of 4 or 8 quarter notes.", kControlChoice, 1, 0);
  AddOptionParam(processor, "notes", "Notes|8th|16th",
                 "Select if the rhythm is based on 8th or 16th notes.", kControlChoice, 1, 0);
  AddOptionParam(processor, "shuffle", "Shuffle|None|Once|Twice|3 Times",
                 "Select if additional randomization is needed\n(e.g. when the notes are too "
                 "regularly placed).",
                 kControlChoice, 3, 2);
}

namespace {
// Walks the row cyclically from 0 while the position is below `length`.
template <typename Emit>
void WalkCells(const std::vector<uint8_t>& row, int32_t length, Emit emit) {
  if (row.empty()) return;
  int64_t position = 0;
  // Each cell advances by at least 64 ticks, so the walk ends even for a row of rests alone.
  for (size_t i = 0; position < length; i = i + 1 < row.size() ? i + 1 : 0) {
    const uint8_t cell = row[i];
    if (cell == kRestCell) {
      position += kSixteenth;
      continue;
    }
    // An eighth sounds for 96 of its 128 ticks, a sixteenth for its full 64. The last note is not
    // cut and can reach past the end.
    emit(int32_t(position), cell == kEighthCell ? 96 : 64, int32_t(i));
    position += cell == kEighthCell ? 2 * kSixteenth : kSixteenth;
  }
}
}  // namespace

void GenerateModernRandomRhythm(PhraseProcessor* processor, PhraseInstance* instance,
                                HarmonyContext*) {
  if (instance == nullptr) return;
  const int32_t L = WorkingLength(processor, instance);
  PhraseNoteList& rhythm = instance->GetPhraseDef().rhythm_notes;
  rhythm.Clear(L);
  const float density = ParamFloat(processor, 0, instance, 0.0f, 1.0f);
  const bool complex = ParamInt(processor, 1, instance, 0, 1) != 0;
  const bool sixteenths = ParamInt(processor, 2, instance, 0, 1) != 0;
  const int32_t shuffles = ParamInt(processor, 3, instance, 0, 3);
  RandomState state = SeededState(processor, 0);
  // The row spans 16 or 32 sixteenths whatever L is, and the highest count of eighths, 8 or 16,
  // just fills it. WalkCells then repeats it or cuts it short.
  const std::vector<uint8_t> row =
      ModernRandomRow(ModernRandomCount(density, complex), sixteenths ? 1 : 2, complex ? 32 : 16,
                      shuffles, &state);
  WalkCells(row, L, [&](int32_t at, int32_t length, int32_t) {
    rhythm.AddEvent(RhythmEvent(at, length, 0, PhraseNoteEvent::kStrongAccent));
  });
}

void BuildModernRandomRhythm(PhraseProcessor* processor, NoteList* list, int32_t count,
                             float density, bool complex, bool sixteenths, int32_t shuffles) {
  if (processor == nullptr || list == nullptr || list->length <= 0) return;
  RandomState state = SeededState(processor, 0);
  const int32_t total =
      std::min(int32_t(std::min<int64_t>(list->length / kTicksPerQuarter * 4, kMaxModernCells)),
               kMaxModernCells);
  // Unlike in GenerateModernRandomRhythm, the complex flag affects only the derived count, not the
  // row's span. A given count becomes at least 1, even when the list is shorter than a quarter and
  // the total is 0.
  const int32_t n = count < 0 ? ModernRandomCount(density, complex)
                              : std::clamp(count, 1, std::max(total, 1));
  const std::vector<uint8_t> row =
      ModernRandomRow(n, sixteenths ? 1 : 2, total, std::clamp(shuffles, 0, 3), &state);
  list->MakeEmpty();
  WalkCells(row, std::min(list->length, kMaxWorkingLength),
            [&](int32_t at, int32_t length, int32_t cell) {
              // When the row repeats, the same cell gets the same id again.
              AppendBuiltNote(list, at, length, 1.0f, cell + 1);
            });
}
