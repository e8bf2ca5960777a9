// quorl-thumbnailer svg|image HEIGHT MEMORY_MIB < FILE > BLOB: the child the
// program draws its SVG and image thumbnails in (extractors/ThumbnailChild.h).

#include "extractors/ThumbnailChild.h"

// In the sanitizer builds an allocation past the memory bound comes back
// empty, as it does in the others, rather than ending the child with a report.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

int main(int argc, char** argv) {
  return ThumbnailChildMain(argc, argv);
}
