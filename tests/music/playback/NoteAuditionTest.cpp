// Single notes, phrases and silencing outside a running composition: what
// reaches the synthesiser's queue, the sequencer and the MIDI output.

#include <gtest/gtest.h>

#include "audio/LoopbackSequencerClient.h"
#include "audio/engine/AudioRenderer.h"
#include "audio/engine/PlaybackEngine.h"
#include "audio/midi/MidiOutput.h"
#include "audio/midi/RTSequencer.h"
#include "framework/app/PClock.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/playback/NoteAudition.h"
#include "tests/music/playback/PlaybackDoubles.h"

using audiotest::Bytes;
using audiotest::LoopbackClient;
using playtest::AddTrack;
using playtest::FakeRoad;
using playtest::MakeSong;
using playtest::Queued;
using playtest::QueueOf;

namespace {

// One event taken from the sequencer, timed in samples. The status holds the command alone, such
// as 0x90, with the channel beside it.
struct Scheduled {
  int64_t time;
  unsigned status, channel, data1, data2;
  bool operator==(const Scheduled& o) const {
    return time == o.time && status == o.status && channel == o.channel && data1 == o.data1 &&
           data2 == o.data2;
  }
};

// The synthesiser is given to the audition but not to the engine, so nothing renders and its
// events stay queued. The slaved sequencer likewise holds its events until a test takes them.
class AuditionTest : public testing::Test {
 protected:
  AuditionTest() : scoped_(&clock_) {}

  void SetUp() override {
    engine_ = std::make_unique<PlaybackEngine>();
    engine_->SetSoundfontHost(nullptr);
    renderer_ = std::make_unique<AudioRenderer>();
    // The renderer and the engine point at each other, and TearDown() has to undo both links.
    renderer_->AttachEngine(engine_.get());
    engine_->SetRenderer(renderer_.get());
    engine_->Sequencer()->SetSlaved(true);
    renderer_->SetSamplePosition(kNow);
    auto client = std::make_unique<LoopbackClient>(std::vector<std::string>{"Out"});
    client_ = client.get();
    output_ = std::make_unique<MidiOutput>(std::move(client));
    ASSERT_EQ(output_->Open("Out"), kOk);
    client_->Take();
    audition_ = std::make_unique<NoteAudition>(*renderer_);
    audition_->SetRoad(&road_);
    audition_->SetSoundfontHost(&synth_);
    audition_->SetMidiOutput(output_.get());
    song_ = MakeSong(4096, 120.0f);
    sf2_ = AddTrack(*song_, Track::kInstrumentTrack, 2);
    // This track gets no SetKind(), so the road returns a null instrument for it and its notes
    // take the sequencer's route.
    midi_ = AddTrack(*song_, Track::kInstrumentTrack, 5);
    vsti_ = AddTrack(*song_, Track::kInstrumentTrack, 7);
    road_.SetKind(sf2_, Instrument::kKindSoundfont);
    road_.SetKind(vsti_, Instrument::kKindVsti);
    song_->RebuildTempoTiming(nullptr, 48000);
    synth_.SyncClock(0);
  }
  // The audition was built on a reference to the renderer, so it goes first. The renderer and
  // engine are then unlinked from each other before either is destroyed.
  void TearDown() override {
    audition_.reset();
    renderer_->AttachEngine(nullptr);
    engine_->SetRenderer(nullptr);
    renderer_.reset();
    engine_.reset();
  }

  // Drains the sequencer: 2^40 samples lies far beyond any time scheduled here. Each slot is
  // copied before it is released, as it belongs to the sequencer again afterwards.
  std::vector<Scheduled> TakeScheduled() {
    PList due;
    RTSequencer* sequencer = engine_->Sequencer();
    sequencer->TakeDueEvents(int64_t(1) << 40, &due);
    std::vector<Scheduled> out;
    for (int32_t i = 0; i < due.CountItems(); i++) {
      auto* slot = static_cast<EventSlot*>(due.ItemAt(i));
      out.push_back({slot->time, slot->status, slot->channel, slot->data1, slot->data2});
      sequencer->ReleaseSlot(slot);
    }
    return out;
  }
  // Clears the queue after reading it, so each check sees only the events since the one before.
  std::vector<Queued> TakeQueued() {
    std::vector<Queued> out = QueueOf(synth_);
    synth_.ClearQueue();
    return out;
  }

