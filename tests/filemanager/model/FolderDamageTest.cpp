#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "ModelTempFolder.h"
#include "PrintPString.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FolderStore.h"
#include "framework/storage/PBuffer.h"
#include "tests/filemanager/model/DescribeRecord.h"

namespace {

// A folder of `count` records of differing sizes, and where each record's
// chunk lies in its written bytes.
struct Written {
  std::vector<uint8_t> bytes;
  std::vector<std::string> records;
  std::vector<std::pair<int32_t, int32_t>> spans;  // [start, end) of each chunk
  int32_t count_at = 0;                            // the record count's place
  int32_t header_count_at = 0;                     // the column count's place
};

Written WriteFolder(int32_t count) {
  Folder folder("/data", nullptr);
  for (int32_t i = 0; i < count; i++) {
    FileRecord* record = folder.AddRecord(FormatString("file %d.txt", i).Text());
    record->recorded_size = uint64_t(i) * 1000;
    record->recorded_modified = uint32_t(i) * 7;
    record->SetStringTag("Comment", 0, std::string(size_t(i % 13), char('a' + i % 26)).c_str());
    record->SetIntTag("Rating", 0x322, i % 6);
    if (i % 3 == 0) record->SetBlobTag("Icon", 0, "blob!", 5);
  }
  PBuffer buffer;
  folder.WriteData(buffer);
  Written w;
  w.bytes.assign(buffer.Data(), buffer.Data() + buffer.Position());
  w.count_at = 8 + folder.settings.FlattenedSize();
  w.header_count_at = 41 + folder.settings.path.Length();
  int32_t at = w.count_at + 4;
  for (int32_t i = 0; i < count; i++) {
    const FileRecord* record = folder.RecordAt(i);
    w.records.push_back(DescribeRecord(*record));
    w.spans.emplace_back(at, at + record->FlattenedSize());
    at += record->FlattenedSize();
  }
  return w;
}

struct ReadBack {
  int32_t result;
  bool damaged;
  std::vector<std::string> records;
};

ReadBack Read(const std::vector<uint8_t>& bytes) {
  auto* buffer = new PBuffer(int32_t(bytes.size()));
  buffer->WriteBytes(bytes.data(), int32_t(bytes.size()));
  Folder folder("/data", nullptr);
  ReadBack back;
  back.result = folder.ReadData(buffer);
  back.damaged = folder.DataWasDamaged();
  for (int32_t i = 0; i < folder.CountRecords(); i++)
    back.records.push_back(DescribeRecord(*folder.RecordAt(i)));
  // Every record read is found by its name.
  for (int32_t i = 0; i < folder.CountRecords(); i++)
    EXPECT_EQ(folder.FindRecord(folder.RecordAt(i)->name.Text()) != nullptr, true);
  return back;
}

void PutInt32(std::vector<uint8_t>& bytes, int32_t at, int32_t value) {
  memcpy(bytes.data() + at, &value, 4);
}

// Every record whose chunk does not hold a damaged byte is read back as
// written, in order.
void ExpectUndamagedRecords(const Written& w, const ReadBack& back, int32_t damage_from,
                            int32_t damage_to, const std::string& label) {
  std::vector<std::string> expected;
  for (size_t i = 0; i < w.records.size(); i++)
    if (w.spans[i].second <= damage_from || w.spans[i].first >= damage_to)
      expected.push_back(w.records[i]);
  size_t found = 0;
  for (const std::string& line : back.records)
    if (found < expected.size() && line == expected[found]) found++;
  EXPECT_EQ(found, expected.size()) << label;
}

TEST(FolderDamage, DamagedRecordsArePassedOverAndTheRestIsRead) {
  const Written w = WriteFolder(40);
  // Plain names rather than structured bindings: the lambdas below capture them.
  const int32_t first_start = w.spans[0].first, first_end = w.spans[0].second;
  const int32_t mid_start = w.spans[17].first, mid_end = w.spans[17].second;
  struct Case {
    const char* label;
    std::function<void(std::vector<uint8_t>&)> damage;
    int32_t from, to;  // the bytes damaged
  };
  const Case cases[] = {
      {"huge length in the first record",
       [&](auto& b) { PutInt32(b, first_start + 4, 0x7FFFFF00); }, first_start, first_end},
      {"length one short", [&](auto& b) { PutInt32(b, mid_start + 4, mid_end - mid_start - 9); },
       mid_start, mid_end},
      {"length one long", [&](auto& b) { PutInt32(b, mid_start + 4, mid_end - mid_start - 7); },
       mid_start, mid_end},
      {"huge tag count",
       [&](auto& b) {
         const int32_t name_end = mid_start + 9 + b[size_t(mid_start) + 8];
         const int16_t count = 0x7FFF;
         memcpy(b.data() + name_end + 12, &count, 2);
       },
       mid_start, mid_end},
      {"bad name length", [&](auto& b) { b[size_t(mid_start) + 8] += 3; }, mid_start, mid_end},
      {"name length too short", [&](auto& b) { b[size_t(mid_start) + 8] -= 1; }, mid_start,
       mid_end},
      {"huge record count", [&](auto& b) { PutInt32(b, w.count_at, INT32_MAX); }, w.count_at,
       w.count_at + 4},
      {"record count too small", [&](auto& b) { PutInt32(b, w.count_at, 3); }, w.count_at,
       w.count_at + 4},
      {"huge header count", [&](auto& b) { PutInt32(b, w.header_count_at, 1 << 30); }, 0, 0},
      {"broken chunk tag", [&](auto& b) { b[size_t(mid_start)] = 'X'; }, mid_start, mid_end},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = w.bytes;
    c.damage(bytes);
    const ReadBack back = Read(bytes);
    EXPECT_EQ(back.result, -1) << c.label;
    EXPECT_TRUE(back.damaged) << c.label;
    ExpectUndamagedRecords(w, back, c.from, c.to, c.label);
    if (c.from == 0 && c.to == 0) {
      EXPECT_EQ(back.records, w.records) << c.label;
    }
  }
  // Whole data is no damage.
  const ReadBack whole = Read(w.bytes);
  EXPECT_EQ(whole.result, 0);
  EXPECT_FALSE(whole.damaged);
  EXPECT_EQ(whole.records, w.records);
}

TEST(FolderDamage, TruncationKeepsEveryWholeRecord) {
  const Written w = WriteFolder(30);
  for (int32_t cut :
       {w.spans[29].second - 1, w.spans[12].first + 11, w.spans[0].first + 3, w.count_at + 2}) {
    std::vector<uint8_t> bytes(w.bytes.begin(), w.bytes.begin() + cut);
    const ReadBack back = Read(bytes);
    EXPECT_TRUE(back.damaged) << cut;
    ExpectUndamagedRecords(w, back, cut, int32_t(w.bytes.size()), std::to_string(cut));
  }
}

// Single byte flips anywhere in a large file: never a crash, and every
// record that the flip did not touch is read back equal.
TEST(FolderDamage, RandomFlipsLoseOnlyTheRecordTheyHit) {
  const Written w = WriteFolder(1000);
  std::mt19937 random(94);
  int32_t hit_records = 0;
  for (int trial = 0; trial < 150; trial++) {
    std::vector<uint8_t> bytes = w.bytes;
    const int32_t at = int32_t(random() % bytes.size());
    bytes[size_t(at)] ^= uint8_t(1u << (random() % 8));
    const ReadBack back = Read(bytes);
    int32_t from = at, to = at + 1;
    for (const auto& span : w.spans)
      if (span.first <= at && at < span.second) {
        from = span.first;
        to = span.second;
        hit_records++;
      }
    ExpectUndamagedRecords(w, back, from, to, "flip at " + std::to_string(at));
    EXPECT_GE(back.records.size(), w.records.size() - 1) << at;
  }
  EXPECT_GT(hit_records, 100);
}

class DamagedStoreTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    SetQuorlDocumentsFolder(temp.MakeFolder("Documents/Quorl").c_str());
    cache = temp.MakeFolder("FolderCache");
  }
  void TearDown() override { SetQuorlDocumentsFolder(nullptr); }

  static std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The file that holds the folder's data in this mode.
  std::string DataFile(FolderStore& store, const std::string& folder) {
    if (!GetParam()) return folder + "/folder.dat";
    Folder* f = store.OpenFolder(folder.c_str());
    const int32_t id = f->index_id;
    store.ReleaseFolder(f);
    return cache + "/" + FormatString("%X", id).Text();
  }
  std::vector<std::string> KeptAside(const std::string& data_file) {
    std::vector<std::string> kept;
    const std::filesystem::path file(data_file);
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
      if (entry.path().filename().string().rfind(file.filename().string() + ".damaged-", 0) == 0)
        kept.push_back(entry.path().string());
    return kept;
  }

  ModelTempFolder temp;
  std::string cache;
};

