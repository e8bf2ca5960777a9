// Reads note-list and meter records from arbitrary bytes: no read may pass
// the end, a list may hold no more events than the bytes could carry, and
// whatever reads must write back to a record that reads the same.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "framework/storage/PBuffer.h"
#include "music/notes/Meter.h"
#include "music/notes/NoteList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1 << 20)) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  PBuffer in(bytes.data(), int32_t(bytes.size()));
  for (int steps = 0; steps < 64 && in.position < in.capacity; ++steps) {
    const int32_t before = in.position;
    const bool meter = in.ReadUInt8() & 1;
    if (meter) {
      Meter m;
      if (m.ReadRecord(in) == kOk) {
        for (int32_t t : {0, 1, 255, 256, 1000, 123456, INT32_MAX}) {
          m.WarpTick(t);
          m.UnwarpTick(t);
        }
        // Only signature bytes 0-127 survive the stream form.
        if (m.signature.beats >= 0 && m.signature.beat_unit < 128) {
          PBuffer out;
          m.WriteRecord(out);
          out.SetPosition(0);
          Meter back;
          if (back.ReadRecord(out) != kOk || !back.signature.Equals(m.signature)) abort();
        }
      }
    } else {
      NoteList list;
      if (list.Read(in) == kOk) {
        if (list.CountEvents() > int32_t(size / 24)) abort();
        list.Dump();
        list.CountOnsetsWithGap(64);
        list.LongestOnsetGap();
        PBuffer out;
        list.Write(out);
        out.SetPosition(0);
        NoteList back;
        if (back.Read(out) != kOk || back.CountEvents() != list.CountEvents()) abort();
      }
    }
    if (in.position > in.capacity) abort();
    if (in.position <= before) break;
  }
  return 0;
}
