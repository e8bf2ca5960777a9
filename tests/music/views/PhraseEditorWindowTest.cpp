// The preview's piano roll in a real window on the tests' private X server.

#include <SDL.h>
#include <gtest/gtest.h>

#include <set>

#include "EditorFixtures.h"
#include "music/views/PhraseEditorPreview.h"
#include "music/views/UIPhraseEditor.h"
#include "tests/ui/sdl/XvfbWindows.h"
#include "tests/ui/support/TestWindow.h"
#include "ui/color/ColorManager.h"
#include "ui/view/UIColorFill.h"
#include "ui/window/UIMainLoop.h"
#include "ui/window/UISDLWindow.h"

namespace {

class PhraseEditorWindow : public XvfbWindowFixture {};

TEST_F(PhraseEditorWindow, ShowsThreeTracksOfAnImportedFile) {
  InChild([] {
    StartTestFonts();
    ColorManager::Init(nullptr, nullptr);
    Composition composition;
    // Note 60 is in all three tracks, 960 ticks long and starting at 0, 240 and 480, so from 480
    // to 960 the three overlap on one row.
    ImportInto(composition, MakeSmf({{{0, 960, 60}, {960, 960, 64}},
                                     {{240, 960, 60}, {1200, 480, 67}},
                                     {{480, 960, 60}, {960, 960, 64}}}));
    auto* window = new UISDLWindow(PRect(10, 10, 330, 250), "roll", "Piano roll", 1, 0x30, nullptr);
    ASSERT_TRUE(window->IsAlive());
    window->SetInitialSize(320, 240);
    auto* root = new UIColorFill(0xff303030);
    window->SetRootView(root, false, true, false);
    auto editor = NewPreviewPhraseEditor(nullptr, &composition, root);
    // release() ends the unique_ptr's ownership before the view joins the tree; the raw pointer is
    // kept for the second draw below.
    UIPhraseEditor* roll = editor.release();
    root->AddChild(roll);
    // 240 by 160 pixels, leaving 40 pixels of root on each side of the 320 by 240 window; the
    // comparison loops below scan exactly this area.
    roll->SetFrameDirect(PRect(40, 40, 280, 200));
    window->InvalidateAll();
    MainLoopState state;
    MainLoopPass(nullptr, state, false);
    PBitmap pixels = ReadBackWindow(window);
    WritePng(pixels, ArtifactPath("PhraseEditorWindow.png"));
    ASSERT_GT(pixels.width, 0);
    // The same editor drawn off screen at its frame gives the same picture.
    PBitmap expected;
    // As large as the window picture, so both are read at the same x and y without an offset.
    expected.Create(PRect(0, 0, float(pixels.width), float(pixels.height)), 4);
    roll->InvalidateLayout();
    roll->Draw(expected);
    std::set<uint32_t> colours;
    int32_t differing = 0;
    for (int32_t y = 40; y < 200; y++)
      for (int32_t x = 40; x < 280; x++) {
        // The mask drops the top byte, so a difference in alpha alone does not count.
        const uint32_t drawn = expected.PixelAt(x, y) & 0xffffff;
        colours.insert(drawn);
        if ((pixels.PixelAt(x, y) & 0xffffff) != drawn) differing++;
      }
    // Two blank pictures would also match; needing at least five colours rules that out.
    EXPECT_GT(colours.size(), 4u);  // rows, three tracks' notes, borders
    EXPECT_EQ(differing, 0);
  });
}

}  // namespace
