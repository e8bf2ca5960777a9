#pragma once

#include <cstdint>

#include "framework/support/TList.h"

// Many short C texts kept one after another in large blocks. A block holds
// texts with their terminators and an empty text behind the last one, so a
// scan of a block stops at the first empty text. Texts are never freed one by
// one; they live until the pool is destroyed. Not locked.
//
// A text too long for a block (block size - 1 bytes or more) gets a block of
// its own, placed before the block being filled so that filling goes on.
class PStringPool : public TList<char> {
 public:
  explicit PStringPool(int32_t block_size);
  PStringPool(const PStringPool&) = delete;
  PStringPool& operator=(const PStringPool&) = delete;
  ~PStringPool() override;

  // Stores a new copy of text and returns it. The empty text (or null) is not
  // stored: a shared empty text is returned.
  const char* Add(const char* text);
  // A stored text equal to text, byte for byte, or null. The empty text is
  // never found.
  const char* Lookup(const char* text) const;
  // Lookup, or Add when absent.
  const char* Find(const char* text);

  // Bytes held in blocks.
  int64_t UsedBytes() const { return total_bytes_; }
  // Bytes left in the block being filled.
  int32_t FreeBytes() const { return block_size_ - used_; }
  int32_t BlockSize() const { return block_size_; }

 private:
  char* NewBlock(int64_t size);

  int32_t used_ = 0;  // bytes used in the last block
  int32_t block_size_;
  int64_t total_bytes_ = 0;
};
