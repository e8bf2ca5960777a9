#include "music/library/chords/ChordDetection.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "music/library/chords/detail/ChordMatching.h"
#include "music/library/progressions/ChordDatabase.h"
#include "music/library/scales/Scale.h"

namespace {

constexpr int32_t kStrategyTolerance = 12;
constexpr int32_t kBlockTolerance = 24;
constexpr int32_t kBlockGrid = 64;
constexpr float kBorderFactor = 0.5f;
constexpr float kFillTrim = 0.01f;
// What a thread keeps for its next detection (about 150 kB at most, enough
// for a song of a few hundred bars); a longer piece gives the rest back.
constexpr size_t kKeptWindows = 512;
constexpr size_t kKeptNotes = 8192;
constexpr size_t kKeptBeats = 64;
constexpr size_t kKeptChords = 32;
constexpr size_t kKeptAnswers = 1024;

// The notes that may touch a window: the first whose end, or an earlier
// note's, reaches the window start, up to the last that starts before its
// end (notes are sorted by start). Keeps long pieces from scanning every
// note for every window.
class NoteRange {
 public:
  NoteRange(const TArray<NoteSpan>& notes, std::vector<int32_t>& prefix_max_end)
      : notes_(notes), prefix_max_end_(prefix_max_end) {
    prefix_max_end_.clear();
    prefix_max_end_.reserve(size_t(notes.CountItems()));
    int32_t max_end = INT32_MIN;
    for (int32_t i = 0; i < notes.CountItems(); i++) {
      max_end = std::max(max_end, notes[i].end);
      prefix_max_end_.push_back(max_end);
    }
  }
  // Calls take(note) for every note that may touch [start, end + slack).
  template <typename Take>
  void ForEachNear(int32_t start, int32_t end, int32_t slack, Take take) const {
    auto first = std::lower_bound(prefix_max_end_.begin(), prefix_max_end_.end(), start - slack);
    for (int32_t i = int32_t(first - prefix_max_end_.begin()); i < notes_.CountItems(); i++) {
      if (notes_[i].start > end + slack) break;
      take(notes_[i]);
    }
  }
  // The end of the analysis: the latest note end (0 at least), limited by
  // an end tick above 0.
  int32_t LastTick(int32_t end) const {
    int32_t last = prefix_max_end_.empty() ? 0 : std::max(0, prefix_max_end_.back());
    if (end > 0 && last > end) last = end;
    return last;
  }

