#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/FileSystem.h"
#include "platform/PartFiles.h"
#include "tests/platform/TemporaryFolder.h"

namespace {

class Scratch {
 public:
  Scratch() {
    std::string tmpl = TemporaryFolderTemplate("quorl_parts_");
    path_ = mkdtemp(tmpl.data());
  }
  ~Scratch() {
    pid_t pid = fork();
    if (pid == 0) {
      execlp("rm", "rm", "-rf", path_.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    waitpid(pid, nullptr, 0);
  }
  std::string Folder(const std::string& rel) const {
    const std::string p = path_ + "/" + rel;
    mkdir(p.c_str(), 0755);
    return p;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void Touch(const std::string& path) {
  close(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
}

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  int fd = platform::OpenFolder(folder.c_str());
  platform::FolderReader reader(fd);
  const char* name;
  size_t length;
  uint8_t type;
  while (reader.Next(&name, &length, &type) > 0) names.insert(name);
  platform::CloseFd(fd);
  return names;
}

std::string Part(pid_t pid, int n) {
  return std::string(platform::kPartFilePrefix) + std::to_string(pid) + "-" + std::to_string(n);
}

// A process that has run and been reaped: its pid belongs to no one now.
pid_t GonePid() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// A live process waiting for its pipe to close: a copy of this program
// (fork alone) or another program (cat), ready once constructed.
struct Waiter {
  explicit Waiter(bool other_program) {
    int fds[2], started[2];
    if (pipe(fds) != 0 || pipe2(started, O_CLOEXEC) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(fds[0], 0);
      close(fds[1]);
      close(started[0]);
      // The exec closes `started`; without one it is closed here.
      if (other_program) execlp("cat", "cat", static_cast<char*>(nullptr));
      close(started[1]);
      char c;
      while (read(0, &c, 1) > 0) {
      }
      _exit(0);
    }
    close(fds[0]);
    close(started[1]);
    char c;
    while (read(started[0], &c, 1) > 0) {
    }
    close(started[0]);
    pipe_in = fds[1];
  }
  ~Waiter() {
    close(pipe_in);
    waitpid(pid, nullptr, 0);
  }
  pid_t pid = -1;
  int pipe_in = -1;
};

TEST(PartFiles, RemovesOnlyThoseOfGoneProcesses) {
  Scratch t;
  Waiter same(false), other(true);
  ASSERT_GT(same.pid, 0);
  ASSERT_GT(other.pid, 0);
  const pid_t gone = GonePid();
  struct Case {
    std::string name;
    bool folder;
    bool kept;
  };
  const Case cases[] = {
      {Part(gone, 1), false, false},       // its process is gone
      {Part(other.pid, 2), false, false},  // the pid runs another program now
      {Part(getpid(), 3), false, true},    // this process's own copy
      {Part(same.pid, 4), false, true},    // a live copy of this program
      {Part(gone, 5), true, true},         // a folder is never taken for one
      {".quorl-part-x-1", false, true},    // not a part file's name
      {".quorl-part-12", false, true},     //
      {".quorl-part-12-3a", false, true},  //
      {"plain", false, true},              //
  };
  for (const Case& c : cases) {
    if (c.folder)
      t.Folder(c.name);
    else
      Touch(t.path() + "/" + c.name);
  }
  EXPECT_EQ(platform::RemoveStalePartFiles(t.path().c_str()), 2);
  const std::set<std::string> left = Names(t.path());
  for (const Case& c : cases) EXPECT_EQ(left.count(c.name), c.kept ? 1u : 0u) << c.name;
  EXPECT_EQ(platform::RemoveStalePartFiles((t.path() + "/missing").c_str()), -ENOENT);
}

// Folders noted by copies are cleaned at the next start; those that still
// hold part files of live copies stay noted, the others are forgotten.
TEST(PartFiles, StartUpCleansTheNotedFolders) {
  Scratch t;
  const std::string state = t.Folder("state");
  const char* old_state = getenv("XDG_STATE_HOME");
  const std::string saved = old_state ? old_state : "";
  setenv("XDG_STATE_HOME", state.c_str(), 1);
  const std::string stale = t.Folder("stale"), live = t.Folder("live"), empty = t.Folder("empty");
  const pid_t gone = GonePid();
  Touch(stale + "/" + Part(gone, 1));
  Touch(stale + "/" + Part(gone, 2));
  Touch(live + "/" + Part(getpid(), 1));
  for (const std::string& folder : {stale, live, empty, stale})
    platform::NotePartFileFolder(folder.c_str());
  {
    // Garbage in the note file is passed over.
    std::ofstream note(state + "/quorl/part-folders", std::ios::app);
    note << "relative/path\n\n" << t.path() << "/missing\n";
  }
  EXPECT_EQ(platform::CleanStalePartFiles(), 2);
  EXPECT_TRUE(Names(stale).empty());
  EXPECT_EQ(Names(live).size(), 1u);
  std::stringstream note;
  note << std::ifstream(state + "/quorl/part-folders").rdbuf();
  EXPECT_EQ(note.str(), live + "\n");
  if (old_state)
    setenv("XDG_STATE_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_STATE_HOME");
}

TEST(PartFiles, NoteFileText) {
  struct Case {
    const char* text;
    std::vector<std::string> folders;
  };
  const Case cases[] = {
      {"", {}},
      {"/a\n/b\n/a\n", {"/a", "/b"}},
      {"/no/line/end", {"/no/line/end"}},
      {"relative\n\n/x y\n", {"/x y"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::ParsePartFileFolders(c.text), c.folders) << c.text;
}

}  // namespace
