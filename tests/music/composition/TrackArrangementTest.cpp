#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/support/Random.h"
#include "music/composition/Track.h"
#include "music/composition/TrackArrangement.h"
#include "music/generators/variations/ApplicationVariations.h"
#include "music/phrases/instances/PhraseDef.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "tests/music/composition/CompositionFixture.h"

namespace {

// A song of one part and one line of four 1024-tick chord nodes, one
// instrument track, and source phrases "A", "B", ... of 1024 ticks.
class ArrangementTest : public ::testing::Test {
 protected:
  ArrangementTest() {
    line = tree::OneLine(song, {1024, 1024, 1024, 1024});
    song.UpdateLayout();
    track = song.AddInstrumentTrack(nullptr, false);
    random = {0x1234, 0x5678};
  }

  void AddSources(int32_t n) {
    for (int32_t i = 0; i < n; i++) {
      auto def = std::make_unique<PhraseDef>();
      def->name = std::string(1, char('A' + i)).c_str();
      def->length = 1024;
      def->notes.SetLength(1024);
      def->notes.AppendEvent(PhraseNoteEvent::MakeChordNote(0, 256, 0, 0, 0, 0));
      defs.push_back(std::move(def));
    }
    input.definitions.clear();
    input.lengths.clear();
    for (auto& d : defs) {
      input.definitions.push_back(d.get());
      input.lengths.push_back(1024);
    }
  }

  void AddVariations(int32_t n) {
    for (int32_t i = 0; i < n; i++) {
      auto v = std::make_unique<PhraseProcessor>();
      v->name = (std::string("Var") + char('0' + i)).c_str();
      variations.push_back(std::move(v));
      input.variations.push_back(variations.back().get());
    }
  }

  // (position, source name, effective length) of every phrase in order.
  struct Placed {
    int32_t pos;
    std::string name;
    int32_t length;
    bool operator==(const Placed& o) const {
      return pos == o.pos && name == o.name && length == o.length;
    }
  };
  std::vector<Placed> Layout() {
    std::vector<Placed> out;
    for (int32_t i = 0; i < track->CountPhrases(); i++) {
      PhraseInstance* p = track->PhraseAt(i);
      out.push_back({p->GetPos(), p->phrase_def.name.Text(), p->GetEffectiveLength()});
    }
    return out;
  }

