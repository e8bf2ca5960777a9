// What the thread sanitizer is told in every test executable.
//
// FluidSynth loads SoundFont samples on OpenMP worker threads. The OpenMP
// runtime is not instrumented, so the thread sanitizer sees neither its
// bookkeeping nor the barrier after the loading as synchronisation. The
// tests load on one thread (the loading itself is FluidSynth's business), so
// what the sanitizer reports is about our threads.
//
// The window tests run each case in a child process of their own (a fork,
// then the toolkit's threads): the sanitizer must let a forked child start
// threads.

#include <dlfcn.h>

extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libgomp.so.1\n";
}

// What the leak checker is told in every test executable:
// - the session bus library keeps a buffer for the life of the process once
//   SDL's X11 video has talked to it;
// - cairo frees a surface observer's callbacks only with the process: the SVG
//   drawing keeps its one observed canvas, and gives it up (leaving its five
//   callbacks) only when a drawing was stopped on it or it grew;
// - the font library keeps the configuration and the patterns the SVG
//   library's text layout asks of it, from the first text drawn, for the
//   life of the process.
// None is a leak of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\nleak:cairo_surface_observer_add_\nleak:libfontconfig.so\n";
}

extern "C" const char* __tsan_default_options() {
  return "die_after_fork=0";
}

namespace {

// Sets the main thread's OpenMP team size to 1 before any test loads a
// SoundFont. The runtime comes with FluidSynth; it is looked up, not linked.
struct SingleThreadedLoading {
  SingleThreadedLoading() {
    using SetThreads = void (*)(int);
    if (auto set = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "omp_set_num_threads")))
      set(1);
  }
} sSingleThreadedLoading;

}  // namespace
