// The metadata of many images in one process, as the extractor reads it,
// for whole-process comparisons with the standard tools (bench/compare.sh).
// Reads a list of paths, one a line, and prints per file the path and then
// every item as "name=value", tab-separated.
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/programs/PathList.h"
#include "extractors/ImageExtractors.h"
#include "filemanager/model/MetadataItem.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s LIST\n", argv[0]);
    return 2;
  }
  return ForEachListedPath(argv[1], [](const char* line) {
    fputs(line, stdout);
    MetadataItem* items = nullptr;
    int32_t count = 0;
    if (ExtractImageMetadata(line, &items, &count) == 0) {
      for (int32_t i = 0; i < count; i++) {
        const MetadataItem& item = items[i];
        switch (item.kind & 0xF) {
          case 1:
            printf("\t%s=%s", item.name, item.value.text ? item.value.text : "");
            break;
          case 2:
            printf("\t%s=%lld", item.name, static_cast<long long>(item.value.integer));
            break;
          case 3:
            printf("\t%s=%.10g", item.name, item.value.real);
            break;
          default:
            break;
        }
      }
      FreeMetadataItems(items, count);
    }
    putchar('\n');
  });
}
