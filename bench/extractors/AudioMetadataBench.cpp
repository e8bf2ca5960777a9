/*
 * Times metadata extraction from 1,000 generated audio files against one ffprobe process per file,
 * and counts the files where the two disagree. Both benchmarks take their paths from Songs(),
 * which encodes two seed files with ffmpeg, copies them, and keeps the list for the rest of the
 * process. An empty list means encoding failed, and both benchmarks are then skipped. OurValues
 * and ToolValues reduce their different sources to the same Values struct, so that the second
 * benchmark can compare them field by field.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/extractors/BesideTool.h"
#include "bench/extractors/ToolRun.h"
#include "extractors/audio/AudioExtractors.h"

// Metadata of 1,000 audio files (half MP3 with an ID3v2 tag, half FLAC with
// Vorbis comments), against the standard tool run once per file as a file
// manager would. Goal: at least 10 times faster, with the same values.
namespace {

constexpr int kFiles = 1000;

const auto& Run = RunBenchTool;

// The list is a function-local static, so the files are built on the first call only. That call is
// an argument of the timing helper and finishes before its loop starts, which keeps encoding and
// copying out of the measurement.
const std::vector<std::string>& Songs() {
  static std::vector<std::string> files = [] {
    std::vector<std::string> paths;
    const std::string dir = (std::filesystem::temp_directory_path() / "quorl-bench-audio").string();
    std::filesystem::create_directories(dir);
    const std::string mp3 = dir + "/song-0000.mp3";
    const std::string flac = dir + "/song-0001.flac";
    const std::string source = "sine=frequency=440:sample_rate=44100:duration=5";
    // The FLAC encode starts only if the MP3 encode returned 0. On either failure paths is still
    // empty, which the benchmarks take as the sign to skip.
    if (Run("ffmpeg",
            {"-v",
             "error",
             "-y",
             "-f",
             "lavfi",
             "-i",
             source,
             "-ac",
             "2",
             "-c:a",
             "libmp3lame",
             "-b:a",
             "192k",
             "-id3v2_version",
             "3",
             "-metadata",
             "title=Bench Song",
             "-metadata",
             "artist=Quorl",
             "-metadata",
             "track=3",
             mp3},
            nullptr) != 0 ||
        Run("ffmpeg",
            {"-v", "error", "-y", "-f", "lavfi", "-i", source, "-ac", "2", "-sample_fmt", "s16",
             "-metadata", "title=Bench Song", "-metadata", "artist=Quorl", "-metadata",
             "TRACKNUMBER=3", flac},
            nullptr) != 0)
      return paths;
    paths = {mp3, flac};
    // Indexes 0 and 1 are the seeds, so copying starts at 2. Even numbers copy the MP3 and odd
    // ones the FLAC: 2 gives song-0002.mp3, 3 gives song-0003.flac.
    for (int i = 2; i < kFiles; i++) {
      char name[64];
      snprintf(name, sizeof name, "/song-%04d.%s", i, i % 2 ? "flac" : "mp3");
      std::filesystem::copy_file(i % 2 ? flac : mp3, dir + name,
                                 std::filesystem::copy_options::overwrite_existing);
      paths.push_back(dir + name);
    }
    return paths;
  }();
  return files;
}

struct Values {
  int64_t rate = 0;
  int64_t channels = 0;
  std::string title;
  double duration = 0;
};

Values OurValues(const std::string& path) {
  Values v;
  ForEachMetadataItem(ExtractAudioMetadata, path, [&](const MetadataItem& item) {
    if (!strcmp(item.name, "Sampling Rate")) v.rate = item.value.integer;
    if (!strcmp(item.name, "Channels")) v.channels = item.value.integer;
    // Assigning a null char pointer to a std::string is undefined, hence the check on text.
    if (!strcmp(item.name, "Title") && item.value.text) v.title = item.value.text;
    if (!strcmp(item.name, "Duration")) v.duration = item.value.real;
  });
  return v;
}

// "sample_rate,channels,duration,title" from the tool.
Values ToolValues(const std::string& path) {
  std::string out;
  Run("ffprobe",
      {"-v", "error", "-select_streams", "a:0", "-show_entries",
       "stream=sample_rate,channels:format=duration:format_tags=title", "-of",
       "default=noprint_wrappers=1", path},
      &out);
  Values v;
  ForEachLine(out, [&](const std::string& line) {
    // Splitting at the first '=' keeps any later one in the value: "TAG:title=a=b" gives the title
    // "a=b".
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "sample_rate") v.rate = atoll(value.c_str());
    if (key == "channels") v.channels = atoll(value.c_str());
    if (key == "duration") v.duration = atof(value.c_str());
    if (key == "TAG:title") v.title = value;
  });
  return v;
}

void BM_AudioMetadataOf1000Files(benchmark::State& state) {
  TimeOursOverFiles(state, Songs(), "ffmpeg is missing",
                    [](const std::string& path) { return OurValues(path).rate; });
}
BENCHMARK(BM_AudioMetadataOf1000Files)->Unit(benchmark::kMillisecond);

// Values that differ: rate, channels and title exactly, the duration
// within 30 ms (the MP3 encoder's delay and padding frames).
void BM_FfprobeOf1000Files(benchmark::State& state) {
  TimeToolOverFiles(state, Songs(), "ffmpeg is missing", ToolValues, OurValues,
                    [](const Values& ours, const Values& tool) {
                      return ours.rate == tool.rate && ours.channels == tool.channels &&
                             ours.title == tool.title &&
                             std::abs(ours.duration - tool.duration) <= 0.03;
                    });
}
// One pass is enough, since the values are compared on the first pass only and each pass starts
// 1,000 processes.
BENCHMARK(BM_FfprobeOf1000Files)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
