// The thru track: its instrument and channel become the input's target, and
// a switch releases the keys still held on the input.

#include <gtest/gtest.h>

#include "audio/LoopbackSequencerClient.h"
#include "audio/midi/MidiOutput.h"
#include "music/playback/MidiThru.h"
#include "music/playback/PlaybackRoad.h"
#include "tests/music/playback/PlaybackDoubles.h"

using audiotest::Bytes;
using audiotest::LoopbackClient;
using playtest::AddTrack;
using playtest::FakeRoad;
using playtest::MakeSong;

// Ownership of the client moves into the output, so the raw pointer is kept to read what was sent.
// The first Take() drops anything left from opening the port, and later comparisons then hold only
// thru traffic.
TEST(MidiThru, TheThruTrackIsTheTarget) {
  auto owned = std::make_unique<LoopbackClient>(std::vector<std::string>{"Out"});
  LoopbackClient* client = owned.get();
  MidiOutput output(std::move(owned));
  ASSERT_EQ(output.Open("Out"), kOk);
  client->Take();
  MidiInputManager manager;
  manager.SetMidiOutput(&output);
  FakeRoad road;
  auto song = MakeSong(1024, 120.0f);
  Track* piano = AddTrack(*song, Track::kInstrumentTrack, 6);
  Track* synth = AddTrack(*song, Track::kInstrumentTrack, 2);
  road.SetKind(synth, Instrument::kKindSoundfont);

  // With no track the fallback instrument is the target. Its channel 9 is read through the pointer
  // and arrives in target.channel, while the separate channel result is 0.
  Instrument fallback;
  int32_t fallback_channel = 9;
  fallback.kind = Instrument::kKindSoundfont;
  fallback.channel = &fallback_channel;
  SetMidiThruTrack(nullptr, 0, &fallback, &road, &manager);
  int32_t channel = -1;
  MidiThruInstrument target = GetMidiThruTarget(&channel, &manager);
  EXPECT_EQ(target.kind, MidiThruInstrument::kSoundfont);
  EXPECT_EQ(target.channel, 9);
  EXPECT_EQ(channel, 0);

  // The road holds no instrument for this track and returns null, which gives a MIDI target on the
  // track's own channel 6.
  SetMidiThruTrack(piano, 0, nullptr, &road, &manager);
  target = GetMidiThruTarget(&channel, &manager);
  EXPECT_EQ(target.kind, MidiThruInstrument::kMidi);
  EXPECT_EQ(channel, 6);
  // A message is packed with the status in the low byte, then the key, then the velocity: key 60
  // at 100 is 0x643C90. It enters on channel 0 and leaves as 0x96, on the target's channel.
  MidiInputManager::HandleMessage(0x90 | (60 << 8) | (100 << 16), -1, &manager);
  MidiInputManager::HandleMessage(0x90 | (67 << 8) | (100 << 16), -1, &manager);
  ASSERT_TRUE(manager.WaitIdle());
  EXPECT_EQ(client->Take(), (std::vector<Bytes>{{0x96, 60, 100}, {0x96, 67, 100}}));

  // Both keys are still down, so the switch sends their note-offs on the old channel 6, not on the
  // new channel 2.
  SetMidiThruTrack(synth, 0, nullptr, &road, &manager);
  EXPECT_EQ(client->Take(), (std::vector<Bytes>{{0x86, 60, 0}, {0x86, 67, 0}}));
  target = GetMidiThruTarget(&channel, &manager);
  EXPECT_EQ(target.kind, MidiThruInstrument::kSoundfont);
  EXPECT_EQ(channel, 2);
  SetMidiThruChannel(4, &manager);
  GetMidiThruTarget(&channel, &manager);
  EXPECT_EQ(channel, 4);
}

// Arming a track routes the process-wide input to it; disarming to none.
TEST(MidiThru, ArmingATrackRoutesTheInput) {
  FakeRoad road;
  PlaybackRoad* previous = DefaultPlaybackRoad();
  SetDefaultPlaybackRoad(&road);
  InstallMidiInputRoute();
  auto song = MakeSong(1024, 120.0f);
  Track* synth = AddTrack(*song, Track::kInstrumentTrack, 3);
  road.SetKind(synth, Instrument::kKindSoundfont);
  synth->SetInputArmed(true);
  int32_t channel = -1;
  MidiThruInstrument target = GetMidiThruTarget(&channel);
  EXPECT_EQ(target.kind, MidiThruInstrument::kSoundfont);
  EXPECT_EQ(channel, 3);
  synth->SetInputArmed(false);
  target = GetMidiThruTarget(&channel);
  EXPECT_NE(target.kind, MidiThruInstrument::kSoundfont);
  // The route and the default road are shared by the whole process, and this road dies with the
  // test, so both are put back before returning.
  Track::SetMidiInputRoute(nullptr);
  SetDefaultPlaybackRoad(previous);
}
