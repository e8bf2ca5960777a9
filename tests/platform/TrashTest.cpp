#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>

#include "platform/ChildProcess.h"
#include "platform/Trash.h"
#include "tests/platform/SecondVolume.h"
#include "tests/platform/TrashCli.h"

namespace fs = std::filesystem;
using platform::TrashItem;

namespace {

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

struct ToolRun {
  bool found = false;
  int exit_code = -1;
  std::string output;
};

// Runs an outside tool with the test's environment (its XDG_DATA_HOME).
ToolRun RunTool(const std::string& name, const std::vector<std::string>& args) {
  ToolRun r;
  std::string program = platform::FindProgram(name);
  if (program.empty()) return r;
  r.found = true;
  platform::CapturedProcess child;
  if (child.Start(program, args) != 0) return r;
  platform::CapturedRun run = child.Finish(60000, r.output);
  r.exit_code = run.exited ? run.exit_code : -1;
  return r;
}

class TrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quorl-trash-XXXXXX").string();
    root_ = fs::path(mkdtemp(pattern.data()));
    fs::create_directories(root_ / "data");
    fs::create_directories(root_ / "work");
    fs::create_directories(root_ / "vol");
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    // The test folder stands for the home volume and its "vol" for another
    // one, so the trashes of the machine's real volumes stay out of the test.
    root_ = fs::canonical(root_);
    places_.uid = getuid();
    places_.data_home = (root_ / "data").string();
    places_.mount_points = {root_.string(), (root_ / "vol").string()};
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root_, ignored);
  }

  std::vector<TrashItem> List() {
    std::vector<TrashItem> items;
    platform::ListTrash(places_, items);
    return items;
  }

  const TrashItem* Find(const std::vector<TrashItem>& items, const std::string& original) {
    auto it = std::find_if(items.begin(), items.end(),
                           [&](const TrashItem& i) { return i.original_path == original; });
    return it == items.end() ? nullptr : &*it;
  }

  fs::path root_;
  platform::TrashPlaces places_;
};

TEST(TrashPath, PercentEncoding) {
  struct Case {
    const char* path;
    const char* encoded;
  };
  const Case cases[] = {
      {"/home/u/a b.txt", "/home/u/a%20b.txt"},
      {"/x/Grüße", "/x/Gr%C3%BC%C3%9Fe"},
      {"/x/100%", "/x/100%25"},
      {"/x/new\nline", "/x/new%0Aline"},
      {"rel/it's-ok_~.", "rel/it%27s-ok_~."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::EncodeTrashPath(c.path), c.encoded);
    std::string decoded;
    ASSERT_TRUE(platform::DecodeTrashPath(c.encoded, &decoded));
    EXPECT_EQ(decoded, c.path);
  }
  std::string out;
  EXPECT_TRUE(platform::DecodeTrashPath("/a%2fb", &out));  // lower-case hex
  EXPECT_EQ(out, "/a/b");
  for (const char* bad : {"/a%00b", "/a%2", "/a%zz", "%"})
    EXPECT_FALSE(platform::DecodeTrashPath(bad, &out)) << bad;
}

TEST_F(TrashTest, TrashListRestoreAndDelete) {
  fs::path file = root_ / "work" / "a b é.txt";
  WriteText(file, "content");
  fs::create_directories(root_ / "work" / "folder" / "sub");
  WriteText(root_ / "work" / "folder" / "sub" / "x", std::string(10000, 'x'));
  std::string dir, name;
  ASSERT_EQ(platform::MoveToTrash(file.string(), places_, &dir, &name), 0);
  EXPECT_EQ(dir, (root_ / "data" / "Trash").string());
  EXPECT_EQ(name, "a b é.txt");
  EXPECT_FALSE(fs::exists(file));
  std::string info = ReadText(root_ / "data" / "Trash" / "info" / "a b é.txt.trashinfo");
  EXPECT_EQ(info.find("[Trash Info]\nPath=" + platform::EncodeTrashPath(file.string()) +
                      "\nDeletionDate="),
            0u)
      << info;
  ASSERT_EQ(platform::MoveToTrash((root_ / "work" / "folder").string(), places_), 0);
  // directorysizes records the trashed folder.
  EXPECT_NE(ReadText(root_ / "data" / "Trash" / "directorysizes").find(" folder\n"),
            std::string::npos);

  // A second item from the same path gets a name of its own.
  WriteText(file, "second");
  ASSERT_EQ(platform::MoveToTrash(file.string(), places_, nullptr, &name), 0);
  EXPECT_EQ(name, "a b é.2.txt");

  std::vector<TrashItem> items = List();
  ASSERT_EQ(items.size(), 3u);
  const TrashItem* folder = Find(items, (root_ / "work" / "folder").string());
  ASSERT_NE(folder, nullptr);
  EXPECT_TRUE(folder->is_directory);
  EXPECT_GE(folder->size, 10000);
  EXPECT_TRUE(folder->home);
  EXPECT_GE(folder->deleted.year, 2024);

  // Restore never replaces what is there now.
  const TrashItem* first = nullptr;
  for (const TrashItem& i : items)
    if (i.name == "a b é.txt") first = &i;
  ASSERT_NE(first, nullptr);
  WriteText(file, "made since");
  EXPECT_EQ(platform::RestoreTrashItem(*first), EEXIST);
  EXPECT_EQ(ReadText(file), "made since");
  fs::remove(file);
  ASSERT_EQ(platform::RestoreTrashItem(*first), 0);
  EXPECT_EQ(ReadText(file), "content");
  EXPECT_FALSE(fs::exists(first->InfoPath()));

  // Deleting a folder item removes it whole, with its info and cached size.
  ASSERT_EQ(platform::DeleteTrashItem(*folder), 0);
  EXPECT_FALSE(fs::exists(folder->FilePath()));
  EXPECT_FALSE(fs::exists(folder->InfoPath()));
  EXPECT_EQ(ReadText(root_ / "data" / "Trash" / "directorysizes").find(" folder\n"),
            std::string::npos);
  EXPECT_EQ(List().size(), 1u);
}

