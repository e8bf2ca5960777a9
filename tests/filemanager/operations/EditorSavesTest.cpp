#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileEntryArray.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/FolderStore.h"
#include "filemanager/model/ProgramLog.h"
#include "filemanager/operations/ChangeWatcher.h"
#include "filemanager/operations/FolderReading.h"
#include "filemanager/operations/OutsideChanges.h"
#include "framework/app/PClock.h"
#include "platform/ChildProcess.h"
#include "tests/filemanager/operations/HeldWatch.h"
#include "tests/filemanager/operations/TempTree.h"
#include "tests/framework/app/Eventually.h"

namespace {

// What a program printed and whether it ended by exit() with that code.
struct Ran {
  bool started = false;
  int exit_code = -1;
  std::string output;
};

// Runs a program with an argument vector (never through a shell) in a
// folder, with only the environment given (as `env -i` does).
Ran RunWith(const std::vector<std::string>& environment, const std::string& program,
            const std::vector<std::string>& args, const std::string& folder) {
  Ran ran;
  const std::string env = platform::FindProgram("env");
  if (env.empty()) return ran;
  std::vector<std::string> argv = {"-i"};
  argv.insert(argv.end(), environment.begin(), environment.end());
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  platform::CapturedProcess process;
  if (process.Start(env, argv, folder.c_str()) != 0) return ran;
  ran.started = true;
  const platform::CapturedRun run = process.Finish(kWaitLimitMs, ran.output);
  if (run.exited) ran.exit_code = run.exit_code;
  return ran;
}

// The real programs of a name found on PATH, each once (`vim` may be the
// same program as `vim.tiny`).
std::vector<std::string> ProgramsNamed(std::initializer_list<const char*> names) {
  std::vector<std::string> found;
  std::set<std::string> seen;
  for (const char* name : names) {
    const std::string path = platform::FindProgram(name);
    if (path.empty()) continue;
    char real[PATH_MAX];
    if (!realpath(path.c_str(), real) || !seen.insert(real).second) continue;
    found.push_back(path);
  }
  return found;
}

// A program on a terminal of its own (a pseudo-terminal), typed at as a
// person would: keys are sent once the screen shows what they answer.
class TerminalProgram {
 public:
  ~TerminalProgram() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  // Empty when started; otherwise why not.
  std::string Start(const std::string& program, const std::vector<std::string>& args,
                    const std::vector<std::string>& environment, const std::string& folder) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
      return "no pseudo-terminal here";
    char terminal[128];
    if (ptsname_r(master_, terminal, sizeof terminal) != 0) return "no pseudo-terminal here";
    const struct winsize size = {24, 80, 0, 0};
    ioctl(master_, TIOCSWINSZ, &size);
    // Everything the child needs is made before the fork: after it, the
    // child of a threaded process may only make system calls.
    std::vector<std::string> argv_text = {program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (std::string& text : argv_text) argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = environment;
    for (std::string& text : env_text) envp.push_back(text.data());
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) return "fork failed";
    if (pid_ == 0) {
      setsid();
      const int fd = open(terminal, O_RDWR);
      if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0 || chdir(folder.c_str()) != 0) _exit(126);
      dup2(fd, 0);
      dup2(fd, 1);
      dup2(fd, 2);
      if (fd > 2) close(fd);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    return "";
  }
  // Waits until the screen showed the text since the last keys were sent.
  bool WaitForText(const std::string& text) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitLimitMs);
    while (screen_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= give_up || !ReadSome()) return false;
    }
    return true;
  }
  void Type(const std::string& keys) {
    screen_.clear();
    EXPECT_EQ(write(master_, keys.data(), keys.size()), ssize_t(keys.size()));
  }
  // Waits until the program ended (it closed its terminal); its exit code,
  // or -1.
  int Wait() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitLimitMs);
    while (ReadSome()) {
      if (std::chrono::steady_clock::now() >= give_up) {
        ADD_FAILURE() << "the program did not end";
        kill(pid_, SIGKILL);
        break;
      }
    }
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  // False once the terminal's other side is closed.
  bool ReadSome() {
    struct pollfd ready = {master_, POLLIN, 0};
    if (poll(&ready, 1, 100) < 0) return errno == EINTR;
    if (!(ready.revents & (POLLIN | POLLHUP | POLLERR))) return true;
    char buffer[4096];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return n < 0 && errno == EINTR;
    screen_.append(buffer, size_t(n));
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  std::string screen_;
};