  // The device position that every expected time counts from. As it isn't zero, a time worked out
  // without it would fail the comparison.
  static constexpr int64_t kNow = 10000;
  PVirtualClock clock_;
  PScopedClock scoped_;
  SoundfontHost synth_{0.2f, false, false, 48000};
  FakeRoad road_;
  std::unique_ptr<PlaybackEngine> engine_;
  std::unique_ptr<AudioRenderer> renderer_;
  LoopbackClient* client_ = nullptr;
  std::unique_ptr<MidiOutput> output_;
  std::unique_ptr<NoteAudition> audition_;
  std::unique_ptr<Composition> song_;
  Track* sf2_ = nullptr;
  Track* midi_ = nullptr;
  Track* vsti_ = nullptr;
};

// Zero and negative velocities become 64, and those above 127 are cut to 127. A quarter note has
// 256 ticks, so samples are ticks * 60 * rate / (tempo * 256): 100 ticks at 90 bpm give 12500, and
// one tick at 97 bpm and 44100 gives 106.56, cut to 106.
TEST(NoteAuditionRules, VelocitiesAndSamples) {
  const std::pair<int32_t, uint8_t> velocities[] = {
      {0, 64}, {200, 127}, {1, 1}, {127, 127}, {-5, 64}};
  for (auto [in, out] : velocities) EXPECT_EQ(NoteAudition::NoteVelocity(in), out) << in;
  EXPECT_EQ(NoteAudition::TicksToSamples(256, 48000, 120.0f), 24000);
  EXPECT_EQ(NoteAudition::TicksToSamples(100, 48000, 90.0f), 12500);
  EXPECT_EQ(NoteAudition::TicksToSamples(1, 44100, 97.0f), 106);  // truncated
}

TEST_F(AuditionTest, TrackNotesTakeTheirInstrumentsRoute) {
  // A quarter note at 120 bpm: the note-off comes 24000 samples later.
  audition_->PlayTrackNote(sf2_, 0, 256, 60, 0, NoteAudition::kNoPacking);
  EXPECT_EQ(TakeQueued(),
            (std::vector<Queued>{{kNow, 0x90, 2, 60, 64}, {kNow + 24000, 0x80, 2, 60, 0}}));
  EXPECT_TRUE(TakeScheduled().empty());

  // The start tick is an offset from now: 256 ticks are 24000 samples, and the length of 128 adds
  // 12000 for the note-off. Velocity 200 is cut to 127.
  audition_->PlayTrackNote(midi_, 256, 128, 62, 200, NoteAudition::kNoPacking);
  EXPECT_EQ(TakeScheduled(), (std::vector<Scheduled>{{kNow + 24000, 0x90, 5, 62, 127},
                                                     {kNow + 36000, 0x80, 5, 62, 0}}));
  EXPECT_TRUE(TakeQueued().empty());

  // A plug-in track and a null track are both accepted and leave the queue and the sequencer
  // empty.
  audition_->PlayTrackNote(vsti_, 0, 256, 60, 100, NoteAudition::kNoPacking);
  audition_->PlayTrackNote(nullptr, 0, 256, 60, 100, NoteAudition::kNoPacking);
  EXPECT_TRUE(TakeQueued().empty());
  EXPECT_TRUE(TakeScheduled().empty());

  // A negative start plays at the device position.
  audition_->PlayTrackNote(sf2_, -300, 256, 64, 90, NoteAudition::kNoPacking);
  EXPECT_EQ(TakeQueued().front(), (Queued{kNow, 0x90, 2, 64, 90}));
}

// The sequencer running on the virtual clock sends to the MIDI output.
TEST_F(AuditionTest, MidiNotesReachTheOutputThroughTheRunningSequencer) {
  RTSequencer* sequencer = engine_->Sequencer();
  sequencer->SetSlaved(false);
  audition_->PlayTrackNote(midi_, 0, 256, 60, 100, NoteAudition::kNoPacking);
  // Moves the clock on by a step, despite the name, and waits until the sequencer's timer has
  // passed the new time, so that Take() doesn't run ahead of it.
  auto run_to = [&](int64_t later) {
    clock_.Advance(later);
    ASSERT_TRUE(sequencer->WaitForTimerPass(clock_.Monotonic()));
  };
  run_to(200000);
  EXPECT_EQ(client_->Take(), (std::vector<Bytes>{{0x95, 60, 100}}));
  // The steps add up to 600000 microseconds, past the note-off due at 500000. After the first
  // 200000 only the note-on was out.
  run_to(400000);  // 24000 samples are 500 ms
  EXPECT_EQ(client_->Take(), (std::vector<Bytes>{{0x85, 60, 0}}));
  sequencer->SetSlaved(true);
}

TEST_F(AuditionTest, Packings) {
  // A packing holds four bytes from the top: keyswitch key, its velocity, controller number and
  // controller value, with 0xFF for an absent key or controller. In 0x2450FFFF, 0x24 is key 36 and
  // 0x50 velocity 80; in 0xFF000764, 0x07 is the controller and 0x64 its value 100. Controller and
  // keyswitch come before the note at the same sample, and the keyswitch is released 2000 samples
  // later, with velocity 0 in the queue and 64 in the sequencer.
  struct Case {
    uint32_t packing;
    std::vector<Queued> sf2;
    std::vector<Scheduled> midi;
  };
  const Case cases[] = {
      {0xFFFFFFFF,
       {{kNow, 0x90, 2, 60, 100}, {kNow + 24000, 0x80, 2, 60, 0}},
       {{kNow, 0x90, 5, 60, 100}, {kNow + 24000, 0x80, 5, 60, 0}}},
      {0x2450FFFF,  // keyswitch 36 at velocity 80, no controller
       {{kNow, 0x90, 2, 36, 80},
        {kNow, 0x90, 2, 60, 100},
        {kNow + 2000, 0x80, 2, 36, 0},
        {kNow + 24000, 0x80, 2, 60, 0}},
       {{kNow, 0x90, 5, 36, 80},
        {kNow, 0x90, 5, 60, 100},
        {kNow + 2000, 0x80, 5, 36, 64},
        {kNow + 24000, 0x80, 5, 60, 0}}},
      {0xFF000764,  // controller 7 at 100
       {{kNow, 0xB0, 2, 7, 100}, {kNow, 0x90, 2, 60, 100}, {kNow + 24000, 0x80, 2, 60, 0}},
       {{kNow, 0xB0, 5, 7, 100}, {kNow, 0x90, 5, 60, 100}, {kNow + 24000, 0x80, 5, 60, 0}}},
  };
  for (const Case& c : cases) {
    audition_->PlayTrackNote(sf2_, 0, 256, 60, 100, c.packing);
    EXPECT_EQ(TakeQueued(), c.sf2) << std::hex << c.packing;
    audition_->PlayTrackNote(midi_, 0, 256, 60, 100, c.packing);
    EXPECT_EQ(TakeScheduled(), c.midi) << std::hex << c.packing;
  }
}

// Here the caller passes the tempo and channel instead of a track. At 60 bpm 256 ticks last 48000
// samples, twice as long as in the track tests. The instrument whose kind is left at its default
// takes the sequencer's route.
TEST_F(AuditionTest, InstrumentNotes) {
  Instrument sf2, midi, vst3;
  sf2.kind = Instrument::kKindSoundfont;
  vst3.kind = Instrument::kKindVst3;
  midi.program = 40;
  midi.bank = 1;
  midi.bank_lsb = 2;
  audition_->PlayInstrumentNote(60.0f, &sf2, 9, 0, 256, 38, 100, 0x2450FFFF);
  EXPECT_EQ(TakeQueued(), (std::vector<Queued>{{kNow, 0x90, 9, 36, 80},
                                               {kNow, 0x90, 9, 38, 100},
                                               {kNow + 2000, 0x80, 9, 36, 0},
                                               {kNow + 48000, 0x80, 9, 38, 0}}));
  // The sequencer route: no keyswitch note-off.
  audition_->PlayInstrumentNote(60.0f, &midi, 3, 0, 256, 38, 100, 0x2450FFFF);
  EXPECT_EQ(TakeScheduled(), (std::vector<Scheduled>{{kNow, 0x90, 3, 36, 80},
                                                     {kNow, 0x90, 3, 38, 100},
                                                     {kNow + 48000, 0x80, 3, 38, 0}}));
  audition_->PlayInstrumentNote(60.0f, &vst3, 3, 0, 256, 38, 100, NoteAudition::kNoPacking);
  EXPECT_TRUE(TakeScheduled().empty());

  // A held note: no note-off.
  audition_->StartInstrumentNote(&sf2, 1, 50, 0, 0x2450FFFF);
  // On this route a held note's keyswitch sounds at velocity 100, not at the packed 80, and is
  // still released after 2000 samples. The note's own velocity of 0 becomes 64.
  EXPECT_EQ(TakeQueued(),
            (std::vector<Queued>{
                {kNow, 0x90, 1, 36, 100}, {kNow, 0x90, 1, 50, 64}, {kNow + 2000, 0x80, 1, 36, 0}}));
  // The sequencer route keeps the packed velocity 80 and again sends no keyswitch release.
  audition_->StartInstrumentNote(&midi, 1, 50, 90, 0x2450FFFF);
  EXPECT_EQ(TakeScheduled(),
            (std::vector<Scheduled>{{kNow, 0x90, 1, 36, 80}, {kNow, 0x90, 1, 50, 90}}));

  // The bank goes out as controllers 0 and 32 ahead of the program change, because a receiver
  // applies the bank when the program change arrives. These messages go straight to the MIDI
  // output, and a SoundFont instrument sends none there.
  audition_->SelectInstrument(&midi, 4);
  EXPECT_EQ(client_->Take(), (std::vector<Bytes>{{0xB4, 0, 1}, {0xB4, 32, 2}, {0xC4, 40}}));
  audition_->SelectInstrument(&sf2, 4);
  EXPECT_TRUE(client_->Take().empty());
}

TEST_F(AuditionTest, SilencingEventLists) {
  // The folder has a channel of its own, so an all-notes-off sent for it would show up as an extra
  // event on channel 11.
  AddTrack(*song_, Track::kFolderTrack, 11);
  // Tick 512 puts this note 48000 samples ahead, so it is still waiting when the queue is cleared
  // and never appears.
  audition_->PlayTrackNote(sf2_, 512, 256, 60, 100, NoteAudition::kNoPacking);
  audition_->AllNotesOff(song_.get());
  // The queue is cleared first; SF2 tracks get all-notes-off in it, MIDI
  // tracks through the sequencer; plug-ins and folders nothing.
  EXPECT_EQ(TakeQueued(), (std::vector<Queued>{{kNow, 0xB0, 2, 123, 0}}));
  EXPECT_EQ(TakeScheduled(), (std::vector<Scheduled>{{kNow, 0xB0, 5, 123, 0}}));

  Instrument sf2, midi;
  sf2.kind = Instrument::kKindSoundfont;
  // The note-on is due at the current position and stays. Its note-off, 24000 samples later, is
  // dropped, and the all-notes-off takes over the release.
  audition_->PlayInstrumentNote(120.0f, &sf2, 3, 0, 256, 60, 100, NoteAudition::kNoPacking);
  audition_->InstrumentNotesOff(&sf2, 3);  // later queued events are dropped
  EXPECT_EQ(TakeQueued(), (std::vector<Queued>{{kNow, 0x90, 3, 60, 100}, {kNow, 0xB0, 3, 123, 0}}));
  audition_->InstrumentNotesOff(&midi, 6);
  EXPECT_EQ(TakeScheduled(), (std::vector<Scheduled>{{kNow, 0xB0, 6, 123, 0}}));

  // All 16 channels get controller 123, all notes off, and then all 16 get 120, all sound off: 32
  // events at the same sample.
  audition_->ResetAllChannels();
  std::vector<Scheduled> reset = TakeScheduled();
  ASSERT_EQ(reset.size(), 32u);
  for (unsigned i = 0; i < 32; i++)
    EXPECT_EQ(reset[i], (Scheduled{kNow, 0xB0, i % 16, i < 16 ? 123u : 120u, 0})) << i;

  // A null track is ignored. For a MIDI track this call writes to the output at once, unlike
  // AllNotesOff(), which goes through the sequencer.
  audition_->TrackNotesOff(nullptr);
  audition_->TrackNotesOff(midi_);
  EXPECT_EQ(client_->Take(), (std::vector<Bytes>{{0xB5, 123, 0}}));
  audition_->TrackNotesOff(vsti_);
  EXPECT_TRUE(client_->Take().empty());
}

TEST_F(AuditionTest, PhrasesPlayFromNow) {
  // The ticks count from the phrase's position, so the second note ends at 1024 + 512 = 1536,
  // exactly where the phrase does.
  road_.phrase_notes = {{0, 128, 60, 100}, {256, 256, 64, 90}};
  PhraseInstance phrase;
  phrase.pos = 1024;
  phrase.len = 512;
  audition_->PlayPhrase(sf2_, &phrase);
  ASSERT_EQ(road_.emitted.size(), 1u);
  // The window's end is exclusive, and the extra tick lets in the note-off at 1536. Without it the
  // last note would never be released.
  EXPECT_EQ(road_.emitted[0], std::make_pair(1024, 1024 + 512 + 1));
  // The program change is skipped.
  EXPECT_EQ(TakeQueued(), (std::vector<Queued>{{kNow, 0x90, 2, 60, 100},
                                               {kNow + 12000, 0x80, 2, 60, 0},
                                               {kNow + 24000, 0x90, 2, 64, 90},
                                               {kNow + 48000, 0x80, 2, 64, 0}}));
  // A muted phrase is turned away before the road is asked for its events, so the number of
  // emitted windows stays at one.
  phrase.mute = 1;
  audition_->PlayPhrase(sf2_, &phrase);
  EXPECT_EQ(road_.emitted.size(), 1u);

  PhraseNoteList notes(1024);
  PhraseNoteEvent first;
  first.start = 0;
  first.length = 256;
  first.note_rendered = 67;
  notes.AppendEvent(first);
  PhraseNoteEvent silent;
  silent.start = 256;
  silent.length = 256;
  // A rendered key of -1 marks an event without a pitch. It yields neither a note-on nor a
  // note-off, so only key 67 is scheduled below.
  silent.note_rendered = -1;
  notes.AppendEvent(silent);
  Instrument midi;
  audition_->PlayPhraseNotes(&midi, 8, notes, 120.0f);
  // The event keeps its default level, so the expected velocity is worked out from that level and
  // follows it if the default changes.
  uint8_t velocity = NoteAudition::NoteVelocity(AccentLevelToVelocity(first.level));
  EXPECT_EQ(TakeScheduled(), (std::vector<Scheduled>{{kNow, 0x90, 8, 67, velocity},
                                                     {kNow + 24000, 0x80, 8, 67, 0}}));
}

}  // namespace
