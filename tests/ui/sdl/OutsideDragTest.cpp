// A file list dragged off the program's windows goes on as an X drag: a real
// window on the tests' private X server, the pointer's events fed to the
// window's event handling, and another client's window that takes the drop.

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "framework/app/PMessage.h"
#include "tests/ui/sdl/SdlEvents.h"
#include "tests/ui/sdl/XvfbWindows.h"
#include "tests/ui/support/UIColorFill.h"
#include "ui/window/UIDragDrop.h"
#include "ui/window/UIEvents.h"
#include "ui/window/UISDLWindow.h"
// Last: it brings the X headers, whose None and Bool are macros.
#include "tests/framework/app/JoinOnExit.h"
#include "tests/platform/display/XdndTargetClient.h"

namespace {

using OutsideDrag = XvfbWindowFixture;

TEST_F(OutsideDrag, AFileListDroppedOnAnotherProgramsWindowReachesIt) {
  InChild([this] {
    // The other program's window lies at (300, 200), away from ours.
    DropTargetClient client(fDisplay, 300, 200);
    std::thread target([&] { client.Run(); });
    JoinOnExit joined(target);
    ASSERT_NE(client.WaitReady(), 0u);
    auto* window = new UISDLWindow(PRect(10, 10, 170, 110), "drag", "Drag", 1, 0x30, nullptr);
    ASSERT_TRUE(window->IsAlive());
    window->SetRootView(new UIColorFill(0xff808080), false, true, false);
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(window->NativeWindow(), &wx, &wy);

    PMessage files(kDropFilesWhat);
    files.AddString("file", "/tmp/dragged one.txt");
    files.AddString("file", "/tmp/tracks/2.mid");
    ASSERT_TRUE(UIDragSession::Begin(window, &files));
    // The pointer leaves the window with the button held, crosses the
    // other window and is released there.
    DispatchEvent(PointerEvent(window, SDL_MOUSEMOTION, 40, 40));
    DispatchEvent(PointerEvent(window, SDL_MOUSEMOTION, 400 - wx, 300 - wy));
    DispatchEvent(PointerEvent(window, SDL_MOUSEMOTION, 420 - wx, 310 - wy));
    DispatchEvent(PointerEvent(window, SDL_MOUSEBUTTONUP, 420 - wx, 310 - wy));
    target.join();
    EXPECT_FALSE(UIDragSession::IsActive());
    EXPECT_GE(client.positions, 1);
    EXPECT_EQ(client.received, "file:///tmp/dragged%20one.txt\r\nfile:///tmp/tracks/2.mid\r\n");
  });
}

}  // namespace
