#include "platform/SessionBus.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/ChildProcess.h"

extern char** environ;

namespace platform {

namespace {

constexpr char kAddressVariable[] = "DBUS_SESSION_BUS_ADDRESS";
// No transport of the bus library has this name: it fails to connect
// without starting anything.
constexpr char kRefusedAddress[] = "disabled:";

// "NAME=value" of each variable set for this process alone: written only
// before other threads start, read by any thread afterwards.
std::vector<std::string>& OwnEntries() {
  static std::vector<std::string> entries;
  return entries;
}

}  // namespace

bool MarkSessionBusUnreachable() {
  if (getenv(kAddressVariable)) return false;
  if (const char* runtime = getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    struct stat info {};
    const std::string socket = std::string(runtime) + "/bus";
    if (stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return false;
  }
  if (!FindProgram("dbus-launch").empty()) return false;
  return SetOwnVariable(kAddressVariable, kRefusedAddress);
}

bool SetOwnVariable(const char* name, const std::string& value) {
  if (setenv(name, value.c_str(), 1) != 0) return false;
  std::string entry = std::string(name) + "=" + value;
  std::vector<std::string>& entries = OwnEntries();
  const size_t prefix = std::strlen(name) + 1;
  for (std::string& known : entries) {
    if (known.compare(0, prefix, entry, 0, prefix) == 0) {
      known = std::move(entry);
      return true;
    }
  }
  entries.push_back(std::move(entry));
  return true;
}

std::vector<char*> ChildEnvironment() {
  std::vector<char*> result;
  const std::vector<std::string>& own = OwnEntries();
  for (char** entry = environ; entry && *entry; ++entry) {
    bool ours = false;
    for (const std::string& known : own) ours = ours || known == *entry;
    if (!ours) result.push_back(*entry);
  }
  result.push_back(nullptr);
  return result;
}

}  // namespace platform
