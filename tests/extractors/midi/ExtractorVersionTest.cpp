// Each built-in extractor's version moves with what it extracts: the folder
// store keeps an extractor's values until its version changes, so values
// that change under an unchanged version stay wrong in every cache made
// before. The table below holds, for each extractor, its version and a
// digest of what it gives for a fixed fixture made here byte by byte; a
// change of values fails until the version is raised and the digest
// written again. This executable links every built-in extractor, the MIDI
// ones too.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "extractors/ExtractorRegistry.h"
#include "extractors/midi/MidiExtractors.h"
#include "filemanager/model/Extractor.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/Folder.h"
#include "filemanager/model/FolderStore.h"
#include "filemanager/model/MetadataItem.h"
#include "tests/extractors/audio/AudioFileSupport.h"
#include "tests/music/midifile/SmfFixtures.h"

namespace extractor_versions {

using Bytes = std::vector<uint8_t>;

void Le(Bytes& out, uint32_t value, int width) {
  for (int i = 0; i < width; i++) out.push_back(uint8_t(value >> (8 * i)));
}

// One second of 16-bit mono PCM at 8 kHz: a rising and falling ramp.
Bytes Wav() {
  Bytes samples;
  for (int32_t i = 0; i < 8000; i++) Le(samples, uint32_t(int16_t((i % 200 - 100) * 300)), 2);
  Bytes out = {'R', 'I', 'F', 'F'};
  Le(out, uint32_t(36 + samples.size()), 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Le(out, 16, 4);
  Le(out, 1, 2);      // PCM
  Le(out, 1, 2);      // channels
  Le(out, 8000, 4);   // frames a second
  Le(out, 16000, 4);  // bytes a second
  Le(out, 2, 2);
  Le(out, 16, 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  Le(out, uint32_t(samples.size()), 4);
  out.insert(out.end(), samples.begin(), samples.end());
  return out;
}

// A tag, 5,000 bytes of junk, then 40 silent frames of 128 kbps at 44.1 kHz
// (417 bytes each): the first frame lies more than 4 KB after the tag; an
// APE tag of a comment of 3,000 bytes after the last frame.
Bytes Mp3() {
  Bytes frames_text = {'T', 'I', 'T', '2', 0, 0, 0, 7, 0, 0, 0, 'D', 'i', 'g', 'e', 's', 't'};
  Bytes out = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, uint8_t(frames_text.size())};
  out.insert(out.end(), frames_text.begin(), frames_text.end());
  for (int32_t i = 0; i < 5000; i++) out.push_back(uint8_t(i * 7 % 251));
  for (int32_t f = 0; f < 40; f++) {
    out.insert(out.end(), {0xFF, 0xFB, 0x90, 0x00});
    out.resize(out.size() + 413, 0);
  }
  const Bytes ape = audio_test::ApeTag({{"Comment", Bytes(3000, 'x')}});
  out.insert(out.end(), ape.begin(), ape.end());
  return out;
}

void Delta(Bytes& out, uint32_t ticks) {
  uint8_t bytes[5];
  int n = 0;
  bytes[n++] = uint8_t(ticks & 0x7f);
  while (ticks >>= 7) bytes[n++] = uint8_t(0x80 | (ticks & 0x7f));
  while (n > 0) out.push_back(bytes[--n]);
}

// Timed in frames of a 25-frame time code, 40 ticks a frame: the chords of
// C, F, G and C major, a second each, with a marker.
Bytes Midi() {
  Bytes track;
  Delta(track, 0);
  track.insert(track.end(), {0xFF, 0x06, 4, 'V', 'e', 'r', 's'});
  for (const uint8_t root : {60, 65, 67, 60}) {
    const uint8_t keys[3] = {root, uint8_t(root + 4), uint8_t(root + 7)};
    for (uint8_t key : keys) {
      Delta(track, 0);
      track.insert(track.end(), {0x90, key, 100});
    }
    for (int i = 0; i < 3; i++) {
      Delta(track, i == 0 ? 1000 : 0);
      track.insert(track.end(), {0x80, keys[i], 0});
    }
  }
  Delta(track, 0);
  track.insert(track.end(), {0xFF, 0x2F, 0});
  return smf::Join({smf::Header(0, 1, 0xE728), smf::Chunk("MTrk", track)});
}

// Eight by six pixels of 8-bit RGB.
Bytes Pnm() {
  const std::string head = "P6\n8 6\n255\n";
  Bytes out(head.begin(), head.end());
  for (int32_t y = 0; y < 6; y++)
    for (int32_t x = 0; x < 8; x++) out.insert(out.end(), {uint8_t(x * 32), uint8_t(y * 40), 128});
  return out;
}

std::string Text(const char* text) {
  return text;
}

const std::map<std::string, Bytes>& Fixtures() {
  static const std::map<std::string, Bytes> fixtures = [] {
    std::map<std::string, Bytes> f;
    f["tone.wav"] = Wav();
    f["silence.mp3"] = Mp3();
    f["chords.mid"] = Midi();
    f["ramp.pnm"] = Pnm();
    const std::string svg = Text(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30\">"
        "<rect x=\"0\" y=\"0\" width=\"20\" height=\"30\" fill=\"#c03010\"/></svg>\n");
    f["box.svg"] = Bytes(svg.begin(), svg.end());
    const std::string text = Text("First line\nsecond line, with five words\n\nlast\n");
    f["notes.txt"] = Bytes(text.begin(), text.end());
    return f;
  }();
  return fixtures;
}

// FNV-1a, 64 bits.
struct Digest {
  uint64_t value = 0xcbf29ce484222325ull;
  void Add(const void* data, size_t n) {
    const auto* b = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; i++) value = (value ^ b[i]) * 0x100000001b3ull;
  }
};

// What the extractor gives for the file, as a digest; 0 when it gives
// nothing.
uint64_t DigestOf(const ExtractorDescriptor& d, const std::string& path) {
  Digest digest;
  if (d.kind == kExtractorMetadata) {
    MetadataItem* items = nullptr;
    int32_t count = 0;
    if (reinterpret_cast<MetadataExtractFunction>(d.extract)(path.c_str(), &items, &count) != 0)
      return 0;
    for (int32_t i = 0; i < count; i++) {
      const MetadataItem& item = items[i];
      digest.Add(item.name, strlen(item.name) + 1);
      digest.Add(&item.kind, sizeof item.kind);
      if ((item.kind & 0xF) == 1) {
        const char* text = item.value.text ? item.value.text : "";
        digest.Add(text, strlen(text) + 1);
      } else {
        digest.Add(&item.value.integer, sizeof item.value.integer);
      }
    }
    FreeMetadataItems(items, count);
    return digest.value;
  }
  void* blob = nullptr;
  int32_t size = 0;
  const uint8_t stop = 0;
  if (reinterpret_cast<ContentExtractFunction>(d.extract)(path.c_str(), &blob, &size, &stop) != 0)
    return 0;
  digest.Add(blob, size_t(size));
  free(blob);
  return digest.value;
}

struct Row {
  const char* extractor;
  const char* fixture;  // null: no digest (see below)
  int32_t version;
  uint64_t digest;
};

// The video extractors' values come from an outside program's report, so
// their digest would follow that program's release; the tag writer
// extracts nothing.
const Row kRows[] = {
    {"Audio Extractor", "tone.wav", 0x10000, 0x62fcb22d5f942094ull},
    {"Audio Metadata Extractor", "silence.mp3", 0x30000, 0xbda1d8c459567d10ull},
    {"MP3 Metadata Writer", nullptr, 0x10000, 0},
    {"Image Extractor", "ramp.pnm", 0x20000, 0x4eed035d7ed7eee8ull},
    {"Image Metadata Extractor", "ramp.pnm", 0x20000, 0x1cefa26dd03ad330ull},
    {"MIDI Extractor", "chords.mid", 0x30000, 0xf89a15d59935b440ull},
    {"MIDI Metadata Extractor", "chords.mid", 0x30000, 0xec7da2c517bbaa6eull},
    {"SVG Extractor", "box.svg", 0x10000, 0xa7ca879cabe11c5cull},
    {"SVG Metadata Extractor", "box.svg", 0x10000, 0x8feb0cdd723b66b7ull},
    {"Text Extractor", "notes.txt", 0x10000, 0xcb467b85aaa278c7ull},
    {"Text Metadata Extractor", "notes.txt", 0x10000, 0xbdbde1744893418full},
    {"Video Extractor", nullptr, 0x10000, 0},
    {"Video Metadata Extractor", nullptr, 0x10000, 0},
};

std::string Hex(uint64_t value) {
  char text[24];
  snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(value));
  return text;
}

