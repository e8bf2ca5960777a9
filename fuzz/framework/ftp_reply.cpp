// Reads FTP control replies from arbitrary bytes until the reader stops: no
// read may pass the input, lines and replies stay within their bounds, and
// every reply consumes at least one byte, so the reading ends. The reader
// may stop before the input's end: at its line limit it refuses the rest,
// as a client drops a server that talks without end.
#include <cstdint>
#include <cstdlib>

#include "framework/network/PFtpReplyReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  size_t at = 0;
  PFtpReplyReader reader([&](uint8_t* byte) {
    if (at >= size) return false;
    *byte = data[at++];
    return true;
  });
  PString text;
  int32_t code = 0;
  for (;;) {
    const size_t before = at;
    const bool read = reader.ReadReply(text, &code);
    if (code < 0 || code > 999) abort();
    // Each kept line is cut below kMaxLine and followed by "\n".
    if (text.Length() > PFtpReplyReader::kMaxReplyText + PFtpReplyReader::kMaxLine) abort();
    if (!read) break;
    if (at == before) abort();
  }
  if (at > size) abort();
  return 0;
}