// A store following the watchers, with a folder shown as a tab shows it:
// opened, read, joined to its records and watched (by one tab or two).
class ShownFolder {
 public:
  ShownFolder(std::unique_ptr<FolderStore> store, const std::string& path, int tabs = 1)
      : store_(std::move(store)), following_(store_.get()), path_(path) {
    folder_ = store_->OpenFolder(path.c_str());
    EXPECT_EQ(ReadFolderForTab(*store_, nullptr, folder_, entries_, false), kOk) << path;
    for (int i = 0; i < tabs; i++) {
      told_.push_back(std::make_unique<WatchTold>());
      watchers_.Watch(path.c_str(), false, told_.back()->Callback(), kFolderChangeMask);
    }
  }
  ~ShownFolder() { End(); }
  // Returns once every watcher told all that happened in the folder so far
  // (one watcher's events come in order).
  void Settle() {
    const std::string mark = path_ + "/.settled" + std::to_string(++settled_);
    close(open(mark.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
    unlink(mark.c_str());
    for (auto& told : told_) told->WaitFor(kChangeDelete, mark);
  }
  // The rating of the file as the tab shows it after a refresh (its record
  // joined again); -1 without one, -2 when the file is not listed.
  int64_t LiveRating(const std::string& name) {
    EXPECT_EQ(RefreshSpecialFolder(*store_, nullptr, folder_, entries_, false, true), kOk);
    for (int32_t i = 0; i < entries_.CountItems(); i++) {
      const FileEntry& entry = entries_[i];
      if ((entry.flags & kEntryGone) || name != entry.name.c_str()) continue;
      const FileTag* rating = entry.record ? entry.record->FindTag("Rating") : nullptr;
      return rating ? rating->value.integer : -1;
    }
    return -2;
  }
  // The tab closes and the program ends.
  void End() {
    if (!folder_) return;
    FollowOutsideChanges(nullptr);
    store_->ReleaseFolder(folder_);
    folder_ = nullptr;
    store_->Shutdown();
  }

 private:
  std::unique_ptr<FolderStore> store_;
  Following following_;
  std::string path_;
  Folder* folder_ = nullptr;
  FileEntryArray entries_;
  std::vector<std::unique_ptr<WatchTold>> told_;
  ChangeWatchers watchers_;
  int settled_ = 0;
};

// Tagged files saved by the editors people use, in a folder shown while
// the store follows the watchers: each file keeps the tags of its name,
// live and as a fresh store reads them back from disk, in both places
// folder data can live.
class EditorSavesTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    for (const char* rel : {"docs/Quorl", "home", "cache"}) t_.Folder(rel);
    SetDocumentsFolder(PString(t_.path().c_str()) + "/docs");
    SetQuorlDocumentsFolder((t_ / "docs/Quorl").c_str());
  }
  void TearDown() override {
    SetQuorlDocumentsFolder(nullptr);
    SetDocumentsFolder(PString());
  }