// Damaged data is read as far as it is whole; the original bytes are kept
// aside before anything is saved, never overwritten; the folder's data is
// written again with what was read, and other folders are not touched.
TEST_P(DamagedStoreTest, OriginalIsKeptAsideAndTheRestSurvivesARestart) {
  const bool central = GetParam();
  const std::string a = temp.MakeFolder("a");
  const std::string b = temp.MakeFolder("b");
  std::string a_file, b_file;
  {
    FolderStore store(cache.c_str(), central);
    for (const std::string& path : {a, b}) {
      Folder* folder = store.OpenFolder(path.c_str());
      for (int i = 0; i < 5; i++)
        folder->AddRecord(FormatString("f%d", i).Text())->SetIntTag("Rating", 0x322, i + 1);
      store.ReleaseFolder(folder);
    }
    a_file = DataFile(store, a);
    b_file = DataFile(store, b);
    store.Shutdown();
  }
  // A huge length in a's first record.
  std::string damaged = FileBytes(a_file);
  ASSERT_GT(damaged.size(), 100u);
  const size_t first = damaged.find("TAGS");
  ASSERT_NE(first, std::string::npos);
  const int32_t huge = 0x7FFFFF00;
  memcpy(&damaged[first + 4], &huge, 4);
  ModelTempFolder::Write(a_file, damaged);
  const std::string b_before = FileBytes(b_file);

  std::vector<std::string> lines;
  for (int round = 0; round < 2; round++) {
    FolderStore store(cache.c_str(), central);
    store.SetDamageReporter(
        [&](const PString&, const PString&, const PString& line) { lines.push_back(line.Text()); });
    Folder* folder = store.OpenFolder(a.c_str());
    if (round == 0) {
      EXPECT_EQ(folder->CountRecords(), 4);
      EXPECT_EQ(folder->FindRecord("f0"), nullptr);
      ASSERT_NE(folder->FindRecord("f4"), nullptr);
      EXPECT_NE(store.TakeDamageNotice(folder).Length(), 0);
      EXPECT_EQ(store.TakeDamageNotice(folder).Length(), 0);  // once
    } else {
      // Read back from what the first round saved: whole now.
      EXPECT_EQ(folder->CountRecords(), 4);
      EXPECT_EQ(store.TakeDamageNotice(folder).Length(), 0);
    }
    store.ReleaseFolder(folder);
    store.ReleaseFolder(store.OpenFolder(b.c_str()));
    store.Shutdown();
  }
  ASSERT_EQ(lines.size(), 1u);
  const std::vector<std::string> kept = KeptAside(a_file);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(FileBytes(kept[0]), damaged);
  EXPECT_NE(lines[0].find(kept[0]), std::string::npos) << lines[0];
  EXPECT_EQ(FileBytes(b_file), b_before);
  EXPECT_TRUE(KeptAside(b_file).empty());

  // Damaged again (the same second, even): a second copy, the first unchanged.
  ModelTempFolder::Write(a_file, damaged.substr(0, damaged.size() - 3));
  {
    FolderStore store(cache.c_str(), central);
    store.ReleaseFolder(store.OpenFolder(a.c_str()));
    store.Shutdown();
  }
  EXPECT_EQ(KeptAside(a_file).size(), 2u);
  EXPECT_EQ(FileBytes(kept[0]), damaged);
}

