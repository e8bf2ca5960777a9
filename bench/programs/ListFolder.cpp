// One listing of a folder, as the file manager reads it, for whole-process
// comparisons with find (bench/compare.sh). Prints per entry what
// `find -printf '%f %s %T@ %y\n'` prints: name, size, modification time and
// kind (the time as the entry holds it, packed).
//   quorl_bench_list FOLDER           the listing
//   quorl_bench_list FOLDER --bytes   bytes of memory per entry instead
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "filemanager/model/FileEntryArray.h"
#include "filemanager/operations/FolderListing.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s FOLDER [--bytes]\n", argv[0]);
    return 2;
  }
  FileEntryArray entries;
  if (ReadFolderListing(argv[1], &entries) != kOk) return 1;
  const int32_t count = entries.CountItems();
  if (argc > 2 && strcmp(argv[2], "--bytes") == 0) {
    printf("%.1f\n", count ? double(entries.MemoryBytes()) / count : 0.0);
    return 0;
  }
  static char buffer[1 << 16];
  setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  for (int32_t i = 0; i < count; ++i) {
    const FileEntry& e = entries.Items()[i];
    const char kind = (e.flags & kEntryLink) ? 'l' : (e.flags & kEntryFolder) ? 'd' : 'f';
    printf("%s %" PRIu64 " %" PRIu32 " %c\n", e.name.c_str(), e.size, e.modified, kind);
  }
  return 0;
}
