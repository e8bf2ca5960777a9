// Fixing a placed phrase's pitches so that a change of harmony leaves them.
#include "music/library/chords/Chord.h"
#include "music/library/scales/Scale.h"
#include "music/phrases/harmony/detail/VoicingTranspose.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/instances/PhraseTrack.h"

namespace {

constexpr int32_t kLowestMidi = 0;
constexpr int32_t kHighestMidi = 127;

// Flags are replaced, not added to, so kImported goes; with steps, semitones and octave at zero,
// note_index alone carries the pitch.
void MakeAbsolute(PhraseNoteEvent& e, int32_t pitch) {
  e.flags = PhraseNoteEvent::kGeneratedAbsolute;
  e.note_index = decltype(e.note_index)(pitch);
  e.steps = 0;
  e.semitones = 0;
  e.octave = 0;
}

}  // namespace

// Summed in 64 bits and saturated, since position, start and offset together can pass the int32
// range. The chord and scale found are dropped; only the answer counts.
bool PhraseInstance::HasHarmonyAt(const PhraseNoteEvent& note) const {
  Chord chord;
  Scale scale;
  return track != nullptr &&
         track->HarmonyAt(SaturateTicks(int64_t(pos) + note.start + note_offset), &chord, &scale);
}

void PhraseInstance::FreezePitches() {
  PhraseNoteList& notes = phrase_def.notes;
  for (int32_t i = 0; i < notes.CountEvents(); i++) {
    PhraseNoteEvent& e = notes.EventAt(i);
    if (e.IsDeleted()) continue;
    // An imported note is frozen at the pitch it was entered with, without resolving; outside
    // 0..127 it is deleted.
    if (e.flags & PhraseNoteEvent::kImported) {
      const int32_t entered = e.note_entered;
      if (entered >= kLowestMidi && entered <= kHighestMidi) {
        MakeAbsolute(e, entered);
      } else {
        notes.MarkDeleted(i);
      }
      continue;
    }
    // Where no harmony places the note, resolution answers 0: freezing that
    // would turn a designated note into the lowest MIDI note, so the note
    // stays as it is.
    if ((e.flags & PhraseNoteEvent::kAbsolute) == 0 && !HasHarmonyAt(e)) continue;
    const int32_t pitch = ResolveNoteAt(e, false);
    if (pitch < kLowestMidi || pitch > kHighestMidi) {
      notes.MarkDeleted(i);
      continue;
    }
    MakeAbsolute(e, pitch);
    e.note_rendered = decltype(e.note_rendered)(pitch);
  }
  // Purged after the loop, because removal inside it would shift the indexes still to be visited.
  notes.PurgeDeleted();
  // Cleared last, so each ResolveNoteAt call above runs with the amount still set.
  transpose = 0;
}

void PhraseInstance::ResetNoteLinks() {
  for (PhraseNoteList* list : {&phrase_def.notes, &edited_notes}) {
    for (int32_t i = 0; i < list->CountEvents(); i++) {
      PhraseNoteEvent& e = list->EventAt(i);
      if (e.IsDeleted()) continue;
      e.key_switch = PhraseNoteEvent::kNoKeySwitch;
      e.aux1 = 0;
      e.aux3 = 0;
      e.aux4 = 0;
    }
  }
}

// The leading :: reaches the free function, which this member's name hides. It takes the mode
// before the amount, while the bass version takes them the other way round. Without a track the
// guitar flag is false.
void PhraseInstance::TransposeVoicing(int32_t count, int16_t notes[]) const {
  ::TransposeVoicing(transpose_mode, transpose, count, notes,
                     track != nullptr && track->IsGuitarTrack());
}

void PhraseInstance::TransposeVoicingWithBass(int32_t count, int16_t notes[],
                                              int16_t* bass) const {
  ::TransposeVoicingWithBass(transpose, transpose_mode, count, notes, bass);
}
