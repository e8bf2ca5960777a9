#pragma once

#include <cstddef>
#include <functional>
#include <new>

namespace platform {

// Large zeroed blocks straight from the kernel, page-aligned. Growing one
// moves its pages instead of copying them, so a big array that doubles does
// not touch its old contents again. Null on failure.
void* AllocatePages(size_t bytes);
// Keeps the first min(old, new) bytes; new bytes are zero. May move the block.
void* ResizePages(void* block, size_t old_bytes, size_t new_bytes);
void FreePages(void* block, size_t bytes);
// Zeroed pages without the huge-page advice, for blocks made anew often (a
// window's canvas as it grows) and for blocks written front to back and
// readied ahead of the writes with Prefault (a listing's entries), where a
// first write must never wait for the kernel to gather a huge page. Free
// with FreePlainPages and the same size.
void* AllocatePlainPages(size_t bytes);
// Keeps the first min(old, new) bytes; pages past the old size's last page
// are zero. May move the block; the pages stay plain. Null on failure (the
// block is then unchanged).
void* ResizePlainPages(void* block, size_t old_bytes, size_t new_bytes);
void FreePlainPages(void* block, size_t bytes);

// Blocks of any size for pools and tables: below 1 MB from the heap
// (contents undefined), from 1 MB on as pages, which are zero and cost one
// fault per huge page instead of one per 4 KB page when first written. Free
// with the size the block was made with.
void* AllocateBlock(size_t bytes);
// The same, always zero: large blocks come zeroed from the kernel, so a
// table of megabytes is not cleared twice. Free with FreeBlock.
void* AllocateZeroedBlock(size_t bytes);
void FreeBlock(void* block, size_t bytes);

// Has the kernel back [block, block + bytes) with writable pages now, in one
// call, instead of one fault per page when the memory is first written.
// Contents never change; pages outside any mapping are skipped. False where
// the kernel cannot (then the first writes fault as before).
bool Prefault(void* block, size_t bytes);
// The same on a short-lived thread of its own, so that whoever writes the
// block first (a window's first frame) finds it ready; `done`, if given,
// runs on that thread at the end. False when no thread could start.
bool PrefaultInBackground(void* block, size_t bytes, std::function<void()> done = {});

// For standard containers of large, short-lived tables.
template <typename T>
struct BlockAllocator {
  using value_type = T;
  BlockAllocator() = default;
  template <typename U>
  BlockAllocator(const BlockAllocator<U>&) {}  // NOLINT: rebinding converts implicitly
  T* allocate(size_t n) {
    void* p = AllocateBlock(n * sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) { FreeBlock(p, n * sizeof(T)); }
  template <typename U>
  bool operator==(const BlockAllocator<U>&) const {
    return true;
  }
};

}  // namespace platform
