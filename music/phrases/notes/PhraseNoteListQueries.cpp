#include <algorithm>
#include <climits>

#include "framework/support/PList.h"
#include "music/library/scales/Scale.h"
#include "music/notes/TimeSignature.h"
#include "music/phrases/notes/PhraseNoteList.h"

namespace {

bool IsUnresolved(const PhraseNoteEvent& e) {
  return e.note_rendered == PhraseNoteEvent::kUnresolved;
}

template <typename Counts>
void FirstAndLast(const PhraseNoteArray& events, int32_t* first, int32_t* last, Counts counts) {
  int32_t f = -1;
  int32_t l = -1;
  for (int32_t i = 0; i < events.CountItems(); i++) {
    const PhraseNoteEvent& e = events[i];
    if (!counts(e)) continue;
    if (f < 0 || e.start < events[f].start) f = i;
    if (l < 0 || e.End() > events[l].End()) l = i;
  }
  if (first) *first = f;
  if (last) *last = l;
}

// The gap candidate of each event (see SmallestOnsetGap); false when the
// event gives none. The gap from tick 0 reports index -1.
template <typename Visit>
void OnsetGaps(const PhraseNoteArray& events, int32_t end, bool edges, Visit visit) {
  const int32_t n = events.CountItems();
  for (int32_t i = 0; i < n; i++) {
    const int32_t start = events[i].start;
    if (i == 0 && start >= 1) {
      if (edges) visit(int64_t(start), -1);
      continue;
    }
    if (i + 1 < n)
      visit(int64_t(events[i + 1].start) - start, i);
    else if (edges)
      visit(int64_t(end) - start, i);
  }
}

}  // namespace

void PhraseNoteList::FindFirstAndLast(int32_t* first, int32_t* last) const {
  FirstAndLast(events, first, last, [](const PhraseNoteEvent&) { return true; });
}

void PhraseNoteList::FindFirstAndLastSelected(int32_t* first, int32_t* last) const {
  FirstAndLast(events, first, last, [](const PhraseNoteEvent& e) { return e.IsSelected(); });
}

void PhraseNoteList::FindFirstAndLastEditable(int32_t* first, int32_t* last) const {
  FirstAndLast(events, first, last,
               [](const PhraseNoteEvent& e) { return e.IsSelected() && !e.IsLocked(); });
}

int32_t PhraseNoteList::EarliestStart() const {
  if (CountEvents() == 0) return 0;
  int32_t best = events[0].start;
  for (int32_t i = 1; i < CountEvents(); i++) best = std::min(best, events[i].start);
  return best;
}

int32_t PhraseNoteList::LastEnd() const {
  if (CountEvents() == 0) return 0;
  int64_t best = kNoValidEnd;
  for (int32_t i = 0; i < CountEvents(); i++)
    if (events[i].HasValidNote()) best = std::max(best, events[i].End());
  return SaturateTicks(best);
}

int32_t PhraseNoteList::FirstSelectedStart() const {
  if (CountEvents() == 0) return 0;
  for (int32_t i = 0; i < CountEvents(); i++)
    if (events[i].IsSelected()) return events[i].start;
  return -1;
}

int16_t PhraseNoteList::HighestNote() const {
  int16_t best = 0;
  for (int32_t i = 0; i < CountEvents(); i++)
    if (events[i].HasValidNote()) best = std::max(best, events[i].note_rendered);
  return best;
}

int16_t PhraseNoteList::LowestNote() const {
  int16_t best = 127;
  for (int32_t i = 0; i < CountEvents(); i++)
    if (events[i].HasValidNote()) best = std::min(best, events[i].note_rendered);
  return best;
}

int16_t PhraseNoteList::HighestNoteIn(int32_t from, int32_t span) const {
  const int32_t index = HighestNoteIndexIn(from, span);
  // The index query takes notes above 0 only; a window of note 0 still has 0.
  return index < 0 ? 0 : events[index].note_rendered;
}

int32_t PhraseNoteList::HighestNoteIndexIn(int32_t from, int32_t span) const {
  const int64_t to = int64_t(from) + span;
  int32_t best = -1;
  for (int32_t i = 0; i < CountEvents(); i++) {
    const PhraseNoteEvent& e = events[i];
    if (e.start > to) break;
    if (e.start < from || e.start >= to || !e.HasValidNote() || e.note_rendered <= 0) continue;
    if (best < 0 || e.note_rendered > events[best].note_rendered) best = i;
  }
  return best;
}

int32_t PhraseNoteList::LowestNoteIndexIn(int32_t from, int32_t span) const {
  const int64_t to = int64_t(from) + span;
  int32_t best = -1;
  for (int32_t i = 0; i < CountEvents(); i++) {
    const PhraseNoteEvent& e = events[i];
    if (e.start > to) break;
    if (e.start < from || e.start >= to || !e.HasValidNote()) continue;
    if (best < 0 || e.note_rendered < events[best].note_rendered) best = i;
  }
  return best;
}

