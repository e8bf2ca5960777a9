/*
 * Runs the video extractors on clips that ffmpeg makes on the spot, then checks the returned blob,
 * the metadata items and the status codes. The tests built on the fixture are skipped where ffmpeg
 * or ffprobe is not found; the plain ones after them need neither, as they check argument
 * building, the mapping of probe lines and clean-up with a shell script as the tool. The tool
 * folder and TMPDIR are state of the whole process, so a test that changes one of them sets it
 * back before it ends.
 */
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <filesystem>
#include <thread>

#include "ExtractorFixtures.h"
#include "extractors/VideoExtractors.h"
#include "framework/support/FourCC.h"

namespace {

// A clip made by ffmpeg from its test pattern (or a plain colour).
bool MakeClip(const std::string& path, const char* source, int seconds) {
  // The first option of an lavfi source follows "=", later ones ":". So "testsrc" becomes
  // testsrc=size=320x240..., while "color=c=red" already has its "=" and goes on as
  // color=c=red:size=320x240...
  return RunTool("ffmpeg",
                 {"-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                  std::string(source) + (strchr(source, '=') ? ":" : "=") +
                      "size=320x240:rate=25:duration=" + std::to_string(seconds),
                  "-pix_fmt", "yuv420p", path}) == 0;
}

class VideoExtractorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the tests need no check of their
    // own.
    if (platform::FindProgram("ffmpeg").empty() || platform::FindProgram("ffprobe").empty())
      GTEST_SKIP() << "ffmpeg is not installed";
    SetVideoToolsFolder(nullptr);
  }
  FixtureFolder folder;
};

TEST_F(VideoExtractorTest, ThumbnailAndMetadataOfATestClip) {
  const std::string clip = folder.Sub("clip.mp4");
  ASSERT_TRUE(MakeClip(clip, "testsrc", 5));
  Blob blob;
  ASSERT_EQ(ExtractVideoThumbnail(clip.c_str(), &blob.data, &blob.size, nullptr), 0);
  EXPECT_EQ(blob.Code(), FrameworkTag("JPG "));
  // 240 lines scaled to 128 keep the 4:3 shape: 320 * 128 / 240 = 170.67, which gives the width
  // 171.
  EXPECT_EQ(blob.Height(), 128);
  EXPECT_EQ(blob.Width(), 171);
  int w = 0, h = 0, n = 0;
  // The JPEG starts after 8 bytes of blob header, and its own width must agree with the one the
  // header states.
  EXPECT_TRUE(stbi_info_from_memory(blob.Bytes() + 8, blob.size - 8, &w, &h, &n));
  EXPECT_EQ(w, 171);

  ItemList list;
  ASSERT_EQ(ExtractVideoMetadata(clip.c_str(), &list.items, &list.count), 0);
  EXPECT_DOUBLE_EQ(list.Real("Duration"), 5.0);
  EXPECT_EQ(list.Find("Duration")->kind, 67);
  // One number carries both sides: the width in the upper 32 bits, the height in the lower.
  EXPECT_EQ(list.Int("Resolution"), (int64_t(320) << 32) | 240);
  EXPECT_EQ(list.Text("Format"), "h264");
  EXPECT_EQ(list.Text("Video Format").rfind("h264 (", 0), 0u) << list.Text("Video Format");
  EXPECT_NE(list.Text("Video Format").find("320x240, 25.00 FPS"), std::string::npos);
  // The test pattern has no sound track, so no audio item may appear; the file name is not listed
  // as an item either.
  EXPECT_EQ(list.Find("Audio Format"), nullptr);
  EXPECT_EQ(list.Find("Filename"), nullptr);
}

TEST_F(VideoExtractorTest, HostileNamesStartNothingElse) {
  // In a shell the quotes, the $(...) and the semicolon would be syntax, and touch would run.
  // Passed on as one plain argument they are just characters of the name.
  const std::string clip = folder.Sub("a \"b\" $(touch pwned); c.mp4");
  ASSERT_TRUE(MakeClip(clip, "testsrc", 1));
  Blob blob;
  EXPECT_EQ(ExtractVideoThumbnail(clip.c_str(), &blob.data, &blob.size, nullptr), 0);
  ItemList list;
  EXPECT_EQ(ExtractVideoMetadata(clip.c_str(), &list.items, &list.count), 0);
  // A touch with a relative name writes to the current folder of its process, so that folder is
  // checked as well as the clip's.
  EXPECT_FALSE(std::filesystem::exists(folder.Sub("pwned")));
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  // A name that reads as a protocol stays a file name.
  Blob none;
  // ffmpeg knows a concat: protocol that joins the files listed. Taken as a file name the text
  // matches nothing, hence -1 and no data.
  EXPECT_EQ(ExtractVideoThumbnail("concat:/etc/passwd|/etc/hosts", &none.data, &none.size, nullptr),
            -1);
  EXPECT_EQ(none.data, nullptr);
}

