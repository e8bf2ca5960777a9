#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/extractors/BesideTool.h"
#include "bench/extractors/ToolRun.h"
#include "bench/extractors/midi/MidiSongs.h"
#include "extractors/midi/MidiExtractors.h"
#include "filemanager/model/MetadataItem.h"

// The MIDI columns of 1,000 generated files (format 0 and 1, several
// tempos, signatures and track counts), against the standard tool run once
// per file as a file manager would. Goal: at least 10 times faster, with
// the same tempo, signature, format and track count ("mismatches").
namespace {

constexpr int kFiles = 1000;

const std::vector<std::string>& Songs() {
  static std::vector<std::string> files = [] {
    std::vector<std::string> paths;
    const std::string dir = (std::filesystem::temp_directory_path() / "quorl-bench-midi").string();
    std::filesystem::create_directories(dir);
    for (int i = 0; i < kFiles; i++) {
      char name[64];
      snprintf(name, sizeof name, "/song-%04d.mid", i);
      const std::vector<uint8_t> bytes = MakeBenchSong(i);
      FILE* f = fopen((dir + name).c_str(), "wb");
      if (!f) return std::vector<std::string>();
      fwrite(bytes.data(), 1, bytes.size(), f);
      fclose(f);
      paths.push_back(dir + name);
    }
    return paths;
  }();
  return files;
}

struct Values {
  double tempo = 0;
  std::string signature;
  int64_t format = -1;
  int64_t tracks = -1;
};

Values OurValues(const std::string& path) {
  Values v;
  ForEachMetadataItem(ExtractMidiMetadata, path, [&](const MetadataItem& item) {
    if (!strcmp(item.name, "Tempo")) v.tempo = item.value.real;
    if (!strcmp(item.name, "Signature") && item.value.text) v.signature = item.value.text;
    if (!strcmp(item.name, "Format")) v.format = item.value.integer;
    if (!strcmp(item.name, "Tracks")) v.tracks = item.value.integer;
  });
  return v;
}

// From the tool's lines: "0, 0, Header, format, tracks, division",
// "1, 0, Tempo, micros", "1, 0, Time_signature, num, power, clocks, 32nds".
Values ToolValues(const std::string& path) {
  std::string out;
  RunBenchTool("midicsv", {path}, &out);
  Values v;
  ForEachLine(out, [&](const std::string& line) {
    long a = 0, b = 0, c = 0, d = 0, e = 0;
    char kind[32] = {};
    if (sscanf(line.c_str(), "%ld, %ld, %31[A-Za-z_], %ld, %ld, %ld", &a, &b, kind, &c, &d, &e) <
        4)
      return;
    if (!strcmp(kind, "Header")) {
      v.format = c;
      v.tracks = d;
    } else if (!strcmp(kind, "Tempo") && c > 0) {
      v.tempo = 60000000.0 / double(c);
    } else if (!strcmp(kind, "Time_signature")) {
      v.signature = std::to_string(c) + "/" + std::to_string(1L << d);
    }
  });
  return v;
}

void BM_MidiColumnsOf1000Files(benchmark::State& state) {
  TimeOursOverFiles(state, Songs(), "no files",
                    [](const std::string& path) { return OurValues(path).tracks; });
}
BENCHMARK(BM_MidiColumnsOf1000Files)->Unit(benchmark::kMillisecond);

// The file stores whole microseconds a beat: the tempo within 0.01.
void BM_MidicsvOf1000Files(benchmark::State& state) {
  TimeToolOverFiles(state, Songs(), "no files", ToolValues, OurValues,
                    [](const Values& ours, const Values& tool) {
                      return std::fabs(ours.tempo - tool.tempo) <= 0.01 &&
                             ours.signature == tool.signature && ours.format == tool.format &&
                             ours.tracks == tool.tracks;
                    });
}
BENCHMARK(BM_MidicsvOf1000Files)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
