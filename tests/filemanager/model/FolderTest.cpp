#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ModelTempFolder.h"
#include "PrintPString.h"
#include "filemanager/model/FileEntryArray.h"
#include "filemanager/model/Folder.h"
#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"

namespace {

Folder* MakeFolderWithTags(const char* path, int32_t records) {
  auto* folder = new Folder(path, nullptr);
  for (int32_t i = 0; i < records; i++) {
    FileRecord* record = folder->AddRecord(FormatString("file%d.txt", i).Text());
    record->SetStringTag("Comment", 0, FormatString("note %d", i).Text());
    record->SetIntTag("Rating", 0x322, i);
  }
  return folder;
}

PBuffer* Written(const Folder& folder) {
  auto* buffer = new PBuffer();
  folder.WriteData(*buffer);
  buffer->capacity = buffer->Position();
  return buffer;
}

}  // namespace

TEST(Folder, WritesAndReadsBackRecordsAndSettings) {
  Folder* folder = MakeFolderWithTags("/data/music", 3);
  folder->settings.zoom = 1.5f;
  folder->settings.view_flags = 5;
  folder->AddRecord("empty.txt");  // no tags: written as an empty chunk, dropped on reading
  PBuffer* bytes = Written(*folder);
  EXPECT_EQ(folder->FlattenedSize(), bytes->Position());

  Folder copy("/data/music", nullptr);
  ASSERT_EQ(copy.ReadData(bytes), 0);
  EXPECT_EQ(copy.loaded, 1);
  EXPECT_EQ(copy.settings.zoom, 1.5f);
  EXPECT_EQ(copy.settings.view_flags, 5);
  ASSERT_EQ(copy.CountRecords(), 3);
  FileRecord* record = copy.FindRecord("file2.txt");
  ASSERT_NE(record, nullptr);
  EXPECT_STREQ(record->FindTag("Comment")->value.text, "note 2");
  EXPECT_EQ(copy.FindRecord("empty.txt"), nullptr);
  EXPECT_EQ(copy.FindRecord("FILE2.TXT"), nullptr);  // names are byte-exact
  folder->Release();
}

// The store's save flattens into pages of its own: the same bytes as
// WriteData for small and large folders (the latter past the huge-page size).
TEST(Folder, FlattenGivesWhatWriteDataWrites) {
  for (int32_t records : {0, 3, 40000}) {
    Folder* folder = MakeFolderWithTags("/data/many", records);
    std::unique_ptr<PBuffer> plain(Written(*folder));
    std::unique_ptr<PBuffer> flat;
    {
      FileTagLocker lock;
      flat.reset(folder->Flatten());
    }
    ASSERT_NE(nullptr, flat);
    ASSERT_EQ(plain->Position(), flat->Position()) << records;
    EXPECT_EQ(0, memcmp(plain->Data(), flat->Data(), size_t(plain->Position()))) << records;
    // Read back from the flattened bytes.
    Folder copy("/data/many", nullptr);
    auto* bytes = new PBuffer(*flat);
    bytes->capacity = bytes->Position();
    ASSERT_EQ(copy.ReadData(bytes), 0);
    EXPECT_EQ(records, copy.CountRecords());
    folder->Release();
  }
}

TEST(Folder, EmptyFolderHasOnlySettingsAndCount) {
  Folder folder("/x", nullptr);
  PBuffer buffer;
  folder.WriteData(buffer);
  const int32_t p = folder.settings.path.Length();
  const int32_t h = folder.settings.headers.FlattenedSize() - 12;
  EXPECT_EQ(buffer.Position(), 49 + p + h);
  int32_t count;
  memcpy(&count, buffer.Data() + buffer.Position() - 4, 4);
  EXPECT_EQ(count, 0);
}

