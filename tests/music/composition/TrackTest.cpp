/*
 * Checks tracks alone and inside a composition: colours, shown names, solo and mute, MIDI
 * channels, automation lanes and the variation chain. The solo, folder and channel tests build
 * their tracks through Song, which hands each one to a shared composition, because a solo or mute
 * on one track has to show on others. The colour, name and variation tests use a bare Track.
 */
#include <gtest/gtest.h>

#include <vector>

#include "graphics/raster/ColorSpace.h"
#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/generators/variations/VelocityVariations.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {

TEST(Track, ColoursFromIds) {
  struct Case {
    int32_t id;
    uint8_t hue;
  };
  // The hue is the id times 39 kept to eight bits, so it wraps around: 7 * 39 = 273 becomes 17,
  // and -1 becomes 256 - 39 = 217.
  const Case cases[] = {{0, 0}, {1, 39}, {2, 78}, {7, uint8_t(7 * 39)}, {-1, uint8_t(-39)}};
  for (const Case& c : cases) {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    HsvToRgb(c.hue, 40, 245, &r, &g, &b);
    const Track track(Track::kInstrumentTrack, c.id, nullptr);
    EXPECT_EQ(uint32_t(track.GetColor()), 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b)
        << c.id;
  }
  // Hue 0 at saturation 40 and value 245 is a pale red.
  const Track first(Track::kInstrumentTrack, 0, nullptr);
  EXPECT_EQ((uint32_t(first.GetColor()) >> 16) & 0xFF, 245u);
}

TEST(Track, DisplayNames) {
  struct Case {
    const char* name;
    int32_t channel;
    const char* shown;
  };
  // {ch} shows the zero-based channel plus one, so 2 reads as 3. {preset} falls back to the
  // channel text on this track, while an unknown or unclosed placeholder stays in the name as
  // typed.
  const Case cases[] = {{"Bass {ch}", 2, "Bass 3"},
                        {"{preset}", 2, "Channel 3"},
                        {"{xyz} {ch}", 0, "{xyz} 1"},
                        {"Plain", 5, "Plain"},
                        {"{ch", 5, "{ch"}};
  for (const Case& c : cases) {
    Track track(Track::kInstrumentTrack, 1, nullptr);
    track.SetName(c.name);
    track.SetMidiChannel(c.channel);
    EXPECT_EQ(track.DisplayName(), c.shown) << c.name;
  }
}

// Tracks 1..4 at the top, a folder 10 holding 5 and 6, a folder 11 inside
// 10 holding 7.
struct Song {
  Composition composition;
  // The folder link is set before AddTrack, so the composition receives the track with its place
  // already known. A folder of -1 means the top level.
  Track* Add(int32_t id, int32_t kind = Track::kInstrumentTrack, int32_t folder = -1) {
    auto* t = new Track(kind, id, nullptr);
    t->folderId = folder;
    composition.AddTrack(t);
    return t;
  }
  Track* Id(int32_t id) { return composition.TrackById(id); }
};

TEST(Track, SoloAndMute) {
  Song song;
  Track* a = song.Add(1);
  Track* b = song.Add(2);
  // The constant goes in as the id, not the kind: this is an instrument track that a solo leaves
  // audible because of its id.
  Track* free_track = song.Add(Track::kIgnoresSolo);
  EXPECT_FALSE(b->IsSilenced());
  std::vector<Track*> silenced;
  // The list receives the tracks this solo has silenced, here just b.
  a->SetSoloed(true, &silenced);
  EXPECT_FALSE(a->IsSilenced());
  EXPECT_TRUE(b->IsSilenced());
  EXPECT_FALSE(free_track->IsSilenced());
  EXPECT_EQ(silenced, (std::vector<Track*>{b}));
  EXPECT_TRUE(b->IsSoloedElsewhere());
  EXPECT_FALSE(a->IsSoloedElsewhere());
  a->SetSoloed(false);
  EXPECT_FALSE(b->IsSilenced());
  b->SetMuted(true);
  EXPECT_TRUE(b->IsSilenced());
}

TEST(Track, FoldersFollowTheirMembers) {
  Song song;
  Track* outer = song.Add(10, Track::kFolderTrack);
  Track* inner = song.Add(11, Track::kFolderTrack, 10);
  Track* x = song.Add(5, Track::kInstrumentTrack, 10);
  Track* y = song.Add(6, Track::kInstrumentTrack, 10);
  Track* z = song.Add(7, Track::kInstrumentTrack, 11);
  // Folder 10 has three direct members: 5, 6 and folder 11. It mutes once the last of them is
  // muted, and folder 11 in turn follows track 7.
  x->SetMuted(true);
  EXPECT_FALSE(outer->muted);
  y->SetMuted(true);
  EXPECT_FALSE(outer->muted);  // the inner folder is still audible
  z->SetMuted(true);           // the last audible member: both folders mute
  EXPECT_TRUE(inner->muted);
  EXPECT_TRUE(outer->muted);
  z->SetMuted(false);
  EXPECT_FALSE(inner->muted);
  EXPECT_FALSE(outer->muted);

  x->SetSoloed(true);
  y->SetSoloed(true);
  EXPECT_FALSE(outer->soloed);  // the inner folder is not soloed
  z->SetSoloed(true);
  EXPECT_TRUE(inner->soloed);
  EXPECT_TRUE(outer->soloed);
  // Track 6 lies in folder 10 but not in 11, so the outer solo falls and the inner one stands.
  y->SetSoloed(false);
  EXPECT_FALSE(outer->soloed);
  EXPECT_TRUE(inner->soloed);
}

