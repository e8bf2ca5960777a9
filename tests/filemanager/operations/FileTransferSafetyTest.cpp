// Moves across devices, copies cut short and undo of copies, checked against
// what `mv` and `cp` do with the same trees.

#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "filemanager/operations/FileOperations.h"
#include "platform/ChildProcess.h"
#include "platform/FileTransfer.h"
#include "tests/filemanager/operations/TempTree.h"
#include "tests/platform/SecondVolume.h"

namespace fs = std::filesystem;

namespace {

// Runs a program (never through a shell) and answers its exit status; one
// that is not installed is a failure that names it.
int Tool(const std::vector<std::string>& argv) {
  if (platform::FindProgram(argv[0]).empty()) {
    ADD_FAILURE() << argv[0] << " is not installed";
    return 127;
  }
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every entry below root: type and mode, owner, size, modification time,
// which other entries share its inode, and (with blocks) the space it takes.
std::map<std::string, std::string> Metadata(const std::string& root,
                                            std::map<std::string, int64_t>* blocks = nullptr) {
  std::map<std::string, std::string> out;
  std::map<std::pair<dev_t, ino_t>, std::string> first_of_inode;
  std::vector<std::string> paths;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it)
    paths.push_back(it->path().string());
  std::sort(paths.begin(), paths.end());
  for (const std::string& path : paths) {
    struct stat st;
    lstat(path.c_str(), &st);
    const std::string rel = path.substr(root.size());
    std::ostringstream line;
    line << std::oct << st.st_mode << std::dec << " " << st.st_uid << ":" << st.st_gid << " "
         << (S_ISDIR(st.st_mode) ? 0 : st.st_size) << " " << st.st_mtim.tv_sec << "."
         << st.st_mtim.tv_nsec;
    if (!S_ISDIR(st.st_mode)) {
      auto [it, fresh] = first_of_inode.emplace(std::make_pair(st.st_dev, st.st_ino), rel);
      if (!fresh) line << " same as " << it->second;
    }
    // Extended attributes, by name.
    std::vector<char> names(65536);
    ssize_t n = llistxattr(path.c_str(), names.data(), names.size());
    std::vector<std::string> sorted;
    for (ssize_t pos = 0; pos < n; pos += ssize_t(strlen(names.data() + pos)) + 1)
      sorted.emplace_back(names.data() + pos);
    std::sort(sorted.begin(), sorted.end());
    for (const std::string& name : sorted) {
      char value[4096];
      ssize_t v = lgetxattr(path.c_str(), name.c_str(), value, sizeof value);
      line << " " << name << "=" << (v < 0 ? std::string("?") : std::string(value, size_t(v)));
    }
    out[rel] = line.str();
    if (blocks && !S_ISDIR(st.st_mode)) (*blocks)[rel] = int64_t(st.st_blocks) * 512;
  }
  return out;
}

class FileTransferSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ops_.SetMessageBox([this](const char* text, const char* caption, int32_t style) {
      boxes_.push_back(std::string(caption) + ": " + text);
      return style & kBoxAbortRetryIgnore ? int32_t(kAnswerAbort) : 1;
    });
  }
  status_t Run(int32_t kind, const std::vector<std::string>& sources, const std::string& target) {
    std::vector<const char*> v;
    for (auto& s : sources) v.push_back(s.c_str());
    return ops_.Execute(kind, v.data(), int32_t(v.size()), target.c_str(), MODE_NEW);
  }
  status_t Undo() {
    PString message;
    status_t r = ops_.Undo(message);
    message_ = message.Text();
    return r;
  }

  // A tree with what a move must keep: owners, hard links (inside one
  // source and across two sources), a sparse file, links, a FIFO, modes and
  // old times on every kind of entry.
  void MakeTree(const std::string& root) {
    auto at = [&](const char* rel) { return root + "/" + rel; };
    t_.Folder(at("top/sub"));
    t_.Write(at("top/owned"), "hello");
    t_.Own(at("top/owned"), 1234, 5678);
    t_.Mode(at("top/owned"), 0604);
    t_.Write(at("top/first"), "linked");
    t_.HardLink(at("top/first"), at("top/sub/second"));
    t_.HardLink(at("top/first"), at("outside"));
    t_.Resize(at("top/sparse"), 5 << 20);
    t_.WriteAt(at("top/sparse"), 2000000, "data");
    t_.Symlink("owned", at("top/link"));
    t_.Fifo(at("top/fifo"), 0640);
    t_.Mode(at("top/sub"), 0750);
    t_.Own(at("top/link"), 4321, 8765, false);
    t_.Own(at("top/sub"), 1234, 5678);
    for (const char* rel : {"top/link", "top/fifo", "top/owned", "top/first", "top/sparse"})
      t_.Times(at(rel), TempTree::Local(2001, 2, 3, 4, 5, 6, 789000000), false);
    for (const char* rel : {"top/sub", "top"})
      t_.Times(at(rel), TempTree::Local(2002, 3, 4, 5, 6, 7));
    // Attributes on files, a file of two links, folders, and access lists
    // (a named user's entry, a folder's default list); set before the times,
    // which they would not change anyway.
    struct Attribute {
      const char* path;
      const char* name;
      std::string value;
    };
    const uint32_t kVersion = 2, kAnyId = 0xffffffffu;
    auto acl = [&](uint16_t user_perm) {
      const uint16_t entries[][2] = {{0x01, user_perm}, {0x02, 4}, {0x04, 4}, {0x10, 4}, {0x20, 4}};
      std::string out(reinterpret_cast<const char*>(&kVersion), 4);
      for (const auto& e : entries) {
        const uint32_t id = e[0] == 0x02 ? 4321 : kAnyId;
        out.append(reinterpret_cast<const char*>(e), 4);
        out.append(reinterpret_cast<const char*>(&id), 4);
      }
      return out;
    };
    const Attribute attributes[] = {
        {"top/owned", "user.comment", "kept"},
        {"top/first", "user.linked", std::string("bin\0ary", 7)},
        {"top/sub", "user.folder", "yes"},
        {"top", "user.empty", ""},
        {"top/sparse", "system.posix_acl_access", acl(6)},
        {"top/sub", "system.posix_acl_default", acl(7)},
    };
    for (const Attribute& a : attributes)
      ASSERT_EQ(0,
                lsetxattr((root + "/" + a.path).c_str(), a.name, a.value.data(), a.value.size(), 0))
          << a.path << " " << a.name;
  }

  TempTree t_{"transfer"};
  FileOperations ops_;
  std::vector<std::string> boxes_;
  std::string message_;
};

