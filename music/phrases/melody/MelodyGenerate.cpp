/*
 * Draws new melodies: Generate plans which motive numbers play for how many beats, turns the plan
 * into sections, makes the motives and then varies the sections. A motive gets its options from
 * the engine's ranges, then a rhythm, then pitches for the tick where it is first heard, which is
 * why sections come before motives. The same steps serve to redraw the rhythm or the pitches of
 * one motive. Random values come from the engine's state in rng_, so the order of draws is part of
 * the result: moving or adding one changes what a stored seed produces. An EngineDraws object must
 * be alive while rng_ is used.
 */
#include <algorithm>
#include <vector>

#include "music/phrases/melody/MelodyEngine.h"
#include "music/phrases/melody/detail/MelodyEngineDraws.h"
#include "music/phrases/melody/detail/MotiveMelody.h"
#include "music/phrases/melody/detail/SectionVariations.h"

namespace {

constexpr int32_t kFeelTriplets = 1;
constexpr int32_t kFeelShuffle = 2;
constexpr int32_t kFeelOffBeat = 3;
// The last attempt stands even if it still equals the rhythm to be avoided, so the loop always
// ends.
constexpr int32_t kRhythmAttempts = 11;
// Motive numbers of a plan entry are 4-bit fields.
constexpr int32_t kLargestPlanCount = 15;

struct PlanEntry {
  int32_t melody;
  int32_t rhythm;
  int32_t beats;  // a full integer: doubling may take it far past 255
};

// The motive number of entry i for the smaller of the two counts.
int32_t PlannedNumber(int32_t i, int32_t smaller, int32_t mode, RandomState* rng) {
  // With 3 motives for 6 entries, the first three entries get 1, 2, 3 in each mode. Mode 1 then
  // gives 1, 1, 2 (each number held for two entries), mode 2 draws at random, and the default
  // cycles through 1, 2, 3 again.
  if (smaller == 1) return 1;
  if (i < smaller) return i + 1;
  switch (mode) {
    case 1:
      return ((i - smaller) / 2) % smaller + 1;
    case 2:
      return int32_t(RandomFloatRange(0.0f, float(smaller), rng) + 1.0f);
    default:
      return i % smaller + 1;
  }
}

// Compares onsets and lengths and ignores pitches. Both lists are left sorted by position, so the
// caller's lists may be reordered.
bool SameRhythm(NoteList& a, NoteList& b) {
  if (a.length != b.length || a.CountEvents() != b.CountEvents()) return false;
  a.SortByPosition();
  b.SortByPosition();
  for (int32_t i = 0; i < a.CountEvents(); i++)
    if (a.EventAt(i).pos != b.EventAt(i).pos || a.EventAt(i).len != b.EventAt(i).len)
      return false;
  return true;
}

}  // namespace

int32_t MelodyEngine::BeatTicks() const { return time_signature.BeatLength(); }

int32_t MelodyEngine::CountForLength(const RhythmOptions& options, int32_t length) const {
  return options.EventCount(length, rhythm_feel);
}

