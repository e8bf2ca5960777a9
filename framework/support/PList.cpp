/*
 * Stores the pointers either in the object's inline slots or in one heap array; items_ points at
 * whichever is in use, and a capacity_ of 0 marks the inline state. Code that adds items first
 * makes room, which may replace the array, and only then writes through items_ and raises the
 * count. Copies take the pointers alone, and freeing the array does not touch what they point to.
 */
#include "framework/support/PList.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "framework/support/Growth.h"
#include "framework/support/PString.h"

PList::PList()
    : inline_items_{},
      items_(inline_items_),
      capacity_(0),
      count_(0),
      grow_step_(kDefaultGrowStep) {}

PList::PList(const PList& other) : PList() {
  if (other.count_ > kInlineItems) EnsureCapacity(other.count_ + kDefaultGrowStep);
  std::memcpy(items_, other.items_, sizeof(void*) * size_t(other.count_));
  count_ = other.count_;
}

PList& PList::operator=(const PList& other) {
  // Needed because FreeHeap sets the count to 0 before other is read. The old pointers are dropped
  // without a call to the virtual removal hook.
  if (this == &other) return *this;
  FreeHeap();
  if (other.count_ > kInlineItems) EnsureCapacity(other.count_ + kDefaultGrowStep);
  std::memcpy(items_, other.items_, sizeof(void*) * size_t(other.count_));
  count_ = other.count_;
  return *this;
}

// other must be a different list, as FreeHeap empties this one before the copy.
void PList::CopyKeepingCapacity(const PList& other) {
  FreeHeap();
  if (other.capacity_ > 0) EnsureCapacity(other.capacity_);
  std::memcpy(items_, other.items_, sizeof(void*) * size_t(other.count_));
  count_ = other.count_;
}

PList::~PList() {
  FreeHeap();
}

void PList::FreeHeap() {
  if (capacity_ != 0) delete[] items_;
  items_ = inline_items_;
  capacity_ = 0;
  count_ = 0;
}

// The new array is filled before the old one goes, so a throwing allocation leaves the list as it
// was. Three inline items and n = 2 give a heap array of 3.
void PList::EnsureCapacity(int32_t n) {
  if (n < count_) n = count_;  // never drop items
  if (capacity_ >= n) return;
  if (capacity_ == 0 && n <= 0) return;
  void** fresh = new void*[size_t(n)];
  std::memcpy(fresh, items_, sizeof(void*) * size_t(count_));
  if (capacity_ != 0) delete[] items_;
  items_ = fresh;
  capacity_ = n;
}

// Room for extra_count more items appended one by one.
void PList::MakeRoomFor(int32_t extra_count) {
  if (capacity_ == 0) {
    // The ninth item is the one that moves an inline list to a heap array of grow_step_ slots.
    if (count_ + extra_count <= kInlineItems) return;
    EnsureCapacity(grow_step_);
  } else if (count_ + extra_count > capacity_) {
    EnsureCapacity(GrownCapacity(capacity_, grow_step_));
  }
}

void PList::AddItemGrowing(void* item) {
  MakeRoomFor(1);
  items_[count_++] = item;
}

// Room for a whole list: the needed count and 20 more (an inline list always
// moves to the heap), or doubling once the list is large.
void PList::MakeRoomForList(int32_t needed) {
  if (needed <= capacity_) return;
  // Two items added to three inline ones need 5, so the heap array gets 25.
  int32_t room = needed + 20;
  if (capacity_ > 2 * grow_step_) room = std::max(room, GrownCapacity(capacity_, grow_step_));
  EnsureCapacity(room);
}

void PList::AddItem(void* item, int32_t index) {
  if (index < 0 || index >= count_) {
    AddItem(item);
    return;
  }
  // May replace items_, so the shift has to come after it. With 5 items and index 2, three
  // pointers move up one slot.
  MakeRoomFor(1);
  std::memmove(items_ + index + 1, items_ + index, sizeof(void*) * size_t(count_ - index));
  items_[index] = item;
  count_++;
}

bool PList::AddList(const PList& other) {
  // Read before count_ changes, so a list added to itself is doubled once.
  int32_t n = other.count_;
  if (n <= 0) return false;
  int32_t needed = count_ + n;
  MakeRoomForList(needed);
  // other may be this list: its array is read only after the growth above.
  std::memcpy(items_ + count_, other.items_, sizeof(void*) * size_t(n));
  count_ = needed;
  return true;
}

bool PList::AddListAtFront(const PList& other) {
  int32_t n = other.count_;
  if (n <= 0) return false;
  int32_t needed = count_ + n;
  MakeRoomForList(needed);
  std::memmove(items_ + n, items_, sizeof(void*) * size_t(count_));
  // When other is this list its items now start at n.
  void* const* source = &other == this ? items_ + n : other.items_;
  std::memcpy(items_, source, sizeof(void*) * size_t(n));
  count_ = needed;
  return true;
}

void* PList::RemoveItemAtIndex(int32_t index) {
  if (index < 0 || index >= count_) return nullptr;
  void* item = items_[index];
  std::memmove(items_ + index, items_ + index + 1, sizeof(void*) * size_t(count_ - index - 1));
  count_--;
  return item;
}

// Takes out the first occurrence only. A stored null is removed too but gives false. The hook may
// have deleted the item, so afterwards the pointer is only compared with null.
bool PList::RemoveItem(void* item) {
  int32_t index = IndexOf(item);
  if (index < 0) return false;
  RemoveItemAtIndex(index);
  return item != nullptr;
}

// The old pointer is overwritten without passing through the removal hook.
bool PList::ReplaceItem(int32_t index, void* item) {
  if (index < 0 || index >= count_) return false;
  items_[index] = item;
  return true;
}

void PList::MakeEmpty() {
  count_ = 0;
}

void PList::Reset(int32_t capacity) {
  // Emptied first, so that the old count cannot raise the requested capacity and no old items are
  // copied.
  MakeEmpty();
  EnsureCapacity(capacity);
}

bool PList::SwapItems(int32_t a, int32_t b) {
  if (a < 0 || a >= count_ || b < 0 || b >= count_) return false;
  std::swap(items_[a], items_[b]);
  return true;
}

void PList::SwapContents(PList& other) {
  if (this == &other) return;
  std::swap(inline_items_, other.inline_items_);
  std::swap(items_, other.items_);
  std::swap(capacity_, other.capacity_);
  std::swap(count_, other.count_);
  // An inline list must point at its own room, not at the other's.
  if (capacity_ == 0) items_ = inline_items_;
  if (other.capacity_ == 0) other.items_ = other.inline_items_;
}

int32_t PList::IndexOf(const void* item) const {
  for (int32_t i = 0; i < count_; i++)
    if (items_[i] == item) return i;
  return -1;
}

void PList::SortItems(int (*compare)(const void*, const void*)) {
  if (count_ > 1) std::qsort(items_, size_t(count_), sizeof(void*), compare);
}

bool PList::HasStringNoCase(const char* text) const {
  if (text == nullptr) return false;
  for (int32_t i = 0; i < count_; i++) {
    const char* item = static_cast<const char*>(items_[i]);
    if (item != nullptr && CompareNoCase(item, text) == 0) return true;
  }
  return false;
}