// A move to another device keeps what `mv` keeps (owner and group, hard
// links within the moved set, holes, times of every entry, modes) and its
// undo brings all of it back.
TEST_F(FileTransferSafetyTest, MoveAcrossDevicesKeepsWhatMvKeeps) {
  SecondVolumeFolder other(t_.path(), "quorl_xdev_");
  if (other.path().empty()) GTEST_SKIP() << other.why();
  // Only root gives the tree's owners away; for anyone else the tree is all
  // theirs and everything else is still compared.
  MakeTree(t_ / "ours");
  MakeTree(t_ / "theirs");
  t_.Folder(other.path() + "/ours");
  t_.Folder(other.path() + "/theirs");
  const auto before = Metadata(t_ / "ours");
  ASSERT_EQ(0, Tool({"mv", t_ / "theirs/top", t_ / "theirs/outside", other.path() + "/theirs"}));
  ASSERT_EQ(0, Run(MOVE_FILES, {t_ / "ours/top", t_ / "ours/outside"}, other.path() + "/ours"));
  EXPECT_TRUE(boxes_.empty()) << boxes_[0];
  EXPECT_FALSE(fs::exists(t_ / "ours/top"));

  std::map<std::string, int64_t> ours_blocks, theirs_blocks;
  const auto ours = Metadata(other.path() + "/ours", &ours_blocks);
  const auto theirs = Metadata(other.path() + "/theirs", &theirs_blocks);
  EXPECT_EQ(theirs, ours);
  ASSERT_EQ(before.size(), ours.size());
  for (const auto& [rel, bytes] : theirs_blocks)
    EXPECT_LE(ours_blocks[rel], std::max<int64_t>(bytes, 4096)) << rel << " takes more space";
  EXPECT_LT(ours_blocks["/top/sparse"], 1 << 20) << "holes written out";

  ASSERT_EQ(0, Undo()) << message_;
  EXPECT_EQ(before, Metadata(t_ / "ours"));
  EXPECT_TRUE(fs::is_empty(other.path() + "/ours"));
}

