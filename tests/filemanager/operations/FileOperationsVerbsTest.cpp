#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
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
    std::ofstream(script)
        << "#!/bin/sh\nline=$(printf '%s|' \"$@\"; pwd)\nprintf '%s\\n' \"$line\" >> '"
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

// Stand-in desktop openers for "Open" on files no verb is set for. What
// each does goes by the file's name: "now-<s>" exits with <s> at once,
// "late-<n>s-<s>" exits with <s> after n seconds (as the desktop's opener
// did on a busy machine), and any other marks its start, runs on until the
// test lets it go (the file "release" appears) and then ends well, marking
// its end. The marks are bytes in FIFOs, so the test waits for the starts
// and ends themselves; the boxes come from other threads and are waited for
// as they come.
class OpenerTest : public VerbsTest {
 protected:
  void SetUp() override {
    VerbsTest::SetUp();
    t_.Folder("bin");
    t_.Folder("open");
    for (const char* fifo : {"opened.fifo", "ended.fifo"})
      ASSERT_EQ(mkfifo((t_ / fifo).c_str(), 0600), 0);
    opened_ = open((t_ / "opened.fifo").c_str(), O_RDWR | O_CLOEXEC);
    ended_ = open((t_ / "ended.fifo").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(opened_, 0);
    ASSERT_GE(ended_, 0);
    // The running ones give up by themselves after some minutes, should
    // the test end without letting them go.
    const std::string opener = t_ / "bin/xdg-open";
    std::ofstream(opener)
        << "#!/bin/sh\nPATH=/usr/bin:/bin\nname=${1##*/}\nname=${name%.xyz}\ncase \"$name\" in\n"
           "now-*) exit \"${name#now-}\" ;;\n"
           "late-*) rest=${name#late-}; sleep \"${rest%%s-*}\"; exit \"${rest#*s-}\" ;;\n"
           "esac\nprintf x > '"
        << (t_ / "opened.fifo") << "'\ni=0\nwhile [ ! -e '" << (t_ / "release")
        << "' ] && [ $i -lt 3000 ]; do sleep 0.1; i=$((i+1)); done\nprintf x > '"
        << (t_ / "ended.fifo") << "'\nexit 0\n";
    chmod(opener.c_str(), 0755);
    const char* saved = getenv("PATH");
    saved_path_ = saved ? saved : "";
    // Only the stand-in: a real opener on the machine never answers.
    setenv("PATH", (t_ / "bin").c_str(), 1);
    ops_.SetMessageBox([this](const char* text, const char* caption, int32_t) {
      std::lock_guard<std::mutex> hold(boxes_mutex_);
      boxes_.push_back(std::string(caption) + ": " + text);
      box_shown_.notify_all();
      return int32_t(1);
    });
  }
  void TearDown() override {
    // Whatever a failed check left running ends now.
    t_.Write("release", "");
    WaitForBytes(ended_, running_);
    ops_.SetMessageBox(nullptr);
    setenv("PATH", saved_path_.c_str(), 1);
    close(opened_);
    close(ended_);
    VerbsTest::TearDown();
  }

  // Runs "Open" on files of these names in the folder "open", made here.
  void Open(const std::vector<std::string>& names) {
    TOwnedList<FileRef> files;
    for (const std::string& name : names) {
      t_.Write("open/" + name, "x");
      auto* ref = new FileRef;
      ref->path = (t_ / ("open/" + name)).c_str();
      files.AddItem(ref);
    }
    ops_.RunVerb(files, "Open", store_.get(), nullptr);
  }
  std::string Path(const std::string& name) { return t_ / ("open/" + name); }
  static std::string BoxText(const char* reason, const std::string& path) {
    return std::string("Error: Error '") + reason +
           "' when executing Windows verb 'Open' on file '" + path + "'!";
  }

  // The boxes shown once there are `count` of them (fewer only when they
  // never come: the bound is against a hang, not a measure).
  std::vector<std::string> Boxes(size_t count) {
    std::unique_lock<std::mutex> hold(boxes_mutex_);
    box_shown_.wait_for(hold, std::chrono::minutes(2), [&] { return boxes_.size() >= count; });
    std::vector<std::string> boxes = boxes_;
    std::sort(boxes.begin(), boxes.end());
    return boxes;
  }
  // Reads `count` marks from a FIFO; answers how many came.
  static size_t WaitForBytes(int fd, size_t count) {
    size_t got = 0;
    while (got < count) {
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, 120000) <= 0) break;
      char bytes[32];
      ssize_t n = read(fd, bytes, std::min(sizeof(bytes), count - got));
      if (n <= 0) break;
      got += size_t(n);
    }
    return got;
  }
  size_t Started(size_t count) {
    const size_t got = WaitForBytes(opened_, count);
    running_ += got;
    return got;
  }
  size_t Ended(size_t count) {
    const size_t got = WaitForBytes(ended_, count);
    running_ -= std::min(running_, got);
    return got;
  }

  int opened_ = -1, ended_ = -1;
  size_t running_ = 0;  // started and not yet seen to end
  std::string saved_path_;
  std::mutex boxes_mutex_;
  std::condition_variable box_shown_;
  std::vector<std::string> boxes_;  // guarded by boxes_mutex_
};

// An opener that fails is reported in the "Error" box that names the verb,
// the file and the reason, whether it fails at once or seconds later; one
// that runs on has opened the file, and one that ends well says nothing.
TEST_F(OpenerTest, AFailureIsReportedHoweverLateItComes) {
  Open({"now-3.xyz", "now-4.xyz", "late-4s-3.xyz", "late-2s-2.xyz", "runs-on.xyz"});
  std::vector<std::string> expected = {
      BoxText("File association not available", Path("now-3.xyz")),
      BoxText("File association information not complete", Path("now-4.xyz")),
      BoxText("File association not available", Path("late-4s-3.xyz")),
      BoxText("File not found", Path("late-2s-2.xyz")),
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Boxes(4), expected);
  // The one that runs on was started and has said nothing.
  ASSERT_EQ(Started(1), 1u);
  // Let go, it ends well: no box. Shown by the next failure's box being
  // the only one that comes after.
  t_.Write("release", "");
  ASSERT_EQ(Ended(1), 1u);
  unlink((t_ / "release").c_str());
  Open({"now-3.xyz"});
  expected.push_back(BoxText("File association not available", Path("now-3.xyz")));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Boxes(5), expected);
}

// Opening many files starts every opener without waiting for the ones
// before: all 20 start while none of them has ended (they run on until
// the test lets them go). Openers waited on in turn, for however short a
// time each, start one by one, the twentieth many seconds after the
// first; the bound below is far above starting 20 small scripts on a
// loaded machine and far below such waits.
TEST_F(OpenerTest, ManyFilesOpenAtOnce) {
  std::vector<std::string> names;
  for (int i = 0; i < 20; i++) names.push_back("many-" + std::to_string(i) + ".xyz");
  const auto before = std::chrono::steady_clock::now();
  Open(names);
  const auto returned = std::chrono::steady_clock::now();
  EXPECT_EQ(Started(20), 20u);
  const auto all_started = std::chrono::steady_clock::now();
  EXPECT_LT(returned - before, std::chrono::seconds(20));
  EXPECT_LT(all_started - before, std::chrono::seconds(20));
  t_.Write("release", "");
  EXPECT_EQ(Ended(20), 20u);
  EXPECT_EQ(Boxes(0), std::vector<std::string>{});
}

}  // namespace
