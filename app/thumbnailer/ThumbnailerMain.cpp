// quorl-thumbnailer svg|image HEIGHT MEMORY_MIB < FILE > BLOB: the child the
// program draws its SVG and image thumbnails in (extractors/ThumbnailChild.h).

#include "extractors/ThumbnailChild.h"

// In the sanitizer builds an allocation past the memory bound comes back
// empty, as it does in the others, rather than ending the child with a
// report. No leak check at its end: what it holds goes with it, and its
// drawing code's leaks are checked where the tests and fuzzers run the same
// code in their own processes.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:detect_leaks=0";
}
extern "C" const char* __tsan_default_options() {
  return "allocator_may_return_null=1";
}

int main(int argc, char** argv) {
  return ThumbnailChildMain(argc, argv);
}
