#pragma once

#include <cstdint>
#include <functional>

#include "filemanager/model/FileEntry.h"

// The growable array of listing entries, held by value in storage aligned to
// 32 bytes. Pointers into it are valid only until the next insertion.
// Entries 0..count-1 are live; the storage past the count owns nothing (an
// entry dropped from the count is destroyed). Entries move bytewise when the
// storage grows (a name holds no pointer into itself).
// Growth: by `grow_step` entries while small, then doubling, so a folder of
// 100,000 entries is copied a few times, not a thousand times.
// Not thread-safe: its owner (a tab, a folder) serialises access.
class FileEntryArray {
 public:
  FileEntryArray();
  ~FileEntryArray();
  FileEntryArray(const FileEntryArray&) = delete;
  FileEntryArray& operator=(const FileEntryArray&) = delete;

  int32_t CountItems() const { return count; }
  int32_t Capacity() const { return capacity; }
  FileEntry* Items() { return entries; }
  const FileEntry* Items() const { return entries; }

  // The entry at the index clamped into 0..count-1 (entry 0, zero-filled, when empty).
  FileEntry& operator[](int32_t index);
  const FileEntry& operator[](int32_t index) const;

  // Without force, nothing when the capacity already suffices; otherwise new
  // storage for `n` entries (never fewer than in use) receives them.
  void SetCapacity(int32_t n, bool force = false);
  void Reserve(int32_t n) { SetCapacity(n, false); }

  // New storage for exactly n zero-filled entries (one when n <= 0); the old
  // entries are dropped and the count cut to what the new storage holds.
  // Nothing when n equals the capacity.
  void Reallocate(int32_t n);

  // Copies the entry in at the index (below 0 or at/past the end: appended).
  void InsertEntry(const FileEntry& entry, int32_t index = -1);
  // A zero-filled entry at the index (below 0: at the end), for the caller to fill.
  FileEntry* AppendEntry(int32_t index = -1);
  // An entry at the end with only its name set (cut as SetName cuts it): the
  // caller writes every other field before the entry is read. A listing fills
  // each field once, so the fresh storage is not cleared first.
  FileEntry* AppendNamed(const char* name, size_t length);
  // Gives back the storage past the count when that costs no copy (large
  // storage shrinks in place).
  void TrimLargeStorage();

  // Count back to 0, the entries destroyed; storage kept.
  void MakeEmpty();
  // A lower count destroys the entries dropped; a higher one takes in slots
  // the caller has filled (zero-filled bytes are an empty entry).
  void SetCount(int32_t n);

  // Bytes of memory the array holds, the heap copies of long names included,
  // for the benchmarks' figure per entry.
  size_t MemoryBytes() const;

  FileEntry* FindIf(std::function<bool(FileEntry*)> predicate, int32_t* index = nullptr);
  void ForEach(std::function<void(FileEntry*)> function);

  // Fields, in the order the file model shares them.
  FileEntry* entries;
  void* block;
  int32_t count;
  int32_t capacity;
  int32_t grow_step;

 private:
  void GrowForOneMore();
  void DestroyEntries(int32_t from, int32_t to);
};
