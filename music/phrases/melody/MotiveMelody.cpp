/*
 * Chooses the pitches of a motive as a random walk over scale steps, and can replay such a walk
 * from its contour letters. Generation draws a start note, then for the next note tries a repeat,
 * a return to the note before, and last a list of step and leap candidates. The moves come back as
 * one letter apiece, which the replay turns into pitches again through the same leap weights and
 * chord-tone searches. Both copy the stored seed into the working state first, so an added or
 * dropped draw changes the notes that follow.
 */
#include "music/phrases/melody/detail/MotiveMelody.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "framework/support/Random.h"

namespace {

constexpr int32_t kLargestDegrees = 12;
const char kNoStartMessage[] = "No allowed start note found. Using I, III, V...\n";

// Folds a step into 0 to n - 1, also below zero: with n = 7, step -1 gives (-1 + 350) % 7 = 6. The
// 64-bit sum keeps large steps from overflowing, and the second modulus catches steps more than 50
// octaves down.
int32_t DegreeOf(int32_t step, int32_t n) {
  return int32_t(((int64_t(step) + 50 * int64_t(n)) % n + n) % n);
}

bool HasTone(const TArray<int16_t>* tones, int16_t pitch) {
  if (tones == nullptr) return false;
  for (int32_t i = 0; i < tones->CountItems(); i++)
    if ((*const_cast<TArray<int16_t>*>(tones))[i] == pitch) return true;
  return false;
}

// The walk's view of the options: where a chord tone is required and
// which chord is in effect.
struct Walk {
  MelodyOptions& options;
  int32_t start_tick;
  int32_t n;

  Walk(MelodyOptions& o, int32_t start) : options(o), start_tick(start), n(o.Degrees()) {}

  bool Follows() const {
    return options.follow_harmony != 0 && options.harmony != nullptr &&
           options.harmony->CountItems() > 0;
  }

  int32_t Onset(NoteList& notes, int32_t i) const {
    return int32_t(int64_t(start_tick) + notes.EventAt(i).pos);
  }

  // The chord tones the note at `onset` must take, or null when it need not.
  const TArray<int16_t>* Required(int32_t onset) const {
    if (!Follows()) return nullptr;
    const int32_t flags = options.harmony_flags;
    bool required = (flags & MelodyOptions::kToneEverywhere) != 0;
    const TimeSignature& ts = options.time_signature;
    const int32_t bar = ts.BarLength();
    const int32_t within = int32_t(((int64_t(onset) % bar) + bar) % bar);
    if ((flags & MelodyOptions::kToneAtBar) != 0 && within == 0) required = true;
    if ((flags & MelodyOptions::kToneAtHalfBar) != 0) {
      const int32_t beat = ts.BeatLength();
      // The half bar is tested only for 4 and 8 beats, at beat 2 and beat 4 counted from 0; in
      // other metres this flag asks for nothing.
      if ((ts.beats == 4 && within == 2 * beat) || (ts.beats == 8 && within == 4 * beat))
        required = true;
    }
    return required ? options.ChordTonesAt(onset) : nullptr;
  }

  // Start candidates; `replay` needs only the mask bit and falls back
  // silently to I, III, IV, V.
  TArray<int16_t> StartList(int32_t onset, bool replay) {
    TArray<int16_t> list;
    list.SetGrowStep(128);
    // The root flag wins over the chord-tone flag. When harmony is wanted but the list holds no
    // chords, step 0 takes the root's place; without a usable flag the degree mask decides.
    if (Follows() && (options.harmony_flags & MelodyOptions::kStartOnRoot) != 0) {
      int16_t root = 0;
      options.ChordTonesAt(onset, &root);
      list.Append(root);
    } else if (options.follow_harmony != 0 &&
               (options.harmony_flags & MelodyOptions::kStartOnRoot) != 0) {
      list.Append(0);
    } else if (Follows() && (options.harmony_flags & MelodyOptions::kStartOnChordTone) != 0) {
      const TArray<int16_t>* tones = options.ChordTonesAt(onset);
      for (int32_t i = 0; tones != nullptr && i < tones->CountItems(); i++)
        list.Append((*const_cast<TArray<int16_t>*>(tones))[i]);
    } else {
      for (int32_t d = 0; d < kLargestDegrees; d++)
        if ((options.start_degree_mask & (1 << d)) != 0 &&
            (replay || options.degree_weights[d] > 0.0f))
          list.Append(int16_t(d));
    }
    // PickStart clamps its index against count - 1 and then reads the list, so the list must not
    // leave here empty.
    if (list.IsEmpty()) {
      if (!replay) options.message = kNoStartMessage;
      for (int16_t d : {0, 2, 4}) list.Append(d);
      if (replay) list.Append(5);
    }
    return list;
  }

