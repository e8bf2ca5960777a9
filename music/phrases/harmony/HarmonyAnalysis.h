#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "music/library/chords/Chord.h"

class ChordDatabase;
class PhraseInstance;

// Finding the chords that a phrase's notes spell. Every call keeps its
// candidates in its own tables, so analyses may run on several threads at
// once (each reading its own phrase; the database is only read).

constexpr int32_t kKeptChordMatches = 20;
constexpr int32_t kMostChordCandidates = 128;
constexpr int32_t kSortedMatchMode = 0x1;
constexpr int32_t kSortedBestScore = 13;
constexpr int32_t kNoPartition = 0x7FFF;

// A candidate of the chord database: its index, the root it was tried on
// and its score (missing tones for a full match, extra pitch classes for a
// superset).
struct ChordCandidate {
  int32_t chord = 0;
  int16_t root = 0;
  int16_t score = 0;
  int16_t note_count = 0;
  int16_t first_offset = 0;
};

// One analysed segment, in beats from the instance's first beat line.
struct HarmonyAnalysisRecord {
  int32_t start = 0;
  int32_t length = 0;
  int32_t pitch_class_count = 0;
  int32_t chords_found = 0;
  int32_t best_score = 0;
  int32_t candidates = 0;
  int32_t failures = 0;
  int32_t score_sum = 0;
  int32_t supersets_kept = 0;
  int16_t separate_bass = -1;
  std::vector<ChordCandidate> matches;
  std::vector<ChordCandidate> supersets;
  int16_t pitch_classes[12] = {};
};

// Database chords rendered once in every root (chromatic scale).
class ChordRootTable {
 public:
  explicit ChordRootTable(const ChordDatabase& database);
  int32_t CountChords() const { return int32_t(entries_.size() / 12); }
  struct Entry {
    int16_t note_count = 0;
    int16_t first_offset = 0;
    int16_t rendered_count = 0;
    int8_t classes[Chord::kMaxNotes] = {};
  };
  const Entry& At(int32_t chord, int32_t root) const { return entries_[size_t(chord) * 12 + root]; }
  const ChordDatabase& Database() const { return database_; }

 private:
  const ChordDatabase& database_;
  std::vector<Entry> entries_;
};

// Chord renders made for matching since the program started (for tests of
// the analysis' cost).
extern std::atomic<int64_t> HarmonyChordRenders;

// `flags` are the 128 MIDI notes that sound (non-zero). The number of
// distinct pitch classes; on return the first entries of `flags` hold them
// ascending. Bit 0 of mode: sorted mode.
int32_t FindMatchingChords(int32_t flags[128], int32_t mode, int16_t bass_limit,
                           const ChordDatabase& database, HarmonyAnalysisRecord* record);
int32_t FindMatchingChords(int32_t flags[128], int32_t mode, int16_t bass_limit,
                           const ChordRootTable& table, HarmonyAnalysisRecord* record);

// The first kept chord of the record (with the separate bass), or, when it
// found none, the chord "New" of its pitch classes.
Chord FirstChordOf(const HarmonyAnalysisRecord& record, const ChordDatabase& database);

// Orders candidates by score, then note count, then first note offset.
bool CompareChordMatches(const ChordCandidate& a, const ChordCandidate& b);
int CompareInt16Ascending(const void* a, const void* b);

// The notes of a composition node's span across its tracks, for
// DetectChordsAtNode: each track's kind and phrases.
struct HarmonyNodeTrack {
  int32_t kind = 0;
  std::vector<PhraseInstance*> phrases;
};
struct HarmonyNodeSpan {
  int32_t start = 0;
  int32_t length = 0;
  std::vector<HarmonyNodeTrack> tracks;
};
constexpr int32_t kHarmonySkippedTrackKindA = 1;
constexpr int32_t kHarmonySkippedTrackKindB = 3;
int32_t DetectChordsAtNode(const HarmonyNodeSpan& node, bool edited_notes, int16_t bass_limit,
                           const ChordDatabase& database, HarmonyAnalysisRecord& record);
