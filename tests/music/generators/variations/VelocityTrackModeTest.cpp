/*
 * Runs the velocity and expression variations over a whole track and checks what they leave in the
 * rendered notes. A SongTrack holds phrases with ready-made notes, MakeVariationRange picks a span
 * of ticks, RunTrackChain applies a list of processors to it, and CheckNotes compares chosen
 * notes. In track mode the result goes into a note's expression and its level stays; the same
 * variation run by the phrase itself writes the level instead. Parameters must be described before
 * they are set, and set before the chain runs. The last tests cover the registry and a round trip
 * through a buffer.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "framework/storage/PBuffer.h"
#include "music/generators/variations/VariationFramework.h"
#include "music/generators/variations/VariationList.h"
#include "music/generators/variations/detail/VelocityApply.h"
#include "music/generators/variations/VelocityFunctions.h"
#include "music/generators/variations/VelocityVariations.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/instances/PhraseTrack.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "music/phrases/processors/ProcessorSource.h"

namespace {

// A track double with an optional song length.
class SongTrack : public PhraseTrack {
 public:
  int32_t GetId() const override { return 1; }
  int32_t CountPhrases() const override { return int32_t(phrases.size()); }
  // The track keeps ownership and hands out a borrowed pointer. The index is not checked, so it
  // must be below CountPhrases().
  PhraseInstance* PhraseAt(int32_t i) const override { return phrases[size_t(i)].get(); }
  void RemoveInvalidPhrases() override {}
  void InvalidateAll(PhraseInstance*, bool) override {}
  // A length of 0 is a valid, empty song; only a negative one reports an error. The generator test
  // depends on that difference.
  status_t GetSongLength(int32_t* ticks) const override {
    *ticks = song_length;
    return song_length >= 0 ? kOk : kError;
  }
  // Adds a phrase at `pos` with one note of the level at each start.
  PhraseInstance* Add(int32_t pos, int32_t length, std::vector<int32_t> starts, uint8_t level) {
    auto instance = std::make_unique<PhraseInstance>();
    instance->pos = pos;
    instance->len = length;
    // The phrase points back at this track without owning it, so the track must stay at the same
    // address while its phrases are in use.
    instance->track = this;
    // Note starts are relative to the phrase, not the track: a start of 256 in a phrase at 512 is
    // track tick 768.
    instance->rendered_notes.Clear(length);
    for (int32_t start : starts)
      instance->rendered_notes.AddEvent(PhraseNoteEvent::MakeAbsolute(start, 64, 60, level));
    phrases.push_back(std::move(instance));
    // The phrase lives on the heap, so the returned pointer stays valid when later calls make the
    // vector grow.
    return phrases.back().get();
  }
  std::vector<std::unique_ptr<PhraseInstance>> phrases;
  int32_t song_length = -1;
};

// `note` counts in the order the starts were passed to Add, not by tick: with starts 0, 256, 128,
// note 2 is the one at 128.
struct Expect {
  int32_t phrase, note;
  uint8_t level;
  float expression;
};

// Looks only at the notes listed, so a note left out of the table is not checked. The indexes must
// exist.
void CheckNotes(const SongTrack& track, const std::vector<Expect>& expects, const char* what) {
  for (const Expect& x : expects) {
    const PhraseNoteEvent& e = track.phrases[size_t(x.phrase)]->rendered_notes.EventAt(x.note);
    EXPECT_EQ(e.level, x.level) << what << " phrase " << x.phrase << " note " << x.note;
    EXPECT_NEAR(e.expression, x.expression, 1e-5)
        << what << " phrase " << x.phrase << " note " << x.note;
  }
}

// Every track-mode variation reads its values at the track tick, writes the
// expression only, and leaves phrases beyond the range alone (phrase 2
// begins at the end tick 2048).
TEST(VelocityTrackMode, ChainRunsWriteExpressionAtTrackTicks) {
  struct Case {
    const char* what;
    void (*describe)(PhraseProcessor*);
    void (*setup)(PhraseProcessor*);
    uint8_t level;
    std::vector<Expect> expects;
  };
  // Expected expressions are velocities divided by 127, so 90 gives about 0.709. Velocity 140 is
  // held at 127 and gives 1.0 even for level 100, which shows that the stored level is not
  // multiplied in. In the Expression row level 254 starts from 0.8 and moves by 0.2 either way.
  const Case cases[] = {
      {"Velocity",
       DescribeVelocity,
       [](PhraseProcessor* p) { p->SetParamValue(0, 90.0f); },
       255,
       {{0, 0, 255, 90.0f / 127}, {1, 1, 255, 90.0f / 127}, {2, 0, 255, 1.0f}}},
      {"Velocity above 127",
       DescribeVelocity,
       [](PhraseProcessor* p) { p->SetParamValue(0, 140.0f); },
       100,
       {{0, 0, 100, 1.0f}, {1, 0, 100, 1.0f}}},
      // Phrase 1 sits at 512: its notes at 0 and 256 are track beats 3
      // and 4, not the downbeat.
      {"Velocity Range",
       DescribeVelocityRange,
       [](PhraseProcessor* p) {
         // Clears the random part of each category so that the minimums can be compared exactly.
         for (int32_t i = 1; i < 10; i += 2) p->SetParamValue(i, 0.0f);
       },
       255,
       {{0, 0, 255, 100.0f / 127},
        {0, 1, 255, 60.0f / 127},
        {0, 2, 255, 50.0f / 127},
        {1, 0, 255, 80.0f / 127},
        {1, 1, 255, 60.0f / 127},
        {2, 0, 255, 1.0f}}},
      {"Accents",
       DescribeAccents,
       [](PhraseProcessor* p) { p->SetParamValue(0, 20.0f); },
       255,
       {{0, 0, 255, 1.0f}, {0, 2, 255, 107.0f / 127}, {1, 0, 255, 1.0f}, {2, 0, 255, 1.0f}}},
      // Backbeat 20: phrase 1's first note is at track tick 512 (beat 3,
      // weakened), its second at 768 (beat 4, lifted to the cap).
      {"Expression",
       DescribeExpression,
       [](PhraseProcessor* p) { p->SetParamValue(4, 20.0f); },
       254,
       {{0, 0, 254, 0.6f},
        {0, 1, 254, 1.0f},
        {1, 0, 254, 0.6f},
        {1, 1, 254, 1.0f},
        {2, 0, 254, 1.0f}}},
  };
  for (const Case& c : cases) {
    SongTrack track;
    track.Add(0, 512, {0, 256, 128}, c.level);
    track.Add(512, 512, {0, 256}, c.level);
    track.Add(2048, 512, {0}, c.level);
    PhraseProcessor processor;
    // Describing creates the parameters that setup then changes by index, so the order matters.
    c.describe(&processor);
    c.setup(&processor);
    VariationRange range = MakeVariationRange(track, 0, 2048);
    RunTrackChain({&processor}, &range, nullptr);
    // Checked after the run, because it is the chain run that puts a processor in track mode; the
    // tests below find it false where the chain did not run the processor.
    EXPECT_TRUE(IsTrackMode(processor)) << c.what;
    CheckNotes(track, c.expects, c.what);
  }
}

TEST(VelocityTrackMode, SamePhraseInPhraseModeWritesLevels) {
  SongTrack track;
  PhraseInstance* phrase = track.Add(512, 512, {0, 256}, 255);
  PhraseProcessor velocity_range;
  DescribeVelocityRange(&velocity_range);
  for (int32_t i = 1; i < 10; i += 2) velocity_range.SetParamValue(i, 0.0f);
  // The phrase works with the copy returned here, so the later changes go through `copy` and not
  // through `velocity_range`.
  PhraseProcessor* copy = phrase->InsertVariation(velocity_range, -1);
  phrase->ApplyVariations(nullptr);
  // The phrase position counts in phrase mode too: the notes fall on track ticks 512 and 768,
  // giving the beat 3 minimum of 80 and the offbeat minimum of 60. Both land in the level, and the
  // expression stays 1.
  CheckNotes(track, {{0, 0, 80, 1.0f}, {0, 1, 60, 1.0f}}, "phrase mode");
  EXPECT_FALSE(IsTrackMode(*copy));

  // A disabled copy changes nothing on the next pass.
  copy->kind_flags |= PhraseProcessor::kKindDisabled;
  copy->SetParamValue(4, 10.0f);
  phrase->ApplyVariations(nullptr);
  CheckNotes(track, {{0, 0, 80, 1.0f}}, "disabled");
}

TEST(VelocityTrackMode, VelocityRangeRepeatsOverTheWalk) {
  SongTrack track;
  track.Add(0, 1024, {0, 64, 128, 320}, 255);
  track.Add(1024, 1024, {0, 64, 128, 320}, 255);
  PhraseProcessor processor;
  // The random ranges keep their defaults here, unlike in the other tests, so equal results depend
  // on the processor repeating its random values from one run to the next.
  DescribeVelocityRange(&processor);
  VariationRange range = MakeVariationRange(track, 0, 4096);
  RunTrackChain({&processor}, &range, nullptr);
  std::vector<float> first;
  for (auto& p : track.phrases)
    for (int32_t n = 0; n < 4; n++) first.push_back(p->rendered_notes.EventAt(n).expression);
  // Puts the notes back to their starting expression, so that the second run begins from the same
  // state as the first.
  for (auto& p : track.phrases)
    for (int32_t n = 0; n < 4; n++) p->rendered_notes.EventAt(n).expression = 1.0f;
  RunTrackChain({&processor}, &range, nullptr);
  // `k` runs on across the phrases in the same order in which `first` was filled.
  size_t k = 0;
  for (auto& p : track.phrases)
    for (int32_t n = 0; n < 4; n++)
      EXPECT_FLOAT_EQ(p->rendered_notes.EventAt(n).expression, first[k++]);
}

TEST(VelocityTrackMode, VelocityGeneratorSpansTheSong) {
  struct Case {
    const char* what;
    int32_t function;
    int32_t song_length;  // -1: the track is in no composition
    float display_beats;
    std::vector<Expect> expects;
  };
  // Phrase 0 at 256 holds notes at 0 and 256 (track ticks 256 and 512);
  // phrase 1 at 1024 one note at track tick 1024.
  const Case cases[] = {
      {"square",
       kVelocitySquare,
       2048,
       8.0f,
       {{0, 0, 255, 0.0f}, {0, 1, 255, 1.0f}, {1, 0, 255, 1.0f}}},
      {"linear over the song", kVelocityLinear, 2048, 8.0f, {{1, 0, 255, 0.5f}}},
      {"linear without a song", kVelocityLinear, -1, 16.0f, {{1, 0, 255, 0.25f}}},
      {"linear over an empty song", kVelocityLinear, 0, 0.0f, {{1, 0, 255, 1.0f}}},
  };
  // At 0.5 cycles per beat, track tick 256 is half a cycle in, so the square is silent there and
  // loud at 512 and 1024. The linear rows read tick 1024 against different spans: 1024 / 2048 =
  // 0.5 with a song, 1024 / 4096 = 0.25 when the end of the range stands in for the missing song,
  // and 1024 / 1024 = 1 for an empty song, which counts as one bar.
  for (const Case& c : cases) {
    SongTrack track;
    track.song_length = c.song_length;
    track.Add(256, 512, {0, 256}, 255);
    track.Add(1024, 512, {0}, 255);
    PhraseProcessor processor;
    DescribeVelocityGenerator(&processor);
    processor.SetParamValue(0, float(c.function));
    processor.SetParamValue(2, 0.5f);
    VariationRange range = MakeVariationRange(track, 0, 4096);
    RunTrackChain({&processor}, &range, nullptr);
    CheckNotes(track, c.expects, c.what);
    // The display keeps its span in beats: 2048 / 256 = 8, or 4096 / 256 = 16 without a song. An
    // empty song shows 0 beats although the wave itself uses a bar.
    EXPECT_FLOAT_EQ(processor.ParamAt(1)->saved_float[2], c.display_beats) << c.what;
    // The display curve was drawn and the redraw marks cleared.
    EXPECT_GT(processor.ParamPointCount(1), 0) << c.what;
    EXPECT_EQ(processor.ParamAt(0)->flags & kParamRedraw, 0) << c.what;
  }
}

TEST(VelocityTrackMode, DescribedEntriesAndAudioGain) {
  std::unique_ptr<PhraseProcessor> gain(NewAudioGainVariation());
  std::unique_ptr<PhraseProcessor> expression(NewExpressionVariation());
  // `run` is the entry for a single phrase and `range_run` the one for a track range; a processor
  // without the latter cannot join a chain.
  EXPECT_EQ(gain->range_run, nullptr);
  EXPECT_NE(gain->run, nullptr);
  EXPECT_NE(expression->range_run, nullptr);

  // Audio Gain is not a chain variation: the pass skips it, and run
  // directly on a phrase it changes nothing.
  SongTrack track;
  PhraseInstance* phrase = track.Add(0, 512, {0}, 200);
  VariationRange range = MakeVariationRange(track, 0, 512);
  RunTrackChain({gain.get()}, &range, nullptr);
  EXPECT_FALSE(IsTrackMode(*gain));
  gain->Run(phrase, nullptr);
  CheckNotes(track, {{0, 0, 200, 1.0f}}, "audio gain");
}

}  // namespace

namespace {

// A stored track chain reads back through the registry with its values and
// both run entries, and still runs in track mode.
TEST(VelocityTrackMode, RegisteredVariationsReadBackRunnable) {
  DescribeRegistry registry;
  // The registry can create a variation by name only after this call.
  RegisterVariations(&registry);
  const char* names[] = {"Expression",     "Velocity Generator",      "Velocity",
                         "Velocity Range", "Accents 4ths/8ths/16ths", "Audio Gain"};
  for (const char* name : names) {
    std::unique_ptr<PhraseProcessor> p = registry.Create(name);
    ASSERT_NE(p, nullptr) << name;
    EXPECT_STREQ(p->GetName().Text(), name);
    EXPECT_NE(p->run, nullptr) << name;
    // The flag and the entry must agree: a variation has a range entry exactly when it is marked
    // for track chains.
    EXPECT_EQ(p->range_run == nullptr, (p->kind_flags & PhraseProcessor::kKindTrackChain) == 0)
        << name;
  }
  // Names must match in full; one extra letter finds nothing, and the result is null.
  EXPECT_EQ(registry.Create("Velocity Ranges"), nullptr);

  std::unique_ptr<PhraseProcessor> velocity = registry.Create("Velocity");
  // The same object is written twice with different states, so the buffer holds an enabled record
  // of 45 followed by a disabled one of 10.
  velocity->SetParamValue(0, 45.0f);
  PBuffer out;
  velocity->Write(out);
  velocity->kind_flags |= PhraseProcessor::kKindDisabled;
  velocity->SetParamValue(0, 10.0f);
  velocity->Write(out);
  PBuffer in(out.Data(), out.Position());
  // Each read continues where the last one stopped, so the two reads must follow the order of the
  // writes.
  std::unique_ptr<PhraseProcessor> read = ReadVariation(registry, nullptr, in);
  std::unique_ptr<PhraseProcessor> disabled = ReadVariation(registry, nullptr, in);
  ASSERT_NE(read, nullptr);
  ASSERT_NE(disabled, nullptr);
  EXPECT_FLOAT_EQ(read->GetParamConstant(0), 45.0f);

  // The disabled copy stays disabled: the pass skips it and the enabled
  // one decides the note.
  SongTrack track;
  track.Add(0, 512, {0}, 255);
  VariationRange range = MakeVariationRange(track, 0, 512);
  // The disabled copy comes last in the chain, so if it did run, its value of 10 would show in the
  // note.
  RunTrackChain({read.get(), disabled.get()}, &range, nullptr);
  CheckNotes(track, {{0, 0, 255, 45.0f / 127}}, "read back");
  EXPECT_FALSE(IsTrackMode(*disabled));
}

}  // namespace
