/*
 * Builds small audio files, runs them through the metadata extractor and checks which items come
 * back, in what order and with what values. Each test makes a temporary folder, fills it with the
 * WAV and AIFF writers, hand-built bytes or command-line tools, and closes the file before an
 * Extracted object reads it by path. Extracted owns the returned items and answers lookups by
 * name, with marker values for absent ones. The MP3 tests also compare the numbers with a bare
 * copy of the same stream and with what other tools report.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "extractors/audio/AiffFile.h"
#include "extractors/audio/AudioDecoders.h"
#include "extractors/audio/AudioExtractors.h"
#include "extractors/audio/Mp3TrailingTags.h"
#include "extractors/audio/WavFile.h"
#include "framework/support/FourCC.h"
#include "tests/extractors/audio/Id3Support.h"

using namespace audio_test;

// The sanitizers' allocation hooks, where a sanitizer is linked.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             size_t),
                                                         void (*free_hook)(const volatile void*))
    __attribute__((weak));

namespace {

// The items of one extraction, in order.
struct Extracted {
  // The array is filled by the constructor and freed by the destructor, so objects are built in
  // place or held by pointer, not copied: two owners would free it twice.
  MetadataItem* items = nullptr;
  int32_t count = 0;
  // Starts at -1, the value a refused file also gives, so only a successful extraction reads as 0.
  int32_t result = -1;
  explicit Extracted(const std::string& path) {
    result = ExtractAudioMetadata(path.c_str(), &items, &count);
  }
  ~Extracted() { FreeMetadataItems(items, count); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; i++) names.push_back(items[i].name);
    return names;
  }
  // nth counts matches from 0. The && lowers it only when the name fits, so other items do not use
  // it up: with nth 1, the first match turns it to 0 and the second is returned.
  const MetadataItem* Find(const char* name, int nth = 0) const {
    for (int32_t i = 0; i < count; i++)
      if (strcmp(items[i].name, name) == 0 && nth-- == 0) return &items[i];
    return nullptr;
  }
  std::string Text(const char* name, int nth = 0) const {
    const MetadataItem* item = Find(name, nth);
    return item && (item->kind & 0xF) == 1 && item->value.text ? item->value.text : "<none>";
  }
  int64_t Integer(const char* name, int nth = 0) const {
    const MetadataItem* item = Find(name, nth);
    // -999 stands for both "no such item" and "not an integer". Tests also use it on purpose to
    // assert that an item is absent, so it must stay a value no expected item has.
    return item && (item->kind & 0xF) == 2 ? item->value.integer : -999;
  }
  double Real(const char* name) const {
    const MetadataItem* item = Find(name);
    return item && (item->kind & 0xF) == 3 ? item->value.real : -999;
  }
  int16_t Code(const char* name) const {
    const MetadataItem* item = Find(name);
    // The whole kind, flag bits included, for tests that check more than the type; -1 when the
    // item is missing.
    return item ? item->kind : -1;
  }
};

// The largest single request seen by the allocation hook since a test last set this to 0. It is
// atomic because the hook can run on any thread that allocates.
std::atomic<size_t> gLargestAllocation{0};

void NoteAllocation(const volatile void*, size_t size) {
  size_t seen = gLargestAllocation.load();
  // A failed exchange reloads seen with the current maximum, so the loop ends either by storing
  // this size or by finding that another thread stored one at least as large. The hook must not
  // allocate itself, or it would call itself again.
  while (size > seen && !gLargestAllocation.compare_exchange_weak(seen, size)) {
  }
}

// The install call takes a pair of hooks; frees do not matter for the maximum.
void NoteFree(const volatile void*) {}

// Packs {value, width} pairs as little-endian fields without padding: {20833, 4} becomes 61 51 00
// 00 in hex. Widths go up to 4, since shifting a 32-bit value by 32 or more is undefined.
std::vector<uint8_t> Le(std::initializer_list<std::pair<uint32_t, int>> fields) {
  std::vector<uint8_t> out;
  for (auto [value, width] : fields)
    for (int i = 0; i < width; i++) out.push_back(uint8_t(value >> (8 * i)));
  return out;
}

// Hangs a chunk under the file's RIFF chunk and marks its header and data as changed. The tests
// call it between WriteHeader and Finish, when the RIFF chunk exists. A failed ASSERT leaves only
// this helper, not the test that called it.
void AddChunk(WavFile& file, const char* id, const std::vector<uint8_t>& data) {
  AudioChunk* riff = file.ChunkAt(file.FindChunk("RIFF"));
  ASSERT_NE(riff, nullptr);
  AudioChunk* c = file.AddChunk(id, nullptr, int64_t(data.size()), riff, 0, data.data());
  ASSERT_NE(c, nullptr);
  c->header_dirty = c->data_dirty = 1;
}

// A broadcast extension chunk: 602 bytes of fixed fields, zero where nothing is set, then the
// coding history as free text to the chunk's end. The offsets are the format's own, so a field
// must be written at its place and not appended.
std::vector<uint8_t> Bext(uint16_t version, const std::string& description) {
  std::vector<uint8_t> d(602, 0);
  // Capped at the 256 bytes of the description field; a longer text would run into the originator
  // at 256.
  memcpy(&d[0], description.data(), std::min<size_t>(description.size(), 256));
  memcpy(&d[256], "Quorl", 5);
  memcpy(&d[288], "REF-1", 5);
  memcpy(&d[320], "2024-05-01", 10);
  memcpy(&d[330], "12:34:56", 8);
  // Only the low byte of the two-byte version is written, enough for the versions 0 and 2 used
  // here.
  d[346] = uint8_t(version);
  // The 64 UMID bytes count up from 0, so the text form must begin with 00010203 and have 128 hex
  // digits.
  for (int i = 0; i < 64; i++) d[348 + size_t(i)] = uint8_t(i);
  // Levels are signed hundredths: -2300 is shown as -23.000 LUFS, 700 as 7.000 LU and -150 as
  // -1.500 dBTP. They are copied in host byte order, which matches the file's on a little-endian
  // machine.
  const int16_t levels[5] = {-2300, 700, -150, -1800, -2000};
  memcpy(&d[412], levels, sizeof levels);
  const std::string history = "A=PCM,F=48000\r\n";
  d.insert(d.end(), history.begin(), history.end());
  return d;
}

}  // namespace

// One file carries every chunk at once, so the test also shows that items of the same name from
// different chunks stay apart and in file order.
TEST(AudioMetadata, WavChunksWrittenByOurWriter) {
  TempFolder dir;
  const std::string path = dir.File("sampler.wav");
  {
    // The inner scope ends the writer's life before the extractor opens the same path.
    WavFile file(path.c_str(), 1);
    ASSERT_EQ(file.WriteHeader(AudioFormat{kFormatPcm, 2, 16, 48000}), 0);
    // 4,800 frames of two samples each; at 48,000 frames a second that is the 0.1 second expected
    // as Duration.
    std::vector<int16_t> s(2 * 4800, 100);
    ASSERT_EQ(file.WriteFrames(s.data(), 4800), 0);
    // The sampler chunk's nine fixed fields. 20833 is one sample's length in nanoseconds at 48
    // kHz, 60 the root note, and 0x80000000 a fraction of 2^32, hence the pitch fraction 0.5. The
    // 1 is the loop count; no loop record follows it, and only the count is checked.
    AddChunk(file, "smpl",
             Le({{0, 4},
                 {0, 4},
                 {20833, 4},
                 {60, 4},
                 {0x80000000u, 4},
                 {0, 4},
                 {0, 4},
                 {1, 4},
                 {0, 4}}));
    // Fine tune and gain are signed bytes: -12 is stored as 244 and -3 as 253, and reading them as
    // unsigned would show those numbers. The eighth byte brings the seven fields to an even
    // length.
    AddChunk(file, "inst", {61, uint8_t(-12), uint8_t(-3), 10, 100, 1, 127, 0});
    float tempo = 120.0f;
    uint32_t tempo_bits;
    // The chunk stores the tempo as a 32-bit float; copying the bits lets Le write it like any
    // other integer, where a cast would store the number 120.
    memcpy(&tempo_bits, &tempo, 4);
    AddChunk(file, "acid",
             Le({{1, 4}, {62, 2}, {0, 2}, {0, 4}, {8, 4}, {4, 2}, {4, 2}, {tempo_bits, 4}}));
    // Three kinds of line in one description: plain text, a key with a value, and an equals sign
    // with no key before it. Only the second should also become an item of its own.
    AddChunk(file, "bext", Bext(2, "Line one\nkey=value\n=starts with equals"));
    ASSERT_EQ(file.SetText(FrameworkTag("INAM"), "Loop"), 0);
    ASSERT_EQ(file.SetText(FrameworkTag("ITRK"), "07 of 9"), 0);
    ASSERT_EQ(file.Finish(), 0);
  }
  Extracted x(path);
  ASSERT_EQ(x.result, 0);
  const std::vector<std::string> names = x.Names();
  // Guards the begin() + 6 below, which would run past the end of a shorter list.
  ASSERT_GE(names.size(), 6u);
  const std::vector<std::string> head(names.begin(), names.begin() + 6);
  // The stream's items come first and in this order, before anything from the chunks.
  EXPECT_EQ(head, (std::vector<std::string>{"Frames", "Sampling Rate", "Channels",
                                            "Bits Per Sample", "Duration", "Format"}));
  EXPECT_EQ(x.Integer("Frames"), 4800);
  // 194 is 0xC2: type 2, an integer, in the low four bits, with flag bits above it.
  EXPECT_EQ(x.Code("Sampling Rate"), 194);
  EXPECT_DOUBLE_EQ(x.Real("Duration"), 0.1);
  EXPECT_EQ(x.Text("Format"), "PCM");
  EXPECT_EQ(x.Integer("Sample Period nsec"), 20833);
  // Three chunks give this name, and nth follows the order in which they were added: smpl 60, inst
  // 61, acid 62.
  EXPECT_EQ(x.Integer("MIDI Root Note", 0), 60);
  EXPECT_EQ(x.Integer("Loop Count"), 1);
  EXPECT_NEAR(x.Real("MIDI Pitch Fraction"), 0.5, 1e-9);
  EXPECT_EQ(x.Integer("MIDI Root Note", 1), 61);
  EXPECT_EQ(x.Integer("Fine Tune"), -12);
  EXPECT_EQ(x.Integer("Gain"), -3);
  EXPECT_EQ(x.Integer("High Velocity"), 127);
  EXPECT_EQ(x.Integer("MIDI Root Note", 2), 62);
  EXPECT_EQ(x.Integer("Beats"), 8);
  EXPECT_DOUBLE_EQ(x.Real("Tempo"), 120.0);
  EXPECT_EQ(x.Text("Time Signature"), "4/4");
  // The description stays whole although one of its lines is also shown as the item "key"; a line
  // without an equals sign makes no item.
  EXPECT_EQ(x.Text("Description"), "Line one\nkey=value\n=starts with equals");
  EXPECT_EQ(x.Text("key"), "value");
  EXPECT_EQ(x.Find("Line one"), nullptr);
  EXPECT_EQ(x.Text("Originator"), "Quorl");
  EXPECT_EQ(x.Text("Reference"), "REF-1");
  EXPECT_EQ(x.Text("Date"), "2024-05-01");
  EXPECT_EQ(x.Text("Time"), "12:34:56");
  EXPECT_EQ(x.Integer("BWF Version"), 2);
  EXPECT_EQ(x.Text("Coding History"), "A=PCM,F=48000\r\n");
  EXPECT_EQ(x.Text("UMID").substr(0, 8), "00010203");
  EXPECT_EQ(x.Text("UMID").size(), 128u);
  EXPECT_EQ(x.Text("Loudness"), "-23.000 LUFS");
  EXPECT_EQ(x.Text("Loudness Range"), "7.000 LU");
  EXPECT_EQ(x.Text("Maximum True Peak Level"), "-1.500 dBTP");
  EXPECT_EQ(x.Text("Title"), "Loop");
  // The number is taken from the start of the text "07 of 9": the leading zero and the rest are
  // dropped.
  EXPECT_EQ(x.Integer("Track"), 7);
}

// Bext fills the UMID and the levels whatever the version, so their absence here can only come
// from the version field and not from empty data.
TEST(AudioMetadata, OlderBroadcastWaveHasNoUmidOrLoudness) {
  TempFolder dir;
  const std::string path = dir.File("v0.wav");
  {
    WavFile file(path.c_str(), 1);
    ASSERT_EQ(file.WriteHeader(AudioFormat{kFormatPcm, 1, 16, 8000}), 0);
    std::vector<int16_t> s(80, 1);
    ASSERT_EQ(file.WriteFrames(s.data(), 80), 0);
    AddChunk(file, "bext", Bext(0, "plain"));
    ASSERT_EQ(file.Finish(), 0);
  }
  Extracted x(path);
  ASSERT_EQ(x.result, 0);
  EXPECT_EQ(x.Integer("BWF Version"), 0);
  EXPECT_EQ(x.Find("UMID"), nullptr);
  EXPECT_EQ(x.Find("Loudness"), nullptr);
}

// The last case is a tag the table does not know, which must give a name and not null. STREQ
// compares the characters, not the pointers.
TEST(AudioMetadata, WaveFormatNames) {
  const struct {
    uint16_t tag;
    const char* name;
  } cases[] = {{0x0001, "PCM"},        {0x0003, "IEEE FLOAT"}, {0x0011, "DVI_ADPCM"},
               {0x0055, "MPEGLAYER3"}, {0xF1AC, "FLAC"},       {0x1234, "Unknown"}};
  for (const auto& c : cases) EXPECT_STREQ(WaveFormatName(c.tag), c.name) << c.tag;
}

TEST(AudioMetadata, Mp3WithoutTagGivesTheStreamItems) {
  TempFolder dir;
  const std::string path = dir.File("bare.mp3");
  // Without an ID3v2 tag and without the encoder's header frame, every item has to come from the
  // audio frames themselves.
  ASSERT_TRUE(MakeMp3(path, {"-id3v2_version", "0", "-write_xing", "0"}, 1.0, 2))
      << "ffmpeg is needed";
  Extracted x(path);
  ASSERT_EQ(x.result, 0);
  // The exact list, so an extra or missing item fails too. Duration comes last here, after Format,
  // unlike in the WAV list.
  EXPECT_EQ(x.Names(), (std::vector<std::string>{"Frames", "Sampling Rate", "Channels", "Bit Rate",
                                                 "Layer", "Format", "Duration"}));
  EXPECT_EQ(x.Integer("Sampling Rate"), 44100);
  EXPECT_EQ(x.Integer("Channels"), 2);
  EXPECT_EQ(x.Integer("Bit Rate"), 128000);
  EXPECT_EQ(x.Integer("Layer"), 3);
  EXPECT_EQ(x.Text("Format"), "MP3");
  // The decoder's frames cover the second of audio within one MP3 frame.
  EXPECT_NEAR(double(x.Integer("Frames")), 44100.0, 1152 * 2);
}

// Text goes in through a common tagger and comes back under the extractor's own names, with
// numbers where a number is expected: "09/12" gives track 9, without the total.
TEST(AudioMetadata, Mp3TagsFromFfmpeg) {
  TempFolder dir;
  const std::string path = dir.File("tagged.mp3");
  ASSERT_TRUE(MakeMp3(path, {"-id3v2_version",      "3",           "-metadata",
                             "title=Ünïcode Title", "-metadata",   "artist=Someone",
                             "-metadata",           "album=Album", "-metadata",
                             "album_artist=Band",   "-metadata",   "track=09/12",
                             "-metadata",           "date=2019",   "-metadata",
                             "genre=(31)",          "-metadata",   "composer=Writer",
                             "-metadata",           "disc=2"}))
      << "ffmpeg is needed";
  Extracted x(path);
  ASSERT_EQ(x.result, 0);
  EXPECT_EQ(x.Text("Title"), "Ünïcode Title");
  // The cast is needed because kind is a signed 16-bit value: 0x8001 has its top bit set and is
  // negative there, so a plain 0x8001 would never compare equal. The low bits still say text.
  EXPECT_EQ(x.Code("Title"), int16_t(0x8001));
  EXPECT_EQ(x.Text("Artist"), "Someone");
  EXPECT_EQ(x.Text("Album"), "Album");
  EXPECT_EQ(x.Text("Album artist"), "Band");
  EXPECT_EQ(x.Integer("Track"), 9);
  EXPECT_EQ(x.Code("Track"), int16_t(0x8002));
  EXPECT_EQ(x.Integer("Year"), 2019);
  // "(31)" is a reference into the numbered genre list and is shown as the name at 31.
  EXPECT_EQ(x.Text("Genre"), "Trance");
  EXPECT_EQ(x.Text("Composer"), "Writer");
  EXPECT_EQ(x.Text("Disc number"), "2");
}

TEST(AudioMetadata, Id3TextsConvertByTheirEncoding) {
  TempFolder dir;
  const std::string bare = dir.File("bare.mp3");
  ASSERT_TRUE(MakeMp3(bare, {"-id3v2_version", "0"})) << "ffmpeg is needed";
  Id3Builder v4;
  v4.version = 4;
  // The literals are split because a hex escape takes every hex digit after it: "\xDCber" would
  // swallow the b and the e. Texts with zero bytes are built with an explicit length, or they
  // would end at the first zero.
  v4.Text("TIT2", 0,
          "\xDC"
          "ber")  // Latin-1
      .Text("TPE1", 2,
            std::string("\x00\xC4\x00"
                        "b",
                        4))  // UTF-16BE
      .Text("TALB", 1,
            std::string("\xFE\xFF\x00\xD6\x00"
                        "c",
                        6))  // UTF-16, BOM big
      .Text("TRCK", 0, "09")
      .Frame("COMM", {1, 'd', 'e', 'u', 0xFF, 0xFE, 0, 0, 0xFF, 0xFE, 0xE9, 0, 0, 0});
  // The tag goes in front of a real stream, since the file still has to open as an MP3.
  std::vector<uint8_t> file = v4.Build();
  const std::vector<uint8_t> audio = ReadAll(bare);
  file.insert(file.end(), audio.begin(), audio.end());
  const std::string path = dir.File("encodings.mp3");
  WriteAll(path, file);
  Extracted x(path);
  ASSERT_EQ(x.result, 0);
  EXPECT_EQ(x.Text("Title"), "Über");
  EXPECT_EQ(x.Text("Artist"), "Äb");
  EXPECT_EQ(x.Text("Album"), "Öc");
  EXPECT_EQ(x.Integer("Track"), 9);
  // The comment frame holds encoding 1, the language "deu", an empty description (byte order mark
  // and a two-byte zero) and then the text with a mark of its own. Stopping at the first
  // terminator would show an empty comment.
  EXPECT_EQ(x.Text("Comment"), "é");
  EXPECT_EQ(x.Text("Language"), "deu");
}

TEST(AudioMetadata, Id3YearByTagVersion) {
  TempFolder dir;
  const std::string bare = dir.File("bare.mp3");
  ASSERT_TRUE(MakeMp3(bare, {"-id3v2_version", "0"})) << "ffmpeg is needed";
  const std::vector<uint8_t> audio = ReadAll(bare);
  // Which frame gives the year depends on the tag's version: with both present, version 4 takes
  // TDRC (2005) and version 3 takes TYER (1999). The original-release frames TDOR and TORY count
  // when neither is there. Of a full date only the year is kept, and -999 means that no Year item
  // exists.
  const struct {
    int version;
    std::vector<std::pair<std::string, std::string>> frames;
    int64_t year;
  } cases[] = {
      {4, {{"TDRC", "2019-05-01"}}, 2019},
      {4, {{"TYER", "1999"}, {"TDRC", "2005"}}, 2005},
      {4, {{"TDOR", "2001-02-03"}}, 2001},
      {4, {{"TORY", "1987"}}, 1987},
      {3, {{"TYER", "1999"}, {"TDRC", "2005"}}, 1999},
      {3, {{"TORY", "1975"}}, 1975},
      {3, {{"TIT2", "no year"}}, -999},
  };
  for (const auto& c : cases) {
    Id3Builder tag;
    // One file name serves all cases; each is written, read and checked before the next overwrites
    // it.
    tag.version = c.version;
    for (const auto& [id, text] : c.frames) tag.Text(id, 0, text);
    std::vector<uint8_t> file = tag.Build();
    file.insert(file.end(), audio.begin(), audio.end());
    const std::string path = dir.File("year.mp3");
    WriteAll(path, file);
    Extracted x(path);
    ASSERT_EQ(x.result, 0);
    EXPECT_EQ(x.Integer("Year"), c.year) << c.version << " " << c.frames[0].first;
  }
  // Files from ffmpeg: a version 4 tag carries the date as TDRC.
  const std::string v4 = dir.File("v4.mp3");
  ASSERT_TRUE(MakeMp3(v4, {"-id3v2_version", "4", "-metadata", "date=2019"}));
  EXPECT_EQ(Extracted(v4).Integer("Year"), 2019);
}

// Comment names become item names: known ones are mapped (ALBUMARTIST to "Album artist",
// TRACKNUMBER to "Track"), others are put in title case with spaces for underscores (MY_KEY to "My
// Key"), and COVERART is left out.
TEST(AudioMetadata, FlacCommentsAndStream) {
  TempFolder dir;
  const std::string path = dir.File("tagged.flac");
  RunTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=48000:duration=0.25", "-ac", "2",
                     "-sample_fmt", "s16", "-metadata", "ALBUMARTIST=b", "-metadata",
                     "DATE=2019-05-01", "-metadata", "ALBUM=Kept", path});
  // RunTool returns an empty string for a missing tool and can do so for a successful run too, so
  // the file itself shows whether the tool worked.
  ASSERT_FALSE(ReadAll(path).empty()) << "ffmpeg is needed";
  // Nothing checks this run directly; if it fails, the expectations for Track, My Key and Artist
  // below do.
  RunTool("metaflac", {"--set-tag=ARTISTS=a", "--set-tag=TRACKNUMBER=09", "--set-tag=COVERART=xyz",
                       "--set-tag=MY_KEY=mixed", path});
  Extracted x(path);
  ASSERT_EQ(x.result, 0);
  const std::vector<std::string> names = x.Names();
  ASSERT_GE(names.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
            (std::vector<std::string>{"Frames", "Sampling Rate", "Channels", "Bits Per Sample"}));
  // 0.25 second at 48,000 frames a second.
  EXPECT_EQ(x.Integer("Frames"), 12000);
  EXPECT_EQ(x.Integer("Channels"), 2);
  EXPECT_EQ(x.Integer("Bits Per Sample"), 16);
  EXPECT_EQ(x.Text("Format"), "FLAC");
  EXPECT_DOUBLE_EQ(x.Real("Duration"), 0.25);
  EXPECT_NE(x.Text("Vendor"), "<none>");
  EXPECT_EQ(x.Text("Album artist"), "b");
  // One DATE comment gives two items: the text as written and its year as a number.
  EXPECT_EQ(x.Text("Date"), "2019-05-01");
  EXPECT_EQ(x.Integer("Year"), 2019);
  EXPECT_EQ(x.Integer("Track"), 9);
  EXPECT_EQ(x.Text("Album"), "Kept");
  EXPECT_EQ(x.Text("My Key"), "mixed");
  EXPECT_EQ(x.Find("Coverart"), nullptr);
  // The pending ARTISTS value closes the comments, before Format and Duration.
  EXPECT_EQ(names[names.size() - 3], "Artist");
  EXPECT_EQ(x.Text("Artist"), "a");
}

// The Ogg names differ from the FLAC ones: ALBUMARTIST is only put in title case here,
// "Albumartist", while ISRC keeps its capitals. The stream items also have their own order, with
// Duration before Format.
TEST(AudioMetadata, OggComments) {
  TempFolder dir;
  const std::string path = dir.File("tagged.ogg");
  RunTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=44100:duration=0.5", "-c:a", "libvorbis",
                     "-metadata", "ALBUMARTIST=b", "-metadata", "ISRC=XYZ", "-metadata",
                     "TRACKNUMBER=09", "-metadata", "title=Song", path});
  ASSERT_FALSE(ReadAll(path).empty()) << "ffmpeg is needed";
  Extracted x(path);
  ASSERT_EQ(x.result, 0);
  const std::vector<std::string> names = x.Names();
  EXPECT_EQ(
      std::vector<std::string>(names.begin(), names.begin() + 5),
      (std::vector<std::string>{"Frames", "Sampling Rate", "Channels", "Duration", "Format"}));
  // 0.5 second at 44,100 frames a second; exact, so the padding of the last Vorbis packet must not
  // be counted.
  EXPECT_EQ(x.Integer("Frames"), 22050);
  EXPECT_EQ(x.Text("Format"), "OGG");
  EXPECT_EQ(x.Text("Albumartist"), "b");
  EXPECT_EQ(x.Text("ISRC"), "XYZ");
  EXPECT_EQ(x.Integer("Track"), 9);
  EXPECT_EQ(x.Text("Title"), "Song");
}

TEST(AudioMetadata, VariableRateMp3GivesItsAverageBitRate) {
  TempFolder dir;
  const std::string vbr = dir.File("vbr.mp3");
  // Mostly silence with a loud burst: frames of very different sizes.
  RunTool("ffmpeg",
          {"-v", "error", "-y", "-f", "lavfi", "-i", "anoisesrc=d=0.5:a=0.8,apad=pad_dur=4", "-c:a",
           "libmp3lame", "-q:a", "4", vbr});
  ASSERT_FALSE(ReadAll(vbr).empty()) << "ffmpeg is needed";
  // The same stream without the encoder's header: size over duration.
  const std::string bare = dir.File("bare.mp3");
  RunTool("ffmpeg", {"-v", "error", "-y", "-i", vbr, "-c:a", "copy", "-write_xing", "0", bare});
  ASSERT_FALSE(ReadAll(bare).empty());
  // Asks ffprobe for one value and prints it bare, without name or section. No output turns into 0
  // through atof, which the ASSERT_GT checks after each use catch.
  const auto probe = [](const std::string& path, const char* entry) {
    return atof(RunTool("ffprobe",
                        {"-v", "error", "-show_entries", entry, "-of", "default=nw=1:nk=1", path})
                    .c_str());
  };
  // With the header: the encoder's average, as the other tools report it.
  Extracted with_header(vbr);
  ASSERT_EQ(with_header.result, 0);
  const double average = probe(vbr, "format=bit_rate");
  ASSERT_GT(average, 0);
  EXPECT_NEAR(double(with_header.Integer("Bit Rate")), average, average * 0.03);
  // Without: the size over the true duration (the other tools guess the
  // duration from the first frames there).
  Extracted without(bare);
  ASSERT_EQ(without.result, 0);
  // The duration comes from the file that still has its header, because ffprobe would have to
  // guess it for the bare one.
  const double duration = probe(vbr, "format=duration");
  ASSERT_GT(duration, 0);
  // Bytes times 8 over seconds. The 3 percent allowance leaves room for the header frame and for
  // rounding in the duration.
  const double measured = double(ReadAll(bare).size()) * 8 / duration;
  EXPECT_NEAR(double(without.Integer("Bit Rate")), measured, measured * 0.03);
  // The burst comes first, so a rate taken from the opening frames would be far above the average;
  // this bound tells the two apart.
  EXPECT_LT(without.Integer("Bit Rate"), 100000) << "not the loud first frames' rate";
}

namespace {

using ByteList = std::vector<uint8_t>;

// Concatenates in the order given; empty parts add nothing, so optional pieces can be passed as
// empty lists.
ByteList Join(std::initializer_list<ByteList> parts) {
  ByteList out;
  for (const ByteList& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

void AddLe32(ByteList& out, uint32_t value) {
  for (int i = 0; i < 4; i++) out.push_back(uint8_t(value >> (8 * i)));
}

// Copies by the string's length and not up to a zero, so strings built with embedded zero bytes
// stay whole.
ByteList Text(const std::string& s) {
  return ByteList(s.begin(), s.end());
}

// Always 128 bytes: "TAG" and the title filled up with zeros to 127, then the genre byte. A title
// of more than 30 bytes would reach into the artist field.
ByteList Id3v1(const std::string& title) {
  ByteList tag = Text("TAG" + title);
  tag.resize(127, 0);
  tag.push_back(12);  // genre "Other"
  return tag;
}

// "LYRICSBEGIN", an IND and an LYR field, their size in six digits,
// "LYRICS200".
ByteList Lyrics3v2(const std::string& lyrics) {
  // Room for six digits and the terminator. The field's own length has five digits, so lyrics must
  // stay under 100,000 bytes.
  char size[8];
  snprintf(size, sizeof size, "%05zu", lyrics.size());
  const std::string body =
      "LYRICSBEGIN"
      "IND00002"
      "10"
      "LYR" +
      std::string(size) + lyrics;
  // This size counts from "LYRICSBEGIN" to the end of the last field, not its own six digits or
  // the end marker. For 26 bytes of lyrics it is 11 + 8 + 2 + 8 + 26 = 55, written "000055", and
  // the whole tag has 70 bytes.
  snprintf(size, sizeof size, "%06zu", body.size());
  return Text(body + size + "LYRICS200");
}

// This older form has no size at all, so its start can only be found by looking back for
// "LYRICSBEGIN".
ByteList Lyrics3v1(const std::string& lyrics) {
  return Text("LYRICSBEGIN" + lyrics + "LYRICSEND");
}

// An ID3v2.4 tag with its footer, as written after the audio.
ByteList Id3v2WithFooter(const ByteList& picture) {
  Id3Builder footed;
  footed.version = 4;
  // The header flag that announces a footer.
  footed.flags = 0x10;
  footed.Text("TIT2", 3, "At the end");
  // The 14 bytes before the image are the encoding, the type "image/jpeg" with its zero, picture
  // type 3 and an empty description; the length is explicit because of the zeros.
  if (!picture.empty())
    footed.Frame("APIC", Join({Text(std::string("\0image/jpeg\0\3\0", 14)), picture}));
  ByteList tag = footed.Build();
  // The footer mirrors the header with its letters reversed and the same four size bytes, so a
  // reader coming from the file's end can step back to the tag's start.
  const ByteList footer = {'3', 'D', 'I', 4, 0, 0x10, tag[6], tag[7], tag[8], tag[9]};
  return Join({tag, footer});
}

// The bytes with `bytes` written over them `from_end` bytes before their end.
ByteList Patched(ByteList b, size_t from_end, const ByteList& bytes) {
  // b is a copy, so the caller's tag stays intact for the other cases. The patch may be no longer
  // than from_end, or it would write past the end.
  std::copy(bytes.begin(), bytes.end(), b.end() - std::ptrdiff_t(from_end));
  return b;
}

// The bit rate in what mutagen-inspect printed ("... 128000 bps ..."), -1
// without one.
int64_t MutagenBitRate(const std::string& out) {
  const size_t bps = out.find(" bps");
  if (bps == std::string::npos) return -1;
  // Walks back from the last digit to the space before the number, so the text in front of it does
  // not matter.
  const size_t from = out.rfind(' ', bps - 1);
  return int64_t(atoll(out.c_str() + from + 1));
}

// ffprobe's bit rate of the audio stream, -1 without one.
int64_t ProbedBitRate(const std::string& path) {
  const std::string probed =
      RunTool("ffprobe", {"-v", "error", "-select_streams", "a", "-show_entries", "stream=bit_rate",
                          "-of", "default=nw=1:nk=1", path});
  // ffprobe prints a word where it knows no rate, and nothing when it fails. Both give -1: index 0
  // of an empty string is the zero character, which is no digit.
  return isdigit(static_cast<unsigned char>(probed[0])) ? atoll(probed.c_str()) : -1;
}

// Three seconds of stereo from ffmpeg, without tags.
ByteList ToolStream(const TempFolder& dir, const std::string& name,
                    const std::vector<std::string>& args) {
  // The caller's arguments go between the input format and the output options, so they must begin
  // with "-i" and the source and may then add encoder options. A failed run gives an empty list,
  // which the tests check for.
  const std::string path = dir.File(name);
  std::vector<std::string> all = {"-v", "error", "-y", "-f", "lavfi"};
  all.insert(all.end(), args.begin(), args.end());
  all.insert(all.end(), {"-ac", "2", "-c:a", "libmp3lame", "-id3v2_version", "0", path});
  RunTool("ffmpeg", all);
  return ReadAll(path);
}

const char kTone[] = "sine=frequency=440:sample_rate=44100:duration=3";

// The interpreter a script names on its first line ("#!/usr/bin/python3",
// or "#!/usr/bin/env python3" found on the path), empty without one.
std::string ShebangOf(const std::string& script) {
  std::ifstream in(script);
  std::string line;
  // rfind from position 0 can only match at the very start, so it is a prefix test that does not
  // search the whole line.
  if (!std::getline(in, line) || line.rfind("#!", 0) != 0) return std::string();
  std::istringstream words(line.substr(2));
  std::string word;
  if (!(words >> word)) return std::string();
  // A plain interpreter path is returned as it stands. For env, the next word that is not an
  // option is looked up on the path: "env -S python3" skips -S and finds python3.
  if (word != "env" && !(word.size() > 4 && word.compare(word.size() - 4, 4, "/env") == 0))
    return word;
  while (words >> word)
    if (word[0] != '-') return platform::FindProgram(word);
  return std::string();
}

}  // namespace

// Bytes in front of the first frame are no part of the audio: junk after
// the tag, or a second tag (taggers put a new one in front of an old one),
// however far they push the first frame. The rates are the other tools'.
TEST(AudioMetadata, Mp3BitRateCountsFromTheFirstFrameAfterEveryTag) {
  TempFolder dir;
  // Three kinds of stream: one rate without any header, one rate with an Info header, and a
  // variable rate with a Xing header.
  const ByteList cbr =
      ToolStream(dir, "cbr.mp3", {"-i", kTone, "-b:a", "224k", "-write_xing", "0"});
  const ByteList info = ToolStream(dir, "info.mp3", {"-i", kTone, "-b:a", "48k"});
  // Mostly silence with a loud burst, and the encoder's Xing header.
  const ByteList vbr =
      ToolStream(dir, "vbr.mp3", {"-i", "anoisesrc=d=0.5:a=0.8,apad=pad_dur=4", "-q:a", "4"});
  ASSERT_FALSE(cbr.empty() || info.empty() || vbr.empty()) << "ffmpeg is needed";
  // An MPEG-1 stereo frame has 4 header bytes and 32 of side information, so the encoder's marker
  // stands at 36. Checking it here makes sure that the cases really cover both kinds of header.
  ASSERT_EQ(std::string(info.begin() + 36, info.begin() + 40), "Info");
  ASSERT_EQ(std::string(vbr.begin() + 36, vbr.begin() + 40), "Xing");

  const std::vector<uint8_t> small = Id3Builder().Text("TIT2", 0, "Song").Build();
  const auto tag_with_picture = [](size_t bytes) {
    std::vector<uint8_t> picture = {0, 'i', 'm', 'a', 'g', 'e', '/', 'j', 'p', 'e', 'g', 0, 3, 0};
    // Picture bytes full of frame headers, none followed by another where
    // its frame ends (417 bytes on).
    static const uint8_t kHeader[4] = {0xFF, 0xFB, 0x90, 0x00};
    // The four-byte pattern repeats without a break. A frame starting at one header would end 417
    // bytes on, and 417 leaves 1 when divided by 4, so 0xFB stands there and not the 0xFF of a
    // next header.
    for (size_t i = 0; picture.size() < bytes; i++) picture.push_back(kHeader[i % 4]);
    return Id3Builder().Frame("APIC", picture).Build();
  };
  std::vector<uint8_t> junk(6000);
  // The values run from 0 to 250, so no byte is 0xFF and the junk itself can never look like the
  // start of a frame.
  for (size_t i = 0; i < junk.size(); i++) junk[i] = uint8_t(i * 7 % 251);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const ByteList* stream;
    int64_t stream_rate;  // of a stream of one rate; 0 for a variable one
  };
  // The tags vary in size, number and place, and the expected values come from the stream alone.
  const Case cases[] = {
      {"junk.mp3", Join({small, junk, cbr}), &cbr, 224000},
      {"second-tag.mp3", Join({small, tag_with_picture(20 << 10), cbr}), &cbr, 224000},
      {"second-tag-info.mp3", Join({small, tag_with_picture(20 << 10), info}), &info, 48000},
      {"second-tag-vbr.mp3", Join({small, tag_with_picture(50 << 10), vbr}), &vbr, 0},
      {"tag-junk-tag.mp3", Join({small, junk, tag_with_picture(5000), cbr}), &cbr, 224000},
      {"four-tags.mp3",
       Join({small, tag_with_picture(5000), small, junk, tag_with_picture(20 << 10), vbr}), &vbr,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    WriteAll(path, c.bytes);
    Extracted x(path);
    ASSERT_EQ(x.result, 0);
    // The bare stream's values, whatever is in front of it.
    const std::string bare_path = dir.File(std::string("bare-") + c.name);
    // The same bytes without anything in front, extracted by the same code: the frame count, the
    // rates and the duration must agree exactly.
    WriteAll(bare_path, *c.stream);
    const Extracted bare(bare_path);
    for (const char* name : {"Frames", "Sampling Rate", "Channels", "Bit Rate"})
      EXPECT_EQ(x.Integer(name), bare.Integer(name)) << name;
    EXPECT_EQ(x.Real("Duration"), bare.Real("Duration"));
    const int64_t ours = x.Integer("Bit Rate");
    if (c.stream_rate > 0) {
      EXPECT_EQ(ours, c.stream_rate);
      // ffprobe gives no stream rate behind a second tag.
      const int64_t probed = ProbedBitRate(path);
      if (probed >= 0) {
        EXPECT_EQ(ours, probed);
      }
    }
    // The tool is optional in this test: no output gives -1 and the comparison is left out. The 1
    // percent covers the tools' different rounding.
    const int64_t theirs = MutagenBitRate(RunTool("mutagen-inspect", {path}));
    if (theirs > 0) {
      EXPECT_NEAR(double(ours), double(theirs), double(theirs) * 0.01);
    }
  }
}

// Where the audio starts: past every tag, through junk, at the first of two
// frames in a row; no further than the search's bound past the last tag.
TEST(AudioMetadata, Mp3AudioStartsAtTheFirstConfirmedFrame) {
  TempFolder dir;
  std::vector<uint8_t> frame = {0xFF, 0xFB, 0x90, 0x00};  // 128 kbps, 44.1 kHz: 417 bytes
  frame.resize(417, 0);
  std::vector<uint8_t> frames;
  // Four frames back to back, so the first has a follower that confirms it.
  for (int i = 0; i < 4; i++) frames.insert(frames.end(), frame.begin(), frame.end());
  const std::vector<uint8_t> tag = Id3Builder().Text("TIT2", 0, "Song").Build();
  Id3Builder footed;
  footed.version = 4;
  footed.flags = 0x10;
  std::vector<uint8_t> v4 = footed.Text("TIT2", 3, "Song").Build();
  const std::vector<uint8_t> footer = {'3', 'D', 'I', 4, 0, 0x10, v4[6], v4[7], v4[8], v4[9]};
  v4.insert(v4.end(), footer.begin(), footer.end());
  // A lone header whose frame is followed by no other.
  std::vector<uint8_t> lone = frame;
  // The frame's 417 bytes are followed by 0x11 bytes, so no header stands where the next frame
  // should begin and this one must be passed over.
  lone.resize(600, 0x11);
  const auto junk = [](size_t n) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; i++) out[i] = uint8_t(i * 7 % 251);
    return out;
  };
  std::vector<uint8_t> claims = tag;
  // The first of the tag's four size bytes, seven bits each: 0x7F there alone means 127 * 2^21,
  // about 266 million bytes.
  claims[6] = 0x7F;  // 256 MB and more, past the file's end
  struct Case {
    const char* what;
    std::vector<std::vector<uint8_t>> parts;
    int64_t start;  // -1: none
  };
  // The bound is counted from the end of the last tag, so junk before a tag does not use it up: in
  // "junk, then a tag" the search finds the second tag and goes on behind it. A tag that claims
  // more than the file ends the search, even though good frames follow.
  const Case cases[] = {
      {"frames alone", {frames}, 0},
      {"after a tag", {tag, frames}, int64_t(tag.size())},
      {"after a tag with a footer", {v4, frames}, int64_t(v4.size())},
      {"after two tags", {tag, v4, frames}, int64_t(tag.size() + v4.size())},
      {"through junk after the tag", {tag, junk(6000), frames}, int64_t(tag.size() + 6000)},
      {"past a lone header", {tag, lone, frames}, int64_t(tag.size() + lone.size())},
      {"junk, then a tag", {tag, junk(3000), v4, frames}, int64_t(tag.size() + 3000 + v4.size())},
      {"junk beyond the bound", {tag, junk(size_t(kMp3JunkSearchBytes) + 10), frames}, -1},
      {"a tag past the end", {claims, frames}, -1},
      {"no frames", {tag, junk(5000)}, -1},
  };
  const std::string path = dir.File("start.mp3");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes;
    for (const auto& part : c.parts) bytes.insert(bytes.end(), part.begin(), part.end());
    WriteAll(path, bytes);
    const platform::FileHandle file = platform::OpenFile(path.c_str(), 0);
    // Without this stop, a file that could not be opened would give -1 and pass the cases that
    // expect no start.
    ASSERT_NE(file, platform::kInvalidFile);
    EXPECT_EQ(Mp3AudioStart(file), c.start);
    platform::CloseFile(file);
  }
}

// Tags written after the audio (APE with its cover art, Lyrics3, an ID3v2
// tag with its footer, ID3v1 last) are no part of the audio's size: the
// bit rate without an encoder's header is the other tools', and the
// average of a variable rate stays the bare stream's. A tag whose sizes
// lie is refused: the audio's size is then unknown and the first frame's
// rate stands, never one counted over a guess.
TEST(AudioMetadata, Mp3TagsAfterTheAudioAreNoPartOfIt) {
  if (const char* missing = MissingTool({"ffmpeg", "ffprobe", "mutagen-inspect"}))
    GTEST_SKIP() << missing << " is missing (bash scripts/install-deps.sh installs it)";
  TempFolder dir;
  const ByteList cbr =
      ToolStream(dir, "cbr.mp3", {"-i", kTone, "-b:a", "128k", "-write_xing", "0"});
  // Mostly silence with a loud burst.
  const ByteList vbr =
      ToolStream(dir, "vbr.mp3",
                 {"-i", "anoisesrc=d=0.5:a=0.8,apad=pad_dur=2.5", "-q:a", "4", "-write_xing", "0"});
  const std::string cover_path = dir.File("cover.jpg");
  // The noise keeps the JPEG from compressing well.
  RunTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=400x300", "-vf",
                     "noise=alls=30:allf=u", "-frames:v", "1", "-q:v", "4", cover_path});
  const ByteList cover = ReadAll(cover_path);
  ASSERT_FALSE(cbr.empty() || vbr.empty() || cover.empty()) << "ffmpeg is needed";
  // The size matters: 30,000 bytes counted as audio over three seconds would add 80,000 bits a
  // second, far too much to be lost in rounding.
  ASSERT_GT(cover.size(), 30000u) << "cover art of some 40 KB";

  // Returned by pointer because an Extracted must not be copied; the results serve as the baseline
  // for all cases.
  const auto bare = [&](const ByteList& stream, const char* name) {
    const std::string path = dir.File(name);
    WriteAll(path, stream);
    return std::make_unique<Extracted>(path);
  };
  const auto bare_cbr = bare(cbr, "bare-cbr.mp3");
  const auto bare_vbr = bare(vbr, "bare-vbr.mp3");
  // If the baseline were wrong, the comparisons below could agree on a wrong value.
  ASSERT_EQ(bare_cbr->Integer("Bit Rate"), 128000);
  ASSERT_GT(bare_vbr->Integer("Bit Rate"), 0);

  // A cover item is binary, hence the flag 2, and holds a file name, a zero and then the image.
  const ByteList ape =
      ApeTag({{"Title", Text("Song")},
              {"Artist", Text("Band")},
              {"Cover Art (Front)", Join({Text(std::string("cover.jpg\0", 10)), cover}), 2}});
  const ByteList ape_without_header = ApeTag({{"Title", Text("Song")}}, 2000, false);
  // ApeTag writes a header only for version 2000, so this tag has just its items and a footer.
  const ByteList ape_version1 = ApeTag({{"Title", Text("Song")}}, 1000);
  const ByteList lyrics2 = Lyrics3v2("[00:01]La la la\r\n[00:02]La");
  const ByteList v1 = Id3v1("Song");
  const ByteList footed = Id3v2WithFooter(cover);
  // The damaged tags: each lies about one size or marker. The APE footer's
  // version, size and item count, in bytes before the tag's end:
  constexpr size_t kApeVersion = 24, kApeSize = 20, kApeCount = 16;
  const auto le = [](uint32_t v) {
    ByteList b;
    AddLe32(b, v);
    return b;
  };
  const ByteList ape_too_large =
      Patched(ape, kApeSize, le(uint32_t(cbr.size() + ape.size() + 1000)));
  // The 32 header bytes are cut off, but the footer's flag still says that there is a header.
  const ByteList ape_lost_header(ape.begin() + 32, ape.end());
  // The tag has three items, so the fourth would have to be read out of the footer.
  const ByteList ape_too_many = Patched(ape, kApeCount, le(4));
  // The true size field is the tag's length less the 32-byte header; five less puts the start in
  // the middle of the first item.
  const ByteList ape_too_small = Patched(ape, kApeSize, le(uint32_t(ape.size() - 32 - 5)));
  const ByteList ape_version3 = Patched(ape_without_header, kApeVersion, le(3000));
  // 15 bytes before the end, behind 9 for "LYRICS200", the six size digits begin. "000055" becomes
  // "00x055" here and "001055" in the next tag.
  const ByteList lyrics_not_digits = Patched(lyrics2, 15, Text("00x0"));
  const ByteList lyrics_past_start = Patched(lyrics2, 15, Text("001"));  // 1,000 more
  const ByteList lyrics_without_begin = Text("LYRICSBEGON[00:01]La la la LYRICSEND");
  ByteList footer_claims = footed;
  footer_claims[footer_claims.size() - 4] = 0x7F;  // 256 MB and more
  ByteList footer_disagrees = footed;
  // Flips the lowest bit of the footer's size, so that header and footer differ by one byte in
  // length.
  footer_disagrees.back() ^= 1;
  ByteList stacked_v1;
  // The loop runs once more than the limit, which leaves one tag that is no longer taken off.
  for (int i = 0; i <= kMp3MaxTrailingTags; i++) stacked_v1 = Join({stacked_v1, v1});

  struct Case {
    const char* what;
    const ByteList* stream;
    ByteList trailer;
    size_t not_audio;  // bytes at the end that are known not to be audio
    bool damaged;
  };
  // Tags are taken off from the end inwards. Where an ID3v1 tag stands behind a damaged one, its
  // 128 bytes still count as not audio and the damaged tag stops the search there. Every damaged
  // case uses the stream of one rate, whose first frame already gives the right bit rate.
  const Case cases[] = {
      {"APE with cover art", &cbr, ape, ape.size(), false},
      {"APE before ID3v1", &cbr, Join({ape, v1}), ape.size() + 128, false},
      {"APE without header before ID3v1", &cbr, Join({ape_without_header, v1}),
       ape_without_header.size() + 128, false},
      {"APE version 1", &cbr, ape_version1, ape_version1.size(), false},
      {"Lyrics3v2 and ID3v1", &cbr, Join({lyrics2, v1}), lyrics2.size() + 128, false},
      {"Lyrics3v1 and ID3v1", &cbr, Join({Lyrics3v1("La la"), v1}), 11 + 5 + 9 + 128, false},
      {"ID3v2 with footer", &cbr, footed, footed.size(), false},
      {"all of them", &cbr, Join({footed, ape, lyrics2, v1}),
       footed.size() + ape.size() + lyrics2.size() + 128, false},
      {"VBR, APE", &vbr, ape, ape.size(), false},
      {"VBR, ID3v2 with footer, Lyrics3v2, ID3v1", &vbr, Join({footed, lyrics2, v1}),
       footed.size() + lyrics2.size() + 128, false},
      {"APE claiming more than the file", &cbr, ape_too_large, 0, true},
      {"APE whose header is gone", &cbr, Join({ape_lost_header, v1}), 128, true},
      {"APE claiming an item too many", &cbr, ape_too_many, 0, true},
      {"APE smaller than its items", &cbr, ape_too_small, 0, true},
      {"APE of an unknown version", &cbr, ape_version3, 0, true},
      {"Lyrics3v2 size not digits", &cbr, Join({lyrics_not_digits, v1}), 128, true},
      {"Lyrics3v2 size past its start", &cbr, Join({lyrics_past_start, v1}), 128, true},
      {"Lyrics3v1 without its start", &cbr, lyrics_without_begin, 0, true},
      {"ID3v2 footer claiming more than the file", &cbr, footer_claims, 0, true},
      {"ID3v2 footer unlike its header", &cbr, footer_disagrees, 0, true},
      {"more ID3v1 tags than are believed", &cbr, stacked_v1, 128 * size_t(kMp3MaxTrailingTags),
       true},
  };
  const std::string path = dir.File("trailing.mp3");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ByteList bytes = Join({*c.stream, c.trailer});
    const Mp3AudioEnd end = FindMp3AudioEnd(bytes.data(), int64_t(bytes.size()), 0);
    // Checks the search itself first, so a failure shows whether the end or the rate computed from
    // it is wrong.
    EXPECT_EQ(end.end, int64_t(bytes.size() - c.not_audio));
    EXPECT_EQ(end.damaged, c.damaged);

    WriteAll(path, bytes);
    Extracted x(path);
    ASSERT_EQ(x.result, 0);
    // The address tells which of the two streams the case uses and so which baseline applies.
    const Extracted& plain = c.stream == &cbr ? *bare_cbr : *bare_vbr;
    EXPECT_EQ(x.Integer("Frames"), plain.Integer("Frames"));
    EXPECT_EQ(x.Real("Duration"), plain.Real("Duration"));
    EXPECT_EQ(x.Integer("Bit Rate"), plain.Integer("Bit Rate"));
    // The variable stream has no header, and other tools estimate its rate from its first frames,
    // so only the constant one is compared with them.
    if (c.stream == &cbr) {
      EXPECT_EQ(x.Integer("Bit Rate"), ProbedBitRate(path));
      EXPECT_EQ(x.Integer("Bit Rate"), MutagenBitRate(RunTool("mutagen-inspect", {path})));
    }
  }

  // An APE tag with cover art as a tagger writes it onto a file with an
  // ID3v1 tag: mutagen's own, through the Python it is installed for.
  const std::string python = ShebangOf(platform::FindProgram("mutagen-inspect"));
  // The table above has already run by now; the skip leaves out only the tagger's part.
  if (python.empty() || access(python.c_str(), X_OK) != 0)
    GTEST_SKIP() << "no Python interpreter named by mutagen-inspect";
  const std::string tagged = dir.File("tagged.mp3");
  WriteAll(tagged, Join({cbr, v1}));
  platform::CapturedProcess tagger;
  // After -c the script's arguments start at 1: the file to tag, then the cover. The doubled
  // backslash reaches Python as \0, the zero between the file name and the image.
  ASSERT_EQ(
      tagger.Start(python, {"-c",
                            "import sys\n"
                            "from mutagen.apev2 import APEv2, APEValue, BINARY\n"
                            "t = APEv2()\n"
                            "t['Title'] = 'Song'\n"
                            "t['Artist'] = 'Band'\n"
                            "cover = open(sys.argv[2], 'rb').read()\n"
                            "t['Cover Art (Front)'] = APEValue(b'cover.jpg\\0' + cover, BINARY)\n"
                            "t.save(sys.argv[1])\n",
                            tagged, cover_path}),
      0);
  std::string output;
  const platform::CapturedRun run = tagger.Finish(60000, output);
  // The tool's output is shown on failure, since it holds Python's error text.
  ASSERT_TRUE(run.exited && run.exit_code == 0) << output;
  const ByteList bytes = ReadAll(tagged);
  ASSERT_GT(bytes.size(), cbr.size() + cover.size() + 128);
  // mutagen keeps the ID3v1 tag where it was and appends its own after it.
  EXPECT_EQ(std::string(bytes.begin() + std::ptrdiff_t(cbr.size()),
                        bytes.begin() + std::ptrdiff_t(cbr.size()) + 3),
            "TAG");
  EXPECT_EQ(std::string(bytes.end() - 32, bytes.end() - 24), "APETAGEX");
  // Here the APE tag is outermost, the reverse of the table's order, so the search must find an
  // ID3v1 tag again after taking off another kind.
  EXPECT_EQ(FindMp3AudioEnd(bytes.data(), int64_t(bytes.size()), 0).end, int64_t(cbr.size()));
  const Extracted x(tagged);
  ASSERT_EQ(x.result, 0);
  EXPECT_EQ(x.Integer("Bit Rate"), 128000);
  EXPECT_EQ(x.Integer("Bit Rate"), ProbedBitRate(tagged));
  EXPECT_EQ(x.Integer("Bit Rate"), MutagenBitRate(RunTool("mutagen-inspect", {tagged})));
  EXPECT_EQ(x.Real("Duration"), bare_cbr->Real("Duration"));
}

// A stream behind 64 KiB of junk or more, up to the search's bound, with
// or without a tag in front: the decoder opens at its first frame, so it
// shows the bare stream's values and the tag's texts, as mutagen does.
TEST(AudioMetadata, Mp3StreamFarBehindJunkShowsItsValuesAndTags) {
  // All three are required here, so the comparisons below need no check for a missing answer.
  if (const char* missing = MissingTool({"ffmpeg", "ffprobe", "mutagen-inspect"}))
    GTEST_SKIP() << missing << " is missing (bash scripts/install-deps.sh installs it)";
  TempFolder dir;
  // With the encoder's Info header.
  const ByteList stream = ToolStream(dir, "info.mp3", {"-i", kTone, "-b:a", "128k"});
  ASSERT_FALSE(stream.empty()) << "ffmpeg is needed";
  const std::string bare_path = dir.File("bare.mp3");
  WriteAll(bare_path, stream);
  const Extracted bare(bare_path);
  ASSERT_EQ(bare.Integer("Bit Rate"), 128000);
  ASSERT_EQ(bare.Integer("Bit Rate"), ProbedBitRate(bare_path));
  const ByteList tag = Id3Builder().Text("TIT2", 0, "Far").Text("TPE1", 0, "Away").Build();
  const auto junk = [](size_t n) {
    ByteList out(n);
    // Values up to 250 again, so the first 0xFF in the file belongs to the stream or the tag.
    for (size_t i = 0; i < n; i++) out[i] = uint8_t(i * 7 % 251);
    return out;
  };
  const std::string path = dir.File("junk.mp3");
  // Just under 64 KiB, exactly 64 KiB, well past it, and 4,096 bytes short of the search's bound.
  for (const size_t junk_bytes :
       {size_t(65530), size_t(65536), size_t(200000), size_t(kMp3JunkSearchBytes) - 4096}) {
    for (const bool tagged : {false, true}) {
      SCOPED_TRACE(std::to_string(junk_bytes) + (tagged ? " after a tag" : ""));
      WriteAll(path, Join({tagged ? tag : ByteList{}, junk(junk_bytes), stream}));
      const Extracted x(path);
      ASSERT_EQ(x.result, 0);
      for (const char* name : {"Frames", "Sampling Rate", "Channels", "Bit Rate", "Layer"})
        EXPECT_EQ(x.Integer(name), bare.Integer(name)) << name;
      EXPECT_EQ(x.Real("Duration"), bare.Real("Duration"));
      // mutagen rounds the Info header's count down.
      const std::string inspected = RunTool("mutagen-inspect", {path});
      EXPECT_NEAR(double(x.Integer("Bit Rate")), double(MutagenBitRate(inspected)), 128000 * 0.01);
      // The untagged run checks that no text is made up from the junk.
      EXPECT_EQ(x.Text("Title"), tagged ? "Far" : "<none>");
      EXPECT_EQ(x.Text("Artist"), tagged ? "Away" : "<none>");
      EXPECT_EQ(inspected.find("TIT2=Far") != std::string::npos, tagged);
      // The content extractor decodes it through the same decoder.
      void* blob = nullptr;
      int32_t size = 0;
      EXPECT_EQ(ExtractAudioContent(path.c_str(), &blob, &size, nullptr), 0);
      // The caller owns the content and frees it with free.
      free(blob);
    }
  }
}

// The same comments in small letters must give the same items as in capitals, so names are
// compared without regard to case.
TEST(AudioMetadata, CommentNamesInAnyCase) {
  TempFolder dir;
  for (const char* codec : {"libvorbis", "flac"}) {
    SCOPED_TRACE(codec);
    const std::string path = dir.File(codec[0] == 'f' ? "lower.flac" : "lower.ogg");
    RunTool("ffmpeg",
            {"-v", "error", "-y", "-f", "lavfi", "-i",
             "sine=frequency=440:sample_rate=44100:duration=0.25", "-c:a", codec, "-metadata",
             "tracknumber=07", "-metadata", "isrc=abc", "-metadata", "Date=2011", path});
    ASSERT_FALSE(ReadAll(path).empty()) << "ffmpeg is needed";
    // This is meant for the FLAC file; the Ogg branch below expects nothing from it.
    RunTool("metaflac", {"--set-tag=artists=Several", path});
    Extracted x(path);
    ASSERT_EQ(x.result, 0);
    EXPECT_EQ(x.Integer("Track"), 7);
    // A known name must not appear a second time as an item of its own.
    EXPECT_EQ(x.Find("Tracknumber"), nullptr);
    if (codec[0] == 'f') {
      EXPECT_EQ(x.Integer("Year"), 2011);
      EXPECT_EQ(x.Text("Artist"), "Several");
    } else {
      EXPECT_EQ(x.Text("ISRC"), "abc");
    }
  }
}

// The first half reads back a text set before the samples were written; the second checks that a
// file of the right extension but the wrong content is refused.
TEST(AudioMetadata, AiffTextsAndRefusals) {
  TempFolder dir;
  const std::string path = dir.File("named.aiff");
  {
    AiffFile file(path.c_str(), 1);
    ASSERT_EQ(file.WriteHeader(AudioFormat{kFormatPcm, 1, 16, 22050}, false), 0);
    ASSERT_EQ(file.SetText(FrameworkTag("INAM"), "Sixsix"), 0);
    std::vector<int16_t> s(2205, 0);
    ASSERT_EQ(file.WriteFrames(s.data(), 2205), 0);
  }
  Extracted x(path);
  ASSERT_EQ(x.result, 0);
  // The same INAM tag that a WAV file shows as "Title" is called "Name" here, and it follows the
  // stream's items.
  EXPECT_EQ(x.Names(), (std::vector<std::string>{"Frames", "Sampling Rate", "Channels",
                                                 "Bits Per Sample", "Duration", "Format", "Name"}));
  EXPECT_EQ(x.Text("Name"), "Sixsix");
  EXPECT_EQ(x.Text("Format"), "PCM");
  EXPECT_DOUBLE_EQ(x.Real("Duration"), 0.1);

  const std::string junk = dir.File("junk.flac");
  WriteAll(junk, std::vector<uint8_t>(3000, 'j'));
  Extracted none(junk);
  // A refused file gives -1 and no items, so the destructor has a count of 0 to work with.
  EXPECT_EQ(none.result, -1);
  EXPECT_EQ(none.count, 0);
}

TEST(AudioMetadata, FlacCueSheet) {
  TempFolder dir;
  const std::string path = dir.File("cd.flac");
  // 44,100 Hz, stereo and 16 bits are the CD's own format, which a CD cue sheet needs. Two seconds
  // leave room for a second track that starts at 00:01:00, one second in.
  RunTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=44100:duration=2", "-ac", "2", "-sample_fmt",
                     "s16", path});
  ASSERT_FALSE(ReadAll(path).empty()) << "ffmpeg is needed";
  const std::string cue = dir.File("cd.cue");
  const std::string sheet =
      "CATALOG 1234567890123\nFILE \"cd.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
      "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n";
  WriteAll(cue, std::vector<uint8_t>(sheet.begin(), sheet.end()));
  // If the import fails, the file has no cue sheet and the Catalog expectation below reports it.
  RunTool("metaflac", {"--import-cuesheet-from=" + cue, path});
  Extracted x(path);
  ASSERT_EQ(x.result, 0);
  EXPECT_EQ(x.Text("Catalog"), "1234567890123");
  EXPECT_EQ(x.Integer("IsCD"), 1);
  EXPECT_EQ(x.Integer("Tracks"), 3) << "two tracks and the lead-out";
}

// Version 4 text frames hold several values, each ending at its encoding's
// terminator: all of them are shown, joined by " / ". Version 3 has one.
TEST(AudioMetadata, Id3Version4ValuesAreJoined) {
  TempFolder dir;
  const std::string bare = dir.File("bare.mp3");
  ASSERT_TRUE(MakeMp3(bare, {"-id3v2_version", "0"})) << "ffmpeg is needed";
  const std::vector<uint8_t> audio = ReadAll(bare);
  struct Case {
    int version;
    std::string title;  // TIT2 body after the encoding byte
    uint8_t encoding;
    const char* expected;
  };
  // Lengths are explicit because the terminators are zero bytes. A terminator after the last value
  // adds no empty one: "One\0Two\0" still gives two. In UTF-16 the terminator is two bytes wide,
  // and with encoding 1 each value has its own byte order mark.
  const Case cases[] = {
      {4, std::string("One\0Two", 7), 0, "One / Two"},
      {4, std::string("One\0Two\0", 8), 3, "One / Two"},
      {4, std::string("A\0B\0C", 5), 3, "A / B / C"},
      {4, std::string("\xFF\xFEO\0\0\0\xFF\xFET\0", 10), 1, "O / T"},
      {4, std::string("\0O\0\0\0T", 6), 2, "O / T"},
      {4, "Single", 0, "Single"},
      {3, std::string("One\0Two", 7), 0, "One"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    Id3Builder tag;
    tag.version = c.version;
    tag.Text("TIT2", c.encoding, c.title).Text("TCON", 0, std::string("17\0Jazz", 7));
    std::vector<uint8_t> file = tag.Build();
    file.insert(file.end(), audio.begin(), audio.end());
    const std::string path = dir.File("values.mp3");
    WriteAll(path, file);
    Extracted x(path);
    ASSERT_EQ(x.result, 0);
    EXPECT_EQ(x.Text("Title"), c.expected);
    // In version 4 a bare number is a genre reference, so 17 becomes Rock. In version 3 only the
    // first value counts, and without parentheses "17" stays as written.
    EXPECT_EQ(x.Text("Genre"), c.version == 4 ? "Rock / Jazz" : "17");
  }
}

// A WAV whose data chunk comes before its format chunk is still measured.
// A compressed WAV (IMA ADPCM, as sox writes it) reports the frames its
// fact chunk counts, not the padding of its last block.
TEST(AudioMetadata, CompressedWavFramesAreTheFactChunks) {
  TempFolder dir;
  const std::string path = dir.File("ima.wav");
  RunTool("sox",
          {"-n", "-r", "8000", "-c", "1", "-e", "ima-adpcm", path, "synth", "0.3", "sine", "440"});
  ASSERT_FALSE(ReadAll(path).empty()) << "sox is needed";
  Extracted x(path);
  ASSERT_EQ(x.result, 0);
  // 0.3 second at 8,000 frames a second.
  EXPECT_EQ(x.Integer("Frames"), 2400);
  EXPECT_DOUBLE_EQ(x.Real("Duration"), 0.3);
}

// A tag header that claims far more than the file holds (154 MB in 73
// bytes) is refused before the decoding library sees it, which would
// allocate the claim.
TEST(AudioMetadata, Mp3TagClaimingMoreThanTheFileIsRefused) {
  TempFolder dir;
  // The size bytes carry seven bits each: 0x49 * 2^21 + 0x49 * 2^14 + 0x49 * 2^7 + 0x0B =
  // 154,297,483.
  std::vector<uint8_t> bytes = {'I', 'D', '3', 4, 0, 0, 0x49, 0x49, 0x49, 0x0B};
  bytes.resize(73, 0);
  const std::string path = dir.File("claims.mp3");
  WriteAll(path, bytes);
  // Under the sanitizers every allocation is seen, the library's too.
  const bool watched = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                       __sanitizer_install_malloc_and_free_hooks(NoteAllocation, NoteFree) != 0;
  // Reset after the hooks are in place, so that only what follows is measured. The hooks stay
  // installed for later tests, where they do no more than update this number.
  gLargestAllocation = 0;
  EXPECT_EQ(OpenAudioDecoder(kDecoderMp3, path.c_str()), nullptr);
  void* blob = nullptr;
  int32_t size = 0;
  // Either result is accepted here; what counts is that this path does not allocate the claimed
  // size either.
  if (ExtractAudioContent(path.c_str(), &blob, &size, nullptr) == 0) free(blob);
  Extracted x(path);
  EXPECT_EQ(x.Integer("Bit Rate"), -999);
  if (watched) {
    // 16 MiB is far above what a 73-byte file needs and far below the 154 MB claimed.
    EXPECT_LT(gLargestAllocation.load(), size_t(16) << 20);
  }
}

TEST(AudioMetadata, WavDataBeforeFormat) {
  TempFolder dir;
  // PCM, two channels, 8,000 Hz, 32,000 bytes a second, 4 bytes a frame, 16 bits. The frame count
  // can only be worked out once this is known: 3,200 data bytes over 4 are 800 frames.
  const std::vector<uint8_t> fmt = Le({{1, 2}, {2, 2}, {8000, 4}, {32000, 4}, {4, 2}, {16, 2}});
  std::vector<uint8_t> samples(4 * 800, 0);
  for (size_t i = 0; i < samples.size(); i++) samples[i] = uint8_t(i * 7);
  std::vector<uint8_t> file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  // Appends the four letters of the id, the size and the body. Both bodies used here are even, so
  // no pad byte is needed.
  const auto chunk = [&](const char* id, const std::vector<uint8_t>& body) {
    file.insert(file.end(), id, id + 4);
    const std::vector<uint8_t> size = Le({{uint32_t(body.size()), 4}});
    file.insert(file.end(), size.begin(), size.end());
    file.insert(file.end(), body.begin(), body.end());
  };
  chunk("data", samples);
  chunk("fmt ", fmt);
  // The RIFF size leaves out its own 8-byte header and is known only when all chunks are in, so it
  // is written over the zeros at offset 4 last.
  const std::vector<uint8_t> riff = Le({{uint32_t(file.size() - 8), 4}});
  std::copy(riff.begin(), riff.end(), file.begin() + 4);
  const std::string path = dir.File("late-format.wav");
  WriteAll(path, file);
  Extracted x(path);
  ASSERT_EQ(x.result, 0);
  EXPECT_EQ(x.Integer("Frames"), 800);
  EXPECT_EQ(x.Integer("Sampling Rate"), 8000);
  EXPECT_EQ(x.Integer("Channels"), 2);
  EXPECT_DOUBLE_EQ(x.Real("Duration"), 0.1);
}

// The stream items of WAV layouts beyond the plain one: an RF64 file, whose
// sizes stand in its ds64 chunk (a text list after the samples is found
// only by the 64-bit data size), and a sample format no decoder here reads,
// counted by its fact chunk.
TEST(AudioMetadata, WavLayoutsGiveTheirStreamItems) {
  TempFolder dir;
  // Like Le, but with 64-bit values: the ds64 fields are 8 bytes wide, and a 32-bit value cannot
  // be shifted that far.
  const auto le = [](std::initializer_list<std::pair<uint64_t, int>> fields) {
    std::vector<uint8_t> out;
    for (auto [value, width] : fields)
      for (int i = 0; i < width; i++) out.push_back(uint8_t(value >> (8 * i)));
    return out;
  };
  // The size is passed apart from the body, so that the data chunk can state 0xFFFFFFFF while
  // holding 3,200 bytes.
  const auto chunk = [](std::vector<uint8_t>& file, const char* id, uint32_t size,
                        const std::vector<uint8_t>& body) {
    file.insert(file.end(), id, id + 4);
    for (int i = 0; i < 4; i++) file.push_back(uint8_t(size >> (8 * i)));
    file.insert(file.end(), body.begin(), body.end());
    if (body.size() & 1) file.push_back(0);
  };
  // RF64: 800 stereo 16-bit frames at 8000 Hz, then a title.
  std::vector<uint8_t> rf64 = {'R', 'F', '6', '4', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E'};
  std::vector<uint8_t> info = {'I', 'N', 'F', 'O'};
  chunk(info, "INAM", 6, {'A', 'f', 't', 'e', 'r', 0});
  // Everything after the first 8 bytes: "WAVE", then ds64 (8 + 28), fmt (8 + 16), data (8 + 3,200)
  // and the list with its header.
  const uint64_t rf64_size = 4 + 36 + 24 + 8 + 3200 + 8 + info.size();
  // The file size, the data size, the frame count and an empty table of further sizes: three
  // 8-byte fields and one of 4 make 28 bytes.
  chunk(rf64, "ds64", 28, le({{rf64_size, 8}, {3200, 8}, {800, 8}, {0, 4}}));
  chunk(rf64, "fmt ", 16, le({{1, 2}, {2, 2}, {8000, 4}, {32000, 4}, {4, 2}, {16, 2}}));
  // 0xFFFFFFFF says that the true size stands in ds64. Taken at its word it would reach past the
  // file's end and hide the list that follows.
  chunk(rf64, "data", 0xFFFFFFFF, std::vector<uint8_t>(3200, 1));
  chunk(rf64, "LIST", uint32_t(info.size()), info);
  // Yamaha ADPCM, 4 bits a sample: 146432 frames at 8000 Hz.
  std::vector<uint8_t> yamaha = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  // The extended form of 18 bytes, whose last field says that no further format bytes follow.
  chunk(yamaha, "fmt ", 18, le({{0x20, 2}, {1, 2}, {8000, 4}, {4000, 4}, {1, 2}, {4, 2}, {0, 2}}));
  chunk(yamaha, "fact", 4, le({{146432, 4}}));
  // Two 4-bit samples to a byte give 73,216 bytes; 146,432 frames at 8,000 Hz last 18.304 seconds.
  chunk(yamaha, "data", 146432 / 2, std::vector<uint8_t>(146432 / 2, 0x17));
  const uint32_t riff = uint32_t(yamaha.size() - 8);
  for (int i = 0; i < 4; i++) yamaha[4 + size_t(i)] = uint8_t(riff >> (8 * i));
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    int64_t frames, rate, channels, bits;
    double duration;
    const char* format;
    const char* title;
  } cases[] = {
      {"rf64", rf64, 800, 8000, 2, 16, 0.1, "PCM", "After"},
      {"yamaha adpcm", yamaha, 146432, 8000, 1, 4, 18.304, "YAMAHA_ADPCM", "<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("layout.wav");
    WriteAll(path, c.bytes);
    Extracted x(path);
    ASSERT_EQ(x.result, 0);
    EXPECT_EQ(x.Integer("Frames"), c.frames);
    EXPECT_EQ(x.Integer("Sampling Rate"), c.rate);
    EXPECT_EQ(x.Integer("Channels"), c.channels);
    EXPECT_EQ(x.Integer("Bits Per Sample"), c.bits);
    EXPECT_DOUBLE_EQ(x.Real("Duration"), c.duration);
    EXPECT_EQ(x.Text("Format"), c.format);
    // The second file has no text list, so its title must be absent.
    EXPECT_EQ(x.Text("Title"), c.title);
  }
  // The RF64 file ffmpeg writes when asked to.
  const std::string written = dir.File("always.wav");
  RunTool("ffmpeg",
          {"-v", "error", "-y", "-f", "lavfi", "-i",
           "sine=frequency=440:sample_rate=22050:duration=0.5", "-rf64", "always", written});
  // The hand-built files have been checked by now, so only this last part depends on the tool.
  if (ReadAll(written).empty()) GTEST_SKIP() << "ffmpeg is needed for its RF64 file";
  Extracted x(written);
  ASSERT_EQ(x.result, 0);
  // 0.5 second at 22,050 frames a second.
  EXPECT_EQ(x.Integer("Frames"), 11025);
  EXPECT_EQ(x.Integer("Sampling Rate"), 22050);
  EXPECT_DOUBLE_EQ(x.Real("Duration"), 0.5);
}
