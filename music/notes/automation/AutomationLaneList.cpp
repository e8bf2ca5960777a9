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
  for (const auto& lane : other.lanes_) {
    auto copy = std::make_unique<AutomationCurve>(lane->controller);
    copy->CopyFrom(*lane);
    lanes_.push_back(std::move(copy));
  }
}

AutomationCurve* AutomationLaneList::LaneAt(int32_t index) const {
  if (index < 0 || index >= CountLanes()) return nullptr;
  return lanes_[size_t(index)].get();
}

bool AutomationLaneList::IsEmpty() const {
  for (const auto& lane : lanes_)
    if (lane->CountPoints() > 0) return false;
  return true;
}

AutomationCurve* AutomationLaneList::FindLane(uint8_t controller, int32_t channel) {
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& lane : lanes_) {
    if (lane->controller != controller) continue;
    if (channel != -1) lane->channel = uint8_t(channel);
    return lane.get();
  }
  return nullptr;
}

AutomationCurve* AutomationLaneList::AddLane(uint8_t controller, int32_t channel, int32_t index) {
  auto lane = std::make_unique<AutomationCurve>(controller);
  lane->channel = uint8_t(channel);
  AutomationCurve* result = lane.get();
  std::lock_guard<std::mutex> guard(lock_);
  if (index < 0 || index > CountLanes())
    lanes_.push_back(std::move(lane));
  else
    lanes_.insert(lanes_.begin() + index, std::move(lane));
  return result;
}

void AutomationLaneList::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  lanes_.clear();
}

void AutomationLaneList::Write(PBuffer& buffer) const {
  buffer.WriteInt32(kLanesTag);
  buffer.WriteInt32(kLanesVersion);
  std::lock_guard<std::mutex> guard(lock_);
  buffer.WriteInt32(CountLanes());
  for (const auto& lane : lanes_) lane->Write(buffer);
}

status_t AutomationLaneList::Read(PBuffer& buffer) {
  if (buffer.ReadInt32() != kLanesTag) return kError;
  if (buffer.ReadInt32() != kLanesVersion) return kError;
  int32_t count = buffer.ReadInt32();
  std::lock_guard<std::mutex> guard(lock_);
  lanes_.clear();
  if (count < 0) count = 0;
  // A lane record takes at least its header: a count the bytes cannot hold
  // ends with the lanes there were bytes for.
  const int32_t room = buffer.Remaining() / kSmallestLaneBytes;
  lanes_.reserve(size_t(count < room ? count : room));
  for (int32_t i = 0; i < count; i++) {
    auto lane = std::make_unique<AutomationCurve>(AutomationCurve::kNoController);
    if (lane->Read(buffer) != kOk) return kError;
    lanes_.push_back(std::move(lane));
  }
  return kOk;
}
