#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/support/Growth.h"

// Zeroed storage for `bytes` bytes plus what it takes to align the start to
// 32 bytes. Returns the allocation; *aligned receives the aligned start.
void* AllocateAlignedZeroed(size_t bytes, void** aligned);
void FreeAligned(void* storage);

// A value array of plain elements (copied as bytes) in 32-byte aligned
// storage. Element access never leaves the storage: the index is clamped
// into 0 .. count - 1, and an empty array reads its first slot, which a new
// array holds zeroed. The storage always has room for at least one element,
// and the count never exceeds the capacity.
//
// Elements with constructors or destructors belong in TObjectArray.
template <typename T>
class TArray {
  static_assert(std::is_trivially_copyable_v<T>, "TArray copies its elements as bytes");
  static_assert(alignof(T) <= 32, "TArray aligns its storage to 32 bytes");

 public:
  static constexpr int32_t kDefaultGrowStep = 128;

  TArray() { Allocate(1); }
  // n zeroed elements in use (none when n is negative).
  explicit TArray(int32_t n) {
    Allocate(n > 0 ? n : 1);
    count_ = n > 0 ? n : 0;
  }
  TArray(std::initializer_list<T> values) {
    Allocate(values.size() > 0 ? int32_t(values.size()) : 1);
    for (const T& v : values) items_[count_++] = v;
  }
  // A copy has room for just the elements in use (at least one).
  TArray(const TArray& other) : grow_step_(other.grow_step_) {
    Allocate(other.count_ > 0 ? other.count_ : 1);
    std::memcpy(static_cast<void*>(items_), other.items_, sizeof(T) * size_t(other.count_));
    count_ = other.count_;
  }
  TArray& operator=(const TArray& other) {
    if (this != &other) {
      TArray copy(other);
      Swap(copy);
    }
    return *this;
  }
  TArray(TArray&& other) noexcept : TArray() { Swap(other); }
  TArray& operator=(TArray&& other) noexcept {
    Swap(other);
    return *this;
  }
  ~TArray() {
    count_ = 0;
    if (capacity_ > 0) FreeAligned(storage_);
  }

  T& operator[](int32_t index) { return items_[Clamp(index)]; }
  const T& operator[](int32_t index) const { return items_[Clamp(index)]; }

  void Append(const T& value) {
    if (count_ < capacity_) {
      items_[count_++] = value;
      return;
    }
    // value may live in this array: keep the old storage until it is read.
    void* old = Regrow(GrownCapacity(capacity_, grow_step_));
    items_[count_++] = value;
    FreeAligned(old);
  }

  // Without force only grows; with force sets the capacity to n (at least
  // one), dropping the elements beyond it. The elements in use are kept.
  void SetCapacity(int32_t n, bool force = false) {
    if (!force && capacity_ >= n) return;
    if (n < 1) n = 1;
    if (n == capacity_) return;
    if (count_ > n) count_ = n;
    FreeAligned(Regrow(n));
  }

  // Takes out the element at index; the later ones move down. False when
  // the index is outside 0 .. count - 1.
  bool RemoveAt(int32_t index) {
    if (index < 0 || index >= count_) return false;
    std::memmove(static_cast<void*>(items_ + index), items_ + index + 1,
                 sizeof(T) * size_t(count_ - index - 1));
    count_--;
    return true;
  }

  // Fresh zeroed storage for n elements (at least one); the old elements are
  // dropped. The count is kept where it fits and cut to n where it does not.
  void Reallocate(int32_t n) {
    if (n < 1) n = 1;
    if (n == capacity_) return;
    FreeAligned(storage_);
    Allocate(n);
    if (count_ > n) count_ = n;
  }