TEST(Folder, RefusesWrongTagVersionAndTinyFiles) {
  struct Case {
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {{'F', 'O', 'L', 'D'}},
      {{'F', 'O', 'L', 'D', 2, 0, 0, 0, 0, 0, 0, 0}},
      {{'D', 'L', 'O', 'F', 1, 0, 0, 0, 0, 0, 0, 0}},
      {{}},
  };
  for (const Case& c : cases) {
    Folder folder("/x", nullptr);
    folder.settings.zoom = 7;
    auto* buffer = new PBuffer(int32_t(c.bytes.size()));
    if (!c.bytes.empty()) buffer->WriteBytes(c.bytes.data(), int32_t(c.bytes.size()));
    EXPECT_EQ(folder.ReadData(buffer), -1) << c.bytes.size();
    EXPECT_EQ(folder.settings.zoom, 7);
    EXPECT_EQ(folder.loaded, 0);
  }
}

TEST(Folder, TruncatedFileKeepsCompleteRecords) {
  Folder* folder = MakeFolderWithTags("/data", 5);
  PBuffer* bytes = Written(*folder);
  // Cut into the last record: the four before it stay.
  bytes->capacity -= 6;
  Folder copy("/data", nullptr);
  EXPECT_EQ(copy.ReadData(bytes), -1);
  EXPECT_EQ(copy.CountRecords(), 4);
  EXPECT_NE(copy.FindRecord("file3.txt"), nullptr);
  folder->Release();
}

TEST(Folder, HugeRecordCountAndDamagedLengthsAreRefusedCheaply) {
  Folder* folder = MakeFolderWithTags("/data", 2);
  PBuffer* bytes = Written(*folder);
  const int32_t count_at = 8 + folder->settings.FlattenedSize();
  folder->Release();

  // A count of 2^31 - 1 must not size anything by itself.
  {
    PBuffer* huge = new PBuffer(*bytes);
    const int32_t count = INT32_MAX;
    memcpy(huge->Data() + count_at, &count, 4);
    Folder copy("/data", nullptr);
    // The records that are there load; the missing third one ends reading.
    EXPECT_EQ(copy.ReadData(huge), -1);
    EXPECT_EQ(copy.CountRecords(), 2);
  }
  // A 'TAGS' length running past the end is refused, not read beyond; the
  // record after it is still read.
  {
    PBuffer* damaged = new PBuffer(*bytes);
    const int32_t length = 0x7FFFFF00;
    memcpy(damaged->Data() + count_at + 8, &length, 4);
    Folder copy("/data", nullptr);
    EXPECT_EQ(copy.ReadData(damaged), -1);
    EXPECT_EQ(copy.CountRecords(), 1);
    EXPECT_NE(copy.FindRecord("file1.txt"), nullptr);
  }
  delete bytes;
}

TEST(Folder, DriveLocationsFindByPathTag) {
  Folder drives("#drives", nullptr);
  drives.AddRecord("Data disk")->SetStringTag("Path", 0, "D:\\");
  Folder plain("/data", nullptr);
  plain.AddRecord("Data disk")->SetStringTag("Path", 0, "D:\\");
  EXPECT_NE(drives.FindRecord("D:\\"), nullptr);
  EXPECT_EQ(plain.FindRecord("D:\\"), nullptr);
}

TEST(Folder, FindRecordGivesFirstOfEqualNamesAndForgetsRemoved) {
  Folder folder("/data", nullptr);
  FileRecord* first = folder.AddRecord("a");
  folder.AddRecord("a");
  folder.AddRecord("b");
  EXPECT_EQ(folder.FindRecord("a"), first);
  TList<char> names;
  char a[] = "a";
  names.AddItem(a);
  folder.RemoveRecords(names);
  EXPECT_EQ(folder.FindRecord("a"), nullptr);
  EXPECT_NE(folder.FindRecord("b"), nullptr);
}

