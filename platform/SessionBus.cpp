#include "platform/SessionBus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

namespace platform {

namespace {

constexpr char kAddressVariable[] = "DBUS_SESSION_BUS_ADDRESS";
// No transport of the bus library has this name: it fails to connect
// without starting anything.
constexpr char kRefusedAddress[] = "disabled:";

std::atomic<bool> gMarked{false};

bool LauncherOnPath() {
  const char* path = getenv("PATH");
  // What the C library searches when PATH is not set.
  std::string folders = path ? path : "/bin:/usr/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    if (folder.empty()) folder = ".";
    const std::string candidate = folder + "/dbus-launch";
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

bool MarkSessionBusUnreachable() {
  if (getenv(kAddressVariable)) return false;
  if (const char* runtime = getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    struct stat info {};
    const std::string socket = std::string(runtime) + "/bus";
    if (stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return false;
  }
  if (LauncherOnPath()) return false;
  if (setenv(kAddressVariable, kRefusedAddress, 1) != 0) return false;
  gMarked.store(true);
  return true;
}

std::vector<char*> ChildEnvironment() {
  std::vector<char*> result;
  const size_t prefix = sizeof kAddressVariable - 1;
  const bool marked = gMarked.load();
  for (char** entry = environ; entry && *entry; ++entry) {
    if (marked && std::strncmp(*entry, kAddressVariable, prefix) == 0 && (*entry)[prefix] == '=' &&
        std::strcmp(*entry + prefix + 1, kRefusedAddress) == 0)
      continue;
    result.push_back(*entry);
  }
  result.push_back(nullptr);
  return result;
}

}  // namespace platform
