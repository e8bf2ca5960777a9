#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "framework/app/PClock.h"
#include "framework/app/PThread.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"
#include "tests/framework/app/ThreadState.h"
#include "tests/music/views/EditorFixtures.h"
#include "tests/ui/support/TestWindow.h"

namespace {

// 400 x 200, notes 50 to 70, rows fitted (9 px).
struct Rows {
  Rows() : phrase(MakePhrase(0, 1024, {{0, 256, 50}, {256, 256, 70}})) {
    editor.SetFrame(PRect(0, 0, 400, 200));
    editor.SetFixedHeight(200);
    editor.SetVisibleTickRange(0, 1024);
    editor.AddPhraseInstance(phrase.get());
    editor.FitNoteRange();
  }
  float Middle() const { return editor.NoteAtYFraction(100, false); }
  std::unique_ptr<PhraseInstance> phrase;
  UIPhraseEditor editor{nullptr, 0, 2};
};

// Each pointer state for one 40-ms poll of the drag loops (four reads).
std::vector<TestWindow::PointerState> Held(const std::vector<TestWindow::PointerState>& states) {
  std::vector<TestWindow::PointerState> out;
  for (const auto& state : states)
    for (int i = 0; i < 4; i++) out.push_back(state);
  return out;
}

TEST(PhraseEditorVertical, ZoomStepsKeepTheMiddleNote) {
  Rows rows;
  ASSERT_EQ(rows.editor.Geometry().RowHeight(), 9);
  for (int32_t steps : {1, 1, 3, -1, -4, -2}) {
    const float middle = rows.Middle();
    const float before = rows.editor.Geometry().RowHeight();
    rows.editor.ZoomRows(steps);
    rows.editor.FitNoteRange();
    const float expected = std::clamp(before + float(steps), 3.0f, 16.0f);
    EXPECT_EQ(rows.editor.Geometry().RowHeight(), expected) << steps;
    EXPECT_EQ(std::floor(rows.Middle()), std::floor(middle)) << steps;
  }
  // The minimum holds.
  rows.editor.ZoomRows(-20);
  EXPECT_EQ(rows.editor.Geometry().RowHeight(), 3);
  rows.editor.Geometry().SetMinRowHeight(0);
  for (float expected : {2.0f, 1.0f, 0.5f, 0.25f, 0.2f, 0.2f}) {
    rows.editor.ZoomRows(-1);
    EXPECT_EQ(rows.editor.Geometry().UserRowHeight(), expected);
  }
  for (float expected : {0.25f, 0.5f, 1.0f, 2.0f}) {
    rows.editor.ZoomRows(1);
    EXPECT_EQ(rows.editor.Geometry().UserRowHeight(), expected);
  }
}

TEST(PhraseEditorVertical, ScrollingStopsAtBothEnds) {
  Rows rows;
  UIPhraseEditor& e = rows.editor;
  // A part row: the offset carries the pixels.
  e.ScrollByPixels(4);
  EXPECT_EQ(e.Geometry().UserBottomNote(), 51);
  EXPECT_EQ(e.Geometry().VerticalOffset(), 5);
  e.ScrollByPixels(-4);
  EXPECT_EQ(e.Geometry().UserBottomNote(), 50);
  EXPECT_EQ(e.Geometry().VerticalOffset(), 0);
  e.ScrollByPixels(-9 * 60);
  EXPECT_EQ(e.Geometry().UserBottomNote(), 0);
  EXPECT_EQ(e.Geometry().VerticalOffset(), 0);
  e.ScrollByPixels(9 * 200 + 4);
  EXPECT_EQ(e.Geometry().UserBottomNote(), 96);
  EXPECT_EQ(e.Geometry().VerticalOffset(), 0);
  e.ScrollByRows(-200);
  EXPECT_EQ(e.Geometry().UserBottomNote(), 0);
  e.ScrollByRows(500);
  EXPECT_EQ(e.Geometry().UserBottomNote(), 96);
  e.ScrollByRows(-6);
  EXPECT_EQ(e.Geometry().UserBottomNote(), 90);
  e.FitNoteRange();
  EXPECT_EQ(e.Geometry().BottomNote(), 90);
}

TEST(PhraseEditorVertical, WheelSpeedAndZoom) {
  PVirtualClock clock;
  PScopedClock scoped(&clock);
  Rows rows;
  UIPhraseEditor& e = rows.editor;
  // Delta 0 counts as up: zoom in with Ctrl or Alt.
  e.MouseWheel(PPoint(50, 50), 0, 2);
  EXPECT_EQ(e.Geometry().RowHeight(), 10);
  e.MouseWheel(PPoint(50, 50), -1, 4);
  EXPECT_EQ(e.Geometry().RowHeight(), 9);
  // Without: the speed rises by 4, not again within 12 ms.
  e.MouseWheel(PPoint(50, 50), 0, 0);
  EXPECT_EQ(e.MouseState().Wheel().Speed(), 4);
  clock.Advance(11999);
  e.MouseWheel(PPoint(50, 50), 1, 0);
  EXPECT_EQ(e.MouseState().Wheel().Speed(), 4);
  clock.Advance(1);
  e.MouseWheel(PPoint(50, 50), -1, 0);
  EXPECT_EQ(e.MouseState().Wheel().Speed(), 0);
  PhraseEditorWheelInvert = 1;
  clock.Advance(12000);
  e.MouseWheel(PPoint(50, 50), 1, 0);
  EXPECT_EQ(e.MouseState().Wheel().Speed(), -4);
  PhraseEditorWheelInvert = 0;
  for (int i = 0; i < 2; i++) {
    clock.Advance(12000);
    e.MouseWheel(PPoint(50, 50), 1, 0);
  }
  EXPECT_EQ(e.MouseState().Wheel().Speed(), 4);
  // Steps of 4 px (9-px rows) up to note 96, where a step changes nothing
  // and resets the accelerator.
  const auto position = [&] {
    return e.Geometry().BottomNote() * 9 - e.Geometry().VerticalOffset();
  };
  const int32_t start = position();
  ASSERT_TRUE(e.WheelScrollStep());
  EXPECT_EQ(position(), start + 4);
  int32_t steps = 1;
  while (e.WheelScrollStep() && steps < 1000) steps++;
  EXPECT_EQ(e.Geometry().UserBottomNote(), 96);
  EXPECT_EQ(e.Geometry().VerticalOffset(), 0);
  EXPECT_EQ(e.MouseState().Wheel().Speed(), 0);
}

TEST(PhraseEditorVertical, NameColumnDragScrollsAndZooms) {
  TestWindow window(400, 200);
  Rows rows;
  UIPhraseEditor* e = &rows.editor;
  e->SetWindow(&window);
  const int16_t bottom = e->Geometry().BottomNote();
  // Down 18 px in two moves: the rows follow (lower notes come in view).
  window.ScriptPointer(Held({{{10, 100}, 1}, {{10, 109}, 1}, {{10, 118}, 1}, {{10, 118}, 0}}));
  DriveModal(window, 40000, [&] { e->NameColumnPress(PPoint(10, 100), 1, 1); });
  EXPECT_EQ(e->Geometry().UserBottomNote(), bottom + 2);
  EXPECT_EQ(e->Geometry().BottomNote(), bottom + 2);
  // With Ctrl each move up zooms in by one step.
  SDL_SetModState(KMOD_LCTRL);
  window.ScriptPointer(Held({{{10, 100}, 1}, {{10, 90}, 1}, {{10, 80}, 1}, {{10, 80}, 0}}));
  DriveModal(window, 40000, [&] { e->NameColumnPress(PPoint(10, 100), 1, 1); });
  SDL_SetModState(KMOD_NONE);
  EXPECT_EQ(e->Geometry().RowHeight(), 11);
  // A double click gives the rows back to fitting.
  e->NameColumnPress(PPoint(10, 100), 1, 2);
  EXPECT_EQ(e->Geometry().UserBottomNote(), -1);
  EXPECT_EQ(e->Geometry().UserRowHeight(), -1.0f);
  EXPECT_EQ(e->Geometry().RowHeight(), 9);
  EXPECT_EQ(e->Geometry().BottomNote(), 50);
  // A wheel step while the lock is bound to another thread waits for the
  // next one instead of running unlocked; at rest a step moves nothing.
  window.Locker().SetOwner(kNoThreadsId);
  EXPECT_TRUE(e->WheelScrollStep());
  EXPECT_EQ(e->Geometry().UserBottomNote(), -1);
  window.Locker().SetOwner(0);
  e->WheelScrollStep();  // takes the fitted bottom as the user's
  EXPECT_FALSE(e->WheelScrollStep());
}

}  // namespace