// A copy keeps what `cp -a` keeps (modes, times of every entry, holes, user
// attributes and access lists) but for two things: the copies belong to the
// one who copies, and hard links inside the tree become files of their own.
TEST_F(FileTransferSafetyTest, CopyKeepsWhatCpAKeepsButOwnersAndHardLinks) {
  MakeTree(t_ / "ours");
  MakeTree(t_ / "theirs");
  t_.Folder("dst_ours");
  t_.Folder("dst_theirs");
  ASSERT_EQ(0, Tool({"cp", "-a", t_ / "theirs/top", t_ / "dst_theirs"}));
  ASSERT_EQ(0, Run(COPY_FILES, {t_ / "ours/top"}, t_ / "dst_ours"));
  EXPECT_TRUE(boxes_.empty()) << boxes_[0];
  // Owner and group, and which entries share an inode, left out.
  auto without_owner_and_links = [](std::map<std::string, std::string> entries) {
    for (auto& [rel, line] : entries) {
      const size_t owner = line.find(' ');
      line.erase(owner, line.find(' ', owner + 1) - owner);
      const size_t same = line.find(" same as ");
      if (same != std::string::npos) line.erase(same, line.find(' ', same + 9) - same);
    }
    return entries;
  };
  const auto ours = Metadata(t_ / "dst_ours");
  const auto theirs = Metadata(t_ / "dst_theirs");
  EXPECT_EQ(without_owner_and_links(theirs), without_owner_and_links(ours));
  ASSERT_EQ(ours.size(), theirs.size());
  EXPECT_NE(ours.at("/top/sparse").find("system.posix_acl_access"), std::string::npos);
  EXPECT_NE(ours.at("/top/owned").find("user.comment=kept"), std::string::npos);
  EXPECT_EQ(ours.at("/top/owned").find(" 1234:5678 "), std::string::npos);  // the copier's
  EXPECT_EQ(ours.at("/top/sub/second").find("same as"), std::string::npos);
}

// Bytes that differ at every offset, so that a piece copied to the wrong
// place shows.
std::string Noise(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  for (char& c : out) {
    seed = seed * 1664525u + 1013904223u;
    c = char(seed >> 24);
  }
  return out;
}

// Large files (whose space the copy may take at once, before the bytes) come
// out whole: the same bytes and size, mode and times, and no more space than
// the source takes; a sparse one keeps its holes.
TEST_F(FileTransferSafetyTest, LargeFilesCopyWholeInTheSpaceTheSourceTakes) {
  struct Case {
    const char* name;
    off_t size;
    off_t data_at;  // where the data starts; the rest of a sparse file is a hole
    size_t data;
  };
  const Case cases[] = {
      {"just below a mebibyte", (1 << 20) - 1, 0, (1 << 20) - 1},
      {"a mebibyte", 1 << 20, 0, 1 << 20},
      {"odd size", (3 << 20) + 4097, 0, (3 << 20) + 4097},
      {"sparse", 8 << 20, 3 << 20, 5000},
  };
  t_.Folder("dst");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string from = t_ / c.name, to = t_ / ("dst/" + std::string(c.name));
    t_.Resize(c.name, c.size);
    t_.WriteAt(c.name, c.data_at, Noise(c.data, uint32_t(c.size)));
    t_.Mode(c.name, 0640);
    t_.Times(c.name, TempTree::Local(2003, 4, 5, 6, 7, 8, 123456789));
    ASSERT_EQ(0, platform::CopyTree(from.c_str(), to.c_str()));
    struct stat a, b;
    ASSERT_EQ(0, stat(from.c_str(), &a));
    ASSERT_EQ(0, stat(to.c_str(), &b));
    EXPECT_EQ(a.st_size, b.st_size);
    EXPECT_EQ(0640u, b.st_mode & 07777);
    EXPECT_EQ(a.st_mtim.tv_sec, b.st_mtim.tv_sec);
    EXPECT_EQ(a.st_mtim.tv_nsec, b.st_mtim.tv_nsec);
    EXPECT_TRUE(t_.Read(c.name) == t_.Read("dst/" + std::string(c.name))) << "contents differ";
    // A few blocks of slack for how a file system lays out the same data.
    EXPECT_LE(int64_t(b.st_blocks) * 512, int64_t(a.st_blocks) * 512 + (64 << 10));
    if (c.data_at > 0) {
      EXPECT_LT(int64_t(b.st_blocks) * 512, c.size / 2);
    }
  }
}

