// One listing of a folder, as the file manager reads it, for whole-process
// comparisons with find (bench/compare.sh). Prints per entry what
// `find -printf '%f %s %Ts %y\n'` prints: name, size, modification time in
// whole seconds since 1970 and kind (D for a device of any kind, where find
// tells p, s, c or b). The entry holds the time packed as
// local time, so the two agree where the time zone is UTC (the benchmark
// runs both so); a folder's size is not read by a listing.
//   quorl_bench_list FOLDER           the listing
//   quorl_bench_list FOLDER --bytes   bytes of memory per entry instead
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "bench/programs/ListingLine.h"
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
  // One line per entry built by hand and written in blocks: the listing is
  // measured, not printf's parsing of the same format 100,000 times.
  static char buffer[1 << 16];
  size_t used = 0;
  for (int32_t i = 0; i < count; ++i) {
    const FileEntry& e = entries.Items()[i];
    // One flag tells a device of any kind (FIFO, socket, character or block
    // device): "D" stands for the four letters find gives them.
    const char kind = (e.flags & kEntryLink)     ? 'l'
                      : (e.flags & kEntryFolder) ? 'd'
                      : (e.flags & kEntryDevice) ? 'D'
                                                 : 'f';
    const size_t name_length = strlen(e.name);
    if (used + name_length + 64 > sizeof buffer) {
      fwrite(buffer, 1, used, stdout);
      used = 0;
    }
    if (name_length + 64 > sizeof buffer) {  // cannot happen with names of 259 bytes at most
      printf("%s %" PRIu64 " %" PRId64 " %c\n", e.name.c_str(), e.size, PackedToSeconds(e.modified),
             kind);
      continue;
    }
    memcpy(buffer + used, e.name.c_str(), name_length);
    used += name_length;
    buffer[used++] = ' ';
    used += WriteDecimal(e.size, buffer + used);
    buffer[used++] = ' ';
    used += WriteDecimal(uint64_t(PackedToSeconds(e.modified)), buffer + used);
    buffer[used++] = ' ';
    buffer[used++] = kind;
    buffer[used++] = '\n';
  }
  fwrite(buffer, 1, used, stdout);
  return 0;
}