// A first listing's records, small or large enough to be made on several
// threads: one per entry not gone nor waiting for its status, listed in the
// entries' order, with the listed size and date, found by name, and each the
// entry's own.
TEST(Folder, ListingRecordsInTheEntriesOrder) {
  for (int32_t count : {5, 40001}) {
    SCOPED_TRACE(count);
    FileEntryArray entries;
    for (int32_t i = 0; i < count; i++) {
      FileEntry* entry = entries.AppendEntry();
      entry->SetName(("item_" + std::to_string(i)).c_str());
      entry->size = uint64_t(i) * 3;
      entry->modified = uint32_t(i) + 7;
      if (i % 1000 == 3) entry->flags = kEntryGone;
      // Listed by name only: its zero size and date are no file's.
      if (i % 1000 == 4) entry->flags = kEntryStatusPending;
    }
    Folder folder("/data", nullptr);
    folder.AddRecord("earlier");
    folder.AddListingRecords(entries);
    int32_t next = 1;
    for (int32_t i = 0; i < count; i++) {
      const FileEntry& entry = entries.Items()[i];
      if (entry.flags & (kEntryGone | kEntryStatusPending)) {
        EXPECT_EQ(entry.record, nullptr);
        EXPECT_EQ(folder.FindRecord(entry.name), nullptr);
        continue;
      }
      ASSERT_NE(entry.record, nullptr) << i;
      ASSERT_EQ(folder.RecordAt(next++), entry.record) << i;
      EXPECT_EQ(entry.record->name, entry.name);
      EXPECT_EQ(entry.record->recorded_size, entry.size);
      EXPECT_EQ(entry.record->recorded_modified, entry.modified);
      EXPECT_EQ(folder.FindRecord(entry.name), entry.record);
    }
    EXPECT_EQ(folder.CountRecords(), next);
    EXPECT_NE(folder.FindRecord("earlier"), nullptr);
  }
}

TEST(Folder, NameIndexHoldsThroughGrowthReadsAndRemovals) {
  // Added one by one, the index grows many times; a read then brings names
  // already present, repeated both right after each other and far apart:
  // the first record of a name is always the one found.
  constexpr int32_t kAdded = 3000;
  Folder folder("/data", nullptr);
  std::vector<FileRecord*> added;
  for (int32_t i = 0; i < kAdded; i++)
    added.push_back(folder.AddRecord(FormatString("n%d", i).Text()));
  for (int32_t i = 0; i < kAdded; i++)
    ASSERT_EQ(folder.FindRecord(FormatString("n%d", i).Text()), added[size_t(i)]) << i;

  Folder source("/data", nullptr);
  const char* const names[] = {"n7", "r1", "r1", "r2", "n2999", "r3",  "r4", "r5",
                               "r6", "r7", "r8", "r9", "r2",    "r10", "r1", "n0"};
  for (const char* name : names) source.AddRecord(name)->SetIntTag("Rating", 0x322, 1);
  for (int32_t i = 0; i < 500; i++)
    source.AddRecord(FormatString("m%d", i).Text())->SetIntTag("Rating", 0x322, i);
  source.AddRecord("r1")->SetIntTag("Rating", 0x322, 99);
  ASSERT_EQ(folder.ReadData(Written(source)), 0);
  ASSERT_EQ(folder.CountRecords(), kAdded + 517);
  EXPECT_EQ(folder.FindRecord("n7"), added[7]);
  EXPECT_EQ(folder.FindRecord("n2999"), added[2999]);
  EXPECT_EQ(folder.FindRecord("n0"), added[0]);
  EXPECT_EQ(folder.FindRecord("r1"), folder.RecordAt(kAdded + 1));
  EXPECT_EQ(folder.FindRecord("r2"), folder.RecordAt(kAdded + 3));
  EXPECT_EQ(folder.FindRecord("m499"), folder.RecordAt(kAdded + 515));
  EXPECT_EQ(folder.FindRecord("m500"), nullptr);

  // Removing records moves the later ones up the list; each is still found.
  TList<char> gone;
  std::vector<PString> gone_names;
  for (int32_t i = 0; i < kAdded; i += 3) gone_names.push_back(FormatString("n%d", i));
  gone_names.push_back("r1");
  for (PString& name : gone_names) gone.AddItem(const_cast<char*>(name.Text()));
  folder.RemoveRecords(gone);
  for (int32_t i = 0; i < kAdded; i++) {
    FileRecord* found = folder.FindRecord(FormatString("n%d", i).Text());
    if (i % 3 == 0)
      EXPECT_EQ(found, nullptr) << i;
    else
      EXPECT_EQ(found, added[size_t(i)]) << i;
  }
  EXPECT_EQ(folder.FindRecord("r1"), nullptr);
  ASSERT_NE(folder.FindRecord("m250"), nullptr);
  EXPECT_EQ(folder.FindRecord("m250")->FindTag("Rating")->value.integer, 250);
  EXPECT_EQ(folder.FindRecord("r2")->FindTag("Rating")->value.integer, 1);
}

