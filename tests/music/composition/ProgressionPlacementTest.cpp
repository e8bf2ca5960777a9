/*
 * Checks how a chord progression is laid out as child nodes of a composition node: by time
 * signature, by an explicit length, over existing children, or through an insert callback. The
 * helpers build a node and a progression with known roots, a test hands them to AssignToNode or a
 * Distribute method through a CompositionProgressionNode view, and then reads back child lengths
 * and chord bases. Lengths are ticks, 1024 to a whole note and 256 to a quarter. Message boxes are
 * diverted into two file-wide variables, which a CapturedBoxes object resets at the start of a
 * test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "music/composition/CompositionNode.h"
#include "music/composition/CompositionProgressionNode.h"
#include "music/library/progressions/ChordProgression.h"
#include "platform/MessageBox.h"

namespace {

// File-wide because CaptureBox is installed as a plain function and has no object in which to keep
// what it saw. A second box overwrites the text, so shown_text holds the last one while
// shown_count tells how many came.
std::string shown_text;
int shown_count = 0;

void CaptureBox(const char* caption, const char* text, platform::MessageBoxIcon icon) {
  EXPECT_STREQ(caption, "Progression Error");
  EXPECT_EQ(icon, platform::MessageBoxIcon::kWarning);
  shown_text = text;
  shown_count++;
}

// Diverts message boxes for the length of a scope. The destructor puts back the function that was
// installed before, so a later test without this object does not go on calling CaptureBox.
class CapturedBoxes {
 public:
  CapturedBoxes() {
    shown_text.clear();
    shown_count = 0;
    saved_ = platform::SetMessageBoxFunction(CaptureBox);
  }
  ~CapturedBoxes() { platform::SetMessageBoxFunction(saved_); }

 private:
  platform::MessageBoxFunction saved_;
};

// Chords on the roots 0, 1, 2, ...; the first has the highest harmony and
// the last the lowest, so that the picks do not depend on chance.
ChordProgression Progression(int32_t count, int32_t length = 0) {
  ChordProgression p;
  p.SetName("Test");
  for (int32_t i = 0; i < count; i++) {
    Chord c;
    c.SetToMajor();
    // Roots repeat after twelve chords, so chord 149 has base 5. Tests that compare a base
    // directly with the chord's index stay below twelve.
    c.base = int16_t(i % 12);
    c.harmony = float(count - i);
    p.AppendChordAt(&c, 0, length);
  }
  return p;
}

// The length counts beats of the denominator: 12 beats of 6/8 give 12 * 1024 / 8 = 1536 ticks. The
// division is whole-numbered, so a denominator that does not divide 1024 loses the remainder. The
// caller owns the node.
CompositionNode* Node(int32_t beats, int32_t numerator, int32_t denominator) {
  auto* node = new CompositionNode();
  node->SetName("Part");
  node->time_signature = TimeSignature{int8_t(numerator), uint8_t(denominator)};
  node->length = beats * 1024 / denominator;
  return node;
}

CompositionNode* AddChild(CompositionNode* parent, const char* name, int32_t length) {
  auto* child = new CompositionNode();
  child->SetName(name);
  child->length = length;
  parent->AddChild(child);
  return child;
}

// Returns plain numbers so that a whole layout is compared in one expectation and a failure prints
// both lists.
std::vector<int32_t> ChildLengths(const CompositionNode* node) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < node->CountChildren(); i++) out.push_back(node->ChildAt(i)->length);
  return out;
}

std::vector<int32_t> ChildBases(const CompositionNode* node) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < node->CountChildren(); i++) out.push_back(node->ChildAt(i)->chord.base);
  return out;
}

// A fixed start state, so that choices left to chance come out the same on each run.
RandomState Seeded() {
  return RandomState{0x1234567, 0x89abcdef};
}

}  // namespace

// The last column gives child lengths in beats. For 4/4 with 10 beats and 4 chords the node is
// 2560 ticks long and the children must be 1024, 512, 512 and 512. A length argument of 0 means
// the node's own length is filled.
TEST(ProgressionPlacement, BeatTables) {
  CapturedBoxes boxes;
  struct Case {
    int numerator, denominator, beats, chords;
    std::vector<int32_t> child_beats;
  };
  const Case cases[] = {
      {4, 4, 16, 4, {4, 4, 4, 4}},
      {4, 4, 8, 3, {4, 2, 2}},
      {4, 4, 10, 4, {4, 2, 2, 2}},
      {3, 4, 12, 3, {6, 3, 3}},
      {3, 4, 8, 2, {6, 2}},  // 6 + 3 beats: the last is cut to what is left
      {5, 4, 4, 2, {1, 3}},
      {4, 4, 4, 6, {1, 1, 1, 1}},  // more chords than beats
      {6, 8, 12, 2, {6, 6}},
      {4, 2, 8, 4, {2, 2, 2, 2}},
      // An invalid signature counts as 4/4.
      {4, 3, 16, 4, {4, 4, 4, 4}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<CompositionNode> node(Node(c.beats, c.numerator, c.denominator));
    // Node() would make 16 * 1024 / 3 = 5461 ticks of the invalid signature. Since it is treated
    // as 4/4, the length is set again in quarters: 16 * 256 = 4096.
    if (c.denominator == 3) node->length = c.beats * 256;
    // Seeded anew for each case, so that adding or reordering cases does not change the draws of
    // the others.
    RandomState random = Seeded();
    ChordProgression p = Progression(c.chords);
    CompositionProgressionNode view(node.get());
    p.AssignToNode(view, 0, 0, 0, false, &random);
    const int32_t beat = c.denominator == 3 ? 256 : 1024 / c.denominator;
    std::vector<int32_t> expected;
    for (int32_t b : c.child_beats) expected.push_back(b * beat);
    EXPECT_EQ(ChildLengths(node.get()), expected)
        << c.numerator << "/" << c.denominator << " " << c.beats << " " << c.chords;
    for (int32_t i = 0; i < node->CountChildren(); i++) {
      EXPECT_STREQ(node->ChildAt(i)->name, ("M" + std::to_string(i)).c_str());
      // Child i carries chord i, also when there are more chords than beats: with 6 chords on 4
      // beats, chords 0 to 3 are placed and the last two are left out.
      EXPECT_EQ(node->ChildAt(i)->chord.base, i);
      EXPECT_EQ(node->ChildAt(i)->level, node->level + 1);
    }
  }
  EXPECT_EQ(shown_count, 0);
}

// One view and one node serve three assignments in a row, so each expected list also shows that
// the children from the step before were replaced, "Old" among them, and not added to.
TEST(ProgressionPlacement, LengthArgumentAndSingleChord) {
  CapturedBoxes boxes;
  std::unique_ptr<CompositionNode> node(Node(16, 4, 4));
  AddChild(node.get(), "Old", 100);
  CompositionProgressionNode view(node.get());
  RandomState random = Seeded();
  // 8 beats of the given length, not the node's 16.
  Progression(2).AssignToNode(view, 8 * 256, 0, 0, true, &random);
  EXPECT_EQ(ChildLengths(node.get()), (std::vector<int32_t>{1024, 1024}));
  // One chord takes the node's whole length.
  Progression(1).AssignToNode(view, 8 * 256, 0, 0, true, &random);
  EXPECT_EQ(ChildLengths(node.get()), (std::vector<int32_t>{4096}));
  EXPECT_STREQ(node->ChildAt(0)->name, "M0");
  // No chords: the node keeps its children.
  ChordProgression empty;
  empty.AssignToNode(view, 0, 0, 0, true, &random);
  EXPECT_EQ(node->CountChildren(), 1);
}

// Three chords on 4 beats of 5/4 find no fit. The warning names the numbers involved, and two
// children remain that together fill a whole 5/4 bar, 1280 ticks, although the node has only 1024.
TEST(ProgressionPlacement, FitThatCannotBeMade) {
  CapturedBoxes boxes;
  std::unique_ptr<CompositionNode> node(Node(4, 5, 4));
  CompositionProgressionNode view(node.get());
  RandomState random = Seeded();
  Progression(3).AssignToNode(view, 0, 0, 0, false, &random);
  EXPECT_EQ(shown_count, 1);
  EXPECT_EQ(shown_text,
            "Progression 'Test' could not be assigned!\n"
            "Signature:5  Chords:3  Beats:4  LFI:0  Remained:5");
  std::vector<int32_t> lengths = ChildLengths(node.get());
  // Stops the test before the indexing below if the count differs. Only the sum is compared, so
  // the split between the two children is left open.
  ASSERT_EQ(lengths.size(), 2u);
  EXPECT_EQ(lengths[0] + lengths[1], 5 * 256);
}

TEST(ProgressionPlacement, TimedProgressionIsInserted) {
  CapturedBoxes boxes;
  std::unique_ptr<CompositionNode> node(Node(16, 4, 4));
  node->position = 2048;
  AddChild(node.get(), "Kept", 4096);
  struct Call {
    int32_t tick, count;
    float tempo;
    const Scale* scale;
    std::vector<int32_t> positions;
  };
  // Declared before the view, whose callback holds a reference to it, so it is destroyed after the
  // view.
  std::vector<Call> calls;
  CompositionProgressionNode view(
      node.get(), [&calls](int32_t tick, const ChordList& chords, float tempo, const Scale* scale) {
        Call call{tick, chords.CountItems(), tempo, scale, {}};
        for (int32_t i = 0; i < chords.CountItems(); i++)
          call.positions.push_back(chords.ItemAt(i)->position);
        calls.push_back(call);
        return tick + 1024;
      });
  // Chords with a length of their own, 512 ticks, make the progression timed. Unless forced, it
  // goes to the view's callback as a single call and the node's children stay as they are. No
  // random state is needed on this path, so null is passed.
  ChordProgression timed = Progression(3, 512);
  timed.AssignToNode(view, 0, 0, 0, false, nullptr);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].tick, 2048);
  EXPECT_EQ(calls[0].count, 3);
  EXPECT_EQ(calls[0].tempo, -1);
  EXPECT_EQ(calls[0].scale, nullptr);
  // Chord positions count from the start of the progression. The node's position, 2048, arrives
  // separately as the call's tick.
  EXPECT_EQ(calls[0].positions, (std::vector<int32_t>{0, 512, 1024}));
  EXPECT_EQ(ChildLengths(node.get()), (std::vector<int32_t>{4096}));

  // Forced, the same progression is spread over the node.
  RandomState random = Seeded();
  timed.AssignToNode(view, 0, 0, 0, true, &random);
  // Still one call: forcing goes round the callback and replaces the "Kept" child with one child
  // per chord.
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(node->CountChildren(), 3);
}

TEST(ProgressionPlacement, DistributeOverChildren) {
  std::unique_ptr<CompositionNode> node(Node(16, 4, 4));
  for (int32_t beats : {4, 8, 4}) AddChild(node.get(), "Child", beats * 256);
  CompositionProgressionNode view(node.get());
  // A length of -1 puts the chords on the children that exist instead of making new ones, so the
  // lengths 1024, 2048 and 1024 must survive and only the chords change.
  Progression(2).AssignToNode(view, -1, 0, 0, false, nullptr);
  EXPECT_EQ(ChildBases(node.get()), (std::vector<int32_t>{0, 1, 1}));
  EXPECT_EQ(ChildLengths(node.get()), (std::vector<int32_t>{1024, 2048, 1024}));

  // More chords than children: the first ones are used.
  Progression(5).DistributeOverChildren(view);
  EXPECT_EQ(ChildBases(node.get()), (std::vector<int32_t>{0, 1, 2}));

  // Beyond any fixed table: 200 children and 150 chords.
  std::unique_ptr<CompositionNode> wide(Node(200, 4, 4));
  for (int32_t i = 0; i < 200; i++) AddChild(wide.get(), "Child", 256);
  CompositionProgressionNode wide_view(wide.get());
  Progression(150).DistributeOverChildren(wide_view);
  std::vector<int32_t> bases = ChildBases(wide.get());
  EXPECT_EQ(bases.front(), 0);
  // The last child must get the last chord, number 149, whose root is 149 % 12 = 5.
  EXPECT_EQ(bases.back(), 149 % 12);
}

// Unlike DistributeOverChildren, which sets the chords of the children themselves, this puts new
// chord nodes inside each child. The fourth argument decides between sharing the progression out
// among the children and repeating it in each.
TEST(ProgressionPlacement, DistributeOverChildNodes) {
  CapturedBoxes boxes;
  RandomState random = Seeded();
  // 5 chords over 2 lines: 2 each, one line a third.
  std::unique_ptr<CompositionNode> part(Node(16, 4, 4));
  CompositionNode* line1 = AddChild(part.get(), "Line 1", 2048);
  AddChild(part.get(), ".alias", 2048);
  CompositionNode* line2 = AddChild(part.get(), "Line 2", 2048);
  CompositionProgressionNode view(part.get());
  Progression(5).DistributeOverChildNodes(view, 0, false, &random);
  std::vector<int32_t> bases = ChildBases(line1);
  // Joined in line order, the bases must run 0 to 4 whichever line takes the third chord; the
  // check after it accepts either line.
  for (int32_t b : ChildBases(line2)) bases.push_back(b);
  EXPECT_EQ(bases, (std::vector<int32_t>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(line1->CountChildren() == 3 || line2->CountChildren() == 3);
  // The child named ".alias" is passed over: it gets no chord nodes and does not count as a line
  // when the chords are shared out.
  EXPECT_EQ(part->ChildAt(1)->CountChildren(), 0);

  // 2 chords over 5 lines: chord 0 covers three lines, chord 1 two,
  // whatever the harmony values.
  for (float first_harmony : {1.0f, 9.0f}) {
    std::unique_ptr<CompositionNode> lines(Node(16, 4, 4));
    for (int32_t i = 0; i < 5; i++) AddChild(lines.get(), "Line", 1024);
    CompositionProgressionNode lines_view(lines.get());
    ChordProgression two = Progression(2);
    // Set once below and once above the other chord's 5, so a split that favoured the stronger
    // chord would give different results in the two rounds.
    two.ChordAt(0)->harmony = first_harmony;
    two.ChordAt(1)->harmony = 5;
    two.DistributeOverChildNodes(lines_view, 0, false, &random);
    std::vector<int32_t> line_bases;
    for (int32_t i = 0; i < 5; i++) {
      ASSERT_EQ(lines->ChildAt(i)->CountChildren(), 1);
      EXPECT_EQ(lines->ChildAt(i)->ChildAt(0)->length, 1024);
      line_bases.push_back(lines->ChildAt(i)->ChildAt(0)->chord.base);
    }
    EXPECT_EQ(line_bases, (std::vector<int32_t>{0, 0, 0, 1, 1})) << first_harmony;
  }

  // Each child gets the whole progression.
  Progression(4).DistributeOverChildNodes(view, 0, true, &random);
  // Exactly four bases per line also shows that the chords shared out at the start of the test
  // were replaced. The line pointers stay usable because only the children below them change.
  EXPECT_EQ(ChildBases(line1), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(ChildBases(line2), (std::vector<int32_t>{0, 1, 2, 3}));

  // 200 plain children, and 200 chords over one node.
  std::unique_ptr<CompositionNode> many(Node(16, 4, 4));
  for (int32_t i = 0; i < 200; i++) AddChild(many.get(), "Line", 1024);
  CompositionProgressionNode many_view(many.get());
  Progression(3).DistributeOverChildNodes(many_view, 0, false, &random);
  EXPECT_EQ(many->ChildAt(199)->CountChildren(), 1);
  std::unique_ptr<CompositionNode> long_node(Node(800, 4, 4));
  CompositionProgressionNode long_view(long_node.get());
  // 800 quarters for 200 chords leave 4 beats for each, so no chord has to be dropped.
  Progression(200).AssignToNode(long_view, 0, 0, 0, true, &random);
  EXPECT_EQ(long_node->CountChildren(), 200);
  EXPECT_EQ(shown_count, 0);
}
