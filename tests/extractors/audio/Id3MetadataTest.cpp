#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "extractors/audio/AudioExtractors.h"
#include "extractors/audio/Id3Tag.h"
#include "platform/FileAccess.h"
#include "tests/extractors/audio/Id3Support.h"

using namespace audio_test;

namespace {

// Every item of one extraction, one a line: code, name and value.
std::string Dump(const std::string& path) {
  MetadataItem* items = nullptr;
  int32_t count = 0;
  if (ExtractAudioMetadata(path.c_str(), &items, &count) != 0) return "<refused>";
  std::string out;
  for (int32_t i = 0; i < count; i++) {
    const MetadataItem& item = items[i];
    char value[64];
    std::string text;
    switch (item.kind & 0xF) {
      case 1:
        text = item.value.text ? item.value.text : "<null>";
        break;
      case 2:
        snprintf(value, sizeof value, "%lld", static_cast<long long>(item.value.integer));
        text = value;
        break;
      case 3:
        snprintf(value, sizeof value, "%.17g", item.value.real);
        text = value;
        break;
      default:
        text = "?";
    }
    snprintf(value, sizeof value, "%04X ", uint16_t(item.kind));
    out += value + std::string(item.name) + "=" + text + "\n";
  }
  FreeMetadataItems(items, count);
  return out;
}

std::vector<uint8_t> Raw(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

// A picture frame whose bytes hold every value, FF E0 pairs among them.
std::vector<uint8_t> Picture(size_t size) {
  std::vector<uint8_t> d = {0};
  const std::string mime = "image/jpeg";
  d.insert(d.end(), mime.begin(), mime.end());
  d.insert(d.end(), {0, 3, 'c', 'o', 'v', 'e', 'r', 0});
  for (size_t i = 0; d.size() < size; i++) d.push_back(uint8_t(i * 7 + (i >> 8)));
  return d;
}

// Undoes nothing: inserts a zero after every FF, as whole-tag
// unsynchronisation writes it.
std::vector<uint8_t> Unsynchronise(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out;
  for (uint8_t b : in) {
    out.push_back(b);
    if (b == 0xFF) out.push_back(0);
  }
  return out;
}

struct Fixture {
  const char* name;
  std::vector<uint8_t> tag;
  const char* items;  // the items after the stream's own
};

std::vector<Fixture> Fixtures() {
  std::vector<Fixture> fixtures;
  {
    // Every reported frame of version 3, with a large picture, private and
    // object frames between them and a title after the picture.
    Id3Builder b;
    b.Text("TPE1", 0, "Artist")
        .Text("TALB", 1,
              std::string("\xFF\xFE"
                          "A\0l\0b\0",
                          8))
        .Frame("APIC", Picture(200 << 10))
        .Frame("PRIV", Raw(std::string("owner\0data", 10)))
        .Frame("GEOB", Raw(std::string("\0application/x\0f\0d\0payload", 27)))
        .Text("TIT2", 0, "Late title")
        .Text("TPE2", 0, "Band")
        .Text("TCON", 0, "(31)")
        .Text("TRCK", 0, "09/12")
        .Text("TYER", 0, "1999")
        .Frame("COMM", Raw(std::string("\0engdesc\0The comment", 20)))
        .Text("TPOS", 0, "2/3")
        .Text("TCOM", 0, "Writer")
        .Text("TIT2", 0, "Second title");
    b.padding = 300;
    fixtures.push_back({"v3 with picture", b.Build(),
                        "8001 Title=Late title\n8001 Album=Alb\n8001 Album artist=Band\n"
                        "8001 Artist=Artist\n0001 Comment=The comment\n0001 Language=eng\n"
                        "8001 Composer=Writer\n8001 Disc number=2/3\n8001 Genre=Trance\n"
                        "8002 Track=9\n8002 Year=1999\n"});
  }
  {
    // Version 4: several values, per-frame unsynchronisation, a data
    // length indicator, a group id, a compressed frame, bare genre numbers.
    Id3Builder b;
    b.version = 4;
    b.Text("TIT2", 3, std::string("One\0Two\0", 8))
        .Frame("TPE1", {0, 'x', 0xFF, 0x00, 0xE0, 'y'}, 0, 0x02)
        .Frame("TALB", {0, 0, 0, 5, 0, 'A', 'l', 'b', 'm'}, 0, 0x01)
        .Frame("TPE2", {7, 0, 'G', 'r', 'p'}, 0, 0x40)
        .Frame("TCOM", {0, 0, 0, 9, 0x78, 0x9C, 1, 2, 3}, 0, 0x09)
        .Frame("APIC", Picture(5000))
        .Text("TCON", 0, std::string("31\0Rock\0(17)", 12))
        .Text("TRCK", 0, "7")
        .Text("TYER", 0, "1980")
        .Text("TDRC", 0, "2019-05-01")
        .Frame("COMM", {1, 'd', 'e', 'u', 0xFF, 0xFE, 0, 0, 0xFF, 0xFE, 0xE9, 0, 0, 0});
    fixtures.push_back({"v4 frame flags", b.Build(),
                        "8001 Title=One / Two\n8001 Album=Albm\n8001 Album artist=Grp\n"
                        "8001 Artist=x\u00FF\u00E0y\n0001 Comment=\u00E9\n0001 Language=deu\n"
                        "8001 Genre=Trance / Rock / Rock\n8002 Track=7\n"
                        "8002 Year=2019\n"});
  }
  {
    // Compressed frames, whose text is not read: no item rather than an
    // empty one, which would read as a field cleared.
    Id3Builder b;
    b.Frame("TIT2", {0x78, 0x9C, 0x63, 0x08, 0xC9, 0xC8, 0x2C, 0x06, 0x00}, 0, 0x80)
        .Text("TPE1", 0, "Plain")
        .Frame("TRCK", {0x78, 0x9C, 0x33, 0x04, 0x00}, 0, 0x80)
        .Frame("TCON", {0x78, 0x9C, 0x33, 0x04, 0x00}, 0, 0x80);
    fixtures.push_back({"v3 compressed", b.Build(), "8001 Artist=Plain\n"});
  }
  {
    Id3Builder b;
    b.version = 4;
    b.Frame("TIT2", {0, 0, 0, 5, 0x78, 0x9C, 0x63, 0x08, 0xC9, 0xC8, 0x2C, 0x06, 0x00}, 0, 0x09)
        .Text("TPE1", 0, "Plain")
        .Frame("TDRC", {0, 0, 0, 5, 0x78, 0x9C, 0x33, 0x04, 0x00}, 0, 0x09);
    fixtures.push_back({"v4 compressed", b.Build(), "8001 Artist=Plain\n"});
  }
  {
    // Version 3 unsynchronised as a whole, with an extended header.
    Id3Builder b;
    b.Text("TIT2", 0, "Caf\xE9 \xFF").Frame("APIC", Picture(3000)).Text("TPE1", 0, "\xFF\xFE");
    b.frames = Unsynchronise(b.frames);
    b.flags = 0xC0;
    b.extended = {0, 0, 0, 6, 0, 0, 0, 0, 0, 0};
    // The sizes stay those of the frames before the zeros went in.
    fixtures.push_back({"v3 unsynchronised", b.Build(),
                        "8001 Title=Caf\u00E9 \u00FF\n8001 Artist=\u00FF\u00FE\n"});
  }
  {
    // Version 4 with an extended header and padding of zeros.
    Id3Builder b;
    b.version = 4;
    b.flags = 0x40;
    b.extended = {0, 0, 0, 6, 1, 0};
    b.Text("TIT2", 3, "After the extended header").Text("TDOR", 0, "2001-02-03");
    b.padding = 100;
    fixtures.push_back({"v4 extended header", b.Build(),
                        "8001 Title=After the extended header\n8002 Year=2001\n"});
  }
  {
    // A frame whose size runs past the tag ends the frames.
    Id3Builder b;
    b.Text("TIT2", 0, "Kept").Text("TPE1", 0, "Also kept");
    b.Frame("TALB", Raw("Lost"));
    b.frames[b.frames.size() - 10] = 0x7F;
    b.Text("TCOM", 0, "After the damage");
    fixtures.push_back(
        {"size past the end", b.Build(), "8001 Title=Kept\n8001 Artist=Also kept\n"});
  }
  {
    // Frames of no bytes, and one after them.
    Id3Builder b;
    b.Frame("TIT2", {}).Frame("COMM", {}).Frame("TCON", {0}).Text("TPE1", 0, "After empty");
    fixtures.push_back(
        {"zero sizes", b.Build(), "8001 Title=\n8001 Artist=After empty\n8001 Genre=\n"});
  }
  {
    // A zero id ends the frames, whatever follows.
    Id3Builder b;
    b.Text("TIT2", 0, "Before");
    b.frames.insert(b.frames.end(), 10, 0);
    b.Text("TPE1", 0, "Hidden");
    fixtures.push_back({"zero id", b.Build(), "8001 Title=Before\n"});
  }
  {
    // A tag of version 2 is not read.
    Id3Builder b;
    b.version = 2;
    b.Text("TIT2", 0, "Old");
    fixtures.push_back({"version 2", b.Build(), ""});
  }
  return fixtures;
}

}  // namespace

// The items the metadata extractor reports for tags of every shape, pinned:
// faster reading must not change one of them. The stream's own items are
// those of the same audio without a tag.
TEST(Id3Metadata, ValuesOfEveryTagShapeArePinned) {
  TempFolder dir;
  const std::string bare = dir.File("bare.mp3");
  ASSERT_TRUE(MakeMp3(bare, {"-id3v2_version", "0"}, 0.5, 2)) << "ffmpeg is needed";
  const std::vector<uint8_t> audio = ReadAll(bare);
  const std::string stream = Dump(bare);
  ASSERT_NE(stream, "<refused>");
  for (const Fixture& f : Fixtures()) {
    SCOPED_TRACE(f.name);
    std::vector<uint8_t> file = f.tag;
    file.insert(file.end(), audio.begin(), audio.end());
    const std::string path = dir.File("tagged.mp3");
    WriteAll(path, file);
    const std::string all = Dump(path);
    ASSERT_EQ(all.substr(0, stream.size()), stream);
    EXPECT_EQ(all.substr(stream.size()), f.items);
  }
}

// Writing one text field through the tag writer keeps a large picture, and
// the frames around it, byte for byte in the file on disk.
TEST(Mp3Writer, LargePictureStaysByteForByte) {
  TempFolder dir;
  const std::string bare = dir.File("bare.mp3");
  ASSERT_TRUE(MakeMp3(bare, {"-id3v2_version", "0"})) << "ffmpeg is needed";
  const std::vector<uint8_t> audio = ReadAll(bare);
  for (int version : {3, 4}) {
    SCOPED_TRACE(version);
    Id3Builder b;
    b.version = version;
    const std::vector<uint8_t> picture = Picture(200 << 10);
    const std::vector<uint8_t> priv = Raw(std::string("owner\0\xFF\0\xFF\xE0", 10));
    b.Text("TIT2", 0, "Old").Frame("APIC", picture).Frame("PRIV", priv, 0, 0x40);
    std::vector<uint8_t> file = b.Build();
    file.insert(file.end(), audio.begin(), audio.end());
    const std::string path = dir.File("cover.mp3");
    WriteAll(path, file);

    MetadataItem title;
    title.SetStringRef("Title", "New", 1);
    ASSERT_EQ(WriteMp3Tags(path.c_str(), &title), 0);

    // The picture's frame as written: header, then the bytes unchanged.
    const std::vector<uint8_t> after = ReadAll(path);
    const std::string written(after.begin(), after.end());
    std::string frame = "APIC";
    const uint32_t n = uint32_t(picture.size());
    const std::vector<uint8_t> size =
        version == 4
            ? Syncsafe(n)
            : std::vector<uint8_t>{uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    frame.append(size.begin(), size.end());
    frame.append(2, '\0');
    frame.append(picture.begin(), picture.end());
    EXPECT_NE(written.find(frame), std::string::npos);
    EXPECT_NE(written.find(std::string("PRIV\0\0\0\x0a\0\x40", 10) +
                           std::string(priv.begin(), priv.end())),
              std::string::npos);
    // The audio follows the tag whole.
    ASSERT_GE(after.size(), audio.size());
    EXPECT_TRUE(std::equal(audio.begin(), audio.end(), after.end() - ptrdiff_t(audio.size())));
    auto tag = Id3Tag::Load(path.c_str());
    auto view = Id3Tag::ParseTextContent(Id3Tag::GetTitle(tag.get()));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(Id3Tag::TextToUtf8(view->encoding, view->text.data(), view->length), "New");
  }
}

// The stream's items of MP3s of constant and variable rates, with and
// without the encoder's header and with a trailing version 1 tag, pinned.
TEST(Id3Metadata, StreamValuesArePinned) {
  TempFolder dir;
  const std::string noise = "anoisesrc=d=0.5:a=0.8:seed=7,apad=pad_dur=1.5";
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* items;
    size_t junk = 0;  // bytes of junk put before the first frame
  } cases[] = {
      {"cbr",
       {"-i", "sine=frequency=440:sample_rate=22050:duration=1.3", "-c:a", "libmp3lame", "-b:a",
        "64k"},
       "0012 Frames=29952\n"
       "00C2 Sampling Rate=22050\n"
       "0012 Channels=1\n"
       // The rate of the frames, which the encoder's "Info" frame says
       // is one throughout, not one estimated from the file's size.
       "00D2 Bit Rate=64000\n"
       "0002 Layer=3\n"
       "0001 Format=MP3\n"
       "0043 Duration=1.3583673469387756\n"},
      {"cbr bare",
       {"-i", "sine=frequency=440:sample_rate=48000:duration=0.7", "-ac", "2", "-c:a", "libmp3lame",
        "-b:a", "192k", "-write_xing", "0"},
       "0012 Frames=35712\n"
       "00C2 Sampling Rate=48000\n"
       "0012 Channels=2\n"
       "00D2 Bit Rate=192000\n"
       "0002 Layer=3\n"
       "0001 Format=MP3\n"
       "0043 Duration=0.74399999999999999\n"},
      {"vbr",
       {"-i", noise, "-c:a", "libmp3lame", "-q:a", "4"},
       "0012 Frames=97920\n"
       "00C2 Sampling Rate=48000\n"
       "0012 Channels=1\n"
       "00D2 Bit Rate=46682\n"
       "0002 Layer=3\n"
       "0001 Format=MP3\n"
       "0043 Duration=2.04\n"},
      {"vbr bare",
       {"-i", noise, "-c:a", "libmp3lame", "-q:a", "4", "-write_xing", "0"},
       "0012 Frames=97920\n"
       "00C2 Sampling Rate=48000\n"
       "0012 Channels=1\n"
       "00D2 Bit Rate=45929\n"
       "0002 Layer=3\n"
       "0001 Format=MP3\n"
       "0043 Duration=2.04\n"},
      {"v1 trailer",
       {"-i", noise, "-c:a", "libmp3lame", "-q:a", "6", "-write_xing", "0", "-write_id3v1", "1",
        "-metadata", "title=One"},
       "0012 Frames=97920\n"
       "00C2 Sampling Rate=48000\n"
       "0012 Channels=1\n"
       "00D2 Bit Rate=41505\n"
       "0002 Layer=3\n"
       "0001 Format=MP3\n"
       "0043 Duration=2.04\n"},
      // The encoder's "Info" frame is written at the smallest rate that
      // holds it; the rate is the audio frames' after it.
      {"info 32k",
       {"-i", "sine=frequency=440:sample_rate=44100:duration=0.8", "-c:a", "libmp3lame", "-b:a",
        "32k"},
       "0012 Frames=36864\n"
       "00C2 Sampling Rate=44100\n"
       "0012 Channels=1\n"
       "00D2 Bit Rate=32000\n"
       "0002 Layer=3\n"
       "0001 Format=MP3\n"
       "0043 Duration=0.83591836734693881\n"},
      {"info 8k",
       {"-i", "sine=frequency=440:sample_rate=8000:duration=0.8", "-c:a", "libmp3lame", "-b:a",
        "8k"},
       "0012 Frames=8064\n"
       "00C2 Sampling Rate=8000\n"
       "0012 Channels=1\n"
       "00D2 Bit Rate=8000\n"
       "0002 Layer=3\n"
       "0001 Format=MP3\n"
       "0043 Duration=1.008\n"},
      {"info 40k",
       {"-i", "sine=frequency=440:sample_rate=44100:duration=0.8", "-c:a", "libmp3lame", "-b:a",
        "40k"},
       "0012 Frames=36864\n"
       "00C2 Sampling Rate=44100\n"
       "0012 Channels=1\n"
       "00D2 Bit Rate=40000\n"
       "0002 Layer=3\n"
       "0001 Format=MP3\n"
       "0043 Duration=0.83591836734693881\n"},
      // Junk before the first frame is no part of the audio's size.
      {"cbr after junk",
       {"-i", "sine=frequency=440:sample_rate=44100:duration=1", "-ac", "2", "-c:a", "libmp3lame",
        "-b:a", "128k", "-write_xing", "0"},
       "0012 Frames=46080\n"
       "00C2 Sampling Rate=44100\n"
       "0012 Channels=2\n"
       "00D2 Bit Rate=128000\n"
       "0002 Layer=3\n"
       "0001 Format=MP3\n"
       "0043 Duration=1.0448979591836736\n",
       768},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("stream.mp3");
    std::vector<std::string> args = {"-v", "error", "-y", "-f", "lavfi"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-id3v2_version", "0", path});
    audio_test::RunTool("ffmpeg", args);
    std::vector<uint8_t> bytes = ReadAll(path);
    ASSERT_FALSE(bytes.empty()) << "ffmpeg is needed";
    if (c.junk > 0) {
      std::vector<uint8_t> junk(c.junk);
      for (size_t i = 0; i < junk.size(); i++) junk[i] = uint8_t((i * 37) % 251);
      bytes.insert(bytes.begin(), junk.begin(), junk.end());
      WriteAll(path, bytes);
    }
    EXPECT_EQ(Dump(path), c.items);
  }
}

namespace {

// The frames of the metadata's ids as the whole tag holds them: the first
// of each id, in tag order, with id, flags and bytes.
const char* const kReported[] = {"TIT2", "TALB", "TPE2", "TPE1", "COMM", "TCOM", "TPOS",
                                 "TCON", "TRCK", "TDRC", "TDOR", "TORY", "TYER"};
constexpr int32_t kReportedCount = int32_t(sizeof kReported / sizeof kReported[0]);

std::string Describe(const Id3Tag* tag, bool only_reported) {
  if (!tag) return "<null>";
  std::string out = "extended " + std::to_string(tag->Header().extended_size) + "\n";
  std::vector<std::string> seen;
  for (const auto& f : tag->Frames()) {
    const std::string id(f->id, 4);
    if (only_reported) {
      bool reported = false;
      for (const char* r : kReported) reported = reported || id == r;
      if (!reported || std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
      seen.push_back(id);
    }
    char flags[16];
    snprintf(flags, sizeof flags, " %02X%02X v%d ", f->flags[0], f->flags[1], f->version);
    out += id + flags + std::to_string(f->size) + " " +
           std::string(f->data.begin(), f->data.end()) + "\n";
  }
  return out;
}

std::vector<uint8_t> Be(uint32_t v) {
  return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

}  // namespace

// The frames read for the metadata are the ones the whole tag holds, on
// damaged and unusual tags too; pictures are left out; such a tag is never
// written back.
TEST(Id3Metadata, ReportedFramesMatchTheWholeTagOnDamagedInput) {
  TempFolder dir;
  const std::vector<uint8_t> audio = {0xFF, 0xFB, 0x90, 0x64, 0, 0, 0, 0};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int frames;  // reported frames expected; -1 for no tag
  };
  std::vector<Case> cases;
  const auto add = [&](const char* name, const Id3Builder& b, int frames, size_t cut = 0) {
    std::vector<uint8_t> bytes = b.Build();
    bytes.insert(bytes.end(), audio.begin(), audio.end());
    if (cut) bytes.resize(std::min(bytes.size(), cut));
    cases.push_back({name, bytes, frames});
  };
  {
    Id3Builder b;
    b.Text("TIT2", 0, "a").Frame("APIC", Picture(200 << 10)).Text("TPE1", 0, "after");
    b.Text("TIT2", 0, "second title").Frame("GEOB", Raw("g")).Text("TYER", 0, "1999");
    add("picture between", b, 3);
    add("cut inside the picture", b, 1, 100000);
    add("cut inside a header after the picture", b, 1, 10 + 11 + 10 + (200 << 10) + 4);
  }
  {
    // Frame headers across the reader's block boundaries.
    Id3Builder b;
    b.Frame("PRIV", std::vector<uint8_t>(8192 - 10 - 10 - 5, 1)).Text("TIT2", 0, "x");
    b.Frame("PRIV", std::vector<uint8_t>(8000, 2)).Text("TALB", 0, std::string(9000, 'y'));
    b.Text("TPE1", 0, "z");
    add("block boundaries", b, 3);
  }
  {
    Id3Builder b;
    b.Text("TIT2", 0, "kept").Frame("APIC", Raw("pic"));
    b.frames[b.frames.size() - 3 - 10 + 4] = 0x7F;  // the picture's size past the tag
    b.Text("TPE1", 0, "lost");
    add("size past the end", b, 1);
  }
  {
    Id3Builder b;
    b.Text("TIT2", 0, "kept");
    b.frames.insert(b.frames.end(), {'T', 'P', 'E', '1'});
    const std::vector<uint8_t> huge = Be(0xFFFFFFFF);
    b.frames.insert(b.frames.end(), huge.begin(), huge.end());
    b.frames.insert(b.frames.end(), {0, 0, 0, 'x'});
    add("size of all ones", b, 1);
  }
  {
    Id3Builder b;
    b.Frame("TIT2", {}).Frame("APIC", {}).Frame("COMM", {}).Text("TCON", 0, "(3)");
    add("zero sizes", b, 3);
  }
  {
    Id3Builder b;
    b.Text("TIT2", 0, "title");
    add("cut inside the header", b, -1, 7);
    add("header alone", b, 0, 10);
    add("cut inside a frame header", b, 0, 15);
    add("cut inside a frame", b, 0, 22);
  }
  {
    Id3Builder b;
    b.flags = 0x40;  // an extended header of two bytes: less than its size field
    b.extended = {0, 0};
    add("extended header cut", b, 0, 12);
    Id3Builder far;
    far.flags = 0x40;
    far.extended = {0x7F, 0, 0, 0, 0, 0};
    far.Text("TIT2", 0, "never");
    add("extended header past the end", far, 0);
  }
  {
    // Per-frame unsynchronisation and a data length indicator (version
    // 4), the header's unsynchronisation flag set too.
    Id3Builder b;
    b.version = 4;
    b.flags = 0x80;
    b.Frame("TIT2", {0, 'a', 0xFF, 0, 0xE0}, 0, 0x02)
        .Frame("APIC", Picture(300), 0, 0x03)
        .Frame("TPE1", {0, 0, 0, 2, 0, 'b'}, 0, 0x01);
    add("version 4 unsynchronised frames", b, 2);
  }
  {
    // Version 3 unsynchronised as a whole: read whole, sizes after the
    // zeros are undone.
    Id3Builder b;
    b.flags = 0x80;
    b.Text("TIT2", 0, "\xFF\xE0").Frame("APIC", Picture(500)).Text("TPE1", 0, "after");
    b.frames = Unsynchronise(b.frames);
    add("version 3 unsynchronised", b, 2);
  }
  {
    Id3Builder two;
    two.version = 2;
    two.Text("TIT2", 0, "x");
    add("version 2", two, -1);
    Id3Builder five;
    five.version = 5;
    add("version 5", five, -1);
  }
  {
    // A tag said to be larger than any tag read.
    std::vector<uint8_t> bytes = {'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
    bytes.insert(bytes.end(), audio.begin(), audio.end());
    cases.push_back({"too large", bytes, -1});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("damaged.mp3");
    WriteAll(path, c.bytes);
    const auto whole = Id3Tag::Load(path.c_str());
    const platform::FileHandle file = platform::OpenFile(path.c_str(), 0);
    ASSERT_NE(file, platform::kInvalidFile);
    auto some = Id3Tag::LoadFrames(file, kReported, kReportedCount);
    platform::CloseFile(file);
    EXPECT_EQ(Describe(some.get(), false), Describe(whole.get(), true));
    if (c.frames < 0) {
      EXPECT_EQ(some, nullptr);
      continue;
    }
    ASSERT_NE(some, nullptr);
    EXPECT_EQ(int(some->Frames().size()), c.frames);
    EXPECT_TRUE(some->Partial());
    EXPECT_EQ(Id3Tag::GetPicture(some.get()), nullptr);
    // Saved, it would lose the frames it left out: refused, the file kept.
    Id3Tag::SetTitle("new", kId3Latin1, some.get());
    EXPECT_EQ(Id3Tag::Save(path.c_str(), some.get()), -1);
    EXPECT_EQ(ReadAll(path), c.bytes);
  }
}
