#include "platform/Memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "platform/PlatformThread.h"

namespace platform {

namespace {
constexpr size_t kHugePage = size_t(2) << 20;

size_t RoundToSmallPages(size_t bytes) {
  return (bytes + 4095) & ~size_t(4095);
}
// A block of a huge page or more is a whole number of huge pages: the kernel
// places such mappings on a huge-page boundary, where the advice can take.
size_t RoundToPages(size_t bytes) {
  if (bytes >= kHugePage) return (bytes + kHugePage - 1) & ~(kHugePage - 1);
  return RoundToSmallPages(bytes);
}

// A mapping of whole pages at its new size, kept or moved; null on failure.
void* Remap(void* block, size_t old_size, size_t new_size) {
  if (old_size == new_size) return block;
  void* p = mremap(block, old_size, new_size, MREMAP_MAYMOVE);
  return p == MAP_FAILED ? nullptr : p;
}

void AdviseHuge(void* p, size_t bytes) {
#ifdef MADV_HUGEPAGE
  // Fewer page faults when the block is first written; harmless where refused.
  if (bytes >= kHugePage) madvise(p, bytes, MADV_HUGEPAGE);
#endif
}
}  // namespace

void* AllocatePages(size_t bytes) {
  size_t size = RoundToPages(bytes ? bytes : 1);
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  AdviseHuge(p, size);
  return p;
}

void* ResizePages(void* block, size_t old_bytes, size_t new_bytes) {
  const size_t old_size = RoundToPages(old_bytes ? old_bytes : 1);
  const size_t new_size = RoundToPages(new_bytes ? new_bytes : 1);
  void* p = Remap(block, old_size, new_size);
  if (p && old_size != new_size) AdviseHuge(p, new_size);
  return p;
}

void FreePages(void* block, size_t bytes) {
  if (block) munmap(block, RoundToPages(bytes ? bytes : 1));
}

void* AllocatePlainPages(size_t bytes) {
  void* p = mmap(nullptr, bytes ? bytes : 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                 -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void* ResizePlainPages(void* block, size_t old_bytes, size_t new_bytes) {
  return Remap(block, RoundToSmallPages(old_bytes ? old_bytes : 1),
               RoundToSmallPages(new_bytes ? new_bytes : 1));
}

void FreePlainPages(void* block, size_t bytes) {
  if (block) munmap(block, bytes ? bytes : 1);
}

namespace {
constexpr size_t kPagedBlockBytes = size_t(1) << 20;
}

void* AllocateBlock(size_t bytes) {
  if (bytes >= kPagedBlockBytes) return AllocatePages(bytes);
  return std::malloc(bytes ? bytes : 1);
}

void* AllocateZeroedBlock(size_t bytes) {
  if (bytes >= kPagedBlockBytes) return AllocatePages(bytes);
  return std::calloc(bytes ? bytes : 1, 1);
}

void FreeBlock(void* block, size_t bytes) {
  if (bytes >= kPagedBlockBytes)
    FreePages(block, bytes);
  else
    std::free(block);
}

bool Prefault(void* block, size_t bytes) {
  if (!block || bytes == 0) return true;
  const uintptr_t begin = reinterpret_cast<uintptr_t>(block) & ~uintptr_t(4095);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes + 4095) & ~uintptr_t(4095);
  // Kernels before 5.14 refuse the advice: the pages then fault as usual.
  return madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE) == 0;
}

bool PrefaultInBackground(void* block, size_t bytes, std::function<void()> done) {
  try {
    std::thread([block, bytes, done = std::move(done)] {
      PlatformSetThreadName("prefault");
      Prefault(block, bytes);
      if (done) done();
    }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace platform