TEST(Folder, LargeReadIndexesEveryNameOnceFirstWins) {
  // Enough records that the index is built stretch by stretch of the table
  // rather than in the records' order; every thousandth record repeats a
  // name from 500 records before, and one repeats a name the folder had
  // before the read.
  constexpr int32_t kRecords = 140000;
  Folder source("/data", nullptr);
  for (int32_t i = 0; i < kRecords; i++) {
    const int32_t named = i % 1000 == 999 ? i - 500 : i;
    source.AddRecord(FormatString("f%d", named).Text())->SetIntTag("Rating", 0x322, i);
  }
  source.AddRecord("before")->SetIntTag("Rating", 0x322, -2);

  Folder folder("/data", nullptr);
  FileRecord* before = folder.AddRecord("before");
  before->SetIntTag("Rating", 0x322, -1);
  ASSERT_EQ(folder.ReadData(Written(source)), 0);
  ASSERT_EQ(folder.CountRecords(), kRecords + 2);
  EXPECT_EQ(folder.FindRecord("before"), before);
  for (int32_t i = 0; i < kRecords; i++) {
    if (i % 1000 == 999) continue;
    const FileRecord* found = folder.FindRecord(FormatString("f%d", i).Text());
    ASSERT_NE(found, nullptr) << i;
    ASSERT_EQ(found->FindTag("Rating")->value.integer, i) << i;
  }
  EXPECT_EQ(folder.FindRecord("f999"), nullptr);
}

// Records of more tags than a list holds inline, read from a file on disk:
// each keeps room for exactly its tags (a large folder has a million of
// them), all read back in order; one given another tag after the read grows
// as usual, and the next start reads every tag again.
TEST(Folder, RecordsOfManyTagsTakeRoomForTheirTagsAlone) {
  const int32_t tag_counts[] = {1, 8, 9, 20, 300};
  ModelTempFolder temp;
  const std::string file = temp.Sub("folder.dat");
  auto expect_tags = [](const FileRecord* record, int32_t count) {
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->CountItems(), count);
    for (int32_t t = 0; t < count; t++) {
      EXPECT_STREQ(record->ItemAt(t)->name, FormatString("T%d", t).Text());
      EXPECT_EQ(record->ItemAt(t)->value.integer, t * 7);
    }
  };
  auto save = [&file](const Folder& folder) {
    FileTagLocker lock;
    std::unique_ptr<PBuffer> bytes(folder.Flatten());
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->WriteToFile(file.c_str()), kOk);
  };
  {
    Folder source("/data", nullptr);
    for (int32_t count : tag_counts) {
      FileRecord* record = source.AddRecord(FormatString("tags%d", count).Text());
      for (int32_t t = 0; t < count; t++)
        record->SetIntTag(FormatString("T%d", t).Text(), 0x322, t * 7);
    }
    save(source);
  }
  {
    Folder folder("/data", nullptr);
    ASSERT_EQ(folder.ReadData(ReadFolderDataFile(file.c_str())), 0);
    for (int32_t count : tag_counts) {
      const FileRecord* record = folder.FindRecord(FormatString("tags%d", count).Text());
      expect_tags(record, count);
      // 0: the tags are inline.
      EXPECT_EQ(record->Capacity(), count > PList::kInlineItems ? count : 0) << count;
    }
    folder.FindRecord("tags9")->SetIntTag("T9", 0x322, 63);
    folder.FindRecord("tags8")->SetIntTag("T8", 0x322, 56);
    save(folder);
  }
  Folder restarted("/data", nullptr);
  ASSERT_EQ(restarted.ReadData(ReadFolderDataFile(file.c_str())), 0);
  for (int32_t count : tag_counts)
    expect_tags(restarted.FindRecord(FormatString("tags%d", count).Text()),
                count == 8 || count == 9 ? count + 1 : count);
}