// Draws from rng_ without opening an EngineDraws itself, so the caller must hold one.
void MelodyEngine::SetUpMotive(Motive& motive) {
  RandomState* r = &rng_;
  RhythmOptions& rhythm = motive.rhythm;
  rhythm.density = RandomFloatRange(density_min, density_max, r);
  rhythm.rhythm_type = rhythm_type;
  rhythm.float_param = probabilistic_param;
  rhythm.int_param = modern_random_param;
  rhythm.seed[0] = RandomNext(r);
  rhythm.seed[1] = RandomNext(r);
  MelodyOptions& melody = motive.melody;
  melody.repeat_probability = RandomFloatRange(repeat_probability_min, repeat_probability_max, r);
  melody.return_probability = RandomFloatRange(return_probability_min, return_probability_max, r);
  melody.step_preference = RandomFloatRange(step_preference_min, step_preference_max, r);
  melody.after_leap_rule = after_leap_rule;
  melody.start_degree_mask = start_degree_mask;
  melody.follow_harmony = follow_harmony;
  melody.harmony_flags = harmony_flags;
  // A pointer to the engine's own array, not a copy: the motive sees later changes of the harmony
  // and relies on the engine staying alive.
  melody.harmony = &harmony;
  melody.time_signature = time_signature;
  melody.spare = 0;
  // Both at 0 means that no range was set. The fallback of one 7-step octave each way is written
  // to the engine's members, so it lasts beyond this motive.
  if (lowest_step == 0 && highest_step == 0) {
    lowest_step = -7;
    highest_step = 7;
  }
  melody.lowest_step = lowest_step;
  melody.highest_step = highest_step;
  std::copy(leap_up_weights, leap_up_weights + kLeapWeights, melody.leap_up_weights);
  std::copy(leap_down_weights, leap_down_weights + kLeapWeights, melody.leap_down_weights);
  std::copy(degree_weights, degree_weights + kDegreeWeights, melody.degree_weights);
  melody.degrees_per_octave = scale_size;
  melody.seed[0] = RandomNext(r);
  melody.seed[1] = RandomNext(r);
}

// The caller owns the result. With a length of 0 the rhythm step is skipped and the list stays
// without notes, but the options are still set up and the melody seeds drawn.
Motive* MelodyEngine::NewGeneratedMotive(int32_t length, int32_t start_tick) {
  EngineDraws draws(*this);
  auto* motive = new Motive(new NoteList());
  SetUpMotive(*motive);
  motive->generated = 1;
  if (length != 0) {
    motive->notes->length = length;
    RhythmAttempts(CountForLength(motive->rhythm, length), *motive->notes, motive->rhythm, nullptr);
  }
  GenerateMelodyWithNewSeed(*motive->notes, motive->melody, start_tick);
  return motive;
}

// Needs an EngineDraws held by the caller. The wanted length is taken from `notes`, whose contents
// are replaced. Without `other` the first attempt is accepted; with it, attempts go on until the
// rhythm differs.
void MelodyEngine::RhythmAttempts(int32_t count, NoteList& notes, RhythmOptions& options,
                                  NoteList* other) {
  const int32_t length = notes.length;
  for (int32_t attempt = 0; attempt < kRhythmAttempts; attempt++) {
    notes.MakeEmpty();
    // `seed` keeps the start of the attempt that stands, while `working` is a separate copy handed
    // to the builder.
    options.seed[0] = RandomNext(&rng_);
    options.seed[1] = RandomNext(&rng_);
    options.working = {options.seed[0], options.seed[1]};
    // Triplets are built on a shortened grid, three units of 128 for every 512 ticks: 1024 ticks
    // give q = 4 and a length of 768, or six units. An odd quarter left over adds one unit.
    if (rhythm_feel == kFeelTriplets) {
      const int32_t q = length >> 8;
      notes.length = 128 * (3 * (q / 2) + q % 2);
    }
    BuildMotiveRhythm(notes, count, rhythm_feel == kFeelTriplets ? 3 : 4, options);
    switch (rhythm_feel) {
      case kFeelTriplets:
        for (int32_t i = 0; i < notes.CountEvents(); i++) {
          NoteEvent& e = notes.EventAt(i);
          const int64_t units = e.pos / 128;
          // Spreads the grid back over the full length: units 1, 2 and 3, at 128, 256 and 384, go
          // to 170, 340 and 512. The term 2 * (units / 3) makes up for 170 * 3 being only 510, so
          // the beats don't drift.
          e.pos = int32_t(std::clamp<int64_t>(170 * units + 2 * (units / 3) + (2 * (e.pos % 128)) / 3,
                                              INT32_MIN, INT32_MAX));
        }
        notes.length = length;
        break;
      case kFeelShuffle:
        for (int32_t i = 0; i < notes.CountEvents(); i++) {
          NoteEvent& e = notes.EventAt(i);
          // Delays the second eighth of each 256 ticks and shortens it by as much, so its end
          // stays put: position 128 with length 128 becomes 170 with length 86.
          if (e.pos % 256 == 128) {
            e.pos += 42;
            e.len = std::max(e.len - 42, 1);
          }
        }
        break;
      case kFeelOffBeat:
        notes.Shift(128);
        notes.RemoveMarked();
        break;
      default:
        break;
    }
    // Comes after the feel has moved the onsets, so that lengths are joined to the final
    // positions. Modern random rhythms keep their own lengths unless the limit asks for legato.
    if (!(options.rhythm_type == RhythmOptions::kModernRandom && note_length_limit != -1)) {
      notes.SortByPosition();
      notes.MakeLegato();
    }
    if (other == nullptr || !SameRhythm(notes, *other)) return;
  }
}

