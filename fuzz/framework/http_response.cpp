// Parses an HTTP response from arbitrary bytes, fed in pieces whose sizes
// the first byte chooses: no read may pass the input, the body may never
// exceed its limit, and the parser must end on every input.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "framework/network/PHttpResponse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1 << 20)) return 0;
  const int32_t piece = 1 + data[0] % 64;
  const uint8_t* bytes = data + 1;
  const size_t count = size - 1;
  size_t at = 0;
  PHttpResponse response([&](void* buffer, int32_t room) -> int32_t {
    if (at >= count) return 0;
    const size_t n = std::min<size_t>({size_t(room), size_t(piece), count - at});
    memcpy(buffer, bytes + at, n);
    at += n;
    return int32_t(n);
  });
  PString header;
  if (response.ReadHeader(&header) != kOk) return 0;
  const int64_t limit = 4096;
  int64_t body = 0;
  const status_t s = response.ReadBody(
      [&](const uint8_t*, int32_t n) {
        body += n;
        return true;
      },
      limit);
  if (s == kOk && body > limit) abort();
  if (s == kOk && response.ContentLength() >= 0 && !response.IsChunked() && response.HasBody() &&
      body != response.ContentLength())
    abort();
  return 0;
}
