// The player on the composition's own road: a Standard MIDI File imported
// into a composition plays its notes through the SoundFont queue, as the
// MIDI preview plays a file.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "audio/engine/PlaybackEngine.h"
#include "audio/midi/RTSequencer.h"
#include "framework/app/PClock.h"
#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/composition/midifile/MidiImportComposition.h"
#include "music/midifile/MidiFileImport.h"
#include "music/playback/CompositionPlayer.h"
#include "tests/music/composition/PlaybackFixtures.h"
#include "tests/music/playback/PlaybackDoubles.h"

namespace {

TEST(CompositionRoad, AnImportedFilePlaysItsNotesThroughTheQueue) {
  PVirtualClock clock;
  PScopedClock scoped(&clock);
  MidiFileImport import;
  road::Load(import, road::SongFile());
  std::unique_ptr<Composition> song(ToComposition(import, false));
  ASSERT_NE(song, nullptr);
  ASSERT_EQ(song->CountTracks(), 2);
  for (int32_t i = 0; i < song->CountTracks(); i++)
    song->TrackAt(i)->instrument.kind = Instrument::kKindSoundfont;

  std::atomic<int64_t> device{0};
  SoundfontHost synth{0.2f, false, false, 48000};
  auto engine = std::make_unique<PlaybackEngine>();
  engine->SetSoundfontHost(nullptr);
  engine->Sequencer()->SetSlaved(true);
  engine->Sequencer()->SetClockSource(&device);
  int key = 0;
  // No road given: the player takes the composition's own.
  auto* player = new CompositionPlayer(song.get(), false, true, true);
  player->SetSoundfontHost(&synth);
  engine->AddPlayer(player, &key);
  ASSERT_TRUE(engine->WithPlayer(&key, [](Player* p) {
    static_cast<CompositionPlayer*>(p)->Play(0, 0, -1, false);
  }));
  int64_t a = 480;
  for (int32_t b = 0; b < 2000 && engine->CountPlayers() > 0; b++, a += 480) {
    device.store(a);
    engine->RenderBlock(nullptr, a, 480);
  }
  EXPECT_EQ(engine->CountPlayers(), 0);  // played to the end and retired

  std::vector<unsigned> keys;
  for (const playtest::Queued& q : playtest::QueueOf(synth))
    if (q.status == 0x90) keys.push_back(q.data1);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<unsigned>{36, 38, 60, 64, 67}));
  engine.reset();
}

}  // namespace
