/*
 * Checks how rhythm generators are created by name, how they keep and render notes of their own,
 * how their parameters are fitted to a wanted number of notes, and how their patterns are
 * randomized. Fitting is tested in two ways: by arithmetic on length and count, and by trials that
 * run a registered function and count the events it makes. Random choices are checked against the
 * range of values allowed, not against fixed results.
 */
#include <gtest/gtest.h>

#include "framework/support/Random.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/GeneratorFitting.h"
#include "music/phrases/processors/GeneratorFunctions.h"
#include "tests/music/phrases/PhraseLibraryFixture.h"

namespace {

// Reads a parameter by its key. An unknown key gives -1, which none of the expected values is, so
// a misspelt key fails the comparison instead of reading some other parameter.
float Value(const PhraseProcessor* p, const char* key) {
  const int32_t i = p->FindParam(key);
  return i >= 0 ? p->GetParamConstant(i) : -1.0f;
}

TEST_F(PhraseLibraryTest, CreationByName) {
  // Unknown and empty names fall back to manual editing instead of giving null, and the case of
  // letters does not matter.
  for (const char* manual : {"manual editing", "Manual Editing", "No Such Rhythm", ""}) {
    auto p = CreateGeneratorByName(manual);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, "Manual Editing") << manual;
  }
  auto subdivision = CreateGeneratorByName("SUBDIVISION");
  EXPECT_EQ(subdivision->name, "Subdivision");
  // The result must be a separate object, because the fitting functions change its parameters and
  // would otherwise change the built-in generator too.
  EXPECT_NE(subdivision.get(), FindBuiltinProcessor("Subdivision"));
  EXPECT_EQ(Value(subdivision.get(), "numsub"), 6.0f);
  PhraseNoteList notes;
  notes.AppendEvent(PhraseNoteEvent::MakeAbsolute(0, 10, 50, 100));
  auto manual = NewManualEditingGenerator(&notes);
  ASSERT_TRUE(manual->own_notes);
  EXPECT_EQ(manual->own_notes->CountEvents(), 1);
}

TEST(OwnNotes, Render) {
  PhraseProcessor p;
  p.own_notes = std::make_unique<PhraseNoteList>();
  // A chord note with its own offset, expression and index, so that the checks below can tell what
  // rendering resets from what it keeps.
  PhraseNoteEvent e = PhraseNoteEvent::MakeChordNote(300, 400, 2, 1, 1, 1);
  e.start_offset = 9;
  e.expression = 0.2f;
  e.level = 90;
  p.own_notes->AppendEvent(e);
  PhraseNoteList out;
  p.RenderOwnNotes(out);
  // The note ends at 700, which is raised to whole beats of 256: three beats, 768.
  EXPECT_EQ(out.Length(), 768);
  ASSERT_EQ(out.CountEvents(), 1);
  const PhraseNoteEvent& r = out.EventAt(0);
  EXPECT_EQ(r.start, 300);
  EXPECT_EQ(r.length, 400);
  EXPECT_EQ(r.start_offset, 0);
  EXPECT_EQ(r.expression, 1.0f);
  // Rendering keeps the start, length and level, and replaces the pitch, expression and offset
  // with neutral values.
  EXPECT_EQ(r.flags, 0x4010u);
  EXPECT_EQ(r.note_index, 0);
  EXPECT_EQ(r.octave, 0);
  EXPECT_EQ(r.level, 90);
  // A fixed number of beats takes precedence over the notes: 2 * 256 is 512, although the note
  // ends at 700.
  p.fixed_beats = 2;
  p.RenderOwnNotes(out);
  EXPECT_EQ(out.Length(), 512);
}

