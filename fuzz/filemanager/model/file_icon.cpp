// Feeds outside bytes to the reader of a file's custom icon: the "_Ic" tag
// of folder.dat holds an 'Icon' chunk. A chunk that reads is written and
// read back, and must write the same bytes again (compared as bytes: a
// float may be NaN, which no comparison of values finds equal).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "filemanager/model/FileIcon.h"
#include "framework/storage/PBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  PBuffer in(data, int32_t(size));
  FileIcon icon;
  if (icon.Read(in) != 0) return 0;
  PString text;
  icon.ToText(text);
  PBuffer out;
  icon.Write(out);
  PBuffer again(out.Data(), out.Position());
  FileIcon copy;
  if (copy.Read(again) != 0) abort();
  PBuffer rewritten;
  copy.Write(rewritten);
  if (rewritten.Position() != out.Position() ||
      memcmp(rewritten.Data(), out.Data(), size_t(out.Position())) != 0)
    abort();
  return 0;
}
