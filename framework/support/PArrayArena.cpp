#include "framework/support/PArrayArena.h"

#include <cstdint>

#include "platform/Memory.h"

#if defined(__SANITIZE_ADDRESS__)
#define QUORL_ARENA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORL_ARENA_ASAN 1
#endif
#endif
#ifdef QUORL_ARENA_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Under the address sanitizer the block is fenced off but for what was
// carved, so a read past an array's end is caught as on the heap.
void FenceArenaBytes(void* p, size_t bytes) {
#ifdef QUORL_ARENA_ASAN
  __asan_poison_memory_region(p, bytes);
#else
  (void)p;
  (void)bytes;
#endif
}

void OpenArenaBytes(void* p, size_t bytes) {
#ifdef QUORL_ARENA_ASAN
  __asan_unpoison_memory_region(p, bytes);
#else
  (void)p;
  (void)bytes;
#endif
}

// Whole huge pages: the kernel can back only those with huge pages.
constexpr size_t kHugePageBytes = size_t(2) << 20;
// The alignment TArray promises its storage.
constexpr size_t kStorageAlignment = 32;

thread_local PArrayArena* t_open_arena = nullptr;

}  // namespace

PArrayArena* PArrayArena::Create(size_t bytes) {
  if (bytes == 0 || bytes > SIZE_MAX - kHugePageBytes) return nullptr;
  const size_t size = (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  void* base = platform::AllocatePages(size);
  if (base == nullptr) return nullptr;
  FenceArenaBytes(base, size);
  return new PArrayArena(static_cast<unsigned char*>(base), size);
}

PArrayArena::~PArrayArena() {
  OpenArenaBytes(base_, size_);
  platform::FreePages(base_, size_);
}

void PArrayArena::Release() {
  FreeArrayArenaStorage(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(this) | 1));
}

void* PArrayArena::Carve(size_t bytes, void** aligned) {
  const size_t at = (used_ + kStorageAlignment - 1) & ~(kStorageAlignment - 1);
  if (at > size_ || bytes > size_ - at) return nullptr;
  used_ = at + bytes;
  references_.fetch_add(1, std::memory_order_relaxed);
  *aligned = base_ + at;
  OpenArenaBytes(base_ + at, bytes);
  // The arena itself, tagged: new allocates it at least 8-byte aligned.
  return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(this) | 1);
}

void FreeArrayArenaStorage(void* storage) {
  auto* arena =
      reinterpret_cast<PArrayArena*>(reinterpret_cast<uintptr_t>(storage) & ~uintptr_t(1));
  // The last reference, on whichever thread, returns the block; what the
  // other threads wrote to it is seen before it goes.
  if (arena->references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete arena;
}

PArrayArenaScope::PArrayArenaScope(PArrayArena* arena) : previous_(t_open_arena) {
  t_open_arena = arena;
}

PArrayArenaScope::~PArrayArenaScope() {
  t_open_arena = previous_;
}

void* CarveFromOpenArrayArena(size_t bytes, void** aligned) {
  return t_open_arena != nullptr ? t_open_arena->Carve(bytes, aligned) : nullptr;
}
