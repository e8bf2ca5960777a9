/*
 * Checks the echo variation at three levels: the table that turns a delay choice into ticks, the
 * insertion that trims notes of the same pitch, and full runs on a phrase or a track range. An
 * echo repeats a note later by multiples of the delay with decaying expression, and where it meets
 * a sounding note of the same designation one of them is shortened or the echo is dropped. The
 * last test compares the batch insertion with inserting one event at a time, so the two must
 * change together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "music/generators/variations/detail/EchoVariation.h"
#include "music/generators/variations/VariationFramework.h"
#include "music/generators/variations/VariationList.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "music/phrases/processors/ProcessorSource.h"

namespace {

std::unique_ptr<PhraseInstance> PhraseOf(int32_t pos, std::vector<PhraseNoteEvent> notes) {
  auto instance = std::make_unique<PhraseInstance>();
  instance->pos = pos;
  instance->len = 2048;
  instance->rendered_notes.Clear(2048);
  for (PhraseNoteEvent& e : notes) instance->rendered_notes.AddEvent(e);
  return instance;
}

struct Heard {
  int32_t start, length;
  float expression;
};

std::vector<Heard> Notes(const PhraseInstance& instance) {
  std::vector<Heard> out;
  const PhraseNoteList& notes = instance.rendered_notes;
  for (int32_t i = 0; i < notes.CountEvents(); i++)
    out.push_back({notes.EventAt(i).start, notes.EventAt(i).length, notes.EventAt(i).expression});
  return out;
}

// The size check returns before the loop could index past a shorter list, but it leaves just this
// helper and the calling test goes on. Expressions are compared with a tolerance because they are
// products of float decays.
void ExpectNotes(const std::vector<Heard>& got, const std::vector<Heard>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); i++) {
    EXPECT_EQ(got[i].start, want[i].start) << what << " " << i;
    EXPECT_EQ(got[i].length, want[i].length) << what << " " << i;
    EXPECT_NEAR(got[i].expression, want[i].expression, 1e-5) << what << " " << i;
  }
}

TEST(MidiEcho, DelayTable) {
  const int32_t delays[] = {512, 384, 256, 192, 170, 128, 85, 64, 51, 42, 32, 16};
  for (int32_t i = 0; i < 12; i++) EXPECT_EQ(EchoDelay(i, 1.0f), delays[i]) << i;
  // With the slider choice the delay is 256 ticks times the slider value, so 0.5 gives 128 and 2.0
  // gives 512. Choices 13 and -1, outside the table, give 0.
  EXPECT_EQ(EchoDelay(kEchoUseSlider, 0.5f), 128);
  EXPECT_EQ(EchoDelay(kEchoUseSlider, 2.0f), 512);
  EXPECT_EQ(EchoDelay(13, 1.0f), 0);
  EXPECT_EQ(EchoDelay(-1, 1.0f), 0);
}

TEST(MidiEcho, PhraseModeDefaults) {
  PhraseProcessor p;
  DescribeMidiEcho(&p);
  auto phrase = PhraseOf(0, {PhraseNoteEvent::MakeAbsolute(0, 256, 60, 100)});
  // The default choice 5 is a delay of 128, with four echoes at 90 percent each. The note is 256
  // long, so it and the first three echoes are cut to 128 where the next one starts, and the last
  // keeps its full 256. Its expression is 0.9 to the fourth power, 0.6561.
  p.Run(phrase.get(), nullptr);
  ExpectNotes(Notes(*phrase),
              {{0, 128, 1.0f},
               {128, 128, 0.9f},
               {256, 128, 0.81f},
               {384, 128, 0.729f},
               {512, 256, 0.6561f}},
              "defaults");
  EXPECT_EQ(phrase->rendered_notes.Length(), 2048);

  // Swing 50 at a delay of 256: the first and third echoes 128 later.
  p.SetParamValue(0, 2);
  p.SetParamValue(4, 50);
  phrase = PhraseOf(0, {PhraseNoteEvent::MakeAbsolute(0, 64, 60, 100)});
  // Swing is a percentage of the delay, 50 percent of 256 being 128. It moves the echoes at 256
  // and 768 to 384 and 896, while those at 512 and 1024 stay.
  p.Run(phrase.get(), nullptr);
  std::vector<int32_t> starts;
  for (const Heard& h : Notes(*phrase)) starts.push_back(h.start);
  EXPECT_EQ(starts, (std::vector<int32_t>{0, 384, 512, 896, 1024}));

  // No repetitions: nothing changes.
  p.SetParamValue(2, 0);
  phrase = PhraseOf(0, {PhraseNoteEvent::MakeAbsolute(0, 1024, 60, 100)});
  // The note is longer than the delay of 256, so keeping all 1024 ticks shows that nothing is
  // trimmed when there are no echoes.
  p.Run(phrase.get(), nullptr);
  ExpectNotes(Notes(*phrase), {{0, 1024, 1.0f}}, "none");
}

TEST(MidiEcho, EchoesOfTheSameNoteAreTrimmed) {
  PhraseNoteList notes(2048);
  notes.AddEvent(PhraseNoteEvent::MakeAbsolute(0, 512, 60, 100));
  notes.AddEvent(PhraseNoteEvent::MakeAbsolute(600, 100, 60, 100));
  notes.AddEvent(PhraseNoteEvent::MakeAbsolute(0, 512, 64, 100));
  notes.SortByStart();
  // Too close after the sounding C: dropped. Far enough: the sounding C
  // ends there, the echo ends at the next C.
  InsertAllTrimmingSame(notes,
                        {PhraseNoteEvent::MakeAbsolute(20, 100, 60, 100),
                         PhraseNoteEvent::MakeAbsolute(256, 512, 60, 100)},
                        32);
  ASSERT_EQ(notes.CountEvents(), 4);
  // The two pitches are kept apart to show that the E, sounding across both insertions, keeps its
  // 512 ticks.
  std::vector<std::pair<int32_t, int32_t>> cs, es;
  for (int32_t i = 0; i < notes.CountEvents(); i++) {
    const PhraseNoteEvent& e = notes.EventAt(i);
    (e.note_index == 60 ? cs : es).emplace_back(e.start, e.length);
  }
  std::sort(cs.begin(), cs.end());
  EXPECT_EQ(cs, (std::vector<std::pair<int32_t, int32_t>>{{0, 256}, {256, 344}, {600, 100}}));
  EXPECT_EQ(es, (std::vector<std::pair<int32_t, int32_t>>{{0, 512}}));

  // Sameness is judged by how the note is designated: a different octave, or a scale note with the
  // same index, counts as another note. Echo trimming depends on this.
  const PhraseNoteEvent chord = PhraseNoteEvent::MakeChordNote(0, 1, 1, 0, 0, 0);
  PhraseNoteEvent chord_octave = chord;
  chord_octave.octave = 1;
  EXPECT_TRUE(chord.SameNote(chord));
  EXPECT_FALSE(chord.SameNote(chord_octave));
  EXPECT_FALSE(chord.SameNote(PhraseNoteEvent::MakeScaleNote(0, 1, 1, 0, 0)));
  EXPECT_FALSE(PhraseNoteEvent::MakeAbsolute(0, 1, 60, 100)
                   .SameNote(PhraseNoteEvent::MakeAbsolute(0, 1, 61, 100)));
}

TEST(MidiEcho, TrackModeWalksTheRangeAndGrowsTheLists) {
  PhraseProcessor p;
  DescribeMidiEcho(&p);
  p.SetParamValue(2, 2);  // two echoes of an eighth
  auto first = PhraseOf(0, {PhraseNoteEvent::MakeAbsolute(0, 64, 60, 100),
                            PhraseNoteEvent::MakeAbsolute(1024, 64, 62, 100)});
  // Differs from the usual 1.0, so the result can show that a note outside the range keeps its own
  // expression.
  first->rendered_notes.EventAt(0).expression = 0.5f;
  auto second = PhraseOf(2048, {PhraseNoteEvent::MakeAbsolute(0, 64, 64, 100)});
  VariationRange range;
  range.phrases = {first.get(), second.get()};
  range.first_tick = 512;
  range.end_tick = 2048;
  RunTrackChain({&p}, &range, nullptr);
  // The note before the range stays alone; the one inside gets echoes whose
  // expression is its own times the decay.
  ExpectNotes(Notes(*first), {{0, 64, 0.5f}, {1024, 64, 1.0f}, {1152, 64, 0.9f}, {1280, 64, 0.81f}},
              "first");
  // The list grows by the echo count times the delay, 2 * 128, even though the last echo already
  // ends at 1344.
  EXPECT_EQ(first->rendered_notes.Length(), 2048 + 256);
  // The second phrase starts at the end tick: not reached.
  ExpectNotes(Notes(*second), {{0, 64, 1.0f}}, "second");
  EXPECT_EQ(second->rendered_notes.Length(), 2048);
}

TEST(MidiEcho, Registered) {
  DescribeRegistry registry;
  RegisterVariations(&registry);
  std::unique_ptr<PhraseProcessor> p = registry.Create("MIDI Echo");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->kind_flags, kMidiEchoKindFlags);
  EXPECT_EQ(p->CountParams(), 5);
  // The phrase and track tests depend on these defaults: choice 5 is the delay of 128, and 90 is
  // the decay behind the 0.9 factors.
  EXPECT_EQ(p->ParamAt(0)->value, 5.0f);
  EXPECT_EQ(p->ParamAt(3)->value, 90.0f);
}

}  // namespace

// The batch gives the list that inserting one event at a time gives, on
// random lists of few pitches (so echoes meet sounding notes often), in
// order or not, with designations and absolute notes mixed.
TEST(MidiEcho, BatchInsertMatchesOneByOne) {
  // A fixed seed gives the same lists on every run, so a reported round can be reproduced. It must
  // not be zero, because xorshift would then return zero forever.
  uint64_t x = 0x2545F4914F6CDD1Dull;
  auto next = [&x](int32_t n) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return int32_t(x % uint64_t(n));
  };
  auto random_note = [&]() {
    // Lengths run from -20 to 579, so empty and negative notes are covered as well.
    const int32_t start = next(2048), length = next(600) - 20;
    PhraseNoteEvent e = PhraseNoteEvent::MakeAbsolute(start, length, 60 + next(3), 100);
    if (next(3) == 0) e = PhraseNoteEvent::MakeChordNote(start, length, next(2), 0, 0, 0);
    if (next(40) == 0) e.flags |= PhraseNoteEvent::kChordNote;  // absolute and chord
    return e;
  };
  for (int32_t round = 0; round < 300; round++) {
    PhraseNoteList list(4096);
    const int32_t count = next(30);
    for (int32_t i = 0; i < count; i++) list.AppendEvent(random_note());
    // Every fifth round leaves the list in random order, since both ways of inserting must also
    // agree on unsorted input.
    if (round % 5 != 0) list.SortByStart();
    std::vector<PhraseNoteEvent> echoes;
    const int32_t more = next(40);
    for (int32_t i = 0; i < more; i++) echoes.push_back(random_note());
    // Copied before the batch changes the list, so both ways start from the same notes.
    PhraseNoteList one_by_one(list);
    // Each insertion sees what the earlier ones did, so the batch has to trim echoes against each
    // other as well as against the list.
    for (const PhraseNoteEvent& e : echoes) one_by_one.TimeEdits().InsertTrimmingSame(e, 32);
    InsertAllTrimmingSame(list, echoes, 32);
    ASSERT_EQ(list.CountEvents(), one_by_one.CountEvents()) << round;
    for (int32_t i = 0; i < list.CountEvents(); i++) {
      const PhraseNoteEvent& a = list.EventAt(i);
      const PhraseNoteEvent& b = one_by_one.EventAt(i);
      // Events are compared by position, so the order of the two lists must match too, not just
      // their content.
      ASSERT_TRUE(a.start == b.start && a.length == b.length && a.flags == b.flags &&
                  a.note_index == b.note_index)
          << round << " event " << i;
    }
  }
}