TEST(OwnNotes, RhythmFromNotes) {
  struct Note {
    int32_t start, length;
  };
  // Here length is what SetRhythmFromNotes gets as its second argument, and 0 means the source is
  // taken once. Starts 0 and 10 merge into the first note, while an empty source gives one default
  // note and no fixed beats. Over 768, a source of 256 is repeated three times, and the result is
  // listed by source note, not by time.
  struct Case {
    const char* what;
    std::vector<Note> source;
    int32_t source_length;
    int32_t length;
    std::vector<Note> own;
    int32_t beats;
  };
  const Case cases[] = {
      {"a chord is one onset", {{0, 256}, {0, 256}, {0, 256}}, 256, 0, {{0, 256}}, 1},
      {"empty source", {}, 0, 0, {{0, 64}}, 0},
      {"close starts merge", {{0, 100}, {10, 100}, {512, 128}}, 1024, 0, {{0, 100}, {512, 128}}, 4},
      {"repeated over a length",
       {{0, 64}, {128, 64}},
       256,
       768,
       {{0, 64}, {256, 64}, {512, 64}, {128, 64}, {384, 64}, {640, 64}},
       3},
  };
  for (const Case& c : cases) {
    PhraseNoteList source;
    for (const Note& n : c.source)
      source.AppendEvent(PhraseNoteEvent::MakeAbsolute(n.start, n.length, 64, 100));
    source.SetLength(c.source_length);
    PhraseProcessor p;
    p.SetRhythmFromNotes(source, c.length);
    ASSERT_TRUE(p.own_notes) << c.what;
    ASSERT_EQ(p.own_notes->CountEvents(), int32_t(c.own.size())) << c.what;
    for (size_t i = 0; i < c.own.size(); i++) {
      EXPECT_EQ(p.own_notes->EventAt(int32_t(i)).start, c.own[i].start) << c.what << i;
      EXPECT_EQ(p.own_notes->EventAt(int32_t(i)).length, c.own[i].length) << c.what << i;
      // Pitch is dropped: every onset gets note 60, whatever the source played.
      EXPECT_EQ(p.own_notes->EventAt(int32_t(i)).note_index, 60) << c.what;
    }
    EXPECT_EQ(p.fixed_beats, c.beats) << c.what;
  }
}

TEST_F(PhraseLibraryTest, FitByArithmetic) {
  auto subdivision = CreateGeneratorByName("Subdivision");
  FitRhythmToNoteCount(subdivision.get(), 1024, 5);
  // numsub counts divisions and so is one less than the notes: 5 notes give 4. A count of 0 stops
  // at 0 instead of going to -1.
  EXPECT_EQ(Value(subdivision.get(), "numsub"), 4.0f);
  FitRhythmToNoteCount(subdivision.get(), 1024, 0);
  EXPECT_EQ(Value(subdivision.get(), "numsub"), 0.0f);

  auto generic = CreateGeneratorByName("Generic Rhythm");
  struct Generic {
    int32_t length, count;
    float density, phints;
  };
  // Density is notes per beat of 256: 8 notes in 4096 are 8 / 16 = 0.5. In these rows phints is
  // the density rounded to a whole number, with 0.5 going up to 1 and 0.25 down to 0.
  const Generic generics[] = {{1024, 4, 1.0f, 1},
                              {1024, 1, 0.25f, 0},
                              {512, 4, 2.0f, 2},
                              {256, 3, 3.0f, 3},
                              {4096, 8, 0.5f, 1}};
  for (const Generic& g : generics) {
    FitRhythmToNoteCount(generic.get(), g.length, g.count);
    EXPECT_FLOAT_EQ(Value(generic.get(), "density"), g.density) << g.length << " " << g.count;
    EXPECT_EQ(Value(generic.get(), "phints"), g.phints) << g.length << " " << g.count;
  }
  // No length: nothing is divided by it, nothing changes.
  FitRhythmToNoteCount(generic.get(), 0, 4);
  FitRhythmToNoteCount(subdivision.get(), 0, 9);
  // 0.5 is what the last row of the table left behind, so adding a row after it changes this
  // value.
  EXPECT_FLOAT_EQ(Value(generic.get(), "density"), 0.5f);
  EXPECT_EQ(Value(subdivision.get(), "numsub"), 0.0f);
  FitRhythmToNoteCount(nullptr, 1024, 4);

  struct Scaled {
    int32_t length, count, target;
    float numsub;
    int32_t beats;
  };
  // The first row works out if 100 counts as one whole beat: 3 notes in a beat are 12 in four, and
  // numsub is 11. The fixed beats are the target's whole beats, so 640 gives 2. A target of 0 fits
  // the count unscaled, and a negative one leaves numsub at the built-in 6.
  const Scaled scaled[] = {
      {100, 3, 1024, 11, 4}, {256, 5, 640, 12, 2}, {512, 2, 0, 1, 0}, {512, 2, -256, 6, 0}};
  for (const Scaled& s : scaled) {
    auto p = CreateGeneratorByName("Subdivision");
    FitRhythmToNoteCountScaled(p.get(), s.length, s.count, s.target);
    EXPECT_EQ(Value(p.get(), "numsub"), s.numsub) << s.count << " " << s.target;
    EXPECT_EQ(p->fixed_beats, s.beats);
  }
}

