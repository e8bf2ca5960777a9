// quorl-thumbnailer serve MEMORY_MIB RETAINED_MIB, its socket as standard
// input: the child the program draws its SVG and image thumbnails in, file
// after file (extractors/ThumbnailChild.h).

#include "extractors/ThumbnailChild.h"

// In the sanitizer builds an allocation past the memory bound comes back
// empty, as it does in the others, rather than ending the child with a
// report. No leak check at its end: what it holds goes with it, and its
// drawing code's leaks are checked where the tests and fuzzers run the same
// code in their own processes. Freed memory is held back for a use after
// its end up to 16 MiB, not 256: a child keeps it from file to file, and is
// replaced once it keeps more than it may (after a few dozen icons, or one
// photo, at 256).
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:detect_leaks=0:quarantine_size_mb=16";
}
extern "C" const char* __tsan_default_options() {
  return "allocator_may_return_null=1";
}
// The SVG library's text layout starts a thread of its own that readies the
// font library while the drawing goes on; the two meet under locks of those
// libraries, which are not instrumented, so the string calls they make on
// each other's memory look unguarded. Only races within those libraries are
// left out; the child's own threads are checked.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libfontconfig.so.1\nrace:libglib-2.0.so.0\nrace:libpangoft2-1.0.so.0\n";
}

int main(int argc, char** argv) {
  return ThumbnailChildMain(argc, argv);
}
