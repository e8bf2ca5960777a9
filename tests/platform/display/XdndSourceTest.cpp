/*
 * Drives the dragging side of X drag and drop against a second client in the same process. The
 * test thread moves and drops through an XdndSource while a DropTargetClient serves its window on
 * another thread. WaitReady() has to return before the first move, and the client's results are
 * read after the join, since no lock guards them.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/display/XdndSource.h"
#include "tests/ui/sdl/XvfbFixture.h"
// Last: it brings the X headers, whose None and Bool are macros.
#include "tests/framework/app/JoinOnExit.h"
#include "tests/platform/display/XdndTargetClient.h"

namespace {

TEST(XdndUris, PathsBecomeEscapedFileUris) {
  // Escaping works on UTF-8 bytes: ü is C3 BC and becomes %C3%BC, while slashes and the dot stay.
  EXPECT_EQ(platform::FileUri("/tmp/a b/ü#1%.txt"), "file:///tmp/a%20b/%C3%BC%231%25.txt");
  EXPECT_EQ(platform::UriList({"/x", "/y z"}), "file:///x\r\nfile:///y%20z\r\n");
}

using XdndSourceTest = XvfbFixture;

TEST_F(XdndSourceTest, ADropOnAnotherProgramsWindowHandsItTheUriList) {
  DropTargetClient client(fDisplay);
  std::thread target([&] { client.Run(); });
  JoinOnExit joined(target);
  const Window w = client.WaitReady();
  ASSERT_NE(w, 0u);
  std::unique_ptr<platform::XdndSource> source = platform::XdndSource::Open(fDisplay.c_str());
  ASSERT_NE(source, nullptr);
  source->Begin({"/tmp/one file.txt", "/tmp/tracks/ü.mid"});
  // Outside the window: no target.
  source->Move(20, 20);
  EXPECT_EQ(source->TargetWindow(), 0u);
  // The client's window starts at (100, 100) and is 400 by 300, so this point is inside it.
  source->Move(200, 200);
  EXPECT_EQ(source->TargetWindow(), w);
  source->Move(210, 220);
  EXPECT_TRUE(source->Drop());
  target.join();
  EXPECT_EQ(client.entered_version, 5);
  EXPECT_TRUE(client.offered_type);
  EXPECT_GE(client.positions, 1);
  EXPECT_EQ(client.received, "file:///tmp/one%20file.txt\r\nfile:///tmp/tracks/%C3%BC.mid\r\n");
}

TEST_F(XdndSourceTest, LeavingTheWindowTellsIt) {
  DropTargetClient client(fDisplay);
  // Set before the thread starts, as Run() reads it without the lock. Left false, Run() would keep
  // waiting for events after the leave and the join would hang.
  client.stop_after_leave = true;
  std::thread target([&] { client.Run(); });
  JoinOnExit joined(target);
  ASSERT_NE(client.WaitReady(), 0u);
  std::unique_ptr<platform::XdndSource> source = platform::XdndSource::Open(fDisplay.c_str());
  ASSERT_NE(source, nullptr);
  source->Begin({"/tmp/x"});
  source->Move(150, 150);
  source->Move(5, 5);  // off the window: it is left
  EXPECT_EQ(source->TargetWindow(), 0u);
  EXPECT_FALSE(source->Drop(200));
  target.join();
  EXPECT_EQ(client.leaves, 1);
  EXPECT_TRUE(client.received.empty());
}

}  // namespace
