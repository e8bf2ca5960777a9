#pragma once

#include <cstdint>

#include "framework/support/PList.h"

// The typed list over PList: the same record, the items seen as T*.
// A TList never owns its items; TOwnedList below does.
template <typename T>
class TList : public PList {
 public:
  TList() = default;
  // An inline source is copied inline; a heap source gives a heap array of
  // the source's capacity.
  TList(const TList& other) : PList() { CopyKeepingCapacity(other); }
  TList& operator=(const TList& other) {
    if (this != &other) CopyKeepingCapacity(other);
    return *this;
  }
  ~TList() override = default;

  void AddItem(T* item) { PList::AddItem(item); }
  void AddItem(T* item, int32_t index) { PList::AddItem(item, index); }
  T* ItemAt(int32_t index) const { return static_cast<T*>(PList::ItemAt(index)); }
  T** Items() const { return reinterpret_cast<T**>(PList::Items()); }
  // For an owning list the item is already deleted: do not use the result.
  T* RemoveItemAt(int32_t index) { return static_cast<T*>(RemoveItemAtIndex(index)); }
  bool RemoveItem(T* item) { return PList::RemoveItem(item); }
  bool ReplaceItem(int32_t index, T* item) { return PList::ReplaceItem(index, item); }
  bool HasItem(const T* item) const { return PList::HasItem(item); }
  int32_t IndexOf(const T* item) const { return PList::IndexOf(item); }

  template <typename Fn>
  void ForEach(Fn fn) const {
    this->template WalkEach<T>(fn);
  }
  template <typename Fn>
  void ForEachIndexed(Fn fn) const {
    this->template WalkEachIndexed<T>(fn);
  }
  template <typename Fn>
  void ForEachReverse(Fn fn) const {
    this->template WalkEachReverse<T>(fn);
  }
  template <typename Pred>
  T* FindIf(Pred pred, int32_t start = 0) const {
    return ItemAt(this->template WalkFindIndex<T>(pred, start));
  }
  template <typename Pred>
  int32_t FindIndexIf(Pred pred, int32_t start = 0) const {
    return this->template WalkFindIndex<T>(pred, start);
  }
  template <typename Pred>
  int32_t CountIf(Pred pred) const {
    return this->template WalkCount<T>(pred);
  }
  template <typename Pred>
  void RemoveIf(Pred pred) {
    this->template WalkRemove<T>(pred);
  }
  template <typename Less>
  void StableSort(Less less) {
    this->template SortStable<T>(less);
  }
};

// A typed list that, while owns-items is set, deletes its items when they
// are removed, when it is emptied and when it is destroyed. Null items are
// passed over. Copying is refused: two owners would delete twice.
template <typename T>
class TOwnedList : public TList<T> {
 public:
  explicit TOwnedList(bool owns_items = true) : owns_items_(owns_items) {}
  TOwnedList(const TOwnedList&) = delete;
  TOwnedList& operator=(const TOwnedList&) = delete;
  ~TOwnedList() override { DeleteAll(); }

  bool OwnsItems() const { return owns_items_; }
  void SetOwnsItems(bool owns) { owns_items_ = owns; }

  void MakeEmpty() override { DeleteAll(); }

 protected:
  void* RemoveItemAtIndex(int32_t index) override {
    T* item = this->ItemAt(index);
    if (item == nullptr && (index < 0 || index >= this->CountItems())) return nullptr;
    PList::RemoveItemAtIndex(index);
    // Taken out of the list before it is deleted, so a destructor that
    // looks at the list does not find it.
    if (owns_items_) delete item;
    return item;
  }

 private:
  void DeleteAll() {
    if (owns_items_) {
      // Each slot is cleared before its item goes, so a destructor that
      // walks the list meets no dangling pointer.
      int32_t n = this->CountItems();
      T** items = this->Items();
      for (int32_t i = 0; i < n; i++) {
        T* item = items[i];
        items[i] = nullptr;
        delete item;
      }
    }
    PList::MakeEmpty();
  }

  bool owns_items_;
};
