/*
 * Covers the operations a composition performs on its list of tracks: giving out ids, removing,
 * restoring and duplicating, answering queries, and passes that visit the tracks in turn. The
 * fixture supplies a song of one 4096 tick node, and each test adds the tracks it needs. Order in
 * the list and ids are checked separately, because a track can return to its old place under a new
 * id.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "tests/music/composition/FileFixture.h"

namespace {

class TrackList : public FileTest {
 protected:
  // Runs before SetUp, so the tree is built while no variation source is installed; tracks are
  // only added in the test bodies, after that.
  TrackList() {
    tree::OneLine(c, {4096});
    c.UpdateLayout();
  }
  Composition c;
};

TEST_F(TrackList, MakeTrackIdsUnique) {
  Track* a = c.AddInstrumentTrack(nullptr, false);
  Track* b = c.AddInstrumentTrack(nullptr, false);
  a->SetId(5);
  b->SetId(5);
  c.next_track_id = 9;
  // The first track with an id keeps it and the later duplicate takes next_track_id, which then
  // moves on from 9 to 10.
  c.MakeTrackIdsUnique();
  EXPECT_EQ(a->GetId(), 5);
  EXPECT_EQ(b->GetId(), 9);
  EXPECT_EQ(c.next_track_id, 10);
}

TEST_F(TrackList, RemoveAndRestore) {
  Track* a = c.AddInstrumentTrack(nullptr, false);
  Track* b = c.AddInstrumentTrack(nullptr, false);
  Track* d = c.AddInstrumentTrack(nullptr, false);
  b->SetName("Bass");
  ASSERT_NE(Place(b, 0, 1024), nullptr);
  const int32_t old_id = b->GetId();
  c.RemoveTrack(b);
  EXPECT_EQ(c.CountTracks(), 2);
  EXPECT_EQ(c.TrackById(old_id), nullptr);
  // Removing a track passes it to the caller. It is deleted before the restore to show that the
  // composition rebuilds the track from what it kept and not from this pointer.
  delete b;
  // The argument is the track to insert behind, so the restored one returns to index 1. Its id is
  // a new one, higher than that of the last track added, and it is the only track armed for input.
  Track* back = c.RestoreTrack(a);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(c.TrackAt(1), back);
  EXPECT_NE(back->GetId(), old_id);
  EXPECT_GT(back->GetId(), d->GetId());
  EXPECT_TRUE(back->inputArmed);
  EXPECT_EQ(c.NthArmedTrack(0), back);
  EXPECT_EQ(c.NthArmedTrack(1), nullptr);
  EXPECT_EQ(std::string(back->GetName().Text()), "Bass");
  EXPECT_EQ(back->CountPhrases(), 1);
  EXPECT_EQ(back->GetComposition(), &c);
}

TEST_F(TrackList, DuplicateTrack) {
  Track* a = c.AddInstrumentTrack(nullptr, false);
  Track* b = c.AddInstrumentTrack(nullptr, false);
  a->inputArmed = true;
  PhraseInstance* source = Place(a, 0, 512);
  PhraseInstance* ghost = Place(a, 1024, 512);
  ghost->ghost_of = source;
  Track* copy = c.DuplicateTrack(a, true);
  ASSERT_NE(copy, nullptr);
  // The copy goes directly behind its original and pushes b to index 2. Arming passes to the copy,
  // and its soundfont slot is reset to -1.
  EXPECT_EQ(c.IndexOfTrack(copy), 1);
  EXPECT_EQ(c.TrackAt(2), b);
  EXPECT_NE(copy->GetId(), a->GetId());
  EXPECT_NE(copy->GetId(), b->GetId());
  EXPECT_TRUE(copy->inputArmed);
  EXPECT_FALSE(a->inputArmed);
  EXPECT_EQ(copy->instrument.soundfont_slot, -1);
  ASSERT_EQ(copy->CountPhrases(), 2);
  // The copy's ghost follows the copy's source, under ids of its own.
  EXPECT_EQ(copy->PhraseAt(1)->ghost_of, copy->PhraseAt(0));
  EXPECT_NE(copy->PhraseAt(0)->id, source->id);
}

// The last track has its kind and id changed by hand so that the counts have something to leave
// out: two of three tracks count as saved, and one of the two with flag5 set.
TEST_F(TrackList, Queries) {
  Track* folder = c.AddFolderTrack();
  Track* a = c.AddInstrumentTrack(nullptr, false);
  Track* b = c.AddInstrumentTrack(nullptr, false);
  c.MoveTrackIntoFolder(folder, a);
  a->flag5 = true;
  b->flag5 = true;
  b->SetKind(Track::kDrumTrack);
  b->SetId(Track::kIgnoresSolo);
  EXPECT_EQ(c.CountSavedTracks(), 2);
  EXPECT_EQ(c.CountFlag5Tracks(), 1);
  EXPECT_EQ(c.CountFolderTracks(), 1);
  EXPECT_EQ(c.FolderTracks(), std::vector<Track*>{folder});
  EXPECT_EQ(c.CountTracksInFolder(folder->GetId()), 1);
  EXPECT_EQ(c.TracksInFolder(folder), std::vector<Track*>{a});
  EXPECT_TRUE(c.TracksInFolder(a).empty());
  EXPECT_TRUE(c.AllTracksMidi());
  PhraseInstance* p = Place(a, 0, 512);
  EXPECT_EQ(c.FindPhraseById(p->id), p);
  EXPECT_TRUE(c.AnyTrackHasPhrase(p));
  // A phrase that was not placed on a track must not be found.
  PhraseInstance loose;
  EXPECT_FALSE(c.AnyTrackHasPhrase(&loose));
  EXPECT_FALSE(c.AnyTrackHasInfoPhrase(p));
  PString dump;
  folder->SetName("Strings");
  a->SetName("Violin");
  c.DumpTracks(dump, "Tracks");
  // The number after "in folder" is the folder's id, not its index: the violin reads 1 although
  // the folder stands at index 0. Tracks outside a folder show -1.
  EXPECT_EQ(std::string(dump.Text()),
            "Tracks (3 items):\n"
            " [0]: ID=1 in folder -1 \"Strings\" Folder \n"
            " [1]: ID=2 in folder 1 \"Violin\"  \n"
            " [2]: ID=-100 in folder -1 \"Channel 2\"  \n");
}

// Phrases and global curve must move by the same amount or the envelope would drift from the
// music. Inserting 512 at 1024 moves the phrase that starts exactly there as well, and takes the
// curve point from 1536 to 2048; removing the same range undoes both.
TEST_F(TrackList, TimeLoopsCarryTheGlobalEnvelope) {
  Track* a = c.AddInstrumentTrack(nullptr, false);
  Track* b = c.AddInstrumentTrack(nullptr, false);
  Place(a, 1024, 256);
  Place(b, 2048, 256);
  AutomationCurve& curve = c.GlobalPhraseEnvelope()->ParamAt(0)->curve;
  curve.SetPoint(1536, 0.5f);
  c.InsertTimeInTracks(1024, 512);
  EXPECT_EQ(a->PhraseAt(0)->GetPos(), 1536);
  EXPECT_EQ(b->PhraseAt(0)->GetPos(), 2560);
  EXPECT_EQ(curve.PointAt(0).tick, 2048);
  c.RemoveTimeFromTracks(1024, 512);
  EXPECT_EQ(a->PhraseAt(0)->GetPos(), 1024);
  EXPECT_EQ(curve.PointAt(0).tick, 1536);
  // The copy of the range from 1024 to 2048 is inserted behind it, so the first track gains a
  // phrase and the one at 2048 moves on to 3072.
  c.DuplicateRangeLinked(1024, 1024);
  EXPECT_EQ(a->CountPhrases(), 2);
  EXPECT_EQ(b->PhraseAt(0)->GetPos(), 3072);
}

TEST_F(TrackList, SharedPluginInstances) {
  int instance = 0;
  for (const char* name : {"T1", "T2", "T3", "T4"}) {
    Track* t = c.AddInstrumentTrack(nullptr, false);
    t->SetName(name);
    t->instrument.kind = Instrument::kKindVsti;
    t->instrument.file = "Synth.so";
    t->instrument.plugin = &instance;
  }
  c.AddInstrumentTrack(nullptr, false);  // plays through the MIDI output
  std::vector<Composition::SharedPluginEntry> shared;
  c.ListSharedPluginInstances(shared);
  ASSERT_EQ(shared.size(), 1u);
  // The count covers all four tracks, while the report stops after three names.
  EXPECT_EQ(shared[0].count, 4);
  EXPECT_EQ(std::string(shared[0].report.Text()),
            "Synth.so (existing instance used in 'T1', 'T2', 'T3'");
  // The pointers lead to a local variable and not to a plugin, so they are cleared before the
  // composition and its tracks are destroyed.
  for (int32_t i = 0; i < 4; i++) c.TrackAt(i)->instrument.plugin = nullptr;
}

TEST_F(TrackList, AudioLevelsFall) {
  Track* audio = c.AddAudioTrack();
  Track* midi = c.AddInstrumentTrack(nullptr, false);
  audio->peakLeft = 1.0f;
  audio->peakRight = 0.5f;
  midi->peakLeft = 1.0f;
  // The held peaks take the levels from before the fall, then each peak drops to four fifths: 1.0
  // to 0.8 and 0.5 to 0.4. MIDI tracks are passed over.
  c.ReduceAudioTrackLevels();
  EXPECT_FLOAT_EQ(audio->heldPeakLeft, 1.0f);
  EXPECT_FLOAT_EQ(audio->heldPeakRight, 0.5f);
  EXPECT_FLOAT_EQ(audio->peakLeft, 0.8f);
  EXPECT_FLOAT_EQ(audio->peakRight, 0.4f);
  EXPECT_FLOAT_EQ(midi->peakLeft, 1.0f);
}

}  // namespace