  std::unique_ptr<FolderStore> NewStore() {
    return std::make_unique<FolderStore>((t_ / "cache").c_str(), GetParam());
  }
  // A fresh folder of files, each tagged with its own rating (1 to 5 in
  // turn) and comment, by a store that then ends.
  std::string TaggedFolder(const std::string& rel, const std::vector<std::string>& names) {
    for (const char* gone : {"cache", "w"}) t_.Remove(gone);
    t_.Folder("cache");
    t_.Folder(rel);
    const std::string folder = t_ / rel;
    auto store = NewStore();
    Folder* f = store->OpenFolder(folder.c_str());
    for (size_t i = 0; i < names.size(); i++) {
      t_.Write(rel + "/" + names[i], "line of " + names[i] + "\n");
      FileRecord* record = f->FindRecord(names[i].c_str());
      if (!record) record = f->AddRecord(names[i].c_str());
      record->SetIntTag("Rating", 0x322, RatingOf(names, names[i]));
      record->SetStringTag("Comment", 0, ("note of " + names[i]).c_str());
    }
    store->ReleaseFolder(f);
    store->Shutdown();
    return folder;
  }
  static int64_t RatingOf(const std::vector<std::string>& names, const std::string& name) {
    for (size_t i = 0; i < names.size(); i++)
      if (names[i] == name) return 1 + int64_t(i % 5);
    return -1;
  }
  // The file's rating as a fresh store reads it from disk, -1 without one;
  // a rating comes with the comment of the file it was given to.
  int64_t RatingAfterRestart(const std::string& folder, const std::string& name,
                             const std::string& tagged_as) {
    auto store = NewStore();
    Folder* f = store->OpenFolder(folder.c_str());
    FileRecord* record = f->FindRecord(name.c_str());
    const FileTag* rating = record ? record->FindTag("Rating") : nullptr;
    const FileTag* comment = record ? record->FindTag("Comment") : nullptr;
    if (rating) {
      EXPECT_STREQ(comment ? comment->value.text : "", ("note of " + tagged_as).c_str()) << name;
    }
    const int64_t value = rating ? rating->value.integer : -1;
    store->ReleaseFolder(f);
    store->Shutdown();
    return value;
  }
  // What the editors run with: an empty home of the test's own.
  std::vector<std::string> Environment() const {
    const char* path = getenv("PATH");
    return {"HOME=" + t_ / "home", "PATH=" + std::string(path ? path : "/usr/bin:/bin"),
            "TERM=xterm", "LC_ALL=C"};
  }
  bool Exists(const std::string& path) const {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
  }
  // The inode number of the file at path; 0 when there is none. The file a
  // save leaves under the name is the old one (written in place) when it
  // has the old one's number: a new file gets another, the old one still
  // holding its own while it is written.
  ino_t InodeOf(const std::string& path) const {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  }

  TempTree t_{"editors"};
};

std::vector<std::string> Names(const char* stem, int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; i++) names.push_back(stem + std::to_string(i) + ".txt");
  return names;
}

