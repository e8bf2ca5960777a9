#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "ModelTempFolder.h"
#include "PrintPString.h"
#include "filemanager/model/FolderStore.h"
#include "framework/app/PApplication.h"
#include "framework/storage/PBuffer.h"
#include "platform/UserFolders.h"

namespace {

class FolderStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetQuorlDocumentsFolder(temp.MakeFolder("Documents/Quorl").c_str());
    cache = temp.MakeFolder("FolderCache");
  }
  void TearDown() override { SetQuorlDocumentsFolder(nullptr); }

  void Tag(FolderStore& store, const std::string& folder_path, const char* name, int64_t rating) {
    Folder* folder = store.OpenFolder(folder_path.c_str());
    FileRecord* record = folder->FindRecord(name);
    if (!record) record = folder->AddRecord(name);
    record->SetIntTag("Rating", 0x322, rating);
    store.ReleaseFolder(folder);
  }
  int64_t Rating(FolderStore& store, const std::string& folder_path, const char* name) {
    Folder* folder = store.OpenFolder(folder_path.c_str());
    FileRecord* record = folder->FindRecord(name);
    FileTag* tag = record ? record->FindTag("Rating") : nullptr;
    const int64_t value = tag ? tag->value.integer : -1;
    store.ReleaseFolder(folder);
    return value;
  }

  ModelTempFolder temp;
  std::string cache;
};

TEST_F(FolderStoreTest, CentralCacheNamesFilesByHexIdAndReadsTagsBack) {
  const std::string data = temp.MakeFolder("data");
  {
    FolderStore store(cache.c_str(), true);
    store.Shutdown();
  }
  EXPECT_EQ(ModelTempFolder::Size(cache + "/index.dat"), 12u);

  {
    FolderStore store(cache.c_str(), true);
    for (int i = 0; i < 26; i++) temp.MakeFolder("data/" + std::to_string(i));
    for (int i = 0; i < 25; i++)
      store.ReleaseFolder(store.OpenFolder((data + "/" + std::to_string(i)).c_str()));
    Tag(store, data, "song.wav", 4);  // the 26th folder: id 0x1A
    store.Shutdown();
  }
  EXPECT_TRUE(ModelTempFolder::Exists(cache + "/1A"));
  EXPECT_FALSE(ModelTempFolder::Exists(data + "/folder.dat"));
  FolderStore store(cache.c_str(), true);
  EXPECT_EQ(Rating(store, data, "song.wav"), 4);
}

TEST_F(FolderStoreTest, SharedByReferenceAndWrittenAtLastRelease) {
  const std::string data = temp.MakeFolder("data");
  FolderStore store(cache.c_str(), true);
  Folder* a = store.OpenFolder(data.c_str());
  Folder* b = store.OpenFolder(data.c_str());
  ASSERT_EQ(a, b);
  EXPECT_EQ(a->reference_count, 2);
  a->AddRecord("x")->SetIntTag("Rating", 0x322, 1);
  const int32_t id = a->index_id;
  EXPECT_FALSE(store.ReleaseFolder(a));
  EXPECT_FALSE(ModelTempFolder::Exists(cache + "/" + FormatString("%X", id).Text()));
  EXPECT_TRUE(store.ReleaseFolder(b));
  EXPECT_TRUE(ModelTempFolder::Exists(cache + "/" + FormatString("%X", id).Text()));
  // Paths are compared byte for byte: another case is another folder.
  Folder* upper = store.OpenFolder((temp.Path() + "/DATA").c_str());
  EXPECT_NE(upper->index_id, id);
  store.ReleaseFolder(upper);
}

TEST_F(FolderStoreTest, SwitchingModesMovesDataWithoutLosingTags) {
  const std::string data = temp.MakeFolder("data");
  FolderStore store(cache.c_str(), true);
  Tag(store, data, "a.txt", 3);
  const std::string cached = cache + "/1";
  ASSERT_TRUE(ModelTempFolder::Exists(cached));

  store.SetCentralMode(false);
  // Opening reads the cached copy, writes folder.dat and only then drops the cache copy.
  EXPECT_EQ(Rating(store, data, "a.txt"), 3);
  EXPECT_TRUE(ModelTempFolder::Exists(data + "/folder.dat"));
  EXPECT_FALSE(ModelTempFolder::Exists(cached));

  store.SetCentralMode(true);
  EXPECT_EQ(Rating(store, data, "a.txt"), 3);
  EXPECT_FALSE(ModelTempFolder::Exists(data + "/folder.dat"));
  EXPECT_EQ(Rating(store, data, "a.txt"), 3);
}

