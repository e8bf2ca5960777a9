#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace platform {

// A file's identity on the system: its device and inode numbers, for the
// sets and maps that meet hard links and looped trees once.
struct InodeKey {
  uint64_t device = 0, inode = 0;
  bool operator==(const InodeKey& o) const = default;
};

struct InodeHash {
  // 2^64 divided by the golden ratio: spreads neighbouring inode numbers.
  static constexpr uint64_t kSpread = 0x9E3779B97F4A7C15ull;
  size_t operator()(const InodeKey& k) const {
    return std::hash<uint64_t>()(k.inode * kSpread ^ k.device);
  }
};

}  // namespace platform
