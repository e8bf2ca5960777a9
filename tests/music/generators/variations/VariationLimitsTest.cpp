#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "music/generators/variations/detail/ChordDoublingVariations.h"
#include "music/generators/variations/detail/EchoVariation.h"
#include "music/generators/variations/detail/PitchVariations.h"
#include "music/generators/variations/detail/StrummingVariation.h"
#include "music/generators/variations/VariationFramework.h"
#include "music/phrases/harmony/HarmonyContext.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"

// Values that size loops and lists are held to their sliders' ranges, and
// runs that stop early or meet crowded chords leave a sound list.
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

PhraseNoteEvent Pitched(int32_t start, int32_t length, int16_t pitch) {
  PhraseNoteEvent e = PhraseNoteEvent::MakeAbsolute(start, length, pitch, 100);
  e.note_rendered = pitch;
  return e;
}

std::unique_ptr<PhraseInstance> PhraseOf(const std::vector<PhraseNoteEvent>& notes,
                                         int32_t length = 1024) {
  auto instance = std::make_unique<PhraseInstance>();
  instance->len = length;
  instance->rendered_notes.Clear(length);
  for (const PhraseNoteEvent& e : notes) instance->rendered_notes.AppendEvent(e);
  return instance;
}

TEST(VariationLimits, EchoRepetitions) {
  struct Case {
    float repetitions;
    int32_t notes;  // the note and its echoes
  };
  const Case cases[] = {{4, 5}, {16, 17}, {1e9f, 17}, {-5, 1}, {kNaN, 1}};
  for (const Case& c : cases) {
    PhraseProcessor p;
    DescribeMidiEcho(&p);
    p.SetParamValue(0, 12);  // the slider's delay
    p.SetParamValue(1, 0.25f);
    p.SetParamValue(2, c.repetitions);
    auto phrase = PhraseOf({Pitched(0, 64, 60)}, 8192);
    p.Run(phrase.get(), nullptr);
    EXPECT_EQ(phrase->rendered_notes.CountEvents(), c.notes) << c.repetitions;
  }
}

TEST(VariationLimits, Polyphony) {
  struct Case {
    void (*describe)(PhraseProcessor*);
    float polyphony;
    int32_t notes;
  };
  const Case cases[] = {
      {DescribeAddInterval, 4, 4},      {DescribeAddInterval, 1e9f, 12},
      {DescribeAddInterval, kNaN, 2},   {DescribeAddInterval, -3, 2},
      {DescribeAddChordNotes, 12, 12},  {DescribeAddChordNotes, 1e9f, 12},
      {DescribeAddChordNotes, kNaN, 2},
  };
  HarmonyContext harmony;
  harmony.SetDefault();
  for (const Case& c : cases) {
    PhraseProcessor p;
    c.describe(&p);
    p.SetParamValue(0, 0);
    p.SetParamValue(1, c.polyphony);
    PhraseNoteEvent note = PhraseNoteEvent::MakeChordNote(0, 256, 0, 0, 0, 0);
    note.note_rendered = 72;
    auto phrase = PhraseOf({note});
    p.Run(phrase.get(), &harmony);
    EXPECT_EQ(phrase->rendered_notes.CountEvents(), c.notes) << p.name.Text() << c.polyphony;
  }
}

TEST(VariationLimits, NoteRangeBounds) {
  struct Case {
    float low, high;
    int16_t pitch, out;
  };
  const Case cases[] = {
      {-1e9f, 1e9f, 130, 118},  // held to 0..127: lowered into it
      {-1e9f, 60, 30, 30},
      {kNaN, 60, 30, 30},                            // NaN is the lowest note
      {48, kNaN, 75, PhraseNoteEvent::kUnresolved},  // no room above 0
      {48, 60, 75, 51},
  };
  for (const Case& c : cases) {
    PhraseProcessor p;
    DescribeLimitNoteRange(&p);
    p.SetParamValue(0, c.low);
    p.SetParamValue(1, c.high);
    auto phrase = PhraseOf({Pitched(0, 256, c.pitch)});
    VariationRange range;
    range.phrases = {phrase.get()};
    range.end_tick = 0x7FFFFF;
    RunTrackChain({&p}, &range, nullptr);
    EXPECT_EQ(phrase->rendered_notes.EventAt(0).note_rendered, c.out) << c.low << " " << c.high;
  }
}

TEST(VariationLimits, StrumGroupOfTwoHundredNotes) {
  PhraseProcessor p;
  DescribeStrumming(&p);
  p.SetParamValue(1, 25);  // 16 ticks a string
  std::vector<PhraseNoteEvent> notes;
  for (int16_t i = 0; i < 200; i++) notes.push_back(Pitched(0, 8192, int16_t(i % 128)));
  auto phrase = PhraseOf(notes, 8192);
  p.Run(phrase.get(), nullptr);
  // Equal pitches share a step in the downstroke: 128 distinct pitches,
  // every one of them moved, the highest 127 steps later.
  const PhraseNoteList& out = phrase->rendered_notes;
  int32_t latest = 0;
  for (int32_t i = 0; i < out.CountEvents(); i++) {
    const PhraseNoteEvent& e = out.EventAt(i);
    EXPECT_EQ(e.start, e.note_rendered * 16) << i;
    latest = std::max(latest, e.start);
  }
  EXPECT_EQ(latest, 127 * 16);
  EXPECT_EQ(out.CountEvents(), 128);  // a pitch sounds once at a time
  // Upstroke counts every note: 200 steps. Of the two lowest notes the
  // one placed last (step 199) starts after its twin and goes.
  p.SetParamValue(0, 1);
  phrase = PhraseOf(notes, 8192);
  p.Run(phrase.get(), nullptr);
  latest = 0;
  for (int32_t i = 0; i < phrase->rendered_notes.CountEvents(); i++)
    latest = std::max(latest, phrase->rendered_notes.EventAt(i).start);
  EXPECT_EQ(latest, 198 * 16);
  EXPECT_EQ(phrase->rendered_notes.CountEvents(), 128);
}

