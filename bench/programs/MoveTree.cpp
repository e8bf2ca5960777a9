// One move of a file or tree, as the file operations make it, for
// whole-process comparisons with mv (bench/compare.sh). Across file systems
// it is a copy keeping owners, links and attributes, then the removal of the
// source, as mv does.
#include <cstdio>
#include <cstring>

#include "platform/FileTransfer.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s FROM TO\n", argv[0]);
    return 2;
  }
  int error = platform::MoveTree(argv[1], argv[2]);
  if (error) fprintf(stderr, "%s\n", strerror(error));
  return error ? 1 : 0;
}
