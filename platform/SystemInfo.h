#pragma once

#include <string>

namespace platform {

// The kernel's name, release and machine, as "Linux 6.1.0-18-amd64 x86_64";
// "" when they cannot be read.
std::string SystemDescription();

// The processors this process may run on (its affinity, as `taskset` sets it);
// at least 1.
int UsableProcessorCount();

}  // namespace platform