 private:
  const TArray<NoteSpan>& notes_;
  std::vector<int32_t>& prefix_max_end_;
};

// A window of the detection. A window holds at most the twelve pitch
// classes, so they live in it; its chord is an index into the detection's
// chords, which every window with the same pitch classes and bass shares.
struct Window {
  int32_t start;
  int32_t length;
  bool matched;
  int16_t lowest_pitch;  // -1 none
  int32_t count;
  float total_weight;
  int32_t chord;
  PitchClassWeight entries[12];
};

constexpr int32_t kMajorChord = 0;

void ResetWindow(Window& window, int32_t start, int32_t length) {
  window.start = start;
  window.length = length;
  window.matched = false;
  window.chord = kMajorChord;
  window.lowest_pitch = -1;
  window.count = 0;
  window.total_weight = 0;
}

PitchClassWeight* EntryOf(Window& window, int32_t pitch) {
  const int32_t pc = FloorMod(pitch, 12);
  for (int32_t i = 0; i < window.count; i++)
    if (FloorMod(window.entries[i].pitch_class, 12) == pc) return &window.entries[i];
  return nullptr;
}

void UpdateLowest(Window& window, int32_t pitch) {
  if (window.lowest_pitch < 0 || window.lowest_pitch > pitch) window.lowest_pitch = int16_t(pitch);
}

// As ChordWindow::AddNoteWeight.
void AddNoteWeight(Window& window, float factor, const NoteSpan& note) {
  float weight;
  if (!NoteWeightInWindow(window.start, window.length, factor, note, weight)) return;
  if (PitchClassWeight* entry = EntryOf(window, note.pitch))
    entry->weight += weight;
  else
    window.entries[window.count++] = {FloorMod(note.pitch, 12), weight};
  UpdateLowest(window, note.pitch);
}

// As ChordWindow::AddNotePresence.
void AddNotePresence(Window& window, int32_t tolerance, const NoteSpan& note) {
  if (!NoteInBlockWindow(window.start, window.length, tolerance, note)) return;
  if (EntryOf(window, note.pitch) == nullptr)
    window.entries[window.count++] = {FloorMod(note.pitch, 12), 1.0f};
  UpdateLowest(window, note.pitch);
}

void SortEntriesByFallingWeight(PitchClassWeight* entries, int32_t count, float& total_weight) {
  std::sort(entries, entries + count, [](const PitchClassWeight& a, const PitchClassWeight& b) {
    return a.weight > b.weight;
  });
  float total = 0;
  for (int32_t i = 0; i < count; i++) total += entries[i].weight;
  total_weight = total;
}

void SortByFallingWeight(Window& window) {
  SortEntriesByFallingWeight(window.entries, window.count, window.total_weight);
}

// Drops light entries from the end, never the three heaviest.
void TrimBelow(Window& window, float fraction) {
  float limit = window.total_weight * fraction;
  while (window.count > 3 && window.entries[window.count - 1].weight < limit) window.count--;
}

int32_t WindowMask(const Window& window, int32_t count) {
  int32_t mask = 0;
  for (int32_t i = 0; i < count; i++)
    mask |= 1 << (11 - FloorMod(window.entries[i].pitch_class, 12));
  return mask;
}

int32_t BarLength(uint16_t signature) {
  int32_t numerator = signature & 0xFF;
  int32_t denominator = signature >> 8;
  bool valid_denominator = denominator == 1 || denominator == 2 || denominator == 4 ||
                           denominator == 8 || denominator == 16;
  if (numerator < 1 || numerator > 16 || !valid_denominator) return 256;
  return numerator * 1024 / denominator;
}

bool SamePitchClasses(Window& a, Window& b) {
  auto by_class = [](const PitchClassWeight& x, const PitchClassWeight& y) {
    return x.pitch_class < y.pitch_class;
  };
  std::sort(a.entries, a.entries + a.count, by_class);
  std::sort(b.entries, b.entries + b.count, by_class);
  if (a.count != b.count) return false;
  for (int32_t i = 0; i < a.count; i++)
    if (a.entries[i].pitch_class != b.entries[i].pitch_class) return false;
  return true;
}

// Two notes sounding together that neither start nor end together: a
// melody over held notes rather than block chords.
bool HasStaggeredOverlap(const TArray<NoteSpan>& notes) {
  // Notes are sorted by start: sweep the largest end among the notes that
  // start more than the tolerance before the current one.
  int32_t n = notes.CountItems();
  int32_t earlier = 0;
  bool any = false;
  int32_t max_end = 0;
  for (int32_t j = 0; j < n; j++) {
    while (earlier < j && notes[earlier].start < notes[j].start - kStrategyTolerance) {
      max_end = any ? std::max(max_end, notes[earlier].end) : notes[earlier].end;
      any = true;
      earlier++;
    }
    if (any && max_end - notes[j].start > kStrategyTolerance) return true;
  }
  return false;
}

int32_t LargestCluster(const TArray<NoteSpan>& notes) {
  int32_t n = notes.CountItems();
  int32_t largest = 0;
  for (int32_t i = 0; i < n; i++) {
    const NoteSpan& note = notes[i];
    int32_t count = 1;
    for (int32_t j = i + 1; j < n; j++) {
      const NoteSpan& later = notes[j];
      bool sounds = note.end > note.start ? later.start < note.end
                                          : later.start <= note.start && later.end > note.start;
      if (!sounds) {
        if (later.start >= std::max(note.end, note.start + 1)) break;
        continue;
      }
      count++;
    }
    largest = std::max(largest, count);
  }
  return largest;
}

bool SameResolvedChord(const Chord& a, const Chord& b) {
  // A copy resolves a chord marked relative or of scale steps; the others
  // compare as they stand.
  if (a.relative || a.degree_notes || b.relative || b.degree_notes) {
    Chord x(a), y(b);
    Scale dorian;
    dorian.ConstructMode(1);
    if (x.relative) x.ResolveInScale(&dorian, false);
    if (y.relative) y.ResolveInScale(&dorian, false);
    if (x.note_count != y.note_count || x.base != y.base) return false;
    int32_t count = std::min(std::max(x.note_count, 0), Chord::kMaxNotes);
    return memcmp(x.notes, y.notes, sizeof(int16_t) * size_t(count)) == 0;
  }
  if (a.note_count != b.note_count || a.base != b.base) return false;
  int32_t count = std::min(std::max(a.note_count, 0), Chord::kMaxNotes);
  return memcmp(a.notes, b.notes, sizeof(int16_t) * size_t(count)) == 0;
}

bool SameBlockChord(const Chord& a, const Chord& b) {
  if (&a == &b) return true;
  if (a.IsEmpty() && b.IsEmpty()) return true;
  if (a.note_count != b.note_count || a.bass != b.bass || a.bass_accidental != b.bass_accidental ||
      a.base != b.base || a.base_accidental != b.base_accidental || a.kind != b.kind ||
      a.relative != b.relative || a.degree_notes != b.degree_notes)
    return false;
  int32_t count = std::min(std::max(a.note_count, 0), Chord::kMaxNotes);
  if (memcmp(a.notes, b.notes, sizeof(int16_t) * size_t(count)) != 0) return false;
  return a.voicing_spec == b.voicing_spec;
}

// The state of one detection: its windows, the chords they point to, and
// what the database answered for each set of pitch classes, so that a set
// met again costs neither a search nor a chord. Kept per thread and reused
// by the next detection; the answers are not, as the database may change
// between detections.
class Detection {
 public:
  enum Question : int32_t { kExact = 0, kType = 1, kSimplest = 2 };