TEST_F(VideoExtractorTest, ParallelRunsKeepTheirOwnFrames) {
  const std::string red = folder.Sub("red.mp4"), blue = folder.Sub("blue.mp4");
  ASSERT_TRUE(MakeClip(red, "color=c=red", 1));
  ASSERT_TRUE(MakeClip(blue, "color=c=blue", 1));
  // Decoded centre pixel: which colour is stronger.
  auto redder = [](const Blob& b) {
    int w, h, n;
    uint8_t* px = stbi_load_from_memory(b.Bytes() + 8, b.size - 8, &w, &h, &n, 3);
    // The load above asks for 3 channels, so a pixel is 3 bytes. At 171x128 the centre is pixel 64
    // * 171 + 85 = 11029, at byte 33087.
    const uint8_t* c = px + (size_t(h / 2) * w + w / 2) * 3;
    const bool r = c[0] > c[2];
    stbi_image_free(px);
    return r;
  };
  for (int round = 0; round < 3; round++) {
    Blob a, b;
    // -9 differs from both 0 and -1, so a result that was not stored cannot pass for one that was.
    int ra = -9, rb = -9;
    std::thread ta([&] { ra = ExtractVideoThumbnail(red.c_str(), &a.data, &a.size, nullptr); });
    std::thread tb([&] { rb = ExtractVideoThumbnail(blue.c_str(), &b.data, &b.size, nullptr); });
    // Both joins come before the first ASSERT: a failed ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the program.
    ta.join();
    tb.join();
    ASSERT_EQ(ra, 0);
    ASSERT_EQ(rb, 0);
    EXPECT_TRUE(redder(a));
    EXPECT_FALSE(redder(b));
  }
}

TEST_F(VideoExtractorTest, FailuresGiveMinusOne) {
  const std::string bad = folder.Write("bad.mp4", "not a video");
  const std::string clip = folder.Sub("ok.mp4");
  ASSERT_TRUE(MakeClip(clip, "testsrc", 1));
  // The failing calls share this blob, so the null check at the end covers every one of them.
  Blob blob;
  EXPECT_EQ(ExtractVideoThumbnail(bad.c_str(), &blob.data, &blob.size, nullptr), -1);
  EXPECT_EQ(
      ExtractVideoThumbnail(folder.Sub("missing.mp4").c_str(), &blob.data, &blob.size, nullptr),
      -1);
  // A stop byte that is set before the call makes the thumbnail fail, although the clip itself is
  // good.
  const uint8_t stop = 1;
  EXPECT_EQ(ExtractVideoThumbnail(clip.c_str(), &blob.data, &blob.size, &stop), -1);
  SetVideoToolsFolder(folder.Sub("no-tools").c_str());
  EXPECT_EQ(ExtractVideoThumbnail(clip.c_str(), &blob.data, &blob.size, nullptr), -1);
  ItemList list;
  EXPECT_EQ(ExtractVideoMetadata(clip.c_str(), &list.items, &list.count), -1);
  SetVideoToolsFolder(nullptr);
  EXPECT_EQ(blob.data, nullptr);
}

TEST(VideoArguments, SeekAndScale) {
  // 75 seconds become 00:01:15, and the path gets a file: prefix, which makes ffmpeg read it as a
  // file even where it looks like a protocol.
  const auto args = VideoThumbnailArguments("/v/x.mp4", 128, 75, "/tmp/d/out.jpg");
  const std::vector<std::string> expected = {
      "-hide_banner", "-nostdin",  "-y", "-i",  "file:/v/x.mp4", "-ss",
      "00:01:15",     "-frames:v", "1",  "-vf", "scale=-1:128",  "/tmp/d/out.jpg"};
  EXPECT_EQ(args, expected);
  // Index 10 is the scale filter; the requested height of 20 is raised to 32.
  EXPECT_EQ(VideoThumbnailArguments("a", 20, 0, "o")[10], "scale=-1:32");
}