TEST_F(FolderStoreTest, OpenFoldersGetIdsOfTheNewIndex) {
  const std::string data = temp.MakeFolder("data");
  FolderStore store(temp.Path().c_str(), false);
  Folder* folder = store.OpenFolder(data.c_str());
  folder->AddRecord("a")->SetIntTag("Rating", 0x322, 2);
  store.SetCentralMode(true);
  store.SetCacheFolder(cache.c_str());
  EXPECT_GT(folder->index_id, 0);
  folder->AddRecord("b")->SetIntTag("Rating", 0x322, 5);
  store.ReleaseFolder(folder);
  EXPECT_EQ(Rating(store, data, "a"), 2);
  EXPECT_EQ(Rating(store, data, "b"), 5);
}

TEST_F(FolderStoreTest, IndexKeepsIdsAndNextId) {
  const std::string data = temp.MakeFolder("data");
  PBuffer index;
  index.WriteBytes("INDX", 4);
  index.WriteInt32(1);
  index.WriteInt32(2);
  index.WriteInt32(3);
  index.WriteInt32(7);
  index.WriteText("/elsewhere/a");
  index.WriteText(data.c_str());
  ASSERT_EQ(index.WriteToFile((cache + "/index.dat").c_str()), 0);
  FolderStore store(cache.c_str(), true);
  EXPECT_EQ(store.NextId(), 8);
  Folder* folder = store.OpenFolder(data.c_str());
  EXPECT_EQ(folder->index_id, 7);  // the entry's id, though its file is missing
  Folder* fresh = store.OpenFolder((temp.Path() + "/other").c_str());
  EXPECT_EQ(fresh->index_id, 8);
  store.ReleaseFolder(folder);
  store.ReleaseFolder(fresh);

  // Another cache folder without index.dat keeps the current entries.
  store.SetCacheFolder(temp.MakeFolder("empty").c_str());
  EXPECT_EQ(store.CountIndexEntries(), 3);
}

TEST_F(FolderStoreTest, RenameAndRemoveFollowWholePathComponents) {
  const std::string root = temp.MakeFolder("r");
  FolderStore store(cache.c_str(), true);
  for (const char* sub : {"A", "A/Sub", "AB"}) Tag(store, root + "/" + sub, "f", 1);
  Folder* a = store.OpenFolder((root + "/A").c_str());
  Folder* sub = store.OpenFolder((root + "/A/Sub").c_str());
  Folder* ab = store.OpenFolder((root + "/AB").c_str());
  {
    FileTagLocker lock;
    a->dirty = sub->dirty = ab->dirty = 0;
  }
  store.RenamePaths((root + "/A").c_str(), "B");
  EXPECT_EQ(a->path, (root + "/B").c_str());
  EXPECT_EQ(sub->path, (root + "/B/Sub").c_str());
  EXPECT_EQ(ab->path, (root + "/AB").c_str());
  EXPECT_EQ(a->dirty, 1);
  EXPECT_EQ(ab->dirty, 0);
  for (Folder* f : {a, sub, ab}) store.ReleaseFolder(f);

  store.RemovePaths((root + "/B").c_str());
  EXPECT_EQ(store.CountIndexEntries(), 1);
  EXPECT_EQ(Rating(store, root + "/AB", "f"), 1);
  EXPECT_EQ(Rating(store, root + "/B/Sub", "f"), -1);
}

// A folder removed outside the program leaves its index entries; a folder
// renamed onto its path brings its own tags, and the stale entries (with
// their cache files) go, below the path too.
TEST_F(FolderStoreTest, RenameOntoAStaleEntryKeepsTheMovedFoldersTags) {
  const std::string w = temp.MakeFolder("w");
  FolderStore store(cache.c_str(), true);
  Tag(store, w + "/z", "f", 1);
  Tag(store, w + "/z/inner", "f", 1);
  Tag(store, w + "/p", "f", 2);
  Tag(store, w + "/p/inner", "f", 2);
  Tag(store, w + "/zz", "f", 3);
  ASSERT_EQ(store.CountIndexEntries(), 5);
  store.RenamePaths((w + "/p").c_str(), "z");
  EXPECT_EQ(store.CountIndexEntries(), 3);
  EXPECT_EQ(Rating(store, w + "/z", "f"), 2);
  EXPECT_EQ(Rating(store, w + "/z/inner", "f"), 2);
  EXPECT_EQ(Rating(store, w + "/zz", "f"), 3);
  // A move given as a full path does the same.
  Tag(store, w + "/q", "f", 4);
  store.RenamePaths((w + "/q").c_str(), (w + "/zz").c_str());
  EXPECT_EQ(store.CountIndexEntries(), 3);
  EXPECT_EQ(Rating(store, w + "/zz", "f"), 4);
}

