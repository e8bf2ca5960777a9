#include "framework/support/TArray.h"

#include <cstdlib>

#include "framework/support/PArrayArena.h"

void* AllocateAlignedZeroed(size_t bytes, void** aligned) {
  if (void* carved = CarveFromOpenArrayArena(bytes, aligned)) return carved;
  void* storage = std::calloc(bytes + 31, 1);
  if (storage == nullptr) std::abort();  // running out of memory is fatal
  *aligned = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(storage) + 31) & ~uintptr_t(31));
  return storage;
}

void FreeAligned(void* storage) {
  // The heap's blocks are at least 16-byte aligned: a set low bit names an
  // arena.
  if (IsArrayArenaStorage(storage)) {
    FreeArrayArenaStorage(storage);
    return;
  }
  std::free(storage);
}

TArray<int32_t> CopyIntArray(const std::vector<int32_t>& values) {
  TArray<int32_t> array;
  array.SetCapacity(int32_t(values.size()));
  for (int32_t v : values) array.Append(v);
  return array;
}
