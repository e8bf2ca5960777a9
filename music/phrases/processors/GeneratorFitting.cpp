/*
 * Picks parameter values that make a rhythm generator produce at least a wanted number of notes,
 * and fills a descriptor's own notes from note lists. FitRhythmToNoteCount chooses a routine by
 * the generator's name: some compute the values from length and count, others run a separate
 * descriptor over a grid of settings, so the one being fitted only receives the winning values.
 * The PhraseProcessor members at the end render and replace the own notes and redraw two pattern
 * generators.
 */
#include "music/phrases/processors/GeneratorFitting.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "framework/app/PClock.h"
#include "framework/support/Random.h"
#include "music/notes/TimeSignature.h"
#include "music/phrases/harmony/HarmonyContext.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/BuiltinGenerators.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {

constexpr int32_t kTicksPerBeat = 256;
constexpr int32_t kMinRhythmLength = 64;
constexpr int32_t kOnsetTolerance = 16;
constexpr int32_t kOwnNoteFlags = PhraseNoteEvent::kGeneratedAbsolute;
constexpr int32_t kRhythmNote = 60;

// Divisions of "Simple Divisions" by index; the triplets are never chosen.
constexpr int32_t kDivisions[] = {1024, 768, 680, 512, 384, 340, 256, 192, 170, 128,
                                  96,   85,  64,  48,  42,  32,  24,  21,  16};
constexpr bool IsTripletDivision(int32_t k) {
  // These indexes hold 680, 340, 170, 85, 42 and 21, so the list above and these numbers must
  // change together.
  return k == 2 || k == 5 || k == 8 || k == 11 || k == 14 || k == 17;
}

// Skips a parameter the generator does not have. SetParamValue clamps its index, so without the
// check the value would overwrite the last parameter.
void Set(PhraseProcessor* p, int32_t index, float value) {
  if (index < p->CountParams()) p->SetParamValue(index, value);
}

// The scratch phrase and harmony that trials run in, reused across trials.
class TrialBench {
 public:
  TrialBench(const char* name, int32_t length)
      : generator_(CreateGeneratorByName(name)), length_(length) {
    context_.SetDefault();
  }
  PhraseProcessor* Generator() { return generator_.get(); }
  // The notes one run makes: rhythm generators write the rhythm notes.
  int32_t Run() {
    // Both lists are emptied before each run, so notes left by the previous trial cannot be
    // counted.
    instance_.SetLength(length_);
    instance_.phrase_def.rhythm_notes.Clear(length_);
    instance_.phrase_def.notes.Clear(length_);
    generator_->Run(&instance_, &context_);
    const PhraseNoteList& rhythm = instance_.phrase_def.rhythm_notes;
    const PhraseNoteList& notes = instance_.phrase_def.notes;
    return Count(rhythm.CountEvents() > 0 ? rhythm : notes);
  }

 private:
  static int32_t Count(const PhraseNoteList& list) {
    int32_t n = 0;
    for (int32_t i = 0; i < list.CountEvents(); i++) n += list.EventAt(i).IsDeleted() ? 0 : 1;
    return n;
  }

  std::unique_ptr<PhraseProcessor> generator_;
  int32_t length_;
  PhraseInstance instance_;
  HarmonyContext context_;
};

// The best qualifying trial so far: the fewest notes at or above the count.
struct Best {
  int32_t wanted;
  int32_t excess = -1;
  // A tie is refused, so trials run in order of preference. With 5 wanted, 8 notes are taken, then
  // 6; another 6 is refused, and so is 4.
  bool Offer(int32_t n) {
    if (n < wanted) return false;
    if (excess >= 0 && n - wanted >= excess) return false;
    excess = n - wanted;
    return true;
  }
  bool Found() const { return excess >= 0; }
};

