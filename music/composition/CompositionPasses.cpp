/*
 * Applies bulk changes across the composition's tracks, often down to their phrases: note edits
 * kept or dropped, selection and flags, audio clip lengths, regeneration. Reverting or committing
 * notes happens under the composition guard and invalidates each track it touches. A ranged
 * invalidation also resets the cached range and can rerun voice leading over the node tree, so
 * chord voicings may change along with the tracks.
 */
#include <algorithm>

#include "music/composition/Composition.h"
#include "music/composition/detail/CompositionGuard.h"
#include "music/composition/Track.h"
#include "music/library/progressions/ChordDatabase.h"
#include "music/phrases/audio/AudioPhrase.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {
constexpr uint32_t kAutoRegenerationFlag = 0x80;
}  // namespace

void Composition::MarkPositionsDirty() {
  positions_dirty_ = true;
  current_node_ = nullptr;
}

// The range limits the tracks alone; voice leading runs over the whole tree from the root. An
// unset mode of -1 is raised to 0, which gives the chords their own voicings back.
void Composition::InvalidateTracks(int32_t from, int32_t to, bool regenerate) {
  for (Track* t : tracks_) t->Invalidate(from, to, regenerate);
  for (int32_t i = 0; i < 2; i++) cached_start_[i] = cached_end_[i] = -1;
  // The chords follow each other again wherever the song changed.
  if (CompositionNode::AutoVoice() != nullptr && root_ != nullptr)
    root_->PropagateVoiceLeading(std::max(0, root_->voice_leading_mode));
}

void Composition::RemoveInvalidPhrases() {
  for (Track* t : tracks_) t->RemoveInvalidPhrases();
}

void Composition::RevertAllEditedNotes() {
  CompositionGuard guard(this);
  if (!guard.Entered()) return;
  for (Track* t : tracks_) {
    if (t->GetKind() == Track::kAudioTrack || t->GetKind() == Track::kFolderTrack) continue;
    for (PhraseInstance* p : t->phrases) p->edited_notes = p->rendered_notes;
    t->InvalidateAll(true);
  }
}

void Composition::CommitAllEditedNotes() {
  CompositionGuard guard(this);
  if (!guard.Entered()) return;
  for (Track* t : tracks_) {
    if (t->GetKind() == Track::kAudioTrack || t->GetKind() == Track::kFolderTrack) continue;
    // The edits become the phrase's definition before the track is invalidated;
    // RevertAllEditedNotes goes the other way and overwrites them.
    for (PhraseInstance* p : t->phrases) p->phrase_def.notes = p->edited_notes;
    t->InvalidateAll(true);
  }
}

uint32_t Composition::DeselectPhrases(Track* except) {
  uint32_t n = 0;
  for (Track* t : tracks_) {
    if (t == except) continue;
    for (PhraseInstance* p : t->phrases)
      if (p->selected != 0) {
        p->selected = 0;
        n++;
      }
  }
  return n;
}

void Composition::SaveTrackHeights(bool save) {
  for (Track* t : tracks_) {
    if (save)
      t->savedHeight = t->height;
    else
      t->height = t->savedHeight;
  }
}

bool Composition::AnyTrackSoloed() const {
  for (const Track* t : tracks_)
    if (t->soloed) return true;
  return false;
}

// Copies bits 8-15 into bits 24-31, replacing what was there and leaving the lower 24 bits alone:
// 0x00001280 becomes 0x12001280.
void Composition::SavePhraseFlags() {
  for (Track* t : tracks_)
    for (PhraseInstance* p : t->phrases)
      p->regen_settings = (p->regen_settings & 0x00FFFFFFu) | ((p->regen_settings & 0xFF00u) << 16);
}

void Composition::ClearPhraseFlag() {
  for (Track* t : tracks_)
    for (PhraseInstance* p : t->phrases) p->regen_settings &= ~kAutoRegenerationFlag;
}