TEST(ProbeMapping, LinesBecomeItems) {
  // Twelve lines go in and ten items come out: format.filename and the disposition flag are
  // dropped.
  MetadataItemArray array;
  ProbeSummary video, audio;
  MapProbeFormatKeys("format.bit_rate=\"128000\"", array);
  MapProbeFormatKeys("format.duration=\"12.500000\"", array);
  MapProbeFormatKeys("format.tags.title=\"Some title\"", array);
  MapProbeFormatKeys("format.filename=\"x\"", array);
  MapProbeFormatKeys("format.size=\"4096\"", array);
  MapProbeFormatKeys("format.nb_streams=2", array);
  MapProbeVideoStream("streams.stream.0.r_frame_rate=\"30000/1001\"", "streams.stream.0.", array,
                      video);
  MapProbeVideoStream("streams.stream.0.bit_rate=\"900\"", "streams.stream.0.", array, video);
  MapProbeVideoStream("streams.stream.0.tags.encoder=\"x\"", "streams.stream.0.", array, video);
  MapProbeVideoStream("streams.stream.0.disposition.default=1", "streams.stream.0.", array, video);
  MapProbeAudioStream("streams.stream.1.duration=\"2.5\"", "streams.stream.1.", array, audio);
  MapProbeAudioStream("streams.stream.1.sample_fmt=\"fltp\"", "streams.stream.1.", array, audio);
  MetadataItem* block;
  int32_t count;
  ASSERT_EQ(array.Detach(&block, &count), 0);
  ItemList list{block, count};
  const struct {
    const char* name;
    int16_t kind;
  } kinds[] = {{"Bit Rate", 210},
               {"Duration", 67},
               {"Title", 1},
               {"Data Size", 34},
               {"Streams", 2},
               {"Video Frame Rate", 1},
               {"Video Bit Rate", 210},
               {"Encoder (video tag)", 1},
               {"Audio Duration", 67},
               {"Sample Format", 1}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    ASSERT_NE(list.Find(k.name), nullptr);
    EXPECT_EQ(list.Find(k.name)->kind, k.kind);
  }
  EXPECT_EQ(list.count, 10);
  EXPECT_EQ(list.Int("Bit Rate"), 128000);
  EXPECT_DOUBLE_EQ(list.Real("Duration"), 12.5);
  EXPECT_EQ(list.Text("Video Frame Rate"), "30000/1001");
  // The item keeps the fraction as it stood in the line, while the summary holds the quotient
  // 30000 / 1001 to two places.
  EXPECT_EQ(video.frame_rate, "29.97");
  EXPECT_EQ(audio.sample_format, "fltp");
}

}  // namespace

TEST(VideoFolders, AToolThatLeavesFilesLeavesNoFolder) {
  FixtureFolder folder;
  const std::string temp = folder.Sub("tmp");
  const std::string tools = folder.Sub("tools");
  std::filesystem::create_directories(temp);
  std::filesystem::create_directories(tools);
  // A stand-in tool that stops half-way: a part file beside its output.
  const std::string tool = tools + "/ffmpeg";
  // The shell loop leaves the last argument in out, which is where VideoThumbnailArguments puts
  // the output path. The temporary stream closes at the end of the statement, so the script is
  // complete before it is run.
  std::ofstream(tool) << "#!/bin/sh\nfor a; do out=$a; done\necho half > \"$out.part\"\n"
                         "echo stopped\nexit 1\n";
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  const char* old = getenv("TMPDIR");
  // Copied because setenv may invalidate the text getenv returned; afterwards old just tells
  // whether the variable was set at all.
  const std::string saved = old ? old : "";
  setenv("TMPDIR", temp.c_str(), 1);
  SetVideoToolsFolder(tools.c_str());
  const std::string clip = folder.Write("clip.mp4", "not looked at");
  Blob blob;
  EXPECT_EQ(ExtractVideoThumbnail(clip.c_str(), &blob.data, &blob.size, nullptr), -1);
  SetVideoToolsFolder(nullptr);
  if (old)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
  EXPECT_TRUE(std::filesystem::is_empty(temp));
}
