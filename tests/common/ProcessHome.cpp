// Every test executable keeps away from the home of whoever runs the tests:
// before anything else runs, it makes a home folder of its own in the
// temporary folder, points HOME there and lets the XDG base folders fall
// back to it, and removes it with all it holds when the process ends normally
// (a crash or a sanitizer's report leaves it, beside the report). What
// the program keeps of its own accord (the data folder in Documents, the
// record of temporary files in the state folder) then lands there, not in
// the user's real data folder; a test that needs more sets its folders
// itself, as before.
//
// Processes a test starts (programs, the test executable again as a helper)
// inherit that home and keep it: the variable below marks it as made, and
// only the process that made it removes it.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "tests/platform/TemporaryFolder.h"

namespace {

constexpr const char* kMadeHome = "QUORL_TEST_PROCESS_HOME";

pid_t gMaker = 0;
std::string* gHome = nullptr;

__attribute__((constructor(101))) void MakeProcessHome() {
  const char* made = getenv(kMadeHome);
  const char* home = getenv("HOME");
  if (made && home && std::string(made) == home) return;  // a child keeps its parent's
  const std::string folder = MakeTemporaryFolder("quorl-test-home-");
  if (folder.empty()) return;  // the tests' own checks will tell
  gHome = new std::string(folder);
  gMaker = getpid();
  setenv("HOME", folder.c_str(), 1);
  setenv(kMadeHome, folder.c_str(), 1);
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
    unsetenv(name);
}

// A forked child that ends through exit() runs this too: it leaves the
// folder to the process that made it.
__attribute__((destructor(101))) void RemoveProcessHome() {
  if (!gHome || getpid() != gMaker) return;
  std::error_code ignored;
  std::filesystem::remove_all(*gHome, ignored);
}

}  // namespace
