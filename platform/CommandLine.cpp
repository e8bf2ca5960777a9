/*
 * Splits the kernel's NUL-separated argument block into strings and keeps empty arguments: "a",
 * NUL, NUL, "b", NUL gives "a", "" and "b".
 */
#include "platform/CommandLine.h"

#include <fstream>
#include <iterator>

namespace platform {

std::vector<std::string> ProgramArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

}  // namespace platform
