#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/support/Random.h"
#include "music/composition/PartGeneration.h"
#include "music/composition/Track.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/library/progressions/ChordProgressionDatabase.h"
#include "tests/music/composition/CompositionFixture.h"

namespace {

ChordProgression Progression(const char* name, std::initializer_list<int16_t> bases,
                             bool relative = false) {
  ChordProgression p;
  p.SetName(name);
  for (int16_t base : bases) {
    Chord c;
    c.SetToMajor();
    c.base = base;
    c.relative = relative;
    c.harmony = 1.0f;
    p.AppendChordAt(&c, 0, 0);
  }
  return p;
}

class PartGenerationTest : public ::testing::Test {
 protected:
  PartGenerationTest() {
    saved_ = GlobalChordProgressionDatabase;
    GlobalChordProgressionDatabase = &progressions;
    song.song.scale = MakeScale("Major", 0);
  }
  ~PartGenerationTest() override { GlobalChordProgressionDatabase = saved_; }

  LibraryFixture library;
  ChordProgressionDatabase progressions;
  Composition song;
  RandomState random{0x1234, 0x5678};
  PString message;

 private:
  ChordProgressionDatabase* saved_;
};

// Defaults: a new part of four 4/4 bars with one line, filled from the one
// progression of the library: C F G C over the line.
TEST_F(PartGenerationTest, DefaultsMakeAndFillANewPart) {
  progressions.AddProgression(new ChordProgression(Progression("Pop", {0, 5, 7, 0})), "Test");
  CompositionNode* part = GeneratePart(song, nullptr, message, 0, 0, &random);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(std::string(message.Text()), "");
  EXPECT_STREQ(part->name, kGeneratedPartName);
  EXPECT_EQ(part->length, 4096);
  ASSERT_EQ(part->CountChildren(), 1);
  CompositionNode* line = part->ChildAt(0);
  EXPECT_STREQ(line->name, kGeneratedLineName);
  EXPECT_EQ(line->length, 4096);
  ASSERT_EQ(line->CountChildren(), 4);
  const int bases[4] = {0, 5, 7, 0};
  int32_t total = 0;
  for (int32_t i = 0; i < 4; i++) {
    EXPECT_EQ(line->ChildAt(i)->chord.base % 12, bases[i]) << i;
    total += line->ChildAt(i)->length;
  }
  EXPECT_EQ(total, 4096);
  EXPECT_STREQ(part->scale.name, "Major");
}

// Without a progression the line keeps its one major triad.
TEST_F(PartGenerationTest, EmptySourcesLeaveTheTriad) {
  struct Case {
    int32_t source;
    const char* message;
  } cases[] = {
      {0, "No relative progressions found in the browser?!\n"},
      {4, "No absolute progressions found in the browser?!\n"},
      {1, "Progression list is empty!\n"},
      {3, "Progression list is empty!\n"},
      {2, ""},
  };
  for (const Case& c : cases) {
    song.song.progression_source = c.source;
    message = "";
    CompositionNode* part = GeneratePart(song, nullptr, message, 0, 0, &random);
    EXPECT_EQ(std::string(message.Text()), c.message) << c.source;
    CompositionNode* line = part->ChildAt(0);
    ASSERT_EQ(line->CountChildren(), 1);
    EXPECT_STREQ(line->ChildAt(0)->chord.name, "Major");
    EXPECT_EQ(line->ChildAt(0)->chord.note_count, 3);
  }
}

// Source 3: roman numerals cannot name a scale; absolute chords give the
// part a scale on the first chord's root.
TEST_F(PartGenerationTest, OwnListWithScale) {
  song.song.progression_source = 3;
  song.song.progressions.AddItem(new ChordProgression(Progression("Roman", {0, 3, 4}, true)));
  CompositionNode* part = GeneratePart(song, nullptr, message, 0, 0, &random);
  EXPECT_EQ(std::string(message.Text()),
            "Progression list should not contain chords\nwith roman numeral notation otherwise "
            "the\nscale cannot be figured out.\n");
  EXPECT_EQ(part->ChildAt(0)->CountChildren(), 1);
  song.song.progressions.MakeEmpty();
  song.song.progressions.AddItem(new ChordProgression(Progression("G", {7, 0, 2})));
  message = "";
  part = GeneratePart(song, nullptr, message, 0, 0, &random);
  EXPECT_EQ(std::string(message.Text()), "");
  EXPECT_EQ(part->scale.base, 7);
  EXPECT_EQ(part->ChildAt(0)->CountChildren(), 3);
}

// Length mode 2 takes the selection; other modes give unique names.
TEST_F(PartGenerationTest, LengthsAndNames) {
  song.song.progression_source = 2;
  song.song.length_mode = 2;
  CompositionNode* part = GeneratePart(song, nullptr, message, 512, 2048, &random);
  EXPECT_EQ(part->length, 1536);
  EXPECT_EQ(part->ChildAt(0)->length, 1536);
  song.song.length_mode = 1;
  song.song.bar_count = 2;
  part = GeneratePart(song, nullptr, message, 0, 0, &random);
  EXPECT_STREQ(part->name, "Generated Part 2");
  EXPECT_EQ(part->length, 2048);
}

// Duplicating the selected part: a clone with a name of its own; with
// part mode 2 its first line is fitted to the bar count.
TEST_F(PartGenerationTest, DuplicateParts) {
  CompositionNode* line = tree::OneLine(song, {1024, 1024, 1024});
  CompositionNode* selected = line->parent;
  song.UpdateLayout();
  song.song.new_part = 0;
  CompositionNode* copy = GeneratePart(song, selected, message, 0, 0, &random);
  ASSERT_NE(copy, selected);
  EXPECT_STRNE(copy->name, selected->name);
  EXPECT_EQ(copy->ChildAt(0)->CountChildren(), 3);
  song.song.part_mode = 2;
  song.song.bar_count = 2;
  copy = GeneratePart(song, selected, message, 0, 0, &random);
  ASSERT_EQ(copy->ChildAt(0)->CountChildren(), 2);
  EXPECT_EQ(copy->ChildAt(0)->ChildAt(1)->length, 1024);
  song.song.bar_count = 4;
  copy = GeneratePart(song, selected, message, 0, 0, &random);
  ASSERT_EQ(copy->ChildAt(0)->CountChildren(), 3);
  EXPECT_EQ(copy->ChildAt(0)->ChildAt(2)->length, 2048);
  message = "";
  FillPartWithProgression(song, nullptr, message);
  EXPECT_EQ(std::string(message.Text()), "Internal error: Part is NULL!\n");
}

// The three ways of writing a progression into a node: forced over its
// length, loosely (a timed progression keeps its lengths), and at the
// chords' own lengths.
TEST_F(PartGenerationTest, ProgressionIntoNode) {
  CompositionNode* line = tree::OneLine(song, {4096});
  song.UpdateLayout();
  ChordProgression timed = Progression("Timed", {0, 5});
  timed.ChordAt(0)->length = 1024;
  timed.ChordAt(1)->length = 3072;
  auto lengths = [&] {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < line->CountChildren(); i++) out.push_back(line->ChildAt(i)->length);
    return out;
  };
  PlaceProgressionInNode(song, timed, line, &random);
  EXPECT_EQ(lengths(), (std::vector<int32_t>{1024, 3072}));
  FitProgressionToNodeLoose(song, timed, line, &random);
  EXPECT_EQ(lengths(), (std::vector<int32_t>{1024, 3072}));
  ChordProgression plain = Progression("Plain", {0, 5, 7, 0});
  FitProgressionToNode(song, plain, line, &random);
  EXPECT_EQ(lengths(), (std::vector<int32_t>{1024, 1024, 1024, 1024}));
  EXPECT_EQ(line->ChildAt(2)->chord.base, 7);
}

