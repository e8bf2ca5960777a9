/*
 * Checks the table of built-in extractors and the way its entries are used: their order and
 * signatures, the option settings kept on disk, the tags made from metadata items, and concurrent
 * calls. An entry holds its function as an untyped pointer, so its kind decides how a caller may
 * cast it. Metadata functions return 0 and hand over an item block with its count, which the
 * caller frees. Some tests change descriptors or the documents folder, state that outlives a test,
 * and put it back at the end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "ExtractorFixtures.h"
#include "extractors/ExtractorRegistry.h"
#include "extractors/ImageExtractors.h"
#include "extractors/TextExtractors.h"
#include "filemanager/model/FolderStore.h"

namespace {

TEST(ExtractorRegistry, DescriptorsInOrderWithMasksAndVersions) {
  TList<ExtractorDescriptor> list;
  AppendBuiltInExtractors(list);
  // A signature is the version raised by option values: the image extractor's option starts at 1,
  // so 0x20000 gives 0x20001. Entries with equal numbers get nothing added.
  const struct {
    const char* name;
    uint8_t kind;
    int32_t version;
    int32_t signature;
    const char* first_mask;
  } expected[] = {
      {"Audio Extractor", kExtractorContent, 0x10000, 0x10001, "*.wav;"},
      {"Audio Metadata Extractor", kExtractorMetadata, 0x30000, 0x30000, "*.wav;"},
      {"MP3 Metadata Writer", kExtractorTagWriter, 0x10000, 0x10000, "*.mp3"},
      {"Image Extractor", kExtractorContent, 0x20000, 0x20001, "*.jpg;"},
      {"Image Metadata Extractor", kExtractorMetadata, 0x20000, 0x20000, "*.jpg;"},
      {"SVG Extractor", kExtractorContent, 0x10000, 0x10001, "*.svg"},
      {"SVG Metadata Extractor", kExtractorMetadata, 0x10000, 0x10000, "*.svg"},
      {"Text Extractor", kExtractorContent, 0x10000, 0x10001, "*.txt;"},
      {"Text Metadata Extractor", kExtractorMetadata, 0x10000, 0x10000, "*.txt;"},
      {"Video Extractor", kExtractorContent, 0x10000, 0x10002, "*.asf;"},
      {"Video Metadata Extractor", kExtractorMetadata, 0x10000, 0x10000, "*.asf;"},
  };
  // Stops the test on a different count, since the loop below indexes expected by the list's
  // positions.
  ASSERT_EQ(list.CountItems(), int32_t(std::size(expected)));
  for (int32_t i = 0; i < list.CountItems(); i++) {
    const ExtractorDescriptor* d = list.ItemAt(i);
    SCOPED_TRACE(d->name);
    EXPECT_STREQ(d->name, expected[i].name);
    EXPECT_EQ(d->kind, expected[i].kind);
    EXPECT_EQ(d->version, expected[i].version);
    EXPECT_EQ(ExtractorSignature(d), expected[i].signature);
    // Only the start of the mask list is compared; a trailing semicolon in the expected text also
    // proves that a separator follows the first mask.
    EXPECT_EQ(strncmp(d->masks, expected[i].first_mask, strlen(expected[i].first_mask)), 0);
    EXPECT_NE(d->extract, nullptr);
    // A display template is present exactly when the entry is a metadata extractor.
    EXPECT_EQ(d->display_template == nullptr, d->kind != kExtractorMetadata);
  }
  // Item 3 is the image extractor. The name matches in another case and through a mask other than
  // the first.
  EXPECT_TRUE(ExtractorMatchesName(list.ItemAt(3), "Photo.JPEG"));
  EXPECT_FALSE(ExtractorMatchesName(list.ItemAt(3), "notes.txt"));
}

TEST(ExtractorRegistry, OptionChangeRaisesTheVersionAndSettingsReload) {
  FixtureFolder folder;
  // Sends the settings to the fixture's folder, so that saving leaves the user's own documents
  // alone.
  SetQuorlDocumentsFolder(folder.Sub("Documents").c_str());
  ExtractorDescriptor* image = GetImageExtractors();
  ExtractorOption saved = image->options[0];
  // What the preferences page does for a changed value.
  image->options[0].wide.integer = 256;
  image->options[0].value++;
  // The signature follows the option's value counter, not its setting: 0x20000 plus 2, whatever
  // the 256 is.
  EXPECT_EQ(ExtractorSignature(image), 0x20002);
  SaveExtractorSettings(image);
  // Puts the old option back in memory first, so the 256 and the 2 checked below can only come
  // from the saved settings.
  image->options[0] = saved;
  LoadExtractorSettings(image);
  EXPECT_EQ(image->options[0].wide.integer, 256);
  EXPECT_EQ(image->options[0].value, 2);
  EXPECT_STREQ(image->masks, GetImageExtractors()[1].masks);
  image->options[0] = saved;
  SetQuorlDocumentsFolder(nullptr);
}

int32_t Failing(const char*, MetadataItem**, int32_t*) {
  return -1;
}

// Makes one item with the 0x8000 bit, one without text and one plain number. The cast keeps the
// bit pattern of 0x8001, which is above the int16_t range.
int32_t WritableItems(const char*, MetadataItem** items, int32_t* count) {
  MetadataItemArray array;
  array.Add()->SetString("Title", "A song", int16_t(0x8001));
  array.Add()->SetString("Nothing", nullptr, 1);
  array.Add()->SetInteger("Plain", 7, 2);
  return array.Detach(items, count);
}

TEST(ExtractorRegistry, ItemsBecomeTagsAndAFailureFallsThrough) {
  FixtureFolder files;
  files.Write("notes.txt", "one two\nthree\n");
  Folder folder{files.Sub("").c_str(), nullptr};
  FileRecord* record = folder.AddRecord("notes.txt");
  ExtractorDescriptor failing{"First", nullptr,
                              "",      "",
                              "*.txt", kExtractorMetadata,
                              0x10000, reinterpret_cast<void*>(&Failing),
                              nullptr};
  // The failing entry comes first, and the walk ends at the first one that returns true. Finding
  // the text extractor's tags therefore proves that -1 was reported as false and the next entry
  // was tried.
  const ExtractorDescriptor* walk[] = {&failing, &GetTextExtractors()[1]};
  uint8_t stop = 0;
  for (const ExtractorDescriptor* d : walk)
    if (ExtractMetadataTags(d, record, &stop)) break;
  ASSERT_NE(record->FindTag("Lines"), nullptr);
  EXPECT_EQ(record->FindTag("Lines")->value.integer, 2);
  EXPECT_EQ(record->FindTag("Words")->value.integer, 3);

  ExtractorDescriptor writable{"Tags",  nullptr,
                               "",      "",
                               "*.txt", kExtractorMetadata,
                               0x10000, reinterpret_cast<void*>(&WritableItems),
                               nullptr};
  ASSERT_TRUE(ExtractMetadataTags(&writable, record, &stop));
  // The 0x8000 bit comes out inverted in a tag: item kind 0x8001 gives 0x0801, while 2 gives
  // 0x8802. The item with null text leaves no tag.
  ASSERT_NE(record->FindTag("Title"), nullptr);
  // Ownership bits aside.
  EXPECT_EQ(record->FindTag("Title")->kind & 0xCC0F, 0x0801);
  EXPECT_EQ(record->FindTag("Plain")->kind & 0xCC0F, 0x8802);
  EXPECT_EQ(record->FindTag("Nothing"), nullptr);
}

TEST(MetadataItems, NamesAreCutAtCharacterBoundaries) {
  MetadataItem item;
  // A name holds at most 63 bytes before its terminator, so 70 letters are cut to 63.
  const std::string ascii(70, 'n');
  item.SetInteger(ascii.c_str(), 1, 2);
  EXPECT_EQ(strlen(item.name), 63u);
  // 62 ASCII bytes then a two-byte character: the character does not fit.
  const std::string wide = std::string(62, 'a') + "é";
  item.SetInteger(wide.c_str(), 1, 2);
  EXPECT_EQ(strlen(item.name), 62u);
  // 61 letters and the two-byte character make exactly 63 bytes, the longest name kept whole.
  const std::string exact = std::string(61, 'a') + "é";
  item.SetInteger(exact.c_str(), 1, 2);
  EXPECT_EQ(std::string(item.name), exact);
  item.SetString("Text", nullptr, 1);
  EXPECT_EQ(item.value.text, nullptr);

  MetadataItemArray array;
  for (int i = 0; i < 300; i++) array.Add()->SetString("n", "v", 1);
  // The items must still lie on a 32-byte boundary after 300 additions.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(array.Items()) % 32, 0u);
  MetadataItem* block;
  int32_t count;
  // Detach passes the block and its texts to the caller, who must release them with the same
  // count.
  ASSERT_EQ(array.Detach(&block, &count), 0);
  EXPECT_EQ(count, 300);
  EXPECT_STREQ(block[299].value.text, "v");
  FreeMetadataItems(block, count);
}

}  // namespace

namespace {

uint32_t Gradient(int x, int y) {
  // The top byte wraps from x = 32 on: 39 * 8 is 312, which leaves 56 after the shift.
  return uint32_t(x * 8) << 24 | uint32_t(y * 8) << 16 | 0x40FF;
}

}  // namespace

// Folder reading runs extractors on several workers at once: every built-in
// extractor over a mix of sound, damaged and foreign files, each worker in
// its own order.
TEST(ExtractorRegistry, SeveralWorkersOnMixedFiles) {
  FixtureFolder files;
  std::vector<std::string> paths;
  paths.push_back(files.Sub("photo.png"));
  ASSERT_TRUE(WriteImage(paths.back(), 40, 30, 4, Gradient));
  paths.push_back(files.Sub("photo.jpg"));
  ASSERT_TRUE(WriteImage(paths.back(), 40, 30, 3, Gradient));
  paths.push_back(files.Sub("tone.mp3"));
  ASSERT_EQ(RunTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=d=0.3", "-c:a",
                               "libmp3lame", "-metadata", "title=T", paths.back()}),
            0)
      << "ffmpeg is needed";
  paths.push_back(files.Sub("tone.wav"));
  ASSERT_EQ(
      RunTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=d=0.3", paths.back()}), 0);
  paths.push_back(files.Sub("clip.mp4"));
  ASSERT_EQ(
      RunTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:duration=1",
                         "-pix_fmt", "yuv420p", paths.back()}),
      0);
  paths.push_back(files.Write("notes.txt", "one two\nthree\n"));
  paths.push_back(
      files.Write("drawing.svg",
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2in\" "
                  "height=\"1in\"><rect width=\"100\" height=\"50\" fill=\"red\"/></svg>"));
  // Declares 2 rows of 8 pixels, but the data ends after two bytes.
  paths.push_back(
      files.Write("cut.hdr", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 8\n\x02\x02"));
  // The lengths are given because the text contains zero bytes. The literal is split after \x20,
  // as the A of AIFF would otherwise be read as another hex digit. COMM announces 18 bytes and
  // only 8 follow.
  paths.push_back(files.Write("odd.aiff", std::string("FORM\0\0\0\x20"
                                                      "AIFFCOMM\0\0\0\x12",
                                                      20) +
                                              std::string("\0\x01\0\0\0\x10\0\x28", 8)));
  // Chosen by its name alone, so the MP3 code gets a file without audio.
  paths.push_back(files.Write("text.mp3", "not audio at all"));

  TList<ExtractorDescriptor> list;
  // Filled before the threads start; the workers share the list and only read it.
  AppendBuiltInExtractors(list);
  std::atomic<int> calls{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; w++) {
    workers.emplace_back([&, w] {
      for (size_t n = 0; n < paths.size(); n++) {
        // With ten files, the four workers start at positions 0, 3, 6 and 9 and each goes once
        // round.
        const std::string& path = paths[(n + size_t(w) * 3) % paths.size()];
        for (int32_t i = 0; i < list.CountItems(); i++) {
          const ExtractorDescriptor* d = list.ItemAt(i);
          if (!ExtractorMatchesName(d, path.c_str())) continue;
          const uint8_t stop = 0;
          // Tag writers match neither branch, so they are neither called nor counted.
          if (d->kind == kExtractorContent) {
            void* blob = nullptr;
            int32_t size = 0;
            if (reinterpret_cast<ContentExtractFunction>(d->extract)(path.c_str(), &blob, &size,
                                                                     &stop) == 0)
              free(blob);
            // Counts failed calls too, as damaged files may be refused.
            calls++;
          } else if (d->kind == kExtractorMetadata) {
            MetadataItem* items = nullptr;
            int32_t count = 0;
            if (reinterpret_cast<MetadataExtractFunction>(d->extract)(path.c_str(), &items,
                                                                      &count) == 0)
              FreeMetadataItems(items, count);
            calls++;
          }
        }
      }
    });
  }
  // The threads use this function's locals by reference, so they must end before it returns. No
  // ASSERT stands between their start and this join, because an early return would destroy running
  // threads and terminate the program.
  for (auto& t : workers) t.join();
  // Keeps the test from passing with nothing run: 16 calls a worker equal a content and a metadata
  // call for eight of the ten files.
  EXPECT_GE(calls.load(), 4 * 16);
}