  void Begin(const TArray<NoteSpan>& notes, const int64_t* weights) {
    weights_ = weights;
    answers_.clear();
    chord_count_ = 0;
    Chord& major = NewChord();
    major.SetToMajor();
    windows.clear();
    beats.clear();
    split.clear();
    range_.emplace(notes, prefix_max_end_);
  }
  void End() {
    range_.reset();
    if (windows.capacity() > kKeptWindows) std::vector<Window>().swap(windows);
    if (beats.capacity() > kKeptBeats) std::vector<Window>().swap(beats);
    if (split.capacity() > kKeptWindows) std::vector<Window>().swap(split);
    if (prefix_max_end_.capacity() > kKeptNotes) std::vector<int32_t>().swap(prefix_max_end_);
    if (chords_.size() > kKeptChords) chords_.resize(kKeptChords);
    if (answers_.size() > kKeptAnswers) std::unordered_map<int64_t, int32_t>().swap(answers_);
  }

  const NoteRange& Range() const { return *range_; }
  const int64_t* Weights() const { return weights_; }
  const Chord& ChordOf(const Window& window) const { return *chords_[size_t(window.chord)]; }

  // The index of a chord to fill; it counts once the caller keeps it.
  Chord& NewChord() {
    if (size_t(chord_count_) == chords_.size()) chords_.push_back(std::make_unique<Chord>());
    return *chords_[size_t(chord_count_++)];
  }
  int32_t LastChord() const { return chord_count_ - 1; }
  void DropLastChord() { chord_count_--; }

