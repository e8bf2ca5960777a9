#pragma once

#include <cstdint>

#include "framework/support/Status.h"

class Chord;
class PhraseProcessor;
class Scale;

class PhraseInstance;

// What placed phrases ask of the track that owns them. The track lives
// above this library and implements it there.
class PhraseTrack {
 public:
  static constexpr int32_t kPercussionKind = 1;

  virtual ~PhraseTrack() = default;
  virtual int32_t GetId() const = 0;
  // The track's phrases in position order.
  virtual int32_t CountPhrases() const = 0;
  virtual PhraseInstance* PhraseAt(int32_t index) const = 0;
  // Sorts the phrases by position when flagged and drops invalid ones.
  virtual void RemoveInvalidPhrases() = 0;
  // Marks the whole track dirty (and every other track of its composition),
  // asking for regeneration when told to.
  virtual void InvalidateAll(PhraseInstance* instance, bool regenerate) = 0;
  // The length in ticks of the song the track belongs to; kError when the
  // track is in no composition.
  virtual status_t GetSongLength(int32_t* ticks) const {
    *ticks = 0;
    return kError;
  }
  // A guitar track keeps its chord shapes when phrases are transposed.
  virtual bool IsGuitarTrack() const { return false; }
  // The effective chord and scale of the composition node at `tick` (the
  // node there at any level, else the nearest one); false without a
  // composition, a node, a chord or a scale.
  virtual bool HarmonyAt(int32_t /*tick*/, Chord* /*chord*/, Scale* /*scale*/) const {
    return false;
  }
  // Whether the track has generated in the current pass of its
  // composition (a ghost waits for its source's track until it has).
  virtual bool HasGenerated() const { return true; }
  // Queues a phrase for another generation pass of the track.
  virtual void DeferPhrase(PhraseInstance* /*instance*/) {}
  // Generates the phrases of the track's dirty range.
  virtual void GeneratePhrases() {}
  // The kind of the track (1 = percussion).
  virtual int32_t GetTrackKind() const { return 0; }
  // The track's first variation of that name, or null.
  virtual PhraseProcessor* FindVariation(const char* /*name*/) const { return nullptr; }
};
