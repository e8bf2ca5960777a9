/*
 * Checks Id3Tag on hand-built tags: how frames load, what a save or a removal writes, and how
 * texts, genres, comments and pictures convert. Id3Builder makes the bytes, which go straight to
 * the loader through FromBytes or are joined with kAudio and written into a TempFolder. The save
 * tests load a file, change a frame in memory, save, and compare the raw result with offsets
 * worked out from frame lengths. Those offsets count 10 header bytes per frame and 2048 bytes of
 * padding after a save, so a change to either needs new numbers here.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "extractors/audio/Id3Tag.h"
#include "framework/storage/Unprivileged.h"
#include "tests/extractors/audio/Id3Support.h"

using namespace audio_test;

namespace {

// A null frame gives an empty string, so a missing frame fails the comparison with its expected id
// instead of crashing the test. The length is given because the id is taken as exactly four
// characters.
std::string Id(const Id3Frame* f) {
  return f ? std::string(f->id, 4) : std::string();
}

// Callers often pass a temporary from Build(), which is gone once the statement ends, so the
// returned tag has to hold its own copy of the frame data.
std::unique_ptr<Id3Tag> FromBytes(const std::vector<uint8_t>& b) {
  return Id3Tag::LoadFromBuffer(b.data(), int64_t(b.size()));
}

// These 13 bytes are compared and not decoded. The tail counts up, so a copy that is shifted or
// cut short does not compare equal.
const std::vector<uint8_t> kAudio = {0xFF, 0xFB, 0x90, 0x64, 1, 2, 3, 4, 5, 6, 7, 8, 9};

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(Id3Tag, VersionsAndFrameListBounds) {
  Id3Builder v2;
  // Apart from the version byte this is the same layout as a version 3 tag, so the refusal rests
  // on that byte.
  v2.version = 2;
  v2.Text("TIT2", 0, "x");
  EXPECT_EQ(FromBytes(v2.Build()), nullptr) << "version 2 is refused";

  Id3Builder exact;
  exact.Text("TIT2", 0, "Title").Text("TPE1", 0, "Artist");
  auto tag = FromBytes(exact.Build());
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->Frames().size(), 2u) << "frames that fill the tag exactly all load";
  EXPECT_EQ(Id(Id3Tag::GetArtist(tag.get())), "TPE1");

  Id3Builder padding_only;
  padding_only.padding = 100;
  tag = FromBytes(padding_only.Build());
  ASSERT_NE(tag, nullptr);
  EXPECT_TRUE(tag->Frames().empty());

  // A frame whose size runs past the tag ends the list; the ones before stay.
  Id3Builder past;
  past.Text("TIT2", 0, "ok");
  // The size field 0 0 0x10 0 declares 4096 bytes while 2 follow, so TALB cannot fit and is
  // dropped.
  past.frames.insert(past.frames.end(), {'T', 'A', 'L', 'B', 0, 0, 0x10, 0, 0, 0, 0, 'x'});
  tag = FromBytes(past.Build());
  ASSERT_NE(tag, nullptr);
  ASSERT_EQ(tag->Frames().size(), 1u);
  EXPECT_EQ(Id3Tag::GetAlbum(tag.get()), nullptr);

  // A buffer shorter than the declared tag loads what it holds.
  std::vector<uint8_t> cut = exact.Build();
  // TPE1 is 10 + 7 bytes long. Without its last 3 it is incomplete and is left out, while TIT2
  // before it still loads.
  cut.resize(cut.size() - 3);
  tag = FromBytes(cut);
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->Frames().size(), 1u);

  // Version 4 sizes are syncsafe: 200 bytes is 0x00 0x00 0x01 0x48.
  Id3Builder v4;
  v4.version = 4;
  // 199 letters and the encoding byte make 200. Read as a plain number, 0x01 0x48 would be 328,
  // more than the 222 bytes of frames, so the count of two frames also proves the decoding.
  v4.Text("TIT2", 3, std::string(199, 'a')).Text("TPE1", 3, "b");
  tag = FromBytes(v4.Build());
  ASSERT_NE(tag, nullptr);
  ASSERT_EQ(tag->Frames().size(), 2u);
  EXPECT_EQ(tag->Frames()[0]->size, 200);
  EXPECT_EQ(Id3Tag::VersionIndex(tag->Header()), 2);
}

TEST(Id3Tag, ExtendedHeaderAndUnsynchronisation) {
  Id3Builder v3;
  v3.flags = 0x40;
  v3.extended = {0, 0, 0, 6, 0, 0, 0, 0, 0, 0};  // size counts the 6 bytes after it
  v3.Text("TIT2", 0, "After");
  auto tag = FromBytes(v3.Build());
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(Id(Id3Tag::GetTitle(tag.get())), "TIT2");

  Id3Builder v4;
  v4.version = 4;
  v4.flags = 0x40;
  // The version 3 rule would skip 4 + 6 bytes here instead of 6 and begin reading after the id of
  // TIT2.
  v4.extended = {0, 0, 0, 6, 1, 0};  // size counts the whole extended header
  v4.Text("TIT2", 3, "After");
  tag = FromBytes(v4.Build());
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(Id(Id3Tag::GetTitle(tag.get())), "TIT2");

  // Whole-tag unsynchronisation of version 3: FF 00 stands for FF.
  Id3Builder unsync;
  unsync.flags = 0x80;
  unsync.Frame("TIT2", {0, 'a', 0xFF, 0x00, 'b'});
  // Frame() stored 5, the length with the extra zero byte, in frames[4] to frames[7]. The tag size
  // from Build() still counts the bytes as stored.
  unsync.frames[7] = 4;  // the frame's size once FF 00 is undone
  tag = FromBytes(unsync.Build());
  ASSERT_NE(tag, nullptr);
  ASSERT_NE(Id3Tag::GetTitle(tag.get()), nullptr);
  EXPECT_EQ(Id3Tag::GetTitle(tag.get())->data, (std::vector<uint8_t>{0, 'a', 0xFF, 'b'}));
}

TEST(Id3Tag, SaveWritesTagThenAudioAndKeepsTheVersion) {
  TempFolder dir;
  const std::string path = dir.File("a.mp3");
  Id3Builder b;
  b.flags = 0x40;
  b.extended = {0, 0, 0, 6, 0, 0, 0, 0, 0, 0};
  b.Text("TPE1", 0, "Artist").Frame("PRIV", {1, 2, 3}, 0x40, 0);
  // The old tag takes 10 + 10 + 30 + 5000 bytes and the new one 10 + 44 + 2048, so the audio moves
  // towards the start and the file has to shrink.
  b.padding = 5000;
  WriteAll(path, Join(b.Build(), kAudio));
  chmod(path.c_str(), 0640);

  auto tag = Id3Tag::Load(path.c_str());
  ASSERT_NE(tag, nullptr);
  Id3Tag::SetTitle("New", kId3Latin1, tag.get());
  ASSERT_EQ(Id3Tag::Save(path.c_str(), tag.get()), 0);
  const std::vector<uint8_t> bytes = ReadAll(path);
  const int32_t frames = 10 + 7 + 10 + 3 + 10 + 4;
  ASSERT_EQ(bytes.size(), 10u + size_t(frames) + 2048 + kAudio.size())
      << "the file ends right after the audio";
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 6),
            (std::vector<uint8_t>{'I', 'D', '3', 3, 0, 0}))
      << "the extended header is dropped";
  // The size leaves out the 10 header bytes: 44 + 2048 = 2092, stored in groups of 7 bits as 0 0
  // 16 44.
  EXPECT_EQ(bytes[6] << 21 | bytes[7] << 14 | bytes[8] << 7 | bytes[9], frames + 2048);
  // The 10 byte tag header is followed by TPE1 with 10 + 7 bytes and PRIV with 10 + 3, which puts
  // the third frame at offset 40.
  EXPECT_EQ(std::string(bytes.begin() + 10 + 17 + 13, bytes.begin() + 10 + 17 + 13 + 4), "TIT2")
      << "the new frame goes last";
  EXPECT_EQ(bytes[10 + 17 + 8], 0x40) << "frames of other ids keep their flags";
  EXPECT_EQ(std::vector<uint8_t>(bytes.end() - int64_t(kAudio.size()), bytes.end()), kAudio);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A version 4 tag stays version 4, frame sizes syncsafe; a footer is skipped.
  Id3Builder v4;
  v4.version = 4;
  v4.flags = 0x10;
  v4.Text("TIT2", 3, "x");
  std::vector<uint8_t> file = v4.Build();
  // The footer's size repeats the 12 bytes of the TIT2 frame and does not count the footer itself.
  // The audio therefore starts at 10 + 12 + 10; a loader that stopped at 22 would carry the footer
  // over as audio.
  const std::vector<uint8_t> footer = {'3', 'D', 'I', 4, 0, 0x10, 0, 0, 0, 12};
  WriteAll(path, Join(Join(file, footer), kAudio));
  tag = Id3Tag::Load(path.c_str());
  ASSERT_NE(tag, nullptr);
  Id3Tag::SetArtist(std::string(300, 'z'), kId3Latin1, tag.get());
  ASSERT_EQ(Id3Tag::Save(path.c_str(), tag.get()), 0);
  const std::vector<uint8_t> v4bytes = ReadAll(path);
  EXPECT_EQ(v4bytes[3], 4);
  // The saved tag has no footer, so the flag that announces one must be cleared too.
  EXPECT_EQ(v4bytes[5], 0);
  const size_t artist = 10 + 12;
  EXPECT_EQ(std::string(v4bytes.begin() + artist, v4bytes.begin() + artist + 4), "TPE1");
  // 300 letters plus the encoding byte are 301, which is 2 * 128 + 45 and so is stored as 0 0 2
  // 45.
  EXPECT_EQ(std::vector<uint8_t>(v4bytes.begin() + artist + 4, v4bytes.begin() + artist + 8),
            Syncsafe(301));
  EXPECT_EQ(std::vector<uint8_t>(v4bytes.end() - int64_t(kAudio.size()), v4bytes.end()), kAudio);
  EXPECT_EQ(v4bytes.size(), 10u + 12 + 311 + 2048 + kAudio.size());
  auto again = Id3Tag::Load(path.c_str());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Id3Tag::GetArtist(again.get())->size, 301);
}

TEST(Id3Tag, SaveFailuresLeaveTheFileAlone) {
  // A null tag has its own result, -2. The missing file further down, saved with a real tag, gives
  // -1.
  EXPECT_EQ(Id3Tag::Save("/nonexistent/x.mp3", nullptr), -2);
  TempFolder dir;
  Id3Builder b;
  b.Text("TIT2", 0, "Old");
  const std::vector<uint8_t> original = Join(b.Build(), kAudio);
  const std::string path = dir.File("gone.mp3");
  WriteAll(path, original);
  auto tag = Id3Tag::Load(path.c_str());
  ASSERT_NE(tag, nullptr);
  remove(path.c_str());
  EXPECT_EQ(Id3Tag::Save(path.c_str(), tag.get()), -1);

  RunUnprivileged([&] {
    // Under /tmp: the unprivileged user may not write in $TMPDIR.
    std::string pattern = "/tmp/quorl-id3-ro-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string ro = std::string(pattern) + "/ro.mp3";
    WriteAll(ro, original);
    // The folder from mkdtemp is writable for this user, so putting a new file in its place would
    // work. The -1 shows that the mode of the file itself counts.
    chmod(ro.c_str(), 0444);
    auto t = Id3Tag::Load(ro.c_str());
    ASSERT_NE(t, nullptr);
    Id3Tag::SetTitle("New", kId3Latin1, t.get());
    EXPECT_EQ(Id3Tag::Save(ro.c_str(), t.get()), -1);
    EXPECT_EQ(ReadAll(ro), original);
    remove(ro.c_str());
    rmdir(pattern.c_str());
  });
}

TEST(Id3Tag, CommentAndPictureViews) {
  Id3Tag tag;
  Id3Tag::SetComment("Nice one", kId3Latin1, &tag);
  auto view = Id3Tag::ParseCommentContent(Id3Tag::GetComment(&tag));
  ASSERT_NE(view, nullptr);
  EXPECT_STREQ(view->language, "eng");
  EXPECT_EQ(view->short_description, "");
  const std::string body(view->body.begin(), view->body.end());
  // The body begins at the zero byte that ends the empty description and has three zero bytes
  // added after the text: 1 + 8 + 3 = 12. The frame stores none of those three: encoding,
  // language, description end and text make 1 + 3 + 1 + 8 = 13.
  EXPECT_EQ(body, std::string("\0Nice one\0\0\0", 12));
  EXPECT_EQ(Id3Tag::GetComment(&tag)->size, 8 + 5);

  const uint8_t png[] = {0x89, 'P', 'N', 'G'};
  Id3Tag::SetPicture(png, Id3Tag::PictureMimeType("cover.png"), 4, &tag);
  auto picture = Id3Tag::ParsePictureContent(Id3Tag::GetPicture(&tag));
  ASSERT_NE(picture, nullptr);
  EXPECT_STREQ(picture->mime_type, "image/png");
  EXPECT_EQ(picture->picture_type, 3);
  EXPECT_EQ(picture->picture, std::vector<uint8_t>(png, png + 4));
  EXPECT_STREQ(Id3Tag::PictureMimeType("cover.PNG"), "image/jpeg");
  EXPECT_EQ(Id3Tag::ParseTextContent(nullptr), nullptr);
}

TEST(Id3Tag, GenreTexts) {
  // A number in brackets wins over text after it, and 191 is the last one with a name. An unclosed
  // bracket, or a number that is negative, too high or too big for 32 bits, leaves the text as it
  // was.
  const struct {
    const char* text;
    const char* genre;
  } cases[] = {
      {"(31)", "Trance"},
      {"Trance", "Trance"},
      {"(RX)", "Blues"},
      {"(31", "(31"},
      {"(17)Rock & Roll", "Rock"},
      {"(191)", "Psybient"},
      {"(192)", "(192)"},
      {"(-1)", "(-1)"},
      {"(99999999999)", "(99999999999)"},
  };
  for (const auto& c : cases) {
    std::string out = "untouched";
    Id3Tag::GenreText(&out, c.text);
    EXPECT_EQ(out, c.genre) << c.text;
  }
  std::string out = "untouched";
  Id3Tag::GenreText(&out, nullptr);
  EXPECT_EQ(out, "untouched");
}

TEST(Id3Tag, TextsConvertByEncoding) {
  // Lengths are given because the UTF-16 texts contain zero bytes, and literals are split where a
  // following letter would be read as part of the hex escape. The big-endian row ends at its zero
  // unit, so "c" is dropped. In the last row the pair D83D DE00 joins to U+1F600.
  const struct {
    uint8_t encoding;
    std::string bytes;
    const char* utf8;
  } cases[] = {
      {kId3Latin1,
       "\xDC"
       "ber",
       "Über"},
      {kId3Utf16,
       std::string("\xFF\xFE\xDC\x00"
                   "b\x00",
                   6),
       "Üb"},
      {kId3Utf16,
       std::string("\xFE\xFF\x00\xDC\x00"
                   "b",
                   6),
       "Üb"},
      {kId3Utf16BigEndian,
       std::string("\x00\xDC\x00"
                   "b\x00\x00\x00"
                   "c",
                   8),
       "Üb"},
      {kId3Utf8,
       "\xC3\x9C"
       "b",
       "Üb"},
      {kId3Utf16, std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Id3Tag::TextToUtf8(c.encoding, reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                 int64_t(c.bytes.size())),
              c.utf8)
        << int(c.encoding);
}

TEST(Id3Tag, SyncsafeNumbers) {
  // 28 set bits are the most that four bytes of 7 bits can hold.
  EXPECT_EQ(SyncsafeEncode(0x0FFFFFFF), 0x7F7F7F7Fu);
  // The low byte gives 1 and the next one 2 * 128, together 257; a plain reading would give 513.
  EXPECT_EQ(SyncsafeDecode(0x00000201), 257u);
  EXPECT_EQ(SyncsafeDecode(SyncsafeEncode(123456789)), 123456789u);
  EXPECT_STREQ(Id3GenreName(0), "Blues");
  EXPECT_EQ(Id3GenreName(192), nullptr);
}

TEST(Id3Tag, LoadsAndRemovesFromAFile) {
  TempFolder dir;
  const std::string path = dir.File("t.mp3");
  Id3Builder b;
  b.Text("TIT2", 0, "Kept").padding = 64;
  WriteAll(path, Join(b.Build(), kAudio));
  Id3Header header;
  int64_t audio = 0;
  ASSERT_TRUE(Id3Tag::ReadHeader(path.c_str(), &header, &audio));
  // The audio offset includes the padding: header 10, frame 10 + 5, padding 64.
  EXPECT_EQ(audio, 10 + 15 + 64);
  EXPECT_EQ(Id3Tag::Remove(path.c_str()), 0);
  EXPECT_EQ(ReadAll(path), kAudio);
  EXPECT_EQ(Id3Tag::Load(path.c_str()), nullptr);
  EXPECT_EQ(Id3Tag::Load(dir.File("missing.mp3").c_str()), nullptr);
}
