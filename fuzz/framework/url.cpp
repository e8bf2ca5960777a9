// Asks every part of a URL made of arbitrary bytes: each part lies within
// the text, the port is a real port or refused, and the path a request
// would send starts with "/" and carries no fragment.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/network/PUrl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  PUrl url(text.c_str());
  const size_t length = strlen(url.Text());
  // A part stays valid only until the next is asked for: each is checked
  // before the next.
  using Part = const char* (PUrl::*)();
  for (Part part : {&PUrl::Scheme, &PUrl::User, &PUrl::Password, &PUrl::Host, &PUrl::PortText})
    if (strlen((url.*part)()) > length) abort();
  const int32_t port = url.Port();
  if (port != PUrl::kBadPort && (port < 0 || port > 65535)) abort();
  const char* path = url.Path();
  if (path[0] != '/' || strchr(path, '#') != nullptr || strlen(path) > length + 1) abort();
  for (int32_t n = -1; n < 8; n++) {
    const char* segment = url.Segment(n);
    if (segment != nullptr && strlen(segment) > length) abort();
    const char* start = url.SegmentStart(n);
    if (start != nullptr && (start < url.Text() || start > url.Text() + length)) abort();
    const char* prefix = url.Prefix(n);
    if (prefix != nullptr && strlen(prefix) > length) abort();
  }
  url.IsHttp();
  url.IsFtp();
  url.IsFile();
  return 0;
}
