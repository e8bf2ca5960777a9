/*
 * Places rhythm notes in four ways: two generators score a grid of cells and keep the best, one
 * draws a small figure for each beat, and one walks from note to note with lengths that change by
 * at most one step. Each clears the phrase's rhythm notes, reads its parameters and draws from a
 * state seeded by one of them. The working length must be found before the clearing, because it
 * can come from those same notes. The scoring generators add events of length 0 and leave the
 * lengths to MakeLegato.
 */
#include "music/generators/rhythm/WeightedRhythms.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>
#include <utility>

#include "music/generators/rhythm/RhythmCommon.h"
#include "music/notes/MusicMath.h"
#include "music/notes/NoteList.h"
#include "music/phrases/harmony/HarmonyContext.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {

constexpr float kWeights3[3][12] = {
    {0.8f, 0.5f, 0.4f},
    {0.8f, 0.3f, 0.5f, 0.3f, 0.4f, 0.3f},
    {0.8f, 0.2f, 0.3f, 0.2f, 0.5f, 0.2f, 0.3f, 0.2f, 0.4f, 0.2f, 0.3f, 0.2f}};
constexpr float kWeights4[3][16] = {
    {0.8f, 0.5f, 0.6f, 0.5f},
    {0.8f, 0.4f, 0.5f, 0.4f, 0.6f, 0.4f, 0.5f, 0.0f},
    {0.8f, 0.3f, 0.4f, 0.3f, 0.5f, 0.3f, 0.4f, 0.3f, 0.6f, 0.3f, 0.4f, 0.3f, 0.5f, 0.3f, 0.0f,
     0.0f}};
// How many entries of each weight row are in use. Indices wrap at this count, so the zero fill at
// the end of the shorter rows is never read.
constexpr int32_t kCycle3[3] = {3, 6, 12};
constexpr int32_t kCycle4[3] = {4, 8, 16};
constexpr float kPlainWeight = 0.8f;
constexpr int32_t kProbabilisticCells[] = {64, 128, 256, 512, 768, 1024, 1536, 2048};
constexpr float kMaxExpected = 0.96f;
constexpr float kFirstCellWeight = 2.0f;
constexpr int32_t kFirstCellWins = 0x100;

// The beat count is read as an unsigned byte; without a harmony context the bar is taken to have
// four beats.
int32_t BarBeats(const HarmonyContext* context) {
  return context != nullptr ? int32_t(uint8_t(context->time_signature.beats)) : 4;
}

// The level of a probabilistic winner for a stress choice counted from 0.
uint8_t ProbabilisticLevel(int32_t stress, float w) {
  // A first cell forced to kFirstCellWeight passes the 0.6 limit, so it gets the strongest level
  // its stress choice allows.
  switch (stress) {
    case 0:
      return PhraseNoteEvent::kStrongAccent;
    case 1:
      return w > 0.6f ? PhraseNoteEvent::kStrongAccent : PhraseNoteEvent::kMediumAccent;
    case 3:
      return w > 0.6f ? PhraseNoteEvent::kMediumAccent : PhraseNoteEvent::kWeakAccent;
    default:
      return w > 0.6f   ? PhraseNoteEvent::kStrongAccent
             : w > 0.4f ? PhraseNoteEvent::kMediumAccent
                        : PhraseNoteEvent::kWeakAccent;
  }
}

// Indices of the `wanted` largest weights above -1 in the order repeated
// arg-max picking would give them (the first of equals first), without
// its quadratic cost on long phrases.
std::vector<int32_t> WinningCells(const std::vector<float>& weights, int32_t wanted,
                                  float floor) {
  std::vector<int32_t> order(weights.size());
  std::iota(order.begin(), order.end(), 0);
  // Stability keeps equal weights in index order, so the earlier cell wins a tie.
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t a, int32_t b) { return weights[a] > weights[b]; });
  std::vector<int32_t> out;
  for (int32_t i : order) {
    // The order is descending, so the first weight not above `floor` ends the search; fewer than
    // `wanted` indices may come back.
    if (int32_t(out.size()) >= wanted || !(weights[size_t(i)] > floor)) break;
    out.push_back(i);
  }
  return out;
}