TEST_F(TrashTest, RestoreRemakesMissingFolders) {
  fs::create_directories(root_ / "work" / "gone");
  WriteText(root_ / "work" / "gone" / "f", "f");
  ASSERT_EQ(platform::MoveToTrash((root_ / "work" / "gone" / "f").string(), places_), 0);
  fs::remove(root_ / "work" / "gone");
  std::vector<TrashItem> items = List();
  ASSERT_EQ(items.size(), 1u);
  ASSERT_EQ(platform::RestoreTrashItem(items[0]), 0);
  EXPECT_EQ(ReadText(root_ / "work" / "gone" / "f"), "f");
}

// A restore to another volume keeps what a move keeps: holes, hard links
// inside the item, modes, times and extended attributes.
TEST_F(TrashTest, RestoreAcrossVolumesKeepsWhatAMoveKeeps) {
  SecondVolumeFolder volume(root_.string(), "quorl-restore-");
  if (volume.path().empty()) GTEST_SKIP() << volume.why();
  const fs::path other = volume.path();
  const fs::path item = root_ / "work" / "tree";
  fs::create_directories(item / "sub");
  WriteText(item / "sub" / "a", "linked");
  fs::create_hard_link(item / "sub" / "a", item / "b");
  {
    std::ofstream sparse(item / "sparse", std::ios::binary);
    sparse.seekp(8 << 20);
    sparse << "end";
  }
  fs::create_symlink("sub/a", item / "link");
  ASSERT_EQ(setxattr((item / "sub" / "a").c_str(), "user.note", "kept", 4, 0), 0);
  ASSERT_EQ(setxattr((item / "sub").c_str(), "user.folder", "yes", 3, 0), 0);
  chmod((item / "sub").c_str(), 0750);
  const timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  utimensat(AT_FDCWD, (item / "sparse").c_str(), old_times, 0);
  ASSERT_EQ(platform::MoveToTrash(item.string(), places_), 0);
  std::vector<TrashItem> items = List();
  ASSERT_EQ(items.size(), 1u);
  TrashItem moved = items[0];
  moved.original_path = (other / "tree").string();
  ASSERT_EQ(platform::RestoreTrashItem(moved), 0);
  const fs::path restored = other / "tree";
  EXPECT_FALSE(fs::exists(moved.FilePath()));
  EXPECT_FALSE(fs::exists(moved.InfoPath()));
  struct stat a, b, sparse, sub;
  ASSERT_EQ(stat((restored / "sub" / "a").c_str(), &a), 0);
  ASSERT_EQ(stat((restored / "b").c_str(), &b), 0);
  ASSERT_EQ(stat((restored / "sparse").c_str(), &sparse), 0);
  ASSERT_EQ(stat((restored / "sub").c_str(), &sub), 0);
  EXPECT_EQ(a.st_ino, b.st_ino) << "hard link lost";
  EXPECT_EQ(sparse.st_size, (8 << 20) + 3);
  EXPECT_LT(int64_t(sparse.st_blocks) * 512, 1 << 20) << "holes written out";
  EXPECT_EQ(sparse.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(sub.st_mode & 07777, 0750u);
  EXPECT_TRUE(fs::is_symlink(restored / "link"));
  char value[16] = {};
  EXPECT_EQ(getxattr((restored / "sub" / "a").c_str(), "user.note", value, sizeof value), 4);
  EXPECT_STREQ(value, "kept");
  EXPECT_EQ(getxattr((restored / "sub").c_str(), "user.folder", value, sizeof value), 3);
}

TEST_F(TrashTest, VolumeTrashRecordsRelativePaths) {
  fs::create_directories(root_ / "vol" / "music");
  WriteText(root_ / "vol" / "music" / "song.wav", "RIFF");
  std::string dir;
  ASSERT_EQ(platform::MoveToTrash((root_ / "vol" / "music" / "song.wav").string(), places_, &dir),
            0);
  EXPECT_EQ(dir, (root_ / "vol" / (".Trash-" + std::to_string(getuid()))).string());
  EXPECT_NE(ReadText(fs::path(dir) / "info" / "song.wav.trashinfo").find("\nPath=music/song.wav\n"),
            std::string::npos);
  std::vector<TrashItem> items = List();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].original_path, (root_ / "vol" / "music" / "song.wav").string());
  EXPECT_FALSE(items[0].home);
  EXPECT_EQ(items[0].volume, (root_ / "vol").string());
  ASSERT_EQ(platform::RestoreTrashItem(items[0]), 0);
  EXPECT_TRUE(fs::exists(root_ / "vol" / "music" / "song.wav"));
}

// A volume's size cache is outside input too: a damaged or prepared stick
// that claims more than the volume holds is counted from its folders, and
// the bin's total never wraps round.
TEST_F(TrashTest, VolumeSizeCacheBeyondTheVolumeIsNotBelieved) {
  fs::path trash = root_ / "vol" / (".Trash-" + std::to_string(getuid()));
  std::string cache;
  for (const char* name : {"one", "two"}) {
    fs::create_directories(trash / "files" / name);
    WriteText(trash / "files" / name / "x", std::string(5000, 'x'));
    const fs::path info = trash / "info" / (std::string(name) + ".trashinfo");
    fs::create_directories(info.parent_path());
    WriteText(info, std::string("[Trash Info]\nPath=") + name +
                        "\nDeletionDate=2024-01-02T03:04:05\n");
    struct stat st;
    ASSERT_EQ(stat(info.c_str(), &st), 0);
    cache += "9223372036854775807 " + std::to_string(st.st_mtime) + " " + name + "\n";
  }
  WriteText(trash / "directorysizes", cache);
  int64_t count = 0, size = 0;
  for (const platform::TrashFolder& folder : platform::FindTrashFolders(places_))
    platform::CountTrashFolder(folder, &count, &size);
  EXPECT_EQ(count, 2);
  EXPECT_GE(size, 10000);
  EXPECT_LT(size, 1 << 20);
  for (const TrashItem& item : List()) EXPECT_LT(item.size, 1 << 20) << item.name;

  // Sizes the cache may rightly hold still add up without wrapping.
  cache.clear();
  for (const char* name : {"one", "two"}) {
    struct stat st;
    ASSERT_EQ(stat((trash / "info" / (std::string(name) + ".trashinfo")).c_str(), &st), 0);
    cache += "12345 " + std::to_string(st.st_mtime) + " " + name + "\n";
  }
  WriteText(trash / "directorysizes", cache);
  count = 0;
  size = INT64_MAX - 1;
  for (const platform::TrashFolder& folder : platform::FindTrashFolders(places_))
    platform::CountTrashFolder(folder, &count, &size);
  EXPECT_EQ(size, INT64_MAX);
}

