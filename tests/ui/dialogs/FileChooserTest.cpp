/*
 * Checks the file dialogs at three levels: the functions that turn filter texts and mode words
 * into file types and dialog kinds, UIFileChooser's listing and choosing, and UIFilePanel's
 * running of a dialog on its own looper. The chooser tests work on real files in a temporary
 * folder made afresh for each test. They follow one path: SetFolder() fills the list, Select(),
 * SetName() or Activate() picks, Confirm() gives the outcome and Result() the path. The panel test
 * puts its own function in place of the dialog through a static setter, and clears it at the end.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "tests/framework/app/Eventually.h"
#include "ui/dialogs/UIFileChooser.h"
#include "ui/dialogs/UIFilePanel.h"
#include "tests/platform/TemporaryFolder.h"

namespace {

// A temporary folder with a few files and folders, removed at the end.
class ChooserFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() replaces the end of the template in place, so it needs a writable string, and the
    // folder's real name is known only after the call.
    std::string pattern = TemporaryFolderTemplate("quorl-chooser-");
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // The mixed case tests matching and order, "notes" has no extension, and ".hidden" must stay
    // out of the listings.
    for (const char* name : {"b.txt", "A.sf2", "c.SF2", "notes", ".hidden"})
      std::ofstream(root_ + "/" + name) << name;
    std::filesystem::create_directory(root_ + "/Sub");
    std::filesystem::create_directory(root_ + "/alpha");
    std::ofstream(root_ + "/Sub/inner.sf2") << "x";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // The entries in list order, folders marked with a trailing "/", so that one comparison checks
  // order, filtering and kind together.
  static std::vector<std::string> Names(const UIFileChooser& chooser) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < chooser.CountEntries(); i++)
      names.push_back(chooser.EntryAt(i).name + (chooser.EntryAt(i).folder ? "/" : ""));
    return names;
  }

  std::string root_;
};

// The text is cut at each ':' and the pieces are taken two by two, name then pattern: four pieces
// give two types, while three give one and leave a name over.
TEST(FileTypes, FilterTextsGiveNamePatternPairs) {
  struct Case {
    const char* filter;
    std::vector<std::pair<std::string, std::string>> types;
  };
  const Case cases[] = {
      {"All Files:*.*", {{"All Files", "*.*"}}},
      {"Theme Files (*.QuTheme):*.QuTheme:All Files:*.*",
       {{"Theme Files (*.QuTheme)", "*.QuTheme"}, {"All Files", "*.*"}}},
      // A last name without a pattern is dropped.
      {"Soundfont Files (*.sf2):*.sf2:Orphan", {{"Soundfont Files (*.sf2)", "*.sf2"}}},
      {"Soundfont Files (*.sf2):*.sf2:", {{"Soundfont Files (*.sf2)", "*.sf2"}}},
      // Without ':' there is no file type at all.
      {"All Files", {}},
      {"", {}},
      {nullptr, {}},
  };
  for (const auto& c : cases) {
    std::vector<UIFileType> types = ParseFileTypes(c.filter);
    // Stops here on a wrong count, since the loop below indexes the expected list by the parsed
    // one's size. A null filter is printed as text because streaming a null char pointer is
    // undefined.
    ASSERT_EQ(types.size(), c.types.size()) << (c.filter ? c.filter : "(null)");
    for (size_t i = 0; i < types.size(); i++) {
      EXPECT_STREQ(types[i].name.Text(), c.types[i].first.c_str());
      EXPECT_STREQ(types[i].pattern.Text(), c.types[i].second.c_str());
    }
  }
  std::string many;
  // Builds "T0:*.0:T1:*.1:" and so on up to T9. With the limit of eight the pairs T0 to T7 remain,
  // so the last name is T7.
  for (int i = 0; i < 10; i++) many += "T" + std::to_string(i) + ":*." + std::to_string(i) + ":";
  std::vector<UIFileType> types = ParseFileTypes(many.c_str());
  ASSERT_EQ(types.size(), size_t(kMaxFileTypes)) << "pairs beyond eight are ignored";
  EXPECT_STREQ(types.back().name.Text(), "T7");
}

// Case is ignored, ';' separates alternatives and a space after it does not count. "*.*" also
// takes names without a dot, whereas an empty pattern takes nothing.
TEST(FileTypes, PatternsMatchLikeTheDialogs) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*.*", "notes", true},  // every file, dot or not
      {"*.*", "a.b", true},
      {"*.sf2", "A.SF2", true},
      {"*.sf2", "a.sf", false},
      {"*.jpg;*.png", "x.png", true},
      {"*.jpg; *.png", "x.png", true},
      {"*.jpg;*.png", "x.gif", false},
      {"", "x", false},
  };
  for (const auto& c : cases) {
    UIFileType type{"t", c.pattern};
    EXPECT_EQ(MatchesFileType(type, c.name), c.match) << c.pattern << " " << c.name;
  }
}

// The rows fit these bit tests, in this order: 4 without 2 gives a folder, then 1 gives save, then
// 8 gives several files, and the rest open one file. So 5 (4+1) is a folder though it is odd,
// while 7 (4+2+1) is a save.
TEST(FileTypes, ModeWordsPickTheDialog) {
  struct Case {
    int32_t mode;
    UIFileDialogKind kind;
  };
  const Case cases[] = {
      {0, UIFileDialogKind::kOpenFile}, {1, UIFileDialogKind::kSaveFile},
      {4, UIFileDialogKind::kFolder},   {5, UIFileDialogKind::kFolder},
      {12, UIFileDialogKind::kFolder},  {6, UIFileDialogKind::kOpenFile},
      {7, UIFileDialogKind::kSaveFile}, {8, UIFileDialogKind::kOpenFiles},
      {9, UIFileDialogKind::kSaveFile}, {14, UIFileDialogKind::kOpenFiles},
  };
  for (const auto& c : cases) EXPECT_EQ(FileDialogKindForMode(c.mode), c.kind) << c.mode;
}

TEST_F(ChooserFolder, ListsFoldersFirstThenFilesOfTheType) {
  UIFileChooser chooser(UIFileDialogKind::kOpenFile, ParseFileTypes("SF2:*.sf2:All Files:*.*"));
  ASSERT_EQ(chooser.SetFolder((root_ + "/").c_str()), 0);
  EXPECT_EQ(chooser.Folder(), root_.c_str()) << "shown without the trailing separator";
  // The pattern filters files only, so both folders stay. "alpha" comes before "Sub" because the
  // order ignores case; by byte values the capital S would come first.
  EXPECT_EQ(Names(chooser), (std::vector<std::string>{"alpha/", "Sub/", "A.sf2", "c.SF2"}));
  // A new type lists the current folder again at once, with no second SetFolder().
  chooser.SetTypeIndex(1);
  EXPECT_EQ(Names(chooser),
            (std::vector<std::string>{"alpha/", "Sub/", "A.sf2", "b.txt", "c.SF2", "notes"}));
  UIFileChooser folders(UIFileDialogKind::kFolder, ParseFileTypes("All Files:*.*"));
  ASSERT_EQ(folders.SetFolder(root_.c_str()), 0);
  EXPECT_EQ(Names(folders), (std::vector<std::string>{"alpha/", "Sub/"}));
  // No type at all (a filter without ':'): every file.
  UIFileChooser plain(UIFileDialogKind::kOpenFile, ParseFileTypes("All Files"));
  ASSERT_EQ(plain.SetFolder(root_.c_str()), 0);
  // Two folders and four files; ".hidden" is left out even when there is no pattern.
  EXPECT_EQ(plain.CountEntries(), 6);
  // A folder that cannot be listed changes nothing.
  EXPECT_LT(plain.SetFolder((root_ + "/missing").c_str()), 0);
  EXPECT_EQ(plain.Folder(), root_.c_str());
  EXPECT_EQ(plain.CountEntries(), 6);
}

TEST_F(ChooserFolder, ChoosesOneFileSeveralFilesAFolderAndASaveName) {
  const auto types = ParseFileTypes("All Files:*.*");
  {
    UIFileChooser chooser(UIFileDialogKind::kOpenFile, types);
    ASSERT_EQ(chooser.SetFolder(root_.c_str()), 0);
    EXPECT_EQ(chooser.Confirm(), UIFileChooser::Outcome::kNothing) << "nothing selected";
    EXPECT_EQ(chooser.Activate(chooser.IndexOf("Sub")), UIFileChooser::Outcome::kEnteredFolder);
    EXPECT_EQ(chooser.Folder(), (root_ + "/Sub").c_str());
    // The index is looked up anew because entering the folder replaced the list that earlier
    // indexes referred to.
    EXPECT_EQ(chooser.Activate(chooser.IndexOf("inner.sf2")), UIFileChooser::Outcome::kChosen);
    EXPECT_EQ(chooser.Result(), (root_ + "/Sub/inner.sf2").c_str());
  }
  {
    UIFileChooser chooser(UIFileDialogKind::kOpenFiles, types);
    ASSERT_EQ(chooser.SetFolder(root_.c_str()), 0);
    // Selected out of list order on purpose: the result must follow the list, not the order of the
    // clicks.
    for (const char* name : {"notes", "A.sf2", "b.txt", "alpha"})
      chooser.Select(chooser.IndexOf(name), true);
    chooser.Select(chooser.IndexOf("alpha"), true);  // toggled off again
    ASSERT_EQ(chooser.Confirm(), UIFileChooser::Outcome::kChosen);
    EXPECT_EQ(std::string(chooser.Result().Text()),
              root_ + "/A.sf2\n" + root_ + "/b.txt\n" + root_ + "/notes\n")
        << "three paths, each followed by a line feed, in list order";
  }
  {
    UIFileChooser chooser(UIFileDialogKind::kFolder, types);
    ASSERT_EQ(chooser.SetFolder(root_.c_str()), 0);
    chooser.Select(chooser.IndexOf("alpha"), false);
    ASSERT_EQ(chooser.Confirm(), UIFileChooser::Outcome::kChosen);
    EXPECT_EQ(chooser.Result(), (root_ + "/alpha").c_str());
    // A fresh chooser, so that no selection is left and Confirm() falls back to the folder being
    // shown.
    UIFileChooser current(UIFileDialogKind::kFolder, types);
    ASSERT_EQ(current.SetFolder(root_.c_str()), 0);
    ASSERT_EQ(current.Confirm(), UIFileChooser::Outcome::kChosen) << "the folder shown";
    EXPECT_EQ(current.Result(), root_.c_str());
  }
  {
    UIFileChooser chooser(UIFileDialogKind::kSaveFile, types);
    ASSERT_EQ(chooser.SetFolder(root_.c_str()), 0);
    EXPECT_EQ(chooser.Confirm(), UIFileChooser::Outcome::kNothing) << "no name";
    // A save name must be a plain leaf: one with a separator, or one that means the folder itself
    // or its parent, is refused and nothing is chosen.
    for (const char* bad : {"a/b", ".", ".."}) {
      chooser.SetName(bad);
      EXPECT_EQ(chooser.Confirm(), UIFileChooser::Outcome::kNothing) << bad;
    }
    chooser.SetName("new.QuTheme");
    ASSERT_EQ(chooser.Confirm(), UIFileChooser::Outcome::kChosen);
    EXPECT_EQ(chooser.Result(), (root_ + "/new.QuTheme").c_str());
    EXPECT_FALSE(std::filesystem::exists(root_ + "/new.QuTheme")) << "choosing writes nothing";
  }
  {
    UIFileChooser chooser(UIFileDialogKind::kSaveFile, types);
    ASSERT_EQ(chooser.SetFolder(root_.c_str()), 0);
    chooser.Select(chooser.IndexOf("b.txt"), false);
    EXPECT_STREQ(chooser.Name().Text(), "b.txt") << "a selected file proposes its name";
    // An existing file takes two steps: Confirm() only asks, and the choice stands once
    // ConfirmOverwrite() is called.
    EXPECT_EQ(chooser.Confirm(), UIFileChooser::Outcome::kAskOverwrite);
    EXPECT_FALSE(chooser.IsChosen());
    chooser.ConfirmOverwrite();
    EXPECT_EQ(chooser.Result(), (root_ + "/b.txt").c_str());
    UIFileChooser into(UIFileDialogKind::kSaveFile, types);
    ASSERT_EQ(into.SetFolder(root_.c_str()), 0);
    into.SetName("Sub");
    EXPECT_EQ(into.Confirm(), UIFileChooser::Outcome::kEnteredFolder) << "a folder's name opens it";
    EXPECT_EQ(into.Folder(), (root_ + "/Sub").c_str());
    EXPECT_TRUE(into.GoUp());
    EXPECT_EQ(into.Folder(), root_.c_str());
  }
}

// Waits (in real time) until the panel's dialog has ended.
void AwaitPanel(UIFilePanel& panel) {
  // The dialog runs on another thread after Show(), so its results may be read only once it has
  // ended. The time limit turns a dialog that hangs into a failed test.
  ASSERT_TRUE(Eventually([&] { return !panel.IsRunning(); }, kWaitLimitMs));
}

TEST(FilePanel, CompletionRunsOnItsOwnLooperOnlyAfterConfirmation) {
  struct Seen {
    std::mutex mutex;
    std::vector<std::string> threads;
    int calls = 0;
  } seen;
  // The dialog function captures both by reference and reads them on the looper's thread, so they
  // are changed only while no dialog is running.
  std::string answer;
  int32_t code = -1;
  UIFilePanel::SetDialogFunction([&](UIFilePanel* panel, PString* result) {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    std::lock_guard<std::mutex> guard(seen.mutex);
    seen.threads.push_back(name);
    result->SetTo(answer.c_str());
    return code;
  });
  // The completion takes the same non-recursive mutex as the dialog function, which works because
  // that function has returned and released it by then.
  UIFilePanel panel(0, "/tmp", "", "Load Theme", [&](UIFilePanel* p) {
    std::lock_guard<std::mutex> guard(seen.mutex);
    seen.calls++;
  });
  panel.SetFilter("All Files:*.*");
  // Cancelled: no completion, nothing changed.
  answer = "/tmp/ignored";
  code = -1;
  ASSERT_TRUE(panel.Show(nullptr));
  AwaitPanel(panel);
  EXPECT_EQ(seen.calls, 0);
  EXPECT_EQ(panel.ResultCode(), -1);
  EXPECT_STREQ(panel.Path().Text(), "") << "a cancelled dialog changes nothing";
  // Confirmed: the completion once, on the dialog's looper.
  answer = "/tmp/themes/Dark.QuTheme";
  code = 0;
  ASSERT_TRUE(panel.Show(nullptr));
  AwaitPanel(panel);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(panel.ResultCode(), 0);
  EXPECT_STREQ(panel.Path().Text(), "/tmp/themes/Dark.QuTheme");
  EXPECT_STREQ(panel.ResultFolder().Text(), "/tmp/themes");
  EXPECT_STREQ(panel.ResultLeaf().Text(), "Dark.QuTheme");
  // Cancelled again: the earlier choice stays.
  code = -1;
  answer = "/tmp/other";
  // RunNow() hands back the code itself, so there is nothing to wait for.
  EXPECT_EQ(panel.RunNow(), -1);
  EXPECT_STREQ(panel.Path().Text(), "/tmp/themes/Dark.QuTheme");
  EXPECT_EQ(seen.calls, 1) << "RunNow never completes";
  {
    std::lock_guard<std::mutex> guard(seen.mutex);
    // Two Show() calls and one RunNow() make three runs; only the two from Show() must be on the
    // panel's looper.
    ASSERT_EQ(seen.threads.size(), 3u);
    EXPECT_EQ(seen.threads[0], "filepanell");
    EXPECT_EQ(seen.threads[1], "filepanell");
  }
  // The setter is static and the function refers to this test's locals, so it must not outlive
  // them.
  UIFilePanel::SetDialogFunction(nullptr);
}

}  // namespace