// A backslash is a character of a name, not a separator: "p\\q" is a
// sibling of "p", and a new name with a backslash is a name, not a path.
TEST_F(FolderStoreTest, BackslashIsPartOfAName) {
  const std::string w = temp.MakeFolder("w");
  FolderStore store(cache.c_str(), true);
  Tag(store, w + "/p", "f", 1);
  Tag(store, w + "/p\\q", "f", 2);
  store.RenamePaths((w + "/p").c_str(), "r");
  EXPECT_EQ(Rating(store, w + "/r", "f"), 1);
  EXPECT_EQ(Rating(store, w + "/p\\q", "f"), 2);
  EXPECT_EQ(Rating(store, w + "/r\\q", "f"), -1);
  store.RenamePaths((w + "/r").c_str(), "a\\b");
  EXPECT_EQ(Rating(store, w + "/a\\b", "f"), 1);
  EXPECT_EQ(store.CountIndexEntries(), 3);
}

TEST_F(FolderStoreTest, WindowsOpenAndReleaseConcurrently) {
  const std::string data = temp.MakeFolder("data");
  FolderStore store(cache.c_str(), true);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; i++) {
        Folder* folder = store.OpenFolder((data + "/" + std::to_string(i % 7)).c_str());
        if (i % 3 == 0) {
          FileTagLocker lock;
          folder->dirty = 1;
        }
        store.ReleaseFolder(folder);
      }
      (void)t;
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(store.CountIndexEntries(), 7);
  EXPECT_EQ(store.NextId(), 8);
}

// The documents folder comes from the application where there is one (the
// store refers to it only weakly), else from the user's folders.
TEST(QuorlDocumentsFolder, FollowsTheApplicationWhenThereIsOne) {
  const PString without = QuorlDocumentsFolder();
  EXPECT_EQ(PString(platform::DocumentsFolder().c_str()) + "/Quorl", without);
  {
    PApplication app(false);
    app.SetDocumentsFolders("/home/someone/Papers", "/srv/shared");
    EXPECT_EQ(PString("/home/someone/Papers/Quorl"), QuorlDocumentsFolder());
    SetQuorlDocumentsFolder("/elsewhere");
    EXPECT_EQ(PString("/elsewhere"), QuorlDocumentsFolder());
    SetQuorlDocumentsFolder(nullptr);
  }
  EXPECT_EQ(without, QuorlDocumentsFolder());
}

TEST_F(FolderStoreTest, DumpTexts) {
  FolderStore store(cache.c_str(), true);
  Folder* folder = store.OpenFolder("/q");
  EXPECT_EQ(store.DumpFolders(), "Folder caches:\n[0] refcnt=1  index=1  (not dirty)  /q\n");
  EXPECT_EQ(store.DumpIndex(), "Folder index (biggest=2):\n[0] id=1 path=/q\n");
  store.ReleaseFolder(folder);
}

// A record a watcher took for gone is held, not lost: the move's other half
// told late brings it to the new place, and the program's own step told
// after the watcher (a trash, a move) finds it where it was. A record of
// an item that is there again is not taken, and one really gone is not
// read back after a restart.
TEST_F(FolderStoreTest, AGoneRecordIsHeldForAMoveToldLate) {
  const std::string a = temp.MakeFolder("a"), b = temp.MakeFolder("b");
  struct Case {
    const char* what;
    std::function<void(FolderStore&, const std::string& from)> then;
    std::string where;  // the folder the tag is read from afterwards ("": none)
    const char* name;
  };
  const std::vector<Case> cases = {
      {"the other half comes late",
       [&](FolderStore& s, const std::string& from) {
         s.RenameFileRecord(from.c_str(), (b + "/late.txt").c_str());
       },
       b, "late.txt"},
      {"the program's own move is told after",
       [&](FolderStore& s, const std::string& from) {
         s.RenamePaths(from.c_str(), (b + "/moved.txt").c_str());
       },
       b, "moved.txt"},
      {"nothing more is told", [](FolderStore&, const std::string&) {}, "", "f.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string from = a + "/f.txt";
    {
      FolderStore store(cache.c_str(), true);
      Tag(store, a, "f.txt", 4);
      Tag(store, a, "here.txt", 2);
      ModelTempFolder::Write(a + "/here.txt", "still here");
      store.DropGoneRecord((a + "/here.txt").c_str());  // there: kept
      store.DropGoneRecord(from.c_str());               // no file at the path
      EXPECT_EQ(Rating(store, a, "f.txt"), -1);
      c.then(store, from);
      store.Shutdown();
    }
    FolderStore store(cache.c_str(), true);
    EXPECT_EQ(Rating(store, a, "here.txt"), 2);
    EXPECT_EQ(Rating(store, a, "f.txt"), -1) << "no new file of the name takes the tags";
    if (!c.where.empty()) {
      EXPECT_EQ(Rating(store, c.where, c.name), 4);
    }
    store.Shutdown();
  }
}

}  // namespace
