/*
 * Checks, on real files in throwaway folders, that a replacing write keeps what belongs to a file
 * (owner, group, mode, attributes, hard links) or refuses and leaves it as it was, and that
 * temporaries of ended processes are cleared while others stay. A reaped child stands for a killed
 * writer, the test's parent for one still running, and a child with changed ids for another user.
 * Names of replacing temporaries carry the writer's id in hexadecimal, record files and video
 * folders carry it in decimal, so the tests build both forms from one pid. Tests that read records
 * redirect XDG_STATE_HOME before they ask for the record folder.
 */
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "platform/FileAccess.h"
#include "platform/TemporaryFiles.h"

namespace {

// Owns a folder for the length of one test and removes it with its contents at the end, also when
// an assertion returns early.
class Scratch {
 public:
  Scratch() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quorl-replace-XXXXXX").string();
    // mkdtemp fills in the X characters in place, so the pattern has to be a writable string and
    // holds the real path afterwards.
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~Scratch() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string File(const std::string& name, const std::string& data) const {
    const std::string p = path_ + "/" + name;
    std::ofstream(p, std::ios::binary) << data;
    return p;
  }

 private:
  std::string path_;
};

// A file that cannot be opened reads as an empty string, so a missing record shows up as a failed
// comparison and not as an exception.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Hidden names are listed too, which is how a forgotten ".name.….tmp" beside the target makes the
// comparisons fail.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.insert(e.path().filename().string());
  return names;
}

// Points the temporary-file records at a folder of the test's own.
class RecordFolder {
 public:
  explicit RecordFolder(const std::string& state) {
    const char* old = getenv("XDG_STATE_HOME");
    had_ = old != nullptr;
    // Copied at once, because the setenv below may invalidate the pointer getenv gave.
    if (old) old_ = old;
    setenv("XDG_STATE_HOME", state.c_str(), 1);
  }
  ~RecordFolder() {
    if (had_)
      setenv("XDG_STATE_HOME", old_.c_str(), 1);
    else
      unsetenv("XDG_STATE_HOME");
  }

 private:
  // Tells an unset variable from one set to an empty value, so that the destructor restores the
  // right one of the two.
  bool had_ = false;
  std::string old_;
};

// The id of a process that has ended (and been reaped).
pid_t EndedProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  // Without the wait the child would stay a zombie, and its id would still count as an existing
  // process.
  waitpid(child, &status, 0);
  return child;
}

}  // namespace

TEST(ReplacingWrite, KeepsOwnerGroupModeAndAttributes) {
  if (geteuid() != 0) GTEST_SKIP() << "files of other owners are made as root";
  Scratch dir;
  const struct {
    uid_t uid;
    gid_t gid;
    mode_t mode;
  } cases[] = {{1234, 5678, 0640}, {0, 5678, 0664}, {4321, 0, 0600}};
  for (const auto& c : cases) {
    const std::string path = dir.File("shared.mp3", "old content");
    ASSERT_EQ(chown(path.c_str(), c.uid, c.gid), 0);
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    // Not every file system takes user attributes; where this one refuses, the attribute check
    // below is left out and the rest still runs.
    const bool attributes = setxattr(path.c_str(), "user.note", "kept", 4, 0) == 0;
    std::string message;
    ASSERT_TRUE(platform::WriteFileReplacingWith(
        path.c_str(), [](int fd) { return platform::WriteFile(fd, "new content", 11) == 11; },
        &message));
    EXPECT_EQ(message, "");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.uid);
    EXPECT_EQ(st.st_gid, c.gid);
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(Read(path), "new content");
    if (attributes) {
      // The attribute is stored as 4 bytes without a terminator; the zeroed buffer supplies it for
      // the string comparison.
      char value[8] = {};
      EXPECT_EQ(getxattr(path.c_str(), "user.note", value, sizeof value), 4);
      EXPECT_STREQ(value, "kept");
    }
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"shared.mp3"});
  }
}

