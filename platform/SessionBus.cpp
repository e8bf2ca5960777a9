#include "platform/SessionBus.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ChildProcess.h"

extern char** environ;

namespace platform {

namespace {

constexpr char kAddressVariable[] = "DBUS_SESSION_BUS_ADDRESS";
// No transport of the bus library has this name: it fails to connect
// without starting anything.
constexpr char kRefusedAddress[] = "disabled:";

std::atomic<bool> gMarked{false};

}  // namespace

bool MarkSessionBusUnreachable() {
  if (getenv(kAddressVariable)) return false;
  if (const char* runtime = getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    struct stat info {};
    const std::string socket = std::string(runtime) + "/bus";
    if (stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return false;
  }
  if (!FindProgram("dbus-launch").empty()) return false;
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
