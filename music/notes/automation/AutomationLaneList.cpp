/*
 * Keeps a vector of reference-counted curves and passes rendering, time edits and storage on to
 * each of them in vector order. Methods that take the mutex hold it for the whole walk, so a lane
 * can't be released by RemoveLane, Clear or Read while RenderEvents is using it. LaneAt hands out
 * a bare pointer with no reference, whereas FindLane and AddLane can add one for the caller.
 */
#include "music/notes/automation/AutomationLaneList.h"

#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"

namespace {
constexpr int32_t kLanesTag = int32_t(FrameworkTag("MCCs"));
constexpr int32_t kLanesVersion = 1;
// The header of an empty 'Mcrv' record: no lane can take fewer bytes.
constexpr int32_t kSmallestLaneBytes = 24;
}  // namespace

AutomationLaneList::AutomationLaneList(const AutomationLaneList& other) {
  lanes_.reserve(other.lanes_.size());
  for (const AutomationCurve* lane : other.lanes_) {
    auto* copy = new AutomationCurve(lane->controller);
    copy->CopyFrom(*lane);
    lanes_.push_back(copy);
  }
}

AutomationLaneList::~AutomationLaneList() {
  // Locked here because ReleaseAll takes no lock itself.
  std::lock_guard<std::mutex> guard(lock_);
  ReleaseAll();
}

// Leaves locking to its callers, which already hold lock_: std::mutex is not recursive, so locking
// again here would be undefined. Emptying the vector straight after the releases leaves no pointer
// to a curve that may be gone.
void AutomationLaneList::ReleaseAll() {
  for (AutomationCurve* lane : lanes_) lane->Release();
  lanes_.clear();
}

AutomationCurve* AutomationLaneList::LaneAt(int32_t index) const {
  if (index < 0 || index >= CountLanes()) return nullptr;
  return lanes_[size_t(index)];
}

bool AutomationLaneList::IsEmpty() const {
  for (const AutomationCurve* lane : lanes_)
    if (lane->CountPoints() > 0) return false;
  return true;
}

AutomationCurve* AutomationLaneList::FindLane(uint8_t controller, int32_t channel,
                                              bool add_reference) {
  std::lock_guard<std::mutex> guard(lock_);
  for (AutomationCurve* lane : lanes_) {
    if (lane->controller != controller) continue;
    if (channel != -1) lane->channel = uint8_t(channel);
    // The reference is added before the mutex is dropped; otherwise another thread could remove
    // the lane between the lookup and the caller's use.
    if (add_reference) lane->AddRef();
    return lane;
  }
  return nullptr;
}

AutomationCurve* AutomationLaneList::AddLane(uint8_t controller, int32_t channel, int32_t index,
                                             bool add_reference) {
  auto* lane = new AutomationCurve(controller);
  lane->channel = uint8_t(channel);
  // Taken before the lane enters the list, while no other thread can reach it.
  if (add_reference) lane->AddRef();
  std::lock_guard<std::mutex> guard(lock_);
  // The count is tested under the lock, so the index can't go stale before the insertion. An index
  // equal to the count passes to insert, which then appends.
  if (index < 0 || index > CountLanes())
    lanes_.push_back(lane);
  else
    lanes_.insert(lanes_.begin() + index, lane);
  return lane;
}

uint8_t AutomationLaneList::RemoveLane(uint8_t controller) {
  std::lock_guard<std::mutex> guard(lock_);
  for (size_t i = 0; i < lanes_.size(); i++) {
    if (lanes_[i]->controller != controller) continue;
    lanes_[i]->Release();
    lanes_.erase(lanes_.begin() + ptrdiff_t(i));
    if (lanes_.empty()) return kNoLane;
    // After the erase, i names the lane that followed. With controllers 1, 7 and 10, removing 7
    // returns 10, while removing 10 leaves i past the end and returns 7.
    return i < lanes_.size() ? lanes_[i]->controller : lanes_[i - 1]->controller;
  }
  return kNoLane;
}

void AutomationLaneList::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  ReleaseAll();
}

void AutomationLaneList::SetOrigin(int32_t tick) {
  for (AutomationCurve* lane : lanes_) lane->SetOrigin(tick);
}

void AutomationLaneList::RenderEvents(int32_t origin, int32_t from, int32_t to,
                                      MVMIDIEventList* list) {
  std::lock_guard<std::mutex> guard(lock_);
  for (AutomationCurve* lane : lanes_) lane->RenderEvents(origin, from, to, list);
}

void AutomationLaneList::ShiftPoints(int32_t tick, int32_t delta) {
  for (AutomationCurve* lane : lanes_) lane->ShiftPointsAfter(tick, delta);
}

void AutomationLaneList::RemoveTime(int32_t tick, int32_t length) {
  for (AutomationCurve* lane : lanes_) lane->RemoveRange(tick, length);
}

void AutomationLaneList::DuplicateRange(int32_t tick, int32_t length) {
  for (AutomationCurve* lane : lanes_) lane->DuplicateRange(tick, length);
}

void AutomationLaneList::Write(PBuffer& buffer) const {
  buffer.WriteInt32(kLanesTag);
  buffer.WriteInt32(kLanesVersion);
  // Held from the count to the last lane, so the stored count matches the records after it.
  std::lock_guard<std::mutex> guard(lock_);
  buffer.WriteInt32(CountLanes());
  for (const AutomationCurve* lane : lanes_) lane->Write(buffer);
}

status_t AutomationLaneList::Read(PBuffer& buffer) {
  if (buffer.ReadInt32() != kLanesTag) return kError;
  if (buffer.ReadInt32() != kLanesVersion) return kError;
  int32_t count = buffer.ReadInt32();
  std::lock_guard<std::mutex> guard(lock_);
  ReleaseAll();
  // A negative count reads as an empty list and still returns kOk.
  if (count < 0) count = 0;
  // A lane record takes at least its header: a count the bytes cannot hold
  // ends with the lanes there were bytes for.
  const int32_t room = buffer.Remaining() / kSmallestLaneBytes;
  // Only the reservation is capped, not the loop. A count of 1000000 with 240 bytes left reserves
  // 10 entries, and the loop runs until a lane fails to read.
  lanes_.reserve(size_t(count < room ? count : room));
  for (int32_t i = 0; i < count; i++) {
    auto* lane = new AutomationCurve(AutomationCurve::kNoController);
    if (lane->Read(buffer) != kOk) {
      // This lane never entered the list, so ReleaseAll would not reach it.
      lane->Release();
      return kError;
    }
    lanes_.push_back(lane);
  }
  return kOk;
}
