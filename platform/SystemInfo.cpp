#include "platform/SystemInfo.h"

#include <sys/utsname.h>

namespace platform {

std::string SystemDescription() {
  struct utsname names;
  if (uname(&names) != 0) return std::string();
  return std::string(names.sysname) + " " + names.release + " " + names.machine;
}

}  // namespace platform
