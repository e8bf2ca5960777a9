// What the FTP client reads out of a server's text: the passive port, the
// announced size of a download and the names of a name list, for any bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "framework/network/PFtpReplyReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  PString text;
  for (size_t i = 0; i < size; i++) text.AppendChar(char(data[i]));
  uint16_t port = 0;
  if (ParsePassivePort(text, &port) && port == 0) abort();
  const int64_t announced = AnnouncedSize(text);
  if (announced < -1) abort();
  PStringList names;
  SplitNameList(text, &names);
  // Every name is a run of bytes of 32 and above, none empty, and together
  // they are no longer than the text.
  int64_t total = 0;
  for (int32_t i = 0; i < names.CountItems(); i++) {
    const PString* name = names.ItemAt(i);
    if (name->Length() == 0) abort();
    for (const char* p = name->Text(); *p; p++)
      if (uint8_t(*p) < 32) abort();
    total += name->Length();
  }
  if (total > int64_t(size)) abort();
  return 0;
}
