/*
 * Times loading a folder of SVG files into a list and rendering each one. The files share one
 * document, made from a built-in template before timing starts.
 */
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "filemanager/icons/SvgIconPanel.h"
#include "graphics/icons/IconTemplates.h"

namespace {

// A folder of 200 small icons, made once.
std::string PickerFolder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorl-picker-XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so it needs the string's writable
    // buffer.
    std::string made = mkdtemp(pattern.data());
    const IconTemplate* gear = FindIconTemplate(FrameworkTag("gear"));
    char document[16384];
    // The template text is itself the format string, so its conversions must fit these five int
    // arguments in order.
    snprintf(document, sizeof document, gear->svg, 0x20, 0x40, 0x80, 24, 24);
    for (int i = 0; i < 200; i++)
      std::ofstream(made + "/icon" + std::to_string(i) + ".svg") << document;
    return made;
  }();
  return folder;
}

// The picker opening on 200 files: each read and drawn at 36 pixels.
void BM_PickerFolder(benchmark::State& state) {
  const std::string folder = PickerFolder();
  for (auto _ : state) {
    // A new list in each iteration keeps the file reading inside the measured time.
    SvgFileList files;
    files.AddFolder(folder.c_str());
    for (int32_t i = 0; i < files.Count(); i++)
      benchmark::DoNotOptimize(RenderSvgContents(files.At(i).contents, 36));
  }
}
BENCHMARK(BM_PickerFolder)->Unit(benchmark::kMillisecond);

}  // namespace