// An empty data file (a save cut short by a full disk, a file made by
// hand) holds nothing: no notice, nothing kept aside, and a tag added then
// is saved and read back after a restart.
TEST_P(DamagedStoreTest, AnEmptyFileIsNoDataAndNoDamage) {
  const bool central = GetParam();
  const std::string a = temp.MakeFolder("a");
  std::string a_file;
  {
    FolderStore store(cache.c_str(), central);
    Folder* folder = store.OpenFolder(a.c_str());
    folder->AddRecord("f")->SetIntTag("Rating", 0x322, 2);
    store.ReleaseFolder(folder);
    a_file = DataFile(store, a);
    store.Shutdown();
  }
  ModelTempFolder::Write(a_file, "");
  std::vector<std::string> lines;
  for (int round = 0; round < 2; round++) {
    FolderStore store(cache.c_str(), central);
    store.SetDamageReporter(
        [&](const PString&, const PString&, const PString& line) { lines.push_back(line.Text()); });
    Folder* folder = store.OpenFolder(a.c_str());
    EXPECT_EQ(store.TakeDamageNotice(folder).Length(), 0);
    if (round == 0) {
      EXPECT_EQ(folder->CountRecords(), 0);
      folder->AddRecord("g")->SetIntTag("Rating", 0x322, 4);
      folder->dirty = 1;
    } else {
      ASSERT_NE(folder->FindRecord("g"), nullptr);
      EXPECT_NE(folder->FindRecord("g")->FindTag("Rating"), nullptr);
    }
    store.ReleaseFolder(folder);
    store.Shutdown();
  }
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(KeptAside(a_file).empty());
}

