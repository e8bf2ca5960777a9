/*
 * Runs a player thread and an editing thread on one composition to check that event lists stay
 * readable while phrases come and go. The player renders one beat at a time, then takes the
 * composition's lock and each list's own lock, in that order, while it reads. The main thread
 * edits the piano track and counts in edits_done, which also tells the player when to stop.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "framework/app/PLock.h"
#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/composition/midifile/MidiImportComposition.h"
#include "music/midifile/MidiFileImport.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "tests/framework/app/JoinOnExit.h"
#include "tests/music/composition/PlaybackFixtures.h"

namespace {
// Can be called from either thread, whichever regenerates a track, so the counter behind the
// context is atomic.
void CountPass(int32_t, int32_t, Track*, void* context) {
  static_cast<std::atomic<int32_t>*>(context)->fetch_add(1);
}
}  // namespace

// A player thread renders windows ahead and reads the lists it was handed
// while the interface thread places, removes and invalidates phrases and
// swaps the hook told of regenerating passes.
TEST(PlaybackThreads, RenderingWhileEditing) {
  // Declared first so that it outlives the composition and the thread, both of which can reach it
  // through the hook.
  std::atomic<int32_t> passes{0};
  MidiFileImport import;
  road::Load(import, road::SongFile());
  std::unique_ptr<Composition> c(ToComposition(import, false));
  ASSERT_NE(c, nullptr);
  Track* piano = c->TrackAt(0);
  const int32_t song = c->GetRootNode()->length;

  constexpr int32_t kEdits = 200;
  std::atomic<int32_t> edits_done{0};
  std::atomic<int64_t> notes_seen{0};
  std::thread player([&] {
    // The loop tests its condition last, so at least one window is rendered even if the edits
    // finish first.
    int32_t window = 0;
    do {
      const int32_t from = (window * 256) % song;
      c->RenderMidiEvents(from, from + 256, 0, true);
      {
        PAutoLock hold(c->lock);
        for (int32_t i = 0; i < c->CountTracks(); i++) {
          MVMIDIEventList* list = c->TrackAt(i)->CurrentEventList();
          if (!list->Lock()) continue;
          for (int32_t k = 0; k < list->CountEvents(); k++) {
            const MIDIEvent* e = list->EventAt(k);
            if (e->type == MIDIEvent::kNoteOn) {
              c->TrackAt(i)->CountKey(int16_t(e->data0), true);
              notes_seen++;
            }
          }
          list->Unlock();
        }
      }
      window++;
    } while (edits_done.load() < kEdits);
  });
  // A failed assertion in the loop below returns early. Raising the counter lets the player leave
  // its loop, since destroying a std::thread that is still joinable ends the process.
  JoinOnExit joined(player, [&] { edits_done = kEdits; });
  for (int32_t i = 0; i < kEdits; i++) {
    auto* p = new PhraseInstance;
    p->SetLength(256);
    p->phrase_def.notes.AppendEvent(PhraseNoteEvent::MakeAbsolute(0, 128, 70 + i % 10, 100));
    ASSERT_TRUE(piano->PreparePhrase(p, (i * 256) % song));
    {
      PAutoLock hold(c->lock);
      piano->Invalidate(0, song, true);
    }
    piano->RemovePhrase(p, true, true);
    if (i % 10 == 9)
      Track::SetTrackEventCallback(nullptr, nullptr);
    else
      Track::SetTrackEventCallback(CountPass, &passes);
    edits_done++;
  }
  player.join();
  // The hook is global and holds the address of a local, so it is cleared before that local goes
  // away.
  Track::SetTrackEventCallback(nullptr, nullptr);
  EXPECT_GT(notes_seen.load(), 0);
  EXPECT_EQ(piano->CountPhrases(), 1);
}
