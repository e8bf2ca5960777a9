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

namespace {

// Writes the number in decimal; returns the digits written (at most 20).
size_t WriteDecimal(uint64_t value, char* out) {
  char digits[20];
  size_t n = 0;
  do {
    digits[n++] = char('0' + value % 10);
    value /= 10;
  } while (value);
  for (size_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  return n;
}

}  // namespace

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
    const char kind = (e.flags & kEntryLink) ? 'l' : (e.flags & kEntryFolder) ? 'd' : 'f';
    const size_t name_length = strlen(e.name);
    if (used + name_length + 64 > sizeof buffer) {
      fwrite(buffer, 1, used, stdout);
      used = 0;
    }
    if (name_length + 64 > sizeof buffer) {  // cannot happen with names of 259 bytes at most
      printf("%s %" PRIu64 " %" PRIu32 " %c\n", e.name.c_str(), e.size, e.modified, kind);
      continue;
    }
    memcpy(buffer + used, e.name.c_str(), name_length);
    used += name_length;
    buffer[used++] = ' ';
    used += WriteDecimal(e.size, buffer + used);
    buffer[used++] = ' ';
    used += WriteDecimal(e.modified, buffer + used);
    buffer[used++] = ' ';
    buffer[used++] = kind;
    buffer[used++] = '\n';
  }
  fwrite(buffer, 1, used, stdout);
  return 0;
}
