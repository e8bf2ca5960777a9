/*
 * Checks the reduction of chords to a single line: one note is kept for each start, chosen as
 * lowest, highest or at random, and it is cut where the next kept note begins. Runs remove notes
 * from the phrase they are given, so every run gets a newly built one. On a track the start of the
 * next phrase is a further limit.
 */
#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "music/generators/variations/detail/MonophonicVariation.h"
#include "music/generators/variations/VariationFramework.h"
#include "music/generators/variations/VariationList.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "music/phrases/processors/ProcessorSource.h"

namespace {

// (start, pitch, length) notes with rendered pitches.
std::unique_ptr<PhraseInstance> PhraseOf(int32_t pos,
                                         std::vector<std::tuple<int32_t, int, int32_t>> notes) {
  auto instance = std::make_unique<PhraseInstance>();
  instance->pos = pos;
  instance->len = 1024;
  instance->rendered_notes.Clear(1024);
  for (auto [start, pitch, length] : notes) {
    PhraseNoteEvent e = PhraseNoteEvent::MakeAbsolute(start, length, pitch, 100);
    e.note_rendered = int16_t(pitch);
    instance->rendered_notes.AddEvent(e);
  }
  return instance;
}

using Kept = std::vector<std::tuple<int32_t, int, int32_t>>;
Kept KeptNotes(const PhraseInstance& instance) {
  Kept out;
  const PhraseNoteList& notes = instance.rendered_notes;
  for (int32_t i = 0; i < notes.CountEvents(); i++)
    out.emplace_back(notes.EventAt(i).start, notes.EventAt(i).note_rendered,
                     notes.EventAt(i).length);
  return out;
}

TEST(MakeMonophonic, LowestHighestAndCuts) {
  const std::vector<std::tuple<int32_t, int, int32_t>> chords = {
      {0, 64, 512}, {0, 60, 512}, {0, 67, 512}, {256, 62, 512}, {256, 65, 128}};
  PhraseProcessor p;
  DescribeMakeMonophonic(&p);
  EXPECT_EQ(p.ParamAt(0)->value, 1.0f);
  // Value 0 keeps the lowest note: 60 at the start, cut from 512 to 256 by the 62 that follows.
  // Value 1, the default, keeps 67 and 65 instead. The last kept note has nothing after it, so its
  // length is unchanged.
  p.SetParamValue(0, 0);
  auto phrase = PhraseOf(0, chords);
  p.Run(phrase.get(), nullptr);
  EXPECT_EQ(KeptNotes(*phrase), (Kept{{0, 60, 256}, {256, 62, 512}}));
  p.SetParamValue(0, 1);
  phrase = PhraseOf(0, chords);
  p.Run(phrase.get(), nullptr);
  EXPECT_EQ(KeptNotes(*phrase), (Kept{{0, 67, 256}, {256, 65, 128}}));
}

TEST(MakeMonophonic, RandomRepeatsUntilTheSeedsChange) {
  PhraseProcessor p;
  DescribeMakeMonophonic(&p);
  p.SetParamValue(0, 2);
  std::vector<std::tuple<int32_t, int, int32_t>> chords;
  // Sixteen starts with four pitches each make a chance match between two different seeds very
  // unlikely.
  for (int32_t at = 0; at < 1024; at += 64)
    for (int pitch : {60, 64, 67, 72}) chords.emplace_back(at, pitch, 64);
  auto first = PhraseOf(0, chords);
  p.Run(first.get(), nullptr);
  auto again = PhraseOf(0, chords);
  p.Run(again.get(), nullptr);
  EXPECT_EQ(KeptNotes(*first).size(), 16u);
  EXPECT_EQ(KeptNotes(*first), KeptNotes(*again));
  // The random picks depend on the parameter's stored seed, which is why two runs with the same
  // seed agree and changing it must give another line.
  p.ParamAt(0)->seed[0] += 1;
  auto other = PhraseOf(0, chords);
  p.Run(other.get(), nullptr);
  EXPECT_NE(KeptNotes(*first), KeptNotes(*other));
}

TEST(MakeMonophonic, TrackModeStopsAtTheNextPhrase) {
  PhraseProcessor p;
  DescribeMakeMonophonic(&p);
  // The second phrase begins at 640, so the 62 at 512 is cut to 128 and the note at 768 is
  // dropped. The 60 already ends at 512, where the 62 starts. No two notes start together, so the
  // choice of lowest or highest plays no part.
  auto a = PhraseOf(0, {{0, 60, 1024}, {512, 62, 1024}, {768, 64, 64}});
  auto b = PhraseOf(640, {{0, 70, 64}});
  VariationRange range;
  range.phrases = {a.get(), b.get()};
  range.end_tick = 0x7FFFFF;
  RunTrackChain({&p}, &range, nullptr);
  // The limit is the next phrase's distance: 640.
  EXPECT_EQ(KeptNotes(*a), (Kept{{0, 60, 512}, {512, 62, 128}}));
  EXPECT_EQ(KeptNotes(*b), (Kept{{0, 70, 64}}));
  DescribeRegistry registry;
  RegisterVariations(&registry);
  ASSERT_NE(registry.Create("Make Monophonic"), nullptr);
}

}  // namespace
