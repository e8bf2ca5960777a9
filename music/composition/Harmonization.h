#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "framework/support/PString.h"
#include "framework/support/Random.h"
#include "music/library/chords/Chord.h"
#include "music/library/scales/Scale.h"
#include "music/notes/TimeSignature.h"

class ChordProgressionRule;
class Composition;
class CompositionNode;
class PhraseNoteList;
class Track;

// One melody note inside a harmonic segment (ticks absolute).
struct HarmonyNote {
  int16_t note = 0;
  uint8_t level = 0;
  int32_t start = 0;   // clipped to the segment start
  int32_t length = 0;  // from the clipped start
  int32_t note_start = 0;
  int32_t note_length = 0;
  float weight = 0;
  int32_t note_index = 0;
};

// A stretch of melody that gets one chord.
struct HarmonySegment {
  int32_t start = 0;
  int32_t length = 0;
  std::vector<HarmonyNote> notes;
  std::vector<HarmonyNote> distinct;  // one per MIDI note, heaviest first
  Chord chord;

  // The counts per pitch class; returns how many classes are present.
  int32_t PitchClassCounts(int32_t out[12]) const;
  // Classes present in exactly one of the two segments.
  int32_t CompareClasses(const HarmonySegment& other, int32_t* only_here,
                         int32_t* only_there) const;
};
using HarmonySegments = std::vector<HarmonySegment>;

// Cadence flags.
constexpr int32_t kCadenceStartTonic = 0x1;
constexpr int32_t kCadenceStartDominant = 0x2;
constexpr int32_t kCadenceStartEither = 0x4;
constexpr int32_t kCadenceEndTonic = 0x80;
constexpr int32_t kCadenceEndIVI = 0x200;
constexpr int32_t kCadenceEndIIVI = 0x400;
constexpr int32_t kCadenceLastTonic = 0x680;
constexpr int32_t kCadencePenultimateDominant = 0x600;

constexpr const char* kNoHarmonySolution =
    "No solution found with the current rule and settings.\nPlease relax the restrictions by "
    "allowing more 'good' chords.";
constexpr const char* kNoHarmonyChords = "No chords found during harmonization. Bad rule?";

// The lowest note at or above the reference with the note's pitch class.
int32_t PitchClassAtOrAbove(int32_t note, int32_t reference);

// Bars (one beat for a signature of one beat) from `from` over the notes
// (positions relative to `position`, rendered pitches) up to position +
// length.
void SplitIntoHarmonySegments(const PhraseNoteList& notes, int32_t position, int32_t length,
                              HarmonySegments& out, TimeSignature signature, int32_t from);
// Types: 0 as split, 1 split a bar where its halves differ, 2 split every
// bar, 3 merge segments without an onset near their start. Then weights,
// notes outside the scale and light notes go, and empty segments merge.
void RefineHarmonySegments(HarmonySegments& segments, int32_t type, const Scale& scale,
                           TimeSignature signature);
// Voicing types of the diatonic chooser: as built, the top note near the
// melody note, or near the previous segment's chord by its lowest note,
// by its highest note, or by all notes.
constexpr int32_t kVoicingAsBuilt = 0;
constexpr int32_t kVoicingUnderMelody = 1;
constexpr int32_t kVoicingNearLowest = 2;
constexpr int32_t kVoicingNearHighest = 3;
constexpr int32_t kVoicingNearChord = 4;

// Chords by rules of thumb on the scale degrees of the melody.
void HarmonizeDiatonic(const Scale& scale, HarmonySegments& segments, RandomState* random,
                       int32_t cadence, int32_t substitution, int32_t seventh, int32_t voicing);

// A candidate of the rule search: a chord and the rule symbol it came from.
struct HarmonyCandidate {
  Chord chord;
  PString symbol;
};
using CandidateList = std::vector<std::unique_ptr<HarmonyCandidate>>;

// Depth-first search over levels of candidates with a time limit on the
// installed clock's monotonic time.
class ChordSearch {
 public:
  using Generate = std::function<void(int32_t level, const HarmonyCandidate* previous,
                                      CandidateList& out)>;
  ChordSearch(int32_t levels, Generate generate) : levels_(levels), generate_(std::move(generate)) {}

  // True with one candidate per level; false (time out, or no way
  // through) with the deepest partial solution found. A run that is not
  // fresh goes on from the choices of the run before: after a solution to
  // the next one, after a time-out from where it stopped.
  bool Run(bool fresh, CandidateList& out, int64_t limit_microseconds);
  bool Run(CandidateList& out, int64_t limit_microseconds) {
    return Run(true, out, limit_microseconds);
  }
  bool TimedOut() const { return timed_out_; }
  // Four values kept for the candidate generator.
  void SetParameters(int32_t a, int32_t b, int32_t c, int32_t d) {
    parameters_[0] = a;
    parameters_[1] = b;
    parameters_[2] = c;
    parameters_[3] = d;
  }
  int32_t Parameter(int32_t index) const {
    return index >= 0 && index < 4 ? parameters_[index] : 0;
  }

 private:
  struct Level {
    int32_t chosen = 0;  // the candidate count once every one has failed
    CandidateList candidates;
  };
  bool Search(int32_t level);
  bool Resume(int32_t level);
  bool OutOfTime();
  void NoteDepth(int32_t level);

  int32_t levels_;
  Generate generate_;
  std::vector<Level> stack_;
  int32_t deepest_ = 0;
  CandidateList best_;
  bool timed_out_ = false;
  int64_t start_ = 0;
  int64_t limit_ = 0;
  int32_t parameters_[4] = {};
};

// The user object of a rule search over harmony segments.
struct RuleHarmonizer {
  const ChordProgressionRule* rules = nullptr;
  Scale scale;
  const HarmonySegments* segments = nullptr;
  RandomState random{1, 2};
  int32_t cadence = 0;
  int32_t extensions = 3;  // 0 triads, 1 sixths, 2 sevenths, 3 both
  int32_t ordering = 0;    // 0..4
  bool fallback = true;

  void GenerateCandidates(int32_t level, const HarmonyCandidate* previous, CandidateList& out);
};

// What a harmonisation asks for.
struct HarmonizeRequest {
  int32_t mode = 0;  // 0 diatonic, else rules
  Scale scale;
  PString rule_set;
  int32_t cadence = kCadenceStartTonic | kCadenceEndTonic;
  int32_t rhythm_type = 0;
  int32_t voicing = 0;
  int32_t substitution = 3;
  int32_t seventh = 0;
  int64_t time_limit_microseconds = 500000;
  RandomState* random = nullptr;  // null: seeded from the global generator
};

// The chords of the melody (notes relative to `position`) as chord nodes
// under the target; without a target they replace the tree's chord nodes
// over the melody (the tracks' phrases keep their lines). False with a
// message when no chord or no full solution was found.
bool Harmonize(Composition& composition, const HarmonizeRequest& request,
               const PhraseNoteList& notes, int32_t position, int32_t length,
               CompositionNode* target, PString& message);

// A track's harmonisation settings.
struct HarmonizationSettings {
  int32_t mode = 0;
  PString rule_set;
  int32_t rhythm_type = 0;
  int32_t substitution = 3;
  int32_t diatonic_seventh = 0;
  int32_t rule_seventh = 3;
  int32_t start_cadence = kCadenceStartTonic;
  int32_t end_cadence = kCadenceEndTonic;
};

// The track's phrases under the source node harmonised into one new child
// of the target.
void HarmonizeIntoNode(Track& track, const HarmonizationSettings& settings,
                       CompositionNode* source, CompositionNode* target, PString& message,
                       RandomState* random = nullptr);
