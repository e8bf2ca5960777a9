/*
 * Tests wildcard matching, and PFile on real files and directories in a temporary folder. A PFile
 * opens its path on construction and keeps the outcome as a status, so the tests look at InitCheck
 * and expect later calls to answer with matching codes such as kNotOpen or kIsDirectory.
 * Sequential reads, seeking and truncation share one file position, which the calls taking an
 * explicit offset leave alone. A successful rename or move also updates the path held by the
 * object, which can then be used further. Effects on disk are mostly checked through the folder
 * helper rather than through the PFile that caused them.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/storage/PFile.h"
#include "framework/storage/StorageTestUtil.h"
#include "framework/storage/Unprivileged.h"
#include "framework/support/PList.h"
#include "framework/support/PString.h"
#include "framework/support/PStringList.h"

namespace {

// Empties the list it is given: the caller owns each PString in it, so they are deleted here, and
// MakeEmpty drops the dangling pointers so that the list can be filled again. The names are sorted
// because directory order is unspecified.
std::string Names(PList& list) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < list.CountItems(); ++i) {
    auto* s = static_cast<PString*>(list.ItemAt(i));
    names.push_back(s->Text());
    delete s;
  }
  list.MakeEmpty();
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const auto& n : names) joined += n + ";";
  return joined;
}

// A sparse file of the given size: no disk space, any length.
void MakeSparse(const std::string& path, int64_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // A failed ASSERT returns from this helper alone, and the calling test goes on.
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, size), 0);
  close(fd);
}

}  // namespace

// The pattern must cover the whole name, and case is ignored. A star may match nothing and may
// match dots, while a question mark takes one character other than a dot. In "*ab*cd" against
// "xxabyycdcd" the second star has to grow past the first "cd" and take "yycd", so stopping at the
// first match would wrongly fail.
TEST(MatchWildcard, Cases) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*", "", true},
      {"*", "anything.txt", true},
      {"readme", "README", true},
      {"a*", "a", true},
      {"*.*", "noext", false},
      {"*.*", "has.dot", true},
      {"*.MP3", "song.mp3", true},
      {"*.mp3", "song.mp3.bak", false},
      {"?", ".", false},
      {"a?c", "abc", true},
      {"a?c", "a.c", false},
      {"*ab*cd", "xxabyycdcd", true},
      {"*ab*cd", "xxabyycdc", false},
      {"a*b*c", "abbbc", true},
      {"a**", "a", true},
      {"", "", true},
      {"", "a", false},
      {"abc", "ab", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchWildcard(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

class PFileTest : public testing::Test {
 protected:
  TempFolder folder;
};

TEST_F(PFileTest, OpenStatesAndFileOperations) {
  PFile missing(folder.Path("missing").c_str(), kFileRead);
  EXPECT_EQ(missing.InitCheck(), kNotOpen);
  EXPECT_FALSE(missing.Exists());
  char byte;
  EXPECT_EQ(missing.Read(&byte, 1), kNotOpen);

  PFile dir(folder.path.c_str(), kFileReadWrite);
  // The system refuses to open a directory for writing, so PFile has to recognise one and report
  // success in spite of the requested mode. Reading it as a file then gives kIsDirectory.
  EXPECT_EQ(dir.InitCheck(), kOk);
  EXPECT_TRUE(dir.IsDirectory());
  EXPECT_EQ(dir.Read(&byte, 1), kIsDirectory);
  EXPECT_EQ(dir.GetSize(), kIsDirectory);
  PFile dir_read(folder.path.c_str(), kFileRead);
  EXPECT_TRUE(dir_read.IsDirectory());

  std::string content;
  for (int i = 0; i < 200; ++i) content += char('a' + i % 26);
  folder.Write("data", content);
  PFile file(folder.Path("data").c_str(), kFileRead);
  ASSERT_EQ(file.InitCheck(), kOk);
  EXPECT_TRUE(file.IsFile());
  EXPECT_EQ(file.CreateFile("x"), kNotDirectory);
  EXPECT_EQ(file.GetSize(), 200);
  char buffer[16] = {};
  EXPECT_EQ(file.Read(buffer, 10), 10);
  EXPECT_EQ(file.ReadAt(100, buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), content.substr(100, 4));
  // This read continues at offset 10, because the ReadAt in between took its bytes from 100
  // without moving the position.
  EXPECT_EQ(file.Read(buffer, 2), 2);
  EXPECT_EQ(std::string(buffer, 2), content.substr(10, 2));
  EXPECT_EQ(file.Rewind(), 0);
  EXPECT_EQ(file.Read(buffer, 1), 1);
  EXPECT_EQ(buffer[0], 'a');
  // The offset is above 2^31 - 1, so it has to be carried in 64 bits all the way.
  EXPECT_EQ(file.Seek(3000000000LL, 0), 3000000000LL);
  EXPECT_EQ(file.Read(buffer, 4), 0);  // past the end: a short read, not an error
  EXPECT_EQ(file.Write("x", 1), -1);   // opened for reading only
  file.Close();
  EXPECT_EQ(file.Read(buffer, 1), kNotOpen);
  // Closing drops the path along with the descriptor.
  EXPECT_STREQ(file.Path().Text(), "");

  PFile rw(folder.Path("data").c_str(), kFileReadWrite);
  EXPECT_EQ(rw.Seek(50, 0), 50);
  // Truncate cuts at the current position, so the seek to 50 decides the new size.
  rw.Truncate();
  EXPECT_EQ(rw.GetSize(), 50);
  EXPECT_EQ(rw.WriteAt(0, "ZZ", 2), 2);
  // Seeking by 0 from the current position reports where it is, and 50 shows that WriteAt at
  // offset 0 has not moved it.
  EXPECT_EQ(rw.Seek(0, 1), 50);
  EXPECT_EQ(folder.Read("data").substr(0, 3), "ZZc");
}

TEST_F(PFileTest, PathsAreAbsolute) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The working directory belongs to the whole process, so it is changed back at the end for the
  // tests that follow.
  ASSERT_EQ(chdir(folder.path.c_str()), 0);
  folder.Write("rel.txt", "r");
  mkdir(folder.Path("sub").c_str(), 0755);
  PFile file("sub/../rel.txt", kFileRead);
  EXPECT_EQ(file.InitCheck(), kOk);
  // The relative path is joined to the working directory and its ".." resolved, so the stored path
  // no longer depends on a later chdir.
  EXPECT_EQ(std::string(file.Path().Text()), folder.Path("rel.txt"));
  EXPECT_STREQ(file.Leaf(), "rel.txt");
  PFile joined(folder.path.c_str(), "rel.txt", kFileRead);
  EXPECT_EQ(joined.InitCheck(), kOk);
  ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(PFileTest, ReadAllLimits) {
  PFile dir(folder.path.c_str(), kFileRead);
  void* block = nullptr;
  EXPECT_EQ(dir.ReadAll(&block), kIsDirectory);

  folder.Write("empty", "");
  PFile empty(folder.Path("empty").c_str(), kFileRead);
  // An empty file is an error here, not a success with an empty block.
  EXPECT_EQ(empty.ReadAll(&block), kError);

  folder.Write("text", "hello");
  PFile text(folder.Path("text").c_str(), kFileRead);
  int64_t count = 0;
  ASSERT_EQ(text.ReadAllText(&block, &count), kOk);
  EXPECT_EQ(count, 5);
  // ReadAllText puts two zero bytes after the 5 bytes of text, and count leaves them out.
  EXPECT_EQ(std::memcmp(block, "hello\0\0", 7), 0);
  // The caller owns the block and must release it with free, not delete.
  std::free(block);

  // A read that comes up short (the position is not at the start) fails and
  // hands out no block.
  block = reinterpret_cast<void*>(1);
  // From offset 2 only 3 of the 5 bytes can be read. The block pointer starts out non-null, so
  // finding null shows that the failed call cleared it, while count still tells how many bytes
  // were read.
  text.Seek(2, 0);
  EXPECT_EQ(text.ReadAll(&block, &count), kError);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(count, 3);

  // The limit, tried at a small size set for the test; the product's is
  // 256 MiB.
  EXPECT_EQ(PFile().ReadAllLimit(), PFile::kMaxReadAllSize);
  EXPECT_EQ(PFile::kMaxReadAllSize, int64_t(256) << 20);
  constexpr int64_t kLimit = 4096;
  // The limit is inclusive: 4097 bytes are refused and 4096 are read.
  MakeSparse(folder.Path("over"), kLimit + 1);
  PFile over(folder.Path("over").c_str(), kFileRead);
  over.SetReadAllLimit(kLimit);
  EXPECT_EQ(over.ReadAll(nullptr), kError);
  MakeSparse(folder.Path("limit"), kLimit);
  PFile limit(folder.Path("limit").c_str(), kFileRead);
  limit.SetReadAllLimit(kLimit);
  EXPECT_EQ(limit.ReadAll(nullptr), kOk);  // only the size test
  ASSERT_EQ(limit.ReadAll(&block, &count), kOk);
  EXPECT_EQ(count, kLimit);
  std::free(block);
}

TEST_F(PFileTest, DirectorySearchAndLists) {
  folder.Write("a.txt", "");
  folder.Write(".hidden.txt", "");
  folder.Write("b.TXT", "");
  folder.Write("noext", "");
  mkdir(folder.Path("dir.txt").c_str(), 0755);
  mkdir(folder.Path(".dotdir").c_str(), 0755);
  PFile dir(folder.path.c_str(), kFileReadWrite);

  PList list;
  dir.ListFiles(list, "*.txt", false);
  // The directory dir.txt and the hidden file match the pattern too, but ListFiles leaves both
  // out.
  EXPECT_EQ(Names(list), "a.txt;b.TXT;");
  dir.ListFiles(list, "*.*", false);  // a search for every entry
  // Here "*.*" stands for every name, so noext is listed, although MatchWildcard itself demands a
  // dot for that pattern.
  EXPECT_EQ(Names(list), "a.txt;b.TXT;noext;");
  dir.ListSubdirectories(list, true);
  // Passing true asks for full paths instead of leaf names. The hidden .dotdir is left out.
  EXPECT_EQ(Names(list), folder.Path("dir.txt") + ";");
  EXPECT_TRUE(dir.HasSubdirectories());
  PStringList* owned = dir.GetFileList("*.TXT", true);
  ASSERT_EQ(owned->CountItems(), 2);
  EXPECT_TRUE(owned->HasString(PString(folder.Path("a.txt").c_str())));
  delete owned;
  owned = dir.GetSubdirectoryList(false);
  ASSERT_EQ(owned->CountItems(), 1);
  EXPECT_STREQ(owned->ItemAt(0)->Text(), "dir.txt");
  delete owned;

  char name[PFile::kMaxNameBytes];
  bool is_dir = false;
  int found = 0;
  for (status_t r = dir.FindFirst(name, "*", &is_dir); r == kOk; r = dir.FindNext(name, &is_dir)) {
    EXPECT_STRNE(name, ".");
    EXPECT_STRNE(name, "..");
    ++found;
  }
  // Unlike the lists, this search reports hidden names and directories as well: four files and two
  // directories.
  EXPECT_EQ(found, 6);
  EXPECT_EQ(dir.FindNext(name), kError);
  EXPECT_EQ(dir.FindFirst(name, "*.none"), kError);

  TArray<PDirectoryRecord> records;
  ASSERT_EQ(dir.ReadDirectory(records), kOk);
  EXPECT_EQ(records.CountItems(), 6);
  int dirs = 0;
  for (int32_t i = 0; i < records.CountItems(); ++i)
    if (records[i].attributes & platform::kAttributeDirectory) ++dirs;
  EXPECT_EQ(dirs, 2);

  PDirectoryRecord record;
  ASSERT_EQ(dir.FindFirstEntry("noe*", &record), kOk);
  EXPECT_STREQ(record.name, "noext");
  EXPECT_EQ(dir.FindFirstEntry("zzz*", &record), kError);

  PFile empty_dir(folder.Path("dir.txt").c_str(), kFileReadWrite);
  // A directory without entries has no subdirectories, and neither "." nor ".." may count as one.
  EXPECT_FALSE(empty_dir.HasSubdirectories());
  PFile file(folder.Path("a.txt").c_str(), kFileRead);
  EXPECT_EQ(file.FindFirst(name), kError);
  EXPECT_FALSE(file.HasSubdirectories());
}

TEST_F(PFileTest, CreateRemoveRenameMove) {
  PFile dir(folder.path.c_str(), kFileReadWrite);
  PFile created;
  ASSERT_EQ(dir.CreateFile("new.txt", &created), kOk);
  EXPECT_EQ(created.Write("abc", 3), 3);
  EXPECT_EQ(dir.CreateSubdirectory("sub"), kOk);
  EXPECT_EQ(dir.CreateSubdirectory("sub"), kError);  // exists already

  // Rename never replaces an existing entry.
  folder.Write("taken.txt", "keep");
  EXPECT_EQ(created.Rename("taken.txt"), kError);
  EXPECT_EQ(folder.Read("taken.txt"), "keep");
  // The refused rename left new.txt in place, so it can be opened again under its old name.
  PFile again(folder.Path("new.txt").c_str(), kFileReadWrite);
  ASSERT_EQ(again.Rename("renamed.txt"), kOk);
  EXPECT_EQ(std::string(again.Path().Text()), folder.Path("renamed.txt"));
  EXPECT_EQ(again.InitCheck(), kOk);
  EXPECT_EQ(folder.Read("renamed.txt"), "abc");

  // A read-only file is renamed; only the reopen for writing fails, and that
  // stays in the status rather than in the result.
  RunUnprivileged([] {
    TempFolder own;
    own.Write("ro.txt", "r");
    // Root could open the file for writing in spite of mode 0444, and the reopen after the rename
    // would then succeed.
    chmod(own.Path("ro.txt").c_str(), 0444);
    PFile ro(own.Path("ro.txt").c_str(), kFileRead);
    EXPECT_EQ(ro.Rename("ro2.txt"), kOk);
    EXPECT_EQ(ro.InitCheck(), kNotOpen);
    EXPECT_EQ(own.Read("ro2.txt"), "r");
    EXPECT_EQ(own.List(), std::vector<std::string>{"ro2.txt"});
  });

  ASSERT_EQ(again.MoveTo((folder.Path("sub") + "/").c_str()), kOk);
  // The trailing slash on the target folder does not end up doubled in the new path.
  EXPECT_EQ(std::string(again.Path().Text()), folder.Path("sub/renamed.txt"));
  folder.Write("renamed.txt", "other");
  PFile clash(folder.Path("renamed.txt").c_str(), kFileReadWrite);
  // Like Rename, MoveTo refuses a target name that is taken, and the file already there keeps its
  // contents.
  EXPECT_EQ(clash.MoveTo(folder.Path("sub").c_str()), kError);
  EXPECT_EQ(folder.Read("sub/renamed.txt"), "abc");

  PFile sub(folder.Path("sub").c_str(), kFileReadWrite);
  EXPECT_EQ(sub.Remove(), kError);  // not empty
  EXPECT_TRUE(sub.Exists());
  PFile moved(folder.Path("sub/renamed.txt").c_str(), kFileReadWrite);
  EXPECT_EQ(moved.Remove(), kOk);
  EXPECT_FALSE(moved.Exists());
  PFile sub2(folder.Path("sub").c_str(), kFileReadWrite);
  // Once its last file is removed, the same directory that was refused above can go.
  EXPECT_EQ(sub2.Remove(), kOk);
  EXPECT_FALSE(sub2.Exists());
}

TEST_F(PFileTest, RemoveContentsNeverFollowsLinks) {
  mkdir(folder.Path("victim").c_str(), 0755);
  folder.Write("victim/precious", "keep me");
  mkdir(folder.Path("tree").c_str(), 0755);
  mkdir(folder.Path("tree/a").c_str(), 0755);
  mkdir(folder.Path("tree/a/b").c_str(), 0755);
  folder.Write("tree/a/b/deep", "x");
  folder.Write("tree/top", "x");
  // A stat on this link reports a directory, so a removal that followed links would descend into
  // victim and delete the file there. The link itself has to be unlinked instead.
  ASSERT_EQ(symlink(folder.Path("victim").c_str(), folder.Path("tree/link").c_str()), 0);
  ASSERT_EQ(symlink(folder.Path("victim/precious").c_str(), folder.Path("tree/a/flink").c_str()),
            0);
  PFile tree(folder.Path("tree").c_str(), kFileReadWrite);
  EXPECT_EQ(tree.RemoveContents(), kOk);
  EXPECT_TRUE(folder.List("tree").empty());
  EXPECT_EQ(folder.Read("victim/precious"), "keep me");
  PFile file(folder.Path("tree").c_str(), kFileRead);
  // RemoveContents takes the links and nested directories but leaves the directory it was called
  // on.
  EXPECT_TRUE(file.IsDirectory());
}