TEST(Folder, TagChangesMarkDirtyAndCount) {
  Folder folder("/data", nullptr);
  FileRecord* record = folder.AddRecord("a");
  record->SetIntTag("Rating", 0x322, 3);
  EXPECT_EQ(folder.dirty, 1);
  EXPECT_EQ(folder.change_count, 1);
  folder.AddRecord("b")->SetIntTag("Rating", 0x322, 1);
  folder.ClearTags(true);
  EXPECT_EQ(folder.change_count, 4);
}

TEST(Folder, LargestValuesFromEntries) {
  FileEntry file{}, sub{}, counting{};
  file.size = 100;
  file.size_on_disk = 4096;
  sub.flags = kEntryFolder;
  sub.size = kSizeCachedBit | 5000;
  sub.size_on_disk = kSizeCachedBit | 8192;
  sub.file_count = kSizeCachedBit | 3;
  sub.folder_count = kSizeCachedBit | 1;
  counting.flags = kEntryFolder;
  counting.size = kSizeNotCounted;
  FileEntryArray entries;
  for (const FileEntry& e : {file, sub, counting}) entries.InsertEntry(e);

  Folder folder("/data", nullptr);
  EXPECT_TRUE(folder.UpdateFromEntries(entries));
  EXPECT_FALSE(folder.UpdateFromEntries(entries));
  EXPECT_EQ(folder.largest_file_size, 100u);
  EXPECT_EQ(folder.largest_folder_size, 5000u);
  EXPECT_EQ(folder.largest_folder_size_on_disk, 8192u);
  EXPECT_EQ(folder.largest_file_count, 3u);
  EXPECT_EQ(folder.largest_folder_count, 1u);
}

TEST(Folder, DumpLine) {
  auto* folder = new Folder("C:\\Data", nullptr);
  folder->AddRef();
  folder->SetIndex(5);
  EXPECT_EQ(folder->Dump(), "refcnt=2  index=5  (not dirty)  C:\\Data");
  folder->Release();
  folder->Release();
}

TEST(Folder, ReadingAgainKeepsEarlierRecordsValid) {
  Folder* source = MakeFolderWithTags("/data", 2);
  Folder folder("/data", nullptr);
  ASSERT_EQ(folder.ReadData(Written(*source)), 0);
  FileRecord* first = folder.FindRecord("file0.txt");
  ASSERT_EQ(folder.ReadData(Written(*source)), 0);
  EXPECT_STREQ(first->FindTag("Comment")->value.text, "note 0");
  EXPECT_EQ(folder.FindRecord("file0.txt"), first);
  source->Release();
}

TEST(Folder, ReadRecordsLiveAmongAddedOnesUntilRemoved) {
  // Read records are built in the folder's own pool, added ones on the heap:
  // removing and destroying either kind frees it correctly (ASan checks).
  Folder source("/data", nullptr);
  source.AddRecord("a")->SetIntTag("Rating", 0x322, 1);
  source.AddRecord("empty1");
  source.AddRecord("empty2");
  source.AddRecord("b")->SetStringTag("Comment", 0, "kept");
  source.AddRecord("c")->SetIntTag("Rating", 0x322, 3);
  PBuffer* bytes = Written(source);

  auto* folder = new Folder("/data", nullptr);
  ASSERT_EQ(folder->ReadData(bytes), 0);
  ASSERT_EQ(folder->CountRecords(), 3);
  EXPECT_EQ(folder->FindRecord("empty1"), nullptr);
  folder->AddRecord("d")->SetIntTag("Rating", 0x322, 4);

  TList<char> names;
  char a[] = "a";
  char d[] = "d";
  names.AddItem(a);
  names.AddItem(d);
  folder->RemoveRecords(names);
  ASSERT_EQ(folder->CountRecords(), 2);
  EXPECT_STREQ(folder->FindRecord("b")->FindTag("Comment")->value.text, "kept");
  EXPECT_EQ(folder->FindRecord("c")->FindTag("Rating")->value.integer, 3);

  // A damaged chunk after an empty one ends reading with the records so far.
  PBuffer* cut = Written(source);
  cut->capacity -= 4;
  auto* partial = new Folder("/data", nullptr);
  EXPECT_EQ(partial->ReadData(cut), -1);
  EXPECT_EQ(partial->CountRecords(), 2);
  partial->Release();
  folder->Release();
}