  // The chord for a question about the first count entries of a window:
  // its index, or -1 when the database has none.
  int32_t Answer(Question question, const Window& window, int32_t count) {
    const int32_t mask = WindowMask(window, count);
    int32_t bass = window.lowest_pitch;
    if (question == kSimplest) bass = bass >= 0 ? bass % 12 : -1;
    // The answers read the bass modulo 12 when it is not negative.
    const int32_t key_bass = bass >= 0 ? bass % 12 : bass;
    const int64_t key = (int64_t(question) << 48) | (int64_t(uint16_t(key_bass)) << 32) |
                        (int64_t(count) << 16) | int64_t(mask);
    auto found = answers_.find(key);
    if (found != answers_.end()) return found->second;
    Chord& chord = NewChord();
    bool ok = false;
    switch (question) {
      case kExact:
        ok = count > 0 && MatchChordMask(mask, bass, chord);
        break;
      case kType:
        ok = MatchChordTypeMask(mask, count, count > 0 ? window.entries[0].pitch_class : 0, bass,
                                weights_, chord);
        break;
      case kSimplest:
        ok = GlobalChordDatabase != nullptr &&
             GlobalChordDatabase->FindSimplestContaining(mask, bass, chord) == 0;
        break;
    }
    if (!ok) DropLastChord();
    const int32_t index = ok ? LastChord() : -1;
    answers_.emplace(key, index);
    return index;
  }

  std::vector<Window> windows;
  std::vector<Window> beats;
  // The windows of bars split into beats while they are made.
  std::vector<Window> split;