  int16_t PickStart(TArray<int16_t>& list) {
    const float x = RandomFloat(&options.working);
    const int32_t count = list.CountItems();
    int32_t index = 0;
    if (x > 0.999f)
      index = count - 1;
    else if (x >= 0.0f)
      index = std::clamp(int32_t(float(count) * x), 0, count - 1);
    return list[index];
  }

  // A leap index by weight, only targets within [lowest, highest] when
  // bounded and only leaps of 2 or 3 steps when small; -1 for a zero sum.
  int32_t PickLeap(int32_t step, bool up, bool bounded, bool small) {
    float w[MelodyOptions::kLeapWeights];
    ComputeLeapWeights(options, step, up, w);
    TArray<float> weights;
    float sum = 0.0f;
    for (int32_t k = 0; k < MelodyOptions::kLeapWeights; k++) {
      const int64_t target = up ? int64_t(step) + k + 2 : int64_t(step) - k - 2;
      if (bounded && (up ? target > options.highest_step : target < options.lowest_step))
        w[k] = 0.0f;
      if (small && k > 1) w[k] = 0.0f;
      weights.Append(w[k]);
      sum += w[k];
    }
    // Refuses before drawing, so a bounded leap with no possible target leaves the random state as
    // it was. An unbounded call with zero weights goes on and gets index 0, a leap of 2 steps.
    if (bounded && !(sum > 0.0f)) return -1;
    return PickWeightedIndex(weights, &options.working, MelodyOptions::kLeapWeights);
  }
};

struct Pitch {
  int32_t step = 0;
  int32_t accidental = 0;
  int16_t Packed() const { return PackPitch(step, accidental); }
};

// One candidate move of the generating walk; false when it is rejected.
bool TryCandidate(Walk& walk, char letter, const Pitch& current,
                  const TArray<int16_t>* required, Pitch* next) {
  MelodyOptions& o = walk.options;
  const int32_t n = walk.n;
  int32_t accidental = 0;
  // Lower-case s leaps up and capital S leaps down, both by 2 or 3 steps, while U and D may use
  // the full weight table. A rejected letter leaves *next untouched, but a leap that fails in the
  // chord-tone search has already used its draw.
  switch (letter) {
    case 'u':
      if (required != nullptr) {
        const int32_t s = o.ChordToneAbove(*required, current.Packed(), o.highest_step, &accidental);
        if (s == MelodyOptions::kNoTone) return false;
        *next = {s, accidental};
        return true;
      }
      // A lowered note going up first returns to its plain degree, which already sounds higher;
      // the step number stays the same.
      if (current.accidental < 0) {
        *next = {current.step, 0};
        return true;
      }
      if (current.step < o.highest_step && o.degree_weights[DegreeOf(current.step + 1, n)] > 0.0f) {
        *next = {current.step + 1, 0};
        return true;
      }
      return false;
    case 'd':
      if (required != nullptr) {
        const int32_t s = o.ChordToneBelow(*required, current.Packed(), o.lowest_step, &accidental);
        if (s == MelodyOptions::kNoTone) return false;
        *next = {s, accidental};
        return true;
      }
      if (current.accidental > 0) {
        *next = {current.step, 0};
        return true;
      }
      if (current.step > o.lowest_step && o.degree_weights[DegreeOf(current.step - 1, n)] > 0.0f) {
        *next = {current.step - 1, 0};
        return true;
      }
      return false;
    case 'U':
    case 's':
    case 'D':
    case 'S': {
      const bool up = letter == 'U' || letter == 's';
      const int32_t k = walk.PickLeap(current.step, up, true, letter == 's' || letter == 'S');
      if (k < 0) return false;
      const int32_t target = up ? current.step + k + 2 : current.step - k - 2;
      // The drawn target is where the search starts, and the search looks beyond it in the leap's
      // direction: going up, target 3 with tones 0, 2 and 4 lands on 4.
      if (required != nullptr) {
        const int16_t from = PackPitch(target, current.accidental);
        const int32_t s = up ? o.ChordToneAbove(*required, from, o.highest_step, &accidental)
                             : o.ChordToneBelow(*required, from, o.lowest_step, &accidental);
        if (s == MelodyOptions::kNoTone) return false;
        *next = {s, accidental};
        return true;
      }
      *next = {target, 0};
      return true;
    }
    default:
      return false;
  }
}

// The candidate letters for the next move, in the order they are tried.
const char* Candidates(Walk& walk, int32_t v) {
  MelodyOptions& o = walk.options;
  // After a repeat or a single step, or under rule 4, both directions stay open. The first draw
  // decides which direction leads, the second whether leaps come before steps: with a
  // step_preference of 0.5, b = 0.7 puts the leaps first.
  if (std::abs(v) <= 1 || o.after_leap_rule == 4) {
    const float a = RandomFloat(&o.working);
    const float b = RandomFloat(&o.working);
    if (b >= o.step_preference) return a > 0.5f ? "UDud" : "DUdu";
    return a > 0.5f ? "udUD" : "duDU";
  }
  const bool after_up = v >= 2;
  switch (o.after_leap_rule) {
    // Rule 0 only lets the walk turn back after a leap, by a step if possible and else by another
    // leap. If neither fits, the caller returns to the note before.
    case 0:
      return after_up ? "dD" : "uU";
    case 1:
      return RandomFloat(&o.working) >= 0.5f ? "duDU" : "udUD";
    // Rule 2 turns back first, by a small leap or by a step as the draw decides; going on by one
    // step is its last choice.
    case 2: {
      const bool leap_first = RandomFloat(&o.working) >= o.step_preference;
      if (after_up) return leap_first ? "SDdu" : "dDu";
      return leap_first ? "sUud" : "uUd";
    }
    case 3:
      return after_up ? "DduU" : "UudD";
    default:
      return "";
  }
}

// Named by the distance covered, not by the candidate tried: a u that finds its chord tone two
// steps up is stored as U, and s and S end up as U and D.
char MoveLetter(int32_t delta) {
  if (delta == 0) return 'r';
  if (delta == 1) return 'u';
  if (delta == -1) return 'd';
  return delta > 0 ? 'U' : 'D';
}

void WritePitch(NoteList& notes, int32_t i, const Pitch& p) {
  notes.EventAt(i).note = p.step;
  notes.EventAt(i).semi = p.accidental;
}

// The chord-tone search in one direction (1 up, -1 down): an accidental
// leaning that way first resolves to its own degree when that is a plain
// tone; else the nearest step whose degree is a tone, up to `limit`.
int32_t ChordToneFrom(const MelodyOptions& o, const TArray<int16_t>& tones, int16_t pitch,
                      int32_t limit, int32_t way, int32_t* accidental) {
  TArray<int16_t>& t = const_cast<TArray<int16_t>&>(tones);
  const int32_t n = o.Degrees();
  const int32_t step = PitchStep(pitch);
  const int32_t degree = DegreeOf(step, n);
  if (PitchAccidental(pitch) * way < 0)
    for (int32_t i = 0; i < t.CountItems(); i++)
      if (PitchStep(t[i]) == degree && PitchAccidental(t[i]) == 0) {
        *accidental = 0;
        return step;
      }
  // A tone's degree comes round every n steps: one octave is enough.
  const int64_t last = way > 0 ? std::min<int64_t>(limit, int64_t(step) + n)
                               : std::max<int64_t>(limit, int64_t(step) - n);
  // The search starts one step away, so the given step itself does not count here. With seven
  // degrees, tones 0, 2 and 4 and pitch 5 going up, step 6 misses, while step 7 folds to degree 0
  // and is returned; a limit of 6 would give kNoTone. Where tones share a degree the first in the
  // list wins, which in ascending order is the one with the lowest accidental.
  for (int64_t s = int64_t(step) + way; way > 0 ? s <= last : s >= last; s += way) {
    const int32_t d = DegreeOf(int32_t(s), n);
    for (int32_t i = 0; i < t.CountItems(); i++)
      if (PitchStep(t[i]) == d) {
        *accidental = PitchAccidental(t[i]);
        return int32_t(s);
      }
  }
  return MelodyOptions::kNoTone;
}

}  // namespace