TEST(ExtractorVersions, ValuesChangeOnlyWithTheVersion) {
  audio_test::TempFolder folder;
  for (const auto& [name, bytes] : Fixtures()) audio_test::WriteAll(folder.File(name), bytes);
  TList<ExtractorDescriptor> list;
  AppendBuiltInExtractors(list, GetMidiExtractors);
  ASSERT_EQ(list.CountItems(), int32_t(std::size(kRows)))
      << "every built-in extractor has its row here";
  for (int32_t i = 0; i < list.CountItems(); i++) {
    const ExtractorDescriptor& d = *list.ItemAt(i);
    const Row* row = nullptr;
    for (const Row& r : kRows)
      if (strcmp(r.extractor, d.name) == 0) row = &r;
    ASSERT_NE(row, nullptr) << d.name << " has no row: add one with its fixture and digest";
    if (d.version != row->version) {
      ADD_FAILURE() << d.name << ": version " << Hex(uint64_t(d.version)) << " where the table has "
                    << Hex(uint64_t(row->version))
                    << ": write the new version and the digest of its values into the table";
      continue;
    }
    if (row->fixture == nullptr) continue;
    const uint64_t digest = DigestOf(d, folder.File(row->fixture));
    EXPECT_NE(digest, 0u) << d.name << " extracts nothing from " << row->fixture;
    EXPECT_EQ(Hex(digest), Hex(row->digest))
        << d.name << " gives other values for " << row->fixture << " under the same version "
        << Hex(uint64_t(d.version))
        << ": raise the extractor's version, so that caches made by the earlier code are read "
           "again, and write the new version and digest into the table";
  }
}

