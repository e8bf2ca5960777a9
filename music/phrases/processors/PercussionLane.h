#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "music/phrases/processors/PhraseProcessor.h"

// One lane of a percussion generator: a drum note whose hits its own rhythm
// descriptor places.
struct PercussionLane {
  static constexpr int16_t kDefaultNote = 60;

  bool muted = false;
  bool locked = false;  // reseeding leaves the rhythm alone
  bool flag3 = false;
  int16_t note = kDefaultNote;  // negative: chord or bass notes
  int32_t offset = 0;
  std::unique_ptr<PhraseProcessor> rhythm;
};

// Owns its lanes and their rhythm descriptors.
class PercussionLaneList {
 public:
  int32_t CountItems() const { return int32_t(lanes_.size()); }
  PercussionLane* ItemAt(int32_t i) {
    return i >= 0 && i < CountItems() ? lanes_[size_t(i)].get() : nullptr;
  }
  const PercussionLane* ItemAt(int32_t i) const {
    return i >= 0 && i < CountItems() ? lanes_[size_t(i)].get() : nullptr;
  }
  void AddItem(std::unique_ptr<PercussionLane> lane) { lanes_.push_back(std::move(lane)); }
  void RemoveItemAt(int32_t i) {
    if (i >= 0 && i < CountItems()) lanes_.erase(lanes_.begin() + i);
  }
  void MakeEmpty() { lanes_.clear(); }

 private:
  std::vector<std::unique_ptr<PercussionLane>> lanes_;
};
