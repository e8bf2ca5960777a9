// Cutting a placed phrase in two and joining placed phrases into one.
#include <algorithm>

#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/instances/PhraseTrack.h"

// Cuts the phrase at a track tick strictly inside it, keeping the first part here and returning
// the second, or null when there is nothing to cut. Generated phrases are first turned into plain
// notes, and a ghost becomes a real copy of its source that keeps its own position and track, so
// both parts own notes that can be clipped. MergePhraseInstances goes the other way, pasting the
// rendered notes of several phrases into a clone of the first.
std::unique_ptr<PhraseInstance> PhraseInstance::SplitAt(int32_t tick) {
  if (tick <= pos || int64_t(tick) >= int64_t(pos) + GetEffectiveLength()) return nullptr;
  if (phrase_def.flags & PhraseDef::kGenerated) {
    if (phrase_def.flags & PhraseDef::kKeepRenderedNotes) {
      phrase_def.flags &= ~(PhraseDef::kKeepRenderedNotes | PhraseDef::kForcePlacement4);
      phrase_def.notes = rendered_notes;
      ClearHistory();
      phrase_def.ClearGenerator();
      ConvertToRendered();
    } else {
      // ConvertToRendered renames the phrase, so the name is saved around it.
      const PString name = phrase_def.name;
      ConvertToRendered();
      phrase_def.name = name;
    }
  }
  if (ghost_of != nullptr) {
    const PhraseInstance* source = GhostSource();
    const int32_t own_pos = pos;
    PhraseTrack* own_track = track;
    const int32_t own_transpose = transpose;
    const int32_t own_mode = transpose_mode;
    if (source != this) CopyFrom(*source);
    ghost_of = nullptr;
    ghost_of_id = 0;
    pos = own_pos;
    track = own_track;
    // A ghost's transpose and mode win over the source's only when they hold real values: an
    // amount from kKeepTranspose up, or a negative mode, leaves what was copied.
    if (own_transpose < kKeepTranspose) transpose = own_transpose;
    if (own_mode >= 0) transpose_mode = own_mode;
    MarkTrack();
  }
  const int32_t length = GetLength();
  const int32_t effective = GetEffectiveLength();
  // A phrase of no length has nothing to cut (and would divide by zero).
  if (length <= 0 || effective <= 0) return nullptr;
  const float g = float(effective) / float(length);
  int32_t t = tick;
  // The notes are stored unstretched, so the cut is mapped back to their scale. For 1024 ticks
  // stretched to 2048, a cut 1024 ticks in falls at stored tick 512, and the factor 2 later gives
  // the first part its 1024 ticks again.
  if (kind == kResizeStretch && effective != length)
    t = pos + int32_t(float(length) / float(effective) * float(tick - pos));
  const int32_t m = effective;
  const int32_t first_length = t - pos - note_offset;
  if (first_length <= 0 || first_length >= length) return nullptr;

  // The clone is taken before this phrase is clipped, while the notes after the cut are still
  // there.
  std::unique_ptr<PhraseInstance> second = CloneFrom(*this, false);

  phrase_def.notes.TimeEdits().ClipToLength(first_length, false);
  phrase_def.notes.SetLength(first_length);
  rendered_notes = phrase_def.notes;
  len = first_length;
  phrase_def.length = first_length;
  edited_notes.SetLength(first_length);
  cached_len = 0;
  const int32_t first_resized = int32_t(float(t - pos) * g);
  Resize(first_resized);

  const int32_t second_length = length - first_length;
  PhraseNoteList& notes = second->phrase_def.notes;
  // Moving the notes back by the first part's span puts the cut at tick zero; clipping then deals
  // with what lies outside the second part.
  notes.TimeEdits().ShiftEvents(0, pos - t);
  notes.TimeEdits().ClipToLength(length + pos - t, false);
  notes.SetLength(second_length);
  second->rendered_notes = notes;
  second->len = second_length;
  second->phrase_def.length = second_length;
  second->edited_notes.SetLength(second_length);
  second->cached_len = 0;
  second->trim_start = 0;
  second->Resize(m - first_resized);
  second->pos = pos + phrase_def.length;
  if (notes.IsEmpty()) return nullptr;
  return second;
}

// The first entry must not be null, as its position is the origin for the others; later null
// entries are skipped. If the first starts at 1024 and another at 2048 with its last note ending
// at 512, the merged length is 512 + 2048 - 1024 = 1536.
std::unique_ptr<PhraseInstance> MergePhraseInstances(const std::vector<PhraseInstance*>& list) {
  if (list.empty() || list.front() == nullptr) return nullptr;
  const PhraseInstance& first = *list.front();
  std::unique_ptr<PhraseInstance> merged = PhraseInstance::CloneFrom(first, false);
  int64_t end = 0;
  for (const PhraseInstance* p : list) {
    if (p == nullptr) continue;
    const int32_t last = p->rendered_notes.Queries().LastEnd();
    // A phrase without a valid note end adds nothing to the length.
    if (last == PhraseNoteList::kNoValidEnd) continue;
    end = std::max<int64_t>(end, int64_t(last) + p->pos - first.pos);
  }
  const int32_t length = int32_t(std::min<int64_t>(end, INT32_MAX));
  // The list takes its full length before the pasting, which keeps only
  // notes that start within it.
  merged->rendered_notes.SetLength(length);
  for (size_t i = 1; i < list.size(); i++) {
    if (list[i] == nullptr) continue;
    merged->rendered_notes.InsertSelectedCopies(list[i]->rendered_notes,
                                                list[i]->pos - first.pos);
  }
  merged->phrase_def.length = length;
  merged->len = length;
  merged->resized_len = length;
  merged->rendered_notes.SetLength(length);
  merged->cached_len = 0;
  return merged;
}