int32_t MelodyOptions::Degrees() const {
  return std::clamp(degrees_per_octave, 1, kLargestDegrees);
}

const TArray<int16_t>* MelodyOptions::ChordTonesAt(int32_t tick, int16_t* root) const {
  if (harmony == nullptr || harmony->CountItems() <= 0) return nullptr;
  TObjectArray<HarmonyEntry>& list = *harmony;
  int32_t found = list.CountItems() - 1;
  for (int32_t i = 0; i < list.CountItems(); i++) {
    const HarmonyEntry& e = list[i];
    // The span is half open: with tick 0 and length 1024, tick 1023 belongs to the chord and 1024
    // does not. Where entries overlap, the first in the list wins.
    if (e.tick <= tick && int64_t(tick) < int64_t(e.tick) + e.length) {
      found = i;
      break;
    }
  }
  HarmonyEntry& entry = list[found];
  if (root != nullptr) *root = PackPitch(entry.root_step, entry.root_accidental);
  return &entry.tones;
}

int32_t MelodyOptions::ChordToneAbove(const TArray<int16_t>& tones, int16_t pitch, int32_t limit,
                                      int32_t* accidental) const {
  return ChordToneFrom(*this, tones, pitch, limit, 1, accidental);
}

int32_t MelodyOptions::ChordToneBelow(const TArray<int16_t>& tones, int16_t pitch, int32_t limit,
                                      int32_t* accidental) const {
  return ChordToneFrom(*this, tones, pitch, limit, -1, accidental);
}

