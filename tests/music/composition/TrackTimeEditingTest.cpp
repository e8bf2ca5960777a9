/*
 * Checks edits that move, copy or remove a stretch of a track's time, and how phrases follow when
 * a line of the composition is deleted. The edits take a start and a length in ticks and act on
 * phrases, automation points and ghost links together. Copying fills a list on the track with
 * positions relative to the copied start, and pasting adds the target position back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/notes/automation/AutomationCurve.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "tests/music/composition/FileFixture.h"

namespace {

class TimeEditing : public FileTest {
 protected:
  // The layout is brought up to date before the track is added, so the tests place phrases on a
  // finished line of 8192 ticks.
  TimeEditing() {
    c.GetRootNode()->time_signature = TimeSignature{4, 4};
    tree::OneLine(c, {8192});
    c.UpdateLayout();
    t = c.AddInstrumentTrack(nullptr, false);
  }
  std::vector<int32_t> Positions() const {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < t->CountPhrases(); i++) out.push_back(t->PhraseAt(i)->GetPos());
    return out;
  }
  Composition c;
  Track* t = nullptr;
};

TEST_F(TimeEditing, InsertAndDeleteTime) {
  Place(t, 512, 256);
  Place(t, 1024, 256);
  AutomationCurve* lane = t->AddAutomationLane(7, 1);
  lane->SetPoint(512, 0.5f);
  lane->SetPoint(2048, 1.0f);
  // What lies at or after 1024 moves by 512: the phrase at 1024 goes to 1536 and the point at 2048
  // to 2560.
  t->InsertTime(1024, 512);
  EXPECT_EQ(Positions(), (std::vector<int32_t>{512, 1536}));
  EXPECT_EQ(lane->PointAt(0).tick, 512);
  EXPECT_EQ(lane->PointAt(1).tick, 2560);

  t->DeleteTime(512, 1024);  // takes the phrase at 512, the one at 1536 moves to 512
  EXPECT_EQ(Positions(), (std::vector<int32_t>{512}));
}

TEST_F(TimeEditing, DeleteTimeRemovesPhrasesStartingInside) {
  Place(t, 1536, 256);
  Place(t, 2048, 256);
  // The range ends before 2048: the phrase at 1536 starts inside and goes, the one at 2048 is kept
  // and moves back by 1024.
  t->DeleteTime(1024, 1024);
  EXPECT_EQ(Positions(), (std::vector<int32_t>{1024}));
}

TEST_F(TimeEditing, DuplicateAsGhostsAndSwap) {
  PhraseInstance* first = Place(t, 0, 512);
  Place(t, 1024, 512, 62);
  // The copy goes in right behind the range, so the phrase at 1024 makes room and moves to 2048.
  t->DuplicateRangeAsGhosts(0, 1024);
  ASSERT_EQ(Positions(), (std::vector<int32_t>{0, 1024, 2048}));
  EXPECT_EQ(t->PhraseAt(1)->ghost_of, first);
  EXPECT_NE(t->PhraseAt(1)->id, first->id);
}

TEST_F(TimeEditing, SwapMovesEachRangeByTheOthersLength) {
  PhraseInstance* a = Place(t, 0, 256);
  PhraseInstance* b = Place(t, 1024, 256);
  PhraseInstance* d = Place(t, 2560, 256);
  // The arguments are start and length, twice. The first range moves by 2048, the second back by
  // 1024: 0 becomes 2048, 1024 becomes 0 and 2560 becomes 1536.
  t->SwapRanges(0, 1024, 1024, 2048);
  EXPECT_EQ(a->GetPos(), 2048);
  EXPECT_EQ(b->GetPos(), 0);
  EXPECT_EQ(d->GetPos(), 1536);
}

TEST_F(TimeEditing, DuplicateRangeKeepsGhostsInsideTheGroup) {
  PhraseInstance* source = Place(t, 0, 512);
  PhraseInstance* ghost = Place(t, 512, 512);
  ghost->ghost_of = source;
  // Links are carried over within the group: the copied ghost must follow the copied source, not
  // the old one.
  t->DuplicateRange(0, 1024);
  ASSERT_EQ(t->CountPhrases(), 4);
  PhraseInstance* copy = t->PhraseAt(2);
  PhraseInstance* ghost_copy = t->PhraseAt(3);
  EXPECT_EQ(copy->GetPos(), 1024);
  EXPECT_EQ(copy->ghost_of, nullptr);
  EXPECT_EQ(ghost_copy->ghost_of, copy);
}

TEST_F(TimeEditing, CopyRangeTakesTheInnerPiece) {
  Place(t, 0, 2048);
  t->CopyRange(512, 1024);
  ASSERT_EQ(t->CountCopied(), 1);
  EXPECT_EQ(t->CopiedAt(0)->GetPos(), 0);
  EXPECT_EQ(t->CopiedAt(0)->GetLength(), 1024);
  EXPECT_EQ(t->CopiedLength(), 1024);
  EXPECT_EQ(t->CountPhrases(), 1);  // the track is untouched
}

TEST_F(TimeEditing, PhraseAndGhostPasteAsPhraseAndGhost) {
  PhraseInstance* source = Place(t, 0, 512);
  PhraseInstance* ghost = Place(t, 512, 512);
  ghost->ghost_of = source;
  t->CopyRange(0, 1024);
  ASSERT_EQ(t->CountCopied(), 2);
  EXPECT_EQ(t->CopiedAt(1)->ghost_of, t->CopiedAt(0));
  // The copied positions 0 and 512 are added to 4096, which gives 4096 and 4608.
  t->PasteAt(4096);
  ASSERT_EQ(t->CountPhrases(), 4);
  PhraseInstance* pasted = t->PhraseAt(2);
  PhraseInstance* pasted_ghost = t->PhraseAt(3);
  EXPECT_EQ(pasted->GetPos(), 4096);
  EXPECT_EQ(pasted_ghost->GetPos(), 4608);
  EXPECT_EQ(pasted->ghost_of, nullptr);
  EXPECT_EQ(pasted_ghost->ghost_of, pasted);
  EXPECT_NE(pasted->id, source->id);

  // A ghost copied without its source plays on as an independent phrase.
  t->CopyRange(512, 512);
  ASSERT_EQ(t->CountCopied(), 1);
  EXPECT_EQ(t->CopiedAt(0)->ghost_of, nullptr);
  EXPECT_EQ(t->CopiedAt(0)->phrase_def.notes.CountEvents(), 2);

  // Paste-insert opens room first.
  t->CopyRange(0, 512);
  t->PasteInsert(0);
  EXPECT_EQ(t->PhraseAt(0)->GetPos(), 0);
  EXPECT_EQ(t->PhraseAt(1)->GetPos(), 512);
  EXPECT_EQ(t->CountPhrases(), 5);
}

TEST_F(TimeEditing, CopyMarkedFromTheFirstMarked) {
  Place(t, 0, 256);
  PhraseInstance* b = Place(t, 1024, 256);
  PhraseInstance* d = Place(t, 2048, 256);
  b->mark = 1;
  d->mark = 1;
  // With this negative start the first marked phrase is the origin, so 1024 and 2048 become 0 and
  // 1024. A start of 512 is subtracted as it is: 1024 - 512 = 512.
  t->CopyMarked(-2000);
  ASSERT_EQ(t->CountCopied(), 2);
  EXPECT_EQ(t->CopiedAt(0)->GetPos(), 0);
  EXPECT_EQ(t->CopiedAt(1)->GetPos(), 1024);
  EXPECT_EQ(t->CopiedLength(), 0);
  t->CopyMarked(512);
  EXPECT_EQ(t->CopiedAt(0)->GetPos(), 512);
}

TEST_F(TimeEditing, CutRange) {
  Place(t, 0, 512);
  Place(t, 1024, 512);
  // The range is copied before its time is deleted, so the phrase at 0 is kept in the copy list
  // while the one at 1024 closes the gap.
  t->CutRange(0, 1024);
  EXPECT_EQ(t->CountCopied(), 1);
  EXPECT_EQ(Positions(), (std::vector<int32_t>{0}));
}

TEST(TrackAnchors, ReanchorAfterDeletingALine) {
  DescribeRegistry registry;
  Composition c;
  CompositionNode* part = tree::Add(c.GetRootNode(), "Part 1");
  CompositionNode* one = tree::Add(part, "Line 1");
  tree::Add(one, "A", 2048);
  CompositionNode* two = tree::Add(part, "Line 2");
  tree::Add(two, "B", 2048);
  CompositionNode* three = tree::Add(part, "Line 3");
  tree::Add(three, "C", 2048);
  c.MarkStructureChanged();
  c.UpdateLayout();
  Track* t = c.AddInstrumentTrack(nullptr, false);
  auto place = [&](int32_t pos) {
    auto* p = new PhraseInstance;
    p->SetLength(512);
    p->phrase_def.notes.AppendEvent(PhraseNoteEvent::MakeAbsolute(0, 128, 60, 100));
    return t->PreparePhrase(p, pos) ? p : nullptr;
  };
  PhraseInstance* a = place(512);
  ASSERT_NE(place(2048 + 256), nullptr);
  PhraseInstance* cc = place(4096 + 1024);
  ASSERT_TRUE(a && cc);
  c.AnchorTrackPhrases();
  part->RemoveChild(two);  // deletes it
  c.MarkStructureChanged();
  c.ReanchorTrackPhrases();
  ASSERT_EQ(t->CountPhrases(), 2);
  EXPECT_EQ(t->PhraseAt(0), a);
  EXPECT_EQ(a->GetPos(), 512);
  EXPECT_EQ(t->PhraseAt(1), cc);
  EXPECT_EQ(cc->GetPos(), 2048 + 1024);
}

}  // namespace