// vim saves as its defaults say: with `writebackup` and `backupcopy=auto`,
// an ordinary file is renamed to its backup's name, written anew and the
// backup deleted; with `backupcopy=yes` the backup is a copy and the file
// is written in place; with `nowritebackup` it is written in place. Ten
// tagged files saved each way keep their tags, live and after a restart,
// and no backup is left.
TEST_P(EditorSavesTest, VimSavesKeepTheTags) {
  const std::vector<std::string> vims = ProgramsNamed({"vim.tiny", "vim"});
  if (vims.empty()) GTEST_SKIP() << "no vim here (scripts/test-packages.txt installs vim-tiny)";
  struct Variant {
    const char* label;
    const char* setting;  // besides an empty backupskip, so that backups are made here
    // What `set backupcopy? writebackup?` shows then.
    const char* backupcopy;
    bool writebackup;
    bool in_place;  // the file keeps its inode: no rename to test
  };
  const Variant variants[] = {
      {"its defaults", "", "backupcopy=auto", true, false},
      {"backupcopy=yes", "set backupcopy=yes", "backupcopy=yes", true, true},
      {"nowritebackup", "set nowritebackup", "backupcopy=auto", false, true},
  };
  const std::vector<std::string> names = Names("v", 10);
  for (const std::string& vim : vims) {
    for (const Variant& v : variants) {
      SCOPED_TRACE(vim + " with " + v.label);
      const std::string folder = TaggedFolder("w/v", names);
      {
        ShownFolder shown(NewStore(), folder);
        for (const std::string& name : names) {
          // Its defaults (defaults.vim where vim has it); the files lie under
          // the temporary folder, where vim's backupskip makes no backup.
          std::vector<std::string> args = {"-N",   "-u",  "DEFAULTS", "-i",
                                           "NONE", "-es", "-c",       "set backupskip="};
          if (v.setting[0]) args.insert(args.end(), {"-c", v.setting});
          args.insert(args.end(), {"-c", "set backupcopy? writebackup?", "-c", "s/$/ saved/", "-c",
                                   "wq", name});
          const ino_t before = InodeOf(folder + "/" + name);
          ASSERT_NE(before, ino_t(0)) << name;
          const Ran ran = RunWith(Environment(), vim, args, folder);
          // Its exit code is not asked: vim-tiny alone has no defaults.vim
          // (vim-runtime's), says so and ends with 1; its defaults are its own.
          ASSERT_TRUE(ran.started) << vim;
          // Its settings as it saved: the way of saving this case tests.
          EXPECT_NE(ran.output.find(v.backupcopy), std::string::npos) << ran.output;
          EXPECT_NE(ran.output.find("writebackup"), std::string::npos) << ran.output;
          EXPECT_EQ(ran.output.find("nowritebackup") == std::string::npos, v.writebackup)
              << ran.output;
          EXPECT_EQ(t_.Read("w/v/" + name), "line of " + name + " saved\n") << ran.output;
          // The shape of the save this case tests, not one made in place.
          EXPECT_EQ(InodeOf(folder + "/" + name) == before, v.in_place) << name;
        }
        shown.Settle();
        for (const std::string& name : names) {
          EXPECT_EQ(shown.LiveRating(name), RatingOf(names, name)) << name;
          EXPECT_FALSE(Exists(folder + "/" + name + "~")) << name;
        }
      }
      for (const std::string& name : names)
        EXPECT_EQ(RatingAfterRestart(folder, name, name), RatingOf(names, name)) << name;
    }
  }
}

// emacs backs a file up at its first save: by default by renaming it to
// its backup's name and writing the file anew, the backup kept; with
// backup-by-copying by a copy, the file written in place. The file keeps
// its tags either way, and a backup made by the rename keeps them too (it
// is the file that had them). Live and after a restart.
TEST_P(EditorSavesTest, EmacsFirstSavesKeepTheTags) {
  const std::string emacs = platform::FindProgram("emacs");
  if (emacs.empty()) GTEST_SKIP() << "no emacs here (scripts/test-packages.txt installs emacs-nox)";
  struct Variant {
    const char* label;
    const char* setting;
    bool backup_tagged;  // the backup made by a rename: the old file, with its tags
  };
  const Variant variants[] = {
      {"its defaults", "", true},
      {"backup-by-copying", "(setq backup-by-copying t)", false},
  };
  const std::vector<std::string> names = Names("e", 3);
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.label);
    const std::string folder = TaggedFolder("w/e", names);
    {
      ShownFolder shown(NewStore(), folder);
      for (const std::string& name : names) {
        // Files under the temporary folder are backed up only when the
        // predicate says so, which emacs asks when it visits the file.
        const std::string before =
            std::string("(progn (setq backup-enable-predicate (lambda (_) t)) ") + v.setting + ")";
        const ino_t inode = InodeOf(folder + "/" + name);
        ASSERT_NE(inode, ino_t(0)) << name;
        const Ran ran =
            RunWith(Environment(), emacs,
                    {"-Q", "--batch", "--eval", before, name, "--eval",
                     "(progn (goto-char (point-max)) (insert \"saved\\n\") (save-buffer))"},
                    folder);
        ASSERT_TRUE(ran.started);
        EXPECT_EQ(ran.exit_code, 0) << ran.output;
        EXPECT_EQ(t_.Read("w/e/" + name), "line of " + name + "\nsaved\n") << ran.output;
        EXPECT_EQ(t_.Read("w/e/" + name + "~"), "line of " + name + "\n") << ran.output;
        // The shape of the save this case tests: the old file renamed to the
        // backup's name and a new one written, or the file written in place.
        if (v.backup_tagged) {
          EXPECT_EQ(InodeOf(folder + "/" + name + "~"), inode) << name;
          EXPECT_NE(InodeOf(folder + "/" + name), inode) << name;
        } else {
          EXPECT_EQ(InodeOf(folder + "/" + name), inode) << name;
        }
      }
      shown.Settle();
      for (const std::string& name : names) {
        EXPECT_EQ(shown.LiveRating(name), RatingOf(names, name)) << name;
        EXPECT_EQ(shown.LiveRating(name + "~"), v.backup_tagged ? RatingOf(names, name) : -1)
            << name;
      }
    }
    for (const std::string& name : names) {
      EXPECT_EQ(RatingAfterRestart(folder, name, name), RatingOf(names, name)) << name;
      EXPECT_EQ(RatingAfterRestart(folder, name + "~", name),
                v.backup_tagged ? RatingOf(names, name) : -1)
          << name;
    }
  }
}