// Mixes table and chance: with expected 0.65, a table weight of 0.8 and a draw of 0.4 the cell
// scores 0.52 + 0.14 = 0.66. One draw is taken per cell in index order, so changing the cell count
// changes how later draws would fall.
std::vector<float> BlendedWeights(int32_t cells, int32_t beats, int32_t division, float expected,
                                  RandomState* state) {
  std::vector<float> weights(static_cast<size_t>(cells));
  for (int32_t i = 0; i < cells; i++)
    weights[size_t(i)] =
        expected * BeatWeight(beats, division, i) + (1.0f - expected) * RandomFloat(state);
  return weights;
}

}  // namespace

// Only bars of 3 or 4 beats with division 0 to 2 use the tables; the rest get one flat weight,
// which leaves the choice of cells to the random share. With 4 beats and division 1, cell 9 wraps
// to entry 1 and weighs 0.4. The index i must not be negative.
float BeatWeight(int32_t beats, int32_t division, int32_t i) {
  if (division < 0 || division > 2) return kPlainWeight;
  if (beats == 3) return kWeights3[division][i % kCycle3[division]];
  if (beats == 4) return kWeights4[division][i % kCycle4[division]];
  return kPlainWeight;
}

void DescribeGenericRhythm(PhraseProcessor* processor) {
  processor->name = "Generic Rhythm";
  processor->kind_flags = PhraseProcessor::kKindKeepsHistory;
  processor->run = GenerateGenericRhythm;
  ProcessorParam* density = AddSliderParam(
      processor, "density", "Density",
      "Specify events per beat.\n200% means 2 events per quarter note.", "%0F", 1, 0, 4, "0",
      "400%", 1.0f);
  density->caps = kDensityMask;
  density->tick_label[1] = "200%";
  // The choice index becomes a mask of permitted grids in the run function, so the order of the
  // entries matters.
  AddOptionParam(processor, "phints", "Note Placement|1/4|1/8|1/16|1/32",
                 "Specify the intervals where note events can occur.", kControlChoice, 3, 1);
  AddOptionParam(processor, "stresslevels",
                 "Musical Stress|Strong|Strong+Medium|Strong+Medium+Weak",
                 "Specify the possible stress levels to use.", kControlChoice, 2, 0);
}

// Picks n cells on a grid whose fineness follows the event density, and returns their ticks in
// rising order. The low three bits of `mode` permit 2, 4 and 8 cells per beat; a permitted grid is
// used only once the events per beat reach 0.5, 1.5 or 2.5. For 4 events in 4 beats with bit 0
// set, the density 1.0 gives level 2, hence 8 cells of 128 ticks.
std::vector<int32_t> GenericRhythmPlace(int32_t n, int32_t beats, int32_t bar_beats,
                                        int32_t mode, RandomState* state) {
  std::vector<int32_t> positions;
  if (beats <= 0 || n <= 0) return positions;
  const float per_beat = float(n) / float(beats);
  int32_t level = 1;
  if (per_beat >= 0.5f && (mode & 1) != 0) level = 2;
  if (per_beat >= 1.5f && (mode & 2) != 0) level = 3;
  if (per_beat >= 2.5f && (mode & 4) != 0) level = 4;
  const int32_t per_beat_cells = 1 << (level - 1);
  // Multiplied in 64 bits, since up to eight cells per beat could overflow 32 bits for a large
  // beat count.
  const int64_t cells64 = int64_t(beats) * per_beat_cells;
  const int32_t cells = int32_t(std::min<int64_t>(cells64, INT32_MAX));
  // A cell can win only once, so more events than cells cannot be placed.
  n = std::min(n, cells);
  std::vector<float> scores(static_cast<size_t>(cells));
  for (int32_t c = 0; c < cells; c++) {
    const int32_t beat = c / per_beat_cells;
    const int32_t within = c % per_beat_cells;
    float weight = 0.0f;
    if (within == 0) {
      if (bar_beats == 3)
        weight = kWeights3[0][beat % 3];
      else if (bar_beats == 4)
        weight = kWeights4[0][beat % 4];
      else
        weight = beat % std::max(bar_beats, 1) == 0 ? 0.8f : 0.5f;
    } else if (level == 2) {
      weight = 0.4f;
    } else if (level == 3) {
      weight = within == 2 ? 0.4f : 0.3f;
    } else {
      weight = within == 2 || within == 6 ? 0.4f : within == 4 ? 0.3f : 0.2f;
    }
    // The weight scales the draw rather than adding to it, so a cell weighted 0.4 can score at
    // most about 0.4 while a strong beat can reach 0.8. Weak cells can still beat strong ones that
    // draw low.
    scores[size_t(c)] = RandomFloat(state) * weight;
  }
  // No weight exceeds 0.8, so a score of 1.0 puts the phrase start ahead of the other cells.
  if ((mode & kFirstCellWins) != 0 && cells > 0) scores[0] = 1.0f;
  // Highest score above 0 first; once none is left, cell 0 again.
  std::vector<int32_t> winners = WinningCells(scores, n, 0.0f);
  while (int32_t(winners.size()) < n) winners.push_back(0);
  const int32_t cell_ticks = kTicksPerQuarter / per_beat_cells;
  for (int32_t c : winners) positions.push_back(c * cell_ticks);
  // Winners arrive by score; callers add events in time order.
  std::sort(positions.begin(), positions.end());
  return positions;
}

