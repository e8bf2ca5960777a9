/*
 * Checks where the editor places the handles, buttons and labels around a phrase box, and which
 * phrase instance a point belongs to when several could claim it. Each test puts an editor into
 * the same known layout, adds phrases directly or through tracks, and takes its probe points from
 * the rectangles the editor itself reports, so that drawing and hit testing are held to the same
 * geometry. Because those rectangles depend on row height and options, they have to be read again
 * after either changes.
 */
#include <gtest/gtest.h>

#include "music/views/phraseeditor/UIPhraseEditor.h"
#include "tests/music/views/EditorFixtures.h"

namespace {

// An editor 400 x 200 at 32 px a quarter, rows 4 px from note 50 up.
void Prepare(UIPhraseEditor& editor) {
  editor.SetFrame(PRect(0, 0, 400, 200));
  editor.SetVisibleTickRange(0, 4096);
  editor.SetHorizontalZoom(32);
  // The top note comes first, then the bottom one. The 200-pixel frame holds 50 rows of 4 pixels.
  editor.SetNoteRange(80, 50);
  editor.Geometry().SetRowHeight(4);
  editor.SetHeaderIconSize(14);
}

PPoint NoteCentre(UIPhraseEditor& editor, PhraseInstance* instance, int32_t index) {
  float l = 0, t = 0, r = 0, b = 0;
  editor.NoteRect(instance, editor.NoteListOf(instance)->EventAt(index), &l, &t, &r, &b);
  // The point is in the middle only horizontally; vertically it sits one pixel below the note's
  // upper edge.
  return PPoint((l + r) / 2, t + 1);
}

TEST(PhraseEditorHitTest, HeaderSlotsAndHandles) {
  UIPhraseEditor editor(nullptr, 0, 2);
  Prepare(editor);
  auto phrase = MakePhrase(256, 1024, {{0, 256, 62}, {256, 256, 66}});
  // The stacking index moves the handle to the right, here by 16 pixels for index 2, so handles of
  // stacked phrases do not cover each other.
  phrase->stacking_index = 2;
  phrase->history_area_width = 20;
  const PRect r = editor.InstanceRect(phrase.get());
  const float s = 14;
  // The handle straddles the top edge of the box, reaching 9 pixels above it and 3 into it, so it
  // shares space with the header.
  EXPECT_EQ(editor.StackHandleRect(phrase.get()),
            PRect(r.left + 16, r.top - 9, r.left + 24, r.top + 3));
  EXPECT_EQ(editor.LeftEdgeRect(phrase.get()), PRect(r.left, r.top, r.left + 8, r.bottom));
  EXPECT_EQ(editor.RightEdgeRect(phrase.get()), PRect(r.right - 8, r.top, r.right, r.bottom));
  EXPECT_EQ(editor.HeaderButtonRect1(phrase.get()), PRect(r.left, r.top - s, r.left + s, r.top));
  EXPECT_EQ(editor.HeaderButtonRect2(phrase.get()),
            PRect(r.left + s, r.top - s, r.left + 2 * s, r.top));
  EXPECT_EQ(editor.HeaderButtonRect3(phrase.get()),
            PRect(r.left + 2 * s, r.top - s, r.left + 3 * s, r.top));
  // The label starts 2 pixels after the second button and therefore runs through the slot of the
  // third: with 14-pixel icons the label begins at 30 and the third button at 28.
  EXPECT_EQ(editor.HeaderLabelRect(phrase.get()),
            PRect(r.left + 2 * s + 2, r.top - s, r.right, r.top));
  // No generator: no regeneration button.
  EXPECT_EQ(editor.RegenerationButtonRect(phrase.get()), PRect(0, 0, -1, -1));
  // Without drawn arrows they are header-icon squares.
  EXPECT_EQ(editor.HistoryForwardRect(phrase.get()), PRect(r.right - s, r.top - s, r.right, r.top));
  // The back arrow ends 20 pixels, the history area width, left of the right edge. For a box
  // ending at 160 it spans 126 to 140, the forward arrow 146 to 160, and the whole area 126 to
  // 160.
  EXPECT_EQ(editor.HistoryBackRect(phrase.get()),
            PRect(r.right - 20 - s, r.top - s, r.right - 20, r.top));
  EXPECT_EQ(editor.HistoryAreaRect(phrase.get()),
            PRect(r.right - 20 - s, r.top - s, r.right, r.top));
  // A ghost has no history area.
  auto ghost = MakePhrase(2048, 1024, {});
  ghost->ghost_of = phrase.get();
  // This empty result has zero size at the origin, unlike the missing regeneration button, whose
  // right and bottom are -1. Code that compares rectangles has to tell the two apart.
  EXPECT_EQ(editor.HistoryAreaRect(ghost.get()), PRect(0, 0, 0, 0));
  EXPECT_EQ(editor.HistoryForwardRect(ghost.get()), PRect(0, 0, 0, 0));

  // Diamonds: one slot, the label after it.
  editor.AddOptions(UIPhraseEditor::kOptDiamonds);
  // The box is read anew because the rectangle taken before belongs to the layout without
  // diamonds.
  const PRect d = editor.InstanceRect(phrase.get());
  EXPECT_EQ(editor.HeaderButtonRect2(phrase.get()), editor.HeaderButtonRect1(phrase.get()));
  EXPECT_EQ(editor.HeaderButtonRect3(phrase.get()), editor.HeaderButtonRect1(phrase.get()));
  EXPECT_EQ(editor.HeaderLabelRect(phrase.get()).left, d.left + s + 2);
}

TEST(PhraseEditorHitTest, InstancesOverlapAndHandles) {
  UIPhraseEditor editor(nullptr, 0, 2);
  Prepare(editor);
  // Two overlapping boxes: a high note in the first, a low one in the second.
  auto a = MakePhrase(0, 2048, {{0, 512, 78}, {1024, 256, 60}});
  auto b = MakePhrase(256, 2048, {{256, 512, 62}, {768, 256, 68}});
  editor.AddPhraseInstance(a.get());
  editor.AddPhraseInstance(b.get());
  PhraseInstance* found = nullptr;
  // The low note of the second phrase, 62, also lies inside the first box, which covers 60 to 78.
  // A note under the point therefore outranks a box that merely contains it.
  ASSERT_TRUE(editor.FindInstanceAt(NoteCentre(editor, b.get(), 0), &found, nullptr));
  EXPECT_EQ(found, b.get());
  ASSERT_TRUE(editor.FindInstanceAt(NoteCentre(editor, a.get(), 0), &found, nullptr));
  EXPECT_EQ(found, a.get());
  // Ignoring one leaves the other.
  ASSERT_TRUE(editor.FindInstanceAt(NoteCentre(editor, b.get(), 0), &found, b.get()));
  EXPECT_EQ(found, a.get());
  // Outside every box and slot.
  EXPECT_FALSE(editor.FindInstanceAt(PPoint(390, 195), &found, nullptr));
  // Both the result pointer and the ignored instance may be null when only the yes or no matters.
  EXPECT_TRUE(editor.FindInstanceAt(NoteCentre(editor, a.get(), 1), nullptr, nullptr));

  // A box lower than 16 px: its stack handle (above the header) is ignored.
  UIPhraseEditor flat(nullptr, 0, 2);
  Prepare(flat);
  flat.Geometry().SetRowHeight(1);
  auto low = MakePhrase(2048, 1024, {{0, 256, 60}, {256, 256, 66}});
  flat.AddPhraseInstance(low.get());
  const PRect handle = flat.StackHandleRect(low.get());
  const PRect box = flat.InstanceRect(low.get());
  // The bottom edge is one pixel short of the next row, so 1 is added to get the full height.
  // Seven rows, 60 to 66, make 7 pixels here and 28 at a row height of 4.
  ASSERT_LT(box.bottom + 1 - box.top, 16);
  // Left of the header slots, above the label: only the handle holds it.
  flat.SetHeaderIconSize(4);
  const PPoint above(handle.left + 1, handle.top + 1);
  EXPECT_FALSE(flat.FindInstanceAt(above, &found, nullptr));
  flat.Geometry().SetRowHeight(4);
  const PRect tall = flat.InstanceRect(low.get());
  ASSERT_GE(tall.bottom + 1 - tall.top, 16);
  // The taller rows have moved the box, so the handle's position has to be asked for again.
  const PRect h2 = flat.StackHandleRect(low.get());
  EXPECT_TRUE(flat.FindInstanceAt(PPoint(h2.left + 1, h2.top + 1), &found, nullptr));
  EXPECT_EQ(found, low.get());
}

TEST(PhraseEditorHitTest, OverlapIndexDecidesStackedNotes) {
  UIPhraseEditor editor(nullptr, 0, 2);
  Prepare(editor);
  auto a = MakePhrase(0, 1024, {{0, 512, 64}});
  auto b = MakePhrase(0, 1024, {{0, 512, 64}});
  // Both notes in one row; the second's note has overlap index 1.
  UIPhraseEditor::SetSlotByte(editor.NoteListOf(b.get())->EventAt(0), 0, 0x21);
  // The high digit is the number of notes sharing the row and the low digit the index within it:
  // 0x20 is the first of two, 0x21 the second.
  UIPhraseEditor::SetSlotByte(editor.NoteListOf(a.get())->EventAt(0), 0, 0x20);
  editor.AddPhraseInstance(a.get());
  editor.AddPhraseInstance(b.get());
  PhraseInstance* found = nullptr;
  // YForNote gives the lower edge of a row, so 2 pixels up is inside the 4-pixel row of note 64,
  // where both notes lie.
  ASSERT_TRUE(editor.FindInstanceAt(PPoint(4, editor.YForNote(64) - 2), &found, nullptr));
  EXPECT_EQ(found, b.get());
}

// Two tracks hold the same note, so each mute uncovers what is behind it: first the other track,
// then nothing. Muted and greyed tracks are both skipped by FindInstanceAt, while
// HitTestInstanceNotes looks at the notes alone and still reports a hit on a muted track.
TEST(PhraseEditorHitTest, MutedTracksAreNeverHit) {
  Composition composition;
  std::vector<std::unique_ptr<PhraseInstance>> one, two;
  one.push_back(MakePhrase(0, 1024, {{0, 512, 64}}));
  two.push_back(MakePhrase(0, 1024, {{0, 512, 64}}));
  Track* first = AddTrackWith(composition, std::move(one));
  Track* second = AddTrackWith(composition, std::move(two));
  UIPhraseEditor editor(nullptr, 0, 2);
  Prepare(editor);
  editor.AddTrack(first);
  editor.AddTrack(second);
  const PPoint point = NoteCentre(editor, first->PhraseAt(0), 0);
  PhraseInstance* found = nullptr;
  ASSERT_TRUE(editor.FindInstanceAt(point, &found, nullptr));
  EXPECT_EQ(found, first->PhraseAt(0));
  first->SetMuteState(UIPhraseEditor::kMutedState);
  ASSERT_TRUE(editor.FindInstanceAt(point, &found, nullptr));
  EXPECT_EQ(found, second->PhraseAt(0));
  second->SetMuteState(UIPhraseEditor::kGreyedState);
  EXPECT_FALSE(editor.FindInstanceAt(point, &found, nullptr));
  // The note test itself: inside the note, not beside it; never for audio.
  EXPECT_TRUE(editor.HitTestInstanceNotes(point, first->PhraseAt(0)));
  // Eight pixels down is two rows below the note.
  EXPECT_FALSE(editor.HitTestInstanceNotes(PPoint(point.x, point.y + 8), first->PhraseAt(0)));
  // The point is the one that hit a moment ago, so the audio flag alone turns the answer to false.
  first->PhraseAt(0)->phrase_def.flags |= PhraseDef::kAudio;
  EXPECT_FALSE(editor.HitTestInstanceNotes(point, first->PhraseAt(0)));
}

}  // namespace