TEST(ReplacingWrite, AnOwnerThatCannotBeKeptLeavesTheFileAsItWas) {
  if (geteuid() != 0) GTEST_SKIP() << "files of other owners are made as root";
  Scratch dir;
  // mkdtemp makes the folder 0700. Opened up, it lets the other user create files in it, so a
  // refusal comes from the owner and not from the folder's permissions.
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  const std::string path = dir.File("shared.mp3", "old content");
  ASSERT_EQ(chown(path.c_str(), 1234, 5678), 0);
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  // Another user, member of the file's group, edits it: the owner would
  // become the editor. The editor works from inside the folder, as TMPDIR
  // may be a private one that other users cannot pass through.
  const pid_t child = fork();
  if (child == 0) {
    const gid_t groups[] = {5678};
    // The order matters: the folder is entered and the groups are set while still root, and the
    // user id goes last, since after it the process may no longer change the others.
    if (chdir(dir.path().c_str()) != 0 || setgroups(1, groups) != 0 ||
        setresgid(5678, 5678, 5678) != 0 || setresuid(4321, 4321, 4321) != 0)
      _exit(3);
    std::string message;
    const bool ok = platform::WriteFileReplacingWith(
        "shared.mp3", [](int fd) { return platform::WriteFile(fd, "new", 3) == 3; }, &message);
    // The outcome travels in the exit code, where 0 means refused with a message that names the
    // owner. _exit also keeps the child from running on into the test, where Scratch would delete
    // the parent's folder.
    _exit(ok ? 1 : message.find("owner") != std::string::npos ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: written, 2: no message, 3: no change of user";
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
  EXPECT_EQ(Read(path), "old content");
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"shared.mp3"});
}

TEST(ReplacingWrite, EveryHardLinkSeesTheNewContent) {
  Scratch dir;
  const std::string path = dir.File("a.mp3", std::string(5000, 'o'));
  const std::string twin = dir.path() + "/b.mp3";
  ASSERT_EQ(link(path.c_str(), twin.c_str()), 0);
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  // Shorter and longer than the old content.
  for (const std::string& content : {std::string("short"), std::string(9000, 'n')}) {
    // 5 bytes over 5000 shows that no old tail is left, then 9000 over 5 that the file grows
    // again.
    ASSERT_TRUE(
        platform::WriteFileReplacing(path.c_str(), content.data(), int64_t(content.size())));
    EXPECT_EQ(Read(path), content);
    EXPECT_EQ(Read(twin), content);
    struct stat after;
    ASSERT_EQ(stat(twin.c_str(), &after), 0);
    // The same inode, still with two links, shows that the content went into the existing file; a
    // rename over one name would have split the pair.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"a.mp3", "b.mp3"}));
  }
  // A failed write leaves both links as they were and no copies behind.
  EXPECT_FALSE(platform::WriteFileReplacingWith(path.c_str(), [](int fd) {
    // These 7 bytes must not show up through either link once the callback has answered false.
    platform::WriteFile(fd, "partial", 7);
    return false;
  }));
  EXPECT_EQ(Read(twin), std::string(9000, 'n'));
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"a.mp3", "b.mp3"}));
}

