/*
 * Checks how tracks enter a composition and where they end up: ids, list positions, folders, the
 * thread a composition is bound to, and the length of audio clips. Most checks follow a list index
 * through several edits, so the order of the calls within a test matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "framework/app/PThread.h"
#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "tests/music/composition/CompositionFixture.h"

namespace {
// The join makes sure the id is written before it is read. The caller is still running while the
// other thread exists, so the two ids differ.
int32_t OtherThreadId() {
  int32_t id = 0;
  std::thread([&] { id = CurrentThreadId(); }).join();
  return id;
}
}  // namespace

TEST(CompositionTracks, IdsAndPlacement) {
  Composition c;
  c.AddTrack(new Track(Track::kInstrumentTrack, 1, nullptr));
  c.AddTrack(new Track(Track::kInstrumentTrack, 2, nullptr));
  // Tracks that bring their own id do not advance the counter, so it is set by hand. The same
  // shows below, where adding id 7 leaves the counter at 5.
  c.next_track_id = 3;
  Track* third = c.AddInstrumentTrack(nullptr, false);
  Track* fourth = c.AddInstrumentTrack(nullptr, false);
  EXPECT_EQ(third->GetId(), 3);
  EXPECT_EQ(fourth->GetId(), 4);
  EXPECT_EQ(std::string(third->GetName().Text()), "{preset}");
  EXPECT_EQ(third->GetComposition(), &c);

  auto* seven = new Track(Track::kInstrumentTrack, 7, nullptr);
  c.AddTrack(seven);
  EXPECT_EQ(seven->GetId(), 7);
  EXPECT_EQ(c.next_track_id, 5);
  auto* fresh = new Track(Track::kInstrumentTrack, -1, nullptr);
  // An id of -1 asks for the next free number, here 5. The new track goes behind the third one, at
  // index 3, and pushes the later tracks back by one.
  c.InsertTrack(fresh, third);
  EXPECT_EQ(fresh->GetId(), 5);
  EXPECT_EQ(c.IndexOfTrack(fresh), 3);

  Track* audio = c.AddAudioTrack();
  EXPECT_EQ(audio->GetKind(), Track::kAudioTrack);
  EXPECT_EQ(std::string(audio->GetName().Text()), "Audio");
  EXPECT_EQ(audio->InstrumentKind(), Instrument::kKindAudio);

  auto* replacement = new Track(Track::kInstrumentTrack, -1, nullptr);
  c.ReplaceTrack(seven, replacement);
  EXPECT_EQ(c.IndexOfTrack(seven), -1);
  EXPECT_EQ(c.TrackAt(5), replacement);
  // The replaced track has left the list, so deleting it falls to the caller.
  delete seven;
}

TEST(CompositionTracks, FolderNamesAndMoves) {
  Composition c;
  Track* f1 = c.AddFolderTrack();
  Track* f2 = c.AddFolderTrack();
  Track* f3 = c.AddFolderTrack();
  EXPECT_EQ(std::string(f1->DisplayName().Text()), "Folder 1");
  EXPECT_EQ(std::string(f3->DisplayName().Text()), "Folder 3");
  f2->SetName("Drums");
  // Renaming the second folder freed its number, and a new folder takes the lowest one not in use,
  // so it becomes 2 and not 4.
  EXPECT_EQ(std::string(c.AddFolderTrack()->DisplayName().Text()), "Folder 2");

  Composition d;
  Track* folder = d.AddFolderTrack();
  Track* a = d.AddInstrumentTrack(nullptr, false);
  Track* b = d.AddInstrumentTrack(nullptr, false);
  Track* x = d.AddInstrumentTrack(nullptr, false);
  Track* mover = d.AddInstrumentTrack(nullptr, false);
  d.MoveTrackIntoFolder(folder, a);
  d.MoveTrackIntoFolder(folder, b);
  // The mover goes behind the folder's last member, b, which keeps the members together and pushes
  // x to index 4.
  EXPECT_EQ(d.MoveTrackIntoFolder(folder, mover), folder->GetId());
  EXPECT_EQ(d.IndexOfTrack(mover), 3);
  EXPECT_EQ(d.IndexOfTrack(x), 4);
  // A track taken out is placed behind the remaining members: folder, b, mover, then a at index 3.
  d.MoveTrackOutOfFolder(a);
  EXPECT_EQ(a->folderId, Track::kNoFolder);
  EXPECT_EQ(d.IndexOfTrack(a), 3);
}

// While bound to another thread, the calls return null, false or 0 and the track list stays empty.
// Binding to 0 lets this thread add tracks again.
TEST(CompositionTracks, ForeignThreadGetsNothing) {
  Composition c;
  c.BindToThread(OtherThreadId());
  EXPECT_EQ(c.AddInstrumentTrack(nullptr, false), nullptr);
  EXPECT_EQ(c.AddAudioTrack(), nullptr);
  EXPECT_EQ(c.AddFolderTrack(), nullptr);
  EXPECT_FALSE(c.GenerateTracks());
  EXPECT_EQ(c.RenderMidiEvents(0, 256, 0, true), 0);
  EXPECT_EQ(c.CountTracks(), 0);
  c.BindToThread(0);
  EXPECT_NE(c.AddInstrumentTrack(nullptr, false), nullptr);
}

// Audio clips take the length in ticks of their samples at the tempo
// (MIDI-only timing here: a "sample" is a microsecond).
TEST(CompositionTracks, AudioClipsFollowTheTempo) {
  Composition c;
  tree::OneNodeSong(c);
  // Without an audio track there is nothing to refit, so the result is false.
  EXPECT_FALSE(c.RefitAudioClips());
  Track* audio = c.AddAudioTrack();
  EXPECT_TRUE(c.HasAudioInstrumentTracks());
  auto* clip = new PhraseInstance;
  clip->SetLength(100);
  clip->clip_samples = 1000000;  // one second: two beats at 120 BPM
  ASSERT_TRUE(audio->PreparePhrase(clip, 256));
  EXPECT_TRUE(c.RefitAudioClips());
  // One second at 120 BPM is two beats of 256 ticks, so the placeholder length of 100 becomes 512.
  EXPECT_EQ(clip->GetLength(), 512);
  float seen = 0.0f;
  // The reload is left to this callback, which receives the song's tempo.
  c.reload_audio_clip = [&](PhraseInstance*, float tempo) { seen = tempo; };
  EXPECT_TRUE(c.RetempoAudioClips());
  EXPECT_FLOAT_EQ(seen, 120.0f);
}
