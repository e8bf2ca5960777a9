/*
 * Checks the text a token name gives for one file entry, first with the provider asked directly
 * and then through the template expander. The first test reads a real file from a temporary folder
 * and sets up a folder entry by hand, so uncounted and cached counts can be tried without a
 * listing. The second attaches a record with tags to an entry and looks at the joined tag lists,
 * single tag lookups and the installed expander.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "filemanager/browser/FileTokens.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/FileTag.h"
#include "filemanager/model/SizeText.h"
#include "filemanager/model/TextTemplate.h"
#include "filemanager/operations/FolderListing.h"
#include "tests/filemanager/browser/BrowserTestKit.h"

namespace {

// What the file system says a file takes on disk: its blocks, which stat
// counts in units of 512 bytes whatever the block size.
uint64_t StatSizeOnDisk(const std::string& path) {
  struct stat st;
  // A failed stat gives 0, which the caller's ASSERT_GT stops on before comparing sizes.
  if (stat(path.c_str(), &st) != 0) return 0;
  return uint64_t(st.st_blocks) * 512;
}

TEST(FileTokens, TokensOfAnEntry) {
  BrowserTemp folder;
  folder.Fill("one.bin", 1);
  FileEntry entry = {};
  ASSERT_EQ(StatFileEntry(folder.path().c_str(), "one.bin", &entry, false), kOk);
  FileHeader bytes;
  // These settings match the 4, 0, 0 passed to FormatFileSize below, so both sides format alike.
  bytes.size_format = 4;  // bytes
  bytes.use_commas = 0;
  bytes.bytes_suffix = 0;
  const uint64_t on_disk = StatSizeOnDisk(folder / "one.bin");
  ASSERT_GT(on_disk, 0u);
  FileTokenProvider tokens(entry, &bytes, false);
  struct Case {
    const char* token;
    PString value;
  };
  const Case cases[] = {
      {"name", PString("one.bin")},
      {"NAME", PString("one.bin")},
      {"Name", PString("one.bin")},
      {"Size", FormatFileSize(1, 4, 0, 0)},
      {"Size On Disk", FormatFileSize(on_disk, 4, 0, 0)},
      {"sizeondisk", FormatFileSize(on_disk, 4, 0, 0)},
      {"Rating", PString("N/A")},
      {"All tags", PString("")},  // no record
  };
  for (const Case& c : cases) EXPECT_EQ(tokens.GetToken(c.token), c.value) << c.token;
  // With the last argument true, a missing value gives an empty text instead of "N/A".
  EXPECT_EQ(FileTokenProvider(entry, nullptr, true).GetToken("Rating"), PString(""));

  // A folder not counted yet shows "..." until its count is known.
  FileEntry sub = {};
  sub.SetName("sub");
  sub.flags = kEntryFolder;
  sub.file_count = kSizeNotCounted;
  // The cached bit shares the field with the count and must be masked off: 3 with the bit set
  // still shows "3".
  sub.folder_count = 3 | kSizeCachedBit;
  EXPECT_EQ(FileTokenProvider(sub, nullptr, false).GetToken("Files"), PString("..."));
  EXPECT_EQ(FileTokenProvider(sub, nullptr, false).GetToken("Folders"), PString("3"));
  sub.file_count = 12;
  EXPECT_EQ(FileTokenProvider(sub, nullptr, false).GetToken("files"), PString("12"));
  EXPECT_EQ(FileTokenProvider(sub, nullptr, false).GetToken("Attributes"), PString("D"));
}

TEST(FileTokens, TagListsSkipHiddenAndBlobTagsAndStopAtTen) {
  FileRecord record(nullptr, "song.mp3");
  for (int i = 1; i <= 12; i++) record.SetIntTag(("Tag" + std::to_string(i)).c_str(), 2, i);
  record.SetBlobTag("_Ic", 0x4004, "abcd", 4);
  record.SetBlobTag("Picture", 4, "abcd", 4);
  FileEntry entry = {};
  entry.SetName("song.mp3");
  entry.record = &record;
  FileTokenProvider tokens(entry, nullptr, false);
  const std::string popup = tokens.GetToken("FileInfoPopupHelpTags").Text();
  EXPECT_EQ(popup.rfind("Tag1: 1|Tag2: 2|", 0), 0u) << popup;
  // Twelve integer tags less the ten listed leave 2; counting the two blobs as well would give 4.
  EXPECT_NE(popup.find("|Tag10: 10||+ 2 other metadata"), std::string::npos) << popup;
  EXPECT_EQ(popup.find("Tag11"), std::string::npos);
  const std::string all = tokens.GetToken("AllTags").Text();
  EXPECT_NE(all.find("|Tag12: 12"), std::string::npos);
  // Ending in the 2 of "Tag12: 12" rules out a trailing separator or a remainder note.
  EXPECT_EQ(all.back(), '2');
  for (const std::string& text : {popup, all}) {
    EXPECT_EQ(text.find("_Ic"), std::string::npos);
    EXPECT_EQ(text.find("Picture"), std::string::npos);
  }
  EXPECT_EQ(tokens.GetToken("Tag3"), PString("3"));
  EXPECT_EQ(tokens.GetToken("tag3"), PString("N/A"));  // tag names are exact

  // Installed, the expander asks the provider.
  FileTokenProvider::Install();
  EXPECT_EQ(ExpandFileTemplate(PString("{Name} has {Tag2}"), entry, nullptr, false),
            PString("song.mp3 has 2"));
  // The installed function is process-wide, so it is cleared for later tests.
  SetFileTokenFunction(nullptr);
}

}  // namespace
