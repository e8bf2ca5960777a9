#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// The readers under test take paths: the input goes to a file of this
// process's own, under the name's extension the reader chooses by.
inline std::string WriteFuzzFile(const char* stem, const char* extension, const uint8_t* data,
                                 size_t size) {
  const std::string path =
      std::string("/tmp/quorl-fuzz-") + stem + "-" + std::to_string(getpid()) + "." + extension;
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return std::string();
  std::fwrite(data, 1, size, out);
  std::fclose(out);
  return path;
}
