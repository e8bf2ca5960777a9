#include "filemanager/model/FileEntryArray.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

FileEntry* AllocateEntries(int32_t n) {
  if (n < 1) n = 1;
  size_t bytes = (size_t(n) * sizeof(FileEntry) + 31) & ~size_t(31);
  void* p = std::aligned_alloc(32, bytes);
  if (!p) throw std::bad_alloc();
  return static_cast<FileEntry*>(p);
}

}  // namespace

FileEntryArray::FileEntryArray() : count(0), capacity(1), grow_step(128) {
  entries = AllocateEntries(1);
  block = entries;
  memset(entries, 0, sizeof(FileEntry));
}

FileEntryArray::~FileEntryArray() {
  std::free(block);
}

FileEntry& FileEntryArray::operator[](int32_t index) {
  if (index >= count) index = count - 1;
  if (index < 0) index = 0;
  return entries[index];
}

const FileEntry& FileEntryArray::operator[](int32_t index) const {
  return const_cast<FileEntryArray*>(this)->operator[](index);
}

void FileEntryArray::SetCapacity(int32_t n, bool force) {
  if (!force && capacity >= n) return;
  if (n < count) n = count;
  if (n < 1) n = 1;
  FileEntry* fresh = AllocateEntries(n);
  memcpy(static_cast<void*>(fresh), entries, size_t(count) * sizeof(FileEntry));
  std::free(block);
  entries = fresh;
  block = fresh;
  capacity = n;
}

void FileEntryArray::Reallocate(int32_t n) {
  if (n == capacity) return;
  const int32_t room = n < 1 ? 1 : n;
  FileEntry* fresh = AllocateEntries(room);
  memset(static_cast<void*>(fresh), 0, size_t(room) * sizeof(FileEntry));
  std::free(block);
  entries = fresh;
  block = fresh;
  capacity = room;
  // Callers fill the entries and set the count; a count beyond the new storage
  // would read past it.
  const int32_t limit = n < 0 ? 0 : n;
  if (count > limit) count = limit;
}

void FileEntryArray::GrowForOneMore() {
  if (capacity <= 0) {
    SetCapacity(grow_step > 0 ? grow_step : 128);
  } else if (count >= capacity) {
    int64_t step = grow_step > 0 ? grow_step : 128;
    int64_t half = capacity / 2;
    int64_t next = int64_t(capacity) + (half > step ? half : step);
    if (next > INT32_MAX / 2) next = INT32_MAX / 2;
    SetCapacity(int32_t(next));
  }
}

FileEntry* FileEntryArray::AppendEntry(int32_t index) {
  GrowForOneMore();
  if (index < 0 || index > count) index = count;
  if (index < count)
    memmove(static_cast<void*>(entries + index + 1), entries + index,
            size_t(count - index) * sizeof(FileEntry));
  memset(static_cast<void*>(entries + index), 0, sizeof(FileEntry));
  ++count;
  return entries + index;
}

void FileEntryArray::InsertEntry(const FileEntry& entry, int32_t index) {
  // The entry may live in this very array: keep a copy across the growth.
  FileEntry copy;
  memcpy(static_cast<void*>(&copy), &entry, sizeof copy);
  FileEntry* slot = AppendEntry(index);
  memcpy(static_cast<void*>(slot), &copy, sizeof copy);
}

void FileEntryArray::SetCount(int32_t n) {
  if (n < 0) n = 0;
  if (n > capacity) n = capacity;
  count = n;
}

FileEntry* FileEntryArray::FindIf(std::function<bool(FileEntry*)> predicate, int32_t* index) {
  for (int32_t i = 0; i < count; ++i) {
    if (predicate(entries + i)) {
      if (index) *index = i;
      return entries + i;
    }
  }
  return nullptr;
}

void FileEntryArray::ForEach(std::function<void(FileEntry*)> function) {
  // The count is read again before every step: the function may append.
  for (int32_t i = 0; i < count; ++i) function(entries + i);
}