// A large folder's records are built in place over its read bytes. One
// moved into another open folder must be that folder's own: it stays whole
// after its source (read from disk past a damaged record) is released, and
// the move, a rename and tag edits on both sides come back after a restart.
TEST_P(DamagedStoreTest, MovedRecordOutlivesItsSourceFolder) {
  const bool central = GetParam();
  const std::string src = temp.MakeFolder("src");
  const std::string dst = temp.MakeFolder("dst");
  const uint8_t thumb[] = {1, 2, 0, 3};
  std::string src_file;
  {
    FolderStore store(cache.c_str(), central);
    Folder* folder = store.OpenFolder(src.c_str());
    for (int i = 0; i < 40; i++) {
      FileRecord* record = folder->AddRecord(FormatString("f%02d", i).Text());
      record->recorded_size = uint64_t(i) * 100;
      record->SetStringTag("Comment", 0, FormatString("note %d", i).Text());
      record->SetIntTag("Rating", 0x322, i % 5);
      record->SetBlobTag("Thumb", 0, thumb, 4);
    }
    store.ReleaseFolder(folder);
    src_file = DataFile(store, src);
    store.Shutdown();
  }
  // f02's name claims more bytes than its text has: that record alone is lost.
  std::string damaged = FileBytes(src_file);
  const size_t name = damaged.find("f02");
  ASSERT_NE(name, std::string::npos);
  damaged[name - 1] = char(0x7F);
  ModelTempFolder::Write(src_file, damaged);

  std::string moved_before;
  {
    FolderStore store(cache.c_str(), central);
    Folder* to = store.OpenFolder(dst.c_str());
    Folder* from = store.OpenFolder(src.c_str());
    ASSERT_TRUE(from->DataWasDamaged());
    EXPECT_EQ(from->CountRecords(), 39);
    EXPECT_EQ(from->FindRecord("f02"), nullptr);
    ASSERT_NE(from->FindRecord("f07"), nullptr);
    moved_before = DescribeRecord(*from->FindRecord("f07"));
    store.RenameFileRecord((src + "/f07").c_str(), (dst + "/g07").c_str());
    store.RenameFileRecord((src + "/f03").c_str(), (src + "/f03b").c_str());
    from->FindRecord("f04")->SetStringTag("Comment", 0, "edited in the source");
    // The last reference: the source's bytes and the pool its records were
    // built in go now.
    EXPECT_TRUE(store.ReleaseFolder(from));
    FileRecord* moved = to->FindRecord("g07");
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(DescribeRecord(*moved), "g07" + moved_before.substr(3));
    moved->SetStringTag("Comment", 0, "edited after the move");
    EXPECT_TRUE(store.ReleaseFolder(to));
    store.Shutdown();
  }

  FolderStore store(cache.c_str(), central);
  Folder* from = store.OpenFolder(src.c_str());
  Folder* to = store.OpenFolder(dst.c_str());
  EXPECT_FALSE(from->DataWasDamaged());
  EXPECT_EQ(from->CountRecords(), 38);
  for (const char* gone : {"f02", "f03", "f07"}) EXPECT_EQ(from->FindRecord(gone), nullptr) << gone;
  ASSERT_NE(from->FindRecord("f03b"), nullptr);
  EXPECT_EQ(DescribeRecord(*from->FindRecord("f03b")),
            "f03b|300|0|Comment:1=note 3|Rating:802=3|Thumb:4=" + std::string("\x01\x02\0\x03", 4));
  ASSERT_NE(from->FindRecord("f04"), nullptr);
  EXPECT_STREQ(from->FindRecord("f04")->FindTag("Comment")->value.text, "edited in the source");
  ASSERT_EQ(to->CountRecords(), 1);
  FileRecord* moved = to->FindRecord("g07");
  ASSERT_NE(moved, nullptr);
  EXPECT_STREQ(moved->FindTag("Comment")->value.text, "edited after the move");
  EXPECT_EQ(moved->FindTag("Rating")->value.integer, 2);
  EXPECT_EQ(moved->FindTag("Thumb")->BlobLength(), 4);
  EXPECT_EQ(moved->recorded_size, 700u);
  store.ReleaseFolder(from);
  store.ReleaseFolder(to);
  store.Shutdown();
  EXPECT_EQ(KeptAside(src_file).size(), 1u);
}

