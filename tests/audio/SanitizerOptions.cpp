// FluidSynth loads samples on OpenMP worker threads; the OpenMP runtime is
// not instrumented, so its own bookkeeping looks like races to the thread
// sanitizer. Our code is still checked on those paths through our callers.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libgomp.so.1\n";
}