TEST(Track, FolderCycleEndsTheWalk) {
  Song song;
  Track* a = song.Add(20, Track::kFolderTrack, 21);
  Track* b = song.Add(21, Track::kFolderTrack, 20);
  Track* self = song.Add(22, Track::kInstrumentTrack, 22);
  a->SetMuted(true);  // returns although 20 and 21 hold each other
  b->SetSoloed(true);
  self->SetMuted(true);
  EXPECT_TRUE(self->IsSilenced());
}

TEST(Track, ChannelsListsAndLanes) {
  Song song;
  Track* a = song.Add(1);
  a->SetMidiChannel(0);
  Track* b = song.Add(2);
  b->SetMidiChannel(1);
  Track* drums = song.Add(3, Track::kDrumTrack);
  drums->SetMidiChannel(0);
  // Channels are counted per kind: instruments hold 0 and 1, drums hold 0, so the first free ones
  // are 2 and 1. A track passed as second argument is left out of the count, which frees its
  // channel 0.
  EXPECT_EQ(song.composition.FreeMidiChannel(Track::kInstrumentTrack), 2);
  EXPECT_EQ(song.composition.FreeMidiChannel(Track::kInstrumentTrack, a), 0);
  EXPECT_EQ(song.composition.FreeMidiChannel(Track::kDrumTrack), 1);
  // With all sixteen channels taken the answer is the last one, 15, and not an error value.
  for (int32_t i = 0; i < 16; i++) song.Add(100 + i)->SetMidiChannel(i);
  EXPECT_EQ(song.composition.FreeMidiChannel(Track::kInstrumentTrack), 15);
  EXPECT_EQ(song.composition.TrackAt(99), nullptr);
  EXPECT_EQ(song.composition.TrackById(3), drums);

  EXPECT_EQ(a->CurrentEventList(), a->EventList(0));
  song.composition.render_buffer_index = 1;
  EXPECT_EQ(a->CurrentEventList(), a->EventList(1));

  EXPECT_EQ(a->CountAutomationLanes(), 0);
  // The channel is given from one and stored from zero: 3 becomes 2.
  AutomationCurve* lane = a->AddAutomationLane(7, 3);
  EXPECT_EQ(lane->channel, 2);
  EXPECT_TRUE(a->HasAutomationLane(7));
  a->InvalidateAutomation();
  EXPECT_EQ(lane->flags & AutomationCurve::kFlagSendStart, AutomationCurve::kFlagSendStart);
  a->RemoveAutomationLane(7);
  EXPECT_FALSE(a->HasAutomationLane(7));
  EXPECT_EQ(Track::ViewCodeForIndex(2), 139);
  EXPECT_EQ(Track::ViewCodeForIndex(7), 12);
}

}  // namespace

namespace {

TEST(Track, VariationChain) {
  // A new track starts with one variation chosen by its kind, so the counts below begin at one.
  Track audio(Track::kAudioTrack, 1, nullptr);
  ASSERT_EQ(audio.CountVariations(), 1);
  EXPECT_EQ(audio.VariationAt(0)->name, "Audio Gain");
  Track track(Track::kInstrumentTrack, 2, nullptr);
  ASSERT_EQ(track.CountVariations(), 1);
  PhraseProcessor* expression = track.VariationAt(0);
  EXPECT_EQ(expression->name, "Expression");
  EXPECT_EQ(track.FindVariation("Expression"), expression);
  EXPECT_EQ(track.FindVariation("Swing"), nullptr);

  PhraseProcessor* gain = NewAudioGainVariation();
  track.InsertVariation(gain, 0);
  // A null variation is ignored, so the count grows by one and not two.
  track.InsertVariation(nullptr, 0);
  EXPECT_EQ(track.CountVariations(), 2);
  EXPECT_EQ(track.VariationAt(0), gain);
  EXPECT_TRUE(track.IsLastVariation(expression));
  track.MoveVariationUp(gain);  // already first
  EXPECT_EQ(track.VariationAt(0), gain);
  track.MoveVariationDown(gain);
  EXPECT_EQ(track.VariationAt(1), gain);
  track.MoveVariationDown(gain);  // already last
  EXPECT_TRUE(track.IsLastVariation(gain));
  track.RemoveVariation(gain);
  EXPECT_EQ(track.CountVariations(), 1);
  EXPECT_EQ(track.VariationAt(5), nullptr);
}

}  // namespace
