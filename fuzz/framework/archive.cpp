#include <cstddef>
#include <cstdint>

#include "framework/app/PArchivable.h"
#include "framework/storage/PBuffer.h"

namespace {

class Inner : public PArchivable {
 public:
  int32_t count = 0;
  PBinding count_binding = BindInt32(&count, sizeof count, "count", 0);
};

// One member of each archived kind, with a short char array to cut texts.
class Target : public PArchivable {
 public:
  int32_t width = 0;
  PBinding width_binding = BindInt32(&width, sizeof width, "width", 0);
  float zoom = 0;
  PBinding zoom_binding = BindFloat(&zoom, sizeof zoom, "zoom", 0);
  char code[4] = {};
  PBinding code_binding = BindCharArray(code, sizeof code, "code", "");
  PString label;
  PBinding label_binding = BindString(&label, sizeof label, "label", "");
  Inner inner;
  PBinding inner_binding = BindObject(&inner, sizeof inner, "inner");
  PBuffer blob;
  PBinding blob_binding = BindBuffer(&blob, sizeof blob, "blob");
};

}  // namespace

// Archives come from files: every read stays within the bytes given, and
// what was read archives again and reads back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PBuffer in(data, int32_t(size));
  Target target;
  target.Unarchive(in);
  if (in.Position() > in.Capacity()) __builtin_trap();
  if (target.code[sizeof target.code - 1] != 0) __builtin_trap();

  PBuffer out;
  target.Archive(out);
  out.SetPosition(0);
  Target again;
  if (again.Unarchive(out) != 0) __builtin_trap();
  if (again.width != target.width || !(again.label == target.label)) __builtin_trap();
  return 0;
}