// Needs no trial, only length / division. For 1024 ticks and 5 notes, 256 gives 4 and is too few,
// while 192 gives 5 and wins with index 7.
void FitSimpleDivisions(PhraseProcessor* p, int32_t length, int32_t count) {
  int32_t chosen = 0, best = -1;
  for (int32_t k = 0; k < int32_t(std::size(kDivisions)); k++) {
    if (IsTripletDivision(k)) continue;
    const int32_t events = length / kDivisions[k];
    if (events < count) continue;
    if (best < 0 || events - count < best) {
      best = events - count;
      chosen = k;
    }
  }
  Set(p, 0, float(chosen));
}

// Tries each value from 1 to 255; the lowest wins a tie. The parameter stays as it was when no run
// reaches the count.
void FitToggleDivisions(PhraseProcessor* p, int32_t length, int32_t count) {
  TrialBench bench(p->name.Text(), length);
  Best best{count};
  int32_t chosen = 0;
  for (int32_t toggle = 1; toggle <= 255; toggle++) {
    Set(bench.Generator(), 0, float(toggle));
    if (best.Offer(bench.Run())) chosen = toggle;
  }
  if (best.Found()) Set(p, 0, float(chosen));
}

// Runs 19 triples with 16 beat values each, 304 trials. An entry further down either table is
// taken only when it comes closer than everything tried before it.
void FitPolyrhythm(PhraseProcessor* p, int32_t length, int32_t count) {
  static const int32_t kTriples[][3] = {{3, 2, 1}, {4, 3, 1}, {5, 2, 1}, {5, 3, 1}, {5, 4, 1},
                                        {5, 4, 3}, {6, 4, 1}, {6, 4, 5}, {8, 3, 1}, {8, 5, 1},
                                        {8, 6, 1}, {1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {4, 1, 1},
                                        {5, 1, 1}, {6, 1, 1}, {7, 1, 1}, {8, 1, 1}};
  static const int32_t kBeats[] = {4, 3, 2, 1, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  TrialBench bench(p->name.Text(), length);
  Best best{count};
  const int32_t* chosen = nullptr;
  int32_t chosen_beats = 0;
  for (const auto& triple : kTriples) {
    for (int32_t i = 0; i < 3; i++) Set(bench.Generator(), i, float(triple[i]));
    for (int32_t beats : kBeats) {
      Set(bench.Generator(), 3, float(beats));
      if (best.Offer(bench.Run())) {
        chosen = triple;
        chosen_beats = beats;
      }
    }
  }
  if (chosen == nullptr) return;
  for (int32_t i = 0; i < 3; i++) Set(p, i, float(chosen[i]));
  Set(p, 3, float(chosen_beats));
}

// Each row is three pairs. In the blocks the second value of a pair runs from 0 to one below the
// first, which gives 67 rows; the five single rows make it 72.
std::vector<std::array<int32_t, 6>> InterferenceSextets() {
  std::vector<std::array<int32_t, 6>> rows;
  const int32_t blocks[][3] = {{3, 2, 0}, {4, 3, 0}, {4, 3, 2}, {5, 2, 0}, {5, 3, 0}};
  for (const auto& b : blocks)
    for (int32_t p = 0; p < b[0]; p++)
      for (int32_t q = 0; q < b[1]; q++)
        for (int32_t r = 0; r < std::max(b[2], 1); r++) rows.push_back({b[0], p, b[1], q, b[2], r});
  rows.push_back({5, 0, 3, 0, 2, 0});
  rows.push_back({5, 0, 4, 0, 0, 0});
  rows.push_back({5, 0, 4, 0, 2, 0});
  rows.push_back({5, 0, 4, 0, 3, 0});
  rows.push_back({7, 0, 2, 0, 0, 0});
  return rows;
}

void FitInterference(PhraseProcessor* p, int32_t length, int32_t count) {
  TrialBench bench(p->name.Text(), length);
  Best best{count};
  std::array<int32_t, 6> chosen{};
  int32_t chosen_width = -1;
  for (const auto& row : InterferenceSextets()) {
    for (int32_t i = 0; i < 6; i++) Set(bench.Generator(), i, float(row[size_t(i)]));
    for (int32_t width = 0; width <= 4; width++) {
      Set(bench.Generator(), 6, float(width));
      if (best.Offer(bench.Run())) {
        chosen = row;
        chosen_width = width;
      }
    }
  }
  if (chosen_width < 0) return;
  for (int32_t i = 0; i < 6; i++) Set(p, i, float(chosen[size_t(i)]));
  Set(p, 6, float(chosen_width));
}

// Works from notes per beat: 6 notes in 1024 ticks are 1.5, which goes into parameter 0 as it is
// and selects 2 in parameter 1.
void FitGenericRhythm(PhraseProcessor* p, int32_t length, int32_t count) {
  const float h = float(kTicksPerBeat) / float(length) * float(count);
  Set(p, 0, h);
  Set(p, 1, h < 0.5f ? 0.0f : h < 1.5f ? 1.0f : h < 2.5f ? 2.0f : 3.0f);
}

// Works from notes per beat and leaves division 2 when that density is below 0.25 or from 0.75 up.
// One note in 2048 ticks is 0.125; doubled it is 0.25, still not above the limit, so four times
// the density, 0.5, goes with division 5.
void FitProbabilisticRhythm(PhraseProcessor* p, int32_t length, int32_t count) {
  const float h = float(kTicksPerBeat) / float(length) * float(count);
  float division = 2, density = h;
  if (h < 0.25f) {
    if (2 * h > 0.25f) {
      division = 3;
      density = 2 * h;
    } else if (4 * h > 0.25f) {
      division = 5;
      density = 4 * h;
    } else {
      division = 7;
      density = 8 * h;
    }
  } else if (h >= 0.75f) {
    if (h / 2 < 0.75f) {
      division = 1;
      density = h / 2;
    } else {
      division = 0;
      density = h / 4 >= 0.75f ? 1.0f : h / 4;
    }
  }
  Set(p, 0, division);
  Set(p, 1, density);
}

// First guesses one, two or four steps a beat, the coarsest grid with more steps than notes: 5
// notes in 1024 ticks give 8 steps and division 1. Unless that gives the exact count, 1395
// combinations of division, steps and density are tried.
void FitEuclidean(PhraseProcessor* p, int32_t length, int32_t count) {
  TrialBench bench(p->name.Text(), length);
  PhraseProcessor* g = bench.Generator();
  const int32_t beats = length >> 8;
  int32_t steps = -1, division = 0;
  if (count < beats) {
    steps = beats;
  } else if (count < 2 * beats) {
    steps = 2 * beats;
    division = 1;
  } else if (count < 4 * beats) {
    steps = 4 * beats;
    division = 2;
  }
  if (steps >= 0) {
    Set(g, 0, float(steps));
    Set(g, 1, float(count));
    Set(g, 4, float(division));
    if (bench.Run() == count) {
      Set(p, 0, float(steps));
      Set(p, 1, float(count));
      Set(p, 4, float(division));
      return;
    }
  }
  Best best{count};
  int32_t chosen[3] = {-1, 0, 0};
  for (int32_t d = 0; d <= 2; d++) {
    Set(g, 4, float(d));
    for (int32_t s = 2; s <= 31; s++) {
      Set(g, 0, float(s));
      for (int32_t density = 1; density < s; density++) {
        Set(g, 1, float(density));
        if (best.Offer(bench.Run())) {
          chosen[0] = s;
          chosen[1] = density;
          chosen[2] = d;
        }
      }
    }
  }
  if (chosen[0] < 0) return;
  Set(p, 0, float(chosen[0]));
  Set(p, 1, float(chosen[1]));
  Set(p, 4, float(chosen[2]));
}

uint64_t FreshSeed() {
  return RandomUInt64() + (uint64_t(SystemTimeMicroseconds()) & 0xFFFFFFFFFFFFull);
}

// Each setting is run with 1000 fresh seed pairs, 20000 runs a call. The winning seeds are copied
// along with the values, because the same values with other seeds could give another number of
// notes.
void FitSmoothRhythm(PhraseProcessor* p, int32_t length, int32_t count) {
  static const int32_t kPairs[][2] = {{0, 0}, {1, 1}, {1, 2}, {2, 2}, {2, 3}, {3, 3},
                                      {3, 4}, {4, 4}, {4, 5}, {5, 5}, {0, 1}};
  constexpr int32_t kTrials = 1000;
  TrialBench bench(p->name.Text(), length);
  PhraseProcessor* g = bench.Generator();
  if (g->CountParams() == 0) return;
  Best best{count};
  int32_t chosen_pair = -1, chosen_allow = 0;
  uint64_t chosen_seed[2] = {0, 0};
  for (int32_t allow = 0; allow <= 1; allow++) {
    Set(g, 2, float(allow));
    for (int32_t pair = 1; pair <= 10; pair++) {
      Set(g, 0, float(kPairs[pair][0]));
      Set(g, 1, float(kPairs[pair][1]));
      for (int32_t trial = 0; trial < kTrials; trial++) {
        ProcessorParam* seeded = g->ParamAt(0);
        seeded->seed[0] = FreshSeed();
        seeded->seed[1] = FreshSeed();
        if (!best.Offer(bench.Run())) continue;
        chosen_pair = pair;
        chosen_allow = allow;
        chosen_seed[0] = seeded->seed[0];
        chosen_seed[1] = seeded->seed[1];
      }
    }
  }
  if (chosen_pair < 0 || p->CountParams() == 0) return;
  Set(p, 0, float(kPairs[chosen_pair][0]));
  Set(p, 1, float(kPairs[chosen_pair][1]));
  Set(p, 2, float(chosen_allow));
  p->ParamAt(0)->seed[0] = chosen_seed[0];
  p->ParamAt(0)->seed[1] = chosen_seed[1];
}

float GlobalPick() {
  return float(RandomUInt32() & 0x7FFF) * (1.0f / 32768.0f);
}

// Maps x onto an index: 5 values and x 0.5 give 2. A count of 0 gives index 0.
int32_t PickIndexOf(int32_t count, float x) {
  if (count <= 0) return 0;
  if (x > 0.999f) return count - 1;
  return std::clamp(int32_t(float(count) * x), 0, count - 1);
}

template <size_t N>
float Pick(const float (&values)[N]) {
  return values[PickIndexOf(int32_t(N), GlobalPick())];
}

// A pick of {0, -1, -2, -3, 1} (or the given list) where 1 means one of
// 2, 3, 4.
template <size_t N>
float PickExtension(const float (&values)[N]) {
  static const float kAbove[] = {2, 3, 4};
  const float v = Pick(values);
  return v == 1.0f ? Pick(kAbove) : v;
}

}  // namespace

void FitRhythmToNoteCount(PhraseProcessor* p, int32_t length, int32_t count) {
  // No length: every division and density would divide by it.
  if (p == nullptr || length <= 0) return;
  const char* name = p->name.Text();
  if (strcasecmp(name, kManualEditingName) == 0) return;
  if (strcmp(name, "Subdivision") == 0) {
    // Holds one less than the count: 4 notes store 3, and 0 or 1 note stores 0.
    Set(p, 1, count < 1 ? 0.0f : float(count - 1));
    return;
  }
  // From here at least one note is wanted, so a trial that makes none cannot qualify.
  count = std::max(count, 1);
  if (strcmp(name, "Simple Divisions") == 0)
    FitSimpleDivisions(p, length, count);
  else if (strcmp(name, "Toggle Divisions") == 0)
    FitToggleDivisions(p, length, count);
  else if (strcmp(name, "Polyrhythm") == 0)
    FitPolyrhythm(p, length, count);
  else if (strcmp(name, "Schillinger's Interference") == 0)
    FitInterference(p, length, count);
  else if (strcmp(name, "Generic Rhythm") == 0)
    FitGenericRhythm(p, length, count);
  else if (strcmp(name, "Probabilistic Rhythm") == 0)
    FitProbabilisticRhythm(p, length, count);
  else if (strcmp(name, "Euclidean Rhythm") == 0)
    FitEuclidean(p, length, count);
  else if (strcmp(name, "Smooth Rhythm") == 0)
    FitSmoothRhythm(p, length, count);
}

void FitRhythmToNoteCountScaled(PhraseProcessor* p, int32_t length, int32_t count, int32_t target) {
  length = std::max(length, kTicksPerBeat);
  if (target < 0) return;
  if (target == 0) {
    FitRhythmToNoteCount(p, length, count);
    return;
  }
  const float scaled = float(target) / float(length) * float(count);
  // Rounded up: 3 notes in 1024 ticks become 1.5 in 512 and are fitted as 2. The cap keeps the
  // conversion to int32_t in range.
  const int32_t c = std::max(1, int32_t(std::ceil(std::min(scaled, 1e9f))));
  FitRhythmToNoteCount(p, target, c);
  // A target below 256 stores 0 beats, which stands for the phrase's own length.
  if (p != nullptr) p->fixed_beats = target >> 8;
}

TArray<float> MakeValueList5(float a, float b, float c, float d, float e) {
  TArray<float> list;
  for (float v : {a, b, c, d, e}) list.Append(v);
  return list;
}

float PickRandomValue(const TArray<float>& list, RandomState* state) {
  const float x = state != nullptr ? RandomFloat(state) : GlobalPick();
  return list[PickIndexOf(list.CountItems(), x)];
}

// Copies each event that is not deleted, marks it absolute and zeroes its steps, semitones and
// octave. Without own notes the result has no events.
void PhraseProcessor::RenderOwnNotes(PhraseNoteList& out) const {
  out.Clear(-1);
  out.Clear(int32_t(std::clamp<int64_t>(int64_t(fixed_beats) * kTicksPerBeat, 0, INT32_MAX)));
  int64_t last_end = 0;
  for (int32_t i = 0; own_notes && i < own_notes->CountEvents(); i++) {
    PhraseNoteEvent e = own_notes->EventAt(i);
    if (e.IsDeleted()) continue;
    e.expression = 1.0f;
    e.start_offset = 0;
    e.flags = kOwnNoteFlags;
    e.note_index = 0;
    e.steps = 0;
    e.semitones = 0;
    e.octave = 0;
    last_end = std::max(last_end, e.End());
    out.AppendEvent(e);
  }
  // With no working length, a last end of 300 gives 512. The end is capped one beat below the
  // int32_t limit to leave room for rounding up.
  if (out.Length() == 0)
    out.SetLength(
        SnapTickUp(int32_t(std::min<int64_t>(last_end, INT32_MAX - kTicksPerBeat)), kTicksPerBeat));
}

void PhraseProcessor::SetInputNotes(const PhraseNoteList& notes, int32_t length) {
  own_notes = std::make_unique<PhraseNoteList>(notes);
  if (length >= 0) own_notes->SetLength(length);
}

void PhraseProcessor::SetRhythmFromNotes(PhraseNoteList& source, int32_t length) {
  SetRhythmFromNotesOf(source, length, -1);
}

// Writes each extracted hit on one fixed note, repeated by the pattern's length. The source must
// not be this descriptor's own notes, which are released before it is read. A source of length 0
// is itself changed to 64 ticks.
void PhraseProcessor::SetRhythmFromNotesOf(PhraseNoteList& source, int32_t length, int32_t note) {
  if (source.Length() == 0) source.SetLength(kMinRhythmLength);
  length = std::max(length, 0);  // no span to repeat over: the rhythm once
  own_notes = std::make_unique<PhraseNoteList>();
  own_notes->Clear(source.Length());
  PhraseNoteList rhythm;
  rhythm.Transfer().ExtractRhythm(source, kOnsetTolerance, false, int16_t(note));
  rhythm.SetLength(std::max(rhythm.Length(), kMinRhythmLength));
  if (rhythm.CountEvents() == 0) rhythm.AppendEvent(PhraseNoteEvent());
  int32_t last = 0;
  for (int32_t i = 1; i < rhythm.CountEvents(); i++)
    if (rhythm.EventAt(i).End() > rhythm.EventAt(last).End()) last = i;
  // Everything ends before tick 64, so the event that ends last is stretched to cover ticks 0 to
  // 64.
  if (rhythm.EventAt(last).End() < kMinRhythmLength) {
    rhythm.EventAt(last).start = 0;
    rhythm.EventAt(last).length = kMinRhythmLength;
  }
  // At least 64 by now, so the repeat loop below always moves forward.
  const int32_t period = rhythm.Length();
  fixed_beats = (length != 0 ? length : period) >> 8;
  for (int32_t i = 0; i < rhythm.CountEvents(); i++) {
    const PhraseNoteEvent& e = rhythm.EventAt(i);
    // Notes struck together make one hit; the first of them supplies length and level.
    if (i > 0 && e.start == rhythm.EventAt(i - 1).start) continue;
    if (length == 0) {
      own_notes->AppendEvent(
          PhraseNoteEvent::MakeAbsolute(e.start, e.length, kRhythmNote, e.level));
      continue;
    }
    // With a period of 1024 and a length of 2560, a hit at 256 comes again at 1280 and 2304.
    for (int64_t at = e.start; at < length; at += period)
      own_notes->AppendEvent(
          PhraseNoteEvent::MakeAbsolute(int32_t(at), e.length, kRhythmNote, e.level));
  }
}

void PhraseProcessor::RandomizePattern() {
  if (name == "Piano Chord Pattern Generator") {
    if (CountParams() == 0) return;
    // Parameter 0 is read as bits: 0x100 redraws the parameters from 1 to 9 set below, 0x80
    // redraws parameter 11, and 0x180 does both.
    const int32_t v = int32_t(GetParamConstant(0));
    if (v & 0x100) {
      static const float kPositions[] = {0, 1, 2, 3};
      static const float kExtensions[] = {0, -1, -2, -3, 1};
      Set(this, 1, Pick(kPositions));
      Set(this, 17, 0);
      float modes[30];
      for (int32_t i = 0; i < 30; i++) modes[i] = float(i);
      Set(this, 2, Pick(modes));
      for (int32_t k : {3, 5, 7, 9}) {
        float value = PickExtension(kExtensions);
        // Depends on the value just drawn for parameter 2, so that draw has to come first.
        if (k == 3 && CountParams() > 2 && GetParamConstant(2) > 13) value = 0;
        Set(this, k, value);
      }
    }
    if (v & 0x80) {
      float basses[23] = {0, -1, -2, -3, 1};
      for (int32_t i = 0; i < 18; i++) basses[5 + i] = float(-10 - i);
      Set(this, 11, PickExtension(basses));
    }
    return;
  }
  if (name == "Strum Pattern Generator") {
    if (CountParams() == 0) return;
    static const int32_t kShifts[] = {25, 20, 15, 10, 5, 0};
    int32_t largest[6] = {};
    // The tick of a point serves as a packed word here: six fields, 5 bits apart, of which the low
    // 3 bits are read.
    for (int32_t k = 0; k < ParamPointCount(0); k++) {
      const int32_t tick = ParamPointAt(0, k).tick;
      for (int32_t f = 0; f < 6; f++) largest[f] = std::max(largest[f], (tick >> kShifts[f]) & 7);
    }
    // A field that is 0 in every point gets all five of its bits set. If only the last field is in
    // use, the mask is 0x3FFFFFE0. The points must still be there for this, so they are cleared
    // afterwards.
    int32_t mask = 0;
    for (int32_t f = 0; f < 6; f++) {
      mask <<= 5;
      if (largest[f] == 0) mask += 31;
    }
    params[0].width = mask;
    ClearParamEnvelope(0);
    ReseedParams();
  }
}