// Duplicating with length mode 2: a new part over the selection's length
// holding copies of the chord nodes selected.
TEST_F(PartGenerationTest, DuplicateSelection) {
  CompositionNode* line = tree::OneLine(song, {1024, 1024, 2048});
  tree::SetChord(line->ChildAt(0), "C", 0, {60, 64, 67});
  tree::SetChord(line->ChildAt(1), "F", 5, {65, 69, 72});
  tree::SetChord(line->ChildAt(2), "G", 7, {67, 71, 74});
  song.UpdateLayout();
  song.song.new_part = 0;
  song.song.length_mode = 2;
  CompositionNode* part = GeneratePart(song, line->parent, message, 1024, 3072, &random);
  EXPECT_EQ(std::string(message.Text()), "");
  ASSERT_NE(part, line->parent);
  EXPECT_STREQ(part->name, kGeneratedPartName);
  EXPECT_EQ(part->position, 4096);
  EXPECT_EQ(part->length, 2048);
  ASSERT_EQ(part->CountChildren(), 1);
  const CompositionNode* copy = part->ChildAt(0);
  ASSERT_EQ(copy->CountChildren(), 2);
  EXPECT_STREQ(copy->ChildAt(0)->chord.name, "F");
  EXPECT_EQ(copy->ChildAt(0)->length, 1024);
  EXPECT_STREQ(copy->ChildAt(1)->chord.name, "G");
  EXPECT_EQ(copy->ChildAt(1)->length, 1024);
  // The source keeps its chords.
  ASSERT_EQ(line->CountChildren(), 3);
  EXPECT_EQ(line->ChildAt(2)->length, 2048);
}

