/*
 * Checks which entries a column's filter hides, by building a FileHeader and a FileEntry in memory
 * and asking IsFilteredOut, where true means hidden. The column kind decides which part of the
 * entry is tested: a number, the attribute flags, a text, a tag of the entry's record or an
 * expanded template. Tag tests need a record behind the entry, and the info column needs a token
 * function installed before the filter runs.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "FakeFolder.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/TextTemplate.h"

namespace {

// Bit 0 of filter_flags switches the filter on and the mode sits in the bits above it, so mode 2
// is stored as 3. Modes passed here are therefore even.
FileHeader Filter(uint8_t kind, uint8_t mode, uint64_t low, uint64_t high, const char* text = "",
                  uint16_t tag_kind = 0, const char* tag_name = nullptr) {
  FileHeader h(kind, 0, 80, tag_name, 0, 0, tag_kind);
  h.filter_flags = uint8_t(mode | 1);
  h.low = low;
  h.high = high;
  h.filter_text = text;
  return h;
}

FileEntry Named(const char* name) {
  FileEntry e = {};
  e.SetName(name);
  return e;
}

// Both bounds belong to the range ("Is At Most 20" keeps 20).
TEST(ColumnFilter, NumberRangesIncludeTheirBounds) {
  // Mode 2 keeps values inside the range, 4 those outside it, 6 those from low up and 8 those up
  // to low; 6 and 8 leave high unused. Bounds given in reverse still form a range: 2000 to 1000
  // keeps both 1000 and 2000.
  struct Case {
    uint8_t mode;
    uint64_t low, high, value;
    bool hidden;
  } cases[] = {
      {2, 1000, 2000, 999, true},   {2, 1000, 2000, 1000, false}, {2, 1000, 2000, 1999, false},
      {2, 1000, 2000, 2000, false}, {2, 1000, 2000, 2001, true},  {2, 2000, 1000, 1000, false},
      {2, 2000, 1000, 2000, false}, {2, 20, 10, 21, true},        {4, 1000, 2000, 1000, true},
      {4, 1000, 2000, 2000, true},  {4, 1000, 2000, 2001, false}, {4, 1000, 2000, 999, false},
      {6, 500, 0, 499, true},       {6, 500, 0, 500, false},      {8, 500, 0, 500, false},
      {8, 500, 0, 501, true},       {8, 500, 0, 499, false},      {10, 500, 0, 1, false},
      {2, 0, 0, 0, false},          {2, 0, 0, 1, true},
  };
  for (const auto& c : cases) {
    FileHeader h = Filter(kHeaderSize, c.mode, c.low, c.high);
    FileEntry e = Named("f");
    e.size = c.value;
    EXPECT_EQ(h.IsFilteredOut(e), c.hidden) << int(c.mode) << " " << c.value;
    // With bit 0 cleared, the same mode and bounds must hide nothing.
    h.filter_flags &= 0xFE;
    EXPECT_FALSE(h.IsFilteredOut(e));
  }
}

TEST(ColumnFilter, OtherNumberColumnsAndAttributes) {
  FileEntry e = Named("f");
  e.size_on_disk = 10;
  e.file_count = 5;
  e.folder_count = 7;
  e.modified = 300;
  e.flags = kEntryHidden;
  EXPECT_TRUE(Filter(kHeaderSizeOnDisk, 6, 11, 0).IsFilteredOut(e));
  EXPECT_FALSE(Filter(kHeaderFiles, 2, 5, 6).IsFilteredOut(e));
  EXPECT_TRUE(Filter(kHeaderFolders, 2, 5, 6).IsFilteredOut(e));
  EXPECT_FALSE(Filter(kHeaderModified, 8, 300, 0).IsFilteredOut(e));
  EXPECT_TRUE(Filter(kHeaderModified, 8, 299, 0).IsFilteredOut(e));
  // For attributes, low is a mask of flags to hide, not a bound.
  EXPECT_TRUE(Filter(kHeaderAttributes, 0, kEntryHidden, 0).IsFilteredOut(e));
  e.flags = 0;
  EXPECT_FALSE(Filter(kHeaderAttributes, 0, kEntryHidden, 0).IsFilteredOut(e));
  EXPECT_FALSE(Filter(kHeaderContent, 2, 1, 2).IsFilteredOut(e));
}

TEST(ColumnFilter, TextTests) {
  // Modes 2 and 4 look for the pattern anywhere in the cell, 6 and 8 compare the whole cell; 4 and
  // 8 hide what matches. Semicolons separate alternatives and case is ignored, so in mode 6 "a;b"
  // keeps "B" but hides "ab".
  struct Case {
    uint8_t mode;
    const char* filter;
    const char* cell;
    bool hidden;
  } cases[] = {
      {2, "*.wav;*.aif", "Song.WAV", false},
      {2, "*.wav;*.aif", "notes.txt", true},
      {2, "song", "My SONG.mp3", false},
      {4, "song", "My SONG.mp3", true},
      {6, "a;b", "B", false},
      {6, "a;b", "ab", true},
      {8, "readme", "README", true},
      {8, "readme", "readme.txt", false},
      {6, "*.TXT", "notes.txt", false},
      {4, "n?tes*", "notes.txt", true},
  };
  for (const auto& c : cases) {
    FileHeader h = Filter(kHeaderName, c.mode, 0, 0, c.filter);
    EXPECT_EQ(h.IsFilteredOut(Named(c.cell)), c.hidden) << c.filter << " / " << c.cell;
  }
  FileEntry e = Named("x");
  e.SetTypeText("Audio file");
  EXPECT_TRUE(Filter(kHeaderType, 2, 0, 0, "image").IsFilteredOut(e));
  EXPECT_FALSE(Filter(kHeaderPath, 2, 0, 0, "nowhere").IsFilteredOut(e));  // no path: kept
  e.extra_path = "/data/photos";
  EXPECT_TRUE(Filter(kHeaderPath, 2, 0, 0, "music").IsFilteredOut(e));
}

TEST(ColumnFilter, TagColumns) {
  // Declared before the record that points to it, so it is destroyed after it.
  FakeFolder folder;
  FileRecord record(&folder, "f");
  FileEntry e = Named("f");
  e.record = &record;

  // Here low is a set of ratings, one bit each: 0b101000 has bits 3 and 5, so 4 is hidden.
  FileHeader rating = Filter(kHeaderTag, 2, 0b101000, 0, "", 0x322, "Rating");
  record.SetIntTag("Rating", 0x320, 3);
  EXPECT_FALSE(rating.IsFilteredOut(e));
  record.SetIntTag("Rating", 0x320, 5);
  EXPECT_FALSE(rating.IsFilteredOut(e));
  record.SetIntTag("Rating", 0x320, 4);
  EXPECT_TRUE(rating.IsFilteredOut(e));

  // Here low is the wanted value, not a bit set; as a set, 1 would contain bit 0 and keep the
  // missing tag.
  FileHeader on = Filter(kHeaderTag, 2, 1, 0, "", 0x332, "Enabled");
  EXPECT_TRUE(on.IsFilteredOut(e));  // missing reads as 0
  record.SetIntTag("Enabled", 0x330, 1);
  EXPECT_FALSE(on.IsFilteredOut(e));

  // Real-valued tags are compared with low_real and high_real, both included; the integer bounds
  // stay 0.
  FileHeader gain = Filter(kHeaderTag, 2, 0, 0, "", 0x3, "Gain");
  gain.low_real = -1.5;
  gain.high_real = 1.5;
  record.SetDoubleTag("Gain", 0, 1.5);
  EXPECT_FALSE(gain.IsFilteredOut(e));
  record.SetDoubleTag("Gain", 0, 1.6);
  EXPECT_TRUE(gain.IsFilteredOut(e));
  record.SetDoubleTag("Gain", 0, -1.5);
  EXPECT_FALSE(gain.IsFilteredOut(e));

  FileHeader comment = Filter(kHeaderTag, 2, 0, 0, "live", 0x1, "Comment");
  EXPECT_TRUE(comment.IsFilteredOut(e));  // missing is the empty text
  record.SetStringTag("Comment", 0, "Live at home");
  EXPECT_FALSE(comment.IsFilteredOut(e));
  // An entry without a record is treated like one whose tag is missing.
  FileEntry no_record = Named("g");
  EXPECT_TRUE(comment.IsFilteredOut(no_record));

  FileHeader blob = Filter(kHeaderTag, 2, 0, 0, "", 0x4, "Content");
  EXPECT_FALSE(blob.IsFilteredOut(e));
}

PString InfoToken(const char* token, const FileEntry& entry, const FileHeader*, bool) {
  return strcmp(token, "Name") == 0 ? PString(entry.name) : PString("N/A");
}

TEST(ColumnFilter, InfoColumnFiltersTheExpandedTemplate) {
  SetFileTokenFunction(InfoToken);
  FileHeader info = Filter(kHeaderInfo, 2, 0, 0, "beta");
  // Beta.txt expands to "file beta.txt", which contains the filter text.
  info.format = "file {Name}";
  EXPECT_FALSE(info.IsFilteredOut(Named("beta.txt")));
  EXPECT_TRUE(info.IsFilteredOut(Named("alpha.txt")));
  // The token function outlives the test unless it is reset here.
  SetFileTokenFunction(nullptr);
}

}  // namespace
