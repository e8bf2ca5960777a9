/*
 * Times EXIF extraction from 1,000 identical JPEGs against exiftool reading the same folder.
 * Photos() writes one grey image, has exiftool tag it, and copies it under the other names; if
 * tagging fails the list stays empty and both benchmarks are skipped. Our side opens the files one
 * by one, while the tool gets the directory in a single process, so its start-up cost is spread
 * over all the photos.
 */
#include <benchmark/benchmark.h>
#include <stb/stb_image_write.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/extractors/ToolRun.h"
#include "extractors/ImageExtractors.h"

// Metadata of 1,000 JPEGs that carry EXIF, against the standard tool reading
// the same files in its fast mode. Goal: at least 10 times faster.
namespace {

constexpr int kFiles = 1000;

const auto& Run = RunBenchTool;

const std::vector<std::string>& Photos() {
  static std::vector<std::string> files = [] {
    std::vector<std::string> paths;
    const std::string dir = (std::filesystem::temp_directory_path() / "quorl-bench-exif").string();
    std::filesystem::create_directories(dir);
    const std::string first = dir + "/photo-0000.jpg";
    std::vector<uint8_t> pixels(640 * 480 * 3, 128);
    stbi_write_jpg(first.c_str(), 640, 480, 3, pixels.data(), 90);
    // Tags are written once, before copying, so a single exiftool run serves all 1,000 files.
    if (Run("exiftool",
            {"-q", "-overwrite_original", "-Make=BenchCam", "-Model=One", "-FNumber=2.8",
             "-ExposureTime=1/250", "-ISO=200", "-FocalLength=35", "-GPSLatitude=48.5",
             "-GPSLatitudeRef=N", "-GPSLongitude=2.25", "-GPSLongitudeRef=E", "-GPSAltitude=100",
             "-GPSAltitudeRef#=1", first},
            nullptr) != 0)
      return paths;
    paths.push_back(first);
    for (int i = 1; i < kFiles; i++) {
      char name[64];
      snprintf(name, sizeof name, "/photo-%04d.jpg", i);
      std::filesystem::copy_file(first, dir + name,
                                 std::filesystem::copy_options::overwrite_existing);
      paths.push_back(dir + name);
    }
    return paths;
  }();
  return files;
}

void BM_ImageMetadataOf1000Jpegs(benchmark::State& state) {
  const auto& files = Photos();
  if (files.empty()) {
    state.SkipWithError("exiftool is missing");
    return;
  }
  // Kept outside the loop and reported as a counter, so a run in which no file yields a latitude
  // shows 0 beside its time.
  double latitude = 0;
  for (auto _ : state) {
    for (const std::string& path : files) {
      // Reset for each file, because FreeMetadataItems below runs whether or not extraction
      // succeeded and needs defined arguments.
      MetadataItem* items = nullptr;
      int32_t count = 0;
      if (ExtractImageMetadata(path.c_str(), &items, &count) == 0) {
        for (int32_t i = 0; i < count; i++)
          if (strcmp(items[i].name, "Latitude") == 0) latitude = items[i].value.real;
      }
      FreeMetadataItems(items, count);
    }
  }
  state.counters["latitude"] = latitude;
}
BENCHMARK(BM_ImageMetadataOf1000Jpegs)->Unit(benchmark::kMillisecond);

void BM_ExiftoolFastOf1000Jpegs(benchmark::State& state) {
  const auto& files = Photos();
  if (files.empty()) {
    state.SkipWithError("exiftool is missing");
    return;
  }
  const std::string dir = std::filesystem::path(files[0]).parent_path().string();
  double latitude = 0;
  for (auto _ : state) {
    std::string out;
    Run("exiftool", {"-fast", "-n", "-s3", "-GPSLatitude", "-ext", "jpg", dir}, &out);
    // Takes the last line of the output. The search starts at size - 2 to step over the final line
    // break: in "1\n2\n" it starts at index 2, finds the break at 1 and parses "2". With empty
    // output the unsigned arithmetic wraps, rfind finds nothing, npos + 1 becomes 0 and atof
    // returns 0.
    latitude = atof(out.substr(out.rfind('\n', out.size() - 2) + 1).c_str());
  }
  state.counters["latitude"] = latitude;
}
BENCHMARK(BM_ExiftoolFastOf1000Jpegs)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
