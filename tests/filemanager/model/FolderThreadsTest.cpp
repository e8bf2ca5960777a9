#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "ModelTempFolder.h"
#include "filemanager/model/FolderStore.h"

// A window thread adds and finds records while another window's thread saves
// the folder, and the store renames a folder while its records ask for their
// paths. Run under ThreadSanitizer (make tsan) these show that every access
// is under a lock.
namespace {

class FolderThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetQuorlDocumentsFolder(temp.MakeFolder("Documents/Quorl").c_str());
    cache = temp.MakeFolder("FolderCache");
  }
  void TearDown() override { SetQuorlDocumentsFolder(nullptr); }

  ModelTempFolder temp;
  std::string cache;
};

TEST_F(FolderThreadsTest, RecordsAddedAndFoundWhileAnotherThreadSaves) {
  FolderStore store(cache.c_str(), true);
  const std::string path = temp.MakeFolder("data");
  Folder* folder = store.OpenFolder(path.c_str());
  std::atomic<bool> done{false};
  std::thread saver([&] {
    while (!done) {
      {
        FileTagLocker lock;
        folder->dirty = 1;
      }
      store.SaveFolder(folder);
    }
  });
  int found = 0;
  for (int i = 0; i < 3000; i++) {
    const std::string name = "file" + std::to_string(i);
    folder->AddRecord(name.c_str())->SetIntTag("Rating", 0x322, i % 5);
    if (folder->FindRecord(("file" + std::to_string(i / 2)).c_str())) found++;
  }
  done = true;
  saver.join();
  EXPECT_EQ(3000, found);
  EXPECT_EQ(3000, folder->CountRecords());
  store.ReleaseFolder(folder);
}

TEST_F(FolderThreadsTest, PathsAskedWhileTheStoreRenames) {
  FolderStore store(cache.c_str(), true);
  const std::string a = temp.Sub("A"), b = temp.Sub("B");
  Folder* folder = store.OpenFolder(a.c_str());
  FileRecord* record = folder->AddRecord("song.mp3");
  std::atomic<bool> done{false};
  std::thread renamer([&] {
    for (int i = 0; i < 2000; i++)
      store.RenamePaths(i % 2 ? b.c_str() : a.c_str(), i % 2 ? "A" : "B");
    done = true;
  });
  int seen = 0;
  while (!done || seen < 100) {
    const PString folder_path = folder->FolderPath();
    const PString file_path = record->GetPath();
    EXPECT_TRUE(folder_path == a.c_str() || folder_path == b.c_str()) << folder_path.Text();
    EXPECT_TRUE(file_path == (a + "/song.mp3").c_str() || file_path == (b + "/song.mp3").c_str())
        << file_path.Text();
    seen++;
  }
  renamer.join();
  EXPECT_EQ(a, folder->FolderPath().Text());  // the last rename went back to A
  store.ReleaseFolder(folder);
}

// The watcher's thread moves a record between names (another program's
// renames) while a view asks the record for its path.
TEST_F(FolderThreadsTest, PathsAskedWhileTheWatcherRenamesTheRecord) {
  FolderStore store(cache.c_str(), true);
  const std::string a = temp.Sub("A");
  const std::string one = a + "/one.txt", two = a + "/two.txt";
  Folder* folder = store.OpenFolder(a.c_str());
  FileRecord* record = folder->AddRecord("one.txt");
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    for (int i = 0; i < 2000; i++)
      store.RenameFileRecord(i % 2 ? two.c_str() : one.c_str(), i % 2 ? one.c_str() : two.c_str());
    done = true;
  });
  int seen = 0;
  while (!done || seen < 100) {
    const PString path = record->GetPath();
    EXPECT_TRUE(path == one.c_str() || path == two.c_str()) << path.Text();
    seen++;
  }
  watcher.join();
  EXPECT_EQ(one, record->GetPath().Text());  // the last rename went back
  store.ReleaseFolder(folder);
}

// The name editor renames a record through its folder (the tag lock alone)
// while the watcher's thread follows the same renames through the store:
// the record is never lost or doubled, whichever comes first.
TEST_F(FolderThreadsTest, TheNameEditorAndTheWatcherRenameOneRecordAtOnce) {
  FolderStore store(cache.c_str(), true);
  const std::string a = temp.Sub("A");
  const std::string one = a + "/one.txt", two = a + "/two.txt";
  Folder* folder = store.OpenFolder(a.c_str());
  folder->AddRecord("one.txt")->SetIntTag("Rating", 0x322, 4);
  std::thread watcher([&] {
    for (int i = 0; i < 2000; i++)
      store.RenameFileRecord(i % 2 ? two.c_str() : one.c_str(), i % 2 ? one.c_str() : two.c_str());
  });
  for (int i = 0; i < 2000; i++)
    folder->RenameRecord(i % 2 ? "two.txt" : "one.txt", i % 2 ? "one.txt" : "two.txt");
  watcher.join();
  {
    FileTagLocker tags;
    ASSERT_EQ(1, folder->CountRecords());
    const FileRecord* record = folder->RecordAt(0);
    EXPECT_TRUE(record->name == "one.txt" || record->name == "two.txt") << record->name.Text();
    EXPECT_EQ(record, folder->FindRecord(record->name.Text()));
    const FileTag* rating = record->FindTagLocked("Rating");
    ASSERT_NE(rating, nullptr);
    EXPECT_EQ(4, rating->value.integer);
  }
  store.ReleaseFolder(folder);
}

}  // namespace
