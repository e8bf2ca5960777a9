#include "framework/support/PStringPool.h"

#include <cstring>

PStringPool::PStringPool(int32_t block_size) : block_size_(block_size > 0 ? block_size : 0) {
  if (block_size_ != 0) AddItem(NewBlock(block_size_));
}

PStringPool::~PStringPool() {
  for (int32_t i = 0; i < CountItems(); i++) delete[] ItemAt(i);
  MakeEmpty();
}

char* PStringPool::NewBlock(int64_t size) {
  char* block = new char[size_t(size)];
  block[0] = 0;
  total_bytes_ += size;
  return block;
}

const char* PStringPool::Add(const char* text) {
  // An empty text stored in a block would end that block's scan early and
  // hide every later text from Lookup, so it is never stored.
  static const char kEmpty[1] = {0};
  if (text == nullptr || *text == 0) return kEmpty;
  int64_t length = int64_t(std::strlen(text));
  // The text, its terminator and the end mark behind it.
  int64_t needed = length + 2;
  char* copy;
  if (needed > block_size_) {
    char* block = NewBlock(needed);
    // Before the block being filled, which stays the last one.
    AddItem(block, CountItems() > 0 ? CountItems() - 1 : 0);
    copy = block;
  } else {
    if (CountItems() == 0 || block_size_ - used_ < needed) {
      AddItem(NewBlock(block_size_));
      used_ = 0;
    }
    copy = ItemAt(CountItems() - 1) + used_;
    used_ += int32_t(length + 1);
  }
  std::memcpy(copy, text, size_t(length + 1));
  copy[length + 1] = 0;
  return copy;
}

const char* PStringPool::Lookup(const char* text) const {
  if (text == nullptr || *text == 0) return nullptr;
  for (int32_t i = 0; i < CountItems(); i++) {
    for (const char* p = ItemAt(i); *p != 0; p += std::strlen(p) + 1)
      if (std::strcmp(p, text) == 0) return p;
  }
  return nullptr;
}

const char* PStringPool::Find(const char* text) {
  const char* found = Lookup(text);
  return found != nullptr ? found : Add(text);
}