  // Called with a pointer to each element; the count is read at every step.
  template <typename Fn>
  void ForEach(Fn fn) {
    for (int32_t i = 0; i < count_; i++) fn(&items_[i]);
  }
  // The first element the predicate accepts, or null; *index_out is set
  // only when one is found.
  template <typename Pred>
  T* FindIf(Pred pred, int32_t* index_out = nullptr) {
    for (int32_t i = 0; i < count_; i++) {
      if (pred(&items_[i])) {
        if (index_out != nullptr) *index_out = i;
        return &items_[i];
      }
    }
    return nullptr;
  }
  // Index of the first element for which pred(element, index) is true, or -1.
  template <typename Pred>
  int32_t FindIndexIf(Pred pred) {
    for (int32_t i = 0; i < count_; i++)
      if (pred(&items_[i], i)) return i;
    return -1;
  }
  // Walks from the first element: a later element replaces the choice when
  // better(candidate, choice) is true. Null for an empty array.
  template <typename Better>
  T* FindBest(Better better) {
    if (count_ <= 0) return nullptr;
    T* choice = &items_[0];
    for (int32_t i = 1; i < count_; i++)
      if (better(&items_[i], choice)) choice = &items_[i];
    return choice;
  }
  // Called with a pointer to each element and its index.
  template <typename Fn>
  void ForEachIndexed(Fn fn) {
    for (int32_t i = 0; i < count_; i++) fn(&items_[i], i);
  }
  // Removes every element the predicate accepts; the others keep their order.
  template <typename Pred>
  void RemoveIf(Pred pred) {
    int32_t kept = 0;
    for (int32_t i = 0; i < count_; i++) {
      if (pred(&items_[i])) continue;
      if (kept != i) items_[kept] = items_[i];
      kept++;
    }
    count_ = kept;
  }
  // Puts value at index, moving the later elements up; a negative index or
  // one past the end appends. Returns the element in the array.
  T& InsertAt(int32_t index, const T& value = T{}) {
    if (index < 0 || index > count_) index = count_;
    T copy = value;  // value may live in this array
    if (count_ >= capacity_) FreeAligned(Regrow(GrownCapacity(capacity_, grow_step_)));
    std::memmove(static_cast<void*>(items_ + index + 1), items_ + index,
                 sizeof(T) * size_t(count_ - index));
    items_[index] = copy;
    count_++;
    return items_[index];
  }
  // Count 0; the storage is kept.
  void MakeEmpty() { count_ = 0; }

  // Equal elements may change order.
  template <typename Less>
  void Sort(Less less) {
    std::sort(items_, items_ + count_,
              [&less](const T& a, const T& b) { return bool(less(a, b)); });
  }

  int32_t CountItems() const { return count_; }
  bool IsEmpty() const { return count_ <= 0; }
  int32_t Capacity() const { return capacity_; }
  int32_t GrowStep() const { return grow_step_; }
  void SetGrowStep(int32_t step) { grow_step_ = step > 0 ? step : 1; }
  T* Items() { return items_; }
  const T* Items() const { return items_; }

 private:
  int32_t Clamp(int32_t index) const {
    if (index >= count_) index = count_ - 1;
    return index < 0 ? 0 : index;
  }
  void Allocate(int32_t n) {
    void* aligned = nullptr;
    storage_ = AllocateAlignedZeroed(sizeof(T) * size_t(n), &aligned);
    items_ = static_cast<T*>(aligned);
    capacity_ = n;
  }
  // New storage of n elements holding the elements in use; returns the old
  // storage for the caller to free.
  void* Regrow(int32_t n) {
    void* old = storage_;
    T* old_items = items_;
    Allocate(n);
    std::memcpy(static_cast<void*>(items_), old_items, sizeof(T) * size_t(count_));
    return old;
  }
  void Swap(TArray& other) noexcept {
    std::swap(items_, other.items_);
    std::swap(storage_, other.storage_);
    std::swap(count_, other.count_);
    std::swap(capacity_, other.capacity_);
    std::swap(grow_step_, other.grow_step_);
  }

  T* items_ = nullptr;
  void* storage_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
  int32_t grow_step_ = kDefaultGrowStep;
};

// A copy of the values, with room for at least one element.
TArray<int32_t> CopyIntArray(const std::vector<int32_t>& values);