// A large file whose copy fails part way (the disk full, a write error)
// leaves nothing at the destination, under its name or any other, and the
// source as it was.
TEST_F(FileTransferSafetyTest, LargeFileCopyFailingPartWayLeavesNothing) {
  t_.Write("large", Noise((5 << 20) + 11, 7));
  t_.Folder("dst");
  for (int error : {ENOSPC, EIO}) {
    SCOPED_TRACE(strerror(error));
    platform::SetCopyWriteFault(2 << 20, error);
    EXPECT_EQ(error, platform::CopyTree((t_ / "large").c_str(), (t_ / "dst/large").c_str()));
    platform::SetCopyWriteFault(-1, 0);
    EXPECT_EQ("", t_.Listing("dst"));
    EXPECT_TRUE(t_.Read("large") == Noise((5 << 20) + 11, 7));
  }
}

// A program copied for someone else must not run as its old owner: the set-
// user-ID and set-group-ID bits go when the copy's owner or group differs
// (as `cp` does); a copy whose owner and group stay keeps them.
TEST_F(FileTransferSafetyTest, CopyDropsSetIdBitsWhenTheOwnerChanges) {
  t_.Folder("src/folder");
  t_.Folder("dst");
  t_.Write("src/other", "x");
  t_.Own("src/other", 1234, 5678);
  t_.Mode("src/other", 06755);
  t_.Write("src/mine", "y");
  t_.Own("src/mine", geteuid(), getegid());
  t_.Mode("src/mine", 06755);
  t_.Own("src/folder", 1234, 5678);
  t_.Mode("src/folder", 02775);
  ASSERT_EQ(0, Run(COPY_FILES, {t_ / "src/other", t_ / "src/mine", t_ / "src/folder"}, t_ / "dst"));
  // Each copy belongs to the copier; whose the source is decides. An entry
  // the tree could not give away (that takes the right to change owners)
  // stays the copier's, and its copy keeps its bits.
  const struct {
    const char* name;
    mode_t mode;
  } cases[] = {{"other", 06755}, {"mine", 06755}, {"folder", 02775}};
  for (const auto& c : cases) {
    struct stat source, copy;
    ASSERT_EQ(0, lstat((t_ / "src/" + c.name).c_str(), &source));
    ASSERT_EQ(0, lstat((t_ / "dst/" + c.name).c_str(), &copy));
    const bool same_owner = source.st_uid == copy.st_uid && source.st_gid == copy.st_gid;
    EXPECT_EQ(same_owner ? c.mode : c.mode & ~mode_t(06000), copy.st_mode & 07777) << c.name;
    EXPECT_EQ(geteuid(), copy.st_uid) << c.name;
  }
}

// A source that cannot be removed stays whole beside its complete copy; the
// message says so, and undo takes the copy back.
TEST_F(FileTransferSafetyTest, MoveWhoseSourceCannotGoKeepsItAndUndoTakesTheCopyBack) {
  SecondVolumeFolder other(t_.path(), "quorl_xdev_");
  if (other.path().empty()) GTEST_SKIP() << other.why();
  if (platform::FindProgram("chattr").empty()) GTEST_SKIP() << "chattr is not installed";
  struct Case {
    const char* source;     // moved
    const char* immutable;  // made immutable (or append-only) inside it
    const char* attribute;
  };
  const Case cases[] = {{"file", "file", "i"},
                        {"folder", "folder/inner/locked", "i"},
                        {"folder", "folder/a", "a"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.immutable) + " +" + c.attribute);
    t_.Remove("src");
    t_.Folder("src/folder/inner");
    t_.Write("src/file", "one");
    t_.Write("src/folder/a", "two");
    t_.Write("src/folder/inner/locked", "three");
    if (Tool({"chattr", std::string("+") + c.attribute, t_ / (std::string("src/") + c.immutable)}) !=
        0)
      GTEST_SKIP() << "no immutable files here";
    const auto before = Metadata(t_ / "src");
    boxes_.clear();
    EXPECT_EQ(-1, Run(MOVE_FILES, {t_ / (std::string("src/") + c.source)}, other.path()));
    EXPECT_EQ(before, Metadata(t_ / "src")) << "the source was touched";
    const std::string copy = other.path() + "/" + c.source;
    EXPECT_EQ(0, Tool({"diff", "-r", t_ / (std::string("src/") + c.source), copy}));
    ASSERT_EQ(1u, boxes_.size());
    EXPECT_NE(std::string::npos, boxes_[0].find("the source could not be removed and was kept"))
        << boxes_[0];
    EXPECT_EQ(0, Undo()) << message_;
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(before, Metadata(t_ / "src"));
    Tool({"chattr", std::string("-") + c.attribute, t_ / (std::string("src/") + c.immutable)});
  }
}

