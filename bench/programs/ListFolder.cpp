// One listing of a folder, as the file manager reads it, for whole-process
// comparisons with find (bench/compare.sh). Prints the number of entries.
#include <cstdio>

#include "filemanager/model/FileEntryArray.h"
#include "filemanager/operations/FolderListing.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  FileEntryArray entries;
  if (ReadFolderListing(argv[1], &entries) != kOk) return 1;
  printf("%d\n", int(entries.CountItems()));
  return 0;
}
