#include "framework/network/PHttpResponse.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

namespace {

bool StartsWithNoCase(const PString& line, const char* name) {
  return strncasecmp(line.Text(), name, strlen(name)) == 0;
}

// The value after "Name:" and its blanks, up to the first byte below '!' or
// above 0x7f.
PString HeaderValue(const PString& line, const char* name) {
  const char* p = line.Text() + strlen(name);
  while (*p == ' ' || *p == '\t') p++;
  PString value;
  while (uint8_t(*p) >= '!' && uint8_t(*p) <= 0x7f) value.AppendChar(*p++);
  return value;
}

// Decimal digits only, at most what an int64 holds comfortably; -1 for
// anything else (a sign, a blank inside, no digits).
int64_t ParseLength(const PString& text) {
  const char* p = text.Text();
  if (*p == 0 || strlen(p) > 15) return -1;
  int64_t v = 0;
  for (; *p != 0; p++) {
    if (*p < '0' || *p > '9') return -1;
    v = v * 10 + (*p - '0');
  }
  return v;
}

}  // namespace

bool PHttpResponse::Fill() {
  if (closed_) return false;
  if (start_ == end_) start_ = end_ = 0;
  if (end_ == int32_t(sizeof buffer_)) return true;
  const int32_t n = source_(buffer_ + end_, int32_t(sizeof buffer_) - end_);
  if (n <= 0) {
    closed_ = true;
    failed_ = n < 0;
    return false;
  }
  end_ += std::min<int32_t>(n, int32_t(sizeof buffer_) - end_);
  return true;
}

int32_t PHttpResponse::ReadSome(uint8_t* out, int32_t size) {
  if (start_ == end_ && !Fill()) return 0;
  const int32_t n = std::min(size, end_ - start_);
  memcpy(out, buffer_ + start_, size_t(n));
  start_ += n;
  return n;
}

bool PHttpResponse::ReadLine(PString& line, bool* too_long) {
  line = PString();
  *too_long = false;
  int32_t length = 0;
  bool any = false;
  for (;;) {
    if (start_ == end_ && !Fill()) return any;
    const uint8_t c = buffer_[start_++];
    any = true;
    if (c == '\n') break;
    if (++length > kMaxLine) {
      *too_long = true;
      return false;
    }
    line.AppendChar(char(c));
  }
  if (line.Length() > 0 && line.LastChar() == '\r') line.RemoveLast(1);
  return true;
}

status_t PHttpResponse::ReadHeader(PString* text) {
  // Interim replies (100 Continue, 103 Early Hints) come before the answer
  // and count toward the same header limit.
  int32_t total = 0;
  for (;;) {
    const status_t s = ReadOneHeader(text, &total);
    if (s != kOk || !IsInterim()) return s;
  }
}

bool PHttpResponse::IsInterim() const {
  // 101 switches protocols: what follows is no longer HTTP, so it is the
  // last reply this reader sees.
  return status_code_ >= 100 && status_code_ < 200 && status_code_ != 101;
}

