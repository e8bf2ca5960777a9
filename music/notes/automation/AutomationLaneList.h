#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/support/Status.h"
#include "music/notes/automation/AutomationCurve.h"

class PBuffer;

// The controller lanes of a phrase or of a phrase note: one curve per
// controller, in lane order, owned by the list. Lookup, insertion, clearing,
// writing and reading take the list's mutex, because an editor changes lanes
// while the audio side renders them; copying and IsEmpty do not.
class AutomationLaneList {
 public:
  AutomationLaneList() = default;
  // A deep copy of every lane (setting back to its default).
  AutomationLaneList(const AutomationLaneList& other);
  AutomationLaneList& operator=(const AutomationLaneList&) = delete;

  int32_t CountLanes() const { return int32_t(lanes_.size()); }
  AutomationCurve* LaneAt(int32_t index) const;
  // True when no lane holds a point (also without lanes).
  bool IsEmpty() const;
  // The first lane of the controller, or null. A channel other than -1
  // becomes the lane's channel.
  AutomationCurve* FindLane(uint8_t controller, int32_t channel = -1);
  // A new lane at the index (negative: appended).
  AutomationCurve* AddLane(uint8_t controller, int32_t channel = 1, int32_t index = -1);
  void Clear();

  // Record 'MCCs': tag, int32 version 1, lane count, one 'Mcrv' a lane.
  void Write(PBuffer& buffer) const;
  // kError with the list unchanged on a wrong tag or version. Otherwise the
  // lanes are replaced by those read; a lane that does not read ends the
  // record with kError, keeping the lanes read before it.
  status_t Read(PBuffer& buffer);

 private:
  mutable std::mutex lock_;
  std::vector<std::unique_ptr<AutomationCurve>> lanes_;
};
