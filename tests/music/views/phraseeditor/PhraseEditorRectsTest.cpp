/*
 * Checks the rectangles the editor lays out: the area left for ticks once border and name column
 * are taken off, the box around a phrase, and the body of a single note. Frame, tick range and
 * zoom are set first because the horizontal edges come from them, while note range and row height
 * decide the vertical ones. The compact, diamond and overlap settings then replace parts of that
 * normal layout.
 */
#include <gtest/gtest.h>

#include "music/views/phraseeditor/UIPhraseEditor.h"
#include "tests/music/views/EditorFixtures.h"

namespace {

TEST(PhraseEditorRects, TickAreas) {
  struct Case {
    uint64_t options;
    float left, width;
  };
  // The frame is 400 wide, and whatever is taken at the left also comes off the width. A compact
  // name column takes 14 instead of the 30 that were set. The last case adds border 1, column 30
  // and 6 for the wide left, giving 137, and the right border leaves 362.
  const Case cases[] = {
      {0, 100, 400},
      {UIPhraseEditor::kOptBorder, 101, 398},
      {UIPhraseEditor::kOptNameColumn, 130, 370},
      {UIPhraseEditor::kOptNameColumn | UIPhraseEditor::kOptCompact, 114, 386},
      {UIPhraseEditor::kOptNameColumn | UIPhraseEditor::kOptWideLeft | UIPhraseEditor::kOptBorder,
       137, 362},
  };
  for (const Case& c : cases) {
    UIPhraseEditor editor(nullptr, c.options, 1);
    editor.SetFrame(PRect(100, 0, 500, 200));
    // The width is set in every case but counts only where the name column option is on.
    editor.SetNameColumnWidth(30);
    float left = 0, width = 0;
    editor.TickArea(&left, &width);
    EXPECT_EQ(left, c.left) << c.options;
    EXPECT_EQ(width, c.width) << c.options;
    EXPECT_EQ(editor.ContentRect().left, c.left) << c.options;
  }
}

TEST(PhraseEditorRects, InstanceAndNoteRectangles) {
  UIPhraseEditor editor(nullptr, 0, 1);
  editor.SetFrame(PRect(0, 0, 400, 200));
  editor.SetVisibleTickRange(0, 4096);
  editor.SetHorizontalZoom(32);
  editor.SetNoteRange(80, 50);
  editor.Geometry().SetRowHeight(4);
  // An empty list: the rows of 60 to 71.
  auto empty = MakePhrase(256, 1024, {});
  PRect box = editor.InstanceRect(empty.get());
  // At 32 pixels for 256 ticks, the start at 256 falls on 32 and the length of 1024 becomes 128
  // pixels.
  EXPECT_EQ(box.left, 32.0f);
  EXPECT_EQ(box.right, 32.0f + 128.0f);
  EXPECT_EQ(box.top, editor.YForNote(72));
  // The lower edge of a row is the upper edge of the row beneath it, so one pixel is taken off to
  // keep the box within its own rows.
  EXPECT_EQ(box.bottom, editor.YForNote(60) - 1);
  // Notes below -64 do not widen the box.
  auto notes = MakePhrase(0, 1024, {{0, 256, 62}, {0, 256, 66}, {256, 256, -70}});
  box = editor.InstanceRect(notes.get());
  // The top is the upper edge of the highest note's row, which is YForNote of the note above, 66 +
  // 1.
  EXPECT_EQ(box.top, editor.YForNote(67));
  EXPECT_EQ(box.bottom, editor.YForNote(62) - 1);
  // A null instance is allowed and gives a right edge of 0.
  EXPECT_EQ(editor.InstanceRect(nullptr).right, 0.0f);
  // Rows 2 high: a 2-pixel body; 1 or less: a 1-pixel line.
  float l = 0, t = 0, r = 0, b = 0;
  editor.Geometry().SetRowHeight(2);
  editor.NoteRect(notes.get(), notes->rendered_notes.EventAt(0), &l, &t, &r, &b);
  EXPECT_EQ(b - t, 2.0f);
  EXPECT_EQ(r - l, 32.0f);
  editor.Geometry().SetRowHeight(0.5f);
  editor.NoteRect(notes.get(), notes->rendered_notes.EventAt(0), &l, &t, &r, &b);
  EXPECT_EQ(b - t, 1.0f);
  // Compact: 17-pixel boxes at the top, 9-pixel accent marks.
  UIPhraseEditor compact(nullptr, UIPhraseEditor::kOptCompact, 1);
  compact.SetFrame(PRect(0, 10, 400, 60));
  compact.SetVisibleTickRange(0, 4096);
  compact.SetHorizontalZoom(32);
  box = compact.InstanceRect(notes.get());
  // The box hangs from the frame's top at 10 and ends at 27, whatever notes the phrase holds.
  EXPECT_EQ(box.top, 10.0f);
  EXPECT_EQ(box.bottom, 27.0f);
  compact.NoteRect(notes.get(), notes->rendered_notes.EventAt(0), &l, &t, &r, &b);
  // The mark has a fixed width, although the note's 256 ticks would be 32 pixels at this zoom.
  EXPECT_EQ(r - l, 9.0f);
  EXPECT_EQ(b - t, 17.0f);
  // Diamonds: half a row wide.
  UIPhraseEditor diamonds(nullptr, UIPhraseEditor::kOptDiamonds, 1);
  diamonds.SetFrame(PRect(0, 0, 400, 200));
  diamonds.SetVisibleTickRange(0, 4096);
  diamonds.SetHorizontalZoom(32);
  diamonds.Geometry().SetRowHeight(10);
  diamonds.NoteRect(notes.get(), notes->rendered_notes.EventAt(0), &l, &t, &r, &b);
  // The width follows the row height of 10, not the note's length.
  EXPECT_EQ(r - l, 5.0f);
}

TEST(PhraseEditorRects, OverlapSlotsPlaceNotesWithinTheirRow) {
  UIPhraseEditor editor(nullptr, 0, 1);
  editor.SetFrame(PRect(0, 0, 400, 200));
  editor.SetVisibleTickRange(0, 4096);
  editor.SetHorizontalZoom(32);
  editor.SetNoteRange(80, 50);
  editor.Geometry().SetRowHeight(12);
  auto phrase = MakePhrase(0, 1024, {{0, 256, 60}});
  PhraseNoteEvent& e = phrase->rendered_notes.EventAt(0);
  // The slot is stored in the event itself, while the mode belongs to the editor, so one event can
  // be laid out under each mode in turn.
  UIPhraseEditor::SetSlotByte(e, 0, 0x32);  // the third of three
  const float row_top = editor.YForNote(61);
  struct Case {
    int32_t mode;
    float top, bottom;
  };
  // Mode 1: three quarters of the row shared by three, 3 pixels each;
  // mode 2: shared by four, the bottom kept; mode 0: no slots.
  for (const Case& c : {Case{1, row_top + 6, row_top + 9}, Case{2, row_top + 4, row_top + 12},
                        Case{0, row_top, row_top + 12}}) {
    editor.SetOverlapMode(c.mode);
    float l = 0, t = 0, r = 0, b = 0;
    editor.NoteRect(phrase.get(), e, &l, &t, &r, &b);
    EXPECT_EQ(t, c.top) << c.mode;
    EXPECT_EQ(b, c.bottom) << c.mode;
  }
}

}  // namespace
