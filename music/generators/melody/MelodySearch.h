#pragma once

#include <cstdint>
#include <vector>

#include "framework/support/Random.h"

class Scale;

// What one note of a melody may become: exact pitches (fixed) or pitch
// classes (0..11), the pitches the search may still try from the previous
// note, what it has tried, and the chord's pitch classes at the note.
// Plain fixed-size records: the search marks used candidates in place.
struct MelodyNoteCandidates {
  static constexpr int32_t kMaxAllowed = 13;
  static constexpr int32_t kMaxWorking = 24;
  static constexpr int32_t kMaxTried = 12;
  static constexpr int32_t kMaxChord = 24;
  // A working candidate already taken.
  static constexpr int16_t kUsed = -1000;

  int32_t allowed_count = 0;
  uint8_t fixed = 0;
  int16_t allowed[kMaxAllowed] = {};
  int32_t working_count = 0;
  int32_t remaining = 0;
  int16_t working[kMaxWorking] = {};
  int32_t tried_count = 0;
  // Slot 0 stands for the last tried pitch while nothing was tried.
  int16_t tried[kMaxTried + 1] = {};
  int32_t tick = 0;
  int32_t chord_count = 0;
  int16_t chord[kMaxChord] = {};

  // Entries beyond the room are dropped; a pitch class already present too.
  void AddAllowed(int32_t value);
  void AddChordClass(int32_t pitch_class);
  bool HasChordClass(int32_t pitch_class) const;
  int16_t LastTried() const { return tried[tried_count]; }
  bool HasPitch() const { return tried_count > 0; }
  // The lowest allowed entry; 20000 when there is none.
  int32_t LowestAllowed() const;

  // The pitches reachable from `previous` by an allowed interval, nearest
  // first, staying below `climax_limit` (0: none) and within low..high;
  // octave copies within 11 semitones when no interval reaches one.
  void BuildNextPitches(int32_t previous, int32_t climax_limit, const std::vector<int32_t>& up,
                        const std::vector<int32_t>& down, int32_t low, int32_t high);
  // The n-th free working candidate (working order) within
  // [pitch - below, pitch + above] other than the pitch itself, at or
  // above, or at or below the pitch; -1 when there is none.
  int32_t NthNear(int32_t pitch, int32_t below, int32_t above, int32_t n) const;
  int32_t NthAtOrAbove(int32_t pitch, int32_t n) const;
  int32_t NthAtOrBelow(int32_t pitch, int32_t n) const;
  // Appends the working candidate at `slot` to the tried pitches and marks
  // it used.
  void Take(int32_t slot);
  // Appends a pitch that need not be a candidate (a repetition).
  void TakePitch(int32_t pitch);
};

// Orders 16-bit values by absolute value (qsort style).
int CompareByMagnitude(const void* a, const void* b);

// One depth-first search for a pitch per record, note by note, with
// backtracking of up to kMaxTried choices per note. The number of notes
// visited is bounded by kVisitBudget per Solve: a search that runs out
// installs the deepest, closest partial melody it met, as a search that
// finds none does. Lives for one generator run, on the run's thread.
class MelodySearch {
 public:
  static constexpr int32_t kVisitBudget = 20000;
  static constexpr int32_t kNoBestDistance = 30000;
  static constexpr int32_t kLeap = 5;

  // True when every record got a pitch; false when the fallback path was
  // installed. `records` holds `count` records in note order.
  bool Solve(MelodyNoteCandidates* records, int32_t count, int32_t climax_limit,
             int32_t after_leap_rule, float step_proportion, const std::vector<int32_t>& up,
             const std::vector<int32_t>& down, float repetition, int32_t low, int32_t high,
             float expected, const Scale* scale, RandomState* random, bool chord_required);

  // What the last Solve did: notes visited, and whether the budget ended it.
  int32_t Visits() const { return visits_; }
  bool BudgetSpent() const { return budget_spent_; }
  int32_t budget = kVisitBudget;

 private:
  bool Enter(int32_t depth);
  bool Choose(int32_t depth);
  bool AfterLeap(int32_t depth, bool* handled);
  bool PullToTarget(int32_t depth, bool* handled);
  bool FreeChoice(int32_t depth);
  bool Expected(MelodyNoteCandidates& r, int32_t previous);
  bool LeapUp(MelodyNoteCandidates& r, int32_t p);
  bool LeapDown(MelodyNoteCandidates& r, int32_t p);
  bool StepUp(MelodyNoteCandidates& r, int32_t p);
  bool StepDown(MelodyNoteCandidates& r, int32_t p);
  bool LeapUpFirst(MelodyNoteCandidates& r, int32_t p);
  bool StepUpFirst(MelodyNoteCandidates& r, int32_t p);
  bool LeapDownFirst(MelodyNoteCandidates& r, int32_t p, bool up);
  bool StepDownFirst(MelodyNoteCandidates& r, int32_t p, bool up);
  int32_t Pick(int32_t n);
  void RecordBest(int32_t depth, int32_t p, const MelodyNoteCandidates& next);

  MelodyNoteCandidates* records_ = nullptr;
  int32_t count_ = 0;
  std::vector<uint8_t> coin_up_;
  bool chord_required_ = false;
  int32_t visits_ = 0;
  bool budget_spent_ = false;

 public:
  int16_t target = 0;
  int16_t climax_limit = 0;
  int32_t after_leap = 4;
  float step_proportion = 0.7f;
  float repetition = 0.0f;
  float expected = 0.0f;
  int32_t low = 0;
  int32_t high = 127;
  const Scale* scale = nullptr;
  RandomState* random = nullptr;
  int16_t best_distance = kNoBestDistance;
  // As long as the records searched, so no melody writes past it.
  std::vector<int16_t> best_path;
  int32_t best_path_length = 0;
  int32_t best_depth = 0;
};