TEST(TemporaryFiles, LeftoversOfEndedProcessesAreRemovedAtStartUp) {
  Scratch dir;
  RecordFolder records(dir.path() + "/state");
  const std::string folder = platform::TemporaryRecordFolder();
  // Stops here if the redirection did not take, before records are planted in a folder that is not
  // the test's own.
  ASSERT_EQ(folder, dir.path() + "/state/quorl/temporaries");
  // A record this process keeps while a temporary file exists.
  platform::NoteTemporaryPath("/nowhere/.x.tmp");
  const std::string own = folder + "/" + std::to_string(getpid()) + ".list";
  EXPECT_NE(Read(own).find("/nowhere/.x.tmp\n"), std::string::npos);
  platform::ForgetTemporaryPath("/nowhere/.x.tmp");
  // The forgotten path was the only one noted, and with it the record file itself goes.
  EXPECT_FALSE(std::filesystem::exists(own));

  const pid_t gone = EndedProcess();
  char id[24];
  // Hexadecimal for the file name, decimal for the record: a process 4660 has
  // ".song.mp3.1234-0-5f.tmp" listed in "4660.list".
  snprintf(id, sizeof id, "%x", unsigned(gone));
  const std::string leftover = dir.File(".song.mp3." + std::string(id) + "-0-5f.tmp", "half");
  const std::string other_id = dir.File(".song.mp3.ffff0-0-5f.tmp", "not that process's");
  const std::string plain = dir.File("song.mp3", "the user's file");
  std::filesystem::create_directories(folder);
  // The record lists three paths, but only the first is a temporary carrying the ended process's
  // id. Being listed is not enough to be deleted, so a wrong record cannot cost the user a file.
  std::ofstream(folder + "/" + std::to_string(gone) + ".list") << "0\n"
                                                               << leftover << "\n"
                                                               << other_id << "\n"
                                                               << plain << "\n";
  // A record of a running process (this one's parent) stays with its file.
  const std::string running_file =
      dir.File(".b.mp3." + std::to_string(getppid()) + "-0-1.tmp", "in use");
  std::ofstream(folder + "/" + std::to_string(getppid()) + ".list") << "0\n"
                                                                    << running_file << "\n";

  const std::string temp = dir.path() + "/temp";
  std::filesystem::create_directories(temp);
  const std::string stale_video = temp + "/quorl-video-" + std::to_string(gone) + "-aBc123";
  const std::string live_video = temp + "/quorl-video-" + std::to_string(getpid()) + "-xYz789";
  for (const std::string& f : {stale_video, live_video}) {
    std::filesystem::create_directories(f);
    std::ofstream(f + "/out.jpg.part") << "frame";
  }
  // The two are the leftover file and the stale video folder; the ended process's record is
  // removed as well but not counted.
  EXPECT_EQ(platform::RemoveStaleTemporaryFiles(temp), 2);
  EXPECT_FALSE(std::filesystem::exists(leftover));
  EXPECT_TRUE(std::filesystem::exists(other_id));
  EXPECT_TRUE(std::filesystem::exists(plain));
  EXPECT_TRUE(std::filesystem::exists(running_file));
  EXPECT_FALSE(std::filesystem::exists(folder + "/" + std::to_string(gone) + ".list"));
  EXPECT_FALSE(std::filesystem::exists(stale_video));
  EXPECT_TRUE(std::filesystem::exists(live_video + "/out.jpg.part"));
}

TEST(TemporaryFiles, AReplacingWriteNotesItsFileOnlyWhileItExists) {
  Scratch dir;
  RecordFolder records(dir.path() + "/state");
  const std::string own =
      platform::TemporaryRecordFolder() + "/" + std::to_string(getpid()) + ".list";
  const std::string path = dir.File("song.mp3", "old");
  // Set explicitly, as the mode of a new file depends on the umask, and different from the 0600
  // expected during the write.
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  std::string noted;
  mode_t while_written = 0;
  ASSERT_TRUE(platform::WriteFileReplacingWith(path.c_str(), [&](int fd) {
    // The record has to be read inside the callback: the path is noted only while the temporary
    // exists, and the last check finds the record gone.
    noted = Read(own);
    struct stat st;
    // If fstat fails the value stays 0 and the check for 0600 fails with it.
    if (fstat(fd, &st) == 0) while_written = st.st_mode & 07777;
    return platform::WriteFile(fd, "new", 3) == 3;
  }));
  // Private while written, the file's own mode once in place.
  EXPECT_EQ(while_written, mode_t(0600));
  struct stat after;
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, mode_t(0644));
  char id[24];
  // Only the start of the name is compared, up to the dash after the id, since the fields that
  // follow are not fixed by this test.
  snprintf(id, sizeof id, "/.song.mp3.%x-", unsigned(getpid()));
  EXPECT_NE(noted.find(dir.path() + id), std::string::npos) << noted;
  EXPECT_FALSE(std::filesystem::exists(own));
}

