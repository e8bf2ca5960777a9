#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "extractors/ImageExtractors.h"
#include "extractors/audio/AudioExtractors.h"
#include "tests/extractors/audio/Id3Support.h"

// Values users compare with other tools: fixtures made here by the tools of
// scripts/packages.txt, read by the extractors and by the tools themselves.

using namespace audio_test;

namespace {

struct Items {
  MetadataItem* items = nullptr;
  int32_t count = 0;
  int32_t result = -1;
  explicit Items(const std::string& path, bool image = false) {
    result = image ? ExtractImageMetadata(path.c_str(), &items, &count)
                   : ExtractAudioMetadata(path.c_str(), &items, &count);
  }
  ~Items() { FreeMetadataItems(items, count); }
  // The value as text: integers in decimal.
  std::string Value(const char* name) const {
    for (int32_t i = 0; i < count; i++) {
      if (strcmp(items[i].name, name) != 0) continue;
      if ((items[i].kind & 0xF) == 1) return items[i].value.text ? items[i].value.text : "";
      if ((items[i].kind & 0xF) == 2) return std::to_string(items[i].value.integer);
    }
    return "<none>";
  }
};

// The value after "key=" on a line of a tool's output, up to the line's end.
std::string After(const std::string& output, const std::string& key) {
  const std::string needle = "\n" + key + "=";
  const std::string text = "\n" + output;
  const size_t at = text.find(needle);
  if (at == std::string::npos) return "<missing in " + output + ">";
  const size_t end = text.find('\n', at + needle.size());
  return text.substr(at + needle.size(), end - at - needle.size());
}

std::string Mutagen(const std::string& path, const std::string& key) {
  return After(RunTool("mutagen-inspect", {path}), key);
}

std::string Probe(const std::string& path, const std::string& entry) {
  return RunTool("ffprobe",
                 {"-v", "error", "-show_entries", entry, "-of", "default=nw=1:nk=1", path});
}

std::string FirstLine(std::string s) {
  return s.substr(0, s.find('\n'));
}

}  // namespace

TEST(ToolAgreement, ValuesMatchTheOtherTools) {
  for (const char* tool : {"ffmpeg", "ffprobe", "sox", "flac", "exiftool", "mutagen-inspect"})
    ASSERT_FALSE(platform::FindProgram(tool).empty())
        << tool << " is missing: run bash scripts/install-deps.sh";
  TempFolder dir;
  const std::string tone = "sine=frequency=440:sample_rate=44100:duration=1";
  auto ffmpeg = [&](const std::string& name, std::vector<std::string> args) {
    const std::string path = dir.File(name);
    std::vector<std::string> all = {"-v", "error", "-y", "-f", "lavfi", "-i", tone};
    all.insert(all.end(), args.begin(), args.end());
    all.push_back(path);
    RunTool("ffmpeg", all);
    EXPECT_FALSE(ReadAll(path).empty()) << name;
    return path;
  };
  const std::string v24 =
      ffmpeg("v24.mp3", {"-id3v2_version", "4", "-metadata", "date=2019", "-metadata", "track=3"});
  const std::string v23 = ffmpeg("v23.mp3", {"-id3v2_version", "3", "-metadata", "date=2007"});
  const std::string ogg = ffmpeg("lower.ogg", {"-c:a", "libvorbis", "-metadata", "tracknumber=5"});
  const std::string wav = ffmpeg("tone.wav", {});
  const std::string flac = dir.File("tool.flac");
  RunTool("flac", {"-s", "-f", "--tag=tracknumber=4", "--tag=date=2001", "-o", flac, wav});
  const std::string float_aiff = ffmpeg("float.aiff", {"-c:a", "pcm_f32be", "-ar", "22050"});
  const std::string double_aiff = ffmpeg("double.aif", {"-c:a", "pcm_f64be", "-ar", "22050"});
  const std::string sox_aiff = dir.File("sox.aiff");
  RunTool("sox",
          {"-n", "-r", "32000", "-b", "24", "-c", "2", sox_aiff, "synth", "0.5", "sine", "300"});
  const std::string jpeg = ffmpeg(
      "camera.jpg", {"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", "-map", "1:v"});
  RunTool("exiftool", {"-q", "-overwrite_original", "-charset", "exif=Latin", "-Make=Caf\xC3\xA9",
                       "-Model=M\xC3\xBC"
                       "de",
                       jpeg});

  const struct {
    std::string path;
    const char* field;
    std::string theirs;
    bool image = false;
  } rows[] = {
      {v24, "Year", Mutagen(v24, "TDRC")},
      {v24, "Track", Mutagen(v24, "TRCK")},
      // The library shows a version 2.3 TYER as TDRC too.
      {v23, "Year", Mutagen(v23, "TDRC")},
      {ogg, "Track", Mutagen(ogg, "tracknumber")},
      {flac, "Track", Mutagen(flac, "tracknumber")},
      {flac, "Year", Mutagen(flac, "date")},
      {float_aiff, "Sampling Rate", FirstLine(Probe(float_aiff, "stream=sample_rate"))},
      {float_aiff, "Frames", FirstLine(Probe(float_aiff, "stream=duration_ts"))},
      {double_aiff, "Frames", FirstLine(Probe(double_aiff, "stream=duration_ts"))},
      {sox_aiff, "Channels", FirstLine(Probe(sox_aiff, "stream=channels"))},
      {sox_aiff, "Frames", FirstLine(Probe(sox_aiff, "stream=duration_ts"))},
      {jpeg, "Camera Model",
       FirstLine(RunTool("exiftool", {"-charset", "exif=Latin", "-s3", "-Make", jpeg})) + " - " +
           FirstLine(RunTool("exiftool", {"-charset", "exif=Latin", "-s3", "-Model", jpeg})),
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path + " " + row.field);
    Items ours(row.path, row.image);
    ASSERT_EQ(ours.result, 0);
    EXPECT_EQ(ours.Value(row.field), row.theirs);
  }
  EXPECT_EQ(Items(jpeg, true).Value("Camera Model"), "Café - Müde");
  // The float files are decoded, not refused or handed to another decoder.
  for (const std::string& path : {float_aiff, double_aiff}) {
    void* blob = nullptr;
    int32_t size = 0;
    EXPECT_EQ(ExtractAudioContent(path.c_str(), &blob, &size, nullptr), 0) << path;
    free(blob);
  }
}
