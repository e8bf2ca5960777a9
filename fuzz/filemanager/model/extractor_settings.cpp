// An extractor's settings file (masks and option values) may be damaged or
// come from elsewhere: it reads within its bounds into a descriptor with
// options of every kind, and what was read saves and reads back the same.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "filemanager/model/Extractor.h"
#include "filemanager/model/FolderStore.h"
#include "fuzz/FuzzTemp.h"

namespace {

ExtractorOption gOptions[] = {
    {"VALUEEDIT;Lines;1;512;1;10;%d;lines", "An integer.", 1, 1, 2, {.integer = 128}},
    {"CHECKBOX;Flag", "A plain value.", 2, 0, 0, {.integer = 0}},
    {"VALUEEDIT;Scale;0;10;1;10;%f;times", "A real.", 3, 1, 3, {.real = 1.5}},
    {nullptr, nullptr, 0, 0, 0, {.integer = 0}},
};

ExtractorDescriptor gDescriptor = {"FuzzExtractor",    nullptr, "For the fuzzer", nullptr, "*.fuzz",
                                   kExtractorMetadata, 0x10000, nullptr,          gOptions};

std::string SettingsFile() {
  static const std::string file = [] {
    const std::string root = FuzzSubfolder("settings");
    if (root.empty() || FuzzSubfolder("settings/Settings").empty()) return std::string();
    SetQuorlDocumentsFolder(root.c_str());
    return root + "/Settings/FuzzExtractor.settings";
  }();
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Masks read are kept for the life of the process: small inputs keep a
  // long run's memory small too.
  if (size > 4096) return 0;
  const std::string path = SettingsFile();
  if (path.empty()) return 0;
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return 0;
  std::fwrite(data, 1, size, out);
  std::fclose(out);
  LoadExtractorSettings(&gDescriptor);
  ExtractorOption read[3];
  for (int i = 0; i < 3; i++) read[i] = gOptions[i];
  SaveExtractorSettings(&gDescriptor);
  LoadExtractorSettings(&gDescriptor);
  for (int i = 0; i < 3; i++)
    if (gOptions[i].value != read[i].value || gOptions[i].wide.integer != read[i].wide.integer)
      abort();
  return 0;
}