// Choices count from 1 here, while the stress parameter counts from 0, hence the +1 at the call.
// For choice 3, position 256 is strong, 384 medium and 320 weak.
uint8_t GenericRhythmStress(int32_t position, int32_t choice) {
  const bool on_beat = position % kTicksPerQuarter == 0;
  switch (choice) {
    case 2:
      return on_beat ? PhraseNoteEvent::kStrongAccent : PhraseNoteEvent::kMediumAccent;
    case 3:
      return on_beat                                  ? PhraseNoteEvent::kStrongAccent
             : position % kTicksPerQuarter == 128 ? PhraseNoteEvent::kMediumAccent
                                                      : PhraseNoteEvent::kWeakAccent;
    default:
      return PhraseNoteEvent::kStrongAccent;
  }
}

void GenerateGenericRhythm(PhraseProcessor* processor, PhraseInstance* instance,
                           HarmonyContext* context) {
  if (instance == nullptr) return;
  const int32_t L = WorkingLength(processor, instance);
  PhraseNoteList& rhythm = instance->GetPhraseDef().rhythm_notes;
  rhythm.Clear(L);
  const int32_t beats = L / kTicksPerQuarter;
  const float density = ParamFloat(processor, 0, instance, 0.0f, 4.0f);
  const int32_t phints = ParamInt(processor, 1, instance, 0, 3);
  const int32_t stress = ParamInt(processor, 2, instance, 0, 2);
  RandomState state = SeededState(processor, 0);
  // Shorter than a beat there is no cell to take: an empty list.
  if (beats == 0) return;
  // The small addition keeps a product just below a whole number from losing an event: density 1.0
  // over 4 beats gives floor(4.08) = 4. Density 0 still yields one event.
  const int32_t n = std::max(1, int32_t(std::floor((density + 0.02f) * float(beats))));
  // The shift turns the placement choice into nested permissions: 0 gives no finer grid, 1 gives
  // mask 1, 2 gives 3 and 3 gives 7. Allowing a fine grid therefore also allows the coarser ones.
  const int32_t mode = kFirstCellWins | ((1 << phints) - 1);
  const std::vector<int32_t> positions =
      GenericRhythmPlace(n, beats, BarBeats(context), mode, &state);
  processor->EnsureParamSeeds(2);
  for (int32_t position : positions)
    rhythm.AddEvent(RhythmEvent(position, 0, 0, GenericRhythmStress(position, stress + 1)));
  // Has to follow the last AddEvent, since the events were added without a length.
  rhythm.TimeEdits().MakeLegato();
}