int16_t PhraseNoteList::HighestNoteIndexValue() const {
  int16_t best = 0;
  for (int32_t i = 0; i < CountEvents(); i++)
    if (events[i].note_index >= 0) best = std::max<int16_t>(best, events[i].note_index);
  return best;
}

int16_t PhraseNoteList::LowestNoteIndexValue() const {
  int16_t best = 127;
  for (int32_t i = 0; i < CountEvents(); i++)
    if (events[i].note_index >= 0) best = std::min<int16_t>(best, events[i].note_index);
  return best;
}

void PhraseNoteList::FindEventsNear(TArray<int32_t>& out, int32_t tick, int32_t tolerance) const {
  for (int32_t i = 0; i < CountEvents(); i++) {
    const int64_t s = events[i].start;
    if (int64_t(tick) - tolerance <= s && s <= int64_t(tick) + tolerance) out.Append(i);
  }
}

void PhraseNoteList::FindEndsNear(TArray<int32_t>& out, int32_t tick, int32_t tolerance) const {
  for (int32_t i = 0; i < CountEvents(); i++) {
    const int64_t e = events[i].End();
    if (int64_t(tick) - tolerance <= e && e <= int64_t(tick) + tolerance) out.Append(i);
  }
}

void PhraseNoteList::FindEndsIn(TArray<int32_t>& out, int32_t a, int32_t b) const {
  for (int32_t i = 0; i < CountEvents(); i++) {
    const int64_t e = events[i].End();
    if (a <= e && e <= b) out.Append(i);
  }
}

void PhraseNoteList::FindEventsWithin(TArray<int32_t>& out, int32_t a, int32_t b) const {
  for (int32_t i = 0; i < CountEvents(); i++)
    if (events[i].NominalStart() >= a && events[i].End() <= b) out.Append(i);
}

int32_t PhraseNoteList::FindOnsetsIn(TArray<int32_t>& out, int32_t a, int32_t b) const {
  int64_t greatest = 0;
  for (int32_t i = 0; i < CountEvents(); i++) {
    const int64_t ns = events[i].NominalStart();
    if (a <= ns && ns < b) {
      out.Append(i);
      greatest = std::max(greatest, events[i].End());
    }
  }
  return SaturateTicks(greatest);
}

int32_t PhraseNoteList::FindSoundingIn(TArray<int32_t>& out, int32_t a, int32_t b) const {
  int64_t greatest = 0;
  for (int32_t i = 0; i < CountEvents(); i++) {
    const int64_t ns = events[i].NominalStart();
    if (a <= ns && ns < b) {
      out.Append(i);
      greatest = std::max(greatest, events[i].End());
    } else if (ns < a && a < ns + events[i].length) {
      out.Append(i);
    }
  }
  return SaturateTicks(greatest);
}

int32_t PhraseNoteList::FirstIndexFrom(int32_t tick) const {
  for (int32_t i = 0; i < CountEvents(); i++)
    if (events[i].start >= tick) return i;
  return -1;
}

bool PhraseNoteList::HasOnsetIn(int32_t a, int32_t b) const {
  for (int32_t i = 0; i < CountEvents(); i++) {
    const int64_t ns = events[i].NominalStart();
    if (a <= ns && ns < b) return true;
  }
  return false;
}

bool PhraseNoteList::HasOnsetAt(int32_t tick) const {
  for (int32_t i = 0; i < CountEvents(); i++)
    if (events[i].NominalStart() == tick) return true;
  return false;
}

int32_t PhraseNoteList::CountOnsets() const {
  int32_t count = 0;
  for (int32_t i = 0; i < CountEvents(); i++)
    if (i == 0 || events[i].NominalStart() != events[i - 1].NominalStart()) count++;
  return count;
}

void PhraseNoteList::CollectOnsetAt(TArray<int32_t>& out, int32_t n) const {
  // Which onset exists is a state of its own: no nominal start can stand
  // for "none".
  const int32_t count = CountEvents();
  bool found = false;
  int64_t value = 0;
  int32_t seen = 0;
  if (n >= 0) {
    for (int32_t i = 0; i < count && !found; i++) {
      if (i > 0 && events[i].NominalStart() == events[i - 1].NominalStart()) continue;
      if (seen++ == n) {
        found = true;
        value = events[i].NominalStart();
      }
    }
  } else {
    for (int32_t i = count - 1; i >= 0 && !found; i--) {
      if (i < count - 1 && events[i].NominalStart() == events[i + 1].NominalStart()) continue;
      if (--seen == n) {
        found = true;
        value = events[i].NominalStart();
      }
    }
  }
  if (!found) return;
  for (int32_t i = 0; i < count; i++)
    if (events[i].NominalStart() == value) out.Append(i);
}

