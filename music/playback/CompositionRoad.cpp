/*
 * Forwards playback requests, such as rendering a tick range, collecting held keys or mixing a
 * track's audio, to the composition, track or phrase they name. One stateless adapter serves as
 * the built-in road, and an atomic pointer can put another road in its place for the whole
 * process. DefaultPlaybackRoad picks between the two at the moment it is called, so code that
 * keeps the returned pointer does not notice a later replacement.
 */
#include <atomic>

#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/playback/PlaybackRoad.h"

namespace {

// The composition's own playback road: each call is the composition's,
// track's or phrase's of the same name.
class CompositionRoad : public PlaybackRoad {
 public:
  void RenderMidiEvents(Composition& composition, int32_t start, int32_t end) override {
    // Every kind (filter 0); the player reads each track's current list.
    composition.RenderMidiEvents(start, end, 0, false);
  }
  void FlagTrackItemsForRefresh(Composition& composition) override {
    composition.FlagTrackItemsForRefresh();
  }
  void Invalidate(Track& track, int32_t from, int32_t to, bool regenerate) override {
    track.Invalidate(from, to, regenerate);
  }
  // Takes the address of the track's own reference, so this road does not return null.
  const Instrument* InstrumentOf(const Track& track) override { return &track.GetInstrument(); }
  void ResetPlaybackState(Track& track) override { track.ResetPlaybackState(); }
  void CollectHeldKeys(const Track& track, std::vector<int32_t>& keys) override {
    track.CollectHeldKeys(keys);
  }
  void CountKey(Track& track, int16_t key, bool on) override { track.CountKey(key, on); }
  void RenderAudio(Track& track, int64_t sample, float* mix, int32_t frames) override {
    track.RenderAudio(sample, mix, frames);
  }
  void EmitPhraseEvents(PhraseInstance& phrase, int32_t from, int32_t to,
                        MVMIDIEventList* list) override {
    phrase.EmitMidiEvents(from, to, list);
  }
};

CompositionRoad gCompositionRoad;
std::atomic<PlaybackRoad*> gRoad{nullptr};

}  // namespace

PlaybackRoad* DefaultPlaybackRoad() {
  PlaybackRoad* road = gRoad.load();
  return road ? road : &gCompositionRoad;
}

// Null brings the built-in road back.
void SetDefaultPlaybackRoad(PlaybackRoad* road) {
  gRoad.store(road);
}
