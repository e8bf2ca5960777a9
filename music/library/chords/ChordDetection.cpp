#include "music/library/chords/ChordDetection.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "music/library/chords/ChordMatching.h"
#include "music/library/progressions/ChordDatabase.h"
#include "music/library/scales/Scale.h"

namespace {

constexpr int32_t kStrategyTolerance = 12;
constexpr int32_t kBlockTolerance = 24;
constexpr int32_t kBlockGrid = 64;
constexpr float kBorderFactor = 0.5f;
constexpr float kFillTrim = 0.01f;

// The notes that may touch a window: the first whose end, or an earlier
// note's, reaches the window start, up to the last that starts before its
// end (notes are sorted by start). Keeps long pieces from scanning every
// note for every window.
class NoteRange {
 public:
  explicit NoteRange(const TArray<NoteSpan>& notes) : notes_(notes) {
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

 private:
  const TArray<NoteSpan>& notes_;
  std::vector<int32_t> prefix_max_end_;
};

void Fill(const NoteRange& range, ChordWindow& window, int32_t start, int32_t length);

int32_t LastTick(const TArray<NoteSpan>& notes, int32_t end) {
  int32_t last = 0;
  for (int32_t i = 0; i < notes.CountItems(); i++) last = std::max(last, notes[i].end);
  if (end > 0 && last > end) last = end;
  return last;
}

void SortByFallingWeight(ChordWindow& window) {
  window.entries.Sort(
      [](const PitchClassWeight& a, const PitchClassWeight& b) { return a.weight > b.weight; });
  float total = 0;
  for (int32_t i = 0; i < window.entries.CountItems(); i++) total += window.entries[i].weight;
  window.total_weight = total;
}

// Drops light entries from the end, never the three heaviest.
void TrimBelow(ChordWindow& window, float fraction) {
  float limit = window.total_weight * fraction;
  while (window.entries.CountItems() > 3 &&
         window.entries[window.entries.CountItems() - 1].weight < limit)
    window.entries.RemoveAt(window.entries.CountItems() - 1);
}

void ResetWindow(ChordWindow& window, int32_t start, int32_t length) {
  window.start = start;
  window.length = length;
  window.matched = false;
  window.chord.SetToMajor();
  window.lowest_pitch = -1;
  window.entries.MakeEmpty();
  window.total_weight = 0;
}

bool MatchWindow(ChordWindow& window, int32_t count) {
  return MatchChordInDatabase(window.entries, count, window.lowest_pitch, window.chord);
}

int32_t BarLength(uint16_t signature) {
  int32_t numerator = signature & 0xFF;
  int32_t denominator = signature >> 8;
  bool valid_denominator = denominator == 1 || denominator == 2 || denominator == 4 ||
                           denominator == 8 || denominator == 16;
  if (numerator < 1 || numerator > 16 || !valid_denominator) return 256;
  return numerator * 1024 / denominator;
}

bool SamePitchClasses(ChordWindow& a, ChordWindow& b) {
  auto by_class = [](const PitchClassWeight& x, const PitchClassWeight& y) {
    return x.pitch_class < y.pitch_class;
  };
  a.entries.Sort(by_class);
  b.entries.Sort(by_class);
  if (a.entries.CountItems() != b.entries.CountItems()) return false;
  for (int32_t i = 0; i < a.entries.CountItems(); i++)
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
  Chord x(a), y(b);
  if (x.relative || y.relative) {
    Scale dorian;
    dorian.ConstructMode(1);
    if (x.relative) x.ResolveInScale(&dorian, false);
    if (y.relative) y.ResolveInScale(&dorian, false);
  }
  if (x.note_count != y.note_count || x.base != y.base) return false;
  int32_t count = std::min(std::max(x.note_count, 0), Chord::kMaxNotes);
  return memcmp(x.notes, y.notes, sizeof(int16_t) * size_t(count)) == 0;
}

bool SameBlockChord(const Chord& a, const Chord& b) {
  if (a.IsEmpty() && b.IsEmpty()) return true;
  if (a.note_count != b.note_count || a.bass != b.bass || a.bass_accidental != b.bass_accidental ||
      a.base != b.base || a.base_accidental != b.base_accidental || a.kind != b.kind ||
      a.relative != b.relative || a.degree_notes != b.degree_notes)
    return false;
  int32_t count = std::min(std::max(a.note_count, 0), Chord::kMaxNotes);
  if (memcmp(a.notes, b.notes, sizeof(int16_t) * size_t(count)) != 0) return false;
  return a.voicing_spec == b.voicing_spec;
}

int32_t WindowMask(const ChordWindow& window) {
  int32_t mask = 0;
  for (int32_t i = 0; i < window.entries.CountItems(); i++)
    mask |= 1 << (11 - FloorMod(window.entries[i].pitch_class, 12));
  return mask;
}

void Output(ChordWindowArray& windows, ChordList& out) {
  out.MakeEmpty();
  for (int32_t i = 0; i < windows.CountItems(); i++) {
    ChordWindow* window = windows.ElementAt(i);
    Chord* chord = new Chord(window->chord);
    chord->length = window->length;
    chord->position = window->start;
    out.AddItem(chord);
  }
}

void PowerChordRule(Chord& chord, const int64_t* weights) {
  if (weights == nullptr || chord.note_count != 2 || strcmp(chord.name, "5th") != 0) return;
  if (GlobalChordDatabase == nullptr) return;
  int32_t base = chord.base;
  const char* name = nullptr;
  if (weights[FloorMod(base + 4, 12)] != 0)
    name = "Major";
  else if (weights[FloorMod(base + 3, 12)] != 0)
    name = "Minor";
  if (name == nullptr || GlobalChordDatabase->GetChordByName(name, &chord) != 0) return;
  chord.base = int16_t(base);
}

// Replaces window i by the chords of its beats; the index after what stands
// in its place.
int32_t SplitIntoBeats(const TArray<NoteSpan>& notes, ChordWindowArray& windows, int32_t i,
                       uint16_t signature, int32_t flags, const int64_t* weights) {
  ChordWindow* window = windows.ElementAt(i);
  int32_t n = window->entries.CountItems();
  ChordList beats;
  DetectChords(notes, window->start, window->start + window->length, beats,
               TimeSignatureWord(1, signature >> 8), flags, weights);
  if (beats.CountItems() == 0) {
    windows.RemoveAt(i);
    return i;
  }
  for (int32_t k = 0; k < beats.CountItems(); k++) {
    if (beats.ItemAt(k)->note_count >= n) {
      window->matched = MatchWindow(*window, n);
      return i + 1;
    }
  }
  windows.RemoveAt(i);
  int32_t at = i;
  const Chord* previous = nullptr;
  for (int32_t k = 0; k < beats.CountItems(); k++) {
    const Chord* chord = beats.ItemAt(k);
    if (previous != nullptr && SameResolvedChord(*previous, *chord)) {
      windows.ElementAt(at - 1)->length += chord->length;
      continue;
    }
    ChordWindow* inserted = windows.InsertAt(at++);
    inserted->start = chord->position;
    inserted->length = chord->length;
    inserted->matched = true;
    inserted->lowest_pitch = 0;
    inserted->total_weight = 0;
    inserted->chord.CopyFrom(*chord);
    previous = chord;
  }
  return at;
}

// Joins an unmatched window with a matched neighbour when the two together
// give a chord of the neighbour's size. True when something changed.
bool JoinUnmatchedWithNeighbours(const NoteRange& notes, ChordWindowArray& windows) {
  bool changed = false;
  ChordWindow scratch;
  for (int32_t i = 0; i < windows.CountItems(); i++) {
    ChordWindow* window = windows.ElementAt(i);
    if (window->matched) continue;
    if (i > 0 && windows.ElementAt(i - 1)->matched) {
      ChordWindow* before = windows.ElementAt(i - 1);
      Fill(notes, scratch, before->start, before->length + window->length);
      if (MatchWindow(scratch, scratch.entries.CountItems()) &&
          scratch.chord.note_count == before->chord.note_count) {
        Fill(notes, *before, before->start, before->length + window->length);
        windows.RemoveAt(i);
        before = windows.ElementAt(i - 1);
        before->matched = MatchWindow(*before, before->entries.CountItems());
        changed = true;
        i--;
        continue;
      }
    }
    if (i + 1 < windows.CountItems() && windows.ElementAt(i + 1)->matched) {
      ChordWindow* after = windows.ElementAt(i + 1);
      Fill(notes, scratch, window->start, window->length + after->length);
      if (MatchWindow(scratch, scratch.entries.CountItems()) &&
          scratch.chord.note_count == after->chord.note_count) {
        Fill(notes, *window, window->start, window->length + after->length);
        windows.RemoveAt(i + 1);
        window = windows.ElementAt(i);
        window->matched = MatchWindow(*window, window->entries.CountItems());
        changed = true;
      }
    }
  }
  return changed;
}

bool JoinUnmatchedPairs(const NoteRange& notes, ChordWindowArray& windows) {
  bool changed = false;
  ChordWindow scratch;
  for (int32_t i = 0; i + 1 < windows.CountItems(); i++) {
    ChordWindow* first = windows.ElementAt(i);
    ChordWindow* second = windows.ElementAt(i + 1);
    if (first->matched || second->matched) continue;
    int32_t span = first->length + second->length;
    Fill(notes, scratch, first->start, span);
    if (!MatchWindow(scratch, scratch.entries.CountItems())) continue;
    Fill(notes, *first, first->start, span);
    windows.RemoveAt(i + 1);
    first = windows.ElementAt(i);
    first->matched = MatchWindow(*first, first->entries.CountItems());
    changed = true;
  }
  return changed;
}

}  // namespace

namespace {

void Fill(const NoteRange& range, ChordWindow& window, int32_t start, int32_t length) {
  ResetWindow(window, start, length);
  range.ForEachNear(start, start + length, 0, [&window](const NoteSpan& note) {
    ChordWindow::AddNoteWeight(window, kBorderFactor, note);
  });
  SortByFallingWeight(window);
  TrimBelow(window, kFillTrim);
}

void FillBlock(const NoteRange& range, ChordWindow& window, int32_t start, int32_t length,
               int32_t tolerance) {
  ResetWindow(window, start, length);
  range.ForEachNear(start, start + length, tolerance, [&](const NoteSpan& note) {
    ChordWindow::AddNotePresence(window, tolerance, note);
  });
}

}  // namespace

void FillChordWindow(const TArray<NoteSpan>& notes, ChordWindow& window, int32_t start,
                     int32_t length) {
  Fill(NoteRange(notes), window, start, length);
}

void FillBlockChordWindow(const TArray<NoteSpan>& notes, ChordWindow& window, int32_t start,
                          int32_t length, int32_t tolerance) {
  FillBlock(NoteRange(notes), window, start, length, tolerance);
}

void DetectBlockChords(const TArray<NoteSpan>& notes, int32_t start, int32_t end, ChordList& out,
                       const int64_t* weights) {
  const int32_t last = LastTick(notes, end);
  const NoteRange range(notes);
  ChordWindowArray windows;
  int32_t t = start;
  int32_t scan = 0;  // notes before it start no more than the tolerance after t
  for (;;) {
    while (scan < notes.CountItems() && notes[scan].start <= t + kBlockTolerance) scan++;
    const NoteSpan* next = scan < notes.CountItems() ? &notes[scan] : nullptr;
    if (next == nullptr && last <= t) break;
    int32_t window_end = next != nullptr ? next->start : last;
    ChordWindow* window = windows.Append();
    FillBlock(range, *window, t, window_end - t, kBlockTolerance);
    if (window->entries.IsEmpty()) {
      if (next == nullptr) {
        windows.RemoveAt(windows.CountItems() - 1);
        break;
      }
      // A note that ends before it starts still moves the analysis on.
      FillBlock(range, *window, t, std::max(next->end, next->start) - t, kBlockTolerance);
      if (window->entries.IsEmpty()) {
        int32_t length = window->length;
        windows.RemoveAt(windows.CountItems() - 1);
        if (windows.CountItems() > 0) windows.ElementAt(windows.CountItems() - 1)->length += length;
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
      windows.RemoveAt(windows.CountItems() - 1);
      break;
    }
    // From the snapped end, so that a time off the grid does not drift
    // further with every chord (on the grid it is t + the length).
    t = std::max(t + 1, window->start + window->length);
  }

  for (int32_t i = 0; i < windows.CountItems(); i++) {
    ChordWindow* window = windows.ElementAt(i);
    if (!MatchChordType(window->entries, window->entries.CountItems(), window->lowest_pitch,
                        weights, window->chord))
      window->chord.SetToMajor();
  }
  for (int32_t i = 0; i + 1 < windows.CountItems();) {
    ChordWindow* first = windows.ElementAt(i);
    ChordWindow* second = windows.ElementAt(i + 1);
    if (SameBlockChord(first->chord, second->chord)) {
      first->length += second->length;
      windows.RemoveAt(i + 1);
    } else {
      i++;
    }
  }
  Output(windows, out);
}

void DetectChords(const TArray<NoteSpan>& notes, int32_t start, int32_t end, ChordList& out,
                  uint16_t time_signature, int32_t flags, const int64_t* weights) {
  const int32_t last = LastTick(notes, end);
  if (!HasStaggeredOverlap(notes) && LargestCluster(notes) >= 3) {
    DetectBlockChords(notes, start, end, out, weights);
    return;
  }

  const int32_t numerator = time_signature & 0xFF;
  const int32_t bar = BarLength(time_signature);
  const NoteRange range(notes);
  ChordWindowArray windows;
  int32_t tick = start;
  do {
    ChordWindow* window = windows.Append();
    Fill(range, *window, tick, bar);
    int32_t count = windows.CountItems();
    if (numerator == 1 && count >= 2 && SamePitchClasses(*windows.ElementAt(count - 2), *window)) {
      windows.ElementAt(count - 2)->length += bar;
      windows.RemoveAt(count - 1);
    }
    tick += bar;
  } while (tick < last);

  const bool two_classes = (flags & (kDetectTwoClasses | kDetectPowerChords)) != 0;
  const int32_t minimum = two_classes ? 2 : 3;
  static const float kTrimFractions[4] = {0, 0.02f, 0.05f, 0.2f};
  const int32_t trim = flags & kDetectTrimMask;
  for (int32_t i = 0; i < windows.CountItems();) {
    ChordWindow* window = windows.ElementAt(i);
    SortByFallingWeight(*window);
    int32_t n = window->entries.CountItems();
    if (n < minimum) {
      i++;
      continue;
    }
    if (n == 3 || (n == 2 && two_classes)) {
      window->matched = MatchWindow(*window, n);
      if (window->matched && (flags & kDetectPowerChords) != 0)
        PowerChordRule(window->chord, weights);
      i++;
      continue;
    }
    if (trim > 0) {
      TrimBelow(*window, kTrimFractions[trim]);
      n = window->entries.CountItems();
      if (n == 3) {
        window->matched = MatchWindow(*window, n);
        i++;
        continue;
      }
    }
    if ((flags & kDetectSplitBeats) != 0 && numerator > 1) {
      i = SplitIntoBeats(notes, windows, i, time_signature, flags, weights);
      continue;
    }
    window->matched = MatchWindow(*window, n);
    i++;
  }

  while (JoinUnmatchedWithNeighbours(range, windows)) {
  }
  while (JoinUnmatchedPairs(range, windows)) {
  }

  for (int32_t i = 0; i < windows.CountItems(); i++) {
    ChordWindow* window = windows.ElementAt(i);
    if (window->matched) continue;
    int32_t base = window->lowest_pitch >= 0 ? window->lowest_pitch % 12 : -1;
    if (GlobalChordDatabase == nullptr ||
        GlobalChordDatabase->FindSimplestContaining(WindowMask(*window), base, window->chord) != 0)
      window->chord.SetToMajor();
  }
  Output(windows, out);
}