 private:
  const int64_t* weights_ = nullptr;
  std::unordered_map<int64_t, int32_t> answers_;
  std::vector<std::unique_ptr<Chord>> chords_;
  int32_t chord_count_ = 0;
  std::vector<int32_t> prefix_max_end_;
  std::optional<NoteRange> range_;
};

void Fill(const NoteRange& range, Window& window, int32_t start, int32_t length) {
  ResetWindow(window, start, length);
  range.ForEachNear(start, start + length, 0, [&window](const NoteSpan& note) {
    AddNoteWeight(window, kBorderFactor, note);
  });
  SortByFallingWeight(window);
  TrimBelow(window, kFillTrim);
}

void FillBlock(const NoteRange& range, Window& window, int32_t start, int32_t length,
               int32_t tolerance) {
  ResetWindow(window, start, length);
  range.ForEachNear(start, start + length, tolerance,
                    [&](const NoteSpan& note) { AddNotePresence(window, tolerance, note); });
}

bool MatchWindow(Detection& detection, Window& window, int32_t count) {
  const int32_t chord = detection.Answer(Detection::kExact, window, count);
  if (chord < 0) return false;
  window.chord = chord;
  return true;
}

void PowerChordRule(Detection& detection, Window& window) {
  const int64_t* weights = detection.Weights();
  const Chord& chord = detection.ChordOf(window);
  if (weights == nullptr || chord.note_count != 2 || strcmp(chord.name, "5th") != 0) return;
  if (GlobalChordDatabase == nullptr) return;
  int32_t base = chord.base;
  const char* name = nullptr;
  if (weights[FloorMod(base + 4, 12)] != 0)
    name = "Major";
  else if (weights[FloorMod(base + 3, 12)] != 0)
    name = "Minor";
  if (name == nullptr) return;
  Chord& replaced = detection.NewChord();
  if (GlobalChordDatabase->GetChordByName(name, &replaced) != 0) {
    detection.DropLastChord();
    return;
  }
  replaced.base = int16_t(base);
  window.chord = detection.LastChord();
}

void Output(const Detection& detection, const std::vector<Window>& windows, ChordList& out) {
  out.MakeEmpty();
  for (const Window& window : windows) {
    Chord* chord = new Chord(detection.ChordOf(window));
    chord->length = window.length;
    chord->position = window.start;
    out.AddItem(chord);
  }
}

void DetectWindows(Detection& detection, int32_t start, int32_t end, uint16_t time_signature,
                   int32_t flags, std::vector<Window>& windows);

// Appends the window, or the chords of its beats in its place. Appending
// keeps a piece of many split bars linear: each window is copied once.
void SplitIntoBeats(Detection& detection, const std::vector<Window>& windows, Window& window,
                    std::vector<Window>& out, uint16_t signature, int32_t flags) {
  const int32_t n = window.count;
  // The beats of a bar never split further (their numerator is 1).
  std::vector<Window> own;
  std::vector<Window>& beats = &windows == &detection.beats ? own : detection.beats;
  DetectWindows(detection, window.start, window.start + window.length,
                TimeSignatureWord(1, signature >> 8), flags, beats);
  if (beats.empty()) return;
  for (const Window& beat : beats) {
    if (detection.ChordOf(beat).note_count >= n) {
      window.matched = MatchWindow(detection, window, n);
      out.push_back(window);
      return;
    }
  }
  const Chord* previous = nullptr;
  for (const Window& beat : beats) {
    const Chord& chord = detection.ChordOf(beat);
    if (previous != nullptr && SameResolvedChord(*previous, chord)) {
      out.back().length += beat.length;
      continue;
    }
    Window inserted;
    ResetWindow(inserted, beat.start, beat.length);
    inserted.matched = true;
    inserted.lowest_pitch = 0;
    inserted.chord = beat.chord;
    out.push_back(inserted);
    previous = &chord;
  }
}

// Joins an unmatched window with a matched neighbour when the two together
// give a chord of the neighbour's size. True when something changed. The
// windows kept are moved forward in place, each once, rather than erased
// from the middle: a join never leaves more windows than it read.
bool JoinUnmatchedWithNeighbours(Detection& detection, std::vector<Window>& windows) {
  const NoteRange& notes = detection.Range();
  bool changed = false;
  Window scratch;
  size_t kept = 0;
  for (size_t i = 0; i < windows.size(); i++) {
    Window window = windows[i];
    if (!window.matched && kept > 0 && windows[kept - 1].matched) {
      Window& before = windows[kept - 1];
      Fill(notes, scratch, before.start, before.length + window.length);
      if (MatchWindow(detection, scratch, scratch.count) &&
          detection.ChordOf(scratch).note_count == detection.ChordOf(before).note_count) {
        Fill(notes, before, before.start, before.length + window.length);
        before.matched = MatchWindow(detection, before, before.count);
        changed = true;
        continue;
      }
    }
    if (!window.matched && i + 1 < windows.size() && windows[i + 1].matched) {
      const Window& after = windows[i + 1];
      Fill(notes, scratch, window.start, window.length + after.length);
      if (MatchWindow(detection, scratch, scratch.count) &&
          detection.ChordOf(scratch).note_count == detection.ChordOf(after).note_count) {
        Fill(notes, window, window.start, window.length + after.length);
        window.matched = MatchWindow(detection, window, window.count);
        changed = true;
        i++;  // joined into this one
      }
    }
    windows[kept++] = window;
  }
  windows.resize(kept);
  return changed;
}

bool JoinUnmatchedPairs(Detection& detection, std::vector<Window>& windows) {
  const NoteRange& notes = detection.Range();
  bool changed = false;
  Window scratch;
  size_t kept = 0;
  for (size_t i = 0; i < windows.size(); i++) {
    Window first = windows[i];
    if (i + 1 < windows.size() && !first.matched && !windows[i + 1].matched) {
      const int32_t span = first.length + windows[i + 1].length;
      Fill(notes, scratch, first.start, span);
      if (MatchWindow(detection, scratch, scratch.count)) {
        Fill(notes, first, first.start, span);
        first.matched = MatchWindow(detection, first, first.count);
        changed = true;
        i++;  // joined into the first
      }
    }
    windows[kept++] = first;
  }
  windows.resize(kept);
  return changed;
}

// The windows of a piece that is not block chords, each with its chord.
void DetectWindows(Detection& detection, int32_t start, int32_t end, uint16_t time_signature,
                   int32_t flags, std::vector<Window>& windows) {
  const NoteRange& range = detection.Range();
  const int32_t last = range.LastTick(end);
  const int32_t numerator = time_signature & 0xFF;
  const int32_t bar = BarLength(time_signature);
  windows.clear();
  int32_t tick = start;
  do {
    windows.emplace_back();
    Fill(range, windows.back(), tick, bar);
    size_t count = windows.size();
    if (numerator == 1 && count >= 2 && SamePitchClasses(windows[count - 2], windows[count - 1])) {
      windows[count - 2].length += bar;
      windows.pop_back();
    }
    tick += bar;
  } while (tick < last);

  const bool two_classes = (flags & (kDetectTwoClasses | kDetectPowerChords)) != 0;
  const int32_t minimum = two_classes ? 2 : 3;
  static const float kTrimFractions[4] = {0, 0.02f, 0.05f, 0.2f};
  const int32_t trim = flags & kDetectTrimMask;
  // A bar split into beats puts the beats' chords in its place: the windows
  // go to the detection's second list, which then becomes the first. A
  // piece that splits nothing keeps its windows where they are.
  const bool splits = (flags & kDetectSplitBeats) != 0 && numerator > 1;
  std::vector<Window>& matched = detection.split;
  if (splits) {
    matched.clear();
    matched.reserve(windows.size());
  }
  size_t kept = 0;
  const auto keep = [&](const Window& window) {
    if (splits)
      matched.push_back(window);
    else
      windows[kept++] = window;
  };
  for (Window& window : windows) {
    SortByFallingWeight(window);
    int32_t n = window.count;
    if (n < minimum) {
      keep(window);
      continue;
    }
    if (n == 3 || (n == 2 && two_classes)) {
      window.matched = MatchWindow(detection, window, n);
      if (window.matched && (flags & kDetectPowerChords) != 0) PowerChordRule(detection, window);
      keep(window);
      continue;
    }
    if (trim > 0) {
      TrimBelow(window, kTrimFractions[trim]);
      n = window.count;
      if (n == 3) {
        window.matched = MatchWindow(detection, window, n);
        keep(window);
        continue;
      }
    }
    if (splits) {
      SplitIntoBeats(detection, windows, window, matched, time_signature, flags);
      continue;
    }
    window.matched = MatchWindow(detection, window, n);
    keep(window);
  }
  if (splits)
    windows.swap(matched);
  else
    windows.resize(kept);

  while (JoinUnmatchedWithNeighbours(detection, windows)) {
  }
  while (JoinUnmatchedPairs(detection, windows)) {
  }

  for (Window& window : windows) {
    if (window.matched) continue;
    const int32_t chord = detection.Answer(Detection::kSimplest, window, window.count);
    window.chord = chord >= 0 ? chord : kMajorChord;
  }
}

void DetectBlockWindows(Detection& detection, const TArray<NoteSpan>& notes, int32_t start,
                        int32_t end, std::vector<Window>& windows) {
  const NoteRange& range = detection.Range();
  const int32_t last = range.LastTick(end);
  windows.clear();
  int32_t t = start;
  int32_t scan = 0;  // notes before it start no more than the tolerance after t
  for (;;) {
    while (scan < notes.CountItems() && notes[scan].start <= t + kBlockTolerance) scan++;
    const NoteSpan* next = scan < notes.CountItems() ? &notes[scan] : nullptr;
    if (next == nullptr && last <= t) break;
    int32_t window_end = next != nullptr ? next->start : last;
    windows.emplace_back();
    Window* window = &windows.back();
    FillBlock(range, *window, t, window_end - t, kBlockTolerance);
    if (window->count == 0) {
      if (next == nullptr) {
        windows.pop_back();
        break;
      }
      // A note that ends before it starts still moves the analysis on.
      FillBlock(range, *window, t, std::max(next->end, next->start) - t, kBlockTolerance);
      if (window->count == 0) {
        int32_t length = window->length;
        windows.pop_back();
        if (!windows.empty()) windows.back().length += length;
        t += length;
        continue;
      }
    }
    int32_t snapped_start = FloorDiv(window->start + kBlockGrid / 2, kBlockGrid) * kBlockGrid;
    int32_t snapped_length = FloorDiv(window->length + kBlockGrid / 2, kBlockGrid) * kBlockGrid;
    // Onsets closer than half a grid step keep their own times: snapped
    // away, the chord would vanish and end the analysis mid-piece.
    if (snapped_length >= 1) {
      window->start = snapped_start;
      window->length = snapped_length;
    }
    if (t >= last) {
      windows.pop_back();
      break;
    }
    // From the snapped end, so that a time off the grid does not drift
    // further with every chord (on the grid it is t + the length).
    t = std::max(t + 1, window->start + window->length);
  }

  for (Window& window : windows) {
    const int32_t chord = detection.Answer(Detection::kType, window, window.count);
    window.chord = chord >= 0 ? chord : kMajorChord;
  }
  size_t kept = 0;
  for (size_t i = 0; i < windows.size(); i++) {
    if (kept > 0 &&
        SameBlockChord(detection.ChordOf(windows[kept - 1]), detection.ChordOf(windows[i]))) {
      windows[kept - 1].length += windows[i].length;
      continue;
    }
    windows[kept++] = windows[i];
  }
  windows.resize(kept);
}

// The thread's detection while one runs; another on the same thread (none
// does today) gets a fresh one.
class DetectionScope {
 public:
  DetectionScope(const TArray<NoteSpan>& notes, const int64_t* weights) {
    thread_local Detection shared;
    thread_local bool busy = false;
    busy_ = &busy;
    if (busy) {
      own_ = std::make_unique<Detection>();
      detection_ = own_.get();
    } else {
      busy = true;
      detection_ = &shared;
    }
    detection_->Begin(notes, weights);
  }
  ~DetectionScope() {
    detection_->End();
    if (!own_) *busy_ = false;
  }
  DetectionScope(const DetectionScope&) = delete;
  DetectionScope& operator=(const DetectionScope&) = delete;
  Detection& operator*() { return *detection_; }

