#pragma once

#include <cstdint>

#include "framework/network/PNetAddress.h"
#include "framework/support/PString.h"

// One URL as text, its parts found on demand by searching for ":", "//",
// "@" and "/". Nothing is decoded: no percent escapes, no IPv6 literals.
// A part returned as a C text lives in the URL's scratch buffer and stays
// valid until the next part is asked for.
class PUrl {
 public:
  explicit PUrl(const char* text = nullptr);
  PUrl(const PUrl& other);
  PUrl& operator=(const PUrl& other);
  ~PUrl() = default;

  void SetTo(const char* text);
  void Assign(const PUrl& other) { *this = other; }
  // "scheme://host/directory/file"; directory and file may be null. Returns
  // the text after "://".
  const char* Build(const char* scheme, const char* host, const char* directory, const char* file);
  // text + "/" + segment without its leading "/" characters; nothing for
  // an empty segment.
  static void AppendSegment(PString& text, const char* segment);

  const char* Text() const { return text_.Text(); }
  const char* Scheme();
  const char* User();
  const char* Password();
  const char* Host();
  const char* PortText();
  // The port in the text, else 443 for https, 80 for http, 21 for ftp*,
  // 3888 otherwise.
  int32_t Port();
  const char* Path();  // from the first "/" after the host; "/" when none
  // Between the (n+1)-th "/" after the scheme and the next; null when there
  // are not that many.
  const char* Segment(int32_t n);
  const char* SegmentStart(int32_t n) const;
  const char* Prefix(int32_t n);
  // Host and the port in the text (0 when none).
  void Address(PNetAddress* address);

  bool IsHttp() const;
  bool IsFtp() const;
  bool IsFile() const;
  // "https" (and "ftps", which IsFtp refuses likewise): schemes this kit
  // cannot speak, as there is no TLS here; never sent in the clear.
  bool IsSecureHttp() const;

 private:
  const char* Rest() const { return text_.Text() + rest_; }
  const char* Keep(const char* start, const char* end);
  const char* HostStart() const;
  const char* HostEnd() const;
  const char* Slash(int32_t n) const;  // the (n+1)-th "/" of rest, or null
  bool SchemeIs(const char* scheme, int32_t count) const;

  PString text_;
  PString scratch_;
  int32_t rest_ = 0;
};
