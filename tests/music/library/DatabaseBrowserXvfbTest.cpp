// The browser view in a real window on an X server started for the test.

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "LibraryFixture.h"
#include "framework/app/PThread.h"
#include "music/ui/DatabaseBrowserView.h"
#include "tests/ui/sdl/XvfbFixture.h"
#include "tests/ui/sdl/XvfbWindows.h"
#include "tests/ui/support/ControlKit.h"
#include "tests/ui/support/TestWindow.h"
#include "tests/ui/support/UIColorFill.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/UIScrolling.h"
#include "ui/window/UIMainLoop.h"
#include "ui/window/UISDLWindow.h"

namespace {

class BrowserXvfb : public XvfbWindowFixture {};

TEST_F(BrowserXvfb, ChordBrowserInARealWindow) {
  InChild([] {
    StartControlFonts();
    ColorManager::Init(nullptr, nullptr);
    LibraryFixture library;
    // The row check at the end needs a chord in a group called "Sevenths", and the fixture adds
    // its chords without a group, so one is moved there. FindRecord must find the chord, which
    // holds because the fixture adds "Major 7th" itself.
    library.chords.FindRecord("Major 7th")->physical_or_virtual_group_id =
        library.chords.GroupIndex("Sevenths");
    library.chords.SetGroupDisplayState(Database2::kGroupsOpen);
    auto* window = new UISDLWindow(PRect(10, 10, 410, 310), "browser", "Browser", 1, 0, nullptr);
    ASSERT_TRUE(window->IsAlive());
    window->SetInitialSize(400, 300);
    auto* root = new UIColorFill(0xff202020);
    window->SetRootView(root, false, true, false);
    auto* view =
        static_cast<DatabaseBrowserView*>(CreateDatabaseBrowser(&library.chords, 0, 0, nullptr));
    view->SetItemTemplate("{name}|{chordkind}", false);
    view->Refresh(nullptr, true);
    UIView* scroller = view->ScrollView();
    root->AddChild(scroller);
    // The scroller is sized by hand to the window's 400 by 300 before the loop runs, so the single
    // pass below paints the final arrangement.
    scroller->ComputePreferredSize();
    scroller->MoveTo(PPoint(0, 0), false);
    scroller->ResizeTo(400, 300, false);
    scroller->Layout(400, 300);
    window->Run();
    // The whole window is marked for repainting so that one pass of the loop draws the view before
    // the pixels are read back.
    window->InvalidateAll();
    MainLoopState state;
    MainLoopPass(nullptr, state, false);
    PBitmap pixels = ReadBackWindow(window);
    WritePng(pixels, ArtifactPath("database_browser_real_window.png"));
    int32_t grey = 0;
    // Searches right of x = 150 and leaves out the last 20 columns: in a read-back 400 pixels wide
    // that is x from 150 to 379. One matching pixel is enough.
    for (int32_t y = 0; y < pixels.height; y++)
      for (int32_t x = 150; x < pixels.width - 20; x++)
        if (PixelNear(pixels.PixelAt(x, y), DatabaseBrowserView::kSecondColumnColor, 8)) grey++;
    EXPECT_GT(grey, 0) << "the grey column on screen";
    EXPECT_TRUE(view->GroupRow("Sevenths") != nullptr);
  });
}

}  // namespace
