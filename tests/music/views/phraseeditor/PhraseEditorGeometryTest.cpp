/*
 * Pins down how the phrase editor turns ticks and notes into pixels and back, and how it limits
 * zoom, row height, note range, preferred size and grid steps. Most cases set a frame, a visible
 * tick range and a zoom first, then compare the editor's answers or its Geometry object with
 * values worked out by hand. The later tests cover state that reaches the editor from outside: the
 * window's music context and pixel scale, the keyboard modifiers, the view values stored on a
 * track, and phrase instances that stay in the caller's hands.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "music/views/MusicContext.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"
#include "tests/music/views/EditorFixtures.h"
#include "ui/support/TestWindow.h"

namespace {

// The editor of the mapping cases: frame left at 100, visible from 1024,
// zoom 16.
std::unique_ptr<UIPhraseEditor> MappingEditor(uint64_t options) {
  auto editor = std::make_unique<UIPhraseEditor>(nullptr, options, 1);
  editor->SetFrame(PRect(100, 0, 500, 200));
  editor->SetVisibleTickRange(1024, 8192);
  // Zoom is the width of 256 ticks in pixels, so at 16 one pixel covers 16 ticks; the expected
  // values of the mapping tests rest on this.
  editor->SetHorizontalZoom(16);
  return editor;
}

TEST(PhraseEditorGeometry, TickToXAndBack) {
  struct Case {
    uint64_t options;
    int32_t tick;
    float x;
  };
  // Tick 1280 is 256 past the visible start, so it lies 16 pixels right of the frame's left edge,
  // at 116. A border moves everything one pixel further, to 117.
  const Case cases[] = {
      {0, 1024, 100},
      {0, 1280, 116},
      {0, 1032, 101},  // half a pixel rounds up
      {UIPhraseEditor::kOptBorder, 1024, 101},
      {UIPhraseEditor::kOptBorder, 1280, 117},
  };
  for (const Case& c : cases) {
    auto editor = MappingEditor(c.options);
    EXPECT_EQ(editor->XForTick(c.tick), c.x) << c.tick;
    bool clipped = true;
    // Back from the drawn pixel: the border is subtracted once, so a click
    // on a drawn tick finds that tick (TickAtX(117) was 1264 with a border).
    if (c.tick % 16 == 0) {
      // Only ticks on a whole pixel can make the round trip. Tick 1032 is drawn at 101, and 101
      // reads back as 1040, which is why it is left out here.
      EXPECT_EQ(editor->TickAtX(c.x, 0, false, &clipped), c.tick) << c.tick;
      EXPECT_FALSE(clipped);
    }
  }
}

// The second argument of TickAtX is the snapping step, with 0 for none, and the third picks
// snapping down over snapping to the nearest step. The flag reports that the tick was held to the
// visible range.
TEST(PhraseEditorGeometry, SnappingAndClipping) {
  auto editor = MappingEditor(0);
  // Snapping down: every x up to that of tick 1279 gives 1024.
  for (float x = 100; x < 116; x += 1) EXPECT_EQ(editor->TickAtX(x, 256, true), 1024) << x;
  EXPECT_EQ(editor->TickAtX(116, 256, true), 1280);
  // Nearest: from 1152 on ticks go to 1280.
  EXPECT_EQ(editor->TickAtX(107, 256, false), 1024);  // 1136
  EXPECT_EQ(editor->TickAtX(108, 256, false), 1280);  // 1152
  bool clipped = false;
  // One pixel left of the frame would be tick 1008, before the visible start, so it is held to
  // 1024 and reported as clipped.
  EXPECT_EQ(editor->TickAtX(99, 0, false, &clipped), 1024);
  EXPECT_TRUE(clipped);
  // 399 pixels of 16 ticks plus 1024 give 7408, inside the range ending at 8192. The flag is still
  // true from the call before, so this also proves that an unclipped call writes false.
  EXPECT_EQ(editor->TickAtX(499, 0, false, &clipped), 7408);
  EXPECT_FALSE(clipped);
  // The second argument is an end tick, not a length: the same x now stops at 2048 instead of
  // 7408.
  editor->SetVisibleTickRange(1024, 2048);
  EXPECT_EQ(editor->TickAtX(499, 0, false, &clipped), 2048);
  EXPECT_TRUE(clipped);
  int32_t tick = 0;
  float note = 0;
  // The point lies left of the frame and on its bottom edge, so the tick is held to the visible
  // start while the note comes out as the lowest shown, 48.
  editor->TickAndNoteAtPoint(50, 200, &tick, &note);
  EXPECT_EQ(tick, 1024);
  EXPECT_FLOAT_EQ(note, 48.0f);
}

TEST(PhraseEditorGeometry, ZoomClampsAndFits) {
  struct Case {
    float z;
    int32_t max_zoom;
    float expected;
  };
  // Zero, negative and NaN zooms all end at the smallest zoom, so later divisions by the zoom
  // never meet zero. The upper limit is the one set by SetMaxHorizontalZoom, which must come
  // before the zoom it is to limit.
  const Case cases[] = {{0, 1024, 0.0001f},
                        {-3, 1024, 0.0001f},
                        {std::numeric_limits<float>::quiet_NaN(), 1024, 0.0001f},
                        {5000, 1024, 1024},
                        {500, 100, 100},
                        {16, 1024, 16}};
  for (const Case& c : cases) {
    UIPhraseEditor editor(nullptr, 0, 1);
    editor.SetMaxHorizontalZoom(c.max_zoom);
    editor.SetHorizontalZoom(c.z);
    EXPECT_FLOAT_EQ(editor.Geometry().Zoom(), c.expected) << c.z;
  }
  for (uint64_t options : {uint64_t(0), UIPhraseEditor::kOptBorder}) {
    UIPhraseEditor editor(nullptr, options, 1);
    const float b = editor.Geometry().Border();
    // A range shorter than 256 ticks is fitted as if it were 256 long, so 100 ticks in 800 pixels
    // give a zoom of 800 and not 2048.
    editor.SetVisibleTickRange(0, 100);
    editor.SetZoomForWidth(800);
    EXPECT_FLOAT_EQ(editor.Geometry().Zoom(), 800);
    // Unlike SetZoomForWidth, this takes the border off both sides and also records the full width
    // as the fixed width.
    editor.FitZoomToWidth(800);
    EXPECT_FLOAT_EQ(editor.Geometry().Zoom(), 800 - 2 * b);
    EXPECT_FLOAT_EQ(editor.Geometry().FixedWidth(), 800);
    editor.SetVisibleTickRange(0, 1000);
    editor.FitZoomToWidth(800);
    // 1000 ticks are 3.90625 times 256, so without a border the zoom is 204.8.
    EXPECT_FLOAT_EQ(editor.Geometry().Zoom(), (800 - 2 * b) / 3.90625f);
  }
}

TEST(PhraseEditorGeometry, RowHeights) {
  struct Case {
    float requested;
    float expected;
  };
  // Heights are rounded down, to whole pixels above 1 and to fractions such as 1/4 and 1/2 below
  // it, then held between 0.2 and 16. NaN takes the lower limit.
  const Case cases[] = {{0.3f, 0.25f},
                        {0.6f, 0.5f},
                        {0.1f, 0.2f},
                        {7.9f, 7},
                        {30, 16},
                        {1, 1},
                        {std::numeric_limits<float>::quiet_NaN(), 0.2f}};
  for (const Case& c : cases) {
    UIPhraseEditor editor(nullptr, 0, 1);
    editor.SetFixedHeight(100);
    editor.ApplyRowHeight(c.requested);
    EXPECT_FLOAT_EQ(editor.Geometry().RowHeight(), c.expected) << c.requested;
  }
  UIPhraseEditor compact(nullptr, UIPhraseEditor::kOptCompact, 1);
  // A compact editor ignores the requested height and keeps its single row of 19 pixels.
  compact.ApplyRowHeight(5);
  EXPECT_FLOAT_EQ(compact.Geometry().RowHeight(), 19);
}

TEST(PhraseEditorGeometry, FitNoteRange) {
  struct Case {
    std::vector<FixtureNote> notes;  // empty: no phrase at all
    int32_t margin;
    int16_t user_bottom;
    int16_t fitted_bottom, fitted_top;
  };
  // With a margin of 2, notes 60 and 64 give 58 to 66, which is then widened evenly to twelve
  // notes, 56 to 68. The last two cases show the outer limits: the bottom stops at -12 and the top
  // at 140. Without a phrase the range is 48 to 72.
  const Case cases[] = {
      {{}, 0, -1, 48, 72},
      {{{0, 256, 60}, {256, 256, 64}}, 2, -1, 56, 68},
      {{{0, 256, -20}, {256, 256, 30}}, 0, -1, -12, 30},
      {{{0, 256, 60}, {256, 256, 200}}, 0, -1, 60, 140},
  };
  for (const Case& c : cases) {
    Composition composition;
    std::vector<std::unique_ptr<PhraseInstance>> phrases;
    if (!c.notes.empty()) phrases.push_back(MakePhrase(0, 1024, c.notes));
    Track* track = AddTrackWith(composition, std::move(phrases));
    UIPhraseEditor editor(nullptr, 0, 1);
    editor.AddTrack(track);
    editor.SetVisibleTickRange(0, 1024);
    editor.SetNoteRangeMargin(c.margin);
    editor.SetFixedHeight(200);
    editor.FitNoteRange();
    EXPECT_EQ(editor.Geometry().FittedBottomNote(), c.fitted_bottom) << c.notes.size();
    EXPECT_EQ(editor.Geometry().FittedTopNote(), c.fitted_top) << c.notes.size();
  }
  // The user's bottom note keeps the range's size: 58..66 becomes 40..48,
  // and a user row height leaves it there.
  Composition composition;
  std::vector<std::unique_ptr<PhraseInstance>> phrases;
  phrases.push_back(MakePhrase(0, 1024, {{0, 256, 60}, {0, 256, 64}}));
  Track* track = AddTrackWith(composition, std::move(phrases));
  UIPhraseEditor editor(nullptr, 0, 1);
  editor.AddTrack(track);
  editor.SetVisibleTickRange(0, 1024);
  editor.SetNoteRangeMargin(2);
  // Both user values are set before the fit so that it has to respect them. The size kept is the
  // eight notes of 58 to 66, not the widened twelve, hence a top of 48 and not 52.
  editor.Geometry().SetUserBottomNote(40);
  editor.Geometry().SetUserRowHeight(8);
  editor.FitNoteRange();
  EXPECT_EQ(editor.Geometry().BottomNote(), 40);
  EXPECT_EQ(editor.Geometry().TopNote(), 48);
  EXPECT_FLOAT_EQ(editor.Geometry().RowHeight(), 8);
}

TEST(PhraseEditorGeometry, PreferredSize) {
  UIPhraseEditor editor(nullptr, 0, 1);
  editor.SetVisibleTickRange(0, 4096);
  editor.SetHorizontalZoom(16);
  editor.ComputePreferredSize();
  float min_width = 0, max_width = 0, min_height = 0, max_height = 0;
  editor.GetSizeLimits(&min_width, &max_width, &min_height, &max_height);
  // 16 x 16 / 256 = 1 pixel asked for, held to the 64-pixel minimum.
  EXPECT_EQ(min_width, 64);
  UIPhraseEditor compact(nullptr, UIPhraseEditor::kOptCompact, 1);
  compact.ComputePreferredSize();
  compact.GetSizeLimits(&min_width, &max_width, &min_height, &max_height);
  // Equal limits fix the height of a compact editor at that of its one row.
  EXPECT_EQ(min_height, 19);
  EXPECT_EQ(max_height, 19);
}

TEST(PhraseEditorGeometry, GridStepsFollowTheWindowsMusicContext) {
  UIPhraseEditor editor(nullptr, 0, 1);
  editor.SetGridStep(480);
  EXPECT_EQ(editor.GridStep(), 256);  // no window
  TestWindow window;
  editor.SetWindow(&window);
  EXPECT_EQ(editor.GridStep(), 256);  // no music context
  MusicContext context;
  SetMusicContext(&window, &context);
  struct Case {
    int32_t setting;
    int32_t expected;
  };
  // With a context attached a positive setting is used as it is, 0 gives 64 and -1 gives 256. The
  // grid and the grid lines follow the same rule.
  for (const Case& c : {Case{480, 480}, Case{0, 64}, Case{-1, 256}}) {
    editor.SetGridStep(c.setting);
    editor.SetGridLineStep(c.setting);
    EXPECT_EQ(editor.GridStep(), c.expected) << c.setting;
    EXPECT_EQ(editor.GridLineStep(), c.expected) << c.setting;
  }
  editor.SetGridStep(480);
  // Shift drops the step to a single tick, and GridStepNoKeys is the way to read the setting
  // regardless of held keys. The modifier state is global to SDL, so it must be reset before the
  // test ends or later tests would see Shift held.
  SDL_SetModState(KMOD_LSHIFT);
  EXPECT_EQ(editor.GridStep(), 1);
  EXPECT_EQ(editor.GridStepNoKeys(), 480);
  SDL_SetModState(KMOD_NONE);
  // Locals are destroyed in reverse order, the context before the window, so the context is
  // detached while both still exist.
  SetMusicContext(&window, nullptr);
}

TEST(PhraseEditorGeometry, RowHeightLimitFollowsTheWindowScale) {
  TestWindow window;
  window.SetPixelScale(1.5f);
  UIPhraseEditor editor(nullptr, 0, 1);
  editor.SetNoteRowHeight(24);
  EXPECT_EQ(editor.Geometry().MaxRowHeight(), 24);
  editor.SetWindow(&window);
  // The height is passed again once the window is attached, and 24 times the scale of 1.5 gives
  // 36. Without a window the scale counts as 1.
  editor.SetNoteRowHeight(24);
  EXPECT_EQ(editor.Geometry().MaxRowHeight(), 36);
}

TEST(PhraseEditorView, EditModesAndTrackViewState) {
  // The edit mode decides the edited-list option, whatever the constructor is handed: modes 2 and
  // 4 switch it on, mode 1 switches it off.
  UIPhraseEditor two(nullptr, 0, 2);
  EXPECT_TRUE(two.Options() & UIPhraseEditor::kOptEditedList);
  UIPhraseEditor one(nullptr, UIPhraseEditor::kOptEditedList, 1);
  EXPECT_FALSE(one.Options() & UIPhraseEditor::kOptEditedList);
  one.SetEditMode(4);
  EXPECT_TRUE(one.Options() & UIPhraseEditor::kOptEditedList);
  PhraseInstance instance;
  one.SetCurrentInstance(&instance);
  // Setting the mode already in force must keep the current instance; only the real change to mode
  // 1 below drops it.
  one.SetEditMode(4);
  EXPECT_EQ(one.CurrentInstance(), &instance);
  one.SetEditMode(1);
  EXPECT_FALSE(one.Options() & UIPhraseEditor::kOptEditedList);
  EXPECT_EQ(one.CurrentInstance(), nullptr);

  Composition composition;
  Track* first = AddTrackWith(composition, {});
  Track* second = AddTrackWith(composition, {});
  // The first track added supplies the row height, bottom note and vertical offset in turn. The
  // second track's different values prove that a later track does not overwrite them.
  first->tailA = 12.0f;
  first->tailB = 40;
  first->tailC = 3;
  second->tailA = 20.0f;
  second->tailB = 10;
  UIPhraseEditor editor(nullptr, 0, 1);
  editor.AddTrack(first);
  editor.AddTrack(second);
  EXPECT_FLOAT_EQ(editor.Geometry().UserRowHeight(), 12.0f);
  EXPECT_EQ(editor.Geometry().UserBottomNote(), 40);
  EXPECT_EQ(editor.Geometry().VerticalOffset(), 3);
  second->SetMarked(true);
  EXPECT_EQ(editor.CurrentTrack(), second);
}

// The same instance is added twice, and both entries are kept. Even with the owning option set,
// neither clearing the list nor destroying the editor may delete it, because the unique_ptr
// outside the inner scope does so.
TEST(PhraseEditorView, ClearingOwnedInstancesDeletesNothing) {
  auto a = std::make_unique<PhraseInstance>();
  {
    UIPhraseEditor editor(nullptr, UIPhraseEditor::kOptOwnsInstances, 1);
    editor.AddPhraseInstance(a.get());
    editor.AddPhraseInstance(a.get());
    EXPECT_EQ(editor.PhraseInstanceAt(1), a.get());
    EXPECT_EQ(editor.PhraseInstanceAt(2), nullptr);
    editor.ClearPhrases();
  }
  // Still ours (the address sanitizer sees a double delete otherwise).
  a->SetPos(3);
  EXPECT_EQ(a->GetPos(), 3);
}

}  // namespace
