/*
 * Checks that column headers and folder settings survive a trip through a PBuffer, and how header
 * lists, column ranges and automatic presets behave. A round trip writes, rewinds and reads into a
 * second object. Header tests rebuild the process-wide predefined headers first, since AddHeader
 * copies from them; the preset test fills the shared rule list and model settings itself and
 * clears both at its end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "FakeFolder.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FolderSettings.h"
#include "filemanager/model/ModelSettings.h"
#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"

namespace {

// The predefined headers are shared by the whole process and one test replaces an entry, so they
// are rebuilt for each test and emptied again for the tests outside the fixture.
class FileHeaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PredefinedHeaders().MakeEmpty();
    BuildDefaultHeaders();
  }
  void TearDown() override { PredefinedHeaders().MakeEmpty(); }
};

// The 63 bytes include the fixed cost of empty texts, so the filled header adds only its
// characters: 6 + 2 + 5 makes 76.
TEST_F(FileHeaderTest, EmptyHeadChunkIs63BytesAndRoundTrips) {
  FileHeader empty;
  PBuffer buffer;
  empty.Write(buffer);
  EXPECT_EQ(buffer.Position(), 63);
  EXPECT_EQ(empty.FlattenedSize(), 63);
  EXPECT_EQ(memcmp(buffer.Data(), "Head\1\0\0\0", 8), 0);
  HeaderList list;
  EXPECT_EQ(list.FlattenedSize(), 12);

  FileHeader full(kHeaderTag, 2, 77, "Artist", 1, 0x50, 0x41);
  full.format = "ms";
  full.filter_text = "*.wav";
  full.filter_flags = 5;
  full.low = 10;
  full.high = 20;
  full.low_real = 0.5;
  full.high_real = 1.5;
  full.use_commas = 0;
  full.size_format = 7;
  PBuffer out;
  full.Write(out);
  EXPECT_EQ(out.Position(), 63 + 6 + 2 + 5);
  out.SetPosition(0);
  FileHeader read;
  ASSERT_EQ(read.Read(out), 0);
  EXPECT_EQ(read.info_kind, kHeaderTag);
  EXPECT_EQ(read.sort, 2);
  EXPECT_EQ(read.width, 77);
  EXPECT_EQ(read.tag_kind, 0x41);
  EXPECT_STREQ(read.tag_name, "Artist");
  EXPECT_EQ(read.sub_format, 0x50);
  EXPECT_EQ(read.format, "ms");
  EXPECT_EQ(read.filter_text, "*.wav");
  EXPECT_EQ(read.filter_flags, 5);
  EXPECT_EQ(read.high, 20u);
  EXPECT_EQ(read.high_real, 1.5);
  EXPECT_EQ(read.use_commas, 0);
  EXPECT_EQ(read.size_format, 7);
  EXPECT_EQ(read.justification, 1);
}

// Index 31 holds a 'b', so a result of 31 'a's shows that the cut falls just before it; a longer
// name is shortened, not refused.
TEST_F(FileHeaderTest, LongTagNameReadsAsItsFirst31Bytes) {
  PBuffer buffer;
  buffer.WriteUInt32(ChunkTag("Head"));
  buffer.WriteInt32(1);
  buffer.WriteUInt8(0);
  buffer.WriteUInt8(0);
  buffer.WriteInt16(10);
  buffer.WriteUInt16(1);
  std::string name(40, 'a');
  name[31] = 'b';
  buffer.WriteText(name.c_str());
  for (int i = 0; i < 12; i++) buffer.WriteUInt8(0);
  buffer.SetPosition(0);
  FileHeader header;
  ASSERT_EQ(header.Read(buffer), 0);
  EXPECT_EQ(std::string(header.tag_name), std::string(31, 'a'));
}

TEST_F(FileHeaderTest, ListReadRefusesOtherVersionsKeepingEarlierHeaders) {
  HeaderList list;
  list.AddHeader(kHeaderName, nullptr, 0, false);
  list.AddHeader(kHeaderSize, nullptr, 0, false);
  PBuffer buffer;
  list.Write(buffer);
  EXPECT_EQ(buffer.Position(), list.FlattenedSize());
  // Make the second 'Head' chunk version 2.
  int32_t second = 12 + list.ItemAt(0)->FlattenedSize();
  // Skips the 12-byte list head, the first chunk and the 4-byte mark; the version is
  // little-endian, so its low byte alone turns 1 into 2.
  buffer.Data()[second + 4] = 2;
  buffer.SetPosition(0);
  HeaderList read;
  EXPECT_EQ(read.Read(buffer), -1);
  ASSERT_EQ(read.CountItems(), 1);
  EXPECT_EQ(read.ItemAt(0)->info_kind, kHeaderName);

  PBuffer wrong;
  wrong.WriteText("Fhe");
  wrong.SetPosition(0);
  EXPECT_EQ(read.Read(wrong), -1);
  EXPECT_EQ(read.CountItems(), 1);
}

// Rating's kind and width come from its predefined entry, while Artist gets a new header 120 wide.
// Passing true as the last argument inserts at the front, and names match by case.
TEST_F(FileHeaderTest, AddHeaderCopiesPredefinedOrMakesNew) {
  HeaderList list;
  FileHeader* rating = list.AddHeader(kHeaderTag, "Rating", 0, false);
  EXPECT_EQ(rating->tag_kind, 0x322);
  EXPECT_EQ(rating->width, DefaultColumnWidths().small);
  FileHeader* artist = list.AddHeader(kHeaderTag, "Artist", 1, true);
  EXPECT_EQ(list.ItemAt(0), artist);
  EXPECT_EQ(artist->width, 120);
  EXPECT_EQ(artist->justification, 1);
  EXPECT_EQ(artist->tag_kind, 1);
  EXPECT_TRUE(list.HasHeader(kHeaderTag, "Artist"));
  EXPECT_FALSE(list.HasHeader(kHeaderTag, "artist"));
  EXPECT_EQ(PredefinedHeaders().CountItems(), 16);

  FileHeader saved(kHeaderSize, 0, 99, nullptr, 1, 1, 0);
  // Replaces the existing Size entry, so the count stays 16.
  SetPredefinedHeader(saved);
  EXPECT_EQ(FindPredefinedHeader(kHeaderSize, nullptr)->width, 99);
  EXPECT_EQ(PredefinedHeaders().CountItems(), 16);
}

// Cycling a column clears the one sorted before and then alternates 1, 2, 1 without returning to
// 0. Index -1 clears the sort, after which SortHeader returns null.
TEST_F(FileHeaderTest, CycleSortAndLookups) {
  HeaderList list;
  DefaultColumnsGeneral(list);
  EXPECT_EQ(list.SortHeader(), list.ItemAt(0));
  list.CycleSort(2);
  EXPECT_EQ(list.ItemAt(0)->sort, 0);
  EXPECT_EQ(list.ItemAt(2)->sort, 1);
  list.CycleSort(2);
  EXPECT_EQ(list.ItemAt(2)->sort, 2);
  list.CycleSort(2);
  EXPECT_EQ(list.ItemAt(2)->sort, 1);
  list.CycleSort(-1);
  EXPECT_EQ(list.SortHeader(), nullptr);

  EXPECT_EQ(list.FindSizeHeader(), list.ItemAt(1));
  EXPECT_EQ(list.ReadFolderSizes(), 1);  // 255 follows the global default (on)
  list.ItemAt(1)->read_folder_sizes = 0;
  EXPECT_EQ(list.ReadFolderSizes(), 0);
  list.RemoveHeader(list.ItemAt(1));
  // Without a Size column the answer is 0, not the global default.
  EXPECT_EQ(list.ReadFolderSizes(), 0);
  EXPECT_EQ(list.CountItems(), 3);
}

TEST_F(FileHeaderTest, TitlesAndFilterUnits) {
  EXPECT_EQ(HeaderKindTitle(kHeaderTag, nullptr), "Tag");
  EXPECT_EQ(HeaderKindTitle(kHeaderSizeOnDisk, nullptr), "Size On Disk");
  EXPECT_EQ(HeaderKindTitle(99, nullptr), "Error");
  FileHeader untitled(kHeaderTag, 0, 10, nullptr, 0, 0, 0x22);
  EXPECT_EQ(untitled.GetTitle(), "");
  // The unit is the kind without its four low type bits, so 0x22 gives 0x20; the text kind 0x41
  // gives 1 instead of 0x40.
  EXPECT_EQ(untitled.FilterUnit(), 0x20);
  EXPECT_EQ(FileHeader(kHeaderInfo, 0, 1, nullptr, 0, 0, 0).FilterUnit(), 1);
  EXPECT_EQ(FileHeader(kHeaderAccessed, 0, 1, nullptr, 0, 0, 0).FilterUnit(), 0x30);
  EXPECT_EQ(FileHeader(kHeaderTag, 0, 1, "T", 0, 0, 0x41).FilterUnit(), 1);

  HeaderList drives;
  DefaultColumnsDrives(drives);
  FolderSettings settings;
  settings.headers.CopyFrom(drives);
  EXPECT_EQ(settings.HeaderTitles(), "Name | Size | Free Space | Used Space | Path | Type");

  HeaderList with_path_tag;
  with_path_tag.AddHeader(kHeaderTag, "Path", 1, false);
  FileHeader* path = PathTagColumnToPathColumn(with_path_tag);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->info_kind, kHeaderPath);
  EXPECT_EQ(path->justification, 0);
  // The first call turned the only Path tag column into a real one, so none is left to find.
  EXPECT_EQ(PathTagColumnToPathColumn(with_path_tag), nullptr);
}

// The minimum starts at 0, so the smallest value 5 does not raise it. The integer kind 0x2 cuts
// 11.9 to 11.
TEST_F(FileHeaderTest, UpdateRangeStartsAtZero) {
  // Declared before the records, which keep its address, so that it is destroyed after them.
  FakeFolder folder;
  TOwnedList<FileRecord> records;
  for (int v : {5, 9, 7}) {
    auto* r = new FileRecord(&folder, "f");
    r->SetIntTag("Plays", 0, v);
    records.AddItem(r);
  }
  auto* other = new FileRecord(&folder, "g");
  other->SetDoubleTag("Plays", 0, 11.9);
  records.AddItem(other);
  FileHeader h(kHeaderTag, 0, 10, "Plays", 0, 0, 0x2);
  h.UpdateRange(records, 3);
  EXPECT_EQ(h.range_min, 0);
  EXPECT_EQ(h.range_max, 11);
  EXPECT_EQ(h.range_stamp, 3);
  other->SetDoubleTag("Plays", 0, 50);
  h.UpdateRange(records, 3);  // same change count: kept
  EXPECT_EQ(h.range_max, 11);
}

// Reals far outside the int64 range (and NaN) widen an integer column's
// range to its limits without an undefined conversion.
TEST_F(FileHeaderTest, UpdateRangeHoldsHugeRealsAtTheLimits) {
  struct Case {
    std::vector<double> values;
    int64_t min, max;
  };
  // Each row gives the values, then the expected minimum and maximum. In the second, -1e300 is
  // held at INT64_MIN while 3 sets the maximum; in the third, NaN moves neither end and 2.5 is cut
  // to 2.
  const Case cases[] = {
      {{1e300}, 0, INT64_MAX},
      {{-1e300, 3}, INT64_MIN, 3},
      {{std::nan(""), 2.5}, 0, 2},
      {{-HUGE_VAL, HUGE_VAL}, INT64_MIN, INT64_MAX},
  };
  FakeFolder folder;
  int32_t stamp = 1;
  for (const Case& c : cases) {
    TOwnedList<FileRecord> records;
    for (double v : c.values) {
      auto* r = new FileRecord(&folder, "f");
      r->SetDoubleTag("Plays", 0, v);
      records.AddItem(r);
    }
    FileHeader h(kHeaderTag, 0, 10, "Plays", 0, 0, 0x2);
    h.UpdateRange(records, stamp++);
    EXPECT_EQ(h.range_min, c.min);
    EXPECT_EQ(h.range_max, c.max);
  }
}

// Of the 37 bytes, 25 belong to the settings, starting with "Fset", and 12 to the empty header
// list, starting with "Fhea".
TEST(FolderSettings, EmptyChunkIs37BytesAndReadsBack) {
  FolderSettings empty;
  PBuffer buffer;
  empty.Write(buffer);
  EXPECT_EQ(buffer.Position(), 37);
  EXPECT_EQ(empty.FlattenedSize(), 37);
  const uint8_t expected[] = {'F', 's', 'e', 't', 1, 0, 0, 0, 0, 0, 0, 0, 0,
                              0,   0,   0,   0,   1, 0, 0, 0, 0, 0, 0, 0, 'F',
                              'h', 'e', 'a', 1,   0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(memcmp(buffer.Data(), expected, 37), 0);

  FolderSettings full("/home/u/Music");
  DefaultColumnsRecycleBin(full.headers);
  full.view_flags = 0;
  full.zoom = 1.25f;
  full.list_kind = 4;
  PBuffer out;
  full.Write(out);
  EXPECT_EQ(out.Position(), full.FlattenedSize());
  out.SetPosition(0);
  FolderSettings read;
  ASSERT_EQ(read.Read(out), 0);
  EXPECT_EQ(read.path, "/home/u/Music");
  EXPECT_EQ(read.view_flags, 0);
  EXPECT_EQ(read.zoom, 1.25f);
  // list_kind was 4 when written, but it does not survive the round trip.
  EXPECT_EQ(read.list_kind, 0);
  EXPECT_EQ(read.HeaderTitles(), full.HeaderTitles());
  EXPECT_FALSE(read.HasFilter());
  // Bit 0 of a single header's filter_flags makes the whole folder count as filtered.
  read.headers.ItemAt(3)->filter_flags |= 1;
  EXPECT_TRUE(read.HasFilter());

  FolderSettings copy(read);
  EXPECT_EQ(copy.headers.CountItems(), 8);
  EXPECT_NE(copy.headers.ItemAt(0), read.headers.ItemAt(0));
}

// The failed read has already replaced view_flags 7 and zoom 3 by 0, but it stops before the
// header list, so the one column stays.
TEST(FolderSettings, ChunkEndingAfterPathKeepsHeaders) {
  PBuffer buffer;
  buffer.WriteUInt32(0x74657346);
  buffer.WriteInt32(1);
  buffer.WriteText("p");
  // Sized to the bytes written, so the read runs out of data right after the path.
  PBuffer exact(buffer.Data(), buffer.Position());
  FolderSettings settings;
  DefaultColumnsLastClosed(settings.headers);
  settings.view_flags = 7;
  settings.zoom = 3;
  EXPECT_EQ(settings.Read(exact), -1);
  EXPECT_EQ(settings.view_flags, 0);
  EXPECT_EQ(settings.zoom, 0);
  EXPECT_EQ(settings.headers.CountItems(), 1);
}

TEST(FolderSettings, DumpNamesEveryHeader) {
  FolderSettings settings;
  DefaultColumnsFavourites(settings.headers);
  PString dump = settings.Dump();
  EXPECT_TRUE(dump.ContainsText("1 headers:\n"));
  EXPECT_TRUE(dump.ContainsText("  [0]: FileHeader "));
  EXPECT_TRUE(dump.EndsWithText("info_kind=13\n"));
}

class PresetSettings : public ModelSettings {
 public:
  FolderSettings* FindAutoColumnsPreset(const char* name) const override {
    return strcmp(name, "Audio") == 0 ? audio : nullptr;
  }
  FolderSettings* audio = nullptr;
};

// Entry i of counts is the number of files that matched rule i. With 7 of 10 the Audio rule
// reaches exactly 70 percent, which is enough; at 71 it fails and the result is null.
TEST(AutoColumns, ChoosesTheRuleWithMostMatchesAboveItsPercent) {
  FolderSettings audio("Audio");
  PresetSettings settings;
  settings.audio = &audio;
  // The global setting now points to a local object, so it has to be reset to null before the test
  // returns.
  SetModelSettings(&settings);
  auto& rules = AutoColumnsRules();
  rules.MakeEmpty();
  auto* images = new AutoColumnsRule;
  // Both ';' and ',' separate masks, which gives three.
  images->SetMasks("*.jpg;*.png,*.gif");
  images->preset_name = "Images";
  rules.AddItem(images);
  auto* sounds = new AutoColumnsRule;
  sounds->preset_name = "Audio";
  sounds->percent = 70;
  rules.AddItem(sounds);
  EXPECT_EQ(images->mask_list.CountItems(), 3);

  const int32_t counts[] = {3, 7};
  EXPECT_EQ(ChooseAutoColumnsPreset(10, counts, 2), &audio);
  sounds->percent = 71;
  EXPECT_EQ(ChooseAutoColumnsPreset(10, counts, 2), nullptr);
  const int32_t none[] = {0, 0};
  EXPECT_EQ(ChooseAutoColumnsPreset(10, none, 2), nullptr);
  EXPECT_EQ(ChooseAutoColumnsPreset(10, nullptr, 0), nullptr);
  rules.MakeEmpty();
  SetModelSettings(nullptr);
}

}  // namespace
