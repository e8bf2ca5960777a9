#pragma once

// The loop the whole-process comparison programs share (bench/compare.sh):
// a list file of paths, one a line, each handed on in turn, with standard
// output fully buffered so that printing stays out of what is measured.

#include <cstdio>
#include <cstring>

// Calls each(path) for every non-empty line of the list; 1 when the list
// cannot be opened, else 0.
template <typename Each>
int ForEachListedPath(const char* list_path, Each each) {
  FILE* list = fopen(list_path, "r");
  if (!list) return 1;
  static char buffer[1 << 16];
  setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  char line[4096];
  while (fgets(line, sizeof line, list)) {
    line[strcspn(line, "\n")] = 0;
    if (!*line) continue;
    each(static_cast<const char*>(line));
  }
  fclose(list);
  return 0;
}
