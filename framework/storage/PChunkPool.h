#pragma once

#include <cstdint>

#include "framework/support/TArray.h"
#include "framework/support/TList.h"

// Hands out small pieces cut one after another from large blocks and frees
// them only all together, when the pool is destroyed. The list's items are
// the blocks, oldest first; pieces are not aligned.
//
// No lock: the owner serialises its use (the folder store takes cells only
// under the one tag lock).
//
// Blocks of a megabyte and more are whole pages from the kernel, so a large
// pool costs a few huge-page faults rather than one fault per 4 KB.
class PChunkPool : public TList<uint8_t> {
 public:
  // A first size of 0 takes the growth size and allocates nothing yet.
  PChunkPool(uint32_t first_size, uint32_t growth_size);
  PChunkPool(const PChunkPool&) = delete;
  PChunkPool& operator=(const PChunkPool&) = delete;
  ~PChunkPool() override;

  // n bytes, valid until the pool goes; null only when memory runs out. A
  // request larger than a block gets a block of its own, outside the chain.
  void* Allocate(uint32_t n);
  void* AllocateCopy(uint32_t n, const void* source);
  // Bytes of the chained blocks, plus those of blocks of their own.
  uint64_t TotalSize() const;
  uint32_t FreeInBlock() const;

  uint32_t used = 0;
  uint32_t first_size = 0;
  uint32_t growth_size = 0;

 private:
  bool AddBlock(uint32_t size);
  uint32_t BlockSize(int32_t index) const { return index == 0 ? first_size : growth_size; }

  TList<uint8_t> own_blocks_;  // the oversized requests
  TArray<uint32_t> own_sizes_;
  uint64_t own_bytes_ = 0;
};
