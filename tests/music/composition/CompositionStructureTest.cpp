/*
 * Edits the tree of parts, lines and chord nodes and compares the outcome as one line of text.
 * Leaves brings the layout up to date and prints the chord nodes, so most tests are an edit
 * followed by one string that fixes names, order, positions and lengths together. Where an edit
 * also moves time, phrases on a track are checked too, because tree and tracks have to stay
 * aligned. Lengths are in ticks, with 256 to a quarter note and 1024 to a bar of 4/4.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "tests/music/composition/FileFixture.h"

namespace {

// "name@position+length" for every chord node, lines separated by "|".
std::string Leaves(Composition& c) {
  // Positions are only read after this update, so callers may edit the tree and print it straight
  // away.
  c.UpdateLayout();
  std::string out;
  CompositionNode* root = c.GetRootNode();
  for (int32_t p = 0; p < root->CountChildren(); p++) {
    CompositionNode* part = root->ChildAt(p);
    for (int32_t l = 0; l < part->CountChildren(); l++) {
      CompositionNode* line = part->ChildAt(l);
      // Tests the text rather than the line index, so the separator also falls between the last
      // line of one part and the first of the next.
      if (!out.empty()) out += "|";
      for (int32_t k = 0; k < line->CountChildren(); k++) {
        CompositionNode* n = line->ChildAt(k);
        if (k > 0) out += " ";
        // A marked node gets a trailing star, as in "D@256+256*" for a pasted copy.
        out += std::string(n->name) + "@" + std::to_string(n->position) + "+" +
               std::to_string(n->length) + (n->marked ? "*" : "");
      }
    }
  }
  return out;
}

// The node belongs to no tree yet; the tests hand it to PlaceNode. Its name is only provisional,
// as the trees printed afterwards show a letter in place of "N".
CompositionNode* ChordNode(const char* name, int32_t length) {
  auto* node = new CompositionNode();
  node->SetName(name);
  node->length = length;
  node->chord.SetToMajor();
  return node;
}

// The composition is a member, so it exists before SetUp installs the variation source and is
// destroyed after TearDown has removed it.
class Structure : public FileTest {
 protected:
  Composition c;
};

TEST_F(Structure, DeleteRangeOfTheWholeSong) {
  tree::OneLine(c, {1024, 1024});
  c.UpdateLayout();
  Track* t = c.AddInstrumentTrack(nullptr, false);
  Place(t, 0, 1024);
  Place(t, 1024, 512);
  // The length far exceeds the song's 2048 ticks. What remains is one part, one line and one chord
  // node of 256 ticks, so the tree still has a leaf to work with.
  c.DeleteRange(0, 0x7FFFFFFF);
  EXPECT_EQ(Leaves(c), "AA@0+256");
  EXPECT_STREQ(c.GetRootNode()->ChildAt(0)->name, "Part 1");
  EXPECT_STREQ(c.GetRootNode()->ChildAt(0)->ChildAt(0)->name, "Line 1");
  EXPECT_EQ(t->CountPhrases(), 0);
}

// The range runs from 512 to 1536. It takes the second half of A and the first half of B; the rest
// of B closes up to 512 under the next free letter D, and C moves from 2048 to 1024.
TEST_F(Structure, DeleteRangeInsideAndAcrossNodes) {
  tree::OneLine(c, {1024, 1024, 1024});
  c.UpdateLayout();
  c.DeleteRange(512, 1024);
  EXPECT_EQ(Leaves(c), "A@0+512 D@512+512 C@1024+1024");
}

TEST_F(Structure, DeletingChordNodes) {
  tree::OneLine(c, {1024});
  c.UpdateLayout();
  CompositionNode* only = c.GetRootNode()->ChildAt(0)->ChildAt(0)->ChildAt(0);
  // The last chord node of the song can't be deleted: the call reports false and the tree stays as
  // it was.
  EXPECT_FALSE(only->Delete(false));
  EXPECT_EQ(Leaves(c), "A@0+1024");

  Composition d;
  CompositionNode* one = tree::Add(tree::Add(d.GetRootNode(), "Part 1"), "Line 1");
  tree::Add(one, "A", 1024);
  CompositionNode* two = tree::Add(tree::Add(d.GetRootNode(), "Part 2"), "Line 1");
  CompositionNode* b = tree::Add(two, "B", 512);
  d.MarkStructureChanged();
  d.UpdateLayout();
  EXPECT_TRUE(b->Delete(false));
  // The line and its part went with their last chord node.
  EXPECT_EQ(d.GetRootNode()->CountChildren(), 1);
  EXPECT_EQ(Leaves(d), "A@0+1024");
}

// Placing overwrites time instead of inserting it. In the first two cases the line stays 1024
// ticks long, and the old node keeps whatever the new 256 ticks leave uncovered, on one side or on
// both.
TEST_F(Structure, PlaceNode) {
  tree::OneLine(c, {1024});
  c.UpdateLayout();
  c.PlaceNode(0, ChordNode("N", 256));
  c.CommitStructure();
  EXPECT_EQ(Leaves(c), "B@0+256 A@256+768");

  Composition d;
  tree::OneLine(d, {1024});
  d.UpdateLayout();
  d.PlaceNode(256, ChordNode("N", 256));
  d.CommitStructure();
  EXPECT_EQ(Leaves(d), "A@0+256 B@256+256 C@512+512");

  // Past the line's end the rest goes on into the next line.
  Composition e;
  CompositionNode* part = tree::Add(e.GetRootNode(), "Part 1");
  tree::Add(tree::Add(part, "Line 1"), "A", 1024);
  tree::Add(tree::Add(part, "Line 2"), "A", 1024);
  e.MarkStructureChanged();
  e.UpdateLayout();
  // The 1024 ticks run from 512 to 1536, so 512 of them land in each line and both pieces show as
  // B.
  e.PlaceNode(512, ChordNode("N", 1024));
  e.CommitStructure();
  EXPECT_EQ(Leaves(e), "A@0+512 B@512+512|B@1024+512 A@1536+512");
}

TEST_F(Structure, CopyAndPasteNodes) {
  tree::OneLine(c, {512, 512});
  c.UpdateLayout();
  // The range from 256 to 768 covers half of each node, so the clipboard holds two pieces of 256
  // ticks. The tree itself is not cut by copying.
  c.CopyNodesToClipboard(256, 512);
  ASSERT_EQ(c.CountItems(), 2);
  EXPECT_EQ(c.ItemAt(0)->length, 256);
  EXPECT_EQ(c.ItemAt(1)->length, 256);
  EXPECT_EQ(c.clipboard_length, 512);
  EXPECT_EQ(c.PasteNodes(256), 512);
  // The node at 256 was split; the copies sit between its halves, marked.
  EXPECT_EQ(Leaves(c), "A@0+256 D@256+256* E@512+256* C@768+256 B@1024+512");
  // The song is now 1536 ticks long; a position beyond its end pastes nothing and returns 0.
  EXPECT_EQ(c.PasteNodes(5000), 0);
}

TEST_F(Structure, CopyTrackMarksAndPaste) {
  tree::OneLine(c, {4096});
  c.UpdateLayout();
  Track* t = c.AddInstrumentTrack(nullptr, false);
  Place(t, 0, 256);
  PhraseInstance* m = Place(t, 512, 256);
  m->mark = 1;
  c.CopyTrackMarks();
  EXPECT_EQ(c.clipboard_length, 256);
  ASSERT_EQ(t->CountCopied(), 1);
  // Copied positions count from the start of the marked material, so the phrase at 512 is stored
  // at 0 and can be pasted at any target by adding that position.
  EXPECT_EQ(t->CopiedAt(0)->GetPos(), 0);
  c.PasteTrackClipboards(2048);
  EXPECT_EQ(t->CountPhrases(), 3);
}

TEST_F(Structure, SplitsOfNodes) {
  CompositionNode* line = tree::OneLine(c, {1024});
  c.UpdateLayout();
  CompositionNode* a = line->ChildAt(0);
  // A cut at either edge would leave an empty half, so it is refused and the tree is unchanged.
  EXPECT_FALSE(a->SplitAt(0));
  EXPECT_FALSE(a->SplitAt(1024));
  EXPECT_EQ(Leaves(c), "A@0+1024");
  CompositionNode* piece = nullptr;
  EXPECT_TRUE(a->SplitAt(256, &piece));
  EXPECT_EQ(Leaves(c), "A@0+256 B@256+768");
  // A node already starts at 256, so SplitChildAt returns it without cutting.
  EXPECT_EQ(line->SplitChildAt(256), piece);
  // Here the position falls inside B, which spans 256 to 1024. The tail from 512 on is returned
  // and still carries the name B, while the front half is flagged as split.
  CompositionNode* second = line->SplitChildAt(512);
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(second->name, "B");
  EXPECT_EQ(second->length, 512);
  EXPECT_TRUE(line->ChildAt(1)->split);
  EXPECT_EQ(line->SplitChildAt(9000), nullptr);
}

// Four bars of 1024 become four of 768, so the line shrinks from 4096 to 3072. A filled the first
// bar and still does. B had only 76 ticks and disappears, and C, which began at 1100, now begins
// at the second bar line, 768.
TEST_F(Structure, RetimeFourFourToThreeFour) {
  CompositionNode* line = tree::OneLine(c, {1024, 76, 2996});
  c.UpdateLayout();
  line->Retime(TimeSignature{4, 4}, TimeSignature{3, 4}, false);
  ASSERT_EQ(line->CountChildren(), 2);
  EXPECT_STREQ(line->ChildAt(0)->name, "A");
  EXPECT_EQ(line->ChildAt(0)->length, 768);
  EXPECT_STREQ(line->ChildAt(1)->name, "C");
  EXPECT_EQ(line->ChildAt(1)->length, 3072 - 768);
  c.MarkStructureChanged();
  EXPECT_EQ(Leaves(c), "A@0+768 C@768+2304");

  // Keeping the length with a longer bar deletes what runs past it.
  Composition d;
  CompositionNode* longer = tree::OneLine(d, {768, 768, 768});
  d.UpdateLayout();
  // Each one-bar node grows from 768 to 1024, but the line must keep 2304 ticks, so C is cut off
  // after 256.
  longer->Retime(TimeSignature{3, 4}, TimeSignature{4, 4}, true);
  EXPECT_EQ(Leaves(d), "A@0+1024 B@1024+1024 C@2048+256");
}

// Changing the count-in shifts the song by the difference only: going from 512 to 768 moves the
// phrase by 256, not by another 768. Zero removes the node and brings everything back to the
// start.
TEST_F(Structure, CountIn) {
  tree::OneLine(c, {1024});
  c.UpdateLayout();
  Track* t = c.AddInstrumentTrack(nullptr, false);
  Place(t, 0, 512);
  c.SetCountIn(512, true);
  EXPECT_EQ(Leaves(c), "Count In@0+512 A@512+1024");
  EXPECT_EQ(t->PhraseAt(0)->GetPos(), 512);
  c.SetCountIn(768, true);
  EXPECT_EQ(Leaves(c), "Count In@0+768 A@768+1024");
  EXPECT_EQ(t->PhraseAt(0)->GetPos(), 768);
  EXPECT_EQ(c.CountIn(), 768);
  c.SetCountIn(512, true);
  EXPECT_EQ(t->PhraseAt(0)->GetPos(), 512);
  c.SetCountIn(0, true);
  EXPECT_EQ(Leaves(c), "A@0+1024");
  EXPECT_EQ(t->PhraseAt(0)->GetPos(), 0);
  EXPECT_EQ(c.CountIn(), 0);
}

TEST_F(Structure, DefaultStructureAndTranspose) {
  CompositionNode* line = c.CreateDefaultStructure(2048);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(Leaves(c), "A@0+2048");
  EXPECT_EQ(c.GetRootNode()->tempo, 120.0f);
  CompositionNode* a = line->ChildAt(0);
  a->chord.SetBase(1);
  c.GetRootNode()->Transpose(-3, false);
  // Base 1 lowered by 3 is -2, which wraps round the twelve pitch classes to 10.
  EXPECT_EQ(a->chord.base, 10);
  c.ResetLine(line, 512);
  EXPECT_EQ(Leaves(c), "A@0+512");
}

TEST_F(Structure, DeleteWithTimeAndMoveBack) {
  CompositionNode* line = tree::OneLine(c, {1024, 1024, 1024});
  c.UpdateLayout();
  Track* t = c.AddInstrumentTrack(nullptr, false);
  Place(t, 1024, 512);
  Place(t, 2048, 512, 62);
  CompositionNode* b = line->ChildAt(1);
  // The phrase over B goes with it and the one at 2048 closes up to 1024. The node object
  // survives, because the test puts the same pointer back into the tree below.
  c.DeleteNodeWithTime(b);
  EXPECT_EQ(Leaves(c), "A@0+1024 C@1024+1024");
  ASSERT_EQ(t->CountPhrases(), 1);
  EXPECT_EQ(t->PhraseAt(0)->GetPos(), 1024);
  // Moved to the end: after C, with the track's material pasted there.
  c.MoveNodeTo(b, 2048, false);
  EXPECT_EQ(Leaves(c), "A@0+1024 C@1024+1024 B@2048+1024");
  ASSERT_EQ(t->CountPhrases(), 2);
  EXPECT_EQ(t->PhraseAt(1)->GetPos(), 2048);

  // Before an existing node: the later material moves right.
  CompositionNode* taken = line->ChildAt(0);
  c.DeleteNodeWithTime(taken);
  // The second child is looked up after the deletion, so it is B and not C, and A lands between
  // the two.
  c.InsertNodeBefore(taken, line->ChildAt(1), false);
  EXPECT_EQ(Leaves(c), "C@0+1024 A@1024+1024 B@2048+1024");
}

TEST_F(Structure, DetachAndSwapContent) {
  CompositionNode* line = tree::OneLine(c, {1024, 512});
  c.UpdateLayout();
  TList<CompositionNode> out;
  CompositionNode* b = line->ChildAt(1);
  b->Detach(out, false);
  EXPECT_EQ(out.CountItems(), 1);
  EXPECT_EQ(Leaves(c), "A@0+1024");
  // A detached node is left to the caller. The list still holds the pointer at this point but is
  // not read again.
  delete b;

  Composition other;
  tree::OneLine(other, {256, 256});
  other.UpdateLayout();
  Track* mine = c.AddInstrumentTrack(nullptr, false);
  Track* theirs = other.AddInstrumentTrack(nullptr, false);
  Place(mine, 0, 256);
  Place(theirs, 256, 256);
  // The trees change places, whereas phrases come over from the other composition only: mine ends
  // with the phrase from 256 and theirs with none. The moved phrase must also point to its new
  // track.
  c.SwapContent(&other);
  EXPECT_EQ(Leaves(c), "A@0+256 B@256+256");
  EXPECT_EQ(Leaves(other), "A@0+1024");
  ASSERT_EQ(mine->CountPhrases(), 1);
  EXPECT_EQ(mine->PhraseAt(0)->GetPos(), 256);
  EXPECT_EQ(mine->PhraseAt(0)->track, mine);
  EXPECT_EQ(theirs->CountPhrases(), 0);
}

TEST_F(Structure, EnsureChordTrack) {
  tree::OneLine(c, {1024, 1024, 2048});
  c.UpdateLayout();
  // The last two arguments are a start and an end. The node at 0 reaches into the range and gets
  // its phrase at its own start, not at 512, while the node starting at 2048 lies outside.
  const int32_t id = c.EnsureChordTrack("Chords", -12, 512, 2048);
  Track* t = c.TrackById(id);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(std::string(t->DisplayName().Text()), "Chords");
  ASSERT_EQ(t->CountPhrases(), 2);
  EXPECT_EQ(t->PhraseAt(0)->GetPos(), 0);
  EXPECT_EQ(t->PhraseAt(1)->GetPos(), 1024);
  EXPECT_EQ(std::string(t->PhraseAt(0)->phrase_def.generator->name.Text()), "Chord Generator");
  // After its "Expression": the joining of held chord notes and the shift.
  ASSERT_EQ(t->CountVariations(), 3);
  const PhraseProcessor* join = t->VariationAt(1);
  const PhraseProcessor* shift = t->VariationAt(2);
  EXPECT_EQ(std::string(join->name.Text()), "Join Notes");
  EXPECT_EQ(join->GetParamConstant(0), 1.0f);
  EXPECT_EQ(join->GetParamConstant(1), 1.0f);
  EXPECT_EQ(std::string(shift->name.Text()), "Transpose");
  EXPECT_EQ(shift->GetParamConstant(0), -12.0f);
  // A second call reuses the track.
  EXPECT_EQ(c.EnsureChordTrack("Chords", 0, 0, 4096), id);
  EXPECT_EQ(c.CountTracks(), 1);
  // The wider range adds a phrase for the third node only; the two that were already there are not
  // doubled.
  EXPECT_EQ(t->CountPhrases(), 3);
}

TEST_F(Structure, AliasCopiesAndReplacement) {
  CompositionNode* line = tree::OneLine(c, {512, 512});
  c.UpdateLayout();
  // Alias names are paths built from the names of the originals, which is why they no longer count
  // as plain names.
  CompositionNode* alias = c.GetRootNode()->ChildAt(0)->CloneAsAlias();
  EXPECT_STREQ(alias->name, "/Part 1");
  EXPECT_STREQ(alias->ChildAt(0)->name, "/Part 1/Line 1");
  EXPECT_STREQ(alias->ChildAt(0)->ChildAt(1)->name, "/Part 1/Line 1/B");
  EXPECT_FALSE(alias->HasPlainName());
  auto* holder = new CompositionNode();
  holder->SetName("Holder");
  holder->AddChild(alias);
  holder->DropAliasChildren();
  EXPECT_EQ(alias->CountChildren(), 0);
  delete holder;

  // The copy takes the place and length of A but the next free letter, C. The replaced node is not
  // touched again.
  line->ChildAt(0)->ReplaceWithCopy();
  EXPECT_EQ(Leaves(c), "C@0+512 B@512+512");
}

}  // namespace
