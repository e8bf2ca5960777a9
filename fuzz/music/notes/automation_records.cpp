// Reads automation curve and lane-list records from arbitrary bytes: no read
// may pass the end, a count may not outgrow the bytes, and whatever reads
// must write back to the same bytes again. Curves that read are also
// sampled and rendered when their span is small enough to walk.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/storage/PBuffer.h"
#include "music/notes/automation/AutomationLaneList.h"
#include "music/notes/automation/MVMIDIEventList.h"

namespace {

void CheckRoundTrip(const AutomationCurve& curve) {
  PBuffer first;
  curve.Write(first);
  first.SetPosition(0);
  AutomationCurve back;
  if (back.Read(first) != kOk) abort();
  PBuffer second;
  back.Write(second);
  if (second.Position() != first.Position() ||
      memcmp(second.Data(), first.Data(), size_t(first.Position())) != 0)
    abort();
}

void Exercise(AutomationCurve& curve) {
  const int32_t n = curve.CountPoints();
  if (n == 0) return;
  const int64_t span = int64_t(curve.PointAt(n - 1).tick) - curve.PointAt(0).tick;
  if (span < 0 || span > 100000) return;
  MVMIDIEventList list;
  curve.RenderEvents(0, 0, int32_t(curve.PointAt(n - 1).tick) + 1, &list);
  for (int32_t t : {-1, 0, 1, 255, 256, 100000}) curve.ValueAt(t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1 << 20)) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  PBuffer in(bytes.data(), int32_t(bytes.size()));
  if (data[0] & 1) {
    AutomationLaneList lanes;
    lanes.AddLane(7);
    lanes.Read(in);
    if (lanes.CountLanes() > int32_t(size / 24) + 1) abort();
    for (int32_t i = 0; i < lanes.CountLanes(); i++) {
      CheckRoundTrip(*lanes.LaneAt(i));
      Exercise(*lanes.LaneAt(i));
    }
  } else {
    AutomationCurve curve(7);
    if (curve.Read(in) == kOk) {
      if (curve.CountPoints() > int32_t(size / 13)) abort();
      CheckRoundTrip(curve);
      Exercise(curve);
    }
  }
  return 0;
}