// A stand-in for the toggle generator's code: toggle / 10 events.
void StandInToggle(PhraseProcessor* p, PhraseInstance* instance, HarmonyContext*) {
  // Integer division, so the generator's starting value of 8 makes no events and 70 is the lowest
  // value that makes seven.
  const int32_t events = int32_t(p->GetParamValue(0, 0)) / 10;
  PhraseNoteList& rhythm = instance->phrase_def.rhythm_notes;
  for (int32_t i = 0; i < events; i++)
    rhythm.AppendEvent(PhraseNoteEvent::MakeAbsolute(i * 16, 16, 60, 255));
}

class FitByTrials : public PhraseLibraryTest {
 protected:
  void SetUp() override {
    // Registered under the generator's name, which is how a trial run finds the function to call.
    RegisterGeneratorFunctions("Toggle Divisions", nullptr, StandInToggle);
    PhraseLibraryTest::SetUp();
  }
};

TEST_F(FitByTrials, FewestExtraNotesFirstWins) {
  struct Case {
    int32_t count;
    float toggle;
  };
  // 7 notes: toggle 70 is the first to make exactly 7; 26 notes: nothing
  // reaches it, the value stays.
  const Case cases[] = {{7, 70}, {1, 10}, {0, 10}, {25, 250}, {26, 8}};
  for (const Case& c : cases) {
    auto toggle = CreateGeneratorByName("Toggle Divisions");
    FitRhythmToNoteCount(toggle.get(), 1024, c.count);
    EXPECT_EQ(Value(toggle.get(), "toggle"), c.toggle) << c.count;
  }
  // Generators whose code is not here yet make no notes: nothing is set.
  auto smooth = CreateGeneratorByName("Smooth Rhythm");
  FitRhythmToNoteCount(smooth.get(), 1024, 4);
  EXPECT_EQ(Value(smooth.get(), "smallestdur"), 2.0f);
  // The seed must be unchanged as well, so a failed search leaves no trace in the generator.
  EXPECT_EQ(smooth->ParamAt(0)->seed[0], 0u);
}

TEST(ValueLists, Pick) {
  const TArray<float> list = MakeValueList5(0, -1, -2, -3, 1);
  ASSERT_EQ(list.CountItems(), 5);
  EXPECT_EQ(list[4], 1.0f);
  // The starting state is fixed, so the 500 draws are the same on each run and the check that all
  // five values turn up cannot fail by chance.
  RandomState state{12345, 678};
  int32_t seen[5] = {};
  for (int32_t i = 0; i < 500; i++) {
    const float v = PickRandomValue(list, &state);
    // Maps the values back to their places in the list: 0, -1, -2 and -3 to 0 to 3, and 1 to 4.
    const int32_t k = v == 1.0f ? 4 : int32_t(-v);
    ASSERT_GE(k, 0);
    ASSERT_LT(k, 5);
    seen[k]++;
  }
  for (int32_t k = 0; k < 5; k++) EXPECT_GT(seen[k], 0) << k;
  RandomState a{99, 7}, b{99, 7};
  EXPECT_EQ(PickRandomValue(list, &a), PickRandomValue(list, &b));
}

