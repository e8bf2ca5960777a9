#include <atomic>

#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/playback/PlaybackRoad.h"

namespace {

// The composition layer as it stands: tracks render no phrase events yet
// and carry no instrument or held keys, so only the automation restarts.
// Each call is the one of the composition it names.
class CompositionRoad : public PlaybackRoad {
 public:
  void RenderMidiEvents(Composition&, int32_t, int32_t) override {}
  void FlagTrackItemsForRefresh(Composition& composition) override {
    for (int32_t i = 0; i < composition.CountTracks(); i++)
      composition.TrackAt(i)->InvalidateAutomation();
  }
  void Invalidate(Track&, int32_t, int32_t, bool) override {}
  const Instrument* InstrumentOf(const Track&) override { return nullptr; }
  void ResetPlaybackState(Track&) override {}
  void CollectHeldKeys(const Track&, std::vector<int32_t>& keys) override { keys.clear(); }
  void CountKey(Track&, int16_t, bool) override {}
  void RenderAudio(Track&, int64_t, float*, int32_t) override {}
  void EmitPhraseEvents(PhraseInstance&, int32_t, int32_t, MVMIDIEventList*) override {}
};

CompositionRoad gCompositionRoad;
std::atomic<PlaybackRoad*> gRoad{nullptr};

}  // namespace

PlaybackRoad* DefaultPlaybackRoad() {
  PlaybackRoad* road = gRoad.load();
  return road ? road : &gCompositionRoad;
}

void SetDefaultPlaybackRoad(PlaybackRoad* road) {
  gRoad.store(road);
}
