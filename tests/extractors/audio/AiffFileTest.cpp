/*
 * Checks reading and writing of AIFF and AIFF-C files against byte layouts worked out by hand and,
 * for written files, against sox and ffprobe. Input files are put together from a COMM chunk,
 * optional extra chunks and an SSND chunk, written to a temporary folder and opened with mode 0;
 * mode 1 creates a file and mode 2 changes an existing one. Where a test writes through AiffFile
 * and then looks at the file, the writer sits in a block of its own, so that it is destroyed
 * before the file is read back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "extractors/audio/AiffFile.h"
#include "extractors/audio/AudioFile.h"
#include "framework/support/FourCC.h"
#include "tests/extractors/audio/AudioFileSupport.h"

using namespace audio_test;

namespace {

// Builds the body of a COMM chunk: 2 bytes of channels, 4 of frames, 2 of bits and a 10-byte
// extended rate, 18 in all. With a compression type it grows by the four letters and two zero
// bytes for an empty, padded name, to 24.
std::vector<uint8_t> Comm(int channels, uint32_t frames, int bits, double rate,
                          const std::string& compression = "") {
  Bytes c;
  c.U16(uint32_t(channels)).U32(frames).U16(uint32_t(bits));
  uint8_t ext[10];
  DoubleToExtended(rate, ext);
  c.Raw(std::vector<uint8_t>(ext, ext + 10));
  if (!compression.empty()) c.Text(compression).Raw({0, 0});
  return c.b;
}

// A FORM file with COMM, the given extra chunks before SSND, and samples.
std::vector<uint8_t> AiffBytes(const std::vector<uint8_t>& comm,
                               const std::vector<uint8_t>& samples,
                               const std::string& form_type = "AIFF", const Bytes& extra = {}) {
  Bytes body;
  body.Chunk("COMM", comm).Raw(extra.b);
  Bytes ssnd;
  // SSND opens with two 32-bit fields, offset and block size, both zero here, so the samples begin
  // 16 bytes after the start of the chunk.
  ssnd.U32(0).U32(0).Raw(samples);
  body.Chunk("SSND", ssnd.b);
  Bytes file;
  file.Form("FORM", form_type, body);
  return file.b;
}

// Steps of 300 from -15000. From index 160 on the value passes 32767 and wraps (160 * 300 - 15000
// = 33000 is stored as -32536), which does no harm because the tests compare with this same
// vector.
std::vector<int16_t> Ramp(int count) {
  std::vector<int16_t> v(static_cast<size_t>(count));
  for (int i = 0; i < count; i++) v[size_t(i)] = int16_t(i * 300 - 15000);
  return v;
}

}  // namespace

TEST(AiffFile, WrittenFileHasExactLayoutAndToolsAgree) {
  TempFolder dir;
  std::string path = dir.File("two calls.aiff");
  std::vector<int16_t> samples = Ramp(200);
  {
    AiffFile file(path.c_str(), 1);
    ASSERT_EQ(file.Status(), 0);
    AudioFormat format{kFormatPcm, 2, 16, 48000};
    ASSERT_EQ(file.WriteHeader(format, false), 0);
    ASSERT_EQ(file.WriteFrames(samples.data(), 40), 0);
    // Frames are counted, not samples: the first call took 40 stereo frames, or 80 samples, so the
    // second starts at sample 80 and brings the total to 100 frames.
    ASSERT_EQ(file.WriteFrames(samples.data() + 80, 60), 0);
  }
  std::vector<uint8_t> bytes = ReadAll(path);
  // 12 bytes of FORM header, 8 + 18 of COMM, 8 + 8 of SSND header and fields, and 100 * 4 of
  // samples make 454. The FORM size leaves out its own 8 bytes, giving 446, and the SSND size is 8
  // + 400 = 408.
  ASSERT_EQ(bytes.size(), 454u);
  EXPECT_EQ(Be32(bytes, 4), 446u);  // FORM size
  EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "COMM");
  EXPECT_EQ(Be32(bytes, 22), 100u);  // frame count
  EXPECT_EQ(std::string(bytes.begin() + 38, bytes.begin() + 42), "SSND");
  EXPECT_EQ(Be32(bytes, 42), 408u);
  // The first sample, -15000, is 0xC568, so 0xC5 has to come first, at 38 + 16 = 54.
  EXPECT_EQ(bytes[54], uint8_t(uint16_t(samples[0]) >> 8));  // big-endian samples

  AiffFile back(path.c_str(), 0);
  ASSERT_EQ(back.Status(), 0);
  EXPECT_EQ(back.FrameCount(), 100);
  std::vector<int16_t> read(200);
  int32_t frames = 100;
  ASSERT_EQ(back.ReadFrames16(read.data(), &frames), 0);
  EXPECT_EQ(frames, 100);
  EXPECT_EQ(read, samples);

  std::string sox = RunTool("sox", {"--i", path});
  EXPECT_NE(sox.find("Channels       : 2"), std::string::npos) << sox;
  EXPECT_NE(sox.find("Sample Rate    : 48000"), std::string::npos) << sox;
  EXPECT_NE(sox.find("100 samples"), std::string::npos) << sox;
  std::string probe = RunTool("ffprobe", {"-v", "error", "-show_streams", "-count_frames", path});
  EXPECT_NE(probe.find("sample_rate=48000"), std::string::npos) << probe;
  EXPECT_NE(probe.find("channels=2"), std::string::npos) << probe;
  EXPECT_NE(probe.find("duration_ts=100"), std::string::npos) << probe;
}

TEST(AiffFile, TextChunksFollowSamplesWithTheirPadding) {
  // The size counts the closing zero and is then made even: "Sixsix" takes 6 + 1 = 7, padded to 8,
  // and "Fiver" 5 + 1 = 6, which needs no padding.
  struct Case {
    const char* title;
    uint32_t size;
  } cases[] = {{"Sixsix", 8}, {"Fiver", 6}};
  for (const Case& c : cases) {
    TempFolder dir;
    std::string path = dir.File("t.aiff");
    std::vector<int16_t> samples = Ramp(4);
    {
      AiffFile file(path.c_str(), 1);
      ASSERT_EQ(file.WriteHeader(AudioFormat{kFormatPcm, 1, 16, 44100}, false), 0);
      // The text is set before the samples are written, yet its chunk must end up behind them.
      ASSERT_EQ(file.SetText(FrameworkTag("INAM"), c.title), 0);
      // A tag with no AIFF text chunk to go to is refused, and the size check below shows that it
      // left nothing in the file.
      EXPECT_EQ(file.SetText(FrameworkTag("IXYZ"), "no"), -1);
      ASSERT_EQ(file.WriteFrames(samples.data(), 4), 0);
    }
    std::vector<uint8_t> bytes = ReadAll(path);
    // FORM header, COMM, SSND header with its two fields, then four mono samples of 2 bytes: the
    // text chunk starts at 62.
    size_t name_at = 12 + 26 + 16 + 8;
    ASSERT_EQ(bytes.size(), name_at + 8 + c.size);
    EXPECT_EQ(std::string(bytes.begin() + long(name_at), bytes.begin() + long(name_at) + 4),
              "NAME");
    EXPECT_EQ(Be32(bytes, name_at + 4), c.size);
    EXPECT_EQ(Be32(bytes, 4), bytes.size() - 8);
    AiffFile back(path.c_str(), 0);
    ASSERT_STREQ(back.GetText(FrameworkTag("INAM")), c.title);
    uint32_t id = 0;
    int32_t size = 0;
    EXPECT_STREQ(back.GetTextList(0, &id, &size), c.title);
    // Texts are set and asked for by INAM, but the list gives the id that stands in the file,
    // NAME.
    EXPECT_EQ(id, uint32_t(FrameworkTag("NAME")));
    EXPECT_EQ(size, int32_t(c.size));
    EXPECT_EQ(back.GetTextList(1, &id, &size), nullptr);
    EXPECT_NE(RunTool("sox", {"--i", path}).find("4 samples"), std::string::npos);
  }
}

TEST(AiffFile, OddChunksAndJunkKeepLaterPositions) {
  TempFolder dir;
  std::string path = dir.File("odd.aiff");
  Bytes extra;
  // NAME has an odd length of 3 and so is followed by a pad byte; a reader that overlooked it
  // would take each later chunk id one byte too early.
  extra.Chunk("NAME", {'a', 'b', 'c'}).Chunk("JUNK", std::vector<uint8_t>(10, 0xEE));
  std::vector<uint8_t> samples = {0x12, 0x34, 0x80, 0x00, 0x7F, 0xFF};
  WriteAll(path, AiffBytes(Comm(1, 3, 16, 8000), samples, "AIFF", extra));
  AiffFile file(path.c_str(), 0);
  ASSERT_EQ(file.Status(), 0);
  int32_t name = file.FindChunk("NAME");
  ASSERT_GT(name, 0);
  // The pad byte is counted in, so the stored length 3 is reported as 4.
  EXPECT_EQ(file.ChunkAt(name)->size, 4);
  EXPECT_STREQ(file.GetText(FrameworkTag("INAM")), "abc");
  int32_t junk = file.FindChunk("JUNK");
  ASSERT_GT(junk, 0);
  // An unknown chunk is listed with its place but its bytes are not kept in memory.
  EXPECT_FALSE(file.ChunkAt(junk)->HasData());
  // The position is that of the chunk's contents: 12 for FORM, 26 for COMM, 8 + 4 for the padded
  // NAME, 8 + 10 for JUNK, and the 8-byte header of SSND itself.
  EXPECT_EQ(file.ChunkAt(file.FindChunk("SSND"))->position, 12 + 26 + 12 + 18 + 8);
  int16_t read[3];
  int32_t frames = 3;
  ASSERT_EQ(file.ReadFrames16(read, &frames), 0);
  EXPECT_EQ(frames, 3);
  EXPECT_EQ(read[0], 0x1234);
  EXPECT_EQ(read[1], -32768);
  EXPECT_EQ(read[2], 0x7FFF);
}

TEST(AiffFile, CompressionTypesAndWidthsDecideFormatAndStatus) {
  // Widths no branch converts are refused at open, and a read of them hands
  // out no frames (a caller reading to the end would otherwise never stop).
  struct Case {
    std::string compression;
    int bits;
    int32_t type;
    int32_t status;
  } cases[] = {{"NONE", 16, 1, 0},  {"twos", 16, 1, 0},  {"sowt", 16, 1, 0},  {"fl32", 16, 3, -3},
               {"fl32", 32, 3, 0},  {"fl64", 64, 3, 0},  {"FL64", 32, 3, 0},  {"fl64", 16, 3, -3},
               {"ima4", 16, 6, -3}, {"ulaw", 16, 4, -3}, {"ACE2", 16, 0, -3}, {"", 16, 1, 0},
               {"", 0, 1, -3},      {"", 40, 1, -3},     {"", 64, 1, -3},     {"NONE", 40, 1, -3},
               {"NONE", 33, 1, -3}, {"xyzw", 16, 0, -3}};
  // Type and width are judged together: "FL64" with 32 bits opens as 32-bit float, while "fl32"
  // with 16 bits is recognised as float but refused. The format can still be read after a refusal,
  // so both are checked in each case.
  for (const Case& c : cases) {
    TempFolder dir;
    std::string path = dir.File("c.aifc");
    WriteAll(path, AiffBytes(Comm(2, 1, c.bits, 22050, c.compression), std::vector<uint8_t>(16, 1),
                             c.compression.empty() ? "AIFF" : "AIFC"));
    AiffFile file(path.c_str(), 0);
    const std::string label = c.compression + "/" + std::to_string(c.bits);
    EXPECT_EQ(file.Status(), c.status) << label;
    ASSERT_NE(file.GetFormat(), nullptr);
    EXPECT_EQ(file.GetFormat()->format_type, c.type) << label;
    EXPECT_EQ(file.GetFormat()->sample_rate, 22050);
    EXPECT_EQ(file.IsAifc(), !c.compression.empty());
    if (c.status != 0) {
      std::vector<int16_t> buffer(64, 5);
      // Asking for 8 frames and getting back 0 shows that the count is overwritten on failure too.
      int32_t frames = 8;
      EXPECT_EQ(file.ReadFrames16(buffer.data(), &frames), -1) << label;
      EXPECT_EQ(frames, 0) << label;
    }
  }
}

TEST(AiffFile, SampleWidthsAndByteOrderConvertTo16Bits) {
  // Wider samples keep their top 16 bits: 0x7FFF80 becomes 0x7FFF and 0x12345678 becomes 0x1234.
  // 8-bit samples are signed and move to the high byte, 0x7F to 0x7F00. Floats are scaled by 32767
  // and cut towards zero, so 0.5 gives 16383, and -2.0 is held at -32767.
  struct Case {
    int bits;
    std::string compression;
    std::vector<uint8_t> raw;
    std::vector<int16_t> expected;
  } cases[] = {
      {24, "", {0x7F, 0xFF, 0x80, 0x80, 0x00, 0x01}, {0x7FFF, -32768}},
      {8, "", {0x80, 0x7F}, {-32768, 0x7F00}},
      {32, "", {0x12, 0x34, 0x56, 0x78, 0xFF, 0xFF, 0x00, 0x00}, {0x1234, -1}},
      {16, "sowt", {0x34, 0x12, 0x00, 0x80}, {0x1234, -32768}},
      {24, "sowt", {0x80, 0xFF, 0x7F, 0x01, 0x00, 0x80}, {0x7FFF, -32768}},
      {16, "twos", {0x12, 0x34, 0x80, 0x00}, {0x1234, -32768}},
      // Floats: 0.5, -2.0 (clipped), big-endian and in "sowt" order.
      {32, "fl32", {0x3F, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00}, {16383, -32767}},
      {64, "fl64", {0xBF, 0xE0, 0, 0, 0, 0, 0, 0, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0}, {-16383, 32767}},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    std::string path = dir.File("w.aiff");
    int32_t count = int32_t(c.expected.size());
    WriteAll(path, AiffBytes(Comm(1, uint32_t(count), c.bits, 44100, c.compression), c.raw,
                             c.compression.empty() ? "AIFF" : "AIFC"));
    AiffFile file(path.c_str(), 0);
    ASSERT_EQ(file.Status(), 0);
    // Room for four frames more than the file has, and a request for them, so the returned count
    // must come from the file and not from the caller.
    std::vector<int16_t> read(c.expected.size() + 4, 99);
    int32_t frames = count + 4;
    ASSERT_EQ(file.ReadFrames16(read.data(), &frames), 0) << c.bits << c.compression;
    ASSERT_EQ(frames, count);
    read.resize(c.expected.size());
    EXPECT_EQ(read, c.expected) << c.bits << c.compression;
  }
}

TEST(AiffFile, ReadsStopAtTheEndOfTheSamples) {
  TempFolder dir;
  std::string path = dir.File("end.aiff");
  std::vector<uint8_t> samples(2 * 2 * 500, 7);
  WriteAll(path, AiffBytes(Comm(2, 500, 16, 44100), samples));
  AiffFile file(path.c_str(), 0);
  std::vector<int16_t> buffer(2000);
  int32_t frames = 1000;
  // 10 of the 500 frames are left from here, so the request for 1000 is cut to 10. The next one
  // finds nothing and gives -1 with a count of 0.
  file.SeekFrame(490);
  ASSERT_EQ(file.ReadFrames(buffer.data(), &frames), 0);
  EXPECT_EQ(frames, 10);
  frames = 1000;
  EXPECT_EQ(file.ReadFrames(buffer.data(), &frames), -1);
  EXPECT_EQ(frames, 0);
  // A seek to before the first frame must not lead to bytes in front of the samples; the read
  // after it fails.
  file.SeekFrame(-1);
  frames = 1;
  EXPECT_EQ(file.ReadFrames(buffer.data(), &frames), -1);
  int32_t frame_size = 0;
  // The sample data starts at 12 + 26 + 16 = 54, and frame 3 lies 3 * 4 bytes further on.
  EXPECT_EQ(file.FrameOffset(3, &frame_size), 12 + 26 + 16 + 12);
  EXPECT_EQ(frame_size, 4);
}

TEST(AiffFile, SizesBeyondTheFileAreCut) {
  TempFolder dir;
  std::string path = dir.File("huge.aiff");
  std::vector<uint8_t> bytes = AiffBytes(Comm(1, 0xFFFFFFFF, 16, 44100), {1, 2, 3, 4});
  // COMM and SSND sizes claim gigabytes; the FORM claims more than the file.
  bytes[4] = bytes[5] = 0xFF;
  size_t ssnd = 12 + 26;
  bytes[ssnd + 4] = 0xFF;
  bytes[ssnd + 5] = 0xFF;
  WriteAll(path, bytes);
  AiffFile file(path.c_str(), 0);
  ASSERT_EQ(file.Status(), 0);
  int32_t index = file.FindChunk("SSND");
  ASSERT_GT(index, 0);
  // What is really there: 8 bytes of offset and block size plus the 4 sample bytes, which are two
  // 16-bit frames.
  EXPECT_EQ(file.ChunkAt(index)->size, 12);
  int16_t read[8];
  int32_t frames = 8;
  ASSERT_EQ(file.ReadFrames16(read, &frames), 0);
  EXPECT_EQ(frames, 2);
  // The frame count is returned as a signed 32-bit number, so 0xFFFFFFFF from COMM is held at the
  // largest one instead of turning negative.
  EXPECT_EQ(file.FrameCount(), INT32_MAX);
}

TEST(AiffFile, NotAnAiffFileIsRefused) {
  TempFolder dir;
  // The last case is a proper FORM AIFF header without chunks: it opens with status 0 but has no
  // format, so a status of 0 alone does not promise one.
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t status;
  } cases[] = {
      {{}, -2},
      {Bytes().Text("RIFF").U32(4).Text("WAVE").b, -2},
      {Bytes().Text("FORM").U32(4).Text("8SVX").b, -2},
      {Bytes().Text("FORM").U32(4).Text("AIFF").b, 0},
  };
  for (const Case& c : cases) {
    std::string path = dir.File("x.aiff");
    WriteAll(path, c.bytes);
    AiffFile file(path.c_str(), 0);
    EXPECT_EQ(file.Status(), c.status);
    EXPECT_EQ(file.GetFormat(), nullptr);
    EXPECT_EQ(file.FrameCount(), 0);
  }
  AiffFile missing(dir.File("missing.aiff").c_str(), 0);
  EXPECT_EQ(missing.Status(), -2);
}

TEST(AiffFile, AddingTextToAnExistingFileKeepsItsAudio) {
  TempFolder dir;
  std::string path = dir.File("keep.aiff");
  std::vector<int16_t> samples = Ramp(64);
  {
    AiffFile file(path.c_str(), 1);
    file.WriteHeader(AudioFormat{kFormatPcm, 2, 16, 44100}, false);
    file.WriteFrames(samples.data(), 32);
  }
  {
    // Mode 2 opens the file for changes. Setting a text must leave the frame count and the samples
    // as they were.
    AiffFile file(path.c_str(), 2);
    ASSERT_EQ(file.Status(), 0);
    ASSERT_EQ(file.SetText(FrameworkTag("IART"), "Someone"), 0);
  }
  AiffFile back(path.c_str(), 0);
  EXPECT_EQ(back.FrameCount(), 32);
  EXPECT_STREQ(back.GetText(FrameworkTag("IART")), "Someone");
  std::vector<int16_t> read(64);
  int32_t frames = 32;
  ASSERT_EQ(back.ReadFrames16(read.data(), &frames), 0);
  EXPECT_EQ(frames, 32);
  EXPECT_EQ(read, samples);
  EXPECT_NE(RunTool("sox", {"--i", path}).find("32 samples"), std::string::npos);
}

TEST(AiffFile, DescriptionsNameChannelsBitsFormatAndRate) {
  TempFolder dir;
  // 5 and 0 share one wording, so text reading ">4-channel" does not prove that there are more
  // than four.
  struct Case {
    int channels;
    const char* text;
  } cases[] = {{2, "AIFF stereo 16-bit PCM @ 44100 Hz"},
               {1, "AIFF mono 16-bit PCM @ 44100 Hz"},
               {3, "AIFF 3-channel 16-bit PCM @ 44100 Hz"},
               {5, "AIFF >4-channel 16-bit PCM @ 44100 Hz"},
               {0, "AIFF >4-channel 16-bit PCM @ 44100 Hz"}};
  for (const Case& c : cases) {
    std::string path = dir.File("d.aiff");
    WriteAll(path, AiffBytes(Comm(c.channels, 0, 16, 44100), {}));
    std::string text;
    EXPECT_TRUE(DescribeAiffFile(path.c_str(), &text));
    EXPECT_EQ(text, c.text);
    EXPECT_TRUE(IsAiffFile(path.c_str()));
  }
  std::string text;
  // On failure the text is still filled in, with a different wording for a missing path and for a
  // file that does not open.
  EXPECT_FALSE(DescribeAiffFile(nullptr, &text));
  EXPECT_EQ(text, "AIFF [prg error]");
  EXPECT_FALSE(DescribeAiffFile(dir.File("none").c_str(), &text));
  EXPECT_EQ(text, "AIFF [open error]");
  EXPECT_FALSE(IsAiffFile(dir.File("none").c_str()));
}

TEST(AiffFile, ExtendedNumbersConvertBothWays) {
  uint8_t bytes[10];
  DoubleToExtended(44100, bytes);
  // 44100 is 0xAC44, a 16-bit number with its top bit set. The exponent is therefore 16383 + 15 =
  // 0x400E, and the mantissa, whose leading one is stored, begins with AC 44.
  const uint8_t expected[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(bytes, expected, 10), 0);
  // An extended number has 64 bits of mantissa and a wider exponent than a double, so the way
  // there and back must be exact, even for 1e-300.
  for (double value : {0.0, 1.0, -1.0, 8000.0, 22050.0, 96000.0, 0.5, 1e-300, 123456789.25}) {
    DoubleToExtended(value, bytes);
    EXPECT_EQ(ExtendedToDouble(bytes), value);
  }
  const uint8_t infinite[10] = {0x7F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(std::isinf(ExtendedToDouble(infinite)));
}

TEST(AiffFile, UnsupportedWriteFormatsLeaveNoSampleChunks) {
  TempFolder dir;
  // A refused header leaves the object without a COMM chunk, and frames offered afterwards are
  // turned away as well.
  for (int32_t type : {0, 3, 4, 5, 6}) {
    std::string path = dir.File("u.aiff");
    AiffFile file(path.c_str(), 1);
    EXPECT_EQ(file.WriteHeader(AudioFormat{type, 1, 16, 8000}, true), -3);
    EXPECT_EQ(file.FindChunk("COMM"), -1);
    int16_t s[2] = {1, 2};
    EXPECT_EQ(file.WriteFrames(s, 1), -1);
  }
  // The AIFF-C form of linear PCM.
  std::string path = dir.File("pcm.aifc");
  {
    AudioFile file(path.c_str(), kAudioFileAiff, 1);
    ASSERT_EQ(file.WriteHeader(AudioFormat{kFormatPcmAifc, 1, 16, 8000}), 0);
    int16_t s[2] = {100, -100};
    ASSERT_EQ(file.WriteFrames(s, 2), 0);
  }
  AiffFile back(path.c_str(), 0);
  EXPECT_EQ(back.Status(), 0);
  EXPECT_TRUE(back.IsAifc());
  // 18 fixed bytes, 4 for the compression type and 16 for its name with length byte and padding.
  EXPECT_EQ(back.ChunkAt(back.FindChunk("COMM"))->size, 38);
  EXPECT_EQ(back.FindChunk("FVER"), 2);
  EXPECT_NE(RunTool("sox", {"--i", path}).find("2 samples"), std::string::npos);
}

TEST(AiffFile, ObjectsOnSeveralThreadsKeepTheirOwnScratch) {
  TempFolder dir;
  std::vector<std::string> paths;
  for (int k = 0; k < 4; k++) {
    // 24-bit samples whose high byte carries the file's number k in its upper half, so a sample
    // that came from another thread's file is seen at once. The low byte is zero and is dropped by
    // the conversion to 16 bits.
    std::vector<uint8_t> raw;
    for (int i = 0; i < 3000; i++) {
      raw.push_back(uint8_t(k * 16 + i % 7));
      raw.push_back(uint8_t(i));
      raw.push_back(0);
    }
    paths.push_back(dir.File("t" + std::to_string(k) + ".aiff"));
    WriteAll(paths.back(), AiffBytes(Comm(1, 3000, 24, 44100), raw));
  }
  std::vector<char> ok(4, 0);  // not vector<bool>: its bits share words across threads
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; k++) {
    // k is captured by value because the loop goes on changing it; paths and ok are shared, but a
    // thread touches just its own element.
    threads.emplace_back([&, k] {
      AiffFile file(paths[size_t(k)].c_str(), 0);
      std::vector<int16_t> read(3000);
      bool good = true;
      // Twenty passes make it likely that the reads of the four threads overlap.
      for (int pass = 0; pass < 20; pass++) {
        file.SeekFrame(0);
        int32_t frames = 3000;
        good = good && file.ReadFrames16(read.data(), &frames) == 0 && frames == 3000;
        for (int i = 0; good && i < 3000; i++)
          good = read[size_t(i)] == int16_t(((k * 16 + i % 7) << 8) | (i & 0xFF));
      }
      ok[size_t(k)] = good;
    });
  }
  for (auto& t : threads) t.join();
  for (int k = 0; k < 4; k++) EXPECT_TRUE(ok[size_t(k)]) << k;
}