// nano writes a file in place, on the terminal a person types at.
TEST_P(EditorSavesTest, NanoSavesKeepTheTags) {
  const std::string nano = platform::FindProgram("nano");
  if (nano.empty()) GTEST_SKIP() << "no nano here (scripts/test-packages.txt installs it)";
  const std::vector<std::string> names = Names("n", 3);
  const std::string folder = TaggedFolder("w/n", names);
  {
    ShownFolder shown(NewStore(), folder);
    for (const std::string& name : names) {
      TerminalProgram program;
      const std::string why = program.Start(nano, {"--ignorercfile", name}, Environment(), folder);
      if (!why.empty()) GTEST_SKIP() << why;
      ASSERT_TRUE(program.WaitForText(name));
      program.Type("x\x0f");  // a letter, then ^O to write the file
      ASSERT_TRUE(program.WaitForText("File Name to Write"));
      program.Type("\r");
      ASSERT_TRUE(program.WaitForText("Wrote"));
      program.Type("\x18");  // ^X leaves
      EXPECT_EQ(program.Wait(), 0);
      EXPECT_EQ(t_.Read("w/n/" + name), "xline of " + name + "\n");
    }
    shown.Settle();
    for (const std::string& name : names) EXPECT_EQ(shown.LiveRating(name), RatingOf(names, name));
  }
  for (const std::string& name : names)
    EXPECT_EQ(RatingAfterRestart(folder, name, name), RatingOf(names, name)) << name;
}

// One step of a program's save, made by hand with the calls the editors
// make.
struct Step {
  enum Op {
    kRename,   // a to b
    kMake,     // a new file a, written and closed
    kInPlace,  // a truncated and written again
    kCopy,     // a new file b with a's bytes
    kDelete,   // a
    kTold,     // the watchers told all before
    kLater,    // three seconds pass (on the store's clock) once all before is told
  } op;
  const char* a = "";
  const char* b = "";
};

void Make(const std::string& path, const std::string& data, int flags) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | flags, 0644);
  ASSERT_GE(fd, 0) << path;
  EXPECT_EQ(write(fd, data.data(), data.size()), ssize_t(data.size())) << path;
  close(fd);
}

void Do(const Step& step, const std::string& folder) {
  const std::string a = folder + "/" + step.a, b = folder + "/" + step.b;
  switch (step.op) {
    case Step::kRename:
      ASSERT_EQ(rename(a.c_str(), b.c_str()), 0) << a;
      break;
    case Step::kMake:
      Make(a, "new\n", O_EXCL);
      break;
    case Step::kInPlace:
      Make(a, "written again\n", O_TRUNC);
      break;
    case Step::kCopy:
      Make(b, "copy\n", O_EXCL);
      break;
    case Step::kDelete:
      ASSERT_EQ(unlink(a.c_str()), 0) << a;
      break;
    case Step::kTold:
    case Step::kLater:
      break;
  }
}