// Undo of a copy deletes only the copy it made: whatever the user has put at
// that path since stays, and the undo says why it stopped.
TEST_F(FileTransferSafetyTest, UndoOfACopyLeavesWhatIsNoLongerThatCopy) {
  struct Case {
    const char* name;
    const char* change;  // what the user does to the copy afterwards
    std::function<void()> make_change;
    bool removed;
  };
  const Case cases[] = {
      {"file", "", nullptr, true},
      {"folder", "", nullptr, true},
      {"file", "a folder in its place",
       [&] {
         t_.Remove("dst/file");
         t_.Folder("dst/file");
         t_.Write("dst/file/keep", "mine");
       },
       false},
      {"folder", "a new folder in its place",
       [&] {
         t_.Remove("dst/folder");
         t_.Folder("dst/folder");
         t_.Write("dst/folder/keep", "mine");
       },
       false},
      {"file", "rewritten longer", [&] { t_.Write("dst/file", "longer-content"); }, false},
      {"file", "a new file of the same content",
       [&] {
         t_.Remove("dst/file");
         t_.Write("dst/file", "same");
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.change);
    t_.Remove("src");
    t_.Remove("dst");
    t_.Folder("src/folder");
    t_.Folder("dst");
    t_.Write("src/file", "same");
    t_.Write("src/folder/a", "two");
    ASSERT_EQ(0, Run(COPY_FILES, {t_ / (std::string("src/") + c.name)}, t_ / "dst"));
    // A replacement made within the same clock tick must still be told apart.
    if (c.make_change) {
      c.make_change();
      t_.Times(std::string("dst/") + c.name, TempTree::Local(2000, 1, 1));
    }
    const auto kept = fs::exists(t_ / "dst") ? Metadata(t_ / "dst") : decltype(Metadata("")){};
    if (c.removed) {
      EXPECT_EQ(0, Undo()) << message_;
      EXPECT_FALSE(fs::exists(t_ / (std::string("dst/") + c.name)));
    } else {
      EXPECT_EQ(-1, Undo());
      EXPECT_NE(std::string::npos, message_.find("no longer the copy")) << message_;
      EXPECT_EQ(kept, Metadata(t_ / "dst"));
    }
  }
}

// Undo of a folder copy removes only what is still exactly as the copy
// wrote it: files the user changed, replaced or added inside the copy stay
// (with the folders that hold them), and the message names each of them.
TEST_F(FileTransferSafetyTest, UndoOfAFolderCopyKeepsWhatWasChangedInside) {
  auto write = [&](const std::string& rel, const std::string& data, bool append = false) {
    std::ofstream(t_ / rel, append ? std::ios::app : std::ios::trunc) << data;
  };
  struct Case {
    const char* name;
    std::function<void()> change;   // made in dst/ after the copy
    std::vector<std::string> left;  // what lies in dst/ after the undo
    const char* named;              // what the message names as kept
  };
  const Case cases[] = {
      {"untouched", [] {}, {}, ""},
      {"appended",
       [&] { write("dst/folder/sub/g.txt", "more", true); },
       {"folder", "folder/sub", "folder/sub/g.txt"},
       "folder/sub/g.txt"},
      {"replaced",
       [&] {
         write("dst/other", "g");  // the same bytes, another file
         fs::rename(t_ / "dst/other", t_ / "dst/folder/sub/g.txt");
       },
       {"folder", "folder/sub", "folder/sub/g.txt"},
       "folder/sub/g.txt"},
      {"new file",
       [&] { write("dst/folder/sub/mine.txt", "mine"); },
       {"folder", "folder/sub", "folder/sub/mine.txt"},
       "folder/sub/mine.txt"},
      {"new file at the top",
       [&] { write("dst/folder/keep", "mine"); },
       {"folder", "folder/keep"},
       "folder/keep"},
      {"new subfolder",
       [&] {
         fs::create_directory(t_ / "dst/folder/sub/new");
         write("dst/folder/sub/new/f", "mine");
       },
       {"folder", "folder/sub", "folder/sub/new", "folder/sub/new/f"},
       "folder/sub/new\n"},
      {"removed file", [&] { fs::remove(t_ / "dst/folder/sub/g.txt"); }, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove_all(t_ / "src", ignored);
    fs::remove_all(t_ / "dst", ignored);
    fs::create_directories(t_ / "src/folder/sub");
    fs::create_directory(t_ / "dst");
    write("src/folder/a", "a");
    write("src/folder/sub/g.txt", "g");
    write("src/folder/sub/h.txt", "h");
    ASSERT_EQ(0, Run(COPY_FILES, {t_ / "src/folder"}, t_ / "dst"));
    c.change();
    std::map<std::string, std::string> kept_content;
    for (const std::string& rel : c.left)
      if (fs::is_regular_file(t_ / ("dst/" + rel))) kept_content[rel] = t_.Read("dst/" + rel);
    if (c.left.empty()) {
      EXPECT_EQ(0, Undo()) << message_;
    } else {
      EXPECT_EQ(-1, Undo());
      EXPECT_NE(std::string::npos, message_.find("was kept")) << message_;
      // Named is what changed itself, not the folders that hold it.
      EXPECT_NE(std::string::npos, message_.find("dst/" + std::string(c.named))) << message_;
      EXPECT_EQ(std::string::npos, message_.find("dst/folder/sub\n")) << message_;
    }
    std::vector<std::string> left;
    for (auto it = fs::recursive_directory_iterator(t_ / "dst");
         it != fs::recursive_directory_iterator(); ++it)
      left.push_back(it->path().string().substr((t_ / "dst/").size()));
    std::sort(left.begin(), left.end());
    EXPECT_EQ(c.left, left);
    for (const auto& [rel, content] : kept_content)
      EXPECT_EQ(content, t_.Read("dst/" + rel)) << rel;
    EXPECT_TRUE(fs::exists(t_ / "src/folder/sub/g.txt")) << "the source was touched";
  }
}

// Part files that a copy whose process died left in the destination folder
// go before the next copy into it; this process's own stay.
TEST_F(FileTransferSafetyTest, CopyIntoAFolderRemovesStalePartFiles) {
  t_.Folder("dst");
  t_.Write("file", "data");
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string stale = ".quorl-part-" + std::to_string(gone) + "-7";
  const std::string own = ".quorl-part-" + std::to_string(getpid()) + "-900000";
  t_.Write("dst/" + stale, "half");
  t_.Write("dst/" + own, "in progress");
  ASSERT_EQ(0, Run(COPY_FILES, {t_ / "file"}, t_ / "dst"));
  EXPECT_FALSE(fs::exists(t_ / ("dst/" + stale)));
  EXPECT_TRUE(fs::exists(t_ / ("dst/" + own)));
  EXPECT_TRUE(fs::exists(t_ / "dst/file"));
}

// A copy whose process dies half way (here: killed by the file size limit,
// as a crash would stop it) leaves no truncated file under a final name.
TEST_F(FileTransferSafetyTest, CopyCutShortByDeathLeavesNoTruncatedFile) {
  t_.Fill("big", 300000);
  t_.Folder("tree");
  t_.Fill("tree/a", 1000);
  t_.Fill("tree/b", 300000);
  t_.Fill("large", 3 << 20);
  struct Case {
    const char* source;
    const char* broken;  // the file that must not exist truncated
  };
  for (const Case& c : {Case{"big", "big"}, Case{"tree", "tree/b"}, Case{"large", "large"}}) {
    SCOPED_TRACE(c.source);
    t_.Remove("dst");
    t_.Folder("dst");
    pid_t pid = fork();
    if (pid == 0) {
      struct rlimit limit = {100000, 100000}, no_core = {0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      setrlimit(RLIMIT_FSIZE, &limit);
      _exit(platform::CopyTree((t_ / c.source).c_str(), (t_ / "dst/" + c.source).c_str()));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the copy was not cut short";
    EXPECT_EQ(SIGXFSZ, WTERMSIG(status));
    const std::string broken = t_ / (std::string("dst/") + c.broken);
    if (fs::exists(broken)) {
      EXPECT_EQ(fs::file_size(t_ / c.broken), fs::file_size(broken));
    }
  }
}

}  // namespace
