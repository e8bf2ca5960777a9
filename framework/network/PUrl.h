#pragma once

#include <cstdint>

#include "framework/network/PNetAddress.h"
#include "framework/support/PString.h"

// One URL as text, its parts found on demand by searching for ":", "//",
// "@" and "/". Nothing is decoded: no percent escapes, no IPv6 literals.
// The authority (user, password, host, port) ends at the first "/", "?" or
// "#" after "//": an "@" or ":" further on belongs to the path or query and
// never changes the host. The "#fragment" is the reader's alone and is never
// part of the path.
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
  // Port() of a port text that is not a plain decimal number of at most
  // 65535 (a sign, a blank, trailing letters, too large).
  static constexpr int32_t kBadPort = -1;
  // The port in the text, else 443 for https, 80 for http, 21 for ftp and
  // ftps, 3888 otherwise; kBadPort when the text names a port badly.
  int32_t Port();
  // What a request asks for: the path after the authority with its
  // "?query", without the "#fragment"; "/" when the path is empty.
  const char* Path();
  // Between the (n+1)-th "/" after the scheme and the next; null when there
  // are not that many.
  const char* Segment(int32_t n);
  const char* SegmentStart(int32_t n) const;
  const char* Prefix(int32_t n);
  // Host and the port in the text (0 when none or bad).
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
  const char* AuthorityEnd() const;  // the first "/", "?" or "#" of rest, or its end
  const char* UserInfoEnd() const;   // the last "@" of the authority, or null
  const char* HostStart() const;
  const char* HostEnd() const;
  const char* PathEnd() const;         // the first "?" or "#" after the authority, or the end
  const char* Slash(int32_t n) const;  // the (n+1)-th "/" of the path, or null
  // The whole scheme, ASCII case ignored: "httpx" is not "http".
  bool SchemeIs(const char* scheme) const;

  PString text_;
  PString scratch_;
  int32_t rest_ = 0;
};
