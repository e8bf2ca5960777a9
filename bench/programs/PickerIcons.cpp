// The icon picker's work on a folder: every SVG file read and drawn at the
// picker's icon size, for whole-process comparisons with a loop of
// rsvg-convert (bench/compare.sh).
//   quorl_bench_picker FOLDER [SIZE]   prints the number of files drawn
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "filemanager/icons/SvgIconPanel.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: %s FOLDER [SIZE]\n", argv[0]);
    return 2;
  }
  const int32_t size = argc == 3 ? atoi(argv[2]) : 36;
  SvgFileList files;
  files.AddFolder(argv[1]);
  int32_t drawn = 0;
  for (int32_t i = 0; i < files.Count(); i++) {
    std::unique_ptr<PBitmap> image = RenderSvgContents(files.At(i).contents, size);
    if (image && image->pixels) drawn++;
  }
  printf("%d\n", drawn);
  return drawn == files.Count() ? 0 : 1;
}