// The temporaries of replacing writes beside a program's own data files go
// when their writer is gone (a killed save), and only then: never one of a
// process that still runs (unless that process started after the file was
// last written: another process given the ended one's id), never this
// process's own, nothing of another target and nothing but such a file.
TEST(TemporaryFiles, StaleTemporariesOfDataFilesGoAndLiveWritersKeepTheirs) {
  Scratch dir;
  auto hex = [](pid_t pid) {
    char id[24];
    snprintf(id, sizeof id, "%x", unsigned(pid));
    return std::string(id);
  };
  const std::string ended = hex(EndedProcess());
  const std::string running = hex(getppid());
  const std::string gone = dir.File(".index.dat." + ended + "-0-5f.tmp", "half");
  const std::string gone_data = dir.File(".1A." + ended + "-3-5f.tmp", "half");
  const std::string writing = dir.File(".2." + running + "-0-5f.tmp", "being written");
  // Same running id as the file above, told apart only by its time: last written in 1970, long
  // before that process started, so its writer must have been an earlier holder of the id.
  const std::string reused = dir.File(".3." + running + "-1-5f.tmp", "long before");
  struct timespec long_ago[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, reused.c_str(), long_ago, 0), 0);
  const std::string own = dir.File(".4." + hex(getpid()) + "-0-5f.tmp", "this process's");
  const std::string other_target = dir.File(".notes.txt." + ended + "-0-5f.tmp", "another's");
  const std::string not_one = dir.File(".5." + ended + "-0.tmp", "not a temporary name");
  const std::string user_file = dir.File("5", "data");
  // Its name and its ended writer would both qualify; being a directory is what saves it.
  std::filesystem::create_directories(dir.path() + "/.6." + ended + "-0-5f.tmp");
  const auto is_data = [](const std::string& target) {
    // Accepts "index.dat" and names made of uppercase hexadecimal digits such as "1A", but not
    // "notes.txt".
    return target == "index.dat" || target.find_first_not_of("0123456789ABCDEF") == std::string::npos;
  };
  // Counts the two files of the ended process and the one whose id was reused.
  EXPECT_EQ(platform::RemoveStaleReplacingTemporaries(dir.path(), is_data), 3);
  for (const std::string& removed : {gone, gone_data, reused})
    EXPECT_FALSE(std::filesystem::exists(removed)) << removed;
  for (const std::string& kept : {writing, own, other_target, not_one, user_file})
    EXPECT_TRUE(std::filesystem::exists(kept)) << kept;
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/.6." + ended + "-0-5f.tmp"));

  std::string target;
  int64_t pid = 0;
  EXPECT_TRUE(platform::IsReplacingTemporaryLeaf(".folder.dat.1f-2-3.tmp", &target, &pid));
  EXPECT_EQ(target, "folder.dat");
  // The id is parsed as hexadecimal, so "1f" gives 31.
  EXPECT_EQ(pid, 0x1f);
  // Each name breaks one rule: no leading dot, no ".tmp" ending, an empty middle field, a digit
  // that is not hexadecimal, an empty target, no target at all, and an id of nine digits, more
  // than 32 bits can hold.
  for (const char* name : {"folder.dat.1f-2-3.tmp", ".folder.dat.1f-2-3", ".folder.dat.1f--3.tmp",
                           ".folder.dat.1g-2-3.tmp", "..1f-2-3.tmp", ".1f-2-3.tmp",
                           ".folder.dat.123456789-2-3.tmp"})
    EXPECT_FALSE(platform::IsReplacingTemporaryLeaf(name)) << name;
}