// What the earlier revisions cached, in the folder store's files: after a
// restart of the store each record is out of date and extracted again,
// and the new values are what the store keeps from then on.
TEST(ExtractorVersions, ACacheOfAnEarlierRevisionIsExtractedAgain) {
  audio_test::TempFolder folder;
  const std::string files = folder.File("files");
  const std::string cache = folder.File("cache");
  for (const std::string& f : {files, cache, folder.File("Documents")})
    ASSERT_EQ(mkdir(f.c_str(), 0700), 0);
  SetQuorlDocumentsFolder(folder.File("Documents").c_str());
  struct Documents {
    ~Documents() { SetQuorlDocumentsFolder(nullptr); }
  } reset_at_end;
  for (const char* name : {"silence.mp3", "chords.mid"})
    audio_test::WriteAll(files + "/" + name, Fixtures().at(name));
  TList<ExtractorDescriptor> list;
  AppendBuiltInExtractors(list, GetMidiExtractors);
  constexpr uint16_t kSignatureKind = 0xc802;
  struct Case {
    const char* file;
    const char* item;
    double cached;      // what the earlier revision stored
    int32_t signature;  // the earlier revision's
    double now;
  };
  // The junk before the first frame was counted as audio; the time-code
  // file was timed as if its ticks were a quarter note's.
  const Case cases[] = {
      {"silence.mp3", "Bit Rate", 165000, 0x10000, 128000},
      {"chords.mid", "Duration", 48.0, 0x20000, 4.0},
  };
  // The value as a double, whatever the tag's storage.
  const auto value = [](FileRecord* record, const char* name) {
    FileTag* tag = record ? record->FindTag(name) : nullptr;
    if (!tag) return -999.0;
    return tag->Type() == kTagInt ? double(tag->value.integer) : tag->value.real;
  };
  {
    FolderStore store(cache.c_str(), true, &list);
    Folder* open = store.OpenFolder(files.c_str());
    for (const Case& c : cases) {
      FileRecord* record = open->AddRecord(c.file);
      record->recorded_size = 10;
      record->recorded_modified = 20;
      if (strcmp(c.item, "Bit Rate") == 0)
        record->SetIntTag(c.item, 0x8002, int64_t(c.cached));
      else
        record->SetDoubleTag(c.item, 0x8003, c.cached);
      record->SetIntTag("_Vm", kSignatureKind, c.signature);
      record->SetIntTag("_Vc", kSignatureKind, store.ExtractorSignature(record, false));
    }
    store.ReleaseFolder(open);
    store.Shutdown();
  }
  {
    FolderStore store(cache.c_str(), true, &list);
    Folder* open = store.OpenFolder(files.c_str());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.file);
      bool stale = false;
      FileRecord* record = open->CheckRecord(c.file, 10, 20, &stale);
      ASSERT_NE(record, nullptr);
      EXPECT_EQ(value(record, c.item), c.cached) << "read back from the store's files";
      EXPECT_TRUE(stale) << "the earlier revision's values are out of date";
      uint8_t stop = 0;
      ASSERT_TRUE(ExtractMetadataTags(store.FindExtractor(record, true), record, &stop));
      open->CheckRecord(c.file, 10, 20, &stale);
      EXPECT_FALSE(stale);
    }
    store.ReleaseFolder(open);
    store.Shutdown();
  }
  FolderStore store(cache.c_str(), true, &list);
  Folder* open = store.OpenFolder(files.c_str());
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(value(open->FindRecord(c.file), c.item), c.now) << c.file;
  store.ReleaseFolder(open);
  store.Shutdown();
}

}  // namespace extractor_versions