  Composition song;
  CompositionNode* line = nullptr;
  Track* track = nullptr;
  RandomState random;
  std::vector<std::unique_ptr<PhraseDef>> defs;
  std::vector<std::unique_ptr<PhraseProcessor>> variations;
  ArrangementInput input;
};

// AABA with link: four slots, the later As ghosts of the first.
TEST_F(ArrangementTest, FormWithLinks) {
  AddSources(2);
  input.random = &random;
  ASSERT_STREQ(FormRow(2, 2), "AABA");
  ArrangeByForm(*track, song.GetRootNode(), 0, true, 2, 2, input);
  const std::vector<Placed> expected = {
      {0, "A", 1024}, {1024, "A", 1024}, {2048, "B", 1024}, {3072, "A", 1024}};
  EXPECT_EQ(Layout(), expected);
  PhraseInstance* first = track->PhraseAt(0);
  EXPECT_EQ(first->ghost_of, nullptr);
  EXPECT_EQ(track->PhraseAt(1)->ghost_of, first);
  EXPECT_EQ(track->PhraseAt(2)->ghost_of, nullptr);
  EXPECT_EQ(track->PhraseAt(3)->ghost_of, first);
}

// "A B2 R": the length set by B stays for the rest of the line.
TEST_F(ArrangementTest, PatternWithLengths) {
  AddSources(2);
  ArrangeByPattern(*track, line, 0, true, "A B2 R", 2, input);
  const std::vector<Placed> expected = {{0, "A", 1024},
                                        {1024, "B", 512},
                                        {2048, "A", 512},
                                        {2560, "B", 512},
                                        {3584, "A", 512}};
  EXPECT_EQ(Layout(), expected);
  for (int32_t i = 0; i < track->CountPhrases(); i++)
    EXPECT_EQ(track->PhraseAt(i)->ghost_of, nullptr) << i;
}

// Texts that would never fill the line end; lengths of 0 are ignored.
TEST_F(ArrangementTest, PatternsThatEnd) {
  AddSources(2);
  struct Case {
    const char* pattern;
    size_t phrases;
  } cases[] = {
      {"R0", 0}, {"A0 B", 4}, {"", 4}, {"123 '", 0}, {"xyz", 4}, {"A99999999999", 4},
  };
  for (const Case& c : cases) {
    ArrangeByPattern(*track, line, 0, false, c.pattern, 2, input);
    EXPECT_EQ(size_t(track->CountPhrases()), c.phrases) << c.pattern;
  }
  const std::vector<Placed> a0b = [&] {
    ArrangeByPattern(*track, line, 0, false, "A0 B", 2, input);
    return Layout();
  }();
  const std::vector<Placed> expected = {
      {0, "A", 1024}, {1024, "B", 1024}, {2048, "A", 1024}, {3072, "B", 1024}};
  EXPECT_EQ(a0b, expected);
}

// Density 0.5 with fixed sets: of two source phrases one gets a single
// variation, on every instance of it.
TEST_F(ArrangementTest, FixedVariationSets) {
  AddSources(2);
  AddVariations(3);
  input.density = 0.5f;
  for (uint64_t seed = 1; seed <= 8; seed++) {
    RandomState state{seed * 0x9E3779B97F4A7C15ull, seed};
    input.random = &state;
    ArrangeByForm(*track, line, 0, false, 0, 2, input);  // "AB" repeated
    std::vector<int32_t> counts(2, 0);
    for (int32_t i = 0; i < track->CountPhrases(); i++) {
      PhraseInstance* p = track->PhraseAt(i);
      counts[size_t(p->phrase_def.name.Text()[0] - 'A')] += p->CountVariations();
      EXPECT_LE(p->CountVariations(), 1);
    }
    EXPECT_EQ(counts[0] + counts[1], 2) << seed;  // two instances of one phrase
    EXPECT_TRUE(counts[0] == 0 || counts[1] == 0) << seed;
  }
}

// Count 0 gives the phrases already in the line new variations and adds
// none; without variations to give they keep theirs.
TEST_F(ArrangementTest, RevariationKeepsPhrases) {
  AddSources(2);
  ArrangeByForm(*track, line, 0, false, 0, 2, input);
  ASSERT_EQ(track->CountPhrases(), 4);
  const std::vector<Placed> before = Layout();
  AddVariations(2);
  input.density = 1.0f;
  input.fixed_variations = false;
  input.random = &random;
  ArrangeByForm(*track, line, 0, false, 0, 0, input);
  EXPECT_EQ(Layout(), before);
  for (int32_t i = 0; i < 4; i++) EXPECT_EQ(track->PhraseAt(i)->CountVariations(), 1) << i;
  EXPECT_EQ(std::string(track->PhraseAt(0)->GetVariation(0)->name.Text()), "Var0");
  EXPECT_EQ(std::string(track->PhraseAt(1)->GetVariation(0)->name.Text()), "Var1");
  EXPECT_EQ(std::string(track->PhraseAt(2)->GetVariation(0)->name.Text()), "Var0");
}

// Nine source phrases use the rows of eight; a form past the table's end
// takes its last row.
TEST_F(ArrangementTest, FormTableLimits) {
  EXPECT_EQ(CountFormRows(9), CountFormRows(8));
  EXPECT_STREQ(FormRow(2, 99), "ABB");
  EXPECT_STREQ(FormRow(0, 0), "A");
  AddSources(9);
  ArrangeByForm(*track, line, 0, false, 0, 9, input);
  EXPECT_EQ(track->CountPhrases(), 4);
}

TEST_F(ArrangementTest, GenerateArrangementMessages) {
  ArrangementMaterial material;
  ArrangementSettings settings;
  PString message;
  GenerateArrangement(*track, material, settings, line->parent, message);
  EXPECT_NE(std::string(message.Text()).find("cannot be generated due to lack of phrases!\n"),
            std::string::npos);
  auto phrase = std::make_unique<PhraseInstance>();
  phrase->phrase_def.name = "A";
  phrase->phrase_def.length = 1024;
  material.phrases.push_back(std::move(phrase));
  CompositionNode* empty = tree::Add(song.GetRootNode(), "Part 2", 1024);
  message = "";
  GenerateArrangement(*track, material, settings, empty, message);
  EXPECT_EQ(std::string(message.Text()), "Internal Error! Part has no line!\n");
  // One phrase wanted twice, no generator to copy: the one phrase fills
  // the line; the density is stored rounded.
  message = "";
  settings.variation_density = 0.46f;
  GenerateArrangement(*track, material, settings, line->parent, message, &random);
  EXPECT_EQ(std::string(message.Text()), "");
  EXPECT_FLOAT_EQ(settings.variation_density, 0.5f);
  EXPECT_EQ(track->CountPhrases(), 4);
  // The pattern form.
  settings.form = ArrangementSettings::kFormPattern;
  settings.pattern = "A2";
  GenerateArrangement(*track, material, settings, line->parent, message, &random);
  EXPECT_EQ(track->CountPhrases(), 8);
}

// A rhythm-taking variation gets the planned rhythm source of its source
// phrase: the rhythm's notes and its name as the variation's text. Other
// variations and other targets are left alone.
TEST_F(ArrangementTest, RhythmSourcesReachTheirVariations) {
  AddSources(2);
  std::vector<std::unique_ptr<PhraseDef>> rhythms;
  for (int32_t r = 0; r < 2; r++) {
    auto def = std::make_unique<PhraseDef>();
    def->name = r == 0 ? "Straight" : "Swing";
    for (int32_t k = 0; k <= r; k++)
      def->notes.AppendEvent(PhraseNoteEvent::MakeChordNote(k * 256, 128, 0, 0, 0, 0));
    input.rhythms.push_back(def.get());
    rhythms.push_back(std::move(def));
  }
  auto apply = std::make_unique<PhraseProcessor>();
  DescribeApplyRhythm(apply.get());
  input.variations.push_back(apply.get());
  input.density = 1.0f;
  input.fixed_variations = false;
  for (int32_t target : {ArrangementSettings::kRhythmTargetApplyRhythm,
                         ArrangementSettings::kRhythmTargetMapper}) {
    input.rhythm_target = target;
    input.random = &random;
    ArrangeByForm(*track, line, 0, false, 0, 2, input);  // "AB" repeated
    ASSERT_EQ(track->CountPhrases(), 4);
    std::string by_source[2];
    for (int32_t i = 0; i < 4; i++) {
      PhraseInstance* p = track->PhraseAt(i);
      ASSERT_EQ(p->CountVariations(), 1);
      const PhraseProcessor* v = p->GetVariation(0);
      const std::string text = v->ParamAt(0)->tick_label[0].Text();
      if (target == ArrangementSettings::kRhythmTargetMapper) {
        EXPECT_TRUE(text != "Straight" && text != "Swing") << text;
        continue;
      }
      ASSERT_TRUE(text == "Straight" || text == "Swing") << text;
      ASSERT_NE(v->own_notes, nullptr);
      EXPECT_EQ(v->own_notes->CountEvents(), text == "Straight" ? 1 : 2);
      std::string& planned = by_source[p->phrase_def.name.Text()[0] - 'A'];
      if (planned.empty()) planned = text;
      EXPECT_EQ(text, planned) << i;  // one rhythm per source phrase
    }
  }
}

// The track's info block is the material: its phrases fill the line, and
// without any the track reports the lack of phrases.
TEST_F(ArrangementTest, ArrangesFromTheTrackInfo) {
  ArrangementSettings settings;
  PString message;
  GenerateArrangement(*track, settings, line->parent, message, &random);
  EXPECT_NE(std::string(message.Text()).find("cannot be generated due to lack of phrases!\n"),
            std::string::npos);
  EXPECT_EQ(track->CountPhrases(), 0);
  for (const char* name : {"A", "B"}) {
    auto phrase = std::make_unique<PhraseInstance>();
    phrase->phrase_def.name = name;
    phrase->phrase_def.length = 1024;
    track->info.phrases.push_back(std::move(phrase));
  }
  auto variation = std::make_unique<PhraseProcessor>();
  variation->name = "Var0";
  track->info.processors.push_back(std::move(variation));
  settings.form = 2;  // AABA
  settings.variation_count = 0;
  message = "";
  GenerateArrangement(*track, settings, line->parent, message, &random);
  EXPECT_EQ(std::string(message.Text()), "");
  ASSERT_EQ(track->CountPhrases(), 4);
  std::string names;
  for (int32_t i = 0; i < 4; i++) {
    names += track->PhraseAt(i)->phrase_def.name.Text();
    EXPECT_EQ(track->PhraseAt(i)->CountVariations(), 0);
  }
  // The random pick decides which source is A.
  EXPECT_TRUE(names == "AABA" || names == "BBAB") << names;
}

// Rhythm-taking variations of the placed phrases get the planned rhythm
// source: its notes as their pattern, its name as the drop target's text.
TEST_F(ArrangementTest, RhythmTakingVariationsGetTheirRhythm) {
  AddSources(1);
  auto apply = std::make_unique<PhraseProcessor>();
  DescribeApplyRhythm(apply.get());
  variations.push_back(std::move(apply));
  input.variations.push_back(variations.back().get());
  PhraseDef quarters;
  quarters.name = "Quarters";
  quarters.notes.Clear(1024);
  for (int32_t i = 0; i < 4; i++)
    quarters.notes.AppendEvent(PhraseNoteEvent::MakeAbsolute(i * 256, 256, 60, 255));
  input.rhythms = {&quarters};
  input.rhythm_target = ArrangementSettings::kRhythmTargetApplyRhythm;
  input.density = 1.0f;
  input.random = &random;
  ArrangeByForm(*track, line, 0, false, 0, 1, input);
  int32_t given = 0;
  for (int32_t i = 0; i < track->CountPhrases(); i++) {
    for (auto& v : track->PhraseAt(i)->variations) {
      if (v->name != "Apply Rhythm") continue;
      ASSERT_TRUE(v->own_notes);
      EXPECT_EQ(v->own_notes->CountEvents(), 4);
      EXPECT_EQ(v->ParamAt(0)->tick_label[0], "Quarters");
      given++;
    }
  }
  EXPECT_GT(given, 0);
}

}  // namespace