// Whose tags a name has at the end: those given to `tagged_as`, or none.
struct Outcome {
  const char* name;
  const char* tagged_as;  // null: no tags
};

struct Shape {
  const char* label;
  std::vector<Step> steps;
  std::vector<Outcome> outcomes;
  int tabs = 1;
};

// Each editor's save as its calls, made by hand, so that the shapes are
// tested where an editor is missing, and the shapes around them: a name
// taken again at once by a file made there keeps its tags (a copy, the
// renamed file keeping its own), but not by a file renamed there, nor by
// one made later than two seconds after; a backup deleted leaves nothing
// held that a file made at its name at once could take. Live (the folder
// shown, joined again) and after a restart.
TEST_P(EditorSavesTest, SavesMadeByHandKeepTheNamesTags) {
  using S = Step;
  const Shape shapes[] = {
      {"vim: renamed to the backup, written anew, the backup deleted; a file made at "
       "the backup's name once that is told",
       {{S::kRename, "f", "f~"}, {S::kMake, "f"}, {S::kDelete, "f~"}, {S::kTold}, {S::kMake, "f~"}},
       {{"f", "f"}, {"f~", nullptr}, {"g", "g"}}},
      {"the same, seen by two tabs of the folder",
       {{S::kRename, "f", "f~"}, {S::kMake, "f"}, {S::kDelete, "f~"}, {S::kTold}, {S::kMake, "f~"}},
       {{"f", "f"}, {"f~", nullptr}, {"g", "g"}},
       2},
      {"vim saving twice at once",
       {{S::kRename, "f", "f~"},
        {S::kMake, "f"},
        {S::kDelete, "f~"},
        {S::kRename, "f", "f~"},
        {S::kMake, "f"},
        {S::kDelete, "f~"}},
       {{"f", "f"}, {"g", "g"}}},
      {"renamed to the backup, the backup deleted, written anew",
       {{S::kRename, "f", "f~"}, {S::kDelete, "f~"}, {S::kMake, "f"}},
       {{"f", "f"}, {"g", "g"}}},
      {"emacs: renamed to the backup, written anew, the backup kept",
       {{S::kRename, "f", "f~"}, {S::kMake, "f"}},
       {{"f", "f"}, {"f~", "f"}, {"g", "g"}}},
      {"vim with backupcopy=yes: copied to the backup, written in place, the backup deleted",
       {{S::kCopy, "f", "f~"}, {S::kInPlace, "f"}, {S::kDelete, "f~"}},
       {{"f", "f"}, {"g", "g"}}},
      {"emacs with backup-by-copying: copied to the backup, written in place",
       {{S::kCopy, "f", "f~"}, {S::kInPlace, "f"}},
       {{"f", "f"}, {"f~", nullptr}, {"g", "g"}}},
      {"nano, vim with nowritebackup: written in place", {{S::kInPlace, "f"}}, {{"f", "f"}}},
      {"two names swapped through a third",
       {{S::kRename, "f", "t"}, {S::kRename, "g", "f"}, {S::kRename, "t", "g"}},
       {{"f", "g"}, {"g", "f"}, {"t", nullptr}}},
      {"renamed away, another file renamed to the name",
       {{S::kRename, "f", "f~"}, {S::kMake, "n"}, {S::kRename, "n", "f"}},
       {{"f", nullptr}, {"f~", "f"}}},
      {"renamed away, a file made at the name three seconds later",
       {{S::kRename, "f", "f~"}, {S::kLater}, {S::kMake, "f"}},
       {{"f", nullptr}, {"f~", "f"}}},
  };
  static_assert(FolderStore::kGoneHoldMs < 3000);
  const std::vector<std::string> names = {"f", "g"};
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.label);
    // The store tells how long a name was left by the framework's clock.
    PVirtualClock clock;
    PScopedClock installed(&clock);
    const std::string folder = TaggedFolder("w/h", names);
    {
      ShownFolder shown(NewStore(), folder, shape.tabs);
      for (const Step& step : shape.steps) {
        if (step.op == Step::kTold || step.op == Step::kLater) shown.Settle();
        if (step.op == Step::kLater) clock.Advance(3000000);
        Do(step, folder);
      }
      shown.Settle();
      for (const Outcome& o : shape.outcomes) {
        if (!Exists(folder + "/" + o.name)) continue;
        EXPECT_EQ(shown.LiveRating(o.name), o.tagged_as ? RatingOf(names, o.tagged_as) : -1)
            << o.name;
      }
    }
    for (const Outcome& o : shape.outcomes)
      EXPECT_EQ(RatingAfterRestart(folder, o.name, o.tagged_as ? o.tagged_as : ""),
                o.tagged_as ? RatingOf(names, o.tagged_as) : -1)
          << o.name;
  }
}

