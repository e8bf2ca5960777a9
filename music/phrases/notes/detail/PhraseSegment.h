#pragma once

#include <cstdint>

#include "framework/support/TArray.h"
#include "framework/support/TObjectArray.h"

// A stretch of a phrase cut out for rearranging: its number in time order,
// its span and the list indexes of the events that belong to it. Valid
// until the list changes.
struct PatternSegment {
  int32_t id = 0;
  int32_t start = 0;
  int32_t length = 0;
  TArray<int32_t> indexes;
};

// A segment of ShuffleSegments: locked when one of its events is.
struct PhraseSegment {
  int32_t id = 0;
  int32_t start = 0;
  int32_t length = 0;
  uint8_t locked = 0;
  TArray<int32_t> indexes;
};

// The segment arrays; every slot of the storage holds a constructed record.
template <typename T>
class SegmentArray : public TObjectArray<T> {
 public:
  SegmentArray() { this->SetGrowStep(kGrowStep); }

  // A default record at the index (a negative one appends); the later
  // records move up. Returns the new count.
  int32_t InsertAt(int32_t index) {
    const int32_t count = this->CountItems();
    if (index < 0 || index > count) index = count;
    this->Append(T());
    T* items = this->Items();
    for (int32_t i = count; i > index; i--) std::swap(items[i], items[i - 1]);
    return this->CountItems();
  }
  // Without force only grows; the records in use are kept.
  void Reserve(int32_t n, bool force) { this->SetCapacity(n, force); }
  // Fresh default records unless n is the capacity.
  void Reallocate(int32_t n) {
    if (n != this->Capacity()) TObjectArray<T>::Reallocate(n < 1 ? 1 : n);
  }
  void FreeStorage() { this->Reset(); }
  static void CopyRecord(T& to, const T& from) { to = from; }

  static constexpr int32_t kGrowStep = 128;
};

using PhraseSegmentArray = SegmentArray<PhraseSegment>;
using PatternSegmentArray = SegmentArray<PatternSegment>;