void DescribeProbabilisticRhythm(PhraseProcessor* processor) {
  processor->name = "Probabilistic Rhythm";
  processor->kind_flags = 0;
  processor->run = GenerateProbabilisticRhythm;
  AddOptionParam(processor, "division", "Division|1/16|1/8|1/4|2/4|3/4|4/4|6/4|8/4",
                 "Division for placing note events.", kControlChoice, 7, 1);
  AddSliderParam(processor, "density", "Density",
                 "Density is the number of notes per division.\nThe division is specified above.",
                 "%0F %%", 1, 0, 1, "0", "100%", 0.65f);
  // The value weighs the expected pattern: the slider runs from 1 at the
  // left ("Expected") down to 0 ("Random").
  AddSliderParam(processor, "randomness", "Randomness",
                 "Distribution of notes from random to expected.", "%0R %%", kParamOutsideCurve,
                 1, 0, "Expected", "Random", 0.65f);
  AddOptionParam(processor, "stresslevels",
                 "Musical Stress|Strong|Strong+Medium|Strong+Medium+Weak|Medium+Weak", "",
                 kControlChoice, 3, 1);
}

void GenerateProbabilisticRhythm(PhraseProcessor* processor, PhraseInstance* instance,
                                 HarmonyContext* context) {
  if (instance == nullptr) return;
  const int32_t L = WorkingLength(processor, instance);
  PhraseNoteList& rhythm = instance->GetPhraseDef().rhythm_notes;
  rhythm.Clear(L);
  const int32_t division = ParamInt(processor, 0, instance, 0, 7);
  const float density = ParamFloat(processor, 1, instance, 0.0f, 1.0f);
  // The cap leaves at least 4 percent of chance in each weight, so the seeds still matter at the
  // \"Expected\" end of the slider.
  const float expected = std::min(ParamFloat(processor, 2, instance, 0.0f, 1.0f), kMaxExpected);
  const int32_t stress = ParamInt(processor, 3, instance, 0, 3);
  if (L == 0) return;
  const int32_t c = kProbabilisticCells[division];
  // A phrase shorter than one cell still gets a cell, and so a note at its start. With 1024 ticks
  // and division 1 there are 8 cells of 128, and density 0.65 gives floor(0.67 * 8) = 5 events.
  const int32_t cells = std::max(1, L / c);
  const int32_t events = std::max(1, int32_t(std::floor((density + 0.02f) * float(cells))));
  RandomState state = SeededState(processor, 2);
  std::vector<float> weights = BlendedWeights(cells, BarBeats(context), division, expected, &state);
  // Blended weights stay well below 2, so cell 0 wins whatever was drawn. It is overwritten after
  // the blending, so its draw is still consumed and the other cells keep theirs.
  weights[0] = kFirstCellWeight;
  // Winners come in weight order; the list wants them in time order.
  std::vector<int32_t> winners = WinningCells(weights, events, -1.0f);
  std::sort(winners.begin(), winners.end());
  for (int32_t i : winners)
    rhythm.AddEvent(RhythmEvent(i * c, 0, 0, ProbabilisticLevel(stress, weights[size_t(i)])));
  rhythm.TimeEdits().MakeLegato();
}

// The same scoring as the phrase generator, but with the settings passed in and only the seeds
// taken from the processor. `count` is the number of events rather than a density, and `stress`
// counts from 1, hence the subtraction below. A count above the number of cells simply fills the
// cells.
void BuildProbabilisticRhythm(PhraseProcessor* processor, NoteList* list, int32_t beats,
                              int32_t count, int32_t division, float weight, int32_t stress) {
  if (processor == nullptr || list == nullptr || list->length <= 0) return;
  list->MakeEmpty();
  division = std::clamp(division, 0, 7);
  const float expected = std::min(ClampValue(weight, 0.0f, 1.0f), kMaxExpected);
  const int32_t c = kProbabilisticCells[division];
  const int32_t cells = std::max(1, std::min(list->length, kMaxWorkingLength) / c);
  const int32_t events = std::max(1, count);
  RandomState state = SeededState(processor, 2);
  std::vector<float> weights = BlendedWeights(cells, beats, division, expected, &state);
  weights[0] = kFirstCellWeight;
  int32_t id = 1;
  // Ids follow the winning order, not time: cell 0 gets id 1 and the next heaviest cell id 2,
  // wherever it lies.
  for (int32_t i : WinningCells(weights, events, 0.0f)) {
    // The level byte's accent code as the signed value it stands for.
    const float code = float(int32_t(ProbabilisticLevel(stress - 1, weights[size_t(i)])) - 256);
    AppendBuiltNote(list, i * c, 0, code, id++);
  }
  // The winners were appended by weight, so they need sorting before lengths can be drawn from one
  // note to the next.
  list->SortByPosition();
  list->MakeLegato();
}

