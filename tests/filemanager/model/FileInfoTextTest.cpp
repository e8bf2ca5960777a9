/*
 * Checks the texts built for a FileEntry: size and drive lines, the popup with its markup,
 * attribute letters, flag changes and the debug line. Each test fills an entry through Entry() and
 * compares the result in full or in part. The popup tests also install a process-wide token
 * function that supplies the tag text, and take it out again when done.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FakeFolder.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileInfoText.h"
#include "filemanager/model/TextTemplate.h"

namespace {

// Zeroes the fields a test does not set, so pointers such as record and extra_path are null.
FileEntry Entry(const char* name, uint32_t flags) {
  FileEntry e = {};
  e.SetName(name);
  e.flags = flags;
  return e;
}

TEST(FileInfoText, FileSizes) {
  FileEntry file = Entry("a.bin", 0x20);
  file.size = 1536;
  file.size_on_disk = 4096;
  EXPECT_EQ(FormatFileInfoText(file),
            "Size: 1.5 KB (1,536 bytes)\nSize on disk: 4 KB (4,096 bytes)\n");
}

TEST(FileInfoText, FoldersByCountState) {
  // Set in each number of a cached folder; the formatter takes it off before printing, so top +
  // 2048 shows as 2 KB.
  const uint64_t top = kSizeCachedBit;
  FileEntry cached = Entry("dir", kEntryFolder);
  cached.size = top + 2048;
  cached.size_on_disk = top + 4096;
  cached.file_count = top + 1;
  cached.folder_count = top + 2;
  EXPECT_EQ(FormatFileInfoText(cached),
            "Size: 2 KB (2,048 bytes) (cached value, updating...)\n"
            "Size on disk: 4 KB (4,096 bytes) (cached value, updating...)\n"
            "Contains 1 file and 2 folders (cached value, updating...)\n");

  FileEntry counted = Entry("dir", kEntryFolder);
  counted.size = 10;
  counted.size_on_disk = 4096;
  counted.file_count = 3;
  counted.folder_count = 1;
  EXPECT_EQ(FormatFileInfoText(counted),
            "Size: 10 B (10 bytes)\nSize on disk: 4 KB (4,096 bytes)\n"
            "Contains 3 files and 1 folder\n");

  FileEntry counting = Entry("dir", kEntryFolder);
  counting.size = kSizeNotCounted;
  EXPECT_EQ(FormatFileInfoText(counting),
            "Calculating folder size, please wait a few seconds...\n");
  // Not applicable gives no text, unlike not counted, which asks the user to wait.
  counting.size = kSizeNotApplicable;
  EXPECT_EQ(FormatFileInfoText(counting), "");
}

// A drive prints its size but not size_on_disk, and the removable medium flag adds no word. A
// place prints its path and ID, each left out when its source is null.
TEST(FileInfoText, DrivesAndPlaces) {
  FileEntry drive =
      Entry("Disk", kEntryDrive | kEntryFixedDrive | kEntrySolidState | kEntryMediumMounted |
                        kEntryMediumReadable | kEntryMediumWriteable | kEntryRemovableMedium);
  drive.size = 1024;
  drive.size_on_disk = 512;
  EXPECT_EQ(FormatFileInfoText(drive),
            "Size: 1 KB (1,024 bytes)\nFixed, SSD, Mounted, Readable, Writeable\n");

  FakeFolder folder("#system");
  FileRecord record(&folder, "Music");
  record.SetStringTag("ID", 0x8001, "{4BD8D571}");
  FileEntry place = Entry("Music", kEntryPlace | kEntryFolder);
  place.extra_path = "/home/u/Music";
  place.record = &record;
  EXPECT_EQ(FormatFileInfoText(place), "/home/u/Music\nID: {4BD8D571}");
  place.record = nullptr;
  place.extra_path = nullptr;
  EXPECT_EQ(FormatFileInfoText(place), "");
}

// Answers the token that supplies the popup's tag lines; the popup turns each '|' into a line
// break. A "?" in the text would show that another token was asked for.
PString TagsToken(const char* token, const FileEntry&, const FileHeader*, bool) {
  return std::string(token) == "FileInfoPopupHelpTags" ? PString("Artist: X|Year: 1999")
                                                       : PString("?");
}

TEST(FileInfoText, Popup) {
  SetFileTokenFunction(TagsToken);
  FileEntry file = Entry("a.mp3", 0);
  file.size = 5;
  file.size_on_disk = 5;
  EXPECT_EQ(FormatFileInfoPopup(file),
            "[m]a.mp3[/m]\nSize: 5 B (5 bytes)\nSize on disk: 5 B (5 bytes)\n\n"
            "Artist: X\nYear: 1999");
  SetFileTokenFunction(nullptr);
}

PString BracketTagsToken(const char* token, const FileEntry&, const FileHeader*, bool) {
  return std::string(token) == "FileInfoPopupHelpTags" ? PString("Title: [b]x[/b][0x1234]")
                                                       : PString("?");
}

// Names, paths and tag values are the user's text: every '[' in them is
// escaped, so only the name's emphasis is markup.
TEST(FileInfoText, PopupEscapesOutsideText) {
  SetFileTokenFunction(BracketTagsToken);
  FileEntry place = Entry("[/m][0x1234]", kEntryFolder | kEntryPlace);
  place.extra_path = "/x/[b]";
  PString text = FormatFileInfoPopup(place);
  SetFileTokenFunction(nullptr);
  // Each '[' from outside is doubled and ']' stays as it is, so "/x/[b]" becomes "/x/[[b]".
  EXPECT_EQ(text, "[m][[/m][[0x1234][/m]\n/x/[[b]\n\nTitle: [[b]x[[/b][[0x1234]");
}

TEST(FileInfoText, AttributesAndFlagChanges) {
  EXPECT_EQ(FormatAttributeLetters(0x2 | 0x4 | 0x20), "RHE");
  // 0xBF sets seven bits, one for each letter; 0x200 has no letter.
  EXPECT_EQ(FormatAttributeLetters(0xBF), "RHSDACE");
  EXPECT_EQ(FormatAttributeLetters(0x200), "");
  EXPECT_EQ(DescribeDriveFlags(Entry("d", kEntryDrive)), "");

  FileEntry e = Entry("f", kEntryHidden);
  ApplyFlagChanges(e, "R+ H-");
  EXPECT_EQ(e.flags, uint32_t(kEntryReadOnly));
  // Changes apply from left to right, so R+ is undone by R-; the space between pairs is optional.
  ApplyFlagChanges(e, "R+R-");
  EXPECT_EQ(e.flags, 0u);
  ApplyFlagChanges(e, "A+ S+ I+ E+");
  EXPECT_EQ(e.flags,
            uint32_t(kEntryArchive | kEntrySystem | kEntryContentIndexed | kEntryEncrypted));
}

TEST(FileInfoText, DebugLineNamesTheFields) {
  FileEntry e = Entry("x.txt", 0x20);
  e.SetTypeText("Text");
  e.size = 12;
  e.modified_days = 3;
  PString line = DebugLine(e);
  EXPECT_TRUE(
      line.StartsWithText("name=x.txt  type=Text  size=12  flags=0x20  created_date=0 (0 days)"));
  // The days come from modified_days, not from the date beside them, which is still 0.
  EXPECT_TRUE(line.ContainsText("last_modified_date=0 (3 days)   last_accessed_date="));
}

}  // namespace
