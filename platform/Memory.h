#pragma once

#include <cstddef>

namespace platform {

// Large zeroed blocks straight from the kernel, page-aligned. Growing one
// moves its pages instead of copying them, so a big array that doubles does
// not touch its old contents again. Null on failure.
void* AllocatePages(size_t bytes);
// Keeps the first min(old, new) bytes; new bytes are zero. May move the block.
void* ResizePages(void* block, size_t old_bytes, size_t new_bytes);
void FreePages(void* block, size_t bytes);

}  // namespace platform
