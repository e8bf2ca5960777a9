/*
 * Checks the table of known folders through KnownFolderAt and GetKnownFolderPath, by row number
 * and by id. The fixture builds a small home folder with a user-dirs file, and each test points
 * HOME and XDG_CONFIG_HOME into it before asking, so the answers come from that tree. Paths are
 * compared with fixed expectations, with the xdg-user-dir tool where it can be run, and with
 * platform::DocumentsFolder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "filemanager/model/KnownFolders.h"
#include "platform/ChildProcess.h"
#include "platform/UserFolders.h"
#include "tests/filemanager/model/ModelTempFolder.h"
#include "tests/platform/ScopedVariable.h"

namespace {

// Gives an empty string when the program isn't found or doesn't start, which the caller takes as a
// reason to skip. Trailing newlines and slashes are cut so that the output compares equal to a
// plain path: "/h/Docs Here/\n" becomes "/h/Docs Here".
std::string RunCommand(const std::vector<std::string>& argv) {
  std::string program = platform::FindProgram(argv[0]);
  if (program.empty()) return std::string();
  platform::CapturedProcess process;
  if (process.Start(program, std::vector<std::string>(argv.begin() + 1, argv.end())) != 0)
    return std::string();
  std::string output;
  process.Finish(20000, output);
  while (!output.empty() && (output.back() == '\n' || output.back() == '/')) output.pop_back();
  return output;
}

class KnownFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = temp_.MakeFolder("home");
    config_ = temp_.MakeFolder("home/.config");
    temp_.MakeFolder("home/Docs Here");
    temp_.MakeFolder("home/Tunes");
    temp_.MakeFolder("home/.local/share/fonts");
    // Videos names a folder that is deliberately not created, so a row can be tested whose entry
    // exists while its folder doesn't.
    ModelTempFolder::Write(config_ + "/user-dirs.dirs",
                           "# written by a test\n"
                           "XDG_DOCUMENTS_DIR=\"$HOME/Docs Here\"\n"
                           "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n"
                           "XDG_VIDEOS_DIR=\"$HOME/Missing\"\n");
  }
  // GoogleTest builds a new fixture for each test, so a test may rewrite the user-dirs file or
  // delete folders without affecting the others.
  ModelTempFolder temp_;
  std::string home_, config_;
};

TEST_F(KnownFoldersTest, DocumentsRowAgreesWithXdgUserDir) {
  ScopedVariable home("HOME", home_);
  ScopedVariable config("XDG_CONFIG_HOME", config_);
  ScopedVariable data("XDG_DATA_HOME", home_ + "/.local/share");
  PString id, path, display;
  ASSERT_TRUE(KnownFolderAt(19, &id, &path, &display));
  EXPECT_STREQ(display.Text(), "Documents");
  EXPECT_STREQ(id.Text(), "FOLDERID_Documents");
  EXPECT_EQ(std::string(path.Text()), home_ + "/Docs Here");
  std::string expected = RunCommand({"xdg-user-dir", "DOCUMENTS"});
  // Skipping leaves the test here, after the checks that don't need the tool have run.
  if (expected.empty()) GTEST_SKIP() << "xdg-user-dir is not installed";
  EXPECT_EQ(std::string(path.Text()), expected);
  EXPECT_EQ(std::string(GetKnownFolderPath("FOLDERID_Music").Text()),
            RunCommand({"xdg-user-dir", "MUSIC"}));
}

// The Special Folders row "Documents" is the folder the data folder goes
// into: ~/Documents when the user-dirs file names none (the user-dirs tool
// answers $HOME then), the file's folder when it names one.
TEST_F(KnownFoldersTest, DocumentsRowIsTheDataFoldersDocumentsFolder) {
  ScopedVariable home("HOME", home_);
  ScopedVariable config("XDG_CONFIG_HOME", config_);
  ScopedVariable variable("XDG_DOCUMENTS_DIR", nullptr);
  const struct {
    const char* user_dirs;  // null: no file
    bool documents_there;
    std::string expected;
  } cases[] = {
      {nullptr, true, home_ + "/Documents"},
      {"XDG_MUSIC_DIR=\"$HOME/Tunes\"\n", true, home_ + "/Documents"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Docs Here\"\n", true, home_ + "/Docs Here"},
      {nullptr, false, ""},  // not there: no row
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user_dirs ? c.user_dirs : "no user-dirs file");
    // SetUp and the previous case leave a file behind; it has to go first, or the cases with a
    // null text would still read it.
    std::filesystem::remove(config_ + "/user-dirs.dirs");
    if (c.user_dirs) ModelTempFolder::Write(config_ + "/user-dirs.dirs", c.user_dirs);
    // The folder also outlives a case, so both states are set explicitly; the last case relies on
    // the removal.
    if (c.documents_there)
      std::filesystem::create_directories(home_ + "/Documents");
    else
      std::filesystem::remove_all(home_ + "/Documents");
    PString id, path, display;
    // The call succeeds even when the folder is absent: the row keeps its name and only the path
    // is empty.
    ASSERT_TRUE(KnownFolderAt(19, &id, &path, &display));
    EXPECT_STREQ(display.Text(), "Documents");
    EXPECT_EQ(std::string(path.Text()), c.expected);
    if (c.documents_there) {
      EXPECT_EQ(std::string(path.Text()), platform::DocumentsFolder());
    }
    EXPECT_EQ(std::string(GetKnownFolderPath("FOLDERID_Documents").Text()), c.expected);
  }
}

TEST_F(KnownFoldersTest, RowsAndTheirPaths) {
  ScopedVariable home("HOME", home_);
  ScopedVariable config("XDG_CONFIG_HOME", config_);
  ScopedVariable data("XDG_DATA_HOME", home_ + "/.local/share");
  struct Case {
    int32_t index;
    bool found;
    const char* display;
    const char* id;
    // A std::string, unlike the other texts, because it is joined from home_ at run time.
    std::string path;
  };
  // Indexes -1 and 111 lie just outside the valid rows, 0 and 110 are the first and last.
  const Case cases[] = {
      {-1, false, "", "", ""},
      {111, false, "", "", ""},
      {0, true, "Account Pictures", "FOLDERID_AccountPictures", ""},
      {23, true, "Fonts", "FOLDERID_Fonts", home_ + "/.local/share/fonts"},
      {38, true, "Music", "FOLDERID_Music", home_ + "/Tunes"},
      {42, true, "OneDrive", "FOLDERID_OneDrive", ""},
      {49, true, "Profile", "FOLDERID_Profile", home_},
      {62, true, "GameExplorer", "FOLDERID_PublicGameTasks", ""},
      {75, true, "Retail Demo", "FOLDERID_RetailDemo", ""},  // no such folder here
      {94, true, "OneDrive", "FOLDERID_SkyDrive", ""},
      {106, true, "Programs", "FOLDERID_UserProgramFiles", ""},  // ~/.local/bin absent
      {108, true, "Videos", "FOLDERID_Videos", ""},              // named but missing on disk
      {110, true, "Windows", "FOLDERID_Windows", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    // Filled beforehand to show that a failed lookup leaves all three outputs as they were, and
    // that a successful one overwrites them, even with an empty path.
    PString id("untouched"), path("untouched"), display("untouched");
    EXPECT_EQ(KnownFolderAt(c.index, &id, &path, &display), c.found);
    if (!c.found) {
      EXPECT_STREQ(id.Text(), "untouched");
      EXPECT_STREQ(path.Text(), "untouched");
      EXPECT_STREQ(display.Text(), "untouched");
      continue;
    }
    EXPECT_STREQ(display.Text(), c.display);
    EXPECT_STREQ(id.Text(), c.id);
    EXPECT_EQ(std::string(path.Text()), c.path);
  }
  // An unknown id and a null one both give empty text.
  EXPECT_STREQ(GetKnownFolderPath("FOLDERID_NoSuchThing").Text(), "");
  EXPECT_STREQ(GetKnownFolderPath(nullptr).Text(), "");
}

}  // namespace
