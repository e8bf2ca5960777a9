#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "framework/storage/PBuffer.h"
#include "music/generators/variations/detail/TimingVariations.h"
#include "music/generators/variations/VariationFramework.h"
#include "music/generators/variations/VariationList.h"
#include "music/phrases/harmony/HarmonyContext.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "music/phrases/processors/ProcessorSource.h"

namespace {

struct Note {
  int32_t start, length;
};

// Phrases placed one after another, each with absolute notes.
struct Phrases {
  PhraseInstance* Add(int32_t pos, int32_t length, std::vector<Note> notes) {
    auto instance = std::make_unique<PhraseInstance>();
    instance->pos = pos;
    instance->len = length;
    instance->rendered_notes.Clear(length);
    int32_t pitch = 60;
    for (const Note& n : notes)
      instance->rendered_notes.AddEvent(
          PhraseNoteEvent::MakeAbsolute(n.start, n.length, pitch++, 100));
    list.push_back(std::move(instance));
    return list.back().get();
  }
  VariationRange Range() {
    VariationRange range;
    for (auto& p : list) range.phrases.push_back(p.get());
    range.first_tick = 0;
    range.end_tick = 0x7FFFFF;
    return range;
  }
  std::vector<int32_t> Lengths(size_t phrase) const {
    std::vector<int32_t> out;
    const PhraseNoteList& notes = list[phrase]->rendered_notes;
    for (int32_t n = 0; n < notes.CountEvents(); n++) out.push_back(notes.EventAt(n).length);
    return out;
  }
  std::vector<int32_t> Starts(size_t phrase) const {
    std::vector<int32_t> out;
    const PhraseNoteList& notes = list[phrase]->rendered_notes;
    for (int32_t n = 0; n < notes.CountEvents(); n++) out.push_back(notes.EventAt(n).start);
    return out;
  }
  std::vector<std::unique_ptr<PhraseInstance>> list;
};

void RunTrackMode(PhraseProcessor* processor, Phrases& phrases) {
  VariationRange range = phrases.Range();
  RunTrackChain({processor}, &range, nullptr);
}

TEST(StaccatoLegato, PhraseModeLengths) {
  struct Case {
    float value;
    std::vector<Note> notes;
    std::vector<int32_t> lengths;
  };
  const Case cases[] = {
      {0, {{0, 256}, {512, 32}}, {256, 32}},
      // Staccato: every note heads for a sixteenth.
      {-100, {{0, 256}, {512, 32}}, {64, 64}},
      {-50, {{0, 256}}, {160}},
      // Legato toward the next note starting after this one's end, the
      // last one toward the list end.
      {50, {{0, 128}, {256, 64}}, {192, 64 + (1024 - 256 - 64) / 2}},
      {100, {{0, 128}, {256, 64}}, {256, 768}},
      // Above 100 a sixteenth at most past the note's own length.
      {110, {{0, 128}, {256, 64}}, {192, 128}},
      // A note overlapping the next is not cut back: its next event is the
      // first note after its end.
      {50, {{0, 512}, {256, 64}, {768, 64}}, {640, 64 + (768 - 256 - 64) / 2, 64 + 96}},
  };
  for (const Case& c : cases) {
    Phrases phrases;
    PhraseInstance* phrase = phrases.Add(0, 1024, c.notes);
    std::unique_ptr<PhraseProcessor> p(NewStaccatoLegatoVariation());
    p->SetParamValue(0, c.value);
    p->Run(phrase, nullptr);
    EXPECT_EQ(phrases.Lengths(0), c.lengths) << c.value;
  }
}

TEST(StaccatoLegato, TrackModeReachesTheNextNoteOnTheTrack) {
  std::unique_ptr<PhraseProcessor> p(NewStaccatoLegatoVariation());
  p->SetParamValue(0, 50.0f);
  Phrases phrases;
  // In track mode an overlapping note is cut toward the next start.
  phrases.Add(0, 1024, {{0, 512}, {256, 64}});
  // The last note of a phrase reaches toward the next phrase's first note.
  phrases.Add(2048, 1024, {{0, 128}});
  phrases.Add(4096, 512, {{128, 64}});
  RunTrackMode(p.get(), phrases);
  EXPECT_TRUE(IsTrackMode(*p));
  EXPECT_EQ(phrases.Lengths(0), (std::vector<int32_t>{384, 64 + (2048 - 256 - 64) / 2}));
  EXPECT_EQ(phrases.Lengths(1), (std::vector<int32_t>{128 + (4224 - 2048 - 128) / 2}));
  // Without a later note: the end of its own phrase.
  EXPECT_EQ(phrases.Lengths(2), (std::vector<int32_t>{64 + (512 - 128 - 64) / 2}));

  // Above 100 the same proportion reaches past the next note.
  p->SetParamValue(0, 110.0f);
  Phrases more;
  more.Add(0, 1024, {{0, 128}, {256, 64}});
  RunTrackMode(p.get(), more);
  EXPECT_EQ(more.Lengths(0)[0], 128 + int32_t(128 * 1.1));
  // A note far longer than its gap is cut to nothing, never below.
  Phrases long_note;
  long_note.Add(0, 4096, {{0, 2000}, {100, 64}});
  RunTrackMode(p.get(), long_note);
  EXPECT_EQ(long_note.Lengths(0)[0], 0);
}

TEST(Rests, BarLengths) {
  struct Case {
    int32_t beats, unit, bar;
  };
  const Case cases[] = {{4, 4, 1024}, {3, 4, 768},  {6, 8, 768}, {2, 2, 1024}, {1, 1, 1024},
                        {7, 16, 448}, {17, 4, 256}, {0, 4, 256}, {4, 3, 256},  {4, 32, 256}};
  for (const Case& c : cases) EXPECT_EQ(RestBarLength(c.beats, c.unit), c.bar) << c.beats;
}

TEST(Rests, PhraseModeErasesOnceFromThePhrasePosition) {
  PhraseProcessor p;
  DescribeRests(&p);
  EXPECT_EQ(p.ParamAt(1)->value, 8.0f);
  p.SetParamValue(0, 8.0f);   // a beat after the position
  p.SetParamValue(1, 7.95f);  // counts as 8: a beat long
  Phrases phrases;
  PhraseInstance* phrase = phrases.Add(1024, 2048, {{0, 256}, {256, 256}, {512, 256}, {1280, 256}});
  p.Run(phrase, nullptr);
  EXPECT_EQ(phrases.Starts(0), (std::vector<int32_t>{0, 512, 1280}));
  EXPECT_EQ(phrases.Lengths(0), (std::vector<int32_t>{256, 256, 256}));
}

TEST(Rests, TrackModeErasesTheSameBeatOfEveryBar) {
  HarmonyContext harmony;
  harmony.time_signature.beats = 4;
  harmony.time_signature.beat_unit = 4;
  for (bool restart : {false, true}) {
    PhraseProcessor p;
    DescribeRests(&p);
    p.SetParamValue(0, 8.0f);
    p.SetParamValue(1, 8.0f);
    p.SetParamValue(2, restart ? 1.0f : 0.0f);
    Phrases phrases;
    // Quarters over two bars, and a whole note on beat 1.
    phrases.Add(0, 2048, {{0, 256}, {256, 256}, {512, 256}, {1024, 256}, {1280, 256}});
    phrases.Add(2048, 1024, {{0, 1024}});
    VariationRange range = phrases.Range();
    RunTrackChain({&p}, &range, &harmony);
    EXPECT_EQ(phrases.Starts(0), (std::vector<int32_t>{0, 512, 1024})) << restart;
    if (restart) {
      EXPECT_EQ(phrases.Starts(1), (std::vector<int32_t>{0, 512}));
      EXPECT_EQ(phrases.Lengths(1), (std::vector<int32_t>{256, 512}));
    } else {
      EXPECT_EQ(phrases.Starts(1), (std::vector<int32_t>{0}));
      EXPECT_EQ(phrases.Lengths(1), (std::vector<int32_t>{256}));
    }
  }
  // Bars count from the origin. A phrase starting mid-bar also gets the
  // rest of the bar it ends in.
  {
    harmony.bar_origin = 128;
    PhraseProcessor p;
    DescribeRests(&p);
    p.SetParamValue(0, 8.0f);
    Phrases phrases;
    phrases.Add(640, 1024, {{0, 64}, {640, 64}, {768, 64}});
    VariationRange range = phrases.Range();
    RunTrackChain({&p}, &range, &harmony);
    // Bars start at 128 and 1152: rests at 384..640 (before the phrase) and
    // 1408..1664 (phrase ticks 768..1024).
    EXPECT_EQ(phrases.Starts(0), (std::vector<int32_t>{0, 640}));
    harmony.bar_origin = 0;
  }
  // A rest starting at or beyond the bar leaves the track alone.
  PhraseProcessor p;
  DescribeRests(&p);
  p.SetParamValue(0, 32.0f);
  Phrases phrases;
  phrases.Add(0, 1024, {{0, 1024}});
  VariationRange range = phrases.Range();
  RunTrackChain({&p}, &range, &harmony);
  EXPECT_EQ(phrases.Lengths(0), (std::vector<int32_t>{1024}));
}

// Absolute notes of given pitches (Phrases::Add numbers pitches upward).
PhraseInstance* AddPitched(Phrases& phrases, int32_t pos, int32_t length,
                           std::vector<std::pair<int32_t, int32_t>> start_pitch) {
  PhraseInstance* phrase = phrases.Add(pos, length, {});
  for (auto [start, pitch] : start_pitch)
    phrase->rendered_notes.AddEvent(PhraseNoteEvent::MakeAbsolute(start, 64, pitch, 100));
  return phrase;
}

TEST(AdjustNoteLengths, SustainUntilTheSameNote) {
  struct Case {
    float mode;
    std::vector<int32_t> lengths;
  };
  const Case cases[] = {{0, {512, 1024, 256, 256}}, {1, {512, 1024, 256, 256}},
                        {3, {512, 512, 256, 256}},  {4, {256, 256, 256, 256}},
                        {13, {64, 64, 64, 64}},     {-1, {64, 64, 64, 64}}};
  for (const Case& c : cases) {
    Phrases phrases;
    PhraseInstance* phrase = AddPitched(phrases, 0, 1024, {{0, 60}, {0, 64}, {512, 60}, {768, 60}});
    PhraseProcessor p;
    DescribeAdjustNoteLengths(&p);
    p.SetParamValue(0, c.mode);
    p.Run(phrase, nullptr);
    EXPECT_EQ(phrases.Lengths(0), c.lengths) << c.mode;
  }
  // Track mode: up to the same note in a later phrase.
  PhraseProcessor p;
  DescribeAdjustNoteLengths(&p);
  Phrases phrases;
  AddPitched(phrases, 0, 1024, {{0, 60}, {256, 62}});
  AddPitched(phrases, 1024, 1024, {{512, 60}});
  RunTrackMode(&p, phrases);
  EXPECT_EQ(phrases.Lengths(0), (std::vector<int32_t>{1536, 768}));
  EXPECT_EQ(phrases.Lengths(1), (std::vector<int32_t>{512}));
}

TEST(AdjustNoteLengths, EqualLengths) {
  PhraseNoteList list(1024);
  EXPECT_EQ(ShortestOnsetInterval(list), 10000000);
  struct Case {
    float mode;
    std::vector<std::pair<int32_t, int32_t>> notes;
    int32_t length;
  };
  const Case cases[] = {{5, {{0, 60}, {96, 62}, {256, 64}}, 96},
                        {5, {{0, 60}, {0, 64}, {8, 62}}, 16},
                        {5, {{0, 60}}, 4096},  // no interval: capped as on a track
                        {6, {{0, 60}}, 512},
                        {9, {{0, 60}}, 128},
                        {12, {{0, 60}}, 16}};
  for (const Case& c : cases) {
    Phrases phrases;
    PhraseInstance* phrase = AddPitched(phrases, 0, 1024, c.notes);
    PhraseProcessor p;
    DescribeAdjustNoteLengths(&p);
    p.SetParamValue(0, c.mode);
    p.Run(phrase, nullptr);
    for (int32_t length : phrases.Lengths(0)) EXPECT_EQ(length, c.length) << c.mode;
  }
  // Track mode: the shortest over all the track's phrases, at most 4096.
  PhraseProcessor p;
  DescribeAdjustNoteLengths(&p);
  p.SetParamValue(0, 5);
  Phrases single;
  AddPitched(single, 0, 1024, {{0, 60}});
  RunTrackMode(&p, single);
  EXPECT_EQ(single.Lengths(0)[0], 4096);
  Phrases two;
  AddPitched(two, 0, 1024, {{0, 60}});
  AddPitched(two, 1024, 1024, {{0, 60}, {200, 62}});
  RunTrackMode(&p, two);
  EXPECT_EQ(two.Lengths(0)[0], 200);
}

TEST(SimplifyPhrase, RemovesTheOnsetThatMattersLeast) {
  PhraseProcessor p;
  DescribeSimplifyPhrase(&p);
  EXPECT_EQ(p.kind_flags & PhraseProcessor::kKindTrackChain, 0);
  // Scores 496, 352, 424, 352: the note at 256 goes, nothing lengthens
  // (496 is not below 424).
  Phrases phrases;
  PhraseInstance* phrase = AddPitched(phrases, 0, 1024, {{0, 60}, {256, 62}, {512, 64}, {768, 65}});
  for (int32_t n = 0; n < 4; n++) phrase->rendered_notes.EventAt(n).length = 256;
  p.Run(phrase, nullptr);
  EXPECT_EQ(phrases.Starts(0), (std::vector<int32_t>{0, 512, 768}));
  EXPECT_EQ(phrases.Lengths(0), (std::vector<int32_t>{256, 256, 256}));
  // Off-beat eighths go first; the note before them then lasts over the gap.
  Phrases eighths;
  phrase = AddPitched(eighths, 0, 1024, {{0, 60}, {128, 62}, {256, 64}});
  for (int32_t n = 0; n < 3; n++) phrase->rendered_notes.EventAt(n).length = 128;
  p.Run(phrase, nullptr);
  EXPECT_EQ(eighths.Starts(0), (std::vector<int32_t>{0, 256}));
  EXPECT_EQ(eighths.Lengths(0), (std::vector<int32_t>{256, 128}));
  // Many steps stop with one onset left.
  p.SetParamValue(0, 20);
  p.Run(phrase, nullptr);
  EXPECT_EQ(eighths.Starts(0).size(), 1u);
}

TEST(AdjustNoteLengthsV2, ModesAndTheShortestLength) {
  struct Case {
    float mode, v;
    int32_t length, expected;
  };
  const Case cases[] = {
      {0, 0.0f, 300, 16},   {0, 0.25f, 300, 256}, {0, 0.5f, 300, 512},  {0, 1.0f, 300, 2048},
      {1, 0.25f, 300, 150}, {1, 0.5f, 300, 300},  {1, 1.0f, 300, 2400}, {1, 0.0f, 300, 16},
      {2, 0.0f, 512, 16},   {2, 0.5f, 512, 512},  {2, 1.0f, 512, 1536}, {3, 0.0f, 300, 300},
      // A slider value beyond the slider counts as its end (1: 2048), not as
      // a length out at the end of the tick range.
      {-1, 1.0f, 300, 300}, {0, 1e9f, 300, 2048}, {2, -1e9f, 512, 16},
  };
  for (const Case& c : cases) {
    Phrases phrases;
    PhraseInstance* phrase = phrases.Add(0, 1024, {{0, c.length}});
    PhraseProcessor p;
    DescribeAdjustNoteLengthsV2(&p);
    p.SetParamValue(0, c.mode);
    p.SetParamValue(1, c.v);
    p.Run(phrase, nullptr);
    EXPECT_EQ(phrases.Lengths(0)[0], c.expected) << c.mode << " " << c.v;
  }
  // Track mode: the same on every phrase of the walk.
  PhraseProcessor p;
  DescribeAdjustNoteLengthsV2(&p);
  p.SetParamValue(0, 2.0f);
  p.SetParamValue(1, 0.75f);
  Phrases phrases;
  phrases.Add(0, 1024, {{0, 100}});
  phrases.Add(1024, 1024, {{0, 200}});
  RunTrackMode(&p, phrases);
  EXPECT_EQ(phrases.Lengths(0)[0], 612);
  EXPECT_EQ(phrases.Lengths(1)[0], 712);
}

TEST(Swing, DelayTable) {
  struct Case {
    int64_t tick;
    int32_t division;
    float amount;
    int32_t delay;
  };
  const Case cases[] = {
      {128, 2, 100, 64},   {0, 2, 100, 0},    {256, 2, 100, 0},    {384, 2, 100, 64},
      {128, 2, -100, -64}, {128, 2, 50, 32},  {256, 0, 100, 128},  {768, 0, 100, 128},
      {512, 0, 100, 0},    {171, 1, 100, 85}, {85, 1, 100, 0},     {64, 4, 100, 32},
      {32, 6, 100, 16},    {16, 8, 100, 8},   {256, 99, 100, 128}, {256, -3, 100, 128},
      {-768, 0, 100, 128},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SwingDelay(c.tick, c.division, c.amount), c.delay)
        << c.tick << " " << c.division << " " << c.amount;
}

TEST(Swing, PhraseAndTrackMode) {
  std::unique_ptr<PhraseProcessor> p(NewSwingVariation());
  p->SetParamValue(0, 2.0f);  // 1/8
  p->SetParamValue(1, 100.0f);
  {
    Phrases phrases;
    PhraseInstance* phrase = phrases.Add(0, 1024, {{0, 64}, {128, 64}, {256, 64}});
    p->Run(phrase, nullptr);
    EXPECT_EQ(phrases.Starts(0), (std::vector<int32_t>{0, 192, 256}));
  }
  {
    // The position counts: a phrase at 128 swings its note at 0.
    Phrases phrases;
    phrases.Add(0, 128, {{0, 64}});
    phrases.Add(128, 1024, {{0, 64}, {128, 64}});
    RunTrackMode(p.get(), phrases);
    EXPECT_EQ(phrases.Starts(0), (std::vector<int32_t>{0}));
    EXPECT_EQ(phrases.Starts(1), (std::vector<int32_t>{64, 128}));
  }
  // Nothing moves at 0.
  PhraseProcessor still;
  DescribeSwing(&still);
  Phrases phrases;
  PhraseInstance* phrase = phrases.Add(0, 1024, {{128, 64}});
  still.Run(phrase, nullptr);
  EXPECT_EQ(phrases.Starts(0), (std::vector<int32_t>{128}));
}

TEST(TimingVariations, DescribedAndRegistered) {
  DescribeRegistry registry;
  RegisterVariations(&registry);
  struct Row {
    const char* name;
    int32_t params;
    PhraseProcessor* (*factory)();
  };
  const Row rows[] = {{"Staccato-Legato", 1, NewStaccatoLegatoVariation},
                      {"Rests", 3, nullptr},
                      {"Adjust Note Lengths", 1, nullptr},
                      {"Simplify Phrase", 1, nullptr},
                      {"Adjust Note Lengths v2", 2, nullptr},
                      {"Swing", 2, NewSwingVariation}};
  for (const Row& row : rows) {
    std::unique_ptr<PhraseProcessor> p = registry.Create(row.name);
    ASSERT_NE(p, nullptr) << row.name;
    EXPECT_STREQ(p->GetName().Text(), row.name);
    // "Simplify Phrase" never runs on a track.
    const bool phrase_only = std::string(row.name) == "Simplify Phrase";
    EXPECT_EQ(p->kind_flags, phrase_only ? 0 : kTimingKindFlags) << row.name;
    EXPECT_EQ(p->CountParams(), row.params) << row.name;
    EXPECT_NE(p->run, nullptr);
    EXPECT_NE(p->range_run, nullptr);
    if (row.factory != nullptr) {
      std::unique_ptr<PhraseProcessor> made(row.factory());
      EXPECT_EQ(made->name, p->name);
      EXPECT_EQ(made->CountParams(), p->CountParams());
    }
  }
  std::unique_ptr<PhraseProcessor> legato(NewStaccatoLegatoVariation());
  EXPECT_EQ(legato->ParamAt(0)->key, "staccatolegato");
  EXPECT_EQ(legato->ParamAt(0)->min, -100.0f);
  EXPECT_EQ(legato->ParamAt(0)->max, 110.0f);
  std::unique_ptr<PhraseProcessor> swing(NewSwingVariation());
  EXPECT_EQ(swing->ParamAt(0)->kind, 3);
  EXPECT_EQ(swing->ParamAt(0)->max, 9.0f);
  EXPECT_EQ(swing->ParamAt(1)->min, -100.0f);
}

// A variation whose describe function makes it run after the others.
void DescribeLateSwing(PhraseProcessor* processor) {
  DescribeSwing(processor);
  processor->kind_flags |= PhraseProcessor::kKindLate;
}

// The stored record keeps only the bits it always kept; the late flag
// belongs to the describe function and comes back when the processor is
// described again on reading, so files stay as they were.
TEST(TimingVariations, LateFlagComesBackFromTheDescribeFunction) {
  DescribeRegistry registry;
  registry.Register("Swing", DescribeLateSwing);
  std::unique_ptr<PhraseProcessor> late = registry.Create("Swing");
  ASSERT_NE(late->kind_flags & PhraseProcessor::kKindLate, 0);
  late->kind_flags |= PhraseProcessor::kKindDisabled;
  late->SetParamValue(1, 40.0f);
  PBuffer out;
  late->Write(out);
  PBuffer in(out.Data(), out.Position());
  std::unique_ptr<PhraseProcessor> read = ReadVariation(registry, nullptr, in);
  ASSERT_NE(read, nullptr);
  EXPECT_NE(read->kind_flags & PhraseProcessor::kKindLate, 0);
  EXPECT_NE(read->kind_flags & PhraseProcessor::kKindDisabled, 0);
  EXPECT_EQ(read->GetParamConstant(1), 40.0f);
  // Described without the flag, a stored processor does not gain it.
  DescribeRegistry plain;
  plain.Register("Swing", DescribeSwing);
  PBuffer again(out.Data(), out.Position());
  std::unique_ptr<PhraseProcessor> early = ReadVariation(plain, nullptr, again);
  ASSERT_NE(early, nullptr);
  EXPECT_EQ(early->kind_flags & PhraseProcessor::kKindLate, 0);
}

}  // namespace
