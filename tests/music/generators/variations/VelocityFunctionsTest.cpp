/*
 * Checks the maths of note velocity and expression, first as plain functions and then through the
 * processors that apply it to the notes of a phrase. The function tests feed tables of ticks and
 * settings to one call each. The processor tests describe a PhraseProcessor, set its parameters by
 * index, run it over a PhraseNoteList and read the list back. Time is in ticks, 256 to a beat and
 * 1024 to a 4/4 bar. The velocity processors write a note's level and reset its expression to 1,
 * while the expression processor keeps the level and writes the expression.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "music/generators/variations/VelocityFunctions.h"
#include "music/generators/variations/VelocityVariations.h"
#include "music/notes/automation/AutomationCurve.h"
#include "music/phrases/harmony/HarmonyContext.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {

// The periodic rows fit amplitude * wave + 2 * offset, with frequency in cycles per beat. Square
// at 0.25 and tick 512 is 2 beats * 0.25 = half a cycle, so the wave is -1; with amplitude 0.5 and
// offset 0.25 that gives -0.5 + 0.5 = 0. Linear ignores the frequency and rises from -1 to 1 over
// the length: 2 * 2048 / 4096 - 1 = 0. An unknown function number such as 9 gives 0.
TEST(VelocityFunctions, FunctionValues) {
  struct Case {
    int32_t function;
    int32_t tick;
    float frequency, amplitude, phase, offset;
    int32_t length;
    float value;
  };
  const Case cases[] = {
      {kVelocitySquare, 0, 0.25f, 1.0f, 0.0f, 0.0f, 0, 1.0f},
      {kVelocitySquare, 512, 0.25f, 1.0f, 0.0f, 0.0f, 0, -1.0f},
      {kVelocitySquare, 512, 0.25f, 0.5f, 0.0f, 0.25f, 0, 0.0f},
      {kVelocityLinear, 0, 0.0f, 1.0f, 0.0f, 0.0f, 1024, -1.0f},
      {kVelocityLinear, 512, 0.0f, 1.0f, 0.0f, 0.0f, 1024, 0.0f},
      {kVelocityLinear, 1024, 0.0f, 1.0f, 0.0f, 0.0f, 1024, 1.0f},
      {kVelocityLinear, 2048, 9.0f, 1.0f, 0.0f, 0.0f, 4096, 0.0f},
      // A song of no length counts as one bar, not a division by zero.
      {kVelocityLinear, 512, 0.0f, 1.0f, 0.0f, 0.0f, 0, 0.0f},
      {kVelocityLinear, 512, 0.0f, 1.0f, 0.0f, 0.0f, -5, 0.0f},
      {kVelocitySine, 0, 1.0f, 1.0f, 0.0f, 0.25f, 0, 0.5f},
      {kVelocitySine, 64, 1.0f, 1.0f, 0.0f, 0.0f, 0, std::sin(1.57f)},
      {kVelocitySawtooth, 0, 1.0f, 1.0f, 0.0f, 0.0f, 0, 1.0f},
      {kVelocitySawtooth, 128, 1.0f, 1.0f, 0.0f, 0.0f, 0, 0.0f},
      {kVelocityTriangle, 64, 1.0f, 1.0f, 0.0f, 0.0f, 0, 1.0f},
      {kVelocityTriangle, 192, 1.0f, 1.0f, 0.0f, 0.0f, 0, -1.0f},
      {9, 64, 1.0f, 1.0f, 0.0f, 0.0f, 0, 0.0f},
  };
  for (const Case& c : cases) {
    const float v = VelocityFunctionValue(c.tick, c.function, c.frequency, c.amplitude, c.phase,
                                          c.offset, c.length);
    EXPECT_FALSE(std::isnan(v));
    EXPECT_NEAR(v, c.value, 1e-5f) << c.function << " @" << c.tick << " L" << c.length;
  }
  struct Bend {
    float y, k, out;
  };
  // With k at 0.1 the expected values fit y * (2 - y), so 0.5 and 1.5 both give 0.75; an input
  // above 1 is therefore not clamped first. With k at -0.1 they fit a square that keeps its sign:
  // 0.5 gives 0.25 and -0.5 gives -0.25. A k of 0 leaves y unchanged.
  const Bend bends[] = {{0.5f, 0.0f, 0.5f},  {0.5f, 0.1f, 0.75f}, {0.5f, -0.1f, 0.25f},
                        {-0.5f, -0.1f, -0.25f}, {1.5f, 0.1f, 0.75f}};
  for (const Bend& b : bends) EXPECT_NEAR(ApplyLinearity(b.y, b.k), b.out, 1e-6f) << b.y << b.k;
}

TEST(VelocityFunctions, NoteLevelsAndExpression) {
  struct Case {
    uint8_t level;
    float expression;
  };
  // Levels 253 to 255 are markers for weak, medium and strong notes, not velocities. Levels from 0
  // to 127 scale by 1/127, and 200, which is neither, gives 0.
  const Case cases[] = {{255, 1.0f}, {254, 0.8f}, {253, 0.6f}, {100, 100.0f / 127.0f},
                        {200, 0.0f}, {127, 1.0f}, {0, 0.0f}};
  PhraseNoteList notes(1024);
  // All these notes start at tick 0, so matching notes to cases by index further down needs the
  // list to keep equal starts in the order they were added.
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(NoteLevelExpression(c.level), c.expression) << int(c.level);
    PhraseNoteEvent e = PhraseNoteEvent::MakePlain(0, 10);
    e.level = c.level;
    // None of the expected results is 0.1, so a note that ApplyNoteLevels skipped would show up.
    e.expression = 0.1f;
    notes.AddEvent(e);
  }
  ApplyNoteLevels(&notes);
  for (int32_t i = 0; i < notes.CountEvents(); i++)
    EXPECT_FLOAT_EQ(notes.EventAt(i).expression, cases[i].expression);

  struct Note {
    ExpressionSettings settings;
    uint8_t level;
    float expression;
    int64_t tick;
    float out;
  };
  ExpressionSettings half;
  half.master = 50.0f;
  ExpressionSettings backbeat;
  backbeat.backbeat = 10.0f;
  // Each result is level factor * note expression * master percent, then plus or minus the
  // backbeat percent, capped at 1. A note expression of NAN or 25 counts as 1, but 2 is used: 0.8
  // * 2 = 1.6, capped to 1. Backbeat 10 lifts beats 2 and 4, so ticks 256 and 1792 (1024 + 768)
  // give 0.8 + 0.1, and lowers beat 3 to 0.7. The negative tick is lowered too.
  const Note rows[] = {
      {{}, 255, 1.0f, 0, 1.0f},
      {{}, 254, 1.0f, 0, 0.8f},
      {{}, 253, 0.5f, 0, 0.3f},
      {{}, 100, 1.0f, 0, 100.0f / 127.0f},
      {{}, 200, 1.0f, 0, 0.0f},
      {{}, 254, NAN, 0, 0.8f},
      {{}, 254, 25.0f, 0, 0.8f},
      {{}, 254, 2.0f, 0, 1.0f},
      {half, 255, 1.0f, 0, 0.5f},
      {backbeat, 254, 1.0f, 256, 0.9f},
      {backbeat, 254, 1.0f, 1792, 0.9f},
      {backbeat, 254, 1.0f, 512, 0.7f},
      {backbeat, 254, 1.0f, -256, 0.7f},
  };
  for (const Note& n : rows)
    EXPECT_NEAR(ExpressionForNote(n.settings, n.level, n.expression, n.tick), n.out, 1e-6f)
        << int(n.level) << " @" << n.tick;
}

}  // namespace

namespace {

TEST(VelocityVariations, Factories) {
  std::unique_ptr<PhraseProcessor> expression(NewExpressionVariation());
  EXPECT_EQ(expression->name, "Expression");
  EXPECT_EQ(expression->kind_flags, 0x400005);
  ASSERT_EQ(expression->CountParams(), 5);
  // The order is part of the contract, because callers set parameters by index: 0 is the overall
  // percentage and 4 the backbeat amount that other tests change.
  const char* keys[] = {"expression", "strong", "middle", "weak", "offbeat"};
  const float defaults[] = {100.0f, 100.0f, 80.0f, 60.0f, 0.0f};
  const float maxima[] = {200.0f, 100.0f, 100.0f, 100.0f, 50.0f};
  for (int32_t i = 0; i < 5; i++) {
    EXPECT_EQ(expression->ParamAt(i)->key, keys[i]);
    EXPECT_EQ(expression->ParamAt(i)->value, defaults[i]);
    EXPECT_EQ(expression->ParamAt(i)->max, maxima[i]);
    EXPECT_TRUE(expression->ParamAt(i)->IsConstant());
  }
  EXPECT_EQ(expression->ParamAt(0)->flags, 0x1000003);
  EXPECT_EQ(expression->ParamAt(4)->tick_label[0], "MIN");
  // ExpressionSettingsAt turns the parameters at a tick into the plain struct that
  // ExpressionForNote takes. The medium default of 80 % is what makes level 254 come out as 0.8.
  const ExpressionSettings s = ExpressionSettingsAt(*expression, 0);
  EXPECT_EQ(s.medium, 80.0f);
  EXPECT_FLOAT_EQ(ExpressionForNote(s, 254, 1.0f, 0), 0.8f);

  std::unique_ptr<PhraseProcessor> gain(NewAudioGainVariation());
  EXPECT_EQ(gain->name, "Audio Gain");
  EXPECT_EQ(gain->kind_flags, 0x14);
  EXPECT_EQ(gain->color, 0xFFFFFFFFu);
  ASSERT_EQ(gain->CountParams(), 1);
  EXPECT_EQ(gain->ParamAt(0)->value, 1.0f);
  EXPECT_EQ(gain->ParamAt(0)->tick_label[1], "2x");
}

}  // namespace

namespace {

TEST(VelocityFunctions, GeneratorRangeAndAccentTables) {
  // Square, frequency 0.5: a beat loud, a beat silent.
  struct Level {
    int32_t function;
    float frequency;
    int32_t length;
    int32_t tick;
    int32_t level;
  };
  // The generator maps the wave from -1..1 to 0..1, and the cast below truncates: the middle of a
  // linear ramp is 0.5 * 127 = 63.5, so 63. Ticks 255 and 256 pin the exact edge of the square.
  // The last row has length 0 and matches the 1024 row, since no length counts as one bar.
  const Level levels[] = {
      {kVelocitySquare, 0.5f, 4096, 0, 127},   {kVelocitySquare, 0.5f, 4096, 255, 127},
      {kVelocitySquare, 0.5f, 4096, 256, 0},   {kVelocitySquare, 0.5f, 4096, 511, 0},
      {kVelocitySquare, 0.5f, 4096, 512, 127}, {kVelocityLinear, 0.0f, 1024, 0, 0},
      {kVelocityLinear, 0.0f, 1024, 512, 63},  {kVelocityLinear, 0.0f, 0, 512, 63},
  };
  for (const Level& l : levels) {
    const float y =
        VelocityGeneratorLevel(l.tick, l.function, l.frequency, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                               l.length);
    EXPECT_EQ(int32_t(y * 127.0f), l.level) << l.function << " @" << l.tick;
  }

  // 4/4 from 0 with the defaults' minimums and no random range.
  const int32_t minimums[] = {100, 80, 60, 50, 50};
  struct Range {
    int64_t tick;
    int32_t beats, unit;
    int32_t category;
  };
  // Ticks snap to a nearby grid position before they are sorted into a category: 1000 is 24 ticks
  // short of the bar line at 1024 and counts as a downbeat. The bar length follows the meter, so
  // 768 is beat 4 in 4/4 but the next downbeat in 3/4. The two rows with unit 5 pin the result for
  // a unit that is not a power of two.
  const Range ranges[] = {
      {0, 4, 4, kCategoryDownbeat}, {256, 4, 4, kCategoryOffBeat}, {512, 4, 4, kCategoryOnBeat},
      {768, 4, 4, kCategoryOffBeat}, {128, 4, 4, kCategoryEighth},
      {64, 4, 4, kCategorySixteenth}, {1000, 4, 4, kCategoryDownbeat},
      {1024 + 512, 4, 4, kCategoryOnBeat}, {768, 3, 4, kCategoryDownbeat},
      {512, 3, 4, kCategoryOffBeat}, {300, 3, 5, kCategorySixteenth},
      {512, 3, 5, kCategoryDownbeat},
  };
  for (const Range& r : ranges) {
    const int32_t c = VelocityRangeCategory(r.tick, r.beats, r.unit, 0);
    EXPECT_EQ(c, r.category) << r.tick << " " << r.beats << "/" << r.unit;
  }
  // The category doubles as an index into the minimums, so the order of the enum values must match
  // the order of that table.
  EXPECT_EQ(minimums[VelocityRangeCategory(256, 4, 4, 0)], 60);

  struct Accent {
    int64_t tick;
    int32_t velocity;
  };
  // The amount of 20 raises notes on the beat and lowers the eighth between beats. Tick 0 would be
  // 147 and is capped at 127, tick 128 gives 127 - 20 = 107, and the sixteenths at 64 and 192 are
  // untouched by it.
  const Accent accents[] = {{0, 127}, {1024, 127}, {128, 107}, {64, 127}, {192, 127}};
  for (const Accent& a : accents) EXPECT_EQ(AccentedVelocity(a.tick, 127, 20, 0, 0), a.velocity);
  EXPECT_EQ(AccentedVelocity(64, 100, 0, 50, -10), 40);
  EXPECT_EQ(AccentedVelocity(64, 10, 0, 50, -10), 0);
}

}  // namespace

namespace {

TEST(VelocityVariations, VelocityGeneratorOnPhraseNotes) {
  struct Case {
    float function;
    float frequency;
    int32_t length;
    std::vector<std::pair<int32_t, int32_t>> levels;  // note start, level
  };
  // Functions 3 and 4 give the square and the linear wave. The frequency of 0.1 in the linear rows
  // has no effect on the levels.
  const Case cases[] = {
      {3, 0.5f, 1024, {{0, 127}, {255, 127}, {256, 0}, {511, 0}, {512, 127}}},
      {4, 0.1f, 1024, {{0, 0}, {512, 63}}},
      {4, 0.1f, 0, {{0, 0}, {512, 63}}},  // no length counts as a bar
  };
  for (const Case& c : cases) {
    PhraseProcessor processor;
    DescribeVelocityGenerator(&processor);
    ASSERT_EQ(processor.CountParams(), 8);
    processor.SetParamValue(0, c.function);
    processor.SetParamValue(2, c.frequency);
    PhraseNoteList notes(1024);
    for (const auto& l : c.levels) {
      PhraseNoteEvent e = PhraseNoteEvent::MakePlain(l.first, 1);
      // A value other than 1, so that the check below proves the generator resets the expression
      // once the level carries the loudness.
      e.expression = 0.5f;
      notes.AddEvent(e);
    }
    ApplyVelocityGeneratorToNotes(&processor, &notes, 0, c.length);
    for (int32_t i = 0; i < notes.CountEvents(); i++) {
      EXPECT_EQ(notes.EventAt(i).level, c.levels[size_t(i)].second)
          << c.function << " @" << notes.EventAt(i).start;
      EXPECT_EQ(notes.EventAt(i).expression, 1.0f);
    }
    // The display was drawn once, a point every 32 ticks, and the marks cleared.
    const AutomationCurve& display = processor.ParamAt(1)->curve;
    // Both ends of the span get a point: 1024 / 32 + 1 = 33.
    EXPECT_EQ(display.CountPoints(), (c.length > 0 ? c.length : 1024) / 32 + 1);
    EXPECT_EQ(processor.ParamAt(0)->flags & kParamRedraw, 0);
    EXPECT_NE(processor.ParamAt(0)->seed[0], 0u);
    const uint64_t seed = processor.ParamAt(0)->seed[0];
    ApplyVelocityGeneratorToNotes(&processor, &notes, 0, c.length);
    EXPECT_EQ(processor.ParamAt(0)->seed[0], seed);  // no mark, no redraw
  }
}

}  // namespace

namespace {

// Builds one-tick notes that stay in the order of `starts`, which need not ascend; the expected
// level lists below rely on that. The expression of 0.5 lets Levels() detect a processor that did
// not reset it.
PhraseNoteList NotesAt(std::initializer_list<int32_t> starts, uint8_t level) {
  PhraseNoteList notes(4096);
  for (int32_t start : starts) {
    PhraseNoteEvent e = PhraseNoteEvent::MakePlain(start, 1);
    e.level = level;
    e.expression = 0.5f;
    notes.AddEvent(e);
  }
  return notes;
}

// Collects the levels in list order and also checks that each expression was set back to 1, so
// call it only after a velocity processor has run.
std::vector<int32_t> Levels(const PhraseNoteList& notes) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < notes.CountEvents(); i++) {
    out.push_back(notes.EventAt(i).level);
    EXPECT_EQ(notes.EventAt(i).expression, 1.0f);
  }
  return out;
}

TEST(VelocityVariations, VelocityRangeAndAccentsOnPhraseNotes) {
  PhraseProcessor velocity;
  DescribeVelocity(&velocity);
  EXPECT_EQ(velocity.ParamAt(0)->value, 100.0f);
  // 140 is beyond the highest velocity, so the notes must come out at 127.
  velocity.SetParamValue(0, 140.0f);
  PhraseNoteList loud = NotesAt({0, 10}, 255);
  ApplyVelocityToNotes(velocity, &loud, 0);
  EXPECT_EQ(Levels(loud), (std::vector<int32_t>{127, 127}));

  PhraseProcessor range;
  DescribeVelocityRange(&range);
  ASSERT_EQ(range.CountParams(), 10);
  EXPECT_EQ(range.ParamAt(9)->key, "sixteenthrnd");
  // Odd parameters hold the random range of each category and even ones its minimum. With the
  // ranges at 0 the levels are exactly the minimums.
  for (int32_t i = 1; i < 10; i += 2) range.SetParamValue(i, 0.0f);
  HarmonyContext four;
  PhraseNoteList notes = NotesAt({0, 256, 512, 768, 128, 64, 1000}, 255);
  ApplyVelocityRangeToNotes(&range, &notes, 0, &four);
  EXPECT_EQ(Levels(notes), (std::vector<int32_t>{100, 60, 80, 60, 50, 50, 100}));
  // The phrase position moves the notes in the bar.
  PhraseNoteList moved = NotesAt({0}, 255);
  ApplyVelocityRangeToNotes(&range, &moved, 256, nullptr);
  EXPECT_EQ(Levels(moved), (std::vector<int32_t>{60}));
  // With random ranges the same seeds repeat the same levels.
  range.SetParamValue(1, 27.0f);
  PhraseNoteList first = NotesAt({0, 1024, 2048}, 255);
  PhraseNoteList second = NotesAt({0, 1024, 2048}, 255);
  ApplyVelocityRangeToNotes(&range, &first, 0, &four);
  ApplyVelocityRangeToNotes(&range, &second, 0, &four);
  EXPECT_EQ(Levels(first), Levels(second));
  // These notes all lie on downbeats, so each level is the minimum of 100 plus a random part of at
  // most 27, which tops out at 127.
  for (int32_t level : Levels(first)) {
    EXPECT_GE(level, 100);
    EXPECT_LE(level, 127);
  }

  PhraseProcessor accents;
  DescribeAccents(&accents);
  ASSERT_EQ(accents.CountParams(), 3);
  EXPECT_EQ(accents.ParamAt(0)->kind, 21);
  EXPECT_EQ(accents.ParamAt(2)->kind, 0);
  EXPECT_EQ(accents.ParamAt(1)->min, -100.0f);
  accents.SetParamValue(0, 20.0f);
  PhraseNoteList strong = NotesAt({0, 128, 64}, 255);
  ApplyAccentsToNotes(accents, &strong, 0);
  EXPECT_EQ(Levels(strong), (std::vector<int32_t>{127, 107, 127}));
  // Level 254 enters here as velocity 100, leaving room on both sides: 100 + 20 = 120 on the beat
  // and 100 - 20 = 80 on the eighth. The strong notes above hide the raise behind the cap.
  PhraseNoteList medium = NotesAt({0, 128}, 254);
  ApplyAccentsToNotes(accents, &medium, 0);
  EXPECT_EQ(Levels(medium), (std::vector<int32_t>{120, 80}));
}

}  // namespace

namespace {

TEST(VelocityVariations, ExpressionOnPhraseNotes) {
  std::unique_ptr<PhraseProcessor> expression(NewExpressionVariation());
  PhraseNoteList notes(4096);
  const uint8_t levels[] = {255, 254, 253, 100};
  // One note at the start of each bar, so position plays no part and only the level decides the
  // result.
  for (int32_t i = 0; i < 4; i++) {
    PhraseNoteEvent e = PhraseNoteEvent::MakePlain(i * 1024, 1);
    e.level = levels[i];
    notes.AddEvent(e);
  }
  ApplyExpressionToNotes(*expression, &notes, 0);
  const float want[] = {1.0f, 0.8f, 0.6f, 100.0f / 127.0f};
  for (int32_t i = 0; i < 4; i++) {
    EXPECT_FLOAT_EQ(notes.EventAt(i).expression, want[i]);
    EXPECT_EQ(notes.EventAt(i).level, levels[i]);
  }
  // Backbeat 20: a strong note on beat 2 stays capped at 1, one on beat 1
  // drops to 0.8; at 200 % a weak note caps at 1.
  expression->SetParamValue(4, 20.0f);
  PhraseNoteList beats(4096);
  beats.AddEvent(PhraseNoteEvent::MakePlain(0, 1));
  beats.AddEvent(PhraseNoteEvent::MakePlain(256, 1));
  ApplyExpressionToNotes(*expression, &beats, 0);
  EXPECT_FLOAT_EQ(beats.EventAt(0).expression, 0.8f);
  EXPECT_FLOAT_EQ(beats.EventAt(1).expression, 1.0f);
  // The offbeat amount goes back to 0 first so that only the percentage acts: 0.6 * 2 = 1.2,
  // capped at 1.
  expression->SetParamValue(4, 0.0f);
  expression->SetParamValue(0, 200.0f);
  PhraseNoteList weak(1024);
  PhraseNoteEvent e = PhraseNoteEvent::MakePlain(0, 1);
  e.level = 253;
  weak.AddEvent(e);
  ApplyExpressionToNotes(*expression, &weak, 0);
  EXPECT_FLOAT_EQ(weak.EventAt(0).expression, 1.0f);
}

}  // namespace
