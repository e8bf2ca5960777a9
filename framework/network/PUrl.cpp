/*
 * Holds a URL as one string plus the offset just past its "://", and finds a part by scanning that
 * string each time it is asked for. The const helpers return positions inside the stored text and
 * build on one another, starting from the end of the authority. The getters pass two such
 * positions to Keep, which copies the range into a single scratch string, so a caller needing two
 * parts at once must copy the first.
 */
#include "framework/network/PUrl.h"

#include <strings.h>

#include <cstring>

PUrl::PUrl(const char* text) {
  SetTo(text);
}

PUrl::PUrl(const PUrl& other) {
  SetTo(other.Text());
}

PUrl& PUrl::operator=(const PUrl& other) {
  if (this != &other) SetTo(other.Text());
  return *this;
}

void PUrl::SetTo(const char* text) {
  text_ = text != nullptr ? text : "";
  const char* t = text_.Text();
  const char* colon = strchr(t, ':');
  rest_ = colon != nullptr && colon[1] == '/' && colon[2] == '/' ? int32_t(colon + 3 - t) : 0;
}

const char* PUrl::Build(const char* scheme, const char* host, const char* directory,
                        const char* file) {
  PString text =
      FormatString("%s://%s%s%s%s%s", scheme ? scheme : "", host ? host : "", directory ? "/" : "",
                   directory ? directory : "", file ? "/" : "", file ? file : "");
  SetTo(text.Text());
  return Rest();
}

void PUrl::AppendSegment(PString& text, const char* segment) {
  if (segment == nullptr || segment[0] == 0) return;
  while (*segment == '/') segment++;
  text += "/";
  text += segment;
}

// The range is half-open and must lie in text_, as scratch_ is emptied before the copy; start
// equal to end yields the empty text used for a missing part.
const char* PUrl::Keep(const char* start, const char* end) {
  scratch_ = PString();
  for (const char* p = start; p < end; p++) scratch_.AppendChar(*p);
  return scratch_.Text();
}

const char* PUrl::Scheme() {
  if (rest_ == 0) return Keep(Text(), Text());
  return Keep(Text(), strchr(Text(), ':'));
}

const char* PUrl::AuthorityEnd() const {
  return Rest() + strcspn(Rest(), "/?#");
}

const char* PUrl::UserInfoEnd() const {
  const char* at = nullptr;
  const char* end = AuthorityEnd();
  for (const char* p = Rest(); p < end; p++)
    if (*p == '@') at = p;
  return at;
}

const char* PUrl::User() {
  const char* rest = Rest();
  const char* at = UserInfoEnd();
  if (at == nullptr) return Keep(rest, rest);
  const char* colon = static_cast<const char*>(memchr(rest, ':', size_t(at - rest)));
  return Keep(rest, colon != nullptr ? colon : at);
}

const char* PUrl::Password() {
  const char* rest = Rest();
  const char* at = UserInfoEnd();
  if (at == nullptr) return Keep(rest, rest);
  const char* colon = static_cast<const char*>(memchr(rest, ':', size_t(at - rest)));
  if (colon == nullptr) return Keep(rest, rest);
  return Keep(colon + 1, at);
}

const char* PUrl::HostStart() const {
  const char* at = UserInfoEnd();
  return at != nullptr ? at + 1 : Rest();
}

const char* PUrl::HostEnd() const {
  const char* start = HostStart();
  const char* end = AuthorityEnd();
  const char* colon = static_cast<const char*>(memchr(start, ':', size_t(end - start)));
  return colon != nullptr ? colon : end;
}

const char* PUrl::Host() {
  return Keep(HostStart(), HostEnd());
}

const char* PUrl::PortText() {
  const char* end = HostEnd();
  // HostEnd is at worst the terminator, so it can be read. "h:" yields an empty port text, and
  // Port then falls back to the scheme's default.
  if (*end != ':') return Keep(end, end);
  return Keep(end + 1, AuthorityEnd());
}

bool PUrl::SchemeIs(const char* scheme) const {
  if (rest_ == 0) return false;
  const size_t count = strlen(scheme);
  const char* colon = strchr(Text(), ':');
  // The lengths must agree first, since strncasecmp alone would accept "https" for "http"; a
  // nonzero rest_ guarantees the colon.
  return size_t(colon - Text()) == count && strncasecmp(Text(), scheme, count) == 0;
}

int32_t PUrl::Port() {
  const char* text = PortText();
  if (text[0] != 0) {
    int32_t port = 0;
    for (const char* p = text; *p != 0; p++) {
      if (*p < '0' || *p > '9') return kBadPort;
      port = port * 10 + (*p - '0');
      // Checked after each digit, so port never exceeds 655359 and cannot overflow, however long
      // the text.
      if (port > 65535) return kBadPort;
    }
    return port;
  }
  if (IsSecureHttp()) return 443;
  if (SchemeIs("http")) return 80;
  if (SchemeIs("ftp") || SchemeIs("ftps")) return 21;
  return 3888;
}

const char* PUrl::PathEnd() const {
  const char* start = AuthorityEnd();
  return start + strcspn(start, "?#");
}

const char* PUrl::Path() {
  const char* start = AuthorityEnd();
  const char* end = start + strcspn(start, "#");
  if (*start == '/') return Keep(start, end);
  // "http://h?q" asks for "/?q".
  PString path = "/";
  for (const char* p = start; p < end; p++) path.AppendChar(*p);
  scratch_ = path;
  return scratch_.Text();
}

const char* PUrl::Slash(int32_t n) const {
  if (n < 0) return nullptr;
  const char* p = AuthorityEnd();
  const char* end = PathEnd();
  for (int32_t k = 0; k <= n; k++) {
    p = static_cast<const char*>(memchr(p, '/', size_t(end - p)));
    if (p == nullptr) return nullptr;
    if (k < n) p++;
  }
  return p;
}

const char* PUrl::Segment(int32_t n) {
  const char* slash = Slash(n);
  if (slash == nullptr) return nullptr;
  const char* end = PathEnd();
  // A closing slash opens an empty segment: the path "/a/" gives "" for 1 and null for 2.
  const char* next = static_cast<const char*>(memchr(slash + 1, '/', size_t(end - slash - 1)));
  return Keep(slash + 1, next != nullptr ? next : end);
}

const char* PUrl::SegmentStart(int32_t n) const {
  const char* slash = Slash(n);
  return slash != nullptr ? slash + 1 : nullptr;
}

const char* PUrl::Prefix(int32_t n) {
  const char* slash = Slash(n);
  if (slash == nullptr) return nullptr;
  return Keep(Text(), slash);
}

void PUrl::Address(PNetAddress* address) {
  // The port is reduced to a number before Host reuses the scratch text; testing PortText first
  // keeps the scheme defaults out.
  const int32_t port = PortText()[0] != 0 ? Port() : 0;
  address->SetTo(Host(), uint16_t(port > 0 ? port : 0));
}

bool PUrl::IsHttp() const {
  return SchemeIs("http");
}
bool PUrl::IsFtp() const {
  return SchemeIs("ftp");
}
bool PUrl::IsFile() const {
  return SchemeIs("file");
}
bool PUrl::IsSecureHttp() const {
  return SchemeIs("https");
}
