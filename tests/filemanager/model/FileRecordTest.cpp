/*
 * Checks a FileRecord's tags: the "TAGS" chunk they are stored in, the kind word that carries
 * type, unit and ownership, and the ways to set, add, copy, clear and write them. Setters give a
 * tag its own name and text, while tags made by ReadTags point into the bytes it was given, so
 * those bytes have to outlive the record. Setters mark both record and folder as changed. The
 * WriteTag calls ask the folder's writer first and store the value only if it does not refuse.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "FakeFolder.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileRecord.h"
#include "framework/storage/PBuffer.h"

namespace {

// The buffer is returned without rewinding, so Position() is the length of the chunk.
PBuffer Written(const FileRecord& record) {
  PBuffer buffer;
  record.WriteTags(buffer);
  return buffer;
}

// The 8 bytes are the mark and a zero body length. ReadTags returns the number of bytes consumed,
// and an empty body leaves the record's name alone.
TEST(FileRecord, EmptyRecordIsEightBytesAndKeepsItsNameOnRead) {
  FakeFolder folder;
  FileRecord record(&folder, "song.mp3");
  EXPECT_EQ(record.FlattenedSize(), 8);
  PBuffer buffer = Written(record);
  ASSERT_EQ(buffer.Position(), 8);
  EXPECT_EQ(memcmp(buffer.Data(), "TAGS\0\0\0\0", 8), 0);

  FileRecord read(&folder, "kept");
  EXPECT_EQ(read.ReadTags(buffer.Data(), 8), 8);
  EXPECT_EQ(read.name, "kept");
  EXPECT_EQ(read.CountItems(), 0);
}

TEST(FileRecord, TagsChunkRoundTripsEveryType) {
  FakeFolder folder;
  FileRecord record(&folder, "track01.flac");
  record.recorded_size = 123456789;
  record.recorded_modified = 0x12345678;
  record.SetStringTag("Artist", 0x0800, "Nobody");
  record.SetIntTag("Rating", 0x320, 4);
  record.SetDoubleTag("Duration", 0x40, 83.5);
  const uint8_t blob[] = {'J', 'P', 'G', ' ', 1, 2, 3};
  record.SetBlobTag("Content", 0x0800, blob, sizeof(blob));
  record.SetStringTag("Empty", 0, nullptr);

  PBuffer buffer = Written(record);
  ASSERT_EQ(buffer.Position(), record.FlattenedSize());

  FakeFolder other;
  FileRecord read(&other, "placeholder");
  ASSERT_EQ(read.ReadTags(buffer.Data(), buffer.Position()), buffer.Position());
  EXPECT_EQ(read.name, "track01.flac");
  EXPECT_EQ(read.recorded_size, 123456789u);
  EXPECT_EQ(read.recorded_modified, 0x12345678u);
  ASSERT_EQ(read.CountItems(), 5);
  EXPECT_STREQ(read.FindTag("Artist")->value.text, "Nobody");
  EXPECT_EQ(read.FindTag("Rating")->value.integer, 4);
  EXPECT_EQ(read.FindTag("Rating")->Unit(), 0x320);
  EXPECT_EQ(read.FindTag("Duration")->value.real, 83.5);
  FileTag* content = read.FindTag("Content");
  ASSERT_EQ(content->BlobLength(), int32_t(sizeof(blob)));
  // The first 4 bytes of a blob block hold its length, so the data starts after them.
  EXPECT_EQ(memcmp(content->value.blob + 4, blob, sizeof(blob)), 0);
  EXPECT_STREQ(read.FindTag("Empty")->value.text, "");
  // Read tags point into the bytes: they own neither name nor value.
  for (int32_t i = 0; i < read.CountItems(); i++)
    EXPECT_EQ(read.ItemAt(i)->kind & kTagOwnershipBits, 0) << read.ItemAt(i)->name;
  // Written again, only the ownership bits of the kind words differ.
  PBuffer again = Written(read);
  ASSERT_EQ(again.Position(), buffer.Position());
  // No kind word comes before byte 30: the chunk head takes 8, the record name with length byte
  // and NUL 14, and "Artist" likewise 8. Comparing further would meet ownership bits, which
  // differ.
  EXPECT_EQ(memcmp(again.Data(), buffer.Data(), 30), 0);
}

// 257 and 300 do not fit the one-byte length; cut to a byte they would pass as 1 and 44. A zero
// length byte makes the reader look for the NUL instead, and byte 8 is that of the record's name.
TEST(FileRecord, LongNamesUseZeroLengthByteAndReadToTheirNul) {
  FakeFolder folder;
  std::string long_name(257, 'n');
  std::string long_text(300, 't');
  FileRecord record(&folder, long_name.c_str());
  record.SetStringTag(long_name.c_str(), 0, long_text.c_str());
  PBuffer buffer = Written(record);
  EXPECT_EQ(buffer.ByteAt(8), 0);
  FileRecord read(&folder, "x");
  ASSERT_EQ(read.ReadTags(buffer.Data(), buffer.Position()), buffer.Position());
  EXPECT_EQ(read.name, long_name.c_str());
  EXPECT_STREQ(read.ItemAt(0)->name, long_name.c_str());
  EXPECT_STREQ(read.ItemAt(0)->value.text, long_text.c_str());
}

// A failed read leaves no tags behind and keeps the old name.
TEST(FileRecord, DamagedChunksAreRefused) {
  FakeFolder folder;
  FileRecord record(&folder, "a.wav");
  record.SetStringTag("Title", 0, "Intro");
  record.SetIntTag("Year", 0, 1999);
  PBuffer buffer = Written(record);
  const int32_t size = buffer.Position();
  std::vector<uint8_t> bytes(buffer.Data(), buffer.Data() + size);

  FileRecord read(&folder, "keep");
  // Not a chunk at all.
  EXPECT_EQ(read.ReadTags(reinterpret_cast<const uint8_t*>("SGAT\0\0\0\0"), 8), -1);
  // Any cut inside the chunk is caught, whatever the length field claims.
  for (int32_t cut = 0; cut < size; cut++) {
    std::vector<uint8_t> shorter(bytes.begin(), bytes.begin() + cut);
    EXPECT_EQ(read.ReadTags(shorter.data(), cut), -1) << cut;
    EXPECT_EQ(read.CountItems(), 0);
  }
  // A body length that promises more than the buffer holds.
  std::vector<uint8_t> longer = bytes;
  int32_t huge = 0x7FFFFFF0;
  memcpy(longer.data() + 4, &huge, 4);
  EXPECT_EQ(read.ReadTags(longer.data(), size), -1);
  // A text length byte that points past the end of the chunk.
  std::vector<uint8_t> text_overrun = bytes;
  // Counted back from the last byte: Year's value 8, its kind 2, "Year" with NUL 5, its length
  // byte 1, then "Intro" with NUL 6.
  text_overrun[size - 1 - 8 - 2 - 5 - 1 - 6] = 200;  // the "Intro" length byte
  EXPECT_EQ(read.ReadTags(text_overrun.data(), size), -1);
  // A text whose NUL is missing inside the chunk.
  std::vector<uint8_t> no_nul = bytes;
  no_nul[size - 1] = 'x';                  // last byte of Year's value: fine
  no_nul[size - 8 - 2 - 5 - 1 - 1] = 'x';  // NUL of "Intro"
  EXPECT_EQ(read.ReadTags(no_nul.data(), size), -1);
  EXPECT_EQ(read.name, "keep");
  // The intact chunk still reads.
  EXPECT_EQ(read.ReadTags(bytes.data(), size), size);
  EXPECT_EQ(read.CountItems(), 2);
}

// In the kind word the low four bits are the type: 1 text, 2 integer, 3 real, 4 blob. 0x2000 marks
// an owned name and 0x1000 an owned value; the setters add these to the flags passed in. A text
// set with 0x0400 therefore gets 0x0400 + 0x3000 + 1 = 0x3401.
TEST(FileRecord, SettersFollowTheKindRules) {
  FakeFolder folder;
  FileRecord record(&folder, "f");
  FileTag* text = record.SetStringTag("Note", 0x0400, "a");
  EXPECT_EQ(text->kind, 0x3401);
  EXPECT_EQ(record.SetStringTag("Note", 0, nullptr), text);
  // A null text points at the shared empty text, which is not owned, so 0x1000 is gone. The new
  // flags replace the old ones, which drops 0x0400.
  EXPECT_EQ(text->kind, 0x2001);
  EXPECT_EQ(text->value.text, kSharedEmptyText);
  EXPECT_EQ(record.FindTag("Note"), text);

  // Text on a number tag changes nothing.
  FileTag* number = record.SetIntTag("_Sz", 0x8020, 5);
  EXPECT_EQ(number->kind, 0xA022);
  EXPECT_EQ(record.SetStringTag("_Sz", 0, "x"), nullptr);
  EXPECT_EQ(number->value.integer, 5);
  // A number replaces a text in place and gives its storage back.
  record.SetStringTag("Note", 0, "owned");
  FileTag* turned = record.SetDoubleTag("Note", 0x40, 1.5);
  EXPECT_EQ(turned, text);
  EXPECT_EQ(turned->kind, 0x2043);
  EXPECT_EQ(turned->value.real, 1.5);

  EXPECT_EQ(record.SetBlobTag("B", 0, "xy", 0), nullptr);
  EXPECT_EQ(record.SetBlobTag("B", 0, nullptr, 4), nullptr);
  FileTag* blob = record.SetBlobTag("B", 0x0800, "xy", 2);
  EXPECT_EQ(blob->kind, 0x3804);
  EXPECT_EQ(record.SetBlobTag("Note", 0, "xy", 2), nullptr);

  EXPECT_EQ(record.CountItems(), 3);
  EXPECT_TRUE(record.changed);
  EXPECT_TRUE(folder.dirty);
  EXPECT_GT(folder.change_count, 0);
}

// A tag is visible only if it is neither internal nor extracted, which leaves Comment. _Vm has the
// extracted bit 0x0800 but is internal too, so the extracted count leaves it out.
TEST(FileRecord, VisibleExtractedAndClearing) {
  FakeFolder folder;
  FileRecord record(&folder, "f");
  record.SetIntTag("_Sz", 0x8020, 5);            // internal by name
  record.SetStringTag("Comment", 0, "mine");     // the user's
  record.SetStringTag("Artist", 0x0800, "ext");  // extracted
  record.SetIntTag("_Vm", 0xC802, 1);            // internal extracted
  record.SetBlobTag("Content", 0x0800, "abcd", 4);
  record.SetStringTag("Icon", 0x4000, "i");  // internal flag

  EXPECT_EQ(record.CountVisibleTags(), 1);
  EXPECT_STREQ(record.VisibleTagAt(0)->name, "Comment");
  EXPECT_EQ(record.VisibleTagAt(1), nullptr);
  EXPECT_EQ(record.CountExtractedTags(), 2);
  EXPECT_STREQ(record.ExtractedTagAt(1)->name, "Content");

  // With these arguments the mark reaches Artist but passes over Content and the internal _Vm;
  // ClearExtractedTags below spares Content in the same way.
  record.MarkExtractedTagsStale(true, false);
  EXPECT_TRUE(record.FindTag("Artist")->kind & kTagStale);
  EXPECT_FALSE(record.FindTag("_Vm")->kind & kTagStale);
  EXPECT_FALSE(record.FindTag("Content")->kind & kTagStale);

  record.ClearExtractedTags(true, false);
  EXPECT_EQ(record.FindTag("Artist"), nullptr);
  EXPECT_NE(record.FindTag("Content"), nullptr);
  EXPECT_NE(record.FindTag("Comment"), nullptr);
  // False keeps the user's own tags and drops the extracted Content; true empties the record.
  record.ClearTags(false);
  EXPECT_EQ(record.FindTag("Content"), nullptr);
  EXPECT_NE(record.FindTag("Comment"), nullptr);
  record.RemoveTag("Comment");
  EXPECT_EQ(record.FindTag("Comment"), nullptr);
  record.ClearTags(true);
  EXPECT_EQ(record.CountItems(), 0);
}

// Unlike the setters, adding an empty tag this way does not mark the record as changed. A second
// request returns the same tag.
TEST(FileRecord, GetOrAddTagAddsOnceWithTheHeadersKind) {
  FakeFolder folder;
  FileRecord record(&folder, "f");
  FileHeader text_column(kHeaderTag, 0, 120, "Mood", 0, 0, 0x1);
  FileTag* tag = record.GetOrAddTag(text_column);
  EXPECT_EQ(tag->kind, 0x2001);
  EXPECT_EQ(tag->value.text, kSharedEmptyText);
  EXPECT_FALSE(record.changed);
  EXPECT_EQ(record.GetOrAddTag(text_column), tag);

  // A blob column gets an empty block, so the record can still be written.
  FileHeader blob_column(kHeaderTag, 0, 120, "Art", 0, 0, 0x4);
  EXPECT_EQ(record.GetOrAddTag(blob_column)->BlobLength(), 0);
  PBuffer buffer = Written(record);
  FileRecord read(&folder, "r");
  EXPECT_EQ(read.ReadTags(buffer.Data(), buffer.Position()), buffer.Position());

  // Many threads asking at once still add one tag.
  FileRecord shared(&folder, "g");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++)
    threads.emplace_back([&] {
      // The 400 requests ask for 50 names, so looking up and adding have to happen as one step.
      // The name string dies when the call ends, so the tag needs its own copy.
      for (int i = 0; i < 50; i++) shared.GetOrAddTag(("T" + std::to_string(i)).c_str(), 2);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(shared.CountItems(), 50);
}

int32_t gWriterResult = 0;
MetadataItem gWritten;
std::string gWrittenPath;
std::string gWrittenText;
// The writer gets no context pointer, so it records into globals. The text is saved on its own to
// be checked after the call; types 2 and above hold no text.
int32_t RecordingWriter(const char* path, MetadataItem* item) {
  gWrittenPath = path;
  gWritten = *item;
  if ((item->kind & 0xF) < 2) gWrittenText = item->value.text;
  return gWriterResult;
}

TEST(FileRecord, WriteThroughAsksTheWriterFirst) {
  FakeFolder folder("/music");
  folder.writer = RecordingWriter;
  FileRecord record(&folder, "a.mp3");
  FileTag* year = record.SetIntTag("Year", 0, 1990);
  FileTag* title = record.SetStringTag("Title", 0, "Old");
  // Creating the tags set this, so it is cleared to show that a write sets it again.
  record.changed = false;

  bool found = false;
  gWriterResult = 0;
  EXPECT_EQ(record.WriteTagInt(year, 2001, &found), 0);
  EXPECT_TRUE(found);
  EXPECT_EQ(year->value.integer, 2001);
  EXPECT_EQ(gWrittenPath, "/music/a.mp3");
  EXPECT_STREQ(gWritten.name, "Year");
  // The writer sees the kind without the ownership bits: the tag's 0x2002 arrives as 2.
  EXPECT_EQ(gWritten.kind, 2);
  EXPECT_TRUE(record.changed);

  gWriterResult = kTagWriterNotHandled;  // not the writer's tag: stored anyway
  EXPECT_EQ(record.WriteTagString(title, "New"), 0);
  EXPECT_STREQ(title->value.text, "New");
  EXPECT_EQ(gWrittenText, "New");

  gWriterResult = -1;  // refused: unchanged
  EXPECT_EQ(record.WriteTagString(title, "Refused"), -1);
  EXPECT_STREQ(title->value.text, "New");

  folder.writer = nullptr;
  // Without a writer the call still succeeds; found, which may be left out, then reports false.
  EXPECT_EQ(record.WriteTagDouble(year, 2.5, &found), 0);
  EXPECT_FALSE(found);
}

// A real written into an integer tag is truncated toward zero and held at
// the int64 limits; no value converts out of range.
TEST(FileRecord, WriteTagDoubleIntoAnIntegerTagNeverOverflows) {
  struct Case {
    double value;
    int64_t stored;
  };
  // 9.2233720368547758e18 is 2^63, one above INT64_MAX and the first positive double out of range;
  // NaN has no integer value and is stored as 0.
  const Case cases[] = {
      {2.9, 2},
      {-2.9, -2},
      {1e300, INT64_MAX},
      {-1e300, INT64_MIN},
      {9.2233720368547758e18, INT64_MAX},
      {HUGE_VAL, INT64_MAX},
      {-HUGE_VAL, INT64_MIN},
      {std::nan(""), 0},
  };
  FakeFolder folder("/music");
  FileRecord record(&folder, "a.mp3");
  FileTag* plays = record.SetIntTag("Plays", 0, 1);
  for (const Case& c : cases) {
    EXPECT_EQ(record.WriteTagDouble(plays, c.value), 0);
    EXPECT_EQ(plays->value.integer, c.stored) << c.value;
  }
}

TEST(FileRecord, CopyValueFromAndEqualsValue) {
  FakeFolder folder;
  FileRecord a(&folder, "a"), b(&folder, "b");
  FileTag* ai = a.SetIntTag("N", 0x10, 7);
  FileTag* bt = b.SetStringTag("N", 0, "x");
  FileTag* bd = b.SetDoubleTag("D", 0, 2.0);

  EXPECT_EQ(bt->CopyValueFrom(*ai, true), ai->kind);  // refused: types differ
  EXPECT_STREQ(bt->value.text, "x");
  bt->CopyValueFrom(*ai, false);  // a number into a text tag gives its text
  EXPECT_STREQ(bt->value.text, "7");
  EXPECT_EQ(bt->Type(), kTagText);
  EXPECT_EQ(bt->Unit(), 0x10);

  FileTag* at = a.SetStringTag("T", 0, "hello");
  // The double tag itself becomes a text tag with its own copy, so it does not depend on the
  // source's storage.
  uint16_t kind = bd->CopyValueFrom(*at, false);  // a text into a double tag
  EXPECT_EQ(kind & 0xF, kTagText);
  EXPECT_TRUE(kind & kTagValueOwned);
  EXPECT_STREQ(bd->value.text, "hello");
  EXPECT_NE(bd->value.text, at->value.text);
  EXPECT_TRUE(bd->EqualsValue(*at));

  FileTag* nan = a.SetDoubleTag("X", 0, 0.0 / 0.0);
  FileTag* one = b.SetDoubleTag("X", 0, 1.0);
  // NaN counts as equal to 1.0 here, and the two blobs below count as different despite equal
  // bytes, so EqualsValue is no plain test for the same content.
  EXPECT_TRUE(nan->EqualsValue(*one));
  EXPECT_FALSE(ai->EqualsValue(*one));
  FileTag* blob1 = a.SetBlobTag("Z", 0, "ab", 2);
  FileTag* blob2 = b.SetBlobTag("Z", 0, "ab", 2);
  EXPECT_FALSE(blob1->EqualsValue(*blob2));
}

// A record without a folder has only its name, and the root adds no second slash. In "#drives" the
// name is no path: the Path tag is used if there is one, and an entry's extra_path comes before
// both.
TEST(FileRecord, GetPathByFolderKind) {
  FileRecord loose(nullptr, "x.txt");
  EXPECT_EQ(loose.GetPath(), "x.txt");
  FakeFolder plain("/home/u");
  FileRecord in_folder(&plain, "x.txt");
  EXPECT_EQ(in_folder.GetPath(), "/home/u/x.txt");
  FakeFolder root("/");
  EXPECT_EQ(FileRecord(&root, "etc").GetPath(), "/etc");

  FakeFolder drives("#drives");
  FileRecord drive(&drives, "Local Disk");
  EXPECT_EQ(drive.GetPath(), "Local Disk");
  drive.SetStringTag("Path", 0, "/mnt/disk");
  EXPECT_EQ(drive.GetPath(), "/mnt/disk");
  FileEntry entry = {};
  entry.extra_path = "/media/usb";
  EXPECT_EQ(drive.GetPath(&entry), "/media/usb");
}

// With a null folder the setters have none to mark as changed and must still store the tags.
TEST(FileRecord, RecordWithoutFolderOwnsItsCells) {
  FileRecord record(nullptr, "x");
  for (int i = 0; i < 20; i++) record.SetStringTag(("t" + std::to_string(i)).c_str(), 0, "v");
  EXPECT_EQ(record.CountItems(), 20);
}

}  // namespace