// The root file system's own trash (/.Trash-<uid>) names its items relative
// to "/": they lie at "/tmp/…", not "//tmp/…".
TEST_F(TrashTest, ItemsOfTheRootVolumesTrashHaveOneLeadingSlash) {
  platform::TrashFolder folder;
  folder.dir = (root_ / "rootvol" / (".Trash-" + std::to_string(getuid()))).string();
  folder.top_dir = "/";
  folder.volume = "/";
  fs::create_directories(fs::path(folder.dir) / "files");
  fs::create_directories(fs::path(folder.dir) / "info");
  WriteText(fs::path(folder.dir) / "files" / "x", "x");
  WriteText(fs::path(folder.dir) / "info" / "x.trashinfo",
            "[Trash Info]\nPath=tmp/sub/x\nDeletionDate=2024-01-02T03:04:05\n");
  std::vector<TrashItem> items;
  platform::ListTrashFolder(folder, items);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].original_path, "/tmp/sub/x");
}

// A volume's trash is outside input: its Path must not send a restore
// anywhere but inside that volume.
TEST_F(TrashTest, VolumeTrashRefusesPathsOutsideTheVolume) {
  fs::path trash = root_ / "vol" / (".Trash-" + std::to_string(getuid()));
  fs::create_directories(trash / "files");
  fs::create_directories(trash / "info");
  fs::create_directories(root_ / "vol" / "inside");
  fs::create_symlink(root_ / "work", root_ / "vol" / "inside" / "escape");
  struct Case {
    const char* name;
    std::string path;
    bool listed_with_path;
    int restore;
  };
  const Case cases[] = {
      {"dotdot", "../work/dotdot", false, EINVAL},
      {"deep", "inside/../../work/deep", false, EINVAL},
      {"absolute", (root_ / "work" / "absolute").string(), false, EINVAL},
      {"nul", "inside/a%00b", false, EINVAL},
      {"empty", "", false, EINVAL},
      {"link", "inside/escape/link", true, EACCES},
      {"made", "inside/escape/made/deeper/made", true, EACCES},
      {"fine", "inside/fine%20name", true, 0},
      {"absinside", (root_ / "vol" / "inside" / "absinside").string(), true, 0},
  };
  for (const Case& c : cases) {
    WriteText(trash / "files" / c.name, c.name);
    WriteText(trash / "info" / (std::string(c.name) + ".trashinfo"),
              "[Trash Info]\nPath=" + c.path + "\nDeletionDate=2024-01-02T03:04:05\n");
  }
  std::vector<TrashItem> items = List();
  ASSERT_EQ(items.size(), std::size(cases));
  for (const Case& c : cases) {
    auto it = std::find_if(items.begin(), items.end(),
                           [&](const TrashItem& i) { return i.name == c.name; });
    ASSERT_NE(it, items.end()) << c.name;
    EXPECT_EQ(!it->original_path.empty(), c.listed_with_path) << c.name << " " << it->original_path;
    EXPECT_EQ(platform::RestoreTrashItem(*it), c.restore) << c.name;
  }
  EXPECT_TRUE(fs::is_empty(root_ / "work"));
  EXPECT_EQ(ReadText(root_ / "vol" / "inside" / "fine name"), "fine");
  EXPECT_EQ(ReadText(root_ / "vol" / "inside" / "absinside"), "absinside");
  // Refused items can still be deleted.
  for (const TrashItem& i : List()) EXPECT_EQ(platform::DeleteTrashItem(i), 0) << i.name;
  EXPECT_TRUE(List().empty());
}

// Names up to the file-name limit go to the trash even though the info file
// adds ".trashinfo": the name inside the trash is shortened (at a character
// boundary, keeping the extension) and Path keeps the whole original.
TEST_F(TrashTest, LongestNamesAreShortenedInsideTheTrashOnly) {
  const std::string accent = "\xC3\xA9";  // two bytes
  const std::string names[] = {
      std::string(245, 'a'),
      std::string(246, 'b'),
      std::string(251, 'c') + ".txt",
      std::string(255, 'd'),
      std::string(200, 'e') + ".txt",
      std::string(1, 'f') +
          [&] {
            std::string s;
            while (s.size() < 250) s += accent;
            return s;
          }() +
          ".jpg",
      std::string(240, 'g') + "." + std::string(14, 'x'),
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size());
    for (int copy = 0; copy < 2; ++copy) {  // the second copy needs a number too
      WriteText(root_ / "work" / name, name + std::to_string(copy));
      std::string dir, in_trash;
      ASSERT_EQ(0,
                platform::MoveToTrash((root_ / "work" / name).string(), places_, &dir, &in_trash));
      EXPECT_LE(in_trash.size() + 10, 255u);
      EXPECT_FALSE(fs::exists(root_ / "work" / name));
    }
    std::vector<TrashItem> items = List();
    ASSERT_EQ(2u, items.size());
    for (const TrashItem& item : items) {
      EXPECT_EQ((root_ / "work" / name).string(), item.original_path);
      // Shortened names stay valid text.
      EXPECT_TRUE(
          std::all_of(item.name.begin(), item.name.end(), [](char c) { return c != '\0'; }));
      if (name.find(accent) != std::string::npos) {
        const unsigned char last = static_cast<unsigned char>(item.name[item.name.find('.') - 1]);
        EXPECT_NE(0xC3, last) << "cut inside a character";
      }
    }
    ASSERT_EQ(0, platform::RestoreTrashItem(items[0]));
    EXPECT_TRUE(fs::exists(root_ / "work" / name));
    EXPECT_EQ(EEXIST, platform::RestoreTrashItem(items[1]));
    EXPECT_EQ(0, platform::DeleteTrashItem(items[1]));
    fs::remove(root_ / "work" / name);
  }
}

