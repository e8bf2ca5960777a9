#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "framework/support/Status.h"
#include "music/notes/automation/AutomationCurve.h"

class MVMIDIEventList;
class PBuffer;

// The controller lanes of a track, a phrase or a phrase note: one curve per
// controller, in lane order. The list holds one reference to each lane and
// releases it when the lane goes; a holder that asked for an extra
// reference keeps its curve alive after that.
//
// Lookup, insertion, removal, clearing, rendering, writing and reading take
// the list's mutex, because an editor changes lanes while the audio side
// renders them. Copying, IsEmpty, SetOrigin and the time edits do not: the
// caller owns the song edit.
class AutomationLaneList {
 public:
  static constexpr uint8_t kNoLane = 0xFF;

  AutomationLaneList() = default;
  // A deep copy of every lane (setting back to its default, one reference).
  AutomationLaneList(const AutomationLaneList& other);
  AutomationLaneList& operator=(const AutomationLaneList&) = delete;
  ~AutomationLaneList();

  int32_t CountLanes() const { return int32_t(lanes_.size()); }
  AutomationCurve* LaneAt(int32_t index) const;
  // True when no lane holds a point (also without lanes).
  bool IsEmpty() const;
  // The first lane of the controller, or null. A channel other than -1
  // becomes the lane's channel; add_reference gives the caller a reference
  // to release.
  AutomationCurve* FindLane(uint8_t controller, int32_t channel = -1, bool add_reference = false);
  // A new lane at the index (negative or past the end: appended).
  AutomationCurve* AddLane(uint8_t controller, int32_t channel = 1, int32_t index = -1,
                           bool add_reference = false);
  // Removes and releases the first lane of the controller. Returns the
  // controller of the lane that takes its place in a list view (the next,
  // else the previous), kNoLane when it was the only one or none matched.
  uint8_t RemoveLane(uint8_t controller);
  void Clear();

  void SetOrigin(int32_t tick);
  // Every lane's events for from <= tick < to, in lane order.
  void RenderEvents(int32_t origin, int32_t from, int32_t to, MVMIDIEventList* list);

  // Time edits of the song, applied to every lane.
  // Points after the tick move by delta.
  void ShiftPoints(int32_t tick, int32_t delta);
  // Points in (tick, tick + length] go; later ones move back by length.
  void RemoveTime(int32_t tick, int32_t length);
  void DuplicateRange(int32_t tick, int32_t length);

  // Record 'MCCs': tag, int32 version 1, lane count, one 'Mcrv' a lane.
  void Write(PBuffer& buffer) const;
  // kError with the list unchanged on a wrong tag or version. Otherwise the
  // old lanes are released and replaced by those read; a lane that does
  // not read ends the record with kError, keeping the lanes read before it.
  status_t Read(PBuffer& buffer);

 private:
  void ReleaseAll();

  mutable std::mutex lock_;
  std::vector<AutomationCurve*> lanes_;
};
