/*
 * Tests the virtual folders of a FolderStore (system, favourites, last closed, drives, trash) and
 * the list of drives. The usual path is a getter that hands out a counted Folder, a fill function
 * that writes entries and records for it, and a release that gives the reference back. Filling
 * again must replace what was there. The system folders, mounts and drives are those of the
 * machine, so their tests check relations between values, while the trash and the drive records
 * use prepared data.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileTag.h"
#include "filemanager/operations/TempFolder.h"
#include "filemanager/operations/TempTrash.h"
#include "filemanager/operations/detail/ProcessRunner.h"
#include "filemanager/operations/detail/SpecialFolders.h"

namespace fs = std::filesystem;

namespace {

class SpecialFoldersTest : public ::testing::Test {
 protected:
  // cache_ has to stay declared before store_. Members are built in that order and destroyed in
  // reverse, so the folder exists when the store gets its path and outlasts the store.
  SpecialFoldersTest() : store_(cache_.path().c_str(), true) {}
  TempFolder cache_;
  FolderStore store_;
};

// `found` tells a missing tag from one that holds 0, as both return 0. The value is copied out
// while the lock is still held.
int64_t IntTag(const FileRecord* record, const char* name, bool* found) {
  FileTagLocker lock;
  FileTag* tag = record->FindTag(name);
  *found = tag != nullptr;
  return tag ? tag->value.integer : 0;
}

// Copies the text into a string before the lock is released, so no caller keeps a pointer into the
// tag. A missing tag and a null text both give "".
std::string TextTag(const FileRecord* record, const char* name) {
  FileTagLocker lock;
  FileTag* tag = record->FindTag(name);
  return tag && tag->value.text ? tag->value.text : "";
}

TEST_F(SpecialFoldersTest, GettersMakeOneFolderWithDefaultColumnsAndKeepIt) {
  Folder* system = store_.GetSystemFolder();
  ASSERT_EQ(system->settings.headers.CountItems(), 3);
  EXPECT_EQ(system->settings.headers.ItemAt(0)->info_kind, kHeaderName);
  EXPECT_EQ(system->settings.headers.ItemAt(1)->info_kind, kHeaderPath);
  EXPECT_STREQ(system->settings.headers.ItemAt(2)->tag_name, "ID");
  EXPECT_EQ(system->reference_count, 2);  // the store's and ours
  Folder* again = store_.GetSystemFolder();
  EXPECT_EQ(again, system);
  EXPECT_EQ(system->reference_count, 3);
  EXPECT_EQ(system->settings.headers.CountItems(), 3);
  // Every caller's reference released: the store still holds the folder, and
  // the next getter hands out the same live one.
  store_.ReleaseFolder(again);
  store_.ReleaseFolder(system);
  Folder* third = store_.GetSystemFolder();
  EXPECT_EQ(third, system);
  EXPECT_EQ(std::string(third->path.Text()), "#system");
  store_.ReleaseFolder(third);

  const char* paths[] = {"#lastclosed", "#favourite", "#drives", "#trash"};
  Folder* folders[] = {store_.GetLastClosedFolder(), store_.GetFavouritesFolder(),
                       store_.GetDrivesFolder(), store_.GetTrashFolder()};
  // The two arrays are matched by index, so their order must agree. IsOpen is false even though
  // the reference from the getter is still held here.
  for (int i = 0; i < 4; i++) {
    EXPECT_STREQ(folders[i]->path.Text(), paths[i]);
    EXPECT_GT(folders[i]->settings.headers.CountItems(), 0);
    EXPECT_FALSE(store_.IsOpen(folders[i]));
    store_.ReleaseFolder(folders[i]);
  }
}

TEST_F(SpecialFoldersTest, SystemFillListsExistingKnownFoldersAndReplacesItsRecords) {
  Folder* folder = store_.GetSystemFolder();
  FileEntryArray entries;
  FillSystemFolder(folder, entries);
  ASSERT_GT(entries.CountItems(), 0);  // at least the profile (home) and "/"
  const int32_t records = folder->CountRecords();
  EXPECT_EQ(records, entries.CountItems());
  for (int32_t i = 0; i < entries.CountItems(); i++) {
    const FileEntry& entry = entries[i];
    EXPECT_EQ(entry.flags, kEntryPlace | kEntryFolder);
    ASSERT_NE(entry.extra_path, nullptr);
    EXPECT_TRUE(fs::is_directory(entry.extra_path)) << entry.extra_path;
    EXPECT_EQ(entry.owner, folder);
    ASSERT_NE(entry.record, nullptr);
    // With a start position of 0, rfind can match only at the very beginning, which makes this a
    // test for the prefix.
    EXPECT_EQ(TextTag(entry.record, "ID").rfind("FOLDERID_", 0), 0u);
  }
  // Same folder and same array each time: a fill that appended would end with four times the
  // records counted above.
  for (int fill = 0; fill < 3; fill++) FillSystemFolder(folder, entries);
  EXPECT_EQ(folder->CountRecords(), records);
  store_.ReleaseFolder(folder);
}

TEST_F(SpecialFoldersTest, FavouritesAndLastClosedSkipEmptyPaths) {
  PStringList paths;
  paths.AddItem(new PString(""));
  paths.AddItem(new PString("/srv/Music"));
  Folder* favourites = store_.GetFavouritesFolder();
  FileEntryArray entries;
  FillFavouritesFolder(store_, favourites, entries, paths);
  ASSERT_EQ(entries.CountItems(), 1);
  EXPECT_STREQ(entries[0].name, "Music");
  EXPECT_STREQ(entries[0].type_text, "Folder");
  EXPECT_STREQ(entries[0].extra_path, "/srv/Music");
  EXPECT_EQ(entries[0].flags, kEntryPlace | kEntryFolder);
  // Passes only when the record is null: a favourite gets no record from its fill.
  EXPECT_EQ(std::string(entries[0].record ? "record" : ""), "");

  Folder* closed = store_.GetLastClosedFolder();
  // Reuses the array that still holds the favourite, so a count of 1 also shows that the old entry
  // was replaced.
  FillLastClosedFolder(closed, entries, paths);
  ASSERT_EQ(entries.CountItems(), 1);
  EXPECT_STREQ(entries[0].name, "Music");
  EXPECT_STREQ(entries[0].type_text, "");
  EXPECT_EQ(entries[0].owner, closed);
  store_.ReleaseFolder(favourites);
  store_.ReleaseFolder(closed);
}

// The temporary bin leaves the caller's data home as it found it: set to
// the same folder, or unset.
TEST(TempTrash, PutsTheCallersDataHomeBack) {
  const char* const saved = getenv("XDG_DATA_HOME");
  // Copied because setenv and unsetenv may invalidate the pointer from getenv. After this, `saved`
  // serves only to tell set from unset.
  const std::string outer = saved ? saved : "";
  // The cast gives both elements one type. With a bare nullptr the element type of the list could
  // not be deduced.
  for (const char* before : {"/nowhere/quorl-data", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(before ? before : "unset");
    if (before)
      setenv("XDG_DATA_HOME", before, 1);
    else
      unsetenv("XDG_DATA_HOME");
    { TempTrash trash; }
    // The bin lived only inside the braces above, so its destructor has already run when the
    // variable is read.
    const char* after = getenv("XDG_DATA_HOME");
    EXPECT_EQ(after != nullptr, before != nullptr);
    if (before && after) {
      EXPECT_STREQ(after, before);
    }
  }
  if (saved)
    setenv("XDG_DATA_HOME", outer.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
}

TEST_F(SpecialFoldersTest, TrashListsTheItemsOfATemporaryDataHome) {
  TempTrash temp_trash;
  ASSERT_TRUE(temp_trash.Moved());
  Folder* trash = store_.GetTrashFolder();
  FileEntryArray entries;
  // Filled three times to show that the two items are not listed again with each fill.
  for (int fill = 0; fill < 3; fill++) FillTrashFolder(trash, entries);
  ASSERT_EQ(entries.CountItems(), 2);
  EXPECT_EQ(trash->CountRecords(), 2);
  for (int32_t i = 0; i < entries.CountItems(); i++) {
    const FileEntry& entry = entries[i];
    SCOPED_TRACE(entry.name);
    EXPECT_TRUE(entry.flags & kEntryRecycled);
    EXPECT_EQ(entry.file_count, ~uint64_t(0));
    EXPECT_EQ(entry.folder_count, ~uint64_t(0));
    ASSERT_NE(entry.record, nullptr);
    // Location is the folder the item was deleted from, without the item's own name.
    EXPECT_EQ(TextTag(entry.record, "Location"), (temp_trash.Root() / "work").string());
    bool found = false;
    EXPECT_GT(IntTag(entry.record, "Date Deleted", &found), 0);
    EXPECT_TRUE(found);
    if (std::string(entry.name) == "a.txt") {
      EXPECT_EQ(entry.size, 5u);
    }
  }
  store_.ReleaseFolder(trash);
}

// AttachDriveRecord receives the free space in size_on_disk and leaves the used space there: 100
// GB in all with 40 GB free becomes 60 GB. With the free space unknown (all bits set) it adds
// neither tag and keeps the field. With only the total unknown, the used space comes out as the 40
// GB passed in, not as a difference from the huge total.
TEST_F(SpecialFoldersTest, DriveRecordsGetSpaceTagsAndVolumeFlags) {
  struct Case {
    const char* name;
    uint64_t total, free;
    int32_t volume_flags;
    const char* mount;
    bool tags;
    uint64_t size_on_disk;
    uint32_t flags_added;
  };
  const uint64_t gb = 1000000000ull;
  // Volume flags count only when the mount path equals the drive's "/mnt/d". The "/elsewhere" rows
  // therefore add nothing, although flags of 0 lack kVolumeRotational, whose absence marks the
  // solid state row as kEntrySolidState.
  const Case cases[] = {
      {"space", 100 * gb, 40 * gb, 0, "/elsewhere", true, 60 * gb, 0},
      {"unknown free", 100 * gb, ~uint64_t(0), 0, "/elsewhere", false, ~uint64_t(0), 0},
      {"unknown total", ~uint64_t(0), 40 * gb, 0, "/elsewhere", true, 40 * gb, 0},
      {"solid state", 10, 4, kVolumeMounted | kVolumeReadable | kVolumeWriteable, "/mnt/d", true, 6,
       kEntrySolidState | kEntryMediumMounted | kEntryMediumReadable | kEntryMediumWriteable},
      {"spinning stick", 10, 4,
       kVolumeRotational | kVolumeRemovable | kVolumeHotPlug | kVolumeEraseable, "/mnt/d", true, 6,
       kEntryRemovableMedium | kEntryHotPlug | kEntryMediumEraseable},
  };
  Folder* drives = store_.GetDrivesFolder();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TObjectArray<VolumeInfo> volumes;
    VolumeInfo volume;
    volume.mount_path = c.mount;
    volume.flags = c.volume_flags;
    volumes.Append(volume);
    FileEntry entry = {};
    ASSERT_TRUE(entry.SetDisplayNameAndPath(c.name, "/mnt/d"));
    entry.flags = kEntryDrive;
    entry.size = c.total;
    entry.size_on_disk = c.free;
    AttachDriveRecord(drives, &entry, volumes);
    ASSERT_NE(entry.record, nullptr);
    EXPECT_STREQ(entry.extra_path, "/mnt/d");
    bool free_found = false, used_found = false;
    const int64_t free = IntTag(entry.record, "Free Space", &free_found);
    const int64_t used = IntTag(entry.record, "Used Space", &used_found);
    EXPECT_EQ(free_found, c.tags);
    EXPECT_EQ(used_found, c.tags);
    if (c.tags) {
      // Tags store signed integers, so the values are cast back before they are compared with the
      // unsigned sizes.
      EXPECT_EQ(uint64_t(free), c.free);
      EXPECT_EQ(uint64_t(used), c.size_on_disk);
    }
    EXPECT_EQ(entry.size_on_disk, c.size_on_disk);
    EXPECT_EQ(entry.flags, kEntryDrive | c.flags_added);
  }
  store_.ReleaseFolder(drives);
}

TEST_F(SpecialFoldersTest, DriveListFindsDrivesByPathPrefix) {
  DriveList list(store_);
  FileEntryArray& drives = list.Get(false);
  ASSERT_GT(drives.CountItems(), 0);
  // A second Get(false) returns the same array, so the reference `drives` can be used for the rest
  // of the test.
  EXPECT_EQ(&list.Get(false), &drives);
  for (int32_t i = 0; i < drives.CountItems(); i++) {
    const std::string root = drives[i].PathAfterName();
    SCOPED_TRACE(root);
    EXPECT_NE(drives[i].record, nullptr);
    FileEntry* found = list.FindDrive((root + "/Some/Where").c_str());
    ASSERT_NE(found, nullptr);
    const std::string found_root = found->PathAfterName();
    // The drive found need not be the one asked about, but its root must be a prefix of it. For
    // "/mnt/d" both "/mnt/d" and "/" pass, while "/mnt/d/x" fails.
    EXPECT_EQ(root.compare(0, found_root.size(), found_root), 0);
  }
  // Every drive is a mount point findmnt knows. Another program (a test
  // beside this one) may mount or unmount one between the list and
  // findmnt: a list made again is asked again.
  PStringList args;
  for (const char* a : {"-rn", "-o", "TARGET"}) args.AddItem(new PString(a));
  ProcessRunner runner;
  std::vector<std::string> unknown;
  for (int attempt = 0; attempt < 5; attempt++) {
    DriveList again(store_);
    // The first pass checks the list made above, and each later pass reads a new one.
    FileEntryArray& listed = attempt == 0 ? drives : again.Get(false);
    // The added newline lets the first line match too. Searching for the root between two newlines
    // compares whole lines, so "/mnt" is not found inside "/mnt/d".
    const std::string targets = std::string("\n") + runner.RunArguments("findmnt", args).Text();
    if (targets.size() <= 1) break;  // no findmnt here
    unknown.clear();
    for (int32_t i = 0; i < listed.CountItems(); i++) {
      const std::string root = listed[i].PathAfterName();
      if (targets.find("\n" + root + "\n") == std::string::npos) unknown.push_back(root);
    }
    if (unknown.empty()) break;
  }
  // Comparing with an empty vector instead of a size makes a failure print the mount points
  // concerned.
  EXPECT_EQ(unknown, std::vector<std::string>())
      << "listed as drives, and findmnt does not know them";
  list.UpdateSpace();
  for (int32_t i = 0; i < drives.CountItems(); i++)
    EXPECT_LE(drives[i].size_on_disk, drives[i].size);
}

}  // namespace