 private:
  Detection* detection_;
  std::unique_ptr<Detection> own_;
  bool* busy_;
};

// The notes of the public window fillers, which run one at a time.
void FillWindow(const TArray<NoteSpan>& notes, ChordWindow& window, int32_t start, int32_t length,
                int32_t tolerance, bool block) {
  std::vector<int32_t> prefix;
  const NoteRange range(notes, prefix);
  window.start = start;
  window.length = length;
  window.matched = false;
  window.chord.SetToMajor();
  window.lowest_pitch = -1;
  window.entries.MakeEmpty();
  window.total_weight = 0;
  if (block) {
    range.ForEachNear(start, start + length, tolerance, [&](const NoteSpan& note) {
      ChordWindow::AddNotePresence(window, tolerance, note);
    });
    return;
  }
  range.ForEachNear(start, start + length, 0, [&window](const NoteSpan& note) {
    ChordWindow::AddNoteWeight(window, kBorderFactor, note);
  });
  SortEntriesByFallingWeight(window.entries.Items(), window.entries.CountItems(),
                             window.total_weight);
  const float limit = window.total_weight * kFillTrim;
  while (window.entries.CountItems() > 3 &&
         window.entries[window.entries.CountItems() - 1].weight < limit)
    window.entries.RemoveAt(window.entries.CountItems() - 1);
}

}  // namespace

void FillChordWindow(const TArray<NoteSpan>& notes, ChordWindow& window, int32_t start,
                     int32_t length) {
  FillWindow(notes, window, start, length, 0, false);
}

void FillBlockChordWindow(const TArray<NoteSpan>& notes, ChordWindow& window, int32_t start,
                          int32_t length, int32_t tolerance) {
  FillWindow(notes, window, start, length, tolerance, true);
}

void DetectBlockChords(const TArray<NoteSpan>& notes, int32_t start, int32_t end, ChordList& out,
                       const int64_t* weights) {
  DetectionScope detection(notes, weights);
  DetectBlockWindows(*detection, notes, start, end, (*detection).windows);
  Output(*detection, (*detection).windows, out);
}

void DetectChords(const TArray<NoteSpan>& notes, int32_t start, int32_t end, ChordList& out,
                  uint16_t time_signature, int32_t flags, const int64_t* weights) {
  DetectionScope detection(notes, weights);
  if (!HasStaggeredOverlap(notes) && LargestCluster(notes) >= 3)
    DetectBlockWindows(*detection, notes, start, end, (*detection).windows);
  else
    DetectWindows(*detection, start, end, time_signature, flags, (*detection).windows);
  Output(*detection, (*detection).windows, out);
}
