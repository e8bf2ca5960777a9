// Replays every seed of the fuzz targets of one library through their entry
// points, once each, without fuzzing: a test of the tests' build (with the
// sanitizers in CI), so that each input kept as a seed, the crashes found
// among them, is checked on every run.
//
// The build compiles each target with its entry point renamed and writes
// the table of them (QUORL_SEED_TARGETS, a list of {"name", entry}).
//
// A seed keeps the fuzzers' limits here too, given as theirs are:
// -timeout=S (seconds an input may run) and -malloc_limit_mb=M (the largest
// single allocation, checked through the sanitizers' allocation hook, so
// only in a sanitizer build). A seed over either stops the run, named.

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_seed_targets.h"

// The sanitizers' runtimes define these; a build without one leaves them
// null.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*on_malloc)(const volatile void*,
                                                                           size_t),
                                                         void (*on_free)(const volatile void*))
    __attribute__((weak));
extern "C" void __sanitizer_print_stack_trace() __attribute__((weak));

namespace {

struct Target {
  const char* name;
  int (*entry)(const uint8_t*, size_t);
};

const Target kTargets[] = {QUORL_SEED_TARGETS};

// The seed being replayed, for the reports of the signal handler and the
// allocation hook (neither may allocate).
char g_seed[4096];
size_t g_malloc_limit = 0;

void Report(const char* what) {
  const char* parts[] = {"seed replay: ", what, ": ", g_seed, "\n"};
  for (const char* part : parts) {
    if (write(STDERR_FILENO, part, strlen(part)) < 0) break;
  }
}

void OnAlarm(int) {
  Report("the seed ran over its time limit");
  _exit(1);
}

void OnMalloc(const volatile void*, size_t size) {
  if (g_malloc_limit == 0 || size <= g_malloc_limit) return;
  g_malloc_limit = 0;  // the report itself may allocate
  char text[96];
  snprintf(text, sizeof text, "an allocation of %zu bytes is over the limit", size);
  Report(text);
  if (&__sanitizer_print_stack_trace != nullptr) __sanitizer_print_stack_trace();
  _exit(1);
}

void OnFree(const volatile void*) {}

// A flag of the fuzzers' form, -name=value; false for another name.
bool Flag(const char* arg, const char* name, long* value) {
  const size_t n = strlen(name);
  if (arg[0] != '-' || strncmp(arg + 1, name, n) != 0 || arg[n + 1] != '=') return false;
  char* end = nullptr;
  *value = strtol(arg + n + 2, &end, 10);
  return end != arg + n + 2 && *end == 0 && *value >= 0;
}

std::vector<std::string> SeedFiles(const std::string& folder) {
  std::vector<std::string> files;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir))
      if (e->d_name[0] != '.') files.push_back(folder + "/" + e->d_name);
    closedir(dir);
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  long timeout = 0, malloc_limit_mb = 0;
  bool usage = argc < 2;
  for (int i = 2; i < argc; i++)
    if (!Flag(argv[i], "timeout", &timeout) && !Flag(argv[i], "malloc_limit_mb", &malloc_limit_mb))
      usage = true;
  if (usage) {
    std::fprintf(stderr, "usage: %s CORPUS-FOLDER [-timeout=S] [-malloc_limit_mb=M]\n", argv[0]);
    return 2;
  }
  if (timeout > 0) signal(SIGALRM, OnAlarm);
  if (malloc_limit_mb > 0) {
    if (&__sanitizer_install_malloc_and_free_hooks != nullptr &&
        __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0)
      g_malloc_limit = size_t(malloc_limit_mb) << 20;
    else
      std::fprintf(stderr, "seed replay: no allocation hook in this build, no allocation limit\n");
  }
  int seeds = 0;
  for (const Target& target : kTargets) {
    for (const std::string& file : SeedFiles(std::string(argv[1]) + "/" + target.name)) {
      std::ifstream in(file, std::ios::binary);
      std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
      // A buffer of exactly the seed's size, as the fuzzer hands it over:
      // a read past its end is caught.
      std::unique_ptr<uint8_t[]> data(new uint8_t[std::max<size_t>(bytes.size(), 1)]);
      std::copy(bytes.begin(), bytes.end(), data.get());
      std::fprintf(stderr, "%s: %s\n", target.name, file.c_str());
      snprintf(g_seed, sizeof g_seed, "%s: %s", target.name, file.c_str());
      alarm(unsigned(timeout));
      target.entry(data.get(), bytes.size());
      alarm(0);
      seeds++;
    }
  }
  std::printf("%d seeds of %zu targets replayed\n", seeds, std::size(kTargets));
  return 0;
}