TEST_F(TrashTest, ListingSkipsBrokenEntries) {
  fs::path trash = root_ / "data" / "Trash";
  fs::create_directories(trash / "files");
  fs::create_directories(trash / "info");
  WriteText(trash / "info" / "orphan.trashinfo", "[Trash Info]\nPath=/x/orphan\n");
  WriteText(trash / "files" / "noinfo", "x");
  WriteText(trash / "files" / "nopath", "x");
  WriteText(trash / "info" / "nopath.trashinfo", "[Other]\nPath=/x/elsewhere\n");
  WriteText(trash / "files" / "crlf", "x");
  WriteText(trash / "info" / "crlf.trashinfo",
            "[Trash Info]\r\nPath=/x/crlf\r\nDeletionDate=bad\r\n");
  // An info "file" that is a pipe neither blocks nor counts.
  WriteText(trash / "files" / "pipe", "x");
  ASSERT_EQ(mkfifo((trash / "info" / "pipe.trashinfo").c_str(), 0600), 0);
  std::vector<TrashItem> items = List();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].original_path, "/x/crlf");
  EXPECT_EQ(items[0].deleted.year, 0);
  // The menu's count is what the listing shows.
  int64_t count = 0, size = 0;
  bool any = false;
  for (const platform::TrashFolder& folder : platform::FindTrashFolders(places_)) {
    platform::CountTrashFolder(folder, &count, &size);
    any = any || platform::TrashFolderHasItems(folder);
  }
  EXPECT_EQ(count, 1);
  EXPECT_EQ(size, 1);
  EXPECT_TRUE(any);
}

// The count reads less of each record than the listing; both must agree on
// what is an item, whatever the record's layout or the item's name.
TEST_F(TrashTest, CountAgreesWithListingOnOddRecords) {
  fs::path trash = root_ / "data" / "Trash";
  fs::create_directories(trash / "files");
  fs::create_directories(trash / "info");
  struct Case {
    std::string name, info;
    bool file;
    std::string original;  // what the listing shows; empty: not listed
  };
  const std::vector<Case> cases = {
      {"with space %41.txt", "[Trash Info]\nPath=/x/with%20space%20%2541.txt\n", true,
       "/x/with space %41.txt"},
      {"late path",
       "[Other]\nPath=/no\n[Trash Info]\nDeletionDate=2026-01-02T03:04:05\nPath=/x/late\n", true,
       "/x/late"},
      {"two paths", "[Trash Info]\nPath=/x/first\nPath=/x/second\n", true, "/x/first"},
      {"path in other group",
       "[Trash Info]\nDeletionDate=2026-01-02T03:04:05\n[Other]\nPath=/x/o\n", true, ""},
      {"info without file", "[Trash Info]\nPath=/x/gone\n", false, ""},
      {"empty info", "", true, ""},
  };
  for (const Case& c : cases) {
    WriteText(trash / "info" / (c.name + ".trashinfo"), c.info);
    if (c.file) WriteText(trash / "files" / c.name, "12345");
  }
  WriteText(trash / "files" / "file without info", "x");
  std::vector<TrashItem> items = List();
  int64_t listed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TrashItem* item = c.original.empty() ? nullptr : Find(items, c.original);
    EXPECT_EQ(item != nullptr, !c.original.empty());
    if (item) {
      EXPECT_EQ(item->name, c.name);
      listed++;
    }
  }
  EXPECT_EQ(int64_t(items.size()), listed);
  const TrashItem* late = Find(items, "/x/late");
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(late->deleted.year, 2026);
  int64_t count = 0, size = 0;
  for (const platform::TrashFolder& folder : platform::FindTrashFolders(places_))
    platform::CountTrashFolder(folder, &count, &size);
  EXPECT_EQ(count, listed);
  EXPECT_EQ(size, 5 * listed);
}

TEST_F(TrashTest, EmptyTrashFolderRemovesEverything) {
  fs::create_directories(root_ / "work" / "ro" / "inner");
  WriteText(root_ / "work" / "ro" / "inner" / "f", "f");
  fs::permissions(root_ / "work" / "ro" / "inner", fs::perms::owner_read | fs::perms::owner_exec);
  ASSERT_EQ(platform::MoveToTrash((root_ / "work" / "ro").string(), places_), 0);
  auto folders = platform::FindTrashFolders(places_);
  ASSERT_FALSE(folders.empty());
  EXPECT_TRUE(folders[0].home);
  EXPECT_EQ(platform::EmptyTrashFolder(folders[0]), 0);
  EXPECT_TRUE(fs::is_empty(root_ / "data" / "Trash" / "files"));
  EXPECT_TRUE(fs::is_empty(root_ / "data" / "Trash" / "info"));
}

TEST_F(TrashTest, RefusesWhatCannotBeTrashed) {
  EXPECT_EQ(platform::MoveToTrash((root_ / "work" / "missing").string(), places_), ENOENT);
  EXPECT_EQ(platform::MoveToTrash("", places_), EINVAL);
  WriteText(root_ / "work" / "x", "x");
  ASSERT_EQ(platform::MoveToTrash((root_ / "work" / "x").string(), places_), 0);
  EXPECT_EQ(platform::MoveToTrash((root_ / "data" / "Trash" / "files" / "x").string(), places_),
            EINVAL);
  EXPECT_EQ(platform::MoveToTrash((root_ / "data").string(), places_), EINVAL);
}

// --- other implementations of the same trash ---

TEST_F(TrashTest, ItemsWeTrashAreListedAndRestoredByTrashCli) {
  if (platform::FindProgram("trash-list").empty())
    GTEST_SKIP() << "trash-cli is not installed (package trash-cli)";
  fs::path file = root_ / "work" / "Grüße an alle.txt";
  WriteText(file, "hello");
  ASSERT_EQ(platform::MoveToTrash(file.string(), places_), 0);
  ToolRun list = RunTool("trash-list", {});
  EXPECT_NE(list.output.find(" " + file.string() + "\n"), std::string::npos) << list.output;
  TrashCliRun restore = TrashCliRestore(file.string());
  EXPECT_EQ(ReadText(file), "hello") << restore.output;
  EXPECT_TRUE(List().empty());
}

