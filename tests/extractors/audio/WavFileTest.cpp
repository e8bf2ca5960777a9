/*
 * Exercises WAV reading and writing through WavFile, the AudioFile facade over WAV and AIFF,
 * headerless RawAudioFile, and the sample mixing and interleaving routines. Input files are either
 * written by the classes themselves or assembled byte by byte with Fmt and WavBytes, so that the
 * reader also meets layouts the writer does not produce. A writer lives in an inner scope and is
 * destroyed before its file is examined or reopened. Open mode 0 reads, 1 creates and 2 changes an
 * existing file. ReadFrames takes the wanted frame count through a pointer and leaves the
 * delivered count there. Some written files are also given to sox and ffprobe as independent
 * judges.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "extractors/audio/AudioFile.h"
#include "extractors/audio/WavFile.h"
#include "framework/support/FourCC.h"
#include "tests/extractors/audio/AudioFileSupport.h"

using namespace audio_test;

namespace {

// Builds the payload of a "fmt " chunk: 16 bytes when sub_format is negative, otherwise 40 with
// the extension that tag 0xFFFE calls for.
std::vector<uint8_t> Fmt(uint16_t tag, int channels, uint32_t rate, int bits,
                         int32_t sub_format = -1) {
  Bytes f;
  f.big = false;
  // Bits round up to whole bytes per sample, so stereo 24-bit gives a block of 6 bytes and stereo
  // 4-bit a block of 2.
  int block = channels * ((bits + 7) / 8);
  f.U16(tag).U16(uint32_t(channels)).U32(rate).U32(rate * uint32_t(block)).U16(uint32_t(block));
  f.U16(uint32_t(bits));
  if (sub_format >= 0) {
    // The extension announces 22 bytes: 2 for valid bits, 4 for the channel mask and 16 for the
    // sub-format identifier, whose first two bytes carry sub_format and whose other 14 follow
    // below.
    f.U16(22).U16(uint32_t(bits)).U32(3).U16(uint32_t(sub_format));
    f.Raw({0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
  }
  return f.b;
}

// Wraps a format payload and sample data into a RIFF file. The bytes of extra go in between as
// they are, so they must already be complete chunks; this moves the data away from its usual
// offset.
std::vector<uint8_t> WavBytes(const std::vector<uint8_t>& fmt, const std::vector<uint8_t>& data,
                              const Bytes& extra = Bytes{{}, false}) {
  Bytes body{{}, false};
  body.Chunk("fmt ", fmt).Raw(extra.b).Chunk("data", data);
  Bytes file{{}, false};
  file.Form("RIFF", "WAVE", body);
  return file.b;
}

}  // namespace

// The samples take 6 bytes after a 44-byte header, which makes 50 in all. The size at offset 4
// leaves out the first 8 bytes and is therefore 42.
TEST(WavFile, WrittenFileHasExactLayoutAndToolsAgree) {
  TempFolder dir;
  std::string path = dir.File("three.wav");
  int16_t samples[3] = {1000, -2000, 3000};
  {
    WavFile file(path.c_str(), 1);
    ASSERT_EQ(file.Status(), 0);
    ASSERT_EQ(file.WriteHeader(AudioFormat{kFormatPcm, 1, 16, 22050}), 0);
    ASSERT_EQ(file.WriteFrames(samples, 3), 0);
  }
  std::vector<uint8_t> bytes = ReadAll(path);
  ASSERT_EQ(bytes.size(), 50u);
  EXPECT_EQ(Le32(bytes, 4), 42u);
  EXPECT_EQ(Le32(bytes, 16), 16u);
  EXPECT_EQ(Le32(bytes, 28), 44100u);  // bytes per second
  EXPECT_EQ(Le32(bytes, 40), 6u);
  std::string sox = RunTool("sox", {"--i", path});
  EXPECT_NE(sox.find("Sample Rate    : 22050"), std::string::npos) << sox;
  EXPECT_NE(sox.find("3 samples"), std::string::npos) << sox;

  WavFile back(path.c_str(), 0);
  ASSERT_EQ(back.Status(), 0);
  int16_t read[8] = {};
  // Asks for more frames than the file holds; the count must come back as 3.
  int32_t frames = 8;
  ASSERT_EQ(back.ReadFrames(read, &frames), 0);
  EXPECT_EQ(frames, 3);
  EXPECT_EQ(std::memcmp(read, samples, sizeof samples), 0);
}

// One text is set before the samples and one after, yet both must land in a single LIST chunk
// behind the data, in the order they were set.
TEST(WavFile, InfoTextsFollowTheDataAndToolsReadThem) {
  TempFolder dir;
  std::string path = dir.File("titled.wav");
  int16_t samples[3] = {1, 2, 3};
  {
    WavFile file(path.c_str(), 1);
    ASSERT_EQ(file.WriteHeader(AudioFormat{kFormatPcm, 1, 16, 22050}), 0);
    ASSERT_EQ(file.SetText(FrameworkTag("INAM"), "My Title"), 0);
    ASSERT_EQ(file.WriteFrames(samples, 3), 0);
    ASSERT_EQ(file.SetText(FrameworkTag("IART"), "Artist"), 0);
  }
  // Texts are stored with a closing zero and padded to even length: "My Title" takes 9 bytes and a
  // pad, "Artist" 7 and a pad. The 12 bytes are the LIST tag, its size and the INFO tag.
  std::vector<uint8_t> bytes = ReadAll(path);
  // data ends at 50; LIST INFO with INAM (8 + 10) and IART (8 + 8).
  ASSERT_EQ(bytes.size(), 50u + 12 + 18 + 16);
  EXPECT_EQ(Le32(bytes, 4), bytes.size() - 8);
  EXPECT_EQ(std::string(bytes.begin() + 50, bytes.begin() + 54), "LIST");
  std::string probe = RunTool("ffprobe", {"-v", "error", "-show_format", path});
  EXPECT_NE(probe.find("TAG:title=My Title"), std::string::npos) << probe;
  EXPECT_NE(probe.find("TAG:artist=Artist"), std::string::npos) << probe;

  WavFile back(path.c_str(), 0);
  EXPECT_STREQ(back.GetText(FrameworkTag("INAM")), "My Title");
  uint32_t id = 0;
  EXPECT_STREQ(back.GetTextList(1, &id), "Artist");
  EXPECT_EQ(id, FrameworkTag("IART"));
  // An index past the last text gives null, which is how a caller walking the list finds its end.
  EXPECT_EQ(back.GetTextList(2, &id), nullptr);
}

// Three 8-bit samples fill offsets 44 to 46, the pad byte sits at 47 and the next chunk starts at
// 48. The data size stays 3 while the RIFF size counts the pad; a reader that ignored the pad
// would look for LIST one byte early.
TEST(WavFile, OddDataGetsAPadByteItsSizeDoesNotCount) {
  TempFolder dir;
  std::string path = dir.File("odd.wav");
  uint8_t samples[3] = {0x10, 0x80, 0xF0};
  {
    WavFile file(path.c_str(), 1);
    ASSERT_EQ(file.WriteHeader(AudioFormat{kFormatPcm, 1, 8, 8000}), 0);
    ASSERT_EQ(file.WriteFrames(samples, 3), 0);
    ASSERT_EQ(file.SetText(FrameworkTag("INAM"), "pad"), 0);
  }
  std::vector<uint8_t> bytes = ReadAll(path);
  EXPECT_EQ(Le32(bytes, 40), 3u);
  EXPECT_EQ(bytes[47], 0);
  EXPECT_EQ(std::string(bytes.begin() + 48, bytes.begin() + 52), "LIST");
  EXPECT_EQ(Le32(bytes, 4), bytes.size() - 8);
  std::string sox = RunTool("sox", {"--i", path});
  EXPECT_NE(sox.find("3 samples"), std::string::npos) << sox;
  std::string probe = RunTool("ffprobe", {"-v", "error", "-show_format", path});
  EXPECT_NE(probe.find("TAG:title=pad"), std::string::npos) << probe;
}

TEST(WavFile, FormatTagsDecideTypeAndStatus) {
  // The type is the class's own format code and not the tag from the file: tag 6 gives 5 and tag 7
  // gives 4. With tag 0xFFFE the sub-format decides instead, so 0xFFFE with 6 ends like plain 6. A
  // sub_format of -1 leaves the extension out.
  struct Case {
    uint16_t tag;
    int32_t sub_format;
    int bits;
    int32_t type;
    int32_t status;
    const char* description;
  } cases[] = {
      {1, -1, 16, 1, 0, "WAV stereo 16-bit PCM @ 44100 Hz"},
      {3, -1, 32, 3, 0, "WAV stereo 32-bit float @ 44100 Hz"},
      {0xFFFE, 1, 24, 1, 0, "WAV stereo 24-bit PCM @ 44100 Hz"},
      {0xFFFE, 3, 32, 3, 0, "WAV stereo 32-bit float @ 44100 Hz"},
      {0xFFFE, 6, 8, 5, -3, "WAV [open error]"},
      {6, -1, 8, 5, -3, "WAV [open error]"},
      {7, -1, 8, 4, -3, "WAV [open error]"},
      {2, -1, 4, 6, -3, "WAV [open error]"},
      {0x55, -1, 16, 0, -3, "WAV [open error]"},
  };
  TempFolder dir;
  for (const Case& c : cases) {
    std::string path = dir.File("f.wav");
    WriteAll(path, WavBytes(Fmt(c.tag, 2, 44100, c.bits, c.sub_format), std::vector<uint8_t>(16)));
    WavFile file(path.c_str(), 0);
    EXPECT_EQ(file.Status(), c.status) << c.tag;
    // The format is available even when the status is -3, so a caller can still tell which
    // unsupported type it met.
    ASSERT_NE(file.GetFormat(), nullptr);
    EXPECT_EQ(file.GetFormat()->format_type, c.type) << c.tag << " " << c.sub_format;
    std::string text;
    DescribeWavFile(path.c_str(), &text);
    EXPECT_EQ(text, c.description);
  }
}

// Separates the failures: -1 when the file cannot be opened or created, -2 when it does not begin
// as a RIFF file. A RIFF file without chunks opens with status 0 but has no format, so callers
// must check GetFormat for null as well as the status.
TEST(WavFile, ShortFormatsAndMissingPiecesAreHandled) {
  TempFolder dir;
  Bytes junk{{}, false};
  junk.Chunk("JUNK", std::vector<uint8_t>(7, 0xAB));
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t status;
    bool has_format;
  } cases[] = {
      {{}, -2, false},
      {Bytes{{}, false}.Text("RIFX").U32(4).Text("WAVE").b, -2, false},
      {Bytes{{}, false}.Text("RIFF").U32(4).Text("WAVE").b, 0, false},
      // An "fmt " of 4 bytes: the rest reads as zero.
      {WavBytes({1, 0, 2, 0}, {}), 0, true},
      {WavBytes(Fmt(1, 1, 8000, 16), {1, 2}, junk), 0, true},
  };
  for (const Case& c : cases) {
    std::string path = dir.File("s.wav");
    WriteAll(path, c.bytes);
    WavFile file(path.c_str(), 0);
    EXPECT_EQ(file.Status(), c.status);
    EXPECT_EQ(file.GetFormat() != nullptr, c.has_format);
  }
  WavFile missing(dir.File("missing.wav").c_str(), 0);
  EXPECT_EQ(missing.Status(), -1);
  // Creating a file does not create its folders.
  WavFile unmakeable(dir.File("no/such/folder.wav").c_str(), 1);
  EXPECT_EQ(unmakeable.Status(), -1);
  WriteAll(dir.File("j.wav"), WavBytes(Fmt(1, 1, 8000, 16), {5, 0, 6, 0}, junk));
  WavFile with_junk(dir.File("j.wav").c_str(), 0);
  // An unrelated chunk is listed and can be found by its tag, but its contents are not held in
  // memory.
  EXPECT_FALSE(with_junk.ChunkAt(with_junk.FindChunk("JUNK"))->HasData());
  int16_t read[4];
  int32_t frames = 4;
  ASSERT_EQ(with_junk.ReadFrames(read, &frames), 0);
  EXPECT_EQ(frames, 2);
  // The samples 5 and 6 come back although JUNK stands before the data, so the data position is
  // taken from the chunk and not assumed to be 44.
  EXPECT_EQ(read[1], 6);
  EXPECT_TRUE(IsWavFile(dir.File("j.wav").c_str()));
}

// The 400 data bytes hold 100 stereo frames of 4 bytes. From frame 90 a request for 4096 succeeds
// with the 10 that remain, and the next one fails with a count of 0.
TEST(WavFile, ReadsStopAtTheEndOfTheData) {
  TempFolder dir;
  std::string path = dir.File("end.wav");
  WriteAll(path, WavBytes(Fmt(1, 2, 44100, 16), std::vector<uint8_t>(4 * 100, 1)));
  WavFile file(path.c_str(), 0);
  std::vector<int16_t> buffer(2 * 4096);
  file.SeekFrame(90);
  int32_t frames = 4096;
  ASSERT_EQ(file.ReadFrames(buffer.data(), &frames), 0);
  EXPECT_EQ(frames, 10);
  frames = 4096;
  EXPECT_EQ(file.ReadFrames(buffer.data(), &frames), -1);
  EXPECT_EQ(frames, 0);
  // Seeking beyond the end is not checked here; the read that follows is what must fail.
  file.SeekFrame(200);
  frames = 1;
  EXPECT_EQ(file.ReadFrames(buffer.data(), &frames), -1);
  frames = -1;
  EXPECT_EQ(file.ReadFrames(buffer.data(), &frames), -1);
  // Frame 2 lies at the 44-byte header plus 2 * 4 bytes, and a negative frame has no offset.
  EXPECT_EQ(file.FrameOffset(2), 44 + 8);
  EXPECT_EQ(file.FrameOffset(-1), -1);
}

TEST(WavFile, AddingTextToAnExistingFileKeepsItsAudio) {
  TempFolder dir;
  std::string path = dir.File("keep.wav");
  std::vector<int16_t> samples(64);
  for (size_t i = 0; i < samples.size(); i++) samples[i] = int16_t(i * 100);
  {
    WavFile file(path.c_str(), 1);
    file.WriteHeader(AudioFormat{kFormatPcm, 2, 16, 44100});
    file.WriteFrames(samples.data(), 32);
  }
  {
    // Mode 2 opens the finished file for change without clearing it; the 32 frames of 4 bytes must
    // still make a data size of 128 afterwards.
    WavFile file(path.c_str(), 2);
    ASSERT_EQ(file.Status(), 0);
    ASSERT_EQ(file.SetText(FrameworkTag("INAM"), "Later"), 0);
  }
  std::vector<uint8_t> bytes = ReadAll(path);
  EXPECT_EQ(Le32(bytes, 40), 128u);
  WavFile back(path.c_str(), 0);
  EXPECT_STREQ(back.GetText(FrameworkTag("INAM")), "Later");
  std::vector<int16_t> read(64);
  int32_t frames = 40;
  ASSERT_EQ(back.ReadFrames(read.data(), &frames), 0);
  EXPECT_EQ(frames, 32);
  EXPECT_EQ(read, samples);
  std::string probe = RunTool("ffprobe", {"-v", "error", "-show_format", "-show_streams", path});
  EXPECT_NE(probe.find("TAG:title=Later"), std::string::npos) << probe;
  EXPECT_NE(probe.find("duration_ts=32"), std::string::npos) << probe;
}

// A kind that is neither WAV nor AIFF leaves the facade without a file behind it: opening, header
// and reading report kAudioFileBadKind, the format is null, and SetText alone answers 0.
TEST(AudioFile, FacadeForwardsByKind) {
  TempFolder dir;
  AudioFile bad(dir.File("x").c_str(), 5, 1);
  EXPECT_EQ(bad.Status(), kAudioFileBadKind);
  EXPECT_EQ(bad.GetFormat(), nullptr);
  EXPECT_EQ(bad.SetText(FrameworkTag("INAM"), "x"), 0);
  EXPECT_EQ(bad.WriteHeader(AudioFormat{}), kAudioFileBadKind);
  int32_t frames = 1;
  EXPECT_EQ(bad.ReadFrames(&frames, &frames), kAudioFileBadKind);

  int16_t samples[4] = {1, 2, 3, 4};
  for (int32_t kind : {kAudioFileWav, kAudioFileAiff}) {
    std::string path = dir.File(kind == kAudioFileWav ? "f.wav" : "f.aiff");
    {
      AudioFile file(path.c_str(), kind, 1);
      ASSERT_EQ(file.Status(), 0);
      ASSERT_EQ(file.WriteHeader(AudioFormat{kFormatPcm, 2, 16, 32000}), 0);
      ASSERT_EQ(file.SetText(FrameworkTag("INAM"), "Facade"), 0);
      ASSERT_EQ(file.WriteFrames(samples, 2), 0);
    }
    AudioFile file(path.c_str(), kind, 0);
    ASSERT_EQ(file.Status(), 0);
    EXPECT_EQ(file.Kind(), kind);
    // An object keeps the kind it was opened with. The refused Open must leave the current file
    // usable, as the reads after it show.
    EXPECT_EQ(file.Open(path.c_str(), kind == kAudioFileWav ? kAudioFileAiff : kAudioFileWav, 0),
              kAudioFileBadKind);
    ASSERT_NE(file.GetFormat(), nullptr);
    EXPECT_EQ(file.GetFormat()->sample_rate, 32000);
    EXPECT_STREQ(file.GetText(FrameworkTag("INAM")), "Facade");
    uint32_t id = 0;
    EXPECT_STREQ(file.GetTextList(0, &id), "Facade");
    int16_t read[4];
    frames = 2;
    file.SeekFrame(0);
    ASSERT_EQ(file.ReadFrames(read, &frames), 0);
    EXPECT_EQ(frames, 2);
    // AIFF frames come as stored: big-endian.
    EXPECT_EQ(read[3], kind == kAudioFileWav ? 4 : 0x0400);
  }
}

// Without a header the frame size cannot come from the file, so each object is told it before
// frames are counted. With 4 bytes a frame, the 16 bytes written make 4 frames of two samples.
TEST(RawAudioFile, FramesOfAHeaderlessFile) {
  TempFolder dir;
  std::string path = dir.File("raw.pcm");
  int16_t samples[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  {
    RawAudioFile file(path.c_str(), 1);
    ASSERT_EQ(file.Status(), 0);
    file.SetFrameSize(4);
    ASSERT_EQ(file.WriteFrames(samples, 4), 0);
    EXPECT_EQ(file.ByteLength(), 16);
    EXPECT_EQ(file.WriteFrames(samples, 0), -1);
  }
  RawAudioFile file(path.c_str(), 0);
  file.SetFrameSize(4);
  EXPECT_EQ(file.FrameCount(), 4);
  EXPECT_STREQ(file.Path(), path.c_str());
  EXPECT_EQ(file.SeekFrame(5), -1);
  // Frame 3 is the last and holds the samples 7 and 8, so a request for 8 frames delivers one.
  ASSERT_EQ(file.SeekFrame(3), 0);
  int16_t read[8];
  int32_t frames = 8;
  ASSERT_EQ(file.ReadFrames(read, &frames), 0);
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(read[1], 8);
  frames = 1;
  EXPECT_EQ(file.ReadFrames(read, &frames), -1);
  EXPECT_EQ(frames, 0);
  EXPECT_EQ(file.WriteFrames(samples, 1), -1);
  EXPECT_EQ(file.FrameOffset(2), 8);
  // Discard closes the file and also deletes it from disk, even though it was opened for reading.
  EXPECT_EQ(file.Discard(), 0);
  EXPECT_EQ(file.Status(), -1);
  EXPECT_TRUE(ReadAll(path).empty());
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(SampleRoutines, MixClampsAndSplitJoinRoundTrip) {
  // Sums are limited to -32767 and 32767. The lower limit holds even when nothing is added: -32768
  // plus 0 becomes -32767.
  struct Case {
    int16_t a, b, sum;
  } cases[] = {
      {30000, 10000, 32767}, {-30000, -10000, -32767}, {-32768, 0, -32767}, {100, -300, -200}};
  for (const Case& c : cases) {
    int16_t d = c.a, s = c.b;
    MixS16(&d, &s, 1);
    EXPECT_EQ(d, c.sum);
  }
  int16_t unchanged = 5;
  MixS16(&unchanged, nullptr, 1);
  EXPECT_EQ(unchanged, 5);

  int16_t frames[8] = {1, 2, 3, 4, 5, 6, 7, 8}, left[4] = {}, right[4] = {}, out[8] = {};
  // The length is in bytes and covers the interleaved side: 16 bytes are 8 samples, or 4 stereo
  // frames, giving left 1, 3, 5, 7 and right 2, 4, 6, 8.
  SplitStereoS16(frames, 16, left, right);
  EXPECT_EQ(left[3], 7);
  EXPECT_EQ(right[0], 2);
  JoinStereoS16(out, 16, left, right);
  EXPECT_EQ(std::memcmp(out, frames, 16), 0);
  int16_t q[4][2] = {};
  // A null output skips that channel and leaves the others in place. Sixteen bytes are two frames
  // of four channels, so the last channel gets 4 and 8.
  SplitQuadS16(frames, 16, q[0], q[1], nullptr, q[3]);
  EXPECT_EQ(q[3][1], 8);
  EXPECT_EQ(q[2][0], 0);
  SplitQuadS16(frames, 16, q[0], q[1], q[2], q[3]);
  // Clears the stereo result, which equals the expected one and would otherwise hide a join that
  // writes nothing.
  std::memset(out, 0, sizeof out);
  JoinQuadS16(out, 16, q[0], q[1], q[2], q[3]);
  EXPECT_EQ(std::memcmp(out, frames, 16), 0);
  int16_t few[2] = {9, 9};
  // Three bytes are less than one 4-byte stereo frame, so nothing may be written.
  SplitStereoS16(frames, 3, few, few + 1);
  EXPECT_EQ(few[0], 9);
}