void MelodyEngine::GenerateMotiveRhythm(int32_t count, NoteList& notes, RhythmOptions& options,
                                        NoteList* other) {
  if (notes.length == 0) return;
  EngineDraws draws(*this);
  RhythmAttempts(count, notes, options, other);
}

void MelodyEngine::GenerateRhythmForLength(int32_t length, NoteList& notes, RhythmOptions& options,
                                           NoteList* other) {
  notes.length = length;
  if (length == 0) return;
  GenerateMotiveRhythm(CountForLength(options, length), notes, options, other);
}

// Stores the contour it produced beside the seeds, which lets ReplayContour put the same contour
// on other notes without drawing from the engine.
void MelodyEngine::GenerateMelodyWithNewSeed(NoteList& notes, MelodyOptions& options,
                                             int32_t start_tick) {
  EngineDraws draws(*this);
  options.seed[0] = RandomNext(&rng_);
  options.seed[1] = RandomNext(&rng_);
  options.working = {options.seed[0], options.seed[1]};
  options.contour = GenerateMotiveMelody(notes, options, start_tick);
}

int32_t MelodyEngine::ReplayContour(NoteList& notes, MelodyOptions& options, int32_t start_tick) {
  // Works from a copy of the text, since the options that hold the original are passed along to
  // the same call.
  const PString contour(options.contour);
  return ApplyMotiveContour(contour.Text(), notes, options, start_tick);
}

void MelodyEngine::TransferMelody(NoteList& rhythm, NoteList& melody, NoteList& out) {
  melody.MergeShape(out, rhythm, 1);
}

void MelodyEngine::TransferRhythmPattern(const NoteList& rhythm, const NoteList& melody,
                                         NoteList& out, bool keep_shorter) {
  melody.ApplyRhythm(out, rhythm, keep_shorter);
}

// Pitches depend on the tick they are chosen for, so a motive is placed at the first section using
// it, or at 0 when none does.
int32_t MelodyEngine::StartOfMotive(int32_t number) const {
  const MotiveSection* s = FindSectionOfMotive(number);
  return s != nullptr ? SectionStart(s) : 0;
}

void MelodyEngine::RegenerateMotiveRhythm(int32_t number) {
  Motive* motive = number >= 1 ? MotiveAt(number) : nullptr;
  if (motive == nullptr) return;
  EngineDraws draws(*this);
  NoteList skeleton;
  motive->notes->ClusterOnsets(skeleton, 8);
  const int32_t length = motive->notes->length;
  // A generated motive takes its note count from its density; another one keeps the number of
  // onsets it has now. The skeleton also serves as the rhythm the new one must differ from.
  const int32_t count = motive->generated != 0 ? CountForLength(motive->rhythm, length)
                                                : skeleton.CountOnsets();
  NoteList rhythm(length);
  if (length != 0) RhythmAttempts(count, rhythm, motive->rhythm, &skeleton);
  NoteList merged;
  // Combines the old notes with the new rhythm in a separate list, as the motive's own notes are
  // the source of the merge.
  motive->notes->MergeShape(merged, rhythm, 1);
  *motive->notes = merged;
}

