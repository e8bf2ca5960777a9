// The metadata of many audio files in one process, as the extractors read
// it, for whole-process comparisons with the standard tools
// (bench/compare.sh). Reads a list of paths, one a line, and prints per file
// "path, sample rate, channels, duration (s), title", tab-separated.
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/programs/PathList.h"
#include "extractors/audio/AudioExtractors.h"
#include "filemanager/model/MetadataItem.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s LIST\n", argv[0]);
    return 2;
  }
  return ForEachListedPath(argv[1], [](const char* line) {
    long long rate = 0, channels = 0;
    double duration = 0;
    std::string title;
    MetadataItem* items = nullptr;
    int32_t count = 0;
    if (ExtractAudioMetadata(line, &items, &count) == 0) {
      for (int32_t i = 0; i < count; i++) {
        const MetadataItem& item = items[i];
        if (!strcmp(item.name, "Sampling Rate")) rate = item.value.integer;
        if (!strcmp(item.name, "Channels")) channels = item.value.integer;
        if (!strcmp(item.name, "Duration")) duration = item.value.real;
        if (!strcmp(item.name, "Title") && item.value.text) title = item.value.text;
      }
    }
    FreeMetadataItems(items, count);
    printf("%s\t%lld\t%lld\t%.3f\t%s\n", line, rate, channels, duration, title.c_str());
  });
}