// What gio answers for a file on a file system it counts as the system's
// own, such as a tmpfs at /dev/shm: it keeps no trash there.
constexpr const char* kGioRefusesHere = "system internal mounts";

TEST_F(TrashTest, ItemsOthersTrashAreListedRestoredAndDeleted) {
  bool have_cli = !platform::FindProgram("trash-put").empty();
  bool have_gio = !platform::FindProgram("gio").empty();
  if (!have_cli && !have_gio) GTEST_SKIP() << "neither trash-cli nor gio is installed";
  fs::path work = root_ / "work";
  std::vector<fs::path> trashed;
  if (have_cli) {
    WriteText(work / "cli file.txt", "cli");
    fs::create_directories(work / "cli folder" / "deep");
    WriteText(work / "cli folder" / "deep" / "x", "x");
    ASSERT_EQ(
        RunTool("trash-put", {(work / "cli file.txt").string(), (work / "cli folder").string()})
            .exit_code,
        0);
    trashed.push_back(work / "cli file.txt");
    trashed.push_back(work / "cli folder");
  } else {
    std::cout << "trash-cli is not installed: only gio is checked\n";
  }
  if (have_gio) {
    WriteText(work / "gio ä%.txt", "gio");
    fs::create_directories(work / "gio folder");
    WriteText(work / "gio folder" / "y", "y");
    ToolRun g =
        RunTool("gio", {"trash", (work / "gio ä%.txt").string(), (work / "gio folder").string()});
    if (g.exit_code != 0 && g.output.find(kGioRefusesHere) != std::string::npos) {
      if (trashed.empty())
        GTEST_SKIP() << "gio trashes nothing on the test folder's file system (\""
                     << kGioRefusesHere << "\") and trash-cli is not installed";
      std::cout << "gio trashes nothing on the test folder's file system (\"" << kGioRefusesHere
                << "\"): only trash-cli is checked\n";
    } else {
      ASSERT_EQ(g.exit_code, 0) << g.output;
      trashed.push_back(work / "gio ä%.txt");
      trashed.push_back(work / "gio folder");
    }
  } else {
    std::cout << "gio is not installed (package libglib2.0-bin): only trash-cli is checked\n";
  }
  std::vector<TrashItem> items = List();
  ASSERT_EQ(items.size(), trashed.size());
  for (const fs::path& p : trashed) ASSERT_NE(Find(items, p.string()), nullptr) << p;
  for (size_t i = 0; i < trashed.size(); i += 2) {
    // Files are restored, folders deleted.
    const TrashItem* file = Find(items, trashed[i].string());
    ASSERT_EQ(platform::RestoreTrashItem(*file), 0);
    EXPECT_TRUE(fs::is_regular_file(trashed[i]));
    const TrashItem* folder = Find(items, trashed[i + 1].string());
    EXPECT_TRUE(folder->is_directory);
    ASSERT_EQ(platform::DeleteTrashItem(*folder), 0);
    EXPECT_FALSE(fs::exists(trashed[i + 1]));
  }
  EXPECT_TRUE(List().empty());
  if (have_cli) {
    // Other volumes' trashes may hold items of other tests running meanwhile.
    EXPECT_EQ(RunTool("trash-list", {}).output.find(work.string()), std::string::npos);
  }
}

// A real second volume (the tests' own tmpfs, mounted for them) checks the
// per-volume trash against trash-cli.
TEST_F(TrashTest, VolumeTrashInteroperatesWithTrashCli) {
  if (platform::FindProgram("trash-put").empty())
    GTEST_SKIP() << "trash-cli is not installed (package trash-cli)";
  platform::TrashPlaces real = platform::CurrentTrashPlaces();
  real.data_home = places_.data_home;
  real.record_file = (root_ / "cache" / "trash-records").string();  // not the user's own
  std::string why;
  const std::string top = SecondVolumeFolder::Root(&why);
  if (top.empty()) GTEST_SKIP() << why;
  // The volume's bin lies at its top: only a tmpfs mounted for the tests
  // may take one.
  if (std::find(real.mount_points.begin(), real.mount_points.end(), top) == real.mount_points.end())
    GTEST_SKIP() << SecondVolumeFolder::kVariable << "=" << top << " is not the top of a volume";
  SecondVolumeFolder volume(places_.data_home, "quorl-vol-");
  if (volume.path().empty()) GTEST_SKIP() << volume.why();
  // The volume's bin is made here when no program made it before: it goes
  // again at the end, if nothing else was put into it meanwhile.
  const fs::path volume_trash = top + "/.Trash-" + std::to_string(getuid());
  const bool trash_was_there = fs::exists(volume_trash);
  fs::path dir(volume.path());
  fs::path ours = dir / "ours file", theirs = dir / "their file";
  WriteText(ours, "ours");
  WriteText(theirs, "theirs");
  std::string trash_dir;
  ASSERT_EQ(platform::MoveToTrash(ours.string(), real, &trash_dir), 0);
  EXPECT_EQ(trash_dir, volume_trash.string());
  ASSERT_EQ(RunTool("trash-put", {theirs.string()}).exit_code, 0);
  EXPECT_NE(RunTool("trash-list", {}).output.find(" " + ours.string() + "\n"), std::string::npos);

  std::vector<TrashItem> items;
  platform::ListTrash(real, items);
  const TrashItem* item = nullptr;
  for (const TrashItem& i : items)
    if (i.original_path == theirs.string()) item = &i;
  ASSERT_NE(item, nullptr);
  EXPECT_FALSE(item->home);
  EXPECT_EQ(platform::RestoreTrashItem(*item), 0);
  EXPECT_EQ(ReadText(theirs), "theirs");
  TrashCliRestore(ours.string());
  EXPECT_EQ(ReadText(ours), "ours");
  if (!trash_was_there) {
    std::error_code ignored;
    for (const char* part : {"files", "info", "directorysizes", ""})
      fs::remove(volume_trash / part, ignored);  // only where empty
  }
}

