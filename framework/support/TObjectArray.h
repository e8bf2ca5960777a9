#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "framework/support/Growth.h"

// An array of objects with constructors and destructors (PStrings, records
// holding PStrings). Every slot of the capacity holds a constructed element;
// growing moves the elements in use into a fresh array and destroys the old
// one with all its elements. Element access is clamped like TArray's.
template <typename T>
class TObjectArray {
 public:
  static constexpr int32_t kDefaultGrowStep = 128;

  TObjectArray() : items_(new T[1]), capacity_(1) {}
  TObjectArray(const TObjectArray& other)
      : items_(new T[size_t(other.capacity_)]),
        count_(other.count_),
        capacity_(other.capacity_),
        grow_step_(other.grow_step_) {
    for (int32_t i = 0; i < count_; i++) items_[i] = other.items_[i];
  }
  TObjectArray& operator=(const TObjectArray& other) {
    if (this != &other) {
      TObjectArray copy(other);
      Swap(copy);
    }
    return *this;
  }
  TObjectArray(TObjectArray&& other) noexcept : TObjectArray() { Swap(other); }
  TObjectArray& operator=(TObjectArray&& other) noexcept {
    Swap(other);
    return *this;
  }
  ~TObjectArray() { delete[] items_; }

  T& operator[](int32_t index) { return items_[Clamp(index)]; }
  const T& operator[](int32_t index) const { return items_[Clamp(index)]; }

  // Copy-assigns the value into the slot at the count.
  void Append(const T& value) {
    if (count_ < capacity_) {
      items_[count_++] = value;
      return;
    }
    // value may be one of our elements: assign it before the old array goes.
    int32_t n = GrownCapacity(capacity_, grow_step_);
    T* fresh = new T[size_t(n)];
    fresh[count_] = value;
    Replace(fresh, n);
    count_++;
  }
  void Append(T&& value) {
    if (count_ == capacity_) SetCapacity(GrownCapacity(capacity_, grow_step_));
    items_[count_++] = std::move(value);
  }

  // Without force only grows; with force sets the capacity to n (at least
  // one), destroying the elements beyond it. The elements in use are moved.
  void SetCapacity(int32_t n, bool force = false) {
    if (!force && capacity_ >= n) return;
    if (n < 1) n = 1;
    if (n == capacity_) return;
    if (count_ > n) count_ = n;
    Replace(new T[size_t(n)], n);
  }

  // Destroys every element; room for one fresh element, count 0.
  void Reset() {
    delete[] items_;
    items_ = new T[1];
    capacity_ = 1;
    count_ = 0;
  }

  // A fresh array of n default elements (at least one); the old elements are
  // destroyed, not kept. The count is cut to n where it does not fit.
  void Reallocate(int32_t n) {
    if (n < 1) n = 1;
    delete[] items_;
    items_ = new T[size_t(n)];
    capacity_ = n;
    if (count_ > n) count_ = n;
  }

  // Index of the first element the predicate accepts, or -1.
  template <typename Pred>
  int32_t FindIndex(Pred pred) const {
    for (int32_t i = 0; i < count_; i++)
      if (pred(items_[i])) return i;
    return -1;
  }

  int32_t CountItems() const { return count_; }
  // The number of elements in use, clamped into 0..capacity. Slots beyond
  // the count keep their elements until reused, replaced or destroyed.
  void SetCount(int32_t n) { count_ = n < 0 ? 0 : (n > capacity_ ? capacity_ : n); }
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
  // Moves the elements in use into fresh (of capacity n) and destroys the old array.
  void Replace(T* fresh, int32_t n) {
    for (int32_t i = 0; i < count_; i++) fresh[i] = std::move(items_[i]);
    delete[] items_;
    items_ = fresh;
    capacity_ = n;
  }
  void Swap(TObjectArray& other) noexcept {
    std::swap(items_, other.items_);
    std::swap(count_, other.count_);
    std::swap(capacity_, other.capacity_);
    std::swap(grow_step_, other.grow_step_);
  }

  T* items_;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
  int32_t grow_step_ = kDefaultGrowStep;
};
