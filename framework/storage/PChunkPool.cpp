/*
 * Cuts pieces one after another from the newest block by moving `used` forward, and chains a new
 * block when the rest is too short. Requests larger than the next block go to a separate list and
 * leave the chain alone. The destructor frees both lists, giving each block's size back with it.
 */
#include "framework/storage/PChunkPool.h"

#include <cstring>

#include "platform/Memory.h"

PChunkPool::PChunkPool(uint32_t first, uint32_t growth) : first_size(first), growth_size(growth) {
  if (first_size == 0)
    first_size = growth_size;
  else
    AddBlock(first_size);
}

PChunkPool::~PChunkPool() {
  for (int32_t i = 0; i < CountItems(); ++i) platform::FreeBlock(ItemAt(i), BlockSize(i));
  for (int32_t i = 0; i < own_blocks_.CountItems(); ++i)
    platform::FreeBlock(own_blocks_.ItemAt(i), own_sizes_[i]);
  PList::MakeEmpty();
  own_blocks_.MakeEmpty();
}

// On failure the list and `used` stay as they were, so the current block can still serve smaller
// pieces.
bool PChunkPool::AddBlock(uint32_t size) {
  auto* block = static_cast<uint8_t*>(platform::AllocateBlock(size));
  if (!block) return false;
  AddItem(block);
  used = 0;
  return true;
}

void* PChunkPool::Allocate(uint32_t n) {
  uint32_t block_size = CountItems() <= 1 ? first_size : growth_size;
  // With blocks of 100 then 400 and `used` at 90, a piece of 20 does not fit: a 400-byte block
  // starts, `used` becomes 20, and the 10 bytes left are never handed out.
  uint32_t room = CountItems() == 0 ? 0 : block_size - used;
  if (CountItems() > 0 && room >= n) {
    uint8_t* piece = ItemAt(CountItems() - 1) + used;
    used += n;
    return piece;
  }
  // The block a new piece would be cut from.
  uint32_t next_size = CountItems() == 0 ? first_size : growth_size;
  if (n > next_size) {
    // Larger than a whole block: a block of its own, so the chain and its
    // bookkeeping stay as they were.
    auto* block = static_cast<uint8_t*>(platform::AllocateBlock(n));
    if (!block) return nullptr;
    own_blocks_.AddItem(block);
    own_sizes_.Append(n);
    own_bytes_ += n;
    return block;
  }
  if (!AddBlock(next_size)) return nullptr;
  used = n;
  return ItemAt(CountItems() - 1);
}

void* PChunkPool::AllocateCopy(uint32_t n, const void* source) {
  void* piece = Allocate(n);
  if (piece && n && source) std::memcpy(piece, source, n);
  return piece;
}

uint64_t PChunkPool::TotalSize() const {
  uint64_t chained =
      CountItems() == 0 ? 0 : uint64_t(first_size) + uint64_t(CountItems() - 1) * growth_size;
  return chained + own_bytes_;
}

uint32_t PChunkPool::FreeInBlock() const {
  if (CountItems() == 0) return 0;
  return (CountItems() == 1 ? first_size : growth_size) - used;
}