// Counts remember verdicts only on records left unchanged for a few seconds;
// these tests judge that age by a clock an hour ahead, so every record they
// make is old enough at once.
int64_t AnHourAhead() {
  return int64_t(time(nullptr)) + 3600;
}

class TrashRecordsTest : public TrashTest {
 protected:
  void SetUp() override {
    TrashTest::SetUp();
    trash_ = root_ / "data" / "Trash";
    fs::create_directories(trash_ / "files");
    fs::create_directories(trash_ / "info");
  }
  void TearDown() override {
    platform::SetTrashRecordClock(nullptr);
    platform::ForgetTrashRecords();
    TrashTest::TearDown();
  }

  fs::path Info(const std::string& name) { return trash_ / "info" / (name + ".trashinfo"); }

  // A record and its file. Its modify time is set back a day, so that any
  // rewrite changes it as well as the change time.
  void Add(const std::string& name, const std::string& info, const std::string& content = "12345") {
    WriteText(Info(name), info);
    WriteText(trash_ / "files" / name, content);
    SetBack(Info(name));
  }
  static void SetBack(const fs::path& path) {
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    const timespec times[2] = {{st.st_atime - 86400, 0}, {st.st_mtime - 86400, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }

  struct Figures {
    int64_t count = 0, size = 0;
    bool operator==(const Figures&) const = default;
  };
  Figures Count() {
    Figures f;
    for (const platform::TrashFolder& folder : platform::FindTrashFolders(places_))
      platform::CountTrashFolder(folder, &f.count, &f.size);
    return f;
  }
  Figures Listed() {
    Figures f;
    for (const TrashItem& item : List()) {
      f.count++;
      f.size += item.size;
    }
    return f;
  }
  int64_t ReadSoFar() { return platform::CurrentTrashRecordStats().read; }

  fs::path trash_;
};

std::string Record(const std::string& path) {
  return "[Trash Info]\nPath=" + path + "\nDeletionDate=2026-01-02T03:04:05\n";
}

// A count after a count (or after a listing) reads only what changed, and
// still shows what the listing shows, whatever the change.
TEST_F(TrashRecordsTest, CountSeesEveryChangeToRememberedRecords) {
  platform::SetTrashRecordClock(AnHourAhead);
  const std::string valid = Record("/x/subject");
  // The same length, but no longer in the right group.
  std::string invalid = valid;
  invalid.replace(1, 5, "Other");
  ASSERT_EQ(invalid.size(), valid.size());
  struct Case {
    const char* what;
    bool valid_before;
    std::function<void()> change;
    bool counted_after;
    int64_t reads;  // records the second count reads
  };
  auto rewrite = [this](const std::string& text) {
    return [this, text] {
      // In place: the same inode, opened for writing and truncated.
      int fd = open(Info("subject").c_str(), O_WRONLY | O_TRUNC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
      close(fd);
    };
  };
  auto replace = [this](const std::string& text) {
    return [this, text] {
      WriteText(trash_ / "info" / "new.tmp", text);
      fs::rename(trash_ / "info" / "new.tmp", Info("subject"));
    };
  };
  const std::vector<Case> cases = {
      {"rewritten in place, same size, made invalid", true, rewrite(invalid), false, 1},
      {"rewritten in place, same size, made valid", false, rewrite(valid), true, 1},
      {"rewritten in place, same text", true, rewrite(valid), true, 1},
      {"made invalid, shorter", true, rewrite("[Trash Info]\n"), false, 1},
      {"made valid, longer", false, rewrite(Record("/x/a/longer/path")), true, 1},
      {"replaced by rename, made invalid", true, replace(invalid), false, 1},
      {"replaced by rename, made valid", false, replace(valid), true, 1},
      {"removed", true, [this] { fs::remove(Info("subject")); }, false, 0},
      {"added", false, [&] { Add("added", valid); }, true, 1},
      {"replaced by a pipe", true,
       [this] {
         fs::remove(Info("subject"));
         ASSERT_EQ(mkfifo(Info("subject").c_str(), 0600), 0);
       },
       false, 0},
      {"replaced by a link to a valid record", true,
       [this] {
         fs::remove(Info("subject"));
         fs::create_symlink(Info("other"), Info("subject"));
       },
       false, 0},
      {"its file removed", true, [this] { fs::remove(trash_ / "files" / "subject"); }, false, 0},
      {"its file replaced by a folder", true,
       [this] {
         fs::remove(trash_ / "files" / "subject");
         fs::create_directories(trash_ / "files" / "subject" / "inner");
         WriteText(trash_ / "files" / "subject" / "inner" / "f", std::string(10000, 'f'));
       },
       true, 0},
      {"its file grown", true, [this] { WriteText(trash_ / "files" / "subject", "1234567890"); },
       true, 0},
  };
  for (bool listed_first : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (listed_first ? ", after a listing" : ", after a count"));
      fs::remove_all(trash_ / "files");
      fs::remove_all(trash_ / "info");
      fs::create_directories(trash_ / "files");
      fs::create_directories(trash_ / "info");
      Add("other", Record("/x/other"));
      Add("odd", "[Other]\nPath=/x/odd\n");
      if (c.what != std::string("added")) Add("subject", c.valid_before ? valid : invalid);

      const Figures before = listed_first ? Listed() : Count();
      EXPECT_EQ(before.count, c.valid_before ? 2 : 1);
      const int64_t unchanged = ReadSoFar();
      EXPECT_EQ(Count(), before);
      EXPECT_EQ(ReadSoFar(), unchanged) << "unchanged records are not read again";

      c.change();
      const int64_t read = ReadSoFar();
      const Figures after = Count();
      EXPECT_EQ(ReadSoFar() - read, c.reads);
      EXPECT_EQ(after.count, c.counted_after ? 2 : 1);
      EXPECT_EQ(after, Listed());
    }
  }
}

// A record changed just before it was read may change again within the same
// timestamp and keep every field the count compares: such records are read
// every time until they have stayed unchanged for a few seconds.
TEST_F(TrashRecordsTest, RecentlyChangedRecordsAreReadAgain) {
  const std::string valid = Record("/x/subject");
  std::string invalid = valid;
  invalid.replace(1, 5, "Other");
  WriteText(Info("subject"), valid);
  WriteText(trash_ / "files" / "subject", "12345");
  struct stat st;
  ASSERT_EQ(stat(Info("subject").c_str(), &st), 0);
  EXPECT_EQ(Count().count, 1);
  EXPECT_EQ(platform::CurrentTrashRecordStats().remembered, 0);

  // Rewritten in place with its old modify time: only the change time can
  // tell, and it may not have moved on.
  int fd = open(Info("subject").c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, invalid.data(), invalid.size()), ssize_t(invalid.size()));
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(futimens(fd, times), 0);
  close(fd);
  const int64_t read = ReadSoFar();
  EXPECT_EQ(Count().count, 0);
  EXPECT_EQ(ReadSoFar() - read, 1);
  EXPECT_EQ(Listed().count, 0);

