// The metadata of many images in one process, as the extractor reads it,
// for whole-process comparisons with the standard tools (bench/compare.sh).
// Reads a list of paths, one a line, and prints per file the path and then
// every item as "name=value", tab-separated.
#include <cstdio>
#include <cstring>
#include <string>

#include "extractors/ImageExtractors.h"
#include "filemanager/model/MetadataItem.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s LIST\n", argv[0]);
    return 2;
  }
  FILE* list = fopen(argv[1], "r");
  if (!list) return 1;
  static char buffer[1 << 16];
  setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  char line[4096];
  while (fgets(line, sizeof line, list)) {
    line[strcspn(line, "\n")] = 0;
    if (!*line) continue;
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
  }
  fclose(list);
  return 0;
}
