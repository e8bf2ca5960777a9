/*
 * Checks two table-driven choices made for file list columns: which preview a stored content block
 * gets, and what kind of cell and text an entry shows under a given header. The first test builds
 * raw blocks with Blob and passes them to ContentPreviewKind. The second runs one shared entry
 * through MakeColumnCell with a new header for each row.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "filemanager/browser/detail/ColumnCells.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileTag.h"

namespace {

// The code as extractors store it: the tag word in the machine's order.
std::vector<uint8_t> Blob(int32_t stored, uint32_t code, int32_t size) {
  // Bytes not written below stay zero: a size of 7 holds the count but no code. The size must not
  // be negative.
  std::vector<uint8_t> block(size_t(size), 0);
  if (size >= 4) memcpy(block.data(), &stored, 4);
  if (size >= 8) memcpy(block.data() + 4, &code, 4);
  return block;
}

TEST(ColumnCells, ContentBlobsChooseTheirPreviewByCode) {
  struct Case {
    int32_t stored;
    uint32_t code;
    int32_t size;
    PreviewKind kind;
  };
  // The stored count covers what follows its own four bytes: 4 + 8 fills a block of 12, while 9
  // would need 13.
  const Case cases[] = {
      {8, FrameworkTag("ARGB"), 12, PreviewKind::kImage},
      {8, FrameworkTag("JPG "), 12, PreviewKind::kImage},
      {8, FrameworkTag("BGRA"), 12, PreviewKind::kNone},
      {4, FrameworkTag("UTF8"), 8, PreviewKind::kText},
      {8, FrameworkTag("PCMM"), 12, PreviewKind::kAudio},
      {8, FrameworkTag("PCMX"), 12, PreviewKind::kNone},
      {8, FrameworkTag("MIDI"), 12, PreviewKind::kMidi},
      // Too short to hold a code, or a count beyond the block.
      {0, FrameworkTag("ARGB"), 4, PreviewKind::kNone},
      {3, FrameworkTag("ARGB"), 7, PreviewKind::kNone},
      {0, FrameworkTag("ARGB"), 8, PreviewKind::kNone},
      {9, FrameworkTag("ARGB"), 12, PreviewKind::kNone},
      {-4, FrameworkTag("ARGB"), 12, PreviewKind::kNone},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> block = Blob(c.stored, c.code, c.size);
    // std::hex sticks to the stream, so std::dec must come before the count and size.
    EXPECT_EQ(ContentPreviewKind(block.data(), int32_t(block.size())), c.kind)
        << std::hex << c.code << std::dec << " " << c.stored << "/" << c.size;
  }
  EXPECT_EQ(ContentPreviewKind(nullptr, 12), PreviewKind::kNone);
}

TEST(ColumnCells, CellsByColumnKind) {
  FileEntry entry{};
  entry.SetName("song.wav");
  entry.SetTypeText("Wave audio");
  entry.size = 2000;
  entry.file_count = 1234;
  struct Case {
    uint8_t kind;
    uint16_t tag_kind;
    uint32_t flags;
    CellKind cell;
    const char* text;
  };
  const Case cases[] = {
      {kHeaderName, 0, 0, CellKind::kName, "song.wav"},
      {kHeaderType, 0, 0, CellKind::kText, "Wave audio"},
      {kHeaderPath, 0, 0, CellKind::kText, ""},
      {kHeaderSize, 0, 0, CellKind::kSize, "2,000 B"},
      {kHeaderSize, 0, kEntryFolder, CellKind::kFolderSize, "2,000 B"},
      {kHeaderFiles, 0, 0, CellKind::kCount, "1,234"},
      {kHeaderInfo, 0, 0, CellKind::kInfo, ""},
      {kHeaderContent, 0, 0, CellKind::kText, ""},
      {kHeaderTag, kTagInt | kUnitDate, 0, CellKind::kDate, ""},
      {kHeaderTag, kTagText, 0, CellKind::kTag, ""},
      {99, 0, 0, CellKind::kText, ""},
  };
  for (const Case& c : cases) {
    FileHeader header;
    header.info_kind = c.kind;
    header.tag_kind = c.tag_kind;
    header.size_format = 4;
    header.use_commas = 1;
    header.bytes_suffix = 1;
    // Assigned rather than or-ed, since the entry is shared: the folder flag of one row must not
    // reach the next.
    entry.flags = c.flags;
    const ColumnCell cell = MakeColumnCell(entry, header);
    // The cast prints the uint8_t kind as a number, not a character.
    EXPECT_EQ(cell.kind, c.cell) << int(c.kind);
    EXPECT_STREQ(cell.text.Text(), c.text) << int(c.kind);
  }
}

}  // namespace