  // Once settled, the verdict is kept.
  platform::SetTrashRecordClock(AnHourAhead);
  EXPECT_EQ(Count().count, 0);
  EXPECT_EQ(platform::CurrentTrashRecordStats().remembered, 1);
  const int64_t settled = ReadSoFar();
  EXPECT_EQ(Count().count, 0);
  EXPECT_EQ(ReadSoFar(), settled);
}

// What is remembered follows the records present and the trash folders found.
TEST_F(TrashRecordsTest, RememberedVerdictsFollowWhatIsPresent) {
  platform::ForgetTrashRecords();
  platform::SetTrashRecordClock(AnHourAhead);
  for (int i = 0; i < 5; i++) Add("item" + std::to_string(i), Record("/x/" + std::to_string(i)));
  const fs::path volume_trash = root_ / "vol" / (".Trash-" + std::to_string(getuid()));
  fs::create_directories(volume_trash / "info");
  fs::create_directories(volume_trash / "files");
  WriteText(volume_trash / "info" / "v.trashinfo", Record("v"));
  WriteText(volume_trash / "files" / "v", "v");
  SetBack(volume_trash / "info" / "v.trashinfo");
  EXPECT_EQ(Count().count, 6);
  EXPECT_EQ(platform::CurrentTrashRecordStats().remembered, 6);

  for (int i = 0; i < 3; i++) fs::remove(Info("item" + std::to_string(i)));
  EXPECT_EQ(Count().count, 3);
  EXPECT_EQ(platform::CurrentTrashRecordStats().remembered, 3);

  // The volume is no longer mounted: its trash is not found, nor remembered.
  places_.mount_points = {root_.string()};
  EXPECT_EQ(Count().count, 2);
  EXPECT_EQ(platform::CurrentTrashRecordStats().remembered, 2);

  // A trash that is gone takes its verdicts with it.
  const platform::TrashFolder home = platform::FindTrashFolders(places_).at(0);
  fs::remove_all(trash_);
  int64_t count = 0, size = 0;
  platform::CountTrashFolder(home, &count, &size);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(platform::CurrentTrashRecordStats().remembered, 0);
}

// Menus are built on different threads, beside listings; each count must
// stay right while records change and verdicts are forgotten.
TEST_F(TrashRecordsTest, CountsFromManyThreadsAgree) {
  platform::SetTrashRecordClock(AnHourAhead);
  constexpr int kItems = 40;
  for (int i = 0; i < kItems; i++)
    Add("item" + std::to_string(i), Record("/x/" + std::to_string(i)));
  // Walks also write the record file and, after a forgetting, read it again.
  places_.record_file = (root_ / "cache" / "trash-records").string();
  const platform::TrashFolder home = platform::FindTrashFolders(places_).at(0);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; round++) {
        if (t == 3) {
          std::vector<TrashItem> items;
          platform::ListTrashFolder(home, items);
          if (items.size() != size_t(kItems)) wrong++;
          if (round % 5 == 0) platform::ForgetTrashRecords();
          // Another valid record, swapped in whole: read again, still an item.
          WriteText(trash_ / "info" / "new.tmp", Record("/x/moved/" + std::to_string(round)));
          fs::rename(trash_ / "info" / "new.tmp", Info("item" + std::to_string(round % kItems)));
          continue;
        }
        int64_t count = 0, size = 0;
        platform::CountTrashFolder(home, &count, &size);
        if (count != kItems || size != 5 * kItems) wrong++;
        if (!platform::TrashFolderHasItems(home)) wrong++;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(Count(), Listed());
}

// A small record file: two folders, a valid and an invalid record.
std::vector<platform::TrashFolderRecords> SampleRecords() {
  platform::TrashRecord valid;
  valid.name = "a b.txt";
  valid.device = 2049;
  valid.inode = 1234567;
  valid.size = 61;
  valid.mtime_s = 1700000000;
  valid.mtime_ns = 999999999;
  valid.ctime_s = 1700000001;
  valid.ctime_ns = 5;
  valid.valid = true;
  platform::TrashRecord invalid = valid;
  invalid.name = "odd";
  invalid.inode = 7;
  invalid.valid = false;
  return {{"/home/u/.local/share/Trash", {valid, invalid}}, {"/media/v/.Trash-1000", {}}};
}

TEST(TrashRecordFile, BuildsAndReadsBack) {
  const auto folders = SampleRecords();
  const std::string bytes = platform::BuildTrashRecordFile(folders);
  ASSERT_EQ(bytes.compare(0, 4, "QTRR"), 0);
  std::vector<platform::TrashFolderRecords> read;
  ASSERT_TRUE(platform::ParseTrashRecordFile(bytes.data(), bytes.size(), &read));
  EXPECT_EQ(read, folders);
  const std::string empty = platform::BuildTrashRecordFile({});
  ASSERT_TRUE(platform::ParseTrashRecordFile(empty.data(), empty.size(), &read));
  EXPECT_TRUE(read.empty());
}

