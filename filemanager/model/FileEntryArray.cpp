#include "filemanager/model/FileEntryArray.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "framework/support/Growth.h"
#include "platform/Memory.h"

namespace {

// Arrays of a megabyte and more live in whole pages that grow in place; the
// kind of a block follows from its capacity alone. The pages are plain, not
// huge: a huge page must come whole from the kernel's free memory, where it
// may first have to be gathered, and on a virtual machine whose freed huge
// blocks go back to the host every one is backed anew (a million entries,
// 160 MB: ~450 ms in huge pages, ~70 ms in plain ones on the machine the
// listing rows run on). A large listing readies its plain pages a megabyte
// at a time, so they cost no trap each either.
constexpr size_t kPagedBytes = size_t(1) << 20;

size_t BytesFor(int32_t n) {
  return size_t(n < 1 ? 1 : n) * sizeof(FileEntry);
}
bool IsPaged(int32_t n) {
  return BytesFor(n) >= kPagedBytes;
}

FileEntry* AllocateEntries(int32_t n) {
  void* p;
  if (IsPaged(n)) {
    p = platform::AllocatePlainPages(BytesFor(n));
  } else {
    size_t bytes = (BytesFor(n) + 31) & ~size_t(31);
    p = std::aligned_alloc(32, bytes);
  }
  if (!p) throw std::bad_alloc();
  return static_cast<FileEntry*>(p);
}

void FreeEntries(void* block, int32_t n) {
  if (!block) return;
  if (IsPaged(n))
    platform::FreePlainPages(block, BytesFor(n));
  else
    std::free(block);
}

}  // namespace

FileEntryArray::FileEntryArray() : count(0), capacity(1), grow_step(128) {
  entries = AllocateEntries(1);
  block = entries;
  memset(static_cast<void*>(entries), 0, sizeof(FileEntry));
}

FileEntryArray::~FileEntryArray() {
  DestroyEntries(0, count);
  FreeEntries(block, capacity);
}

void FileEntryArray::DestroyEntries(int32_t from, int32_t to) {
  // An entry owns nothing but a name's heap copy: without any, there is
  // nothing to free, and a large array is not read through once more.
  if (!EntryName::AnyOnHeap()) return;
  for (int32_t i = from; i < to; ++i) entries[i].~FileEntry();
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
  if (n == capacity) return;
  if (IsPaged(capacity) && IsPaged(n)) {
    void* moved = platform::ResizePlainPages(block, BytesFor(capacity), BytesFor(n));
    if (!moved) throw std::bad_alloc();
    entries = static_cast<FileEntry*>(moved);
    block = moved;
    capacity = n;
    return;
  }
  FileEntry* fresh = AllocateEntries(n);
  // Entries move bytewise; the old bytes are freed without destruction.
  memcpy(static_cast<void*>(fresh), static_cast<const void*>(entries),
         size_t(count) * sizeof(FileEntry));
  FreeEntries(block, capacity);
  entries = fresh;
  block = fresh;
  capacity = n;
}

void FileEntryArray::Reallocate(int32_t n) {
  if (n == capacity) return;
  DestroyEntries(0, count);
  const int32_t room = n < 1 ? 1 : n;
  FileEntry* fresh = AllocateEntries(room);
  if (!IsPaged(room)) memset(static_cast<void*>(fresh), 0, size_t(room) * sizeof(FileEntry));
  FreeEntries(block, capacity);
  entries = fresh;
  block = fresh;
  capacity = room;
  // Callers fill the entries and set the count; a count beyond the new storage
  // would read past it.
  const int32_t limit = n < 0 ? 0 : n;
  if (count > limit) count = limit;
}

void FileEntryArray::GrowForOneMore() {
  if (capacity <= 0)
    SetCapacity(grow_step > 0 ? grow_step : 128);
  else if (count >= capacity)
    SetCapacity(GrownCapacity(capacity, grow_step));
}

FileEntry* FileEntryArray::AppendEntry(int32_t index) {
  GrowForOneMore();
  if (index < 0 || index > count) index = count;
  if (index < count)
    memmove(static_cast<void*>(entries + index + 1), static_cast<const void*>(entries + index),
            size_t(count - index) * sizeof(FileEntry));
  // The slot's old bytes moved up (or were never an entry): zero bytes make
  // a fresh empty entry.
  memset(static_cast<void*>(entries + index), 0, sizeof(FileEntry));
  ++count;
  return entries + index;
}

FileEntry* FileEntryArray::AppendNamed(const char* name, size_t length) {
  GrowForOneMore();
  FileEntry* e = entries + count;
  new (&e->name) EntryName();
  e->SetName(name, length);
  ++count;
  return e;
}

void FileEntryArray::TrimLargeStorage() {
  if (IsPaged(capacity) && IsPaged(count) && count < capacity) SetCapacity(count, true);
}

void FileEntryArray::InsertEntry(const FileEntry& entry, int32_t index) {
  // The entry may live in this very array: keep a copy across the growth.
  FileEntry copy = entry;
  *AppendEntry(index) = std::move(copy);
}

void FileEntryArray::MakeEmpty() {
  DestroyEntries(0, count);
  count = 0;
}

void FileEntryArray::SetCount(int32_t n) {
  if (n < 0) n = 0;
  if (n > capacity) n = capacity;
  DestroyEntries(n, count);
  // Slots past the count keep the bytes of entries destroyed before: an
  // optimising compiler drops a destructor's last stores to its object, so
  // they may still point at freed names. Zero bytes make them empty entries.
  if (n > count)
    memset(static_cast<void*>(entries + count), 0, size_t(n - count) * sizeof(FileEntry));
  count = n;
}

size_t FileEntryArray::MemoryBytes() const {
  size_t bytes = size_t(capacity) * sizeof(FileEntry);
  for (int32_t i = 0; i < count; ++i)
    if (entries[i].name.OnHeap()) bytes += entries[i].name.size() + 1;
  return bytes;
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