void PhraseNoteList::CollectOnsetNotes(PList& out, int32_t n) {
  TArray<int32_t> indexes;
  CollectOnsetAt(indexes, n);
  for (int32_t k = 0; k < indexes.CountItems(); k++) {
    PhraseNoteEvent& e = events.Items()[indexes[k]];
    if (e.HasValidNote()) out.AddItem(&e);
  }
}

void PhraseNoteList::CollectAtOnset(TArray<PhraseNoteEvent*>& out, int32_t tick) {
  for (int32_t i = 0; i < CountEvents(); i++)
    if (events[i].NominalStart() == tick) out.Append(&events.Items()[i]);
}

int32_t PhraseNoteList::CountLongOnsets(int32_t minimum) {
  SortByStart();
  const int32_t n = CountEvents();
  const PhraseNoteEvent* items = events.Items();
  auto passed_over = [](const PhraseNoteEvent& e) { return e.IsDeleted() || IsUnresolved(e); };
  int32_t i = 0;
  while (i < n && passed_over(items[i])) i++;
  int32_t count = 0;
  for (i = i + 1; i < n; i++) {
    const int64_t gap = items[i].NominalStart() - items[i - 1].NominalStart();
    if (gap == 0) continue;
    if (gap >= minimum) count++;
    while (i < n && passed_over(items[i])) i++;
  }
  if (n > 0 && !passed_over(items[n - 1]) && int64_t(length) - items[n - 1].start >= minimum)
    count++;
  return count;
}

int32_t PhraseNoteList::FindLongOnset(int32_t n, int32_t minimum, TArray<PhraseNoteEvent*>* out,
                                      int32_t* onset) {
  SortByStart();
  const int32_t count = CountEvents();
  PhraseNoteEvent* items = events.Items();
  int32_t running = 0;
  for (int32_t i = 0; i < count;) {
    const int64_t ns = items[i].NominalStart();
    int32_t j = i;
    bool resolved = false;
    while (j < count && items[j].NominalStart() == ns) resolved |= !IsUnresolved(items[j++]);
    const int64_t duration = (j < count ? items[j].NominalStart() : int64_t(length)) - ns;
    if (resolved && duration >= minimum) {
      if (running == n) {
        if (out) {
          out->MakeEmpty();
          for (int32_t k = i; k < j; k++) out->Append(&items[k]);
        }
        if (onset) *onset = SaturateTicks(ns);
        return SaturateTicks(duration);
      }
      running++;
    }
    i = j;
  }
  if (onset) *onset = 0;
  return 0;
}

TArray<PhraseNoteEvent*>& PhraseNoteList::FindLongOnsetNotes(int32_t n, int32_t minimum,
                                                             TArray<PhraseNoteEvent*>& out) {
  FindLongOnset(n, minimum, &out, nullptr);
  return out;
}

int32_t PhraseNoteList::FindLongOnsetStart(int32_t n, int32_t minimum) {
  int32_t onset = 0;
  FindLongOnset(n, minimum, nullptr, &onset);
  return onset;
}

int32_t PhraseNoteList::FindLongOnsetLength(int32_t n, int32_t minimum) {
  return FindLongOnset(n, minimum, nullptr, nullptr);
}

int32_t PhraseNoteList::CountStartsIn(int32_t a, int32_t b) const {
  int32_t count = 0;
  for (int32_t i = 0; i < CountEvents(); i++) count += a <= events[i].start && events[i].start < b;
  return count;
}

int32_t PhraseNoteList::CountBarStartsIn(int32_t a, int32_t b,
                                         const TimeSignature& signature) const {
  const int32_t bar = signature.BarLength();
  int32_t count = 0;
  for (int32_t i = 0; i < CountEvents(); i++) {
    const int32_t s = events[i].start;
    if (a <= s && s < b && bar > 0 && s % bar == 0) count++;
  }
  return count;
}

int32_t PhraseNoteList::ShortestEventIndex() const {
  int32_t best = kNoGap;
  int32_t index = 0;
  for (int32_t i = 0; i < CountEvents(); i++) {
    if (events[i].length < best) {
      best = events[i].length;
      index = i;
    }
  }
  return index;
}

int32_t PhraseNoteList::LongestEventIndex() const {
  int32_t best = 0;
  int32_t index = 0;
  for (int32_t i = 0; i < CountEvents(); i++) {
    if (events[i].length > best) {
      best = events[i].length;
      index = i;
    }
  }
  return index;
}

void PhraseNoteList::CollectShortest(TArray<int32_t>& out) const {
  int32_t best = kNoGap;
  for (int32_t i = 0; i < CountEvents(); i++) best = std::min(best, events[i].length);
  for (int32_t i = 0; i < CountEvents(); i++)
    if (events[i].length == best) out.Append(i);
}

