/*
 * Runs WriteMp3Tags on real MP3 files and checks what it changes and what it must leave alone.
 * MakeMp3 has ffmpeg create a file, some tests swap in a tag from Id3Builder, and the writer then
 * gets one MetadataItem per call. Results are read back through Id3Tag, through ffprobe as an
 * independent reader, or as raw bytes. Where a test checks that something stays, it takes the
 * bytes, the checksum or the file status before the write, so that order matters.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "extractors/audio/AudioExtractors.h"
#include "extractors/audio/Id3Tag.h"
#include "framework/storage/Unprivileged.h"
#include "tests/extractors/audio/Id3Support.h"

using namespace audio_test;

namespace {

// Callers pass string literals for both name and text, so the characters outlive the item whether
// or not it keeps a pointer to them.
MetadataItem TextItem(const char* name, const char* text, int16_t code = 1) {
  MetadataItem item;
  item.SetStringRef(name, text, code);
  return item;
}

MetadataItem IntegerItem(const char* name, int64_t value) {
  MetadataItem item;
  item.SetInteger(name, value, 2);
  return item;
}

// The text of the first frame of the id as the tag holds it.
std::string FrameText(const std::string& path, const char id[4], uint8_t* encoding = nullptr) {
  auto tag = Id3Tag::Load(path.c_str());
  auto view = Id3Tag::ParseTextContent(Id3Tag::Find(tag.get(), id));
  // A frame that is not there arrives as a null view. The marker differs from an empty text, and
  // the caller's encoding is left as it was.
  if (!view) return "<none>";
  if (encoding) *encoding = view->encoding;
  return Id3Tag::TextToUtf8(view->encoding, view->text.data(), view->length);
}

}  // namespace

TEST(Mp3Writer, UnicodeTitleReachesOtherReadersAndTheAudioStays) {
  TempFolder dir;
  for (const char* version : {"3", "4"}) {
    SCOPED_TRACE(version);
    const std::string path = dir.File(std::string("v") + version + ".mp3");
    ASSERT_TRUE(MakeMp3(path, {"-id3v2_version", version, "-metadata", "title=Old"}))
        << "ffmpeg is needed";
    const std::string md5 = AudioMd5(path);
    // Two failed ffmpeg runs would both give an empty string and compare equal later, so an empty
    // checksum has to stop the test here.
    ASSERT_FALSE(md5.empty());
    MetadataItem title = TextItem("Title", "Ünïcode");
    ASSERT_EQ(WriteMp3Tags(path.c_str(), &title), 0);
    EXPECT_EQ(ProbeTag(path, "title"), "Ünïcode");
    EXPECT_EQ(AudioMd5(path), md5);
    uint8_t encoding = 0;
    EXPECT_EQ(FrameText(path, "TIT2", &encoding), "Ünïcode");
    Id3Header header;
    ASSERT_TRUE(Id3Tag::ReadHeader(path.c_str(), &header));
    EXPECT_EQ(header.version, version[0] - '0') << "the tag keeps its version";
    // UTF-8 is an encoding that version 4 added; a version 3 tag needs UTF-16 for text of this
    // kind.
    EXPECT_EQ(encoding, header.version == 4 ? kId3Utf8 : kId3Utf16);
  }
}

TEST(Mp3Writer, ItemsByNameAndCode) {
  TempFolder dir;
  const std::string path = dir.File("t.mp3");
  ASSERT_TRUE(MakeMp3(path, {"-id3v2_version", "3"})) << "ffmpeg is needed";
  // The rows run in order on one file and build on each other. The second track replaces the
  // first, and the refused "artist" expects the "Someone" that an earlier row wrote. That refusal
  // also shows that names are matched with their case. "Genre" and "Bit Rate" give -4 as well, and
  // the artist row shows that a text item with code 0 is accepted.
  const struct {
    MetadataItem item;
    int32_t result;
    const char* frame;
    const char* text;
  } cases[] = {
      {IntegerItem("Track", 7), 0, "TRCK", "7"},
      {TextItem("Track", "7/12"), 0, "TRCK", "7/12"},
      {IntegerItem("Year", 2024), 0, "TYER", "2024"},
      {TextItem("Artist", "Someone", 0), 0, "TPE1", "Someone"},
      {TextItem("Album artist", "Band"), 0, "TPE2", "Band"},
      {TextItem("Disc number", "1/2"), 0, "TPOS", "1/2"},
      {IntegerItem("Genre", 17), -4, "TCON", "<none>"},
      {TextItem("artist", "lower"), -4, "TPE1", "Someone"},
      {TextItem("Bit Rate", "x"), -4, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item.name);
    const std::vector<uint8_t> before = ReadAll(path);
    // The writer works on a copy, so the row stays as listed.
    MetadataItem item = c.item;
    EXPECT_EQ(WriteMp3Tags(path.c_str(), &item), c.result);
    if (c.result != 0) {
      EXPECT_EQ(ReadAll(path), before) << "the file is not touched";
    }
    // A row with a null frame has no frame to look up; the byte comparison covers it.
    if (c.frame) {
      EXPECT_EQ(FrameText(path, c.frame), c.text);
    }
  }
  MetadataItem comment = TextItem("Comment", "Fine");
  ASSERT_EQ(WriteMp3Tags(path.c_str(), &comment), 0);
  auto tag = Id3Tag::Load(path.c_str());
  auto view = Id3Tag::ParseCommentContent(Id3Tag::GetComment(tag.get()));
  ASSERT_NE(view, nullptr);
  EXPECT_STREQ(view->language, "eng");
  // The view's body is the zero byte ending the empty description, the 4 letters and three added
  // zero bytes, 8 in total.
  EXPECT_EQ(std::string(view->body.begin(), view->body.end()), std::string("\0Fine\0\0\0", 8));
  EXPECT_EQ(ProbeTag(path, "comment"), "Fine");
}

TEST(Mp3Writer, NoTagOrNoWriteAccessLeavesTheFileAlone) {
  TempFolder dir;
  const std::string bare = dir.File("bare.mp3");
  // Version 0 makes ffmpeg write no ID3v2 tag at all.
  ASSERT_TRUE(MakeMp3(bare, {"-id3v2_version", "0"})) << "ffmpeg is needed";
  const std::vector<uint8_t> bare_bytes = ReadAll(bare);
  MetadataItem title = TextItem("Title", "x");
  MetadataItem unknown = TextItem("Bit Rate", "x");
  EXPECT_EQ(WriteMp3Tags(bare.c_str(), &title), -1);
  // On a tagged file this name gives -4. The -1 here shows that a missing tag is reported before
  // the name is judged.
  EXPECT_EQ(WriteMp3Tags(bare.c_str(), &unknown), -1);
  EXPECT_EQ(ReadAll(bare), bare_bytes);

  const std::string tagged = dir.File("tagged.mp3");
  ASSERT_TRUE(MakeMp3(tagged, {"-id3v2_version", "3", "-metadata", "title=Old"}));
  // The bytes are read before the switch to the unprivileged user, who then makes a copy of their
  // own from them.
  const std::vector<uint8_t> original = ReadAll(tagged);
  RunUnprivileged([&] {
    // Under /tmp: the unprivileged user may not write in $TMPDIR.
    std::string pattern = "/tmp/quorl-mp3-ro-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string ro = std::string(pattern) + "/ro.mp3";
    WriteAll(ro, original);
    // The folder stays writable, so the refusal has to come from the mode of the file and not from
    // a failure to create a new one beside it.
    chmod(ro.c_str(), 0444);
    MetadataItem item = TextItem("Title", "Ünïcode");
    EXPECT_EQ(WriteMp3Tags(ro.c_str(), &item), -1);
    EXPECT_EQ(ReadAll(ro), original);
    remove(ro.c_str());
    rmdir(pattern.c_str());
  });
}

TEST(Mp3Writer, YearIsTdrcInVersion4AndTyerInVersion3) {
  TempFolder dir;
  for (const char* version : {"3", "4"}) {
    SCOPED_TRACE(version);
    const std::string path = dir.File(std::string("y") + version + ".mp3");
    ASSERT_TRUE(MakeMp3(path, {"-id3v2_version", version, "-metadata", "date=2001"}))
        << "ffmpeg is needed";
    // A stray TYER in a version 4 tag goes: one year only, the one readers show.
    if (version[0] == '4') {
      // This tag takes the place of the one ffmpeg made, so that both year frames are there before
      // the write.
      Id3Builder tag;
      tag.version = 4;
      tag.Text("TDRC", 0, "2001").Text("TYER", 0, "1999");
      std::vector<uint8_t> file = tag.Build();
      const std::vector<uint8_t> old = ReadAll(path);
      Id3Header header;
      int64_t audio = 0;
      ASSERT_TRUE(Id3Tag::ReadHeader(path.c_str(), &header, &audio));
      // The offset from ReadHeader is where the old tag ends. Copying from there keeps a second
      // tag from ending up between the new one and the audio.
      file.insert(file.end(), old.begin() + audio, old.end());
      WriteAll(path, file);
    }
    MetadataItem year = IntegerItem("Year", 2024);
    ASSERT_EQ(WriteMp3Tags(path.c_str(), &year), 0);
    const bool v4 = version[0] == '4';
    EXPECT_EQ(FrameText(path, v4 ? "TDRC" : "TYER"), "2024");
    // Version 3 keeps its year in TYER; in version 4 the stray 1999 must be gone and not merely
    // updated.
    EXPECT_EQ(FrameText(path, "TYER"), v4 ? "<none>" : "2024");
    EXPECT_EQ(ProbeTag(path, "date"), "2024");
  }
}

TEST(Mp3Writer, OwnerGroupAndHardLinksStay) {
  TempFolder dir;
  const std::string path = dir.File("shared.mp3");
  ASSERT_TRUE(MakeMp3(path, {"-id3v2_version", "3", "-metadata", "title=Old"}))
      << "ffmpeg is needed";
  const std::string twin = dir.File("twin.mp3");
  ASSERT_EQ(link(path.c_str(), twin.c_str()), 0);
  // An owner and group other than the writer's own, so that keeping them
  // shows: root gives any; a user can give a group of theirs other than
  // the one new files get.
  if (geteuid() == 0) {
    // The ids need no account behind them, since chown takes plain numbers.
    ASSERT_EQ(chown(path.c_str(), 1234, 5678), 0);
  } else {
    gid_t groups[256];
    const int count = getgroups(256, groups);
    // The loop stops at the first group that the file could be given; uid_t(-1) leaves the owner
    // as it is. If getgroups fails or no group fits, the file keeps its group and the checks below
    // still hold, though they show less.
    for (int i = 0; i < count; i++)
      if (groups[i] != getegid() && chown(path.c_str(), uid_t(-1), groups[i]) == 0) break;
  }
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  MetadataItem title = TextItem("Title", "New");
  ASSERT_EQ(WriteMp3Tags(path.c_str(), &title), 0);
  EXPECT_EQ(FrameText(twin, "TIT2"), "New") << "the other link sees the tag";
  struct stat after;
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  // The same inode means the tag was written into the existing file. A new file under this name
  // would have left the twin with the old title.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  // A single link is replaced by a new file, which takes the owner too.
  ASSERT_EQ(unlink(twin.c_str()), 0);
  MetadataItem again = TextItem("Title", "Newer");
  ASSERT_EQ(WriteMp3Tags(path.c_str(), &again), 0);
  // The inode is not compared this time, because with one link left the file may be a new one.
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(FrameText(path, "TIT2"), "Newer");
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
}

// Frames the writer is not asked to change go back byte for byte: a
// version 4 artist with two values, a frame of unknown id with flags, and
// a private frame stay as they were when the title is written.
TEST(Mp3Writer, OtherFramesStayByteForByte) {
  TempFolder dir;
  const std::string bare = dir.File("bare.mp3");
  ASSERT_TRUE(MakeMp3(bare, {"-id3v2_version", "0"})) << "ffmpeg is needed";
  Id3Builder tag;
  tag.version = 4;
  // The artist's length 12 is given so that the zero byte between the two values does not end the
  // string. XYZW holds FF 00, which would shrink to FF if the writer undid unsynchronisation that
  // the tag does not declare.
  tag.Text("TIT2", 0, "Old")
      .Text("TPE1", 3, std::string("First\0Second", 12))
      .Frame("XYZW", {0, 1, 2, 0xFF, 0}, 0x40, 0)
      .Frame("PRIV", {'o', 'w', 'n', 0, 9, 8, 7});
  tag.padding = 64;
  std::vector<uint8_t> file = tag.Build();
  const std::vector<uint8_t> audio = ReadAll(bare);
  file.insert(file.end(), audio.begin(), audio.end());
  const std::string path = dir.File("keep.mp3");
  WriteAll(path, file);
  // Joins id, the two flag bytes and the data, so a change in any of them shows. The size is not
  // included; the search in the raw file covers it for the artist.
  const auto frame_bytes = [](const std::string& at, const char id[4]) {
    auto t = Id3Tag::Load(at.c_str());
    const Id3Frame* f = Id3Tag::Find(t.get(), id);
    if (!f) return std::string("<none>");
    return std::string(f->id, 4) + std::string(reinterpret_cast<const char*>(f->flags), 2) +
           std::string(f->data.begin(), f->data.end());
  };
  const std::string before[] = {frame_bytes(path, "TPE1"), frame_bytes(path, "XYZW"),
                                frame_bytes(path, "PRIV")};
  MetadataItem title = TextItem("Title", "New");
  ASSERT_EQ(WriteMp3Tags(path.c_str(), &title), 0);
  EXPECT_EQ(FrameText(path, "TIT2"), "New");
  EXPECT_EQ(frame_bytes(path, "TPE1"), before[0]);
  // Skips 4 id bytes, 2 flag bytes and the encoding byte.
  EXPECT_EQ(frame_bytes(path, "TPE1").substr(7), std::string("First\0Second", 12));
  EXPECT_EQ(frame_bytes(path, "XYZW"), before[1]);
  EXPECT_EQ(frame_bytes(path, "PRIV"), before[2]);
  // And the file's own bytes hold the artist frame unchanged.
  const std::vector<uint8_t> after = ReadAll(path);
  const std::string written(after.begin(), after.end());
  // The 23 bytes are id 4, size 4, flags 2, encoding 1 and text 12. The size 0x0d is 1 + 12, and
  // below 128 it looks the same syncsafe or plain. The literal is split after \x03 because the F
  // of "First" is a hex digit.
  EXPECT_NE(written.find(std::string("TPE1\0\0\0\x0d\0\0\x03" "First\0Second", 23)),
            std::string::npos);
}
