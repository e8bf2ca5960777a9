/*
 * Checks the small shell helpers for file type names, null text, folder arguments and clipboard
 * text by calling them directly. Two of the tests change state of the whole process, the working
 * folder and the clipboard writer, and reset it before they return.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "filemanager/operations/ShellUtilities.h"
#include "filemanager/operations/TempFolder.h"

TEST(ShellUtilities, TypeNames) {
  EXPECT_EQ(GetShellTypeName("/x/archive.quorlzz"), "QUORLZZ File");
  EXPECT_EQ(GetShellTypeName("Makefile-without-ext"), "File");
  EXPECT_EQ(GetShellTypeName(".hidden"), "File");
  // The next check needs the shared MIME database. "TXT File" is the fallback built from the
  // extension, so its appearance means that there is no database to ask.
  if (GetShellTypeName("a.txt") == "TXT File") GTEST_SKIP() << "no shared MIME database installed";
  EXPECT_EQ(GetShellTypeName("/notes/a b.txt"), "plain text document");
}

TEST(ShellUtilities, TextOrEmpty) {
  EXPECT_STREQ(TextOrEmpty(nullptr), "");
  EXPECT_STREQ(TextOrEmpty("x"), "x");
}

TEST(ShellUtilities, PathFromArguments) {
  TempFolder dir;
  std::filesystem::create_directories(dir.path() / "my folder");
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  struct Case {
    std::vector<const char*> args;
    status_t result;
    std::string path;
  };
  // Arguments with a leading dash are passed over, quotes around a name are dropped, and a
  // relative name is resolved against the working folder, hence the chdir above.
  const Case cases[] = {
      {{"quorl", "-debug", "\"my folder\""}, kOk, dir / "my folder"},
      {{"quorl", "my folder"}, kOk, dir / "my folder"},
      {{"quorl", "--x", dir.path().c_str()}, kOk, dir.path().string()},
      {{"quorl", "missing"}, kError, ""},
      {{"quorl", "-a", "-b"}, kError, ""},
      {{"quorl"}, kError, ""},
  };
  for (const Case& c : cases) {
    PStringList args;
    for (const char* a : c.args) args.AddItem(new PString(a));
    PString path;
    EXPECT_EQ(PathFromArguments(args, path), c.result) << c.args.back();
    if (c.result == kOk) {
      EXPECT_EQ(std::string(path.Text()), c.path);
    }
  }
  ASSERT_EQ(chdir(saved), 0);
  PString own;
  ShellItemFromCommandLine(own);  // the test program's own arguments: no crash, any answer
}

// The operations reach no display: a copy goes to the writer the
// application sets (which hands it to the display's main thread), from any
// thread, and without one it goes nowhere.
TEST(ShellUtilities, ClipboardTextGoesToTheWriterFromAnyThread) {
  std::mutex mutex;
  std::vector<std::string> written;
  // The writer refers to two locals, so it must be unset before they go out of scope.
  SetClipboardWriter([&](const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    written.push_back(text);
  });
  std::thread worker([] { CopyTextToClipboard("/home/ü/a b.txt"); });
  // Joining first fixes the order of the two entries compared below.
  worker.join();
  CopyTextToClipboard(nullptr);
  EXPECT_EQ(written, (std::vector<std::string>{"/home/ü/a b.txt", ""}));
  SetClipboardWriter(nullptr);
  CopyTextToClipboard("nowhere");
  EXPECT_EQ(written.size(), 2u);
}
