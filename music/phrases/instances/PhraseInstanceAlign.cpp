/*
 * Fits a placed phrase to the beat by moving its position, its notes or both. The two full
 * alignments normalize tempo first, then take over the aligned length and zero cached_len. The
 * search over the edited notes leaves pos alone and hands its winning offset to ShiftEditedNotes.
 */
#include <algorithm>
#include <climits>

#include "music/phrases/instances/PhraseInstance.h"

namespace {
constexpr int32_t kBeat = 256;
constexpr int32_t kLowestPhase = -127;
constexpr int32_t kHighestPhase = 128;
}  // namespace

void PhraseInstance::AlignDefinitionToBeatPhase() {
  pos += phrase_def.notes.Beats().FindBeatPhase(false);
}

void PhraseInstance::AlignDefinitionToBeats() {
  phrase_def.notes.Beats().NormalizeTempo(false);
  pos += phrase_def.notes.Beats().AlignToBeats();
  len = phrase_def.length;
  edited_notes.SetLength(phrase_def.length);
  cached_len = 0;
}

void PhraseInstance::AlignEditedToBeats() {
  edited_notes.Beats().NormalizeTempo(false);
  pos += edited_notes.Beats().AlignToBeats();
  len = edited_notes.Length();
  phrase_def.length = edited_notes.Length();
  cached_len = 0;
}

void PhraseInstance::AlignEditedToBeatPhase(bool wrap, bool clamp) {
  int32_t best = 0;
  float lowest = 0;
  // The 256 offsets cover each phase of a beat once; the strict comparison keeps the lowest offset
  // on a tie.
  for (int32_t offset = kLowestPhase; offset <= kHighestPhase; offset++) {
    const float cost = PhraseNoteBeats::BeatPhaseCost(edited_notes.Events(), offset, false);
    if (offset == kLowestPhase || cost < lowest) {
      lowest = cost;
      best = offset;
    }
  }
  ShiftEditedNotes(best, wrap, clamp);
}

void PhraseInstance::ShiftEditedNotes(int32_t shift, bool wrap, bool clamp) {
  PhraseNoteList& notes = edited_notes;
  int64_t earliest = INT64_MAX;
  for (int32_t i = 0; i < notes.CountEvents(); i++) {
    PhraseNoteEvent& e = notes.EventAt(i);
    if (e.IsDeleted()) continue;
    // Sums in 64 bits and holds starts to half the int32 range, so the later move by one beat
    // cannot overflow.
    e.start = int32_t(std::clamp<int64_t>(int64_t(e.start) + shift, INT32_MIN / 2, INT32_MAX / 2));
    earliest = std::min<int64_t>(earliest, e.start);
  }
  if (earliest == INT64_MAX) return;
  auto move_all = [&](int32_t by) {
    for (int32_t i = 0; i < notes.CountEvents(); i++)
      if (!notes.EventAt(i).IsDeleted()) notes.EventAt(i).start += by;
  };
  if (earliest < 0) {
    // Wrapping moves all live notes together by one beat: an earliest start of -100 becomes 156.
    // Clamping comes second and flattens only what is still negative.
    if (wrap) move_all(kBeat);
    if (clamp)
      for (int32_t i = 0; i < notes.CountEvents(); i++) {
        PhraseNoteEvent& e = notes.EventAt(i);
        if (!e.IsDeleted() && e.start < 0) e.start = 0;
      }
  } else if (earliest >= kBeat && wrap) {
    move_all(-kBeat);
  }
}
