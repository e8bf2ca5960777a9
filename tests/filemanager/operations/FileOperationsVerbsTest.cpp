#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "filemanager/model/FolderStore.h"
#include "filemanager/model/ModelSettings.h"
#include "filemanager/operations/FileOperations.h"
#include "filemanager/operations/FileRef.h"
#include "platform/ChildProcess.h"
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
    // After its line it writes one byte into a FIFO that the test reads, so
    // the test waits for the starts themselves, not for time to pass.
    std::string fifo = t_ / "started.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    started_ = open(fifo.c_str(), O_RDWR | O_CLOEXEC);  // never blocks, never reads EOF
    ASSERT_GE(started_, 0);
    // The line goes out in one write: starts that run at once append whole
    // lines, never pieces of each other's.
    std::ofstream(script) << "#!/bin/sh\nline=$(printf '%s|' \"$@\"; pwd)\nprintf '%s\\n' \"$line\" >> '"
                          << (t_ / "rec.txt") << "'\nprintf x > '" << fifo << "'\n";
    chmod(script.c_str(), 0755);
    t_.Write("types.txt",
             "Type: \"*.wav\" \"Sound\"\n"
             "Action: \"All\" \"" +
                 script +
                 "\" \"{files}\" \"\" 0 0 0 0 0\n"
                 "Action: \"Each\" \"" +
                 script +
                 "\" \"-i {file} -o {filenoext}.out\" \"\" 0 0 0 0 0\n"
                 "Action: \"Bare\" \"" +
                 script + "\" \"\" \"X\" 0 0 0 0 0\n");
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
    if (started_ >= 0) close(started_);
    store_.reset();
    SetQuorlDocumentsFolder(nullptr);
  }
  // Waits for the started programs to have written `count` lines.
  std::vector<std::string> Lines(size_t count) {
    for (size_t got = 0; got < count;) {
      pollfd ready{started_, POLLIN, 0};
      if (poll(&ready, 1, 30000) <= 0) break;  // a start that never comes fails below
      char bytes[16];
      ssize_t n = read(started_, bytes, std::min(sizeof(bytes), count - got));
      if (n <= 0) break;
      got += size_t(n);
    }
    std::vector<std::string> lines;
    std::ifstream in(t_ / "rec.txt");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  TempTree t_{"verbs"};
  int started_ = -1;
  std::unique_ptr<FolderStore> store_;
  TOwnedList<FileRef> items_;
  FileOperations ops_;
};