// Ghosts on other tracks take over the phrase's definition and then stand alone; ghosts on `track`
// itself stay linked.
void Composition::DetachGhostCopies(PhraseInstance* phrase, Track* track) {
  for (Track* t : tracks_) {
    if (t == track) continue;
    for (PhraseInstance* p : t->phrases) {
      if (p->ghost_of != phrase) continue;
      p->phrase_def.CopyFrom(phrase->phrase_def, true);
      p->ghost_of = nullptr;
    }
  }
}

bool Composition::RefreshPhrasesOverNode(CompositionNode* node) {
  if (node == nullptr) return false;
  if (node->chord.valid) {
    Scale fallback;
    node->chord.Render(&node->EffectiveScale(fallback));
  }
  bool marked = false;
  for (Track* t : tracks_) {
    for (PhraseInstance* p : t->phrases) {
      // The overlap test is half-open, and 64-bit so that the sums cannot overflow: for a node at
      // 100 with length 50, a phrase ending at 100 or starting at 150 is skipped.
      const int64_t end = int64_t(p->GetPos()) + p->GetEffectiveLength();
      if (end <= node->position || int64_t(p->GetPos()) >= int64_t(node->position) + node->length)
        continue;
      const PhraseProcessor* generator = p->phrase_def.generator.get();
      if (generator == nullptr ||
          (generator->kind_flags & PhraseProcessor::kKindFollowsHarmony) == 0)
        continue;
      p->phrase_def.flags |= PhraseDef::kNeedsRegeneration;
      t->InvalidateAll(true);
      marked = true;
    }
    if (marked) t->GeneratePhrases();
  }
  return marked;
}

bool Composition::RefitAudioClips() {
  BuildTempoMap();
  UpdateChangeMarkers();
  bool any = false;
  for (Track* t : tracks_) {
    if (t->GetKind() != Track::kAudioTrack) continue;
    for (PhraseInstance* clip : t->phrases) {
      // The clip's sample count is fixed while its length in ticks depends on the tempo, so the
      // end is found in samples and converted back. A clip at tick 1000 whose end converts to tick
      // 2920 gets length 1920.
      const int64_t end = TickToSample(clip->GetPos()) + clip->clip_samples;
      clip->SetLength(SampleToTick(end) - clip->GetPos());
      any = true;
    }
  }
  return any;
}

bool Composition::RetempoAudioClips() {
  bool any = false;
  for (Track* t : tracks_) {
    if (t->GetKind() != Track::kAudioTrack) continue;
    for (PhraseInstance* clip : t->phrases) {
      const float tempo = TempoAt(clip->GetPos());
      // An installed reload function replaces the built-in path entirely. Without one, a clip with
      // no stored path is left as it is, yet still counts for the result.
      if (reload_audio_clip) {
        reload_audio_clip(clip, tempo);
      } else if (clip->phrase_def.audio_path.Length() > 0) {
        ScopedCompositionFolder beside(path_.ParentPath().Text());
        const PString stored = clip->phrase_def.audio_path;
        clip->phrase_def.SetAudioFile(stored.Text(), tempo);
      }
      any = true;
    }
  }
  BuildTempoMap();
  return any;
}

int32_t Composition::AdvanceAutoRegeneration(bool end_of_loop) {
  for (Track* t : tracks_) {
    // A copy is walked, so phrases added to or removed from the track during a call do not
    // invalidate the loop's iterators.
    const std::vector<PhraseInstance*> order = t->phrases;
    for (PhraseInstance* p : order)
      if ((p->regen_settings & kAutoRegenerationFlag) != 0) p->AdvanceAutoRegeneration(end_of_loop);
  }
  return CountTracks();
}

void Composition::SetEnvelopeMode(int32_t mode) {
  phrase_envelope_mode = mode;
  if (mode != kEnvelopeModeTracks) return;
  for (Track* t : tracks_)
    if (!t->HasOwnEnvelope()) t->EffectivePhraseEnvelope();
}

void Composition::DetectChordFromKeys(Chord& chord) const {
  // Cleared before the checks, so an early return leaves an empty, invalid chord and not the
  // previous one.
  chord.note_count = 0;
  chord.valid = false;
  if (key_set.size() != kKeySetSize || GlobalChordDatabase == nullptr) return;
  GlobalChordDatabase->IdentifyChordFromKeys(key_set.data(), chord, false, false, true);
}