void MelodyEngine::RegenerateMotiveMelody(int32_t number) {
  Motive* motive = number >= 1 ? MotiveAt(number) : nullptr;
  if (motive == nullptr) return;
  NoteList skeleton;
  motive->notes->ClusterOnsets(skeleton, 8);
  // The pitches are set on the clustered onsets, and that list then replaces the motive's notes.
  GenerateMelodyWithNewSeed(skeleton, motive->melody, StartOfMotive(number));
  *motive->notes = skeleton;
}

void MelodyEngine::Generate(int32_t length, int32_t melody_count, int32_t rhythm_count,
                            const Scale* scale) {
  EngineDraws draws(*this);
  sections.MakeEmpty();
  selected_section = nullptr;
  rendered.MakeEmpty();
  motives.MakeEmpty();
  if (scale != nullptr) SetScale(scale);
  if (melody_count > 0) melody_motive_count = melody_count;
  if (rhythm_count > 0) rhythm_motive_count = rhythm_count;
  // A stored count below 1 would give a plan without entries.
  if (melody_motive_count < 1 || rhythm_motive_count < 1) melody_motive_count = rhythm_motive_count = 2;
  // A stored beat byte of 128 or more reads as a negative count.
  if (time_signature.beats <= 0) time_signature = TimeSignature{4, 4};
  const int32_t beat = BeatTicks();
  const int32_t total_beats = length / beat;
  // A length shorter than one beat leaves the engine without sections and motives, and plan_mode
  // does not move on.
  if (total_beats <= 0) return;

  const int32_t a = std::min(melody_motive_count, kLargestPlanCount);
  const int32_t b = std::min(rhythm_motive_count, kLargestPlanCount);
  const int32_t n = std::max(a, b);
  std::vector<PlanEntry> plan(size_t(n), PlanEntry{0, 0, 0});
  for (int32_t i = 0; i < n; i++) {
    if (a == b) {
      plan[i].melody = plan[i].rhythm = i + 1;
    } else if (b < a) {
      plan[i].melody = i + 1;
      plan[i].rhythm = PlannedNumber(i, b, plan_mode, &rng_);
    } else {
      plan[i].rhythm = i + 1;
      plan[i].melody = PlannedNumber(i, a, plan_mode, &rng_);
    }
    // Keeps the numbers within the 4-bit field of a plan entry; the counts above are capped at 15
    // to fit it.
    plan[i].melody &= 0xF;
    plan[i].rhythm &= 0xF;
  }
  // Successive calls step through the modes of PlannedNumber, so repeated generation with the same
  // counts spreads the motives differently.
  if (plan_mode_count > 0) plan_mode = (plan_mode + 1) % plan_mode_count;

  int64_t k = time_signature.beats;
  bool extend = true;
  // Fits the beats per entry to the length. Four entries of 4 beats in 8 beats are halved to 2
  // each; two entries of 4 in 64 fill just an eighth, so they double to 8.
  if (n * k > total_beats) {
    while (k >= 2 && n * k > total_beats) k /= 2;
    if (n * k > total_beats) {
      // One beat each is still too long: cut the plan where it runs out.
      int64_t before = 0;
      for (int32_t i = 0; i < n; i++) {
        if (before + k > total_beats) {
          plan[i].beats = int32_t(total_beats - before);
          plan.resize(size_t(i) + 1);
          break;
        }
        plan[i].beats = int32_t(k);
        before += k;
      }
      extend = false;
    }
  } else if (n * k < total_beats) {
    while (float(n * k) / float(total_beats) <= 0.125f) k *= 2;
  }
  if (extend) {
    for (PlanEntry& e : plan) e.beats = int32_t(k);
    // The picks come from the first plan, so a motive that has already been repeated is not more
    // likely to be chosen again.
    const std::vector<PlanEntry> kept(plan);
    auto sum = [&plan] {
      int64_t s = 0;
      for (const PlanEntry& e : plan) s += e.beats;
      return s == 0 ? int64_t(4) : s;
    };
    // Inserts copies at random places until less than one bar is left. With entries of 8 beats, 4
    // beats to the bar and 36 beats in all, the sum goes 8, 16, 24, 32 and 40; the overshoot is
    // trimmed below.
    for (int64_t s = sum(); total_beats - s >= time_signature.beats; s = sum()) {
      const int32_t i = std::clamp(RandomIntRange(0, n, &rng_), 0, n - 1);
      const int32_t count = int32_t(plan.size());
      const int32_t j = RandomIntRange(0, count + 1, &rng_);
      if (j >= count)
        plan.push_back(kept[i]);
      else
        plan.insert(plan.begin() + std::max(j, 0), kept[i]);
    }
  }

  int64_t c = 0;
  for (const PlanEntry& e : plan) {
    auto* s = new MotiveSection();
    s->melody_motive = e.melody;
    s->rhythm_motive = e.rhythm;
    // Trims the section that crosses the end: after 32 of 36 beats an 8-beat entry gets 4. `c`
    // still grows by the full 8, so no rest is added afterwards.
    const int64_t beats = c + e.beats > total_beats ? std::max<int64_t>(total_beats - c, 0) : e.beats;
    s->length = int32_t(std::min<int64_t>(int64_t(beat) * beats, INT32_MAX));
    // SetScale ran while the list was empty, so new sections take the size here.
    s->scale_size = scale_size;
    sections.AddItem(s);
    c += e.beats;
  }

  const int32_t motive_length = int32_t(std::min<int64_t>(int64_t(beat) * k, INT32_MAX));
  // Motives are made in number order, since a section refers to them by position. One beyond the
  // eighth is drawn and then deleted, which leaves the generator in the same state as if it had
  // been kept. A number without a section is composed for the end of the melody.
  for (int32_t u = 0; u < n; u++) {
    const MotiveSection* first = FindSectionOfMotive(u + 1);
    Motive* motive =
        NewGeneratedMotive(motive_length, first != nullptr ? SectionStart(first) : TotalLength());
    if (motives.CountItems() < kMostMotives)
      motives.AddItem(motive);
    else
      delete motive;
  }

  // Fills the beats the plan left over with a section of motive number 0, so the sections add up
  // to whole beats of the requested length.
  if (c < total_beats) {
    auto* rest = new MotiveSection();
    rest->melody_motive = rest->rhythm_motive = 0;
    rest->length = int32_t(std::min<int64_t>((total_beats - c) * beat, INT32_MAX));
    rest->scale_size = scale_size;
    sections.AddItem(rest);
  }

  for (int32_t i = 0; i < sections.CountItems(); i++) {
    MotiveSection* s = sections.ItemAt(i);
    GenerateSectionVariation(s);
    if (follow_harmony == 0 || s->melody_motive == 0) continue;
    MotiveSection* first = FindSectionOfMotive(s->melody_motive);
    const Motive* motive = MotiveAt(s->melody_motive);
    if (first == s || motive == nullptr) continue;
    int16_t here = 0, there = 0;
    // A motive's pitches were chosen for the chord at its first section. A repeat is moved by the
    // difference in steps between the chord there and the chord here: step 4 here and 2 there
    // transposes by 2. This comes after the variation so that the harmony decides the
    // transposition.
    motive->melody.ChordTonesAt(SectionStart(s), &here);
    motive->melody.ChordTonesAt(SectionStart(first), &there);
    s->transpose_steps = PitchStep(here) - PitchStep(there);
  }
  // Done last because the loop varies the first section too; the melody should open with these two
  // cleared.
  if (sections.CountItems() > 0) {
    sections.ItemAt(0)->variation_flags = 0;
    sections.ItemAt(0)->transpose_steps = 0;
  }
}