TEST(Folder, EntryFindsItsFolderThroughItsRecord) {
  Folder folder("/data/music", nullptr);
  FileRecord* record = folder.AddRecord("a.wav");
  FileEntry entry{};
  EXPECT_EQ(entry.GetFolder(), nullptr);
  entry.record = record;
  EXPECT_EQ(entry.GetFolder(), &folder);  // no owner: the record's folder
  Folder owner("/data/other", nullptr);
  entry.owner = &owner;
  EXPECT_EQ(entry.GetFolder(), &owner);  // the owner comes first
}

// Renames and detaches keep the name index true to the list: every record
// is found by its name, a renamed or detached name by nothing, a record
// under a rename's new name is dropped for the renamed one, and a detached
// record stays valid (a listing may point at it) while it is no longer
// written.
TEST(Folder, RenamesAndDetachesKeepTheNameIndexTrue) {
  Folder* folder = MakeFolderWithTags("/data", 3000);
  std::map<std::string, FileRecord*> expected;
  for (int32_t i = 0; i < folder->CountRecords(); i++)
    expected[folder->RecordAt(i)->name.Text()] = folder->RecordAt(i);
  std::vector<FileRecord*> detached;
  uint32_t seed = 94;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int step = 0; step < 2000; step++) {
    auto it = expected.begin();
    std::advance(it, long(next() % expected.size()));
    const std::string name = it->first;
    FileRecord* record = it->second;
    switch (next() % 3) {
      case 0: {
        const std::string to = "renamed " + std::to_string(step);
        ASSERT_TRUE(folder->RenameRecord(name.c_str(), to.c_str()));
        expected.erase(it);
        expected[to] = record;
        break;
      }
      case 1: {
        // Onto another record's name: that one goes.
        auto other = expected.begin();
        std::advance(other, long(next() % expected.size()));
        if (other->first == name) break;
        const std::string to = other->first;
        detached.push_back(other->second);
        expected.erase(other);
        expected.erase(name);
        ASSERT_TRUE(folder->RenameRecord(name.c_str(), to.c_str()));
        expected[to] = record;
        break;
      }
      default:
        folder->DetachRecord(record);
        detached.push_back(record);
        expected.erase(it);
        break;
    }
    EXPECT_EQ(folder->FindRecord(name.c_str()), expected.count(name) ? expected[name] : nullptr);
  }
  ASSERT_EQ(size_t(folder->CountRecords()), expected.size());
  for (const auto& [name, record] : expected) EXPECT_EQ(folder->FindRecord(name.c_str()), record);
  for (FileRecord* record : detached) EXPECT_NE(record->FindTag("Comment"), nullptr);
  EXPECT_FALSE(folder->RenameRecord("no such name", "x"));
  PBuffer* bytes = Written(*folder);
  Folder copy("/data", nullptr);
  ASSERT_EQ(copy.ReadData(bytes), 0);
  EXPECT_EQ(size_t(copy.CountRecords()), expected.size());
  for (const auto& [name, record] : expected) {
    FileRecord* read = copy.FindRecord(name.c_str());
    ASSERT_NE(read, nullptr) << name;
    EXPECT_STREQ(read->FindTag("Comment")->value.text, record->FindTag("Comment")->value.text);
  }
  folder->Release();
}
