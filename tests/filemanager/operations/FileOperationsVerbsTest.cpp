#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "filemanager/model/FolderStore.h"
#include "filemanager/model/ModelSettings.h"
#include "filemanager/operations/FileOperations.h"
#include "filemanager/operations/FileRef.h"
#include "tests/filemanager/operations/TempTree.h"

namespace {

class VerbsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t_.Folder("docs");
    t_.Folder("cache");
    t_.Folder("My.Dir");
    SetQuorlDocumentsFolder((t_ / "docs").c_str());
    // The recording program writes one line per start: its arguments and
    // the folder it started in.
    std::string script = t_ / "rec.sh";
    std::ofstream(script) << "#!/bin/sh\n{ printf '%s|' \"$@\"; pwd; } >> '" << (t_ / "rec.txt")
                          << "'\n";
    chmod(script.c_str(), 0755);
    t_.Write("types.txt", "Type: \"*.wav\" \"Sound\"\n"
                          "Action: \"All\" \"" + script + "\" \"{files}\" \"\" 0 0 0 0 0\n"
                          "Action: \"Each\" \"" + script +
                          "\" \"-i {file} -o {filenoext}.out\" \"\" 0 0 0 0 0\n"
                          "Action: \"Bare\" \"" + script + "\" \"\" \"X\" 0 0 0 0 0\n");
    store_ = std::make_unique<FolderStore>((t_ / "cache").c_str(), true);
    store_->ImportFileTypesText((t_ / "types.txt").c_str());
    for (const char* name : {"My.Dir/a.wav", "My.Dir/b $(touch x).wav", "My.Dir/README.wav"}) {
      t_.Write(name, "x");
      auto* ref = new FileRef;
      ref->path = (t_ / name).c_str();
      items_.AddItem(ref);
    }
  }
  void TearDown() override {
    store_.reset();
    SetQuorlDocumentsFolder(nullptr);
  }
  // Waits for the started programs to have written `count` lines.
  std::vector<std::string> Lines(size_t count) {
    std::vector<std::string> lines;
    for (int i = 0; i < 200; ++i) {
      lines.clear();
      std::ifstream in(t_ / "rec.txt");
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  TempTree t_{"verbs"};
  std::unique_ptr<FolderStore> store_;
  TOwnedList<FileRef> items_;
  FileOperations ops_;
};

TEST_F(VerbsTest, FilesStartsOnceFileStartsPerFile) {
  std::string d = t_ / "My.Dir";
  ops_.RunVerb(items_, "All", store_.get(), nullptr);
  EXPECT_EQ(std::vector<std::string>{d + "/a.wav|" + d + "/b $(touch x).wav|" + d +
                                     "/README.wav|" + d},
            Lines(1));
  unlink((t_ / "rec.txt").c_str());

  ops_.RunVerb(items_, "Each", store_.get(), nullptr);
  std::vector<std::string> expected = {
      "-i|" + d + "/README.wav|-o|" + d + "/README.out|" + d,
      "-i|" + d + "/a.wav|-o|" + d + "/a.out|" + d,
      "-i|" + d + "/b $(touch x).wav|-o|" + d + "/b $(touch x).out|" + d,
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, Lines(3));
  EXPECT_FALSE(access((t_ / "My.Dir/x").c_str(), F_OK) == 0);  // names never reach a shell
  unlink((t_ / "rec.txt").c_str());

  // No command line: the unquoted path; "X" runs in the program's folder.
  TOwnedList<FileRef> one(false);
  one.AddItem(items_.ItemAt(0));
  ops_.RunVerb(one, "Bare", store_.get(), nullptr);
  EXPECT_EQ(std::vector<std::string>{d + "/a.wav|" + t_.path()}, Lines(1));
}

TEST_F(VerbsTest, EditedCommandLineOrSkipped) {
  std::string d = t_ / "My.Dir";
  TOwnedList<FileRef> one(false);
  one.AddItem(items_.ItemAt(0));
  FileVerb verb("Drop", (t_ / "rec.sh").c_str(), "{file} extra", nullptr, false, true);
  PStringList dropped;
  dropped.AddItem(new PString(items_.ItemAt(0)->path));
  std::string seen;
  ops_.RunVerbOnDrop(&verb, nullptr, dropped, store_.get(), [&](PString& command) {
    seen = command.Text();
    return false;
  });
  EXPECT_EQ(d + "/a.wav extra", seen);
  ops_.RunVerbOnDrop(&verb, nullptr, dropped, store_.get(), [&](PString& command) {
    command = "changed \"two words\"";
    return true;
  });
  EXPECT_EQ(std::vector<std::string>{"changed|two words|" + d}, Lines(1));
}

}  // namespace
