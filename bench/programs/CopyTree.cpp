// One copy of a file or tree, as the file operations make it, for
// whole-process comparisons with cp (bench/compare.sh).
#include <cstdio>
#include <cstring>

#include "platform/FileTransfer.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s FROM TO\n", argv[0]);
    return 2;
  }
  int error = platform::CopyTree(argv[1], argv[2]);
  if (error) fprintf(stderr, "%s\n", strerror(error));
  return error ? 1 : 0;
}
