/*
 * Exercises the operations that put chords into a composition's tree or change those there:
 * checking and fitting against a scale, inserting, appending, assigning, transposing and voice
 * leading. The fixture builds one line of two chord nodes of 2048 each, 4096 in all, under a root
 * with a major scale, and the tests edit that tree and read nodes, return values or messages back.
 * Positions come from the layout, so it has to be updated after a change of structure before they
 * are read. The voicing hook is static and shared by all compositions, so a test that sets it must
 * clear it.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "music/composition/Composition.h"
#include "music/library/chords/ChordList.h"
#include "tests/music/composition/FileFixture.h"
#include "tests/music/library/LibraryFixture.h"

namespace {

// Allocates a new chord that the caller has to place; the tests here hand it to a ChordList and do
// not delete it themselves.
Chord* MajorChord(int16_t base, int32_t length) {
  auto* chord = new Chord();
  chord->SetToMajor();
  chord->SetBase(base);
  chord->length = length;
  return chord;
}

// Writes the leaves as "position+length" in order, for example "0+2048 2048+2048" for the
// untouched fixture. The structure is marked as changed first so that UpdateLayout works out the
// positions again after an edit.
std::string Lengths(Composition& c) {
  c.MarkStructureChanged();
  c.UpdateLayout();
  TList<CompositionNode> leaves;
  c.CollectLeaves(leaves);
  std::string out;
  for (int32_t i = 0; i < leaves.CountItems(); i++) {
    if (i > 0) out += " ";
    out +=
        std::to_string(leaves.ItemAt(i)->position) + "+" + std::to_string(leaves.ItemAt(i)->length);
  }
  return out;
}

class ChordNodes : public FileTest {
 protected:
  ChordNodes() {
    c.GetRootNode()->scale.SetToMajor();
    line = tree::OneLine(c, {2048, 2048});
    c.UpdateLayout();
  }
  Composition c;
  // Points into the tree of c, so it is valid only as long as c keeps that node.
  CompositionNode* line = nullptr;
};

TEST_F(ChordNodes, ChordsThatDoNotFitTheScale) {
  PString message;
  tree::SetChord(line->ChildAt(0), "Major", 0, {0, 4, 7});
  tree::SetChord(line->ChildAt(1), "Major", 0, {0, 4, 7});
  EXPECT_EQ(c.CheckChordsFitScale(nullptr, &message), 0);
  EXPECT_EQ(std::string(message.Text()), "");
  // On base 1 the chord has the notes 1, 5 and 8, and 1 and 8 are not in the major scale on 0.
  tree::SetChord(line->ChildAt(1), "Major", 1, {0, 4, 7});
  EXPECT_EQ(c.CheckChordsFitScale(nullptr, &message), -1);
  EXPECT_EQ(std::string(message.Text()), "1 chord did not fit the scale.");
  EXPECT_EQ(line->ChildAt(1)->chord.base, 1);  // checked on a copy
  tree::SetChord(line->ChildAt(0), "Major", 3, {0, 4, 7});
  // The root's own chord counts as well. With child 0 on base 3 and child 1 still on base 1 that
  // makes three, and the message is replaced, not extended.
  tree::SetChord(c.GetRootNode(), "Major", 6, {0, 4, 7});
  EXPECT_EQ(c.CheckChordsFitScale(nullptr, &message), -1);
  EXPECT_EQ(std::string(message.Text()), "3 chords did not fit the scale.");
}

TEST_F(ChordNodes, InsertChords) {
  ChordList chords;
  chords.AddItem(MajorChord(0, 512));
  chords.AddItem(MajorChord(7, 0));
  // The chord of length 0 is given 1024, and the result is the position where the inserted chords
  // end, 2560. They overwrite what was there instead of pushing it back, so the last node shrinks
  // to 1536 and the total stays 4096.
  EXPECT_EQ(c.InsertChords(1024, chords, -1.0f, nullptr), 1024 + 512 + 1024);
  // The node at 1024 was split; the new nodes sit at 1024 and 1536.
  EXPECT_EQ(Lengths(c), "0+1024 1024+512 1536+1024 2560+1536");
  ChordList one;
  one.AddItem(MajorChord(2, 256));
  // Position 4096 is the end of the composition, where there is no node to split: the result is 0
  // and the tree is unchanged. An empty list gives 0 too.
  EXPECT_EQ(c.InsertChords(4096, one, -1.0f, nullptr), 0);
  EXPECT_EQ(Lengths(c), "0+1024 1024+512 1536+1024 2560+1536");
  ChordList none;
  EXPECT_EQ(c.InsertChords(0, none, -1.0f, nullptr), 0);
}

TEST_F(ChordNodes, TransposeChordsAndKeys) {
  CompositionNode* a = line->ChildAt(0);
  tree::SetChord(a, "Major", 1, {0, 4, 7});
  a->scale.SetToMajor();
  a->scale.base = 1;
  // Bases wrap within 0 to 11: 1 - 3 = -2 becomes 10, and later 10 + 3 = 13 becomes 1. The last
  // argument decides whether the scales move along with the chords.
  c.TransposeChords(nullptr, -3, true);
  EXPECT_EQ(a->chord.base, 10);
  EXPECT_EQ(a->scale.base, 10);
  c.TransposeChords(nullptr, 3, false);
  EXPECT_EQ(a->chord.base, 1);
  EXPECT_EQ(a->scale.base, 10);
}

TEST_F(ChordNodes, AppendAndAssign) {
  ChordList chords;
  for (int i = 0; i < 3; i++) chords.AddItem(MajorChord(int16_t(i), 1024));
  Composition d;
  CompositionNode* target = tree::Add(tree::Add(d.GetRootNode(), "Part 1"), "Line 1");
  // The 1500 is room for all chords together: the first takes 1024, the second is cut to 476 and
  // the third gets no node, yet the result is 3.
  EXPECT_EQ(d.AppendChordNodes(target, chords, 1500), 3);
  ASSERT_EQ(target->CountChildren(), 2);
  EXPECT_EQ(target->ChildAt(0)->length, 1024);
  EXPECT_EQ(target->ChildAt(1)->length, 476);

  // Assigning fills the nodes that exist and adds none, so the third chord goes unused and the
  // result is the end of the second node, 4096.
  EXPECT_EQ(c.AssignChordsFrom(0, chords), 4096);
  EXPECT_EQ(line->ChildAt(1)->chord.base, 1);
  EXPECT_EQ(line->CountChildren(), 2);
}

TEST_F(ChordNodes, FitChordsToTheInheritedScaleObject) {
  LibraryFixture library;
  c.GetRootNode()->scale = MakeScale("Minor", 0);
  tree::SetChord(line->ChildAt(0), "Major", 0, {0, 4, 7});
  tree::SetChord(line->ChildAt(1), "Major", 0, {0, 4, 7});
  line->ChildAt(1)->scale = MakeScale("Minor", 0);  // a copy of its own
  // The scale is matched by object, not by value. Child 0 inherits the root's scale and is fitted,
  // its 4 lying outside the minor scale; child 1 has an equal scale of its own and keeps its major
  // chord.
  c.FitChordsToScale(nullptr, c.GetRootNode()->scale);
  EXPECT_STREQ(line->ChildAt(0)->chord.name, "Minor");
  EXPECT_EQ(line->ChildAt(0)->chord.base, 0);
  EXPECT_STREQ(line->ChildAt(1)->chord.name, "Major");
}

// The hook is a plain function with no argument for context, so it records here. Clear it before
// each pass, as calls add up.
std::vector<std::pair<int16_t, bool>> g_voiced;  // (chord base, on)

void RecordVoicing(Chord& chord, bool on, const Chord* /*previous*/, const Scale* /*scale*/) {
  g_voiced.emplace_back(chord.base, on);
}

