// The relay check over small planted windows: a window whose host methods
// do its own work passes, and each way a host method can only pass a call
// on to another part fails it; the program's own tree passes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "tests/app/ProgramProcess.h"

namespace {

namespace fs = std::filesystem;

// Serves twice: the script that Check runs comes from this tree, and the tree is itself the input
// of TheProgramsWindowHasNoRelay.
const fs::path kSource = QUORL_SOURCE_DIR;

using Files = std::map<std::string, std::string>;

// A window with two parts and a host interface for the first; its host
// methods answer from the window's own state. A case adds to the class
// body (`members`) and adds or replaces files.
Files PlantedWindow(const std::string& members = "") {
  // The keys are paths relative to the planted root. The texts are read by the script and not
  // compiled, so Tab, PString and TabList need no declaration. Several methods are near misses
  // that have to pass: CountTabs has a part's call only in a trailing comment, HasRows joins its
  // own tabs_ lookup to a part's answer, and Refresh decides on `again` before it calls rows_.
  return {
      {"filemanager/browser/PartHost.h",
       "#pragma once\n"
       "class PartHost {\n"
       " public:\n"
       "  virtual ~PartHost() = default;\n"
       "  virtual int CountTabs() const = 0;\n"
       "  virtual bool HasRows(Tab* tab) const = 0;\n"
       "  virtual void Refresh(Tab* tab, bool again) = 0;\n"
       "  virtual void FolderChanged(const PString& path) = 0;\n"
       "  virtual void WatchNames(Tab* tab) = 0;\n"
       "};\n"},
      {"filemanager/browser/BrowserWindow.h",
       "#pragma once\n"
       "#include \"filemanager/browser/PartHost.h\"\n"
       "class BrowserWindow : private PartHost {\n"
       " public:\n"
       "  void RefreshAll(Tab* tab) { rows_->Refresh(tab, true); }\n"
       " private:\n"
       "  int CountTabs() const override { return tabs_.Count(); }  // files_->Count()\n"
       "  bool HasRows(Tab* tab) const override {\n"
       "    return tabs_.IndexOf(tab) >= 0 && rows_->Has(tab);\n"
       "  }\n"
       "  void Refresh(Tab* tab, bool again) override;\n"
       "  void FolderChanged(const PString& path) override;\n"
       "  void WatchNames(Tab* tab) override { watched_.push_back(tab); }\n" +
           members +
           "  TabList tabs_;\n"
           "  std::vector<Tab*> watched_;\n"
           "  std::unique_ptr<RowPart> rows_;\n"
           "  std::unique_ptr<TreePart> tree_;\n"
           "};\n"},
      {"filemanager/browser/BrowserWindow.cpp",
       "#include \"filemanager/browser/BrowserWindow.h\"\n"
       "void BrowserWindow::Refresh(Tab* tab, bool again) {\n"
       "  if (!again) return;\n"
       "  rows_->Refresh(tab, again);\n"
       "}\n"
       "void BrowserWindow::FolderChanged(const PString& path) {\n"
       "  last_ = path;\n"
       "}\n"},
  };
}

// Runs the check over the tree; its exit code, and its output in *out.
int Check(const fs::path& root, std::string* out) {
  // The process id separates test programs running side by side, which would draw the same numbers
  // from an unseeded rand(); rand() separates the calls within one process. The log lies in the
  // temporary folder, outside the checked tree, so the check does not meet its own output.
  const std::string log = (fs::temp_directory_path() / ("quorl-relays-" + std::to_string(getpid()) +
                                                        "-" + std::to_string(rand()) + ".log"))
                              .string();
  const int code =
      RunLogged({"python3", (kSource / "scripts/check-part-relays.py").string(), root.string()},
                {"PATH=/usr/bin:/bin"}, log);
  std::ifstream in(log);
  *out = std::string(std::istreambuf_iterator<char>(in), {});
  fs::remove(log);
  return code;
}

// Writes the files into a fresh tree, checks it and removes it before returning, so *out is all
// that is left to explain a failure.
int CheckPlanted(const Files& files, std::string* out) {
  const fs::path root = fs::temp_directory_path() /
                        ("quorl-relays-" + std::to_string(getpid()) + "-" + std::to_string(rand()));
  for (const auto& [path, text] : files) {
    // An ofstream makes no folders, so they come first; for a folder that already exists the call
    // does nothing.
    fs::create_directories((root / path).parent_path());
    // The temporary stream closes at the end of this statement, so the whole text is on disk
    // before the script starts.
    std::ofstream(root / path) << text;
  }
  const int code = Check(root, out);
  fs::remove_all(root);
  return code;
}

TEST(RelayCheck, AWindowDoingItsOwnWorkPasses) {
  std::string out;
  EXPECT_EQ(CheckPlanted(PlantedWindow(), &out), 0) << out;
}

TEST(RelayCheck, TheProgramsWindowHasNoRelay) {
  std::string out;
  EXPECT_EQ(Check(kSource, &out), 0) << out;
}

// Each case changes one host method of the passing window, so the failure it expects can come only
// from that change.
TEST(RelayCheck, EveryWayOfPassingACallOnFails) {
  struct Case {
    const char* what;
    std::string members;  // added to the window's class body
    // Whole file texts by path, which take the place of the planted ones.
    Files replaced;
    const char* said;  // a part of the failure's line
  };
  const std::string header = "filemanager/browser/BrowserWindow.h";
  const std::string source = "filemanager/browser/BrowserWindow.cpp";
  Files planted = PlantedWindow();
  // Gives back the edited file alone and leaves `planted` as it was, so cases do not build on each
  // other. Only the first match of `from` changes. When `from` is not in the text, find gives npos
  // and string::replace throws std::out_of_range, so a case that no longer fits the planted text
  // stops the test instead of checking an unedited window.
  auto replace = [&](const std::string& path, const std::string& from, const std::string& to) {
    std::string text = planted[path];
    text.replace(text.find(from), from.size(), to);
    return Files{{path, text}};
  };
  // The part expected in the message need not stand in the edited body: with Refresh reduced to
  // RefreshAll(tab), the script has to follow that call into RefreshAll and find rows_ there.
  const Case cases[] = {
      {"an inline call on a part", "",
       replace(header, "return tabs_.Count();", "return rows_->Count();"),
       "CountTabs (of PartHost) only passes the call on to rows_"},
      {"a call on a part over two lines", "",
       replace(header, "return tabs_.IndexOf(tab) >= 0 && rows_->Has(tab);",
               "return rows_->Has(\n        tab);"),
       "HasRows (of PartHost) only passes the call on to rows_"},
      {"through a window method that calls the part", "",
       replace(source, "  if (!again) return;\n  rows_->Refresh(tab, again);\n",
               "  RefreshAll(tab);\n"),
       "Refresh (of PartHost) only passes the call on to rows_"},
      {"in a source, guarded by the part's presence", "",
       replace(source, "  last_ = path;\n", "  if (tree_) tree_->FolderChanged(path);\n"),
       "FolderChanged (of PartHost) only passes the call on to tree_"},
      {"a question and a call, both to a part", "",
       replace(header, "{ watched_.push_back(tab); }",
               "{\n    if (!rows_->IsWatched(tab)) rows_->StartWatch(tab);\n  }"),
       "WatchNames (of PartHost) only passes the call on to rows_"},
      {"a part held as a member added later", "  std::unique_ptr<NavPart> bars_;\n",
       replace(header, "return tabs_.Count();", "return bars_->Count();"),
       "CountTabs (of PartHost) only passes the call on to bars_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Files files = PlantedWindow(c.members);
    for (const auto& [path, text] : c.replaced) {
      std::string changed = text;
      // replace() edited a header planted without members, and that text overwrites the one
      // PlantedWindow(c.members) made. The members are therefore put in again at the same place,
      // before tabs_; otherwise the bars_ case would call a part that the class does not declare.
      if (path == header && !c.members.empty())
        changed.replace(changed.find("  TabList tabs_;"), 0, c.members);
      files[path] = changed;
    }
    std::string out;
    // Exactly 1, not just any failure: Python ends with 2 when it cannot open the script.
    EXPECT_EQ(CheckPlanted(files, &out), 1) << out;
    // An uncaught Python exception also ends with 1, so the message has to name the method, its
    // interface and the part.
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
  }
}

}  // namespace
