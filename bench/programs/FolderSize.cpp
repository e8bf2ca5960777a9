// One folder-size walk, as the file manager makes it, for whole-process
// comparisons with du -sb (bench/compare.sh). Prints what du -sb prints.
#include <cstdio>

#include "filemanager/operations/FolderListing.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  FolderTotals totals;
  if (ComputeFolderSize(argv[1], &totals) != kOk) return 1;
  printf("%lld\t%s\n", static_cast<long long>(totals.size), argv[1]);
  return 0;
}
