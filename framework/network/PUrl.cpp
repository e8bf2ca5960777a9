#include "framework/network/PUrl.h"

#include <strings.h>

#include <cstdlib>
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

const char* PUrl::Keep(const char* start, const char* end) {
  scratch_ = PString();
  for (const char* p = start; p < end; p++) scratch_.AppendChar(*p);
  return scratch_.Text();
}

const char* PUrl::Scheme() {
  if (rest_ == 0) return Keep(Text(), Text());
  return Keep(Text(), strchr(Text(), ':'));
}

const char* PUrl::User() {
  const char* rest = Rest();
  const char* at = strchr(rest, '@');
  if (at == nullptr) return Keep(rest, rest);
  const char* colon = strchr(rest, ':');
  return Keep(rest, colon != nullptr && colon < at ? colon : at);
}

const char* PUrl::Password() {
  const char* rest = Rest();
  const char* at = strchr(rest, '@');
  const char* colon = strchr(rest, ':');
  if (at == nullptr || colon == nullptr || colon > at) return Keep(rest, rest);
  return Keep(colon + 1, at);
}

const char* PUrl::HostStart() const {
  const char* at = strchr(Rest(), '@');
  return at != nullptr ? at + 1 : Rest();
}

const char* PUrl::HostEnd() const {
  return HostStart() + strcspn(HostStart(), ":/");
}

const char* PUrl::Host() {
  return Keep(HostStart(), HostEnd());
}

const char* PUrl::PortText() {
  const char* end = HostEnd();
  if (*end != ':') return Keep(end, end);
  return Keep(end + 1, end + 1 + strcspn(end + 1, "/"));
}

bool PUrl::SchemeIs(const char* scheme, int32_t count) const {
  if (rest_ == 0) return false;
  const char* colon = strchr(Text(), ':');
  return colon - Text() >= count && strncasecmp(Text(), scheme, size_t(count)) == 0;
}

int32_t PUrl::Port() {
  const char* text = PortText();
  if (text[0] != 0) return int32_t(atol(text));
  if (IsSecureHttp()) return 443;
  if (SchemeIs("http", 4)) return 80;
  if (SchemeIs("ftp", 3)) return 21;
  return 3888;
}

const char* PUrl::Path() {
  const char* slash = strchr(Rest(), '/');
  if (slash == nullptr) return Keep("/", "/" + 1);
  return Keep(slash, slash + strlen(slash));
}

const char* PUrl::Slash(int32_t n) const {
  if (n < 0) return nullptr;
  const char* p = Rest();
  for (int32_t k = 0; k <= n; k++) {
    p = strchr(p, '/');
    if (p == nullptr) return nullptr;
    if (k < n) p++;
  }
  return p;
}

const char* PUrl::Segment(int32_t n) {
  const char* slash = Slash(n);
  if (slash == nullptr) return nullptr;
  return Keep(slash + 1, slash + 1 + strcspn(slash + 1, "/"));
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
  const int32_t port = int32_t(atol(PortText()));
  address->SetTo(Host(), uint16_t(port));
}

bool PUrl::IsHttp() const {
  return SchemeIs("http", 4) && !IsSecureHttp();
}
bool PUrl::IsFtp() const {
  return SchemeIs("ftp", 3) && !SchemeIs("ftps", 4);
}
bool PUrl::IsFile() const {
  return SchemeIs("file", 4);
}
bool PUrl::IsSecureHttp() const {
  return SchemeIs("https", 5);
}