// Bit 0 of the chord flags sets the composition's chord mode.
TEST_F(PartGenerationTest, ChordFlagsSetTheChordMode) {
  song.song.progression_source = 2;
  for (int32_t flags : {1, 2, 3, 0}) {
    song.song.chord_flags = flags;
    GeneratePart(song, nullptr, message, 0, 0, &random);
    EXPECT_EQ(song.chord_mode, flags & 1) << flags;
  }
}

// A progression inserted at its own lengths over a line: marked chord
// nodes, resolved in the scale when the composition writes absolute
// chords, kept as degrees when it writes relative ones; a track's phrase
// keeps its place.
TEST_F(PartGenerationTest, InsertProgressionChords) {
  for (int32_t mode : {0, 1}) {
    Composition c;
    c.GetRootNode()->scale = MakeScale("Major", 2);
    CompositionNode* line = tree::OneLine(c, {4096});
    c.UpdateLayout();
    c.chord_mode = mode;
    Track* track = c.AddInstrumentTrack(nullptr, false);
    auto* phrase = new PhraseInstance();
    phrase->phrase_def.length = 1024;
    phrase->SetLength(1024);
    ASSERT_TRUE(track->PreparePhrase(phrase, 2048));
    ChordProgression progression = Progression("Degrees", {0, 3}, true);
    progression.ChordAt(0)->length = 1024;
    progression.ChordAt(1)->length = 3072;
    InsertProgressionChords(c, progression, line, &random);
    c.UpdateLayout();
    ASSERT_EQ(line->CountChildren(), 2) << mode;
    const int32_t lengths[2] = {1024, 3072};
    const int32_t degrees[2] = {0, 3};
    const int32_t roots[2] = {2, 7};  // D and G in D major
    for (int32_t i = 0; i < 2; i++) {
      const CompositionNode* node = line->ChildAt(i);
      EXPECT_EQ(node->length, lengths[i]) << mode << " " << i;
      EXPECT_TRUE(node->marked) << mode << " " << i;
      EXPECT_EQ(node->tempo, -1.0f);
      EXPECT_EQ(node->chord.relative, mode != 0) << i;
      EXPECT_EQ(node->chord.base % 12, mode != 0 ? degrees[i] : roots[i]) << mode << " " << i;
    }
    ASSERT_EQ(track->CountPhrases(), 1);
    EXPECT_EQ(track->PhraseAt(0)->GetPos(), 2048);
  }
}

}  // namespace
