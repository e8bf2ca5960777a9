#pragma once

// The arguments this program was started with.

#include <string>
#include <vector>

namespace platform {

// argv as the kernel keeps it, the program first; empty when unreadable.
std::vector<std::string> ProgramArguments();

}  // namespace platform