void DescribeRetroRhythm(PhraseProcessor* processor) {
  processor->name = "Retro Rhythm";
  processor->kind_flags = PhraseProcessor::kKindKeepsHistory;
  processor->run = GenerateRetroRhythm;
  // Bit i of the value enables entry i of the list; 31 switches on all five.
  AddOptionParam(processor, "insert",
                 "Patterns|One note on beat|Two notes, 16th note before and after beat|Two "
                 "notes, 8th note before and after beat|Two notes, 16th note before and a note on "
                 "beat|Two notes, 8th note before and a note on beat",
                 "Specify the possible patterns to insert to each beat", kControlBitSet6, 31, 31);
  AddOptionParam(processor, "length", "Note Length|Short|Medium|Long", "Specify note length",
                 kControlChoice, 2, 1);
}

void GenerateRetroRhythm(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext*) {
  if (instance == nullptr) return;
  const int32_t L = WorkingLength(processor, instance);
  PhraseNoteList& rhythm = instance->GetPhraseDef().rhythm_notes;
  rhythm.Clear(L);
  const int32_t t = ParamInt(processor, 0, instance, 0, 31);
  constexpr int32_t kDivisors[] = {12, 8, 6};
  // The divisor sets both note lengths: 12 gives 64 and 32 ticks, 8 gives 96 and 48, 6 gives 128
  // and 64.
  const int32_t g = kDivisors[ParamInt(processor, 1, instance, 0, 2)];
  int32_t enabled[5];
  int32_t k = 0;
  for (int32_t bit = 0; bit < 5; bit++)
    if ((t & (1 << bit)) != 0) enabled[k++] = bit;
  // With no pattern enabled the plain note on the beat is used, so the draw below always has at
  // least one choice.
  if (k == 0) enabled[k++] = 0;
  RandomState state = SeededState(processor, 0);
  const int32_t long_note = 768 / g;
  const int32_t short_note = 384 / g;
  // Collected first and appended in time order (equal starts in the order
  // they came): the wrapped events of the first beat lie at the end.
  std::vector<std::pair<int32_t, int32_t>> placed;
  std::set<int32_t> onsets;
  // The onset is recorded even for unconditional notes, so that a later conditional one at the
  // same tick is dropped.
  auto add = [&](int32_t at, int32_t length, bool unless_taken) {
    if (unless_taken && onsets.count(at) != 0) return;
    onsets.insert(at);
    placed.push_back({at, length});
  };
  // A remainder shorter than a beat gets no pattern of its own, and a phrase below one beat stays
  // empty.
  for (int32_t i = 0; i < L / kTicksPerQuarter; i++) {
    const int32_t t0 = i * kTicksPerQuarter;
    const int32_t pattern = enabled[PickIndex(k, RandomFloat(&state))];
    // The first beat has nothing before it, so its early note wraps to the end of the phrase, as
    // if the phrase were looped: with 1024 ticks it lands on 960 or 896.
    const int32_t sixteenth_before = i == 0 ? L - 64 : t0 - 64;
    const int32_t eighth_before = i == 0 ? L - 128 : t0 - 128;
    switch (pattern) {
      case 0:
        add(t0, long_note, false);
        break;
      case 1:
        add(t0 + 64, short_note, false);
        add(sixteenth_before, short_note, false);
        break;
      case 2:
        // Neighbouring beats can ask for the same tick: the note after beat 0 lies at 128, and so
        // does the eighth before beat 1. Only the first is kept.
        add(t0 + 128, short_note, true);
        add(eighth_before, short_note, true);
        break;
      case 3:
        add(t0, long_note, false);
        add(sixteenth_before, short_note, false);
        break;
      default:
        add(t0, long_note, false);
        add(eighth_before, short_note, true);
        break;
    }
  }
  std::stable_sort(placed.begin(), placed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [at, length] : placed)
    rhythm.AddEvent(RhythmEvent(at, length, 0, PhraseNoteEvent::kStrongAccent));
}