TEST(VariationLimits, AddChordNotesStoppingEarlyStaysSortedAndMerged) {
  HarmonyContext harmony;
  harmony.SetDefault();
  PhraseProcessor p;
  DescribeAddChordNotes(&p);
  p.SetParamValue(0, 0);  // the next chord note above
  // Two equal Es, then a note with nothing above it: the run stops there.
  auto phrase = PhraseOf(
      {Pitched(0, 256, 64), Pitched(0, 256, 64), Pitched(256, 256, 127), Pitched(512, 256, 60)});
  p.Run(phrase.get(), &harmony);
  const PhraseNoteList& notes = phrase->rendered_notes;
  std::vector<std::pair<int32_t, int32_t>> got;
  for (int32_t i = 0; i < notes.CountEvents(); i++)
    got.emplace_back(notes.EventAt(i).start, notes.EventAt(i).note_rendered);
  // The added G (one, merged) sorts in at 0; the notes after the stop have
  // nothing added.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].first, 0);
  EXPECT_EQ(got[1].first, 0);
  EXPECT_EQ((std::vector<int32_t>{std::min(got[0].second, got[1].second),
                                  std::max(got[0].second, got[1].second)}),
            (std::vector<int32_t>{64, 67}));
  EXPECT_EQ(got[2], (std::pair<int32_t, int32_t>{256, 127}));
  EXPECT_EQ(got[3], (std::pair<int32_t, int32_t>{512, 60}));
}

// Slider values outside the slider's range, whether set, stored or drawn by
// an envelope, count as the nearest end of the range, and choices outside
// their lists do nothing: echoes stay in and after their phrase with
// lengths and expressions of 0 or more, strums move notes at most 64 ticks
// a string.
TEST(VariationLimits, ParametersOutsideTheirRanges) {
  struct Case {
    const char* what;
    void (*describe)(PhraseProcessor*);
    std::vector<std::pair<int32_t, float>> values;  // parameter, value
    bool envelope;  // the values come from envelopes instead
    std::vector<int32_t> starts;  // of the notes afterwards
  };
  auto echo = DescribeMidiEcho;
  auto strum = DescribeStrumming;
  const Case cases[] = {
      // Slider delay -1 beat: none; the echoes fall on the note and go.
      {"echo delay below 0", echo, {{0, 12}, {1, -1.0f}, {2, 2}}, false, {0}},
      {"echo delay below 0 by envelope", echo, {{0, 12}, {1, -1.0f}, {2, 2}}, true, {0}},
      // 5 beats are 2.
      {"echo delay above 2 beats", echo, {{0, 12}, {1, 5.0f}, {2, 2}}, false, {0, 512, 1024}},
      // An option outside the list has no delay: no echoes.
      {"echo option below the list", echo, {{0, -3}, {2, 1}}, false, {0}},
      {"echo swing below 0", echo, {{0, 2}, {2, 2}, {4, -5e7f}}, false, {0, 256, 512}},
      {"echo swing below 0 by envelope", echo, {{0, 2}, {2, 2}, {4, -5e7f}}, true, {0, 256, 512}},
      {"echo decay below 0", echo, {{0, 2}, {2, 2}, {3, -90}}, false, {0, 256, 512}},
      {"echo decay above 200", echo, {{0, 2}, {2, 2}, {3, 1e6f}}, false, {0, 256, 512}},
      {"strum delay 10^9", strum, {{1, 1e9f}}, false, {0, 64, 128}},
      {"strum delay 10^9 by envelope", strum, {{1, 1e9f}}, true, {0, 64, 128}},
      {"strum delay below 0", strum, {{1, -1e9f}}, false, {0, 0, 0}},
      {"strum direction past the list", strum, {{0, 99}, {1, 100}}, false, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    PhraseProcessor p;
    c.describe(&p);
    for (const auto& [param, value] : c.values) {
      if (c.envelope) {
        p.ParamAt(param)->SetAutomated(true);
        p.SetParamPoint(param, 0, value);
      } else {
        p.SetParamValue(param, value);
      }
    }
    auto phrase = PhraseOf(p.name == "MIDI Echo"
                               ? std::vector<PhraseNoteEvent>{Pitched(0, 64, 60)}
                               : std::vector<PhraseNoteEvent>{Pitched(0, 256, 60),
                                                              Pitched(0, 256, 64),
                                                              Pitched(0, 256, 67)},
                           8192);
    p.Run(phrase.get(), nullptr);
    const PhraseNoteList& notes = phrase->rendered_notes;
    std::vector<int32_t> starts;
    for (int32_t i = 0; i < notes.CountEvents(); i++) {
      const PhraseNoteEvent& e = notes.EventAt(i);
      starts.push_back(e.start);
      EXPECT_GE(e.length, 0) << c.what << " " << i;
      EXPECT_GE(e.expression, 0.0f) << c.what << " " << i;
      EXPECT_LE(e.expression, 4.0f) << c.what << " " << i;
    }
    EXPECT_EQ(starts, c.starts) << c.what;
  }
}

}  // namespace
