/*
 * Compares what the extractors report with what common command line tools say about the same
 * files. The tools also make nearly all the fixtures; one WAV with an unusual chunk order is built
 * by hand. Items runs an extractor and turns a field into text, while Mutagen, Probe and FirstLine
 * cut a tool's output down to the bare value, so both sides can be compared as strings. A test is
 * skipped when one of its tools is missing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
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
  // The newline put before both key and output ties the match to the start of a line, the first
  // one included: "date" does not match inside "update=".
  const std::string needle = "\n" + key + "=";
  const std::string text = "\n" + output;
  const size_t at = text.find(needle);
  // The marker carries the whole output, so the failed comparison shows what the tool really said.
  if (at == std::string::npos) return "<missing in " + output + ">";
  // The search starts after the key because the match itself begins with a newline. Without a
  // closing newline, substr simply runs to the end of the text.
  const size_t end = text.find('\n', at + needle.size());
  return text.substr(at + needle.size(), end - at - needle.size());
}

std::string Mutagen(const std::string& path, const std::string& key) {
  return After(RunTool("mutagen-inspect", {path}), key);
}

// nw=1 and nk=1 drop the section lines and the key names, which leaves a bare value per line.
std::string Probe(const std::string& path, const std::string& entry) {
  return RunTool("ffprobe",
                 {"-v", "error", "-show_entries", entry, "-of", "default=nw=1:nk=1", path});
}

std::string FirstLine(std::string s) {
  return s.substr(0, s.find('\n'));
}

}  // namespace

TEST(ToolAgreement, ValuesMatchTheOtherTools) {
  if (const char* missing =
          MissingTool({"ffmpeg", "ffprobe", "sox", "flac", "exiftool", "mutagen-inspect"}))
    GTEST_SKIP() << missing << " is missing (bash scripts/install-deps.sh installs it)";
  TempFolder dir;
  const std::string tone = "sine=frequency=440:sample_rate=44100:duration=1";
  auto ffmpeg = [&](const std::string& name, std::vector<std::string> args) {
    const std::string path = dir.File(name);
    std::vector<std::string> all = {"-v", "error", "-y", "-f", "lavfi", "-i", tone};
    all.insert(all.end(), args.begin(), args.end());
    all.push_back(path);
    RunTool("ffmpeg", all);
    // An ASSERT would not compile here, as it returns nothing and this lambda returns a string.
    EXPECT_FALSE(ReadAll(path).empty()) << name;
    return path;
  };
  const std::string v24 =
      ffmpeg("v24.mp3", {"-id3v2_version", "4", "-metadata", "date=2019", "-metadata", "track=3"});
  const std::string v23 = ffmpeg("v23.mp3", {"-id3v2_version", "3", "-metadata", "date=2007"});
  const std::string ogg = ffmpeg("lower.ogg", {"-c:a", "libvorbis", "-metadata", "tracknumber=5"});
  const std::string wav = ffmpeg("tone.wav", {});
  const std::string flac = dir.File("tool.flac");
  // The FLAC is encoded from the WAV, so that file has to exist first.
  RunTool("flac", {"-s", "-f", "--tag=tracknumber=4", "--tag=date=2001", "-o", flac, wav});
  const std::string float_aiff = ffmpeg("float.aiff", {"-c:a", "pcm_f32be", "-ar", "22050"});
  const std::string double_aiff = ffmpeg("double.aif", {"-c:a", "pcm_f64be", "-ar", "22050"});
  const std::string sox_aiff = dir.File("sox.aiff");
  RunTool("sox",
          {"-n", "-r", "32000", "-b", "24", "-c", "2", sox_aiff, "synth", "0.5", "sine", "300"});
  // The shared tone is input 0 and the test picture becomes input 1, hence the map to 1:v.
  const std::string jpeg = ffmpeg(
      "camera.jpg", {"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", "-map", "1:v"});
  // The arguments are UTF-8, and the charset option has exiftool store them as Latin text in the
  // file. "de" stands in its own literal because both letters are hex digits.
  RunTool("exiftool", {"-q", "-overwrite_original", "-charset", "exif=Latin", "-Make=Caf\xC3\xA9",
                       "-Model=M\xC3\xBC"
                       "de",
                       jpeg});

  // The tools run while this table is being filled, so the fixtures must be complete by now. The
  // last member selects the image extractor and is false unless a row sets it.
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
  // A fixed text besides the comparison: if the tool and the extractor both garbled the accents in
  // the same way, the row above would still pass.
  EXPECT_EQ(Items(jpeg, true).Value("Camera Model"), "Café - Müde");
  // The float files are decoded, not refused or handed to another decoder.
  for (const std::string& path : {float_aiff, double_aiff}) {
    void* blob = nullptr;
    int32_t size = 0;
    EXPECT_EQ(ExtractAudioContent(path.c_str(), &blob, &size, nullptr), 0) << path;
    free(blob);
  }
}

// The stream fields of WAV and AIFF files sox writes in many sample
// formats, against soxi's; a WAV whose data comes before its format chunk
// (which sox cannot open) against ffprobe's.
TEST(ToolAgreement, WavAndAiffStreamFieldsMatchSox) {
  if (const char* missing = MissingTool({"sox", "soxi", "ffprobe"}))
    GTEST_SKIP() << missing << " is missing (bash scripts/install-deps.sh installs it)";
  TempFolder dir;
  const struct {
    const char* name;
    std::vector<std::string> format;  // sox's output options
  } files[] = {
      {"u8.wav", {"-r", "8000", "-b", "8", "-c", "1"}},
      {"s16.wav", {"-r", "44100", "-b", "16", "-c", "2"}},
      {"s24.wav", {"-r", "22050", "-b", "24", "-c", "1"}},
      {"s32.wav", {"-r", "48000", "-b", "32", "-c", "2"}},
      {"f32.wav", {"-r", "96000", "-e", "floating-point", "-b", "32", "-c", "2"}},
      {"six.wav", {"-r", "32000", "-b", "16", "-c", "6"}},
      {"s16.aiff", {"-r", "44100", "-b", "16", "-c", "2"}},
      {"s24.aif", {"-r", "11025", "-b", "24", "-c", "1"}},
      {"s8.aiff", {"-r", "8000", "-b", "8", "-c", "1"}},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    const std::string path = dir.File(f.name);
    std::vector<std::string> args = {"-n"};
    args.insert(args.end(), f.format.begin(), f.format.end());
    // The expected frame count comes from soxi and is not computed, since 0.37 seconds is no whole
    // number of frames at some rates: 8158.5 at 22050 Hz.
    args.insert(args.end(), {path, "synth", "0.37", "sine", "300"});
    RunTool("sox", args);
    ASSERT_FALSE(ReadAll(path).empty());
    Items ours(path);
    ASSERT_EQ(ours.result, 0);
    const auto soxi = [&](const char* option) {
      return FirstLine(RunTool("soxi", {option, path}));
    };
    EXPECT_EQ(ours.Value("Frames"), soxi("-s"));
    EXPECT_EQ(ours.Value("Sampling Rate"), soxi("-r"));
    EXPECT_EQ(ours.Value("Channels"), soxi("-c"));
    EXPECT_EQ(ours.Value("Bits Per Sample"), soxi("-b"));
    // Value() does not return real numbers, so the field is read directly. Starting from -1 makes
    // a missing "Duration" fail the check.
    double duration = -1;
    for (int32_t i = 0; i < ours.count; i++)
      if (strcmp(ours.items[i].name, "Duration") == 0) duration = ours.items[i].value.real;
    EXPECT_NEAR(duration, atof(soxi("-D").c_str()), 1e-6);
  }

  // data, then fmt: 800 stereo 16-bit frames at 8000 Hz.
  std::vector<uint8_t> late = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  // Appends the low n bytes of v, lowest first: le(3200, 4) adds 80 0C 00 00.
  const auto le = [&](uint32_t v, int n) {
    for (int i = 0; i < n; i++) late.push_back(uint8_t(v >> (8 * i)));
  };
  late.insert(late.end(), {'d', 'a', 't', 'a'});
  // 800 frames of 2 channels with 2 bytes each.
  le(3200, 4);
  late.resize(late.size() + 3200, 0);
  late.insert(late.end(), {'f', 'm', 't', ' '});
  le(16, 4);
  // The widths add up to the 16 bytes announced above. The values depend on each other: 2 channels
  // of 16 bits make blocks of 4 bytes, and 8000 of those a second make 32000.
  for (auto [v, n] : {std::pair{1u, 2}, {2u, 2}, {8000u, 4}, {32000u, 4}, {4u, 2}, {16u, 2}})
    le(v, n);
  const uint32_t riff = uint32_t(late.size() - 8);
  // The RIFF size is known once the chunks are in place, so it goes over the four zeros now. It
  // leaves out the first 8 bytes: 3244 - 8 = 3236.
  for (int i = 0; i < 4; i++) late[4 + size_t(i)] = uint8_t(riff >> (8 * i));
  const std::string path = dir.File("late-format.wav");
  WriteAll(path, late);
  Items ours(path);
  ASSERT_EQ(ours.result, 0);
  EXPECT_EQ(ours.Value("Frames"), FirstLine(Probe(path, "stream=duration_ts")));
  EXPECT_EQ(ours.Value("Sampling Rate"), FirstLine(Probe(path, "stream=sample_rate")));
  EXPECT_EQ(ours.Value("Channels"), FirstLine(Probe(path, "stream=channels")));
}