status_t PHttpResponse::ReadOneHeader(PString* text, int32_t* total_so_far) {
  status_code_ = -1;
  version_ = -1;
  content_length_ = -1;
  chunked_ = false;
  content_type_ = PString();
  content_encoding_ = PString();
  if (text != nullptr) *text = PString();

  PString line;
  bool too_long = false;
  // Blank lines before a status line are tolerated, as servers send them
  // after a previous body.
  int32_t& total = *total_so_far;
  do {
    if (!ReadLine(line, &too_long)) return kError;
    total += line.Length() + 2;
  } while (line.Length() == 0 && total < kMaxHeader);
  if (text != nullptr) *text += line + "\r\n";
  const char* s = line.Text();
  if (strncmp(s, "HTTP/", 5) == 0) {
    const bool digits = s[5] >= '0' && s[5] <= '9' && s[6] == '.' && s[7] >= '0' && s[7] <= '9';
    version_ = digits ? (s[5] - '0') * 10 + (s[7] - '0') : 0;
    const char* blank = strchr(s, ' ');
    status_code_ = 0;
    if (blank != nullptr) {
      const char* d = blank + 1;
      for (int i = 0; i < 3 && *d >= '0' && *d <= '9'; i++)
        status_code_ = status_code_ * 10 + (*d++ - '0');
    }
  } else {
    status_code_ = 400;
    version_ = 0;
  }

  bool bad_length = false;
  for (;;) {
    // A header cut off before its blank line is no answer at all.
    if (!ReadLine(line, &too_long)) return kError;
    total += line.Length() + 2;
    if (total > kMaxHeader) return kError;
    if (text != nullptr) *text += line + "\r\n";
    if (line.Length() == 0) break;
    if (StartsWithNoCase(line, "Content-length:")) {
      const int64_t v = ParseLength(HeaderValue(line, "Content-length:"));
      // Two different lengths are as bad as an unreadable one.
      if (v < 0 || (content_length_ >= 0 && v != content_length_)) bad_length = true;
      content_length_ = v;
    } else if (StartsWithNoCase(line, "Content-type:")) {
      content_type_ = HeaderValue(line, "Content-type:");
    } else if (StartsWithNoCase(line, "Content-encoding:")) {
      content_encoding_ = HeaderValue(line, "Content-encoding:");
    } else if (StartsWithNoCase(line, "Transfer-encoding:")) {
      const PString coding = HeaderValue(line, "Transfer-encoding:");
      if (strcasecmp(coding.Text(), "chunked") == 0)
        chunked_ = true;
      else if (strcasecmp(coding.Text(), "identity") != 0)
        return kError;
    }
  }
  if (bad_length) {
    content_length_ = -1;
    return kError;
  }
  // A chunked body carries its own lengths; a length beside it is ignored.
  if (chunked_) content_length_ = -1;
  return kOk;
}

bool PHttpResponse::HasBody() const {
  return !((status_code_ >= 100 && status_code_ < 200) || status_code_ == 204 ||
           status_code_ == 304);
}

status_t PHttpResponse::ReadCounted(const Sink& sink, int64_t count) {
  uint8_t piece[8192];
  while (count > 0) {
    const int32_t n = ReadSome(piece, int32_t(std::min<int64_t>(count, sizeof piece)));
    if (n <= 0) return kError;  // cut short
    if (!sink(piece, n)) return kCancelled;
    count -= n;
  }
  return kOk;
}

status_t PHttpResponse::ReadChunked(const Sink& sink, int64_t max_size) {
  int64_t total = 0;
  PString line;
  bool too_long = false;
  for (;;) {
    if (!ReadLine(line, &too_long)) return kError;
    // Hex size, then optional extensions after ';'.
    const char* p = line.Text();
    int64_t size = 0;
    int digits = 0;
    for (; *p != 0 && *p != ';' && *p != ' ' && *p != '\t'; p++, digits++) {
      int v;
      if (*p >= '0' && *p <= '9')
        v = *p - '0';
      else if (*p >= 'a' && *p <= 'f')
        v = *p - 'a' + 10;
      else if (*p >= 'A' && *p <= 'F')
        v = *p - 'A' + 10;
      else
        return kError;
      if (digits >= 15) return kError;
      size = size * 16 + v;
    }
    if (digits == 0) return kError;
    if (size == 0) break;
    total += size;
    if (total > max_size) return kError;
    const status_t s = ReadCounted(sink, size);
    if (s != kOk) return s;
    if (!ReadLine(line, &too_long) || line.Length() != 0) return kError;  // CRLF after data
  }
  // Trailer lines up to the empty one.
  int32_t trailer = 0;
  for (;;) {
    if (!ReadLine(line, &too_long)) return kError;
    if (line.Length() == 0) return kOk;
    trailer += line.Length();
    if (trailer > kMaxHeader) return kError;
  }
}

status_t PHttpResponse::ReadBody(const Sink& sink, int64_t max_size) {
  if (!HasBody()) return kOk;
  if (chunked_) return ReadChunked(sink, max_size);
  if (content_length_ >= 0) {
    if (content_length_ > max_size) return kError;
    return ReadCounted(sink, content_length_);
  }
  // No length: the body runs to the end of the stream.
  uint8_t piece[8192];
  int64_t total = 0;
  for (;;) {
    const int32_t n = ReadSome(piece, int32_t(sizeof piece));
    // A clean end of the stream ends the body; a failed or timed-out
    // receive leaves it cut short.
    if (n <= 0) return failed_ ? kError : kOk;
    total += n;
    if (total > max_size) return kError;
    if (!sink(piece, n)) return kCancelled;
  }
}