TEST(RandomizePattern, PianoAndStrum) {
  PhraseProcessor piano;
  piano.name = "Piano Chord Pattern Generator";
  // 0.5 lies outside what is allowed below for parameters 5, 7, 9, 11 and 17, so one that was not
  // redrawn is noticed.
  for (int32_t i = 0; i < 18; i++) piano.AddParam(-1)->value = 0.5f;
  // The bits of parameter 0 decide whether anything is drawn: with 1 the other seventeen stay as
  // they are, with 0x180 they are drawn anew.
  piano.SetParamValue(0, 1.0f);
  piano.RandomizePattern();
  for (int32_t i = 1; i < 18; i++) EXPECT_EQ(piano.GetParamConstant(i), 0.5f) << i;
  piano.SetParamValue(0, float(0x180));
  // Repeated because one draw could meet the limits by luck, and because the rule for parameter 3
  // applies just to modes above 13.
  for (int32_t round = 0; round < 20; round++) {
    piano.RandomizePattern();
    EXPECT_EQ(piano.GetParamConstant(17), 0.0f);
    const float mode = piano.GetParamConstant(2);
    EXPECT_GE(mode, 0);
    EXPECT_LE(mode, 29);
    if (mode > 13) {
      EXPECT_EQ(piano.GetParamConstant(3), 0.0f);
    }
    for (int32_t k : {5, 7, 9}) {
      const float v = piano.GetParamConstant(k);
      EXPECT_TRUE(v == 0 || v == -1 || v == -2 || v == -3 || v == 2 || v == 3 || v == 4) << v;
    }
    const float bass = piano.GetParamConstant(11);
    EXPECT_TRUE((bass <= 0 && bass >= -3) || (bass >= 2 && bass <= 4) ||
                (bass <= -10 && bass >= -27))
        << bass;
  }

  PhraseProcessor strum;
  strum.name = "Strum Pattern Generator";
  strum.AddParam(-1);
  // Fields at bits 25 and 5 used; the other four empty.
  strum.AppendParamPoint(0, (3 << 25) | (1 << 5), 0.5f, 0);
  strum.AppendParamPoint(0, (5 << 25), 0.5f, 0);
  strum.RandomizePattern();
  // The width packs six 5-bit fields, at bits 25, 20, 15, 10, 5 and 0. Each field that no point
  // used is set to 31 and the two used ones to 0. The points themselves are removed and a new seed
  // is drawn.
  EXPECT_EQ(strum.ParamAt(0)->width, (31 << 20) | (31 << 15) | (31 << 10) | 31);
  EXPECT_EQ(strum.ParamPointCount(0), 0);
  EXPECT_NE(strum.ParamAt(0)->seed[0], 0u);

  PhraseProcessor other;
  other.name = "Arpeggiator";
  other.AddParam(-1)->value = 3;
  // A generator with neither of the two pattern names is left as it is.
  other.RandomizePattern();
  EXPECT_EQ(other.GetParamConstant(0), 3.0f);
}

}  // namespace

namespace {

TEST(RandomizePattern, ReseedingADefinitionAsksForIt) {
  PhraseDef def;
  def.generator = std::make_unique<PhraseProcessor>();
  def.generator->name = "Strum Pattern Generator";
  def.generator->AddParam(-1);
  def.generator->AppendParamPoint(0, 1 << 25, 0.5f, 0);
  // Without the third argument the point survives, so an ordinary reseed does not discard a
  // pattern. With it, the generator goes through the same randomizing as above, and only the field
  // at bit 25 was in use.
  def.Reseed(false, false, false);
  EXPECT_EQ(def.generator->ParamPointCount(0), 1);
  def.Reseed(false, false, true);
  EXPECT_EQ(def.generator->ParamPointCount(0), 0);
  EXPECT_EQ(def.generator->ParamAt(0)->width,
            (31 << 20) | (31 << 15) | (31 << 10) | (31 << 5) | 31);
}

}  // namespace
