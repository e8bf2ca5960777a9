/*
 * Answers questions about a phrase's onsets and its selection, and measures the distance between
 * two notes in scale steps. Onsets are compared by NominalStart(), but the long-onset methods
 * first sort the list by start, so calling them can reorder events and make indexes held by the
 * caller stale. FindLongOnset does the search for its three small wrappers, which differ in the
 * result they hand on. Collected notes are pointers into the list's own event array, so use them
 * before the list changes.
 */
#include <algorithm>
#include <climits>

#include "framework/support/PList.h"
#include "music/library/scales/Scale.h"
#include "music/phrases/notes/PhraseNoteList.h"

namespace {

bool IsUnresolved(const PhraseNoteEvent& e) {
  return e.note_rendered == PhraseNoteEvent::kUnresolved;
}

}  // namespace

void PhraseNoteList::CollectOnsetNotes(PList& out, int32_t n) {
  TArray<int32_t> indexes;
  Queries().CollectOnsetAt(indexes, n);
  for (int32_t k = 0; k < indexes.CountItems(); k++) {
    PhraseNoteEvent& e = events_.Items()[indexes[k]];
    if (e.HasValidNote()) out.AddItem(&e);
  }
}

void PhraseNoteList::CollectAtOnset(TArray<PhraseNoteEvent*>& out, int32_t tick) {
  for (int32_t i = 0; i < CountEvents(); i++)
    if (events_[i].NominalStart() == tick) out.Append(&events_.Items()[i]);
}

// Counts the gaps of at least minimum ticks between neighbouring onsets, plus the stretch from the
// last event to the end of the list. With nominal and plain starts 0, 256, 256, 1024, length 2048
// and minimum 512, the gaps 256 and 0 fail while 768 and the final 1024 pass, giving 2.
int32_t PhraseNoteList::CountLongOnsets(int32_t minimum) {
  SortByStart();
  const int32_t n = CountEvents();
  const PhraseNoteEvent* items = events_.Items();
  auto passed_over = [](const PhraseNoteEvent& e) { return e.IsDeleted() || IsUnresolved(e); };
  int32_t i = 0;
  while (i < n && passed_over(items[i])) i++;
  int32_t count = 0;
  for (i = i + 1; i < n; i++) {
    const int64_t gap = items[i].NominalStart() - items[i - 1].NominalStart();
    // Notes of one chord share an onset, so the gap is judged once, at the first note that starts
    // later.
    if (gap == 0) continue;
    if (gap >= minimum) count++;
    while (i < n && passed_over(items[i])) i++;
  }
  if (n > 0 && !passed_over(items[n - 1]) && int64_t(length_) - items[n - 1].start >= minimum)
    count++;
  return count;
}

// The index n counts from 0 over groups of equal nominal start that last long enough and hold at
// least one resolved note. A group lasts until the next nominal start or the end of the list. Both
// out and onset may be null. On a miss the result and onset are 0, while out keeps its old
// contents.
int32_t PhraseNoteList::FindLongOnset(int32_t n, int32_t minimum, TArray<PhraseNoteEvent*>* out,
                                      int32_t* onset) {
  SortByStart();
  const int32_t count = CountEvents();
  PhraseNoteEvent* items = events_.Items();
  int32_t running = 0;
  for (int32_t i = 0; i < count;) {
    const int64_t ns = items[i].NominalStart();
    int32_t j = i;
    bool resolved = false;
    while (j < count && items[j].NominalStart() == ns) resolved |= !IsUnresolved(items[j++]);
    const int64_t duration = (j < count ? items[j].NominalStart() : int64_t(length_)) - ns;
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

// A result of 0 means either an onset at tick 0 or no match.
int32_t PhraseNoteList::FindLongOnsetStart(int32_t n, int32_t minimum) {
  int32_t onset = 0;
  FindLongOnset(n, minimum, nullptr, &onset);
  return onset;
}

int32_t PhraseNoteList::FindLongOnsetLength(int32_t n, int32_t minimum) {
  return FindLongOnset(n, minimum, nullptr, nullptr);
}

// Pass null refs to get the count alone. The stored index is the event's present position, so it
// goes stale when the list is sorted or edited.
int32_t PhraseNoteList::CollectSelectedRefs(TArray<SelectedRef>* refs, void* a, void* b) const {
  int32_t count = 0;
  for (int32_t i = 0; i < CountEvents(); i++) {
    if (!events_[i].IsSelected()) continue;
    count++;
    if (refs) refs->Append(SelectedRef{b, a, i, {0, 0, 0}});
  }
  return count;
}

void PhraseNoteList::CopySelectedTo(PhraseNoteList& other) const {
  // The count is fixed before the loop, so events appended along the way are not visited. Copies
  // go to the end of other, and no sort follows.
  const int32_t n = CountEvents();
  for (int32_t i = 0; i < n; i++)
    if (events_[i].IsSelected()) AppendPhraseNote(other.events_, events_[i]);
}

// Without a scale the offset is the plain semitone difference. With one, it is the signed number
// of scale notes passed from reference to note, leaving out reference itself. If the scale holds
// 62 and 64 but not 61 and 63, going from 60 to 64 gives 2 and going from 64 to 62 gives -1. A
// note outside the scale returns false with offset 0, although flags are already written.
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
