/*
 * Checks that repeated notes of one pitch are merged into a single longer note, inside a phrase
 * with Run and across neighbouring phrases with RunTrackChain. Note starts are relative to their
 * phrase, so a merge across phrases has to take the phrase positions into account. The first
 * parameter switches joining on and the second extends it over phrase borders.
 */
#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

#include "music/generators/variations/detail/JoinNotesVariation.h"
#include "music/generators/variations/VariationFramework.h"
#include "music/generators/variations/VariationList.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "music/phrases/processors/ProcessorSource.h"

namespace {

// Sets the rendered pitch as well, because the results are read back from that field.
PhraseNoteEvent Pitched(int32_t start, int32_t length, int16_t pitch) {
  PhraseNoteEvent e = PhraseNoteEvent::MakeAbsolute(start, length, pitch, 100);
  e.note_rendered = pitch;
  return e;
}

std::unique_ptr<PhraseInstance> PhraseAt(int32_t pos, const std::vector<PhraseNoteEvent>& notes) {
  auto instance = std::make_unique<PhraseInstance>();
  instance->pos = pos;
  instance->len = 1024;
  instance->rendered_notes.Clear(1024);
  for (const PhraseNoteEvent& e : notes) instance->rendered_notes.AppendEvent(e);
  return instance;
}

using Note = std::tuple<int32_t, int32_t, int32_t>;  // start, length, pitch
std::vector<Note> Notes(const PhraseInstance& instance) {
  std::vector<Note> out;
  for (int32_t i = 0; i < instance.rendered_notes.CountEvents(); i++) {
    const PhraseNoteEvent& e = instance.rendered_notes.EventAt(i);
    out.emplace_back(e.start, e.length, e.note_rendered);
  }
  return out;
}

TEST(JoinNotes, SameNotesBecomeOne) {
  PhraseProcessor p;
  DescribeJoinNotes(&p);
  EXPECT_EQ(p.kind_flags, kJoinNotesKindFlags);
  auto phrase = PhraseAt(
      0, {Pitched(0, 256, 60), Pitched(0, 256, 64), Pitched(280, 256, 60), Pitched(512, 256, 64)});
  p.Run(phrase.get(), nullptr);  // off by default
  EXPECT_EQ(phrase->rendered_notes.CountEvents(), 4);
  p.SetParamValue(0, 1);
  // The joined C runs from 0 to the end of its twin, 280 + 256 = 536, so the gap of 24 ticks is
  // filled. The first E ends at 256, too far from the next one at 512.
  p.Run(phrase.get(), nullptr);
  // The C 24 ticks after its twin's end joins it; the E 256 later does not.
  EXPECT_EQ(Notes(*phrase), (std::vector<Note>{{0, 536, 60}, {0, 256, 64}, {512, 256, 64}}));
}

TEST(JoinNotes, AcrossPhrasesOnATrack) {
  PhraseProcessor p;
  DescribeJoinNotes(&p);
  p.SetParamValue(0, 1);
  p.SetParamValue(1, 1);
  // A C held over three chords, an E only over the first change.
  auto a = PhraseAt(0, {Pitched(0, 1024, 60), Pitched(0, 1024, 64)});
  auto b = PhraseAt(1024, {Pitched(0, 1024, 60), Pitched(0, 1024, 64)});
  auto c = PhraseAt(2048, {Pitched(0, 512, 60), Pitched(0, 512, 67)});
  VariationRange range;
  range.phrases = {a.get(), b.get(), c.get()};
  range.end_tick = 0x7FFFFF;
  // Joined notes stay in the phrase where they began and may outlast it. The C ends at 2048 + 512
  // = 2560 and the E at 1024 + 1024 = 2048, both far past the 1024 ticks of the first phrase. The
  // notes they absorb are removed, which empties the second phrase and leaves the third its G.
  RunTrackChain({&p}, &range, nullptr);
  EXPECT_EQ(Notes(*a), (std::vector<Note>{{0, 2560, 60}, {0, 2048, 64}}));
  EXPECT_TRUE(Notes(*b).empty());
  EXPECT_EQ(Notes(*c), (std::vector<Note>{{0, 512, 67}}));
  // Without the second switch each phrase keeps its notes.
  p.SetParamValue(1, 0);
  auto d = PhraseAt(0, {Pitched(0, 1024, 60)});
  auto e = PhraseAt(1024, {Pitched(0, 1024, 60)});
  range.phrases = {d.get(), e.get()};
  // Joining itself is still on and the two notes touch at tick 1024, so the second switch alone
  // keeps them apart.
  RunTrackChain({&p}, &range, nullptr);
  EXPECT_EQ(Notes(*e), (std::vector<Note>{{0, 1024, 60}}));
}

TEST(JoinNotes, FoundByNameWithTranspose) {
  DescribeRegistry registry;
  RegisterVariations(&registry);
  for (const char* name : {"Join Notes", "Transpose"}) {
    std::unique_ptr<PhraseProcessor> p = registry.Create(name);
    // Stops the test before a null processor is dereferenced below.
    ASSERT_TRUE(p) << name;
    EXPECT_NE(p->kind_flags & PhraseProcessor::kKindTrackChain, 0) << name;
  }
}

}  // namespace