TEST_F(VerbsTest, FilesStartsOnceFileStartsPerFile) {
  std::string d = t_ / "My.Dir";
  ops_.RunVerb(items_, "All", store_.get(), nullptr);
  EXPECT_EQ(
      std::vector<std::string>{d + "/a.wav|" + d + "/b $(touch x).wav|" + d + "/README.wav|" + d},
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

namespace {

// One start of a stand-in program: its name, its working folder and argv[1..].
struct Start {
  std::string program;
  std::string folder;
  std::vector<std::string> args;
  bool operator<(const Start& o) const {
    return std::tie(program, folder, args) < std::tie(o.program, o.folder, o.args);
  }
  bool operator==(const Start& o) const = default;
};

void PrintTo(const Start& s, std::ostream* os) {
  *os << s.program << " in " << s.folder << ":";
  for (const std::string& a : s.args) *os << " [" << a << "]";
}

// Stand-ins for a verb's program, the desktop opener and pkexec on PATH:
// each start sends its argument vector, NUL-separated, through a FIFO in one
// write, so the test reads exactly what the started program received.
class HostileNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t_.Folder("docs");
    t_.Folder("cache");
    t_.Folder("bin");
    t_.Folder("My Dir");
    SetQuorlDocumentsFolder((t_ / "docs").c_str());
    fifo_path_ = t_ / "starts.fifo";
    ASSERT_EQ(mkfifo(fifo_path_.c_str(), 0600), 0);
    fifo_ = open(fifo_path_.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fifo_, 0);
    for (const char* tool : {"argv.sh", "xdg-open", "pkexec"}) {
      std::string script = t_ / ("bin/" + std::string(tool));
      std::ofstream(script) << "#!/bin/sh\nt=$(mktemp)\n"
                               "printf '%s\\0' \"${0##*/}\" \"$PWD\" \"$#\" \"$@\" > \"$t\"\n"
                               "cat \"$t\" > '"
                            << fifo_path_ << "'\nrm -f \"$t\"\n";
      chmod(script.c_str(), 0755);
    }
    const char* path = getenv("PATH");
    saved_path_ = path ? path : "";
    setenv("PATH", ((t_ / "bin") + ":" + saved_path_).c_str(), 1);
    t_.Write("types.txt",
             "Type: \"*.wav\" \"Sound\"\n"
             "Action: \"Each\" \"argv.sh\" \"-i {file} -o {filepath}/{filenamenoext}.out "
             "{filename}\" \"\" 0 0 0 0 0\n"
             "Action: \"All\" \"argv.sh\" \"--list {files}\" \"\" 0 0 0 0 0\n"
             "Action: \"Caps\" \"argv.sh\" \"{FILES}\" \"\" 0 0 0 0 0\n"
             "Action: \"Bare\" \"argv.sh\" \"\" \"\" 0 0 0 0 0\n"
             "Action: \"Edit\" \"argv.sh\" \"{file} {FileName}\" \"\" 0 0 0 1 0\n"
             "Action: \"Admin\" \"argv.sh\" \"{file}\" \"\" 1 0 0 0 0\n");
    store_ = std::make_unique<FolderStore>((t_ / "cache").c_str(), true);
    store_->ImportFileTypesText((t_ / "types.txt").c_str());
    for (const std::string& name : names_) {
      t_.Write("My Dir/" + name, "x");
      auto* ref = new FileRef;
      ref->path = (t_ / ("My Dir/" + name)).c_str();
      items_.AddItem(ref);
    }
  }
  void TearDown() override {
    store_.reset();
    SetQuorlDocumentsFolder(nullptr);
    setenv("PATH", saved_path_.c_str(), 1);
    if (fifo_ >= 0) close(fifo_);
  }

  // Takes one whole start off the front of what the FIFO gave, if it holds one.
  bool TakeStart(Start* start) {
    std::vector<std::string> items;
    size_t at = 0;
    while (items.size() < 3 || items.size() < 3 + std::stoul(items[2])) {
      const size_t next = pending_.find('\0', at);
      if (next == std::string::npos) return false;
      items.push_back(pending_.substr(at, next - at));
      at = next + 1;
    }
    *start = {items[0], items[1], {items.begin() + 3, items.end()}};
    pending_.erase(0, at);
    return true;
  }

  // The next `count` starts, sorted; a start not made within the guard time
  // fails the test rather than hang it.
  std::vector<Start> Starts(size_t count) {
    std::vector<Start> starts;
    Start start;
    while (starts.size() < count) {
      if (TakeStart(&start)) {
        starts.push_back(start);
        continue;
      }
      pollfd p = {fifo_, POLLIN, 0};
      if (poll(&p, 1, 20000) != 1) {
        ADD_FAILURE() << "only " << starts.size() << " of " << count << " starts";
        break;
      }
      char buffer[4096];
      const ssize_t n = read(fifo_, buffer, sizeof buffer);
      if (n > 0) pending_.append(buffer, size_t(n));
    }
    std::sort(starts.begin(), starts.end());
    return starts;
  }

  std::string Dir() { return t_ / "My Dir"; }
  std::string Path(const std::string& name) { return Dir() + "/" + name; }
  // What a program gets for a bare name: "./" before one that looks like an option.
  static std::string Safe(const std::string& name) { return name[0] == '-' ? "./" + name : name; }
  static std::string Stem(const std::string& name) { return name.substr(0, name.size() - 4); }

  // Quotes, braces, "|", conditions, options, line breaks, shell syntax.
  const std::vector<std::string> names_ = {
      "x\" \"--foo.wav", "a{Name}b.wav",   "p{x|y.wav",          "(1==1){z}.wav",
      "--output=e.wav",  "-rf.wav",        "$(touch pwned).wav", "semi;colon & pipe|.wav",
      "line\nbreak.wav", "it's \\q\\.wav", "{file}.wav",         "{FILES}.wav",
      " lead space.wav", "`id`.wav",       "plain.wav"};
  TempTree t_{"hostile"};
  std::string fifo_path_;
  int fifo_ = -1;
  std::string pending_;
  std::string saved_path_;
  std::unique_ptr<FolderStore> store_;
  TOwnedList<FileRef> items_;
  FileOperations ops_;
};

TEST_F(HostileNamesTest, EveryVerbPathPassesNamesAsTheyAre) {
  const std::string d = Dir();
  std::vector<std::string> paths;
  for (const std::string& n : names_) paths.push_back(Path(n));
  const std::string program = platform::FindProgram("argv.sh");

  struct Row {
    const char* verb;
    std::function<std::vector<Start>()> expected;
    std::function<bool(PString&)> edit;
  };
  auto each = [&](auto args_of) {
    std::vector<Start> out;
    for (const std::string& n : names_) out.push_back({"argv.sh", d, args_of(n)});
    std::sort(out.begin(), out.end());
    return out;
  };
  const Row rows[] = {
      {"Each",
       [&] {
         return each([&](const std::string& n) {
           return std::vector<std::string>{"-i", Path(n), "-o", d + "/" + Stem(n) + ".out",
                                           Safe(n)};
         });
       },
       nullptr},
      {"All",
       [&] {
         std::vector<std::string> args = {"--list"};
         args.insert(args.end(), paths.begin(), paths.end());
         return std::vector<Start>{{"argv.sh", d, args}};
       },
       nullptr},
      {"Caps",
       [&] {
         return std::vector<Start>{{"argv.sh", d, paths}};
       },
       nullptr},
      {"Bare",
       [&] {
         return each([&](const std::string& n) { return std::vector<std::string>{Path(n)}; });
       },
       nullptr},
      // The line shown for editing comes back unchanged: the same arguments.
      {"Edit",
       [&] {
         return each([&](const std::string& n) {
           return std::vector<std::string>{Path(n), Safe(n)};
         });
       },
       [](PString&) { return true; }},
      // Edited: the line splits back into its arguments and the added one.
      {"Edit",
       [&] {
         return each([&](const std::string& n) {
           return std::vector<std::string>{Path(n), Safe(n), "--extra"};
         });
       },
       [](PString& line) {
         line += " --extra";
         return true;
       }},
      {"Admin",
       [&] {
         std::vector<Start> out;
         for (const std::string& n : names_)
           out.push_back({"pkexec", d, {"--keep-cwd", program, Path(n)}});
         std::sort(out.begin(), out.end());
         return out;
       },
       nullptr},
      // No verb of that name: the desktop opens each file.
      {"Open",
       [&] {
         std::vector<Start> out;
         for (const std::string& n : names_) out.push_back({"xdg-open", d, {Path(n)}});
         std::sort(out.begin(), out.end());
         return out;
       },
       nullptr},
  };
  for (const Row& row : rows) {
    std::vector<Start> expected = row.expected();
    ops_.RunVerb(items_, row.verb, store_.get(), row.edit);
    EXPECT_EQ(Starts(expected.size()), expected) << row.verb;
  }

  // Dropped onto a program: one start with every dropped path.
  FileVerb drop("Drop", "argv.sh", "--in {files}", nullptr, false, false);
  PStringList dropped;
  for (const std::string& p : paths) dropped.AddItem(new PString(p.c_str()));
  ops_.RunVerbOnDrop(&drop, nullptr, dropped, store_.get(), nullptr);
  std::vector<std::string> args = {"--in"};
  args.insert(args.end(), paths.begin(), paths.end());
  EXPECT_EQ(Starts(1), (std::vector<Start>{{"argv.sh", d, args}}));

  EXPECT_FALSE(std::filesystem::exists(d + "/pwned"));
  EXPECT_FALSE(std::filesystem::exists(t_ / "pwned"));
}

// "Open" on a file no program is set to open: the desktop's opener says so
// at once (its exit status), and the user sees the "Error" box that names
// the verb, the file and the reason, not only the log.
TEST_F(VerbsTest, AnOpenerThatFindsNoProgramIsReportedInABox) {
  t_.Folder("bin");
  struct Case {
    int status;  // the opener's exit status
    const char* reason;
  };
  const Case cases[] = {
      {3, "File association not available"},
      {4, "File association information not complete"},
  };
  const char* saved = getenv("PATH");
  const std::string path_before = saved ? saved : "";
  setenv("PATH", (t_ / "bin").c_str(), 1);
  for (const Case& c : cases) {
    const std::string opener = t_ / "bin/xdg-open";
    std::ofstream(opener) << "#!/bin/sh\nexit " << c.status << "\n";
    chmod(opener.c_str(), 0755);
    std::vector<std::tuple<std::string, std::string>> boxes;
    ops_.SetMessageBox([&](const char* text, const char* caption, int32_t) {
      boxes.emplace_back(text, caption);
      return int32_t(1);
    });
    TOwnedList<FileRef> one(false);
    one.AddItem(items_.ItemAt(0));
    ops_.RunVerb(one, "Open", store_.get(), nullptr);
    ASSERT_EQ(boxes.size(), 1u) << c.status;
    EXPECT_EQ(std::get<1>(boxes[0]), "Error");
    EXPECT_EQ(std::get<0>(boxes[0]), std::string("Error '") + c.reason +
                                         "' when executing Windows verb 'Open' on file '" +
                                         items_.ItemAt(0)->path.Text() + "'!");
  }
  setenv("PATH", path_before.c_str(), 1);
  ops_.SetMessageBox(nullptr);
}

}  // namespace