// While it lives, no file of this process may grow past a byte: every
// write of folder data fails as it would on a full disk (EFBIG rather than
// ENOSPC), whatever the user's rights.
class WritesFail {
 public:
  WritesFail() {
    getrlimit(RLIMIT_FSIZE, &before_);
    old_signal_ = signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = before_;
    limit.rlim_cur = 1;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~WritesFail() {
    setrlimit(RLIMIT_FSIZE, &before_);
    signal(SIGXFSZ, old_signal_);
  }

 private:
  struct rlimit before_;
  sighandler_t old_signal_;
};

int64_t RatingOf(Folder* folder, const char* name) {
  FileRecord* record = folder->FindRecord(name);
  FileTag* rating = record ? record->FindTag("Rating") : nullptr;
  return rating ? rating->value.integer : -1;
}

// A tag edit whose folder data cannot be written is not lost without a
// word: the user is told (the folder and the reason), the old data stays
// whole, and the folder stays in the store, dirty, after its last release
// (opened again it still has the edit), until the next save of any folder
// writes it. At quit, the folders still unsaved are named once.
TEST_P(DamagedStoreTest, ATagThatCannotBeSavedIsToldKeptAndSavedLater) {
  const bool central = GetParam();
  const std::string a = temp.MakeFolder("a");
  const std::string b = temp.MakeFolder("b");
  std::string a_file;
  {
    FolderStore store(cache.c_str(), central);
    Folder* folder = store.OpenFolder(a.c_str());
    folder->AddRecord("f0")->SetIntTag("Rating", 0x322, 1);
    store.ReleaseFolder(folder);
    a_file = DataFile(store, a);
    store.Shutdown();
  }
  const std::string a_before = FileBytes(a_file);
  std::vector<std::string> lines;
  auto report = [&](const PString&, const PString&, const PString& line) {
    lines.push_back(line.Text());
  };
  {
    FolderStore store(cache.c_str(), central);
    store.SetDamageReporter(report);
    Folder* folder = store.OpenFolder(a.c_str());
    folder->FindRecord("f0")->SetIntTag("Rating", 0x322, 5);
    {
      WritesFail full;
      EXPECT_TRUE(store.ReleaseFolder(folder));
      // Opened again meanwhile: the edit is there, and a second failure
      // says nothing new.
      folder = store.OpenFolder(a.c_str());
      EXPECT_EQ(RatingOf(folder, "f0"), 5);
      store.ReleaseFolder(folder);
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"" + a + "\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(strerror(EFBIG)), std::string::npos) << lines[0];
    EXPECT_EQ(store.TakeNotices().Text(), lines[0]);
    EXPECT_EQ(store.TakeNotices().Length(), 0);  // once
    EXPECT_EQ(FileBytes(a_file), a_before);
    EXPECT_EQ(std::string(store.UnsavedFolders().Text()), a + "\n");
    // Writes work again: the next save of another folder writes a's too.
    Folder* other = store.OpenFolder(b.c_str());
    other->AddRecord("g")->SetIntTag("Rating", 0x322, 2);
    store.ReleaseFolder(other);
    EXPECT_EQ(store.UnsavedFolders().Length(), 0);
    store.Shutdown();
  }
  {
    FolderStore store(cache.c_str(), central);
    Folder* folder = store.OpenFolder(a.c_str());
    EXPECT_EQ(RatingOf(folder, "f0"), 5);
    folder->FindRecord("f0")->SetIntTag("Rating", 0x322, 3);
    store.SetDamageReporter(report);
    WritesFail full;
    store.ReleaseFolder(folder);
    store.Shutdown();
  }
  // The release said it, and the quit named the folder whose tags are lost.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[2].find("could not be saved and are lost: \"" + a + "\""), std::string::npos)
      << lines[2];
  {
    FolderStore store(cache.c_str(), central);
    Folder* folder = store.OpenFolder(a.c_str());
    EXPECT_EQ(RatingOf(folder, "f0"), 5);
    store.ReleaseFolder(folder);
    store.Shutdown();
  }

  // A file moved by another program into a folder whose data cannot be
  // read (a FIFO in its place): its tags cannot be kept there, and the user
  // is told so.
  const std::string held = temp.MakeFolder("held");
  std::string held_file;
  {
    FolderStore store(cache.c_str(), central);
    Folder* folder = store.OpenFolder(held.c_str());
    folder->AddRecord("x")->SetIntTag("Rating", 0x322, 1);
    store.ReleaseFolder(folder);
    held_file = DataFile(store, held);
    store.Shutdown();
  }
  ASSERT_EQ(unlink(held_file.c_str()), 0);
  ASSERT_EQ(mkfifo(held_file.c_str(), 0600), 0);
  lines.clear();
  {
    FolderStore store(cache.c_str(), central);
    store.SetDamageReporter(report);
    store.RenameFileRecord((a + "/f0").c_str(), (held + "/f0").c_str());
    store.Shutdown();
  }
  ASSERT_EQ(lines.size(), 2u);  // the data that cannot be read, then the tags
  EXPECT_NE(lines[1].find("\"f0\" cannot be kept in \"" + held + "\""), std::string::npos)
      << lines[1];
}

// Data of megabytes is read into pages of its own: every record comes back
// whole after a restart, and a file cut short keeps every whole record.
TEST_P(DamagedStoreTest, LargeDataReadsBackWholeAndCutShort) {
  const bool central = GetParam();
  const std::string data = temp.MakeFolder("large");
  const uint8_t thumb[] = {9, 0, 8};
  std::vector<std::string> written;
  std::string file;
  {
    FolderStore store(cache.c_str(), central);
    Folder* folder = store.OpenFolder(data.c_str());
    for (int i = 0; i < 10000; i++) {
      FileRecord* record = folder->AddRecord(FormatString("IMG_%05d.jpg", i).Text());
      record->recorded_size = uint64_t(i) * 1000;
      record->SetStringTag("Comment", 0, FormatString("note %d of a large folder", i).Text());
      record->SetIntTag("Rating", 0x322, i % 5);
      record->SetDoubleTag("Gain", 0x803, i / 4.0);
      record->SetBlobTag("Thumb", 0, thumb, 3);
      written.push_back(DescribeRecord(*record));
    }
    store.ReleaseFolder(folder);
    file = DataFile(store, data);
    store.Shutdown();
  }
  ASSERT_GT(ModelTempFolder::Size(file), uintmax_t(1) << 20);
  auto read_back = [&](size_t expected, bool damaged) {
    FolderStore store(cache.c_str(), central);
    Folder* folder = store.OpenFolder(data.c_str());
    EXPECT_EQ(folder->DataWasDamaged(), damaged);
    ASSERT_EQ(size_t(folder->CountRecords()), expected);
    std::vector<std::string> read;
    for (int32_t i = 0; i < folder->CountRecords(); i++)
      read.push_back(DescribeRecord(*folder->RecordAt(i)));
    EXPECT_TRUE(std::equal(read.begin(), read.end(), written.begin()));
    store.ReleaseFolder(folder);
    store.Shutdown();
  };
  read_back(written.size(), false);
  const std::string whole = FileBytes(file);
  ModelTempFolder::Write(file, whole.substr(0, whole.size() - 5));
  read_back(written.size() - 1, true);
  // What was read was written back whole.
  read_back(written.size() - 1, false);
}

INSTANTIATE_TEST_SUITE_P(BothModes, DamagedStoreTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Central" : "InFolder"; });

// A 'TAGS' marker in the last bytes of damaged data has no room for its
// length: the search for a whole record after the damage must not read it.
// The file is read as the store reads it, into a block of exactly its size.
TEST(FolderDamage, AMarkerInTheLastBytesIsNotReadPast) {
  ModelTempFolder temp;
  for (int tail = 0; tail <= 3; tail++) {
    std::string bytes("FOLD\x01\0\0\0Fset\x01\0\0\0\0\0\0", 20);
    bytes += "TAGS" + std::string(size_t(tail), '\x7f');
    const std::string path = temp.Path() + "/cut" + std::to_string(tail) + ".dat";
    ModelTempFolder::Write(path, bytes);
    PBuffer* data = ReadFolderDataFile(path.c_str());
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->Capacity(), int32_t(bytes.size()));
    Folder folder("/data", nullptr);
    EXPECT_EQ(folder.ReadData(data), -1) << tail;
    EXPECT_TRUE(folder.DataWasDamaged()) << tail;
    EXPECT_EQ(folder.CountRecords(), 0) << tail;
  }
}

// Whole data is never taken for damage, whatever columns the folder has:
// every predefined column and the tag columns, with filters and formats set,
// written and read back.
TEST(FolderDamage, EveryColumnReadsBackWhole) {
  if (PredefinedHeaders().CountItems() == 0) BuildDefaultHeaders();
  if (DefaultTagColumns().CountItems() == 0) BuildDefaultTagColumns();
  Folder folder("/data", nullptr);
  folder.settings.headers.CopyFrom(PredefinedHeaders());
  for (int32_t i = 0; i < DefaultTagColumns().CountItems(); i++) {
    auto* column = new FileHeader();
    column->CopyFrom(*DefaultTagColumns().ItemAt(i));
    folder.settings.headers.AddItem(column);
  }
  ASSERT_GT(folder.settings.headers.CountItems(), 10);
  for (int32_t i = 0; i < folder.settings.headers.CountItems(); i++) {
    FileHeader* header = folder.settings.headers.ItemAt(i);
    header->filter_text.SetTo("*.mp3");
    header->format.SetTo("{name}");
    header->filter_flags = 3;
  }
  folder.settings.path.SetTo("/data/elsewhere");
  folder.AddRecord("a")->SetIntTag("Rating", 0x322, 3);
  PBuffer buffer;
  folder.WriteData(buffer);
  const ReadBack back =
      Read(std::vector<uint8_t>(buffer.Data(), buffer.Data() + buffer.Position()));
  EXPECT_EQ(back.result, 0);
  EXPECT_FALSE(back.damaged);
  EXPECT_EQ(back.records.size(), 1u);
}

}  // namespace
