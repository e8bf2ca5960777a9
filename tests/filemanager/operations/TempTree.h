#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/ChildProcess.h"
#include "tests/platform/TemporaryFolder.h"

// A temporary folder removed with everything in it at the end of a test.
//
// Its helpers change the tree directly; the tools a test compares with (du,
// find, stat, ...) are started with an argument vector, never through a shell,
// so that no path is ever read as a command line. A path starting with "/" is
// taken as it is; any other is relative to the tree.
class TempTree {
 public:
  explicit TempTree(const char* tag = "tree") {
    path_ = MakeTemporaryFolder(std::string("quorl_") + tag + "_");
  }
  // Folders a test locked (mode 000) are opened up first, so that the tree
  // goes even when the test does not run as root.
  ~TempTree() {
    OpenUp(path_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }
  void Write(const std::string& rel, const std::string& data) const {
    std::ofstream(At(rel), std::ios::binary) << data;
  }
  std::string Read(const std::string& rel) const {
    std::ifstream in(At(rel), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  // A file of `size` bytes of a simple pattern (not all zero, so it takes space).
  void Fill(const std::string& rel, size_t size) const {
    std::string data(size, 0);
    for (size_t i = 0; i < size; ++i) data[i] = char('a' + (i * 7 + size) % 26);
    Write(rel, data);
  }
  // A folder with any parents it lacks.
  void Folder(const std::string& rel) const {
    std::error_code ignored;
    std::filesystem::create_directories(At(rel), ignored);
  }
  // Removes an entry and everything below it; a missing one is no error.
  void Remove(const std::string& rel) const {
    std::error_code ignored;
    std::filesystem::remove_all(At(rel), ignored);
  }
  // Removes what a folder holds, keeping the folder.
  void Empty(const std::string& rel) const {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(At(rel), ec)) Remove(e.path());
  }
  // The names a folder holds, hidden ones too, sorted, one a line (as
  // `ls -A` prints them); empty for a missing folder.
  std::string Listing(const std::string& rel) const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(At(rel), ec))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& name : names) out += name + "\n";
    return out;
  }
  // Creates an empty file, or gives an existing one the current time.
  void Touch(const std::string& rel) const {
    int fd = open(At(rel).c_str(), O_WRONLY | O_CREAT | O_NOCTTY, 0644);
    if (fd < 0) return;
    (void)futimens(fd, nullptr);
    close(fd);
  }
  // Sets a file's length, creating it if needed: what it gains is a hole.
  void Resize(const std::string& rel, off_t size) const {
    int fd = open(At(rel).c_str(), O_WRONLY | O_CREAT | O_NOCTTY, 0644);
    if (fd < 0) return;
    (void)!ftruncate(fd, size);
    close(fd);
  }
  // Writes bytes at an offset without cutting the file short.
  void WriteAt(const std::string& rel, off_t offset, const std::string& data) const {
    int fd = open(At(rel).c_str(), O_WRONLY | O_CREAT | O_NOCTTY, 0644);
    if (fd < 0) return;
    (void)!pwrite(fd, data.data(), data.size(), offset);
    close(fd);
  }
  void Symlink(const std::string& target, const std::string& rel) const {
    std::error_code ignored;
    std::filesystem::create_symlink(target, At(rel), ignored);
  }
  void HardLink(const std::string& existing, const std::string& rel) const {
    std::error_code ignored;
    std::filesystem::create_hard_link(At(existing), At(rel), ignored);
  }
  // A FIFO; with a mode, that mode whatever the umask (as `mkfifo -m`).
  void Fifo(const std::string& rel, int mode = -1) const {
    if (mkfifo(At(rel).c_str(), 0666) == 0 && mode >= 0) chmod(At(rel).c_str(), mode_t(mode));
  }
  void Rename(const std::string& from, const std::string& to) const {
    rename(At(from).c_str(), At(to).c_str());
  }
  void Copy(const std::string& from, const std::string& to) const {
    std::error_code ignored;
    std::filesystem::copy_file(At(from), At(to), std::filesystem::copy_options::overwrite_existing,
                               ignored);
  }
  void Mode(const std::string& rel, mode_t mode) const { chmod(At(rel).c_str(), mode); }
  // Owner and group; a link itself when `follow` is false.
  void Own(const std::string& rel, uid_t uid, gid_t gid, bool follow = true) const {
    (void)(follow ? chown(At(rel).c_str(), uid, gid) : lchown(At(rel).c_str(), uid, gid));
  }
  // Access and modification times (kKeepTime leaves one as it is); a link
  // itself when `follow` is false.
  static constexpr timespec kKeepTime = {0, UTIME_OMIT};
  void Times(const std::string& rel, timespec access, timespec modified, bool follow = true) const {
    const timespec times[2] = {access, modified};
    utimensat(AT_FDCWD, At(rel).c_str(), times, follow ? 0 : AT_SYMLINK_NOFOLLOW);
  }
  void Times(const std::string& rel, timespec both, bool follow = true) const {
    Times(rel, both, both, follow);
  }
  // A moment of the local clock, as `touch -d "YYYY-MM-DD hh:mm:ss"` reads it.
  static timespec Local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                        long nanoseconds = 0) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return {mktime(&t), nanoseconds};
  }
  static timespec SecondsAgo(time_t seconds) { return {time(nullptr) - seconds, 0}; }

  // Runs a program inside the tree with an argument vector (argv[0] is looked
  // up on PATH) and returns what it printed; empty when it could not start.
  std::string Run(const std::vector<std::string>& argv) const {
    std::string out;
    const std::string program = platform::FindProgram(argv[0]);
    if (program.empty()) return out;
    platform::CapturedProcess process;
    if (process.Start(program, {argv.begin() + 1, argv.end()}, path_.c_str()) != 0) return out;
    process.Finish(10 * 60 * 1000, out);
    return out;
  }
  // The number a program prints first (`du -sb x` prints the size, then the name).
  int64_t NumberOf(const std::vector<std::string>& argv) const {
    return strtoll(Run(argv).c_str(), nullptr, 10);
  }
  // The last line of a program's output (as `| tail -1`), without its end.
  static std::string LastLine(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') + 1);
  }
  // How many lines a program prints (as `| wc -l`).
  int64_t LinesOf(const std::vector<std::string>& argv) const {
    int64_t lines = 0;
    for (char c : Run(argv)) lines += c == '\n';
    return lines;
  }

 private:
  std::string At(const std::string& rel) const {
    return !rel.empty() && rel[0] == '/' ? rel : path_ + "/" + rel;
  }
  static void OpenUp(const std::string& folder) {
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    chmod(folder.c_str(), (st.st_mode & 07777) | S_IRWXU);
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) OpenUp(e.path());
  }

  std::string path_;
};