TEST_F(ChordNodes, VoiceLeadingRestartsAtEveryLine) {
  CompositionNode* part = c.GetRootNode()->ChildAt(0);
  CompositionNode* second = tree::Add(part, "Line 2");
  tree::Add(second, "A", 1024);
  tree::Add(second, "B", 1024);
  int16_t base = 0;
  // The bases run on over both lines, 0 and 1 in the first, 2 and 3 in the second, so a recorded
  // base identifies its node.
  for (CompositionNode* l : {line, second})
    for (int32_t i = 0; i < l->CountChildren(); i++)
      tree::SetChord(l->ChildAt(i), "Major", base++, {0, 4, 7});
  CompositionNode::SetAutoVoice(RecordVoicing);
  g_voiced.clear();
  c.GetRootNode()->PropagateVoiceLeading(3);
  // The first chord of each line keeps its voicing.
  EXPECT_EQ(g_voiced, (std::vector<std::pair<int16_t, bool>>{{1, true}, {3, true}}));
  EXPECT_EQ(c.GetRootNode()->voice_leading_mode, 3);
  g_voiced.clear();
  c.GetRootNode()->PropagateVoiceLeading(1);
  // Mode 1 does not restart at the second line, so three of the four chords are voiced instead of
  // two.
  EXPECT_EQ(g_voiced.size(), 3u);
  g_voiced.clear();
  c.GetRootNode()->PropagateVoiceLeading(0);
  EXPECT_EQ(g_voiced, (std::vector<std::pair<int16_t, bool>>{{1, false}, {2, false}, {3, false}}));
  // Left in place, the recorder would replace the default voicing in later tests, among them the
  // next one.
  CompositionNode::SetAutoVoice(nullptr);
}

// With the default voicing, a chord follows its predecessor closely and gets
// its own voicing back when voice leading is switched off.
TEST_F(ChordNodes, DefaultVoiceLeadingMovesLittle) {
  LibraryFixture library;
  tree::SetChord(line->ChildAt(0), "Major", 0, {0, 4, 7});
  tree::SetChord(line->ChildAt(1), "Major", 5, {0, 4, 7});
  Scale scale;
  scale.SetToMajor();
  // Copies, taken before voice leading runs, so they keep the original voicing to compare with.
  // Chords are rendered before their distance is taken.
  Chord own = line->ChildAt(1)->chord;
  own.Render(&scale);
  Chord first = line->ChildAt(0)->chord;
  first.Render(&scale);
  c.GetRootNode()->PropagateVoiceLeading(1);
  Chord& led = line->ChildAt(1)->chord;
  led.Render(&scale);
  // In their own voicing the notes 5, 9, 12 each lie five steps above 0, 4, 7; an arrangement such
  // as 0, 5, 9 would move by 0, 1 and 2 only.
  EXPECT_LT(led.VoiceDistance(first, nullptr), own.VoiceDistance(first, nullptr));
  c.GetRootNode()->PropagateVoiceLeading(0);
  Chord& back = line->ChildAt(1)->chord;
  back.Render(&scale);
  ASSERT_EQ(back.note_count, own.note_count);
  EXPECT_EQ(back.octave, own.octave);
  EXPECT_EQ(back.VoiceDistance(own, nullptr), 0);
}

}  // namespace
