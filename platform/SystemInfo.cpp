/*
 * Asks the kernel for its description and for the processors open to the caller, falling back on
 * an empty string or 1 on failure.
 */
#include "platform/SystemInfo.h"

#include <sched.h>
#include <sys/utsname.h>

namespace platform {

std::string SystemDescription() {
  struct utsname names;
  if (uname(&names) != 0) return std::string();
  return std::string(names.sysname) + " " + names.release + " " + names.machine;
}

int UsableProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}

}  // namespace platform
