/*
 * Draws a small file list off screen and compares it pixel by pixel with a stored PNG. The
 * columns, entries and preview blobs are built by hand from fixed values and handed to the rows by
 * pointer, so the entries must stay at their addresses while the window draws. The list is
 * rendered twice, because the thumbnail comes from a worker in between, and the second picture is
 * the one compared. With QUORL_UPDATE_GOLDEN set, the stored image is rewritten and the test ends
 * as skipped.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "extractors/previews/PreviewBlob.h"
#include "extractors/previews/PreviewWorker.h"
#include "extractors/previews/UIContentPreviews.h"
#include "filemanager/filelist/UIEditorPanel.h"
#include "filemanager/filelist/UIListCells.h"
#include "filemanager/filelist/UIListHeader.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/Folder.h"
#include "filemanager/model/FolderSettings.h"
#include "filemanager/model/PackedDate.h"
#include "tests/ui/support/ControlKit.h"

namespace {

// Builds an 8-byte header (tag, then width at byte 4 and height at byte 6) followed by four bytes
// per pixel, row by row. A 60 by 40 picture takes 8 + 9600 = 9608 bytes.
std::vector<uint8_t> Thumbnail(int32_t w, int32_t h) {
  std::vector<uint8_t> blob(8);
  std::memcpy(blob.data(), &kBlobArgb, 4);
  // One byte is written for each dimension and bytes 5 and 7 stay zero, so both must be below 256.
  blob[4] = uint8_t(w), blob[6] = uint8_t(h);
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++) {
      blob.push_back(uint8_t(x * 255 / w));
      blob.push_back(uint8_t(y * 255 / h));
      blob.push_back(0xa0);
      blob.push_back(0xff);
    }
  return blob;
}

std::vector<uint8_t> TextBlob(const char* text) {
  std::vector<uint8_t> blob(4);
  std::memcpy(blob.data(), &kBlobUtf8, 4);
  // The + 1 copies the terminating zero into the blob as well.
  blob.insert(blob.end(), text, text + std::strlen(text) + 1);
  return blob;
}

// Keeps an entry together with the record it points to. The entry holds a plain pointer; the
// record is owned here.
struct ListedFile {
  FileEntry entry;
  std::unique_ptr<FileRecord> record;
};

bool Near(uint32_t a, uint32_t b) {
  // Compares the four 8-bit channels one by one and allows a difference of 2: 0x10 against 0x12
  // passes, against 0x13 fails.
  for (int shift = 0; shift < 32; shift += 8)
    if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 2) return false;
  return true;
}

}  // namespace

// Name, Size, Modified and Content columns over a small folder: size bars,
// stripes, a folder still being counted, a thumbnail and a text preview.
TEST(FileListPicture, RenderMatchesTheGoldenImage) {
  // The entries outlive their rows, as a tab's entry array does.
  Folder folder("/fixture", nullptr);
  std::vector<std::unique_ptr<ListedFile>> files;
  ControlKit kit(480, 200);
  // The maxima equal the sizes of photo.jpg and Archive below, while notes at 900 bytes is 0.6 per
  // cent of the file maximum.
  folder.largest_file_size = 150000;
  folder.largest_folder_size = 2000000;
  folder.oldest_date = PackDateTime(2026, 1, 1, 0, 0, 0);
  FolderSettings settings;
  const uint8_t kinds[] = {kHeaderName, kHeaderSize, kHeaderModified, kHeaderContent};
  const int16_t widths[] = {110, 80, 130, 160};
  for (int i = 0; i < 4; i++) {
    // Made here rather than copied from the predefined columns, which exist
    // (with Name sorted) only once a folder store has been made in the
    // process: the picture is the same whatever ran before.
    auto* h = new FileHeader(kinds[i], 0, widths[i], nullptr, 1, 0, 0);
    settings.headers.AddItem(h);
    h->sub_format = kinds[i] == kHeaderSize ? kBarLinear : 0;
    h->size_format = 4;
    h->use_commas = 1;
    h->bytes_suffix = 0;
    h->date_format = 1;
    h->read_folder_sizes = 1;
    h->justification = kinds[i] == kHeaderSize ? 1 : 0;
  }
  auto* header = kit.Add(new UIListHeader(&settings), PRect(0, 0, 480, 20));
  for (int32_t i = 0; i < settings.headers.CountItems(); i++)
    header->AddColumn(settings.headers.ItemAt(i)->GetTitle(), settings.headers.ItemAt(i), -1);
  settings.headers.ItemAt(1)->sort = 1;

  struct Fixture {
    const char* name;
    uint32_t flags;
    uint64_t size;
    std::vector<uint8_t> content;
  };
  // The size of Music is all ones: this is the folder still being counted. Empty content means
  // that no blob is attached.
  const Fixture fixtures[] = {
      {"photo.jpg", 0, 150000, Thumbnail(60, 40)},
      {"notes [b].txt", 0, 900, TextBlob("Hello [b]x[/b][0x1234]\nsecond line")},
      {"Music", kEntryFolder, uint64_t(-1), {}},
      {"Archive", kEntryFolder, 2000000, {}},
  };
  float top = 20;
  for (const Fixture& f : fixtures) {
    auto file = std::make_unique<ListedFile>();
    file->entry = FileEntry{};
    file->entry.SetName(f.name);
    file->entry.flags = f.flags;
    file->entry.size = f.size;
    file->entry.modified = PackDateTime(2026, 3, 4, 10, 20, 0);
    // Set by hand rather than counted from the current date.
    file->entry.modified_days = 40;
    file->entry.owner = &folder;
    file->record = std::make_unique<FileRecord>(&folder, f.name);
    file->entry.record = file->record.get();
    if (!f.content.empty())
      file->record->SetBlobTag("Content", 0, f.content.data(), int32_t(f.content.size()));

    auto* row = new UIEditorPanel(nullptr, &file->entry, &settings.headers, nullptr);
    // The file is pushed at the end of the loop, so size() is the index of this row: the second
    // and fourth are striped.
    row->SetStriped(files.size() % 2 == 1);
    row->AddEntry(-1, f.name, settings.headers.ItemAt(0), kEntryRowColor, 0);
    const bool folder_row = f.flags & kEntryFolder;
    row->AddEditor(-1, new UISizeCell(kCellSize, folder_row, folder_row ? kRoleFolderSizeBar : kRoleFileSizeBar),
                   settings.headers.ItemAt(1));
    row->AddEditor(-1, new UIDateCell(1), settings.headers.ItemAt(2));
    // An entry without a preview gets an empty text cell, so the Content column is filled in all
    // rows.
    if (UIView* preview = MakeContentPreview(&file->entry))
      row->AddEditor(-1, preview, settings.headers.ItemAt(3));
    else
      row->AddEntry(-1, "", settings.headers.ItemAt(3), kEntryRowColor, 0);
    // Rows are 40 high below the 20 of the header: tops at 20, 60, 100 and 140, ending at 180 of
    // 200.
    kit.Add(row, PRect(0, top, 480, top + 40));
    top += 40;
    // Moving the pointer leaves the ListedFile where it is, so the address held by the row stays
    // good.
    files.push_back(std::move(file));
  }
  kit.window.InvalidateAll();
  kit.window.Render();
  // The thumbnail is made on the preview worker and posted back.
  PreviewWorker::WaitIdle();
  // Delivery must follow WaitIdle: a result the worker has not yet posted could not be picked up
  // here.
  kit.Posted();
  kit.window.InvalidateAll();
  kit.window.Render();
  const std::string rendered = kit.SavePng("filelist");

  const std::string golden = std::string(QUORL_TEST_DATA) + "/filelist.png";
  // Setting the variable is enough; its value is not read.
  if (std::getenv("QUORL_UPDATE_GOLDEN")) {
    ASSERT_TRUE(WritePng(kit.window.canvas, golden));
    GTEST_SKIP() << "golden image rewritten: " << golden;
  }
  PBitmap expected;
  ASSERT_TRUE(ReadPng(golden, expected)) << "cannot read " << golden;
  // The loops below index both pictures by the golden size, so unequal sizes must stop the test
  // first.
  ASSERT_EQ(expected.width, kit.window.canvas.width);
  ASSERT_EQ(expected.height, kit.window.canvas.height);
  int differing = 0;
  for (int y = 0; y < expected.height; y++)
    for (int x = 0; x < expected.width; x++)
      if (!Near(expected.PixelAt(x, y), kit.window.Pixel(x, y))) differing++;
  EXPECT_EQ(differing, 0) << "see " << rendered;
}
