// Runs PBuffer's readers over arbitrary bytes in an order the bytes choose:
// no reader may touch a byte at or past the capacity, and none may allocate
// more than the input can justify.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "framework/storage/PBuffer.h"
#include "framework/support/PRect.h"
#include "framework/support/PString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1 << 20)) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  PBuffer in(bytes.data(), int32_t(bytes.size()));
  PBuffer sink;
  char text[12];
  PString string;
  PRect rect;
  for (int steps = 0; steps < 4096 && in.position < in.capacity; ++steps) {
    int32_t before = in.position;
    switch (in.ReadUInt8() % 14) {
      case 0:
        in.ReadInt16();
        break;
      case 1:
        in.ReadInt32();
        break;
      case 2:
        in.ReadInt64();
        break;
      case 3:
        in.ReadDouble();
        break;
      case 4:
        in.ReadString(text, int32_t(sizeof text));
        break;
      case 5:
        in.ReadString(string);
        break;
      case 6:
        in.ReadRect(rect);
        break;
      case 7:
        in.ReadSubBuffer(sink);
        break;
      case 8: {
        PBuffer nested;
        if (nested.Unarchive(in) == kOk && nested.position > nested.capacity) abort();
        break;
      }
      case 9: {
        PBuffer plain;
        plain.ReadCompressed(in, false);
        break;
      }
      case 10: {
        PBuffer plain;
        plain.ReadCompressed(in, true);
        break;
      }
      case 11:
        in.CopyBytesTo(sink, in.ReadInt32());
        break;
      case 12: {
        void* p;
        in.ReadPointer(p);
        break;
      }
      default: {
        // Write what was read back into the sink and read it again.
        PBuffer copy(sink);
        copy.position = 0;
        copy.ReadString(string);
        break;
      }
    }
    if (in.position < before || in.position > in.capacity) abort();
    if (sink.capacity > int32_t(size) + 1) abort();
  }
  return 0;
}
