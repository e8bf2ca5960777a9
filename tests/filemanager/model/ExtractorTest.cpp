/*
 * Drives extractors, which turn a file into a stored thumbnail or into metadata tags, from the
 * function that yields the raw result to the tags on a FileRecord. Small local functions play the
 * extractors, and each test wraps them in a descriptor carrying masks, a kind and options. Besides
 * the tags, a finished extraction leaves a signature, "_Vc" for content and "_Vm" for metadata,
 * and CheckRecord reports a record without "_Vm" as stale. The later tests cover saved settings,
 * mask matching and the store's choice of extractor. The fixture must set the documents folder
 * before settings are saved or loaded.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "ModelTempFolder.h"
#include "PrintPString.h"
#include "filemanager/model/Extractor.h"
#include "filemanager/model/FolderStore.h"
#include "framework/storage/PBuffer.h"

namespace {

// Stand-ins for the extractors that arrive later: a thumbnail maker, a
// metadata reader and a tag writer.
int32_t MakeThumbnail(const char*, void** blob, int32_t* length, const uint8_t* stop) {
  // The raw picture is an 8-byte header (4-byte code, then width and height as 16-bit values)
  // followed by 3 bytes per pixel: 8 + 64 * 48 * 3 = 9224 bytes. The thumbnail test uses that
  // total as its upper bound.
  const int16_t w = 64, h = 48;
  *length = 8 + w * h * 3;
  auto* bytes = static_cast<uint8_t*>(malloc(size_t(*length)));
  const int32_t code = 0x52474220;
  memcpy(bytes, &code, 4);
  memcpy(bytes + 4, &w, 2);
  memcpy(bytes + 6, &h, 2);
  for (int32_t i = 8; i < *length; i++) bytes[i] = uint8_t(i / 97);
  *blob = bytes;
  (void)stop;
  return 0;
}

// Points at the stop flag of the running test, so that StopWhileRunning can raise it in the middle
// of an extraction and still return a complete picture with a success code.
uint8_t* gStopDuring = nullptr;
int32_t StopWhileRunning(const char* path, void** blob, int32_t* length, const uint8_t* stop) {
  if (gStopDuring) *gStopDuring = 1;
  return MakeThumbnail(path, blob, length, stop);
}

// The array and the "Artist" text are both heap memory handed over through the out parameters;
// nothing here keeps a pointer to them. The three items cover an integer, a real and a string.
int32_t ReadMetadata(const char*, MetadataItem** items, int32_t* count) {
  *count = 3;
  *items = static_cast<MetadataItem*>(calloc(3, sizeof(MetadataItem)));
  (*items)[0].SetInteger("Bitrate", 320, 2);
  (*items)[1].SetDouble("Gain", -3.5, 3);
  (*items)[2].SetStringRef("Artist", strdup("Someone"), 1);
  return 0;
}

// The entry with null texts ends the list, as a descriptor carries only a pointer and no count.
// Tests that change options copy all three entries, terminator included, so this shared array
// keeps its defaults.
ExtractorOption gOptions[] = {
    {"VALUEEDIT;Height;64;512;1;10;%d;lines", "", 1, 1, 2, {.integer = 64}},
    {"CHECKBOX;Fast", "", 2, 0, 0, {.integer = 0}},
    {nullptr, nullptr, 0, 0, 0, {.integer = 0}},
};

// The function arrives as void*, so only `kind` tells which signature it has: kExtractorContent
// goes with the MakeThumbnail form and kExtractorMetadata with the ReadMetadata form. A mismatched
// pair would be called through the wrong type.
ExtractorDescriptor MakeDescriptor(const char* name, const char* masks, uint8_t kind, void* fn,
                                   ExtractorOption* options = nullptr) {
  return ExtractorDescriptor{name, nullptr, "", "", masks, kind, 0x10000, fn, options};
}

class ExtractorTest : public ::testing::Test {
 protected:
  void SetUp() override { SetQuorlDocumentsFolder(temp.MakeFolder("Documents/Quorl").c_str()); }
  // Runs before the members are destroyed, so the global setting is cleared while the temporary
  // folder still exists.
  void TearDown() override { SetQuorlDocumentsFolder(nullptr); }
  ModelTempFolder temp;
  Folder folder{"/media", nullptr};
};

TEST_F(ExtractorTest, ThumbnailIsStoredAsJpegWithSignature) {
  ExtractorDescriptor d = MakeDescriptor("Thumbs", "*.png;*.jpg", kExtractorContent,
                                         reinterpret_cast<void*>(MakeThumbnail), gOptions);
  EXPECT_EQ(ExtractorSignature(&d), 0x10001);
  FileRecord* record = folder.AddRecord("photo.JPG");
  uint8_t stop = 0;
  // A content extractor asked for metadata answers false; the kind is checked before the function
  // is used.
  EXPECT_FALSE(ExtractMetadataTags(&d, record, &stop));
  ASSERT_TRUE(ExtractContentTag(&d, record, &stop));
  FileTag* content = record->FindTag("Content");
  ASSERT_NE(content, nullptr);
  const int32_t n = content->BlobLength();
  ASSERT_GT(n, 8);
  EXPECT_LT(n, 9224);
  // The picture starts 4 bytes into the stored blob, which puts its code at 4, its width at 8 and
  // its height at 10. Width and height stay readable without decoding the JPEG.
  EXPECT_EQ(memcmp(content->value.blob + 4, " GPJ", 4), 0);  // 'JPG ' little-endian
  int16_t w, h;
  memcpy(&w, content->value.blob + 8, 2);
  memcpy(&h, content->value.blob + 10, 2);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  EXPECT_EQ(record->FindTag("_Vc")->value.integer, 0x10001);
  EXPECT_EQ(folder.dirty, 1);
}

// A JPEG that cannot be held whole is no thumbnail: the blob stays as it
// was and the caller fails the extraction instead of storing a cut picture.
TEST_F(ExtractorTest, ThumbnailThatCannotGrowIsRefusedWhole) {
  struct Case {
    int32_t limit;
    bool ok;
    const char* code;
  };
  // With 600 bytes or 1 byte allowed the JPEG does not fit, so both the raw code and the raw
  // length must still be there afterwards.
  const Case cases[] = {{INT32_MAX, true, " GPJ"}, {600, false, " BGR"}, {1, false, " BGR"}};
  for (const Case& c : cases) {
    void* blob = nullptr;
    int32_t length = 0;
    MakeThumbnail("", &blob, &length, nullptr);
    const int32_t raw = length;
    EXPECT_EQ(CompressThumbnail(blob, length, c.limit), c.ok) << c.limit;
    EXPECT_EQ(memcmp(blob, c.code, 4), 0) << c.limit;
    if (c.ok) {
      EXPECT_LT(length, raw);
    } else {
      EXPECT_EQ(length, raw);
    }
    // On success and on refusal alike, the caller owns whatever `blob` points to and releases it
    // with free.
    free(blob);
  }
}

TEST_F(ExtractorTest, TextContentTagIsKeptAndStopsLeaveNoContent) {
  ExtractorDescriptor d =
      MakeDescriptor("Thumbs", "*.png", kExtractorContent, reinterpret_cast<void*>(MakeThumbnail));
  FileRecord* texted = folder.AddRecord("a.png");
  // Text already stored under "Content" wins over the thumbnail, yet the extraction counts as done
  // and "_Vc" is written.
  texted->SetStringTag("Content", 0, "words");
  uint8_t stop = 0;
  ASSERT_TRUE(ExtractContentTag(&d, texted, &stop));
  EXPECT_STREQ(texted->FindTag("Content")->value.text, "words");
  EXPECT_NE(texted->FindTag("_Vc"), nullptr);

  ExtractorDescriptor stopping = MakeDescriptor("Thumbs", "*.png", kExtractorContent,
                                                reinterpret_cast<void*>(StopWhileRunning));
  FileRecord* record = folder.AddRecord("b.png");
  gStopDuring = &stop;
  // A stop is not a failure, so the result is true, but neither the picture nor the signature is
  // stored. A signature here would mark the unfinished work as complete.
  EXPECT_TRUE(ExtractContentTag(&stopping, record, &stop));
  gStopDuring = nullptr;
  EXPECT_EQ(record->FindTag("Content"), nullptr);
  EXPECT_EQ(record->FindTag("_Vc"), nullptr);
}

TEST_F(ExtractorTest, MetadataItemsBecomeTags) {
  ExtractorDescriptor d =
      MakeDescriptor("Audio", "*.wav", kExtractorMetadata, reinterpret_cast<void*>(ReadMetadata));
  FileRecord* record = folder.AddRecord("a.wav");
  uint8_t stop = 0;
  ASSERT_TRUE(ExtractMetadataTags(&d, record, &stop));
  EXPECT_EQ(record->FindTag("Bitrate")->value.integer, 320);
  EXPECT_EQ(record->FindTag("Gain")->value.real, -3.5);
  EXPECT_STREQ(record->FindTag("Artist")->value.text, "Someone");
  EXPECT_TRUE(record->FindTag("Artist")->kind & kTagExtracted);
  // This descriptor has no options and its signature is the plain 0x10000, whereas the thumbnail
  // test with gOptions gets 0x10001.
  EXPECT_EQ(record->FindTag("_Vm")->value.integer, 0x10000);
}

TEST_F(ExtractorTest, SettingsRoundTripAndUnknownOptionsAreDropped) {
  ExtractorOption options[3];
  memcpy(options, gOptions, sizeof(options));
  ExtractorDescriptor d =
      MakeDescriptor("Audio: wave", "*.wav", kExtractorMetadata, nullptr, options);
  d.masks = "*.wav;*.aif";
  options[0].value = 5;
  options[0].wide.integer = 128;
  SaveExtractorSettings(&d);

  ExtractorOption fresh[3];
  memcpy(fresh, gOptions, sizeof(fresh));
  // Saved options are matched by id, not by position: the file holds ids 1 and 2, so id 9 finds
  // nothing and 77 stays, while id 1 takes over 5 and 128.
  fresh[1].id = 9;  // an option the file does not know keeps its value
  fresh[1].value = 77;
  ExtractorDescriptor loaded =
      MakeDescriptor("Audio: wave", "*.wav", kExtractorMetadata, nullptr, fresh);
  LoadExtractorSettings(&loaded);
  EXPECT_STREQ(loaded.masks, "*.wav;*.aif");
  EXPECT_EQ(fresh[0].value, 5);
  EXPECT_EQ(fresh[0].wide.integer, 128);
  EXPECT_EQ(fresh[1].value, 77);
}

TEST_F(ExtractorTest, StoreFindsExtractorsAndChecksRecords) {
  ExtractorDescriptor descriptors[] = {
      MakeDescriptor("Audio", "*.wav", kExtractorMetadata, reinterpret_cast<void*>(ReadMetadata)),
      MakeDescriptor("Thumbs", "*.png", kExtractorContent, reinterpret_cast<void*>(MakeThumbnail)),
  };
  TList<ExtractorDescriptor> list;
  for (auto& d : descriptors) list.AddItem(&d);
  FolderStore store(temp.MakeFolder("cache").c_str(), true, &list);
  Folder* media = store.OpenFolder("/media");
  FileRecord* record = media->AddRecord("a.wav");
  record->recorded_size = 10;
  record->recorded_modified = 20;
  bool stale = false;
  EXPECT_EQ(media->CheckRecord("a.wav", 10, 20, &stale), record);
  EXPECT_TRUE(stale);  // no "_Vm" yet
  uint8_t stop = 0;
  ExtractMetadataTags(store.FindExtractor(record, true), record, &stop);
  media->CheckRecord("a.wav", 10, 20, &stale);
  EXPECT_FALSE(stale);
  // Only the size differs from the recorded 10, and that alone makes the record stale again
  // despite its signature.
  media->CheckRecord("a.wav", 11, 20, &stale);
  EXPECT_TRUE(stale);
  EXPECT_EQ(media->CheckRecord("b.wav", 10, 20, &stale), nullptr);
  EXPECT_TRUE(stale);
  store.ReleaseFolder(media);
}

// A name is matched against each ';'-separated mask as a wildcard, letters
// in either case: the usual "*.ext" masks and the others alike.
TEST(ExtractorMasks, NamesMatchTheirMasks) {
  struct Case {
    const char* masks;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"*.jpg;*.jpeg", "Photo.JPEG", true},
      {"*.jpg;*.jpeg", "photo.jpeg.txt", false},
      {"*.jpg", ".jpg", true},
      {"*.jpg", "jpg", false},
      {"*.tar.gz", "a.b.TAR.gz", true},
      {"img??.*;*.png", "img01.bmp", true},
      {"img??.*;*.png", "img1.bmp", false},
      {";;*.mid;", "song.MID", true},
      {"*.m?d", "song.mod", true},
      {"*", "anything", true},
      {"readme", "README", true},
      {"", "a", false},
  };
  for (const Case& c : cases) {
    ExtractorDescriptor d{};
    d.masks = c.masks;
    EXPECT_EQ(ExtractorMatchesName(&d, c.name), c.matches) << c.masks << " / " << c.name;
  }
}

// The store answers which extractor takes a file by its name's ending, and
// answers anew once masks change (as the extractor settings change them);
// a mask that is not an ending is matched as a wildcard.
TEST_F(ExtractorTest, StoreFindsExtractorsAsTheirMasksChange) {
  ExtractorDescriptor descriptors[] = {
      MakeDescriptor("Audio", "*.wav;*.tar.gz", kExtractorMetadata, nullptr),
      MakeDescriptor("Thumbs", "*.png", kExtractorContent, nullptr),
      MakeDescriptor("Both", "*.png;*.WAV", kExtractorMetadata, nullptr),
  };
  TList<ExtractorDescriptor> list;
  for (auto& d : descriptors) list.AddItem(&d);
  FolderStore store(temp.MakeFolder("cache").c_str(), true, &list);
  Folder* folder = store.OpenFolder("/media");
  // Reuses the record of a name already asked for, so a repeated question meets whatever was
  // remembered from the first one.
  auto found = [&](const char* name, bool metadata) -> std::string {
    FileRecord* record = folder->FindRecord(name);
    if (!record) record = folder->AddRecord(name);
    const ExtractorDescriptor* d = store.FindExtractor(record, metadata);
    return d ? d->name : "";
  };
  for (int round = 0; round < 2; round++) {  // the second from what was found
    // Both "Audio" and "Both" take .wav files as metadata extractors; the earlier one in the list
    // wins.
    EXPECT_EQ(found("a.WAV", true), "Audio");
    EXPECT_EQ(found("b.wav", false), "");
    EXPECT_EQ(found("c.png", true), "Both");
    EXPECT_EQ(found("c.png", false), "Thumbs");
    EXPECT_EQ(found("x.y.tar.GZ", true), "Audio");
    EXPECT_EQ(found("y.gz", true), "");
    EXPECT_EQ(found("wav", true), "");
  }
  SetExtractorMasks(&descriptors[0], PString("*.flac"));
  // The same record was answered with "Audio" twice before, so a remembered answer must not
  // outlive the mask change.
  EXPECT_EQ(found("a.WAV", true), "Both");
  EXPECT_EQ(found("d.flac", true), "Audio");
  SetExtractorMasks(&descriptors[1], PString("shot??.*"));
  EXPECT_EQ(found("shot01.jpg", false), "Thumbs");
  EXPECT_EQ(found("c.png", false), "");
  EXPECT_EQ(found("d.flac", true), "Audio");
  store.ReleaseFolder(folder);
}

}  // namespace
