#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// One block of zeroed memory that the storage of several large TArrays is
// carved from, made of huge pages where the system gives them. A large
// import writes megabytes of fresh arrays once; made one by one, each of
// their 4 KB pages costs a fault when first written, and under a
// virtualised memory manager each such fault costs tens of microseconds.
//
// The storage carved from an arena keeps it alive: the block is returned
// when the arena's maker has released it and the last array made from it
// has freed or moved out of its storage, on whatever thread that happens.
// Arrays made from it behave as any other (they grow into storage of their
// own, move, copy and free as usual).
class PArrayArena {
 public:
  // An arena of at least `bytes`, its maker holding one reference; null
  // when no block could be made (arrays then come from the heap).
  static PArrayArena* Create(size_t bytes);
  // Drops the maker's reference.
  void Release();

  PArrayArena(const PArrayArena&) = delete;
  PArrayArena& operator=(const PArrayArena&) = delete;

  // Storage for the arrays; null when the block has no room left for
  // `bytes`. The answer is tagged: only FreeArrayArenaStorage takes it.
  void* Carve(size_t bytes, void** aligned);
  size_t Size() const { return size_; }
  bool Holds(const void* p) const {
    return static_cast<const unsigned char*>(p) >= base_ &&
           static_cast<const unsigned char*>(p) < base_ + size_;
  }
  size_t Used() const { return used_; }

 private:
  PArrayArena(unsigned char* base, size_t size) : base_(base), size_(size) {}
  ~PArrayArena();

  friend void FreeArrayArenaStorage(void* storage);
  unsigned char* base_;
  size_t size_;
  size_t used_ = 0;  // carved by the maker's thread only
  std::atomic<size_t> references_{1};
};

// While one is open on a thread, TArray storage made on that thread comes
// from the arena as long as it has room (a null arena: from the heap).
// Scopes nest; closing one restores the one before.
class PArrayArenaScope {
 public:
  explicit PArrayArenaScope(PArrayArena* arena);
  ~PArrayArenaScope();
  PArrayArenaScope(const PArrayArenaScope&) = delete;
  PArrayArenaScope& operator=(const PArrayArenaScope&) = delete;

 private:
  PArrayArena* previous_;
};

// For TArray's allocator: storage from the arena open on this thread, or
// null (none open, or no room). Storage so made is tagged; the allocator
// hands tagged storage to FreeArrayArenaStorage instead of the heap.
void* CarveFromOpenArrayArena(size_t bytes, void** aligned);
inline bool IsArrayArenaStorage(const void* storage) {
  return (reinterpret_cast<uintptr_t>(storage) & 1) != 0;
}
void FreeArrayArenaStorage(void* storage);
