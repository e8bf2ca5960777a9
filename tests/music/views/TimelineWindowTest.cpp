// A timeline (header, ruler, editor, side column) in a real window on the
// tests' private X server.

#include <SDL.h>
#include <gtest/gtest.h>

#include "EditorFixtures.h"
#include "graphics/raster/Blits.h"
#include "music/views/detail/UITimeline.h"
#include "music/views/UITimelineRuler.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"
#include "tests/ui/sdl/XvfbWindows.h"
#include "tests/ui/support/TestWindow.h"
#include "tests/ui/support/UIColorFill.h"
#include "ui/color/ColorManager.h"
#include "ui/window/UIMainLoop.h"
#include "ui/window/UISDLWindow.h"

namespace {

constexpr uint32_t kSideColor = 0xff2a6f4e;
constexpr uint32_t kHeaderColor = 0xff7a4e9a;

class SideColumn : public UITimelineSideView {
 public:
  SideColumn() : UITimelineSideView(0, nullptr, 0, 0) {}
  void Draw(PBitmap& canvas) override { FillRect(canvas, Frame(), 0, kSideColor); }
};

class TimelineWindow : public XvfbWindowFixture {};

TEST_F(TimelineWindow, ShowsHeaderRulerEditorAndSideColumn) {
  InChild([] {
    StartTestFonts();
    ColorManager::Init(nullptr, nullptr);
    auto phrase = MakePhrase(0, 4096, {{0, 256, 60}, {512, 256, 64}, {1024, 512, 67}});
    auto* window =
        new UISDLWindow(PRect(10, 10, 490, 250), "timeline", "Timeline", 1, 0x30, nullptr);
    ASSERT_TRUE(window->IsAlive());
    window->SetInitialSize(480, 240);
    auto* root = new UIColorFill(0xff303030);
    window->SetRootView(root, false, true, false);
    auto* timeline = new UITimeline(0, 768);
    root->AddChild(timeline);
    timeline->SetFrameDirect(PRect(0, 0, 480, 240));
    auto* header = new UIColorFill(kHeaderColor);
    timeline->SetHeaderView(header);
    header->SetFrameDirect(PRect(0, 0, 480, 16));
    auto* editor = new UIPhraseEditor(nullptr,
                                      UIPhraseEditor::kOptNameColumn | UIPhraseEditor::kOptBorder |
                                          UIPhraseEditor::kOptBeatGrid | UIPhraseEditor::kOptCursor,
                                      1);
    editor->SetNameColumnWidth(32);
    timeline->AddChild(editor);
    editor->SetFrameDirect(PRect(0, 40, 480, 240));
    editor->SetVisibleTickRange(0, 4096);
    editor->SetNoteRange(70, 58);
    editor->Geometry().SetRowHeight(15);
    editor->SetFixedHeight(200);
    editor->Geometry().SetZoom(80);
    editor->AddPhraseInstance(phrase.get());
    timeline->SetEditor(editor);
    timeline->SetSideView(new SideColumn);
    window->InvalidateAll();
    MainLoopState state;
    for (int i = 0; i < 3; i++) MainLoopPass(nullptr, state, false);
    PBitmap pixels = ReadBackWindow(window);
    WritePng(pixels, ArtifactPath("TimelineWindow.png"));
    ASSERT_GE(pixels.width, 480);
    const uint32_t ticks = UITimelineRuler::RulerColor(UITimelineRuler::kRoleTicks) & 0xffffff;
    // The header on top. The side column is drawn with the timeline, before
    // its children: the editor's key column, drawn after it, covers it.
    EXPECT_EQ(pixels.PixelAt(200, 8) & 0xffffff, kHeaderColor & 0xffffff);
    EXPECT_NE(pixels.PixelAt(10, 100) & 0xffffff, 0x303030u);
    // Bar 2 starts 4 beats (320 px) right of the origin at 33 px, its line
    // from 4 px below the band's top to the editor.
    EXPECT_EQ(pixels.PixelAt(353, 30) & 0xffffff, ticks);
    EXPECT_EQ(pixels.PixelAt(353, 19) & 0xffffff,
              UITimelineRuler::RulerColor(UITimelineRuler::kRoleBackground) & 0xffffff);
    // The marker at tick 768: 240 px right of the origin, filled above its tip.
    EXPECT_EQ(pixels.PixelAt(273, 38) & 0xffffff,
              UITimelineRuler::RulerColor(UITimelineRuler::kRoleMarker) & 0xffffff);
    // The editor drew its notes below the band.
    int32_t colours = 0;
    uint32_t last = 0;
    for (int32_t x = 40; x < 470; x++) {
      const uint32_t p = pixels.PixelAt(x, 150) & 0xffffff;
      if (p != last) colours++;
      last = p;
    }
    EXPECT_GT(colours, 2);
  });
}

}  // namespace