void DescribeSmoothRhythm(PhraseProcessor* processor) {
  processor->name = "Smooth Rhythm";
  processor->kind_flags = PhraseProcessor::kKindKeepsHistory;
  processor->run = GenerateSmoothRhythm;
  AddOptionParam(processor, "smallestdur", "Shortest Note Length|1/32|1/16|1/8|1/4|2/4|4/4",
                 "Specify shortest allowed note length in the pattern.\nThis length should be "
                 "smaller than 'longest note length'.",
                 kControlChoice, 5, 2);
  AddOptionParam(processor, "longestdur", "Longest Note Length|1/16|1/8|1/4|2/4|4/4|8/4",
                 "Specify longest allowed note length in the pattern.\nThis length should be "
                 "bigger than 'shortest note length'.",
                 kControlChoice, 5, 3);
  AddOptionParam(processor, "allow121", "Allow 1:2:1 Division",
                 "When enabled, 4 quarter notes can be divided into 1/4+1/2+1/4.\nThis is valid "
                 "to other durations, e.g. dividing 2/4 into 1/8+1/4+1/8, etc.",
                 kControlSwitch, 1, 0);
}

// Each next length is the current one or a neighbour in kLengths, and must not exceed what
// MetricWeight reports for the position reached. Throughout, lo, hi, h and w are indices into
// kLengths, not ticks.
void GenerateSmoothRhythm(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext*) {
  if (instance == nullptr) return;
  constexpr int32_t kLengths[] = {32, 64, 128, 256, 512, 1024, 2048};
  const int32_t L = WorkingLength(processor, instance);
  PhraseNoteList& rhythm = instance->GetPhraseDef().rhythm_notes;
  rhythm.Clear(L);
  int32_t lo = ParamInt(processor, 0, instance, 0, 5);
  // The list of longest lengths starts one entry later, at 1/16, so its choice is shifted by one.
  // The defaults 2 and 3 give indices 2 and 4, that is 128 to 512 ticks.
  int32_t hi = ParamInt(processor, 1, instance, 0, 5) + 1;
  // Shortest set above longest: the two bounds swap roles.
  if (lo > hi) std::swap(lo, hi);
  const bool alternate = ParamInt(processor, 2, instance, 0, 1) != 0;
  RandomState state = SeededState(processor, 0);
  const float x = RandomFloat(&state);
  // Spreads the draw over the permitted indices: with lo 2, hi 4 and x 0.5 it is 2 + int(1.5) = 3,
  // a first note of 256 ticks.
  int32_t h = x > 0.99f ? hi : x < 0.0f ? lo : lo + int32_t(float(hi - lo + 1) * x);
  h = std::min(h, hi);
  for (int32_t o = 0; o < L;) {
    rhythm.AddEvent(RhythmEvent(o, kLengths[h], kRhythmMiddleC, PhraseNoteEvent::kStrongAccent));
    const int32_t u = o + kLengths[h];
    const int32_t v = MetricWeight(u, alternate);
    // A metric weight that matches no table entry counts as the shortest length.
    int32_t w = 0;
    for (int32_t i = 0; i < 7; i++)
      if (kLengths[i] == v) w = i;
    int32_t candidates[3];
    int32_t count = 0;
    // With h at 3, w at 3 and bounds 2 to 4, the candidates are 2 and 3; index 4 is too long for
    // that position.
    if (h > lo && w >= h - 1) candidates[count++] = h - 1;
    if (w >= h) candidates[count++] = h;
    if (h < hi && w >= h + 1) candidates[count++] = h + 1;
    // Drawn even when there is no candidate, so each note consumes exactly one number. In that
    // case the previous length is kept.
    const float pick = RandomFloat(&state);
    if (count > 0) h = candidates[PickIndex(count, pick)];
    o = u;
  }
}