void PhraseNoteList::CollectLongest(TArray<int32_t>& out) const {
  int32_t best = 0;
  for (int32_t i = 0; i < CountEvents(); i++) best = std::max(best, events[i].length);
  for (int32_t i = 0; i < CountEvents(); i++)
    if (events[i].length == best) out.Append(i);
}

int32_t PhraseNoteList::SmallestOnsetGap(int32_t end, bool edges, TArray<int32_t>* out) const {
  int64_t best = kNoGap;
  OnsetGaps(events, end, edges, [&best](int64_t gap, int32_t) { best = std::min(best, gap); });
  if (out)
    OnsetGaps(events, end, edges, [&](int64_t gap, int32_t index) {
      if (gap == best) out->Append(index);
    });
  return SaturateTicks(best);
}

int32_t PhraseNoteList::LargestOnsetGap(int32_t end, bool edges, TArray<int32_t>* out) const {
  int64_t best = 0;
  OnsetGaps(events, end, edges, [&best](int64_t gap, int32_t) { best = std::max(best, gap); });
  if (out)
    OnsetGaps(events, end, edges, [&](int64_t gap, int32_t index) {
      if (gap == best) out->Append(index);
    });
  return SaturateTicks(best);
}

void PhraseNoteList::FindByRenderedNote(TArray<int32_t>& out, int16_t note) const {
  for (int32_t i = 0; i < CountEvents(); i++)
    if (events[i].note_rendered == note) out.Append(i);
}

void PhraseNoteList::UsedRenderedNotes(TArray<int32_t>& out) const {
  bool used[128] = {};
  for (int32_t i = 0; i < CountEvents(); i++)
    if (events[i].HasValidNote()) used[events[i].note_rendered] = true;
  for (int32_t note = 0; note < 128; note++)
    if (used[note]) out.Append(note);
}

void PhraseNoteList::DistinctRenderedNotes(TArray<int16_t>& out) const {
  out.MakeEmpty();
  for (int32_t i = 0; i < CountEvents(); i++) {
    const int16_t note = events[i].note_rendered;
    if (note == PhraseNoteEvent::kUnresolved) continue;
    bool seen = false;
    for (int32_t k = 0; k < out.CountItems() && !seen; k++) seen = out[k] == note;
    if (!seen) out.Append(note);
  }
  if (out.CountItems() > 1) std::sort(&out[0], &out[0] + out.CountItems());
}

int32_t PhraseNoteList::FindFlags(uint32_t value) const {
  for (int32_t i = 0; i < CountEvents(); i++)
    if (events[i].flags == value) return i;
  return -1;
}

int32_t PhraseNoteList::CollectSelectedRefs(TArray<SelectedRef>* refs, void* a, void* b) const {
  int32_t count = 0;
  for (int32_t i = 0; i < CountEvents(); i++) {
    if (!events[i].IsSelected()) continue;
    count++;
    if (refs) refs->Append(SelectedRef{b, a, i, {0, 0, 0}});
  }
  return count;
}

void PhraseNoteList::CopySelectedTo(PhraseNoteList& other) const {
  const int32_t n = CountEvents();
  for (int32_t i = 0; i < n; i++)
    if (events[i].IsSelected()) AppendPhraseNote(other.events, events[i]);
}

bool ScaleStepDistance(int16_t note, bool from_bass, int16_t reference, int32_t* flags,
                       int32_t* zero, int32_t* offset, int32_t scale_note_count,
                       const int16_t* scale_offsets) {
  *zero = 0;
  if (scale_note_count < 1 || scale_offsets == nullptr) {
    *flags = int32_t(from_bass ? PhraseNoteEvent::kBassNote | PhraseNoteEvent::kSemitoneOffset
                               : PhraseNoteEvent::kChordNote | PhraseNoteEvent::kSemitoneOffset);
    *offset = note - reference;
    return true;
  }
  Scale scale;
  scale.ConstructWithNotes("noname", std::min(scale_note_count, Scale::kMaxNotes), scale_offsets);
  *flags = int32_t(from_bass ? PhraseNoteEvent::kBassNote | PhraseNoteEvent::kStepOffset
                             : PhraseNoteEvent::kChordNote | PhraseNoteEvent::kStepOffset);
  *offset = 0;
  if (note == reference) return true;
  const int32_t direction = note > reference ? 1 : -1;
  int32_t steps = 0;
  for (int32_t pitch = reference + direction;; pitch += direction) {
    if (scale.Contains(pitch)) steps++;
    if (pitch != note) continue;
    if (!scale.Contains(pitch)) return false;
    *offset = steps * direction;
    return true;
  }
}