void ComputeLeapWeights(const MelodyOptions& options, int32_t step, bool up,
                        float out[MelodyOptions::kLeapWeights]) {
  const int32_t n = options.Degrees();
  for (int32_t k = 0; k < MelodyOptions::kLeapWeights; k++) {
    const int32_t target = up ? step + k + 2 : step - k - 2;
    // A leap needs both a welcome target degree and a welcome width. With the default options,
    // going up from step 0, targets 2, 3 and 4 get 0.9 * 1.0 = 0.9, 0.5 * 0.6 = 0.3 and 1.0 * 0.2
    // = 0.2, and wider leaps get 0.
    out[k] = options.degree_weights[DegreeOf(target, n)] *
             (up ? options.leap_up_weights[k] : options.leap_down_weights[k]);
  }
}

PString GenerateMotiveMelody(NoteList& notes, MelodyOptions& options, int32_t start_tick) {
  options.message = "";
  // Starting again from the stored seed makes the same options and rhythm give the same melody.
  options.working = {options.seed[0], options.seed[1]};
  PString contour;
  const int32_t count = notes.CountEvents();
  if (count <= 0) return contour;
  Walk walk(options, start_tick);
  TArray<int16_t> starts = walk.StartList(walk.Onset(notes, 0), false);
  const int16_t start = walk.PickStart(starts);
  Pitch current{PitchStep(start), PitchAccidental(start)};
  Pitch previous;
  int32_t v = 0;
  for (int32_t i = 0; i < count; i++) {
    WritePitch(notes, i, current);
    if (i == count - 1) break;
    const TArray<int16_t>* required = walk.Required(walk.Onset(notes, i + 1));
    // A required chord when the note must be a chord tone, else the chord
    // (if any) only for the repeat and return tests, which need none.
    Pitch next;
    char letter = 0;
    // The repeat draw happens on each move, the return draw only when the repeat was not taken and
    // a note before exists. A repeat or return that would miss a required chord tone is refused,
    // and the walk tries its next option.
    if (RandomFloat(&options.working) < options.repeat_probability &&
        (required == nullptr || HasTone(required, current.Packed()))) {
      next = current;
      letter = 'r';
      v = 0;
    } else if (i > 0 && RandomFloat(&options.working) < options.return_probability &&
               (required == nullptr || HasTone(required, previous.Packed()))) {
      next = previous;
      letter = 'R';
      v = previous.step - current.step;
    } else {
      for (const char* c = Candidates(walk, v); *c != 0 && letter == 0; c++)
        if (TryCandidate(walk, *c, current, required, &next)) {
          letter = MoveLetter(next.step - current.step);
          v = next.step - current.step;
        }
      // With no fitting move the walk repeats its first note or returns to the one before, without
      // asking for a chord tone, so that the contour still gets a letter for this move.
      if (letter == 0) {
        if (i == 0) {
          next = current;
          letter = 'r';
          v = 0;
        } else {
          next = previous;
          letter = 'R';
          v = previous.step - current.step;
        }
      }
    }
    const char text[2] = {letter, 0};
    contour += text;
    previous = current;
    current = next;
  }
  return contour;
}

