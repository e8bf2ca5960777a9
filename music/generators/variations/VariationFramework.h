#pragma once

#include <cstdint>
#include <vector>

#include "music/phrases/instances/VariationRange.h"

class HarmonyContext;
class PhraseInstance;
class PhraseProcessor;
class PhraseTrack;
struct PhraseNoteEvent;

// Kind bits the track reads after a run.
// The processor shifted the track's notes by its transposition amount.
constexpr int32_t kKindShiftedNotes = 0x8;
// The processor changes which notes exist or where they lie.
constexpr int32_t kKindChangesNotes = 0x2000;

// The track's phrases (nulls dropped) with the range.
VariationRange MakeVariationRange(const PhraseTrack& track, int32_t first_tick, int32_t end_tick);

// What the track must do after its chain ran.
struct TrackPassResult {
  // Semitones to add to the cached low and high note.
  int32_t note_shift = 0;
  // The note range of the phrases must be computed again.
  bool recompute_range = false;
};

// Runs every processor of the chain that may run on a track and is not
// disabled, in order, marking it track mode first (the mark stays). Null
// entries are skipped.
TrackPassResult RunTrackChain(const std::vector<PhraseProcessor*>& chain, VariationRange* range,
                              HarmonyContext* context);

// Whether the processor runs on a track range rather than one phrase.
bool IsTrackMode(const PhraseProcessor& processor);

// The phrases a track-mode variation works on, in list order: the walk
// ends at the first phrase beginning (position plus lead-in) at or after
// the end tick, even when a later one would overlap the range, and passes
// over phrases that end (position plus cached length) before the first.
template <typename Visit>
void ForEachRangePhrase(const VariationRange& range, Visit&& visit);
bool PhraseBeginsAtOrAfter(PhraseInstance& instance, int32_t tick);
bool PhraseEndsBefore(PhraseInstance& instance, int32_t tick);

template <typename Visit>
void ForEachRangePhrase(const VariationRange& range, Visit&& visit) {
  for (PhraseInstance* instance : range.phrases) {
    if (instance == nullptr) continue;
    if (PhraseBeginsAtOrAfter(*instance, range.end_tick)) break;
    if (PhraseEndsBefore(*instance, range.first_tick)) continue;
    visit(*instance);
  }
}

// A note's tick on the track: phrase position plus its start, held to int32
// so parameter curves can be read there.
int32_t NoteTrackTick(const PhraseInstance& instance, const PhraseNoteEvent& note);
// Where values read once per run are read: the phrase position in phrase
// mode (instance given), tick 0 in track mode.
int32_t OncePerRunTick(const PhraseProcessor& processor, const PhraseInstance* instance);

// A computed velocity (held to 0..127) written the way the mode needs: in
// phrase mode into the level with the expression reset to 1, so that the
// track's "Expression" picks it up; in track mode as the expression
// velocity / 127 (not truncated), the level kept.
void WriteNoteVelocity(PhraseNoteEvent& note, float velocity, bool track_mode);
