#pragma once

#include <algorithm>
#include <cstdint>

// A list of untyped pointers. The first 8 items live inside the object, so
// short lists never allocate; beyond that a heap array holds them, and the
// list keeps that array until it is destroyed, even when emptied.
//
// A plain list never owns what its items point to. It has no lock: whoever
// shares a list guards it.
//
// Removal goes through one virtual hook, so an owning list (TOwnedList)
// deletes the items that RemoveItemAt, RemoveItem, RemoveIf and RemoveEvery
// take out, whichever of them is called and through whichever base.
//
// The walking operations (ForEach, FindIf, CountIf, RemoveIf, ...) read the
// count and the item afresh at every step: items appended by the function
// object are visited too, and after a removal the walk goes on with the next
// index. Function objects are taken by value; calling an empty std::function
// throws std::bad_function_call, which these operations do not catch.
class PList {
 public:
  static constexpr int32_t kInlineItems = 8;
  static constexpr int32_t kDefaultGrowStep = 128;

  PList();
  // More than 8 items go into a heap array of count + 128.
  PList(const PList& other);
  PList& operator=(const PList& other);
  virtual ~PList();

  void AddItem(void* item) {
    // Inline room left, or heap room left: the common case stays inline.
    if (count_ < (capacity_ == 0 ? kInlineItems : capacity_)) {
      items_[count_++] = item;
      return;
    }
    AddItemGrowing(item);
  }
  // Inserts at index when 0 <= index < count; any other index appends.
  void AddItem(void* item, int32_t index);
  // False (and nothing changes) when other is empty.
  bool AddList(const PList& other);
  bool AddListAtFront(const PList& other);

  // Null when the index is out of range.
  void* RemoveItemAt(int32_t index) { return RemoveItemAtIndex(index); }
  // True when an occurrence was removed and the pointer is not null.
  bool RemoveItem(void* item);
  bool ReplaceItem(int32_t index, void* item);
  // Count = 0; the heap array and its capacity stay.
  virtual void MakeEmpty();
  // MakeEmpty (an owning list deletes its items), then EnsureCapacity.
  void Reset(int32_t capacity);
  bool SwapItems(int32_t a, int32_t b);
  void SwapContents(PList& other);

  void* ItemAt(int32_t index) const {
    return index >= 0 && index < count_ ? items_[index] : nullptr;
  }
  void** Items() const { return items_; }
  int32_t CountItems() const { return count_; }
  bool IsEmpty() const { return count_ <= 0; }
  int32_t Capacity() const { return capacity_; }
  int32_t GrowStep() const { return grow_step_; }
  bool HasItem(const void* item) const { return IndexOf(item) >= 0; }
  int32_t IndexOf(const void* item) const;
  // For lists of C texts: an item equal to text, ASCII case ignored.
  bool HasStringNoCase(const char* text) const;

  // Quicksort: the comparison receives the addresses of two entries of the
  // item array (each a void**). Equal items may change order.
  void SortItems(int (*compare)(const void*, const void*));
  // Grows the heap array to at least n items (never below the count);
  // never shrinks, and an inline list asked for n <= 0 stays inline.
  void EnsureCapacity(int32_t n);

  template <typename Fn>
  void ForEach(Fn fn) const {
    WalkEach<void>(fn);
  }
  template <typename Fn>
  void ForEachIndexed(Fn fn) const {
    WalkEachIndexed<void>(fn);
  }
  // From the last item to the first; the function object is released after.
  template <typename Fn>
  void ForEachReverse(Fn fn) const {
    WalkEachReverse<void>(fn);
  }
  template <typename Pred>
  void* FindIf(Pred pred, int32_t start = 0) const {
    return ItemAt(WalkFindIndex<void>(pred, start));
  }
  template <typename Pred>
  int32_t FindIndexIf(Pred pred, int32_t start = 0) const {
    return WalkFindIndex<void>(pred, start);
  }
  template <typename Pred>
  int32_t CountIf(Pred pred) const {
    return WalkCount<void>(pred);
  }
  template <typename Pred>
  void RemoveIf(Pred pred) {
    WalkRemove<void>(pred);
  }
  void RemoveEvery(const void* item) {
    WalkRemove<void>([item](const void* p) { return p == item; });
  }
  // Equal items keep their relative order.
  template <typename Less>
  void StableSort(Less less) {
    SortStable<void>(less);
  }

 protected:
  // The one virtual removal; TOwnedList deletes the item here.
  virtual void* RemoveItemAtIndex(int32_t index);

  // Typed walks shared by PList and TList<T>: T is the item type the
  // function object sees.
  template <typename T, typename Fn>
  void WalkEach(Fn& fn) const {
    for (int32_t i = 0; i < CountItems(); i++) fn(static_cast<T*>(ItemAt(i)));
  }
  template <typename T, typename Fn>
  void WalkEachReverse(Fn& fn) const {
    for (int32_t i = CountItems() - 1; i >= 0; i--) fn(static_cast<T*>(ItemAt(i)));
  }
  template <typename T, typename Fn>
  void WalkEachIndexed(Fn& fn) const {
    for (int32_t i = 0; i < CountItems(); i++) fn(static_cast<T*>(ItemAt(i)), i);
  }
  template <typename T, typename Pred>
  int32_t WalkFindIndex(Pred& pred, int32_t start) const {
    for (int32_t i = start < 0 ? 0 : start; i < CountItems(); i++)
      if (pred(static_cast<T*>(ItemAt(i)))) return i;
    return -1;
  }
  template <typename T, typename Pred>
  int32_t WalkCount(Pred& pred) const {
    int32_t n = 0;
    for (int32_t i = 0; i < CountItems(); i++)
      if (pred(static_cast<T*>(ItemAt(i)))) n++;
    return n;
  }
  template <typename T, typename Pred>
  void WalkRemove(Pred pred) {
    // Step back after a removal: the item that moved into the gap is next.
    for (int32_t i = 0; i < CountItems(); i++) {
      if (pred(static_cast<T*>(ItemAt(i)))) {
        RemoveItemAtIndex(i);
        i--;
      }
    }
  }
  template <typename T, typename Less>
  void SortStable(Less& less) {
    std::stable_sort(items_, items_ + count_, [&less](void* a, void* b) {
      return bool(less(static_cast<T*>(a), static_cast<T*>(b)));
    });
  }

  // Copy as TList does: an inline source stays inline, a heap source gives
  // a heap array of the source's capacity.
  void CopyKeepingCapacity(const PList& other);

 private:
  void AddItemGrowing(void* item);
  void MakeRoomFor(int32_t extra_count);
  void MakeRoomForList(int32_t needed);
  void FreeHeap();

  void* inline_items_[kInlineItems];
  void** items_;
  int32_t capacity_;  // 0 while the items are inline
  int32_t count_;
  int32_t grow_step_;
};