// The editors' saves while the watch of the folder shown loses its events,
// all of them or all but those read after the loss: judged by when the
// store last knew the old file to be there, as other safe saves are. Made
// within two seconds of it, the new file keeps the name's tags, and a
// backup made by a rename keeps them too; made a minute after, the new
// file starts without them. Read back after a restart.
TEST_P(EditorSavesTest, SavesWhileTheWatchIsBehindAreJudgedByWhatItLastKnew) {
  using S = Step;
  // vim's save of one file and emacs's of another, in one loss.
  const std::vector<Step> saves = {{S::kRename, "v", "v~"},
                                   {S::kMake, "v"},
                                   {S::kDelete, "v~"},
                                   {S::kRename, "e", "e~"},
                                   {S::kMake, "e"}};
  struct Timing {
    const char* label;
    // The store's clock when the folder is listed, against the real one by
    // which the files are made; it shows the folder for a minute (its
    // clock's) before the watch loses the events.
    int64_t listed_at;
    bool kept;
  };
  const Timing timings[] = {
      {"the watch complete until after the saves", -30, true},
      {"the watch complete until a minute before", -120, false},
  };
  const std::vector<std::string> names = {"v", "e", "g"};
  for (const bool read_after : {false, true}) {
    for (const Timing& timing : timings) {
      SCOPED_TRACE(std::string(timing.label) +
                   (read_after ? ", the saves read after the loss" : ", the saves lost"));
      const std::string folder = TaggedFolder("w/b", names);
      PVirtualClock clock(RealTimeIn(timing.listed_at));
      PScopedClock installed(&clock);
      bool saved = false;
      struct Unhook {
        ~Unhook() { ChangeWatcher::SetLossHookForTesting(nullptr); }
      } unhook;
      auto save = [&] {
        for (const Step& step : saves) Do(step, folder);
        saved = true;
      };
      if (read_after)
        ChangeWatcher::SetLossHookForTesting([&](const PString&) {
          if (!saved) save();
        });
      {
        ShownWhileEventsAreLost session(NewStore());
        const std::string why =
            session.Show(folder, {folder}, [&] { clock.Advance(int64_t(60) * 1000000); });
        if (!why.empty()) GTEST_SKIP() << why;
        if (!read_after) save();
        session.End();
      }
      ASSERT_TRUE(saved);
      const int64_t kept_v = timing.kept ? RatingOf(names, "v") : -1;
      const int64_t kept_e = timing.kept ? RatingOf(names, "e") : -1;
      EXPECT_EQ(RatingAfterRestart(folder, "v", "v"), kept_v);
      EXPECT_EQ(RatingAfterRestart(folder, "e", "e"), kept_e);
      // The backup is the old file, which keeps its tags however late.
      EXPECT_EQ(RatingAfterRestart(folder, "e~", "e"), RatingOf(names, "e"));
      EXPECT_EQ(RatingAfterRestart(folder, "g", "g"), RatingOf(names, "g"));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothModes, EditorSavesTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Central" : "InFolder"; });

}  // namespace