// Replays contour letters as pitches: letter i leads from note i to note i + 1, and letters beyond
// the last move are ignored. An unusable letter gives -1, with the pitches written so far left in
// the notes. Moves are not held to lowest_step and highest_step here.
int32_t ApplyMotiveContour(const char* contour, NoteList& notes, MelodyOptions& options,
                           int32_t start_tick) {
  options.working = {options.seed[0], options.seed[1]};
  const int32_t count = notes.CountEvents();
  if (count <= 0) return 0;
  const char* text = contour != nullptr ? contour : "";
  const int32_t letters = int32_t(strlen(text));
  Walk walk(options, start_tick);
  TArray<int16_t> starts = walk.StartList(walk.Onset(notes, 0), true);
  const int16_t start = walk.PickStart(starts);
  Pitch current{PitchStep(start), PitchAccidental(start)};
  Pitch previous;
  const int32_t n = walk.n;
  for (int32_t i = 0; i < count; i++) {
    WritePitch(notes, i, current);
    if (i == count - 1) return 0;
    const TArray<int16_t>* required = walk.Required(walk.Onset(notes, i + 1));
    char letter = 0;
    if (i < letters)
      letter = text[i];
    else if (i > letters && letters > 0)
      letter = text[letters - 1];
    else if (i == letters && i == count - 2)
      letter = 'r';  // stored one letter short: the last move keeps the pitch
    Pitch next = current;
    int32_t accidental = 0;
    switch (letter) {
      case 'r':
        break;
      case 'R':
        if (i == 0) return -1;
        next = previous;
        break;
      case 'u':
      case 'd': {
        const bool up = letter == 'u';
        if (required != nullptr) {
          const int32_t s =
              up ? options.ChordToneAbove(*required, current.Packed(), current.step + n, &accidental)
                 : options.ChordToneBelow(*required, current.Packed(), current.step - n, &accidental);
          if (s != MelodyOptions::kNoTone) next = {s, accidental};
        } else if (up ? current.accidental < 0 : current.accidental > 0) {
          next.accidental = 0;
        } else {
          next.step += up ? 1 : -1;
        }
        break;
      }
      case 'U':
      case 'D': {
        const bool up = letter == 'U';
        // The letter fixes the direction, and the weights and the seed fix the width. Being
        // unbounded, the call gives an index of 0 or more, so no check for -1 is needed.
        const int32_t k = walk.PickLeap(current.step, up, false, false);
        const int32_t target = up ? current.step + k + 2 : current.step - k - 2;
        if (required != nullptr) {
          const int16_t from = PackPitch(target, current.accidental);
          const int32_t s = up ? options.ChordToneAbove(*required, from, target + n, &accidental)
                               : options.ChordToneBelow(*required, from, target - n, &accidental);
          if (s != MelodyOptions::kNoTone) next = {s, accidental};
        } else {
          next = {target, 0};
        }
        break;
      }
      default:
        return -1;
    }
    previous = current;
    current = next;
  }
  return 0;
}