// The reader refuses the whole file on anything it does not know.
TEST(TrashRecordFile, RefusesDamagedFiles) {
  const std::string good = platform::BuildTrashRecordFile(SampleRecords());
  // Offsets into the sample: header 12 bytes, then the first folder's path.
  const size_t first_folder = 12;
  const size_t first_record = first_folder + 4 + 26 + 4;
  const size_t first_name = first_record + 4;
  const size_t first_mtime_ns = first_name + 7 + 8 + 8 + 8 + 8;
  const size_t first_valid = first_mtime_ns + 4 + 8 + 4;
  ASSERT_EQ(good[first_valid], 1);
  auto with = [&](size_t at, const std::string& bytes) {
    std::string damaged = good;
    damaged.replace(at, bytes.size(), bytes);
    return damaged;
  };
  auto le32 = [](uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  };
  struct Case {
    const char* what;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"empty", ""},
      {"another magic", with(0, "QTRX")},
      {"a later version", with(4, le32(2))},
      {"more folders than bytes", with(8, le32(0x7fffffff))},
      {"one folder more than written", with(8, le32(3))},
      {"a trailing byte", good + '\0'},
      {"a relative folder", with(first_folder + 4, "h")},
      {"an empty folder path", with(first_folder, le32(0))},
      {"more records than bytes", with(first_record - 4, le32(1000000))},
      {"a name with a slash", with(first_name, "a/b")},
      {"a name with a NUL", with(first_name, std::string("a\0b", 3))},
      {"an empty name", with(first_record, le32(0))},
      {"a name past the end", with(first_record, le32(0xffffffff))},
      {"a nanosecond count of a whole second", with(first_mtime_ns, le32(1000000000))},
      {"a verdict neither yes nor no", with(first_valid, std::string(1, '\2'))},
  };
  std::vector<platform::TrashFolderRecords> read;
  for (const Case& c : cases)
    EXPECT_FALSE(platform::ParseTrashRecordFile(c.bytes.data(), c.bytes.size(), &read)) << c.what;
  for (size_t cut = 0; cut < good.size(); cut++)
    EXPECT_FALSE(platform::ParseTrashRecordFile(good.data(), cut, &read)) << "cut at " << cut;
  const std::string dots = platform::BuildTrashRecordFile({{"/t", {{"..", 1, 1, 1}}}});
  EXPECT_FALSE(platform::ParseTrashRecordFile(dots.data(), dots.size(), &read));
}

// The records of a record file, in name order (a file keeps no order).
std::vector<platform::TrashFolderRecords> SortedRecords(const std::string& bytes) {
  std::vector<platform::TrashFolderRecords> folders;
  EXPECT_TRUE(platform::ParseTrashRecordFile(bytes.data(), bytes.size(), &folders));
  for (auto& folder : folders)
    std::sort(folder.records.begin(), folder.records.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
  return folders;
}

// What counts learnt is there for the next process; a damaged or missing
// file only costs the reading of every record.
TEST_F(TrashRecordsTest, RecordFileCarriesVerdictsToTheNextProcess) {
  platform::SetTrashRecordClock(AnHourAhead);
  const fs::path file = root_ / "cache" / "quorl" / "trash-records";
  places_.record_file = file.string();
  Add("one", Record("/x/one"));
  Add("two", Record("/x/two"));
  Add("odd", "[Other]\nPath=/x/odd\n");
  const Figures figures = Count();
  EXPECT_EQ(figures.count, 2);
  ASSERT_TRUE(fs::is_regular_file(file));
  // It names what lies in the trash: its owner's only, as the trash is.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  auto next_process = [&](int64_t reads) {
    platform::ForgetTrashRecords();
    const int64_t before = ReadSoFar();
    const Figures now = Count();
    EXPECT_EQ(ReadSoFar() - before, reads);
    EXPECT_EQ(now, Listed());
    return now;
  };
  EXPECT_EQ(next_process(0), figures);

  // Changed between processes: read again, and the file follows.
  WriteText(Info("odd"), Record("/x/no-longer-odd"));
  EXPECT_EQ(next_process(1).count, 3);
  EXPECT_EQ(next_process(0).count, 3);

  const std::string good = ReadText(file);
  for (const std::string& damaged :
       {std::string(), good.substr(0, good.size() - 1), "QTRX" + good.substr(4)}) {
    SCOPED_TRACE(damaged.size());
    WriteText(file, damaged);
    EXPECT_EQ(next_process(3).count, 3);
    EXPECT_EQ(SortedRecords(ReadText(file)), SortedRecords(good)) << "written anew";
    EXPECT_EQ(next_process(0).count, 3);
  }
  fs::remove(file);
  EXPECT_EQ(next_process(3).count, 3);
  EXPECT_TRUE(fs::is_regular_file(file));
}

// Many records gone, added and rewritten at once (more than a walk finds by
// looking a few records ahead): only the new and rewritten are read, and
// what is remembered is what is present.
TEST_F(TrashRecordsTest, ManyChangesAtOnceReadOnlyWhatChanged) {
  platform::SetTrashRecordClock(AnHourAhead);
  constexpr int kItems = 60;
  auto name = [](int i) { return "item" + std::to_string(i); };
  for (int i = 0; i < kItems; i++) Add(name(i), Record("/x/" + name(i)));
  EXPECT_EQ(Count().count, kItems);
  int present = kItems;
  for (int i = 0; i < kItems; i += 3, present--) {
    fs::remove(Info(name(i)));
    fs::remove(trash_ / "files" / name(i));
  }
  for (int i = kItems; i < kItems + 12; i++, present++) Add(name(i), Record("/x/" + name(i)));
  for (int i = 1; i < 30; i += 6) WriteText(Info(name(i)), "[Trash Info]\n");  // made invalid
  const int64_t read = ReadSoFar();
  const Figures after = Count();
  EXPECT_EQ(ReadSoFar() - read, 12 + 5);
  EXPECT_EQ(after.count, present - 5);
  EXPECT_EQ(after, Listed());
  EXPECT_EQ(platform::CurrentTrashRecordStats().remembered, present);
  const int64_t again = ReadSoFar();
  EXPECT_EQ(Count(), after);
  EXPECT_EQ(ReadSoFar(), again);
}

}  // namespace
