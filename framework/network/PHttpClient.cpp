/*
 * Sends HTTP/1.1 requests over a plain socket and lets a PHttpResponse parse the answer, pulling
 * its bytes through ReceiveBeforeDeadline. The order is Connect, one request, ReadHeader,
 * ReadBody; the requests built here ask the server to close the connection, so the next one needs
 * a new Connect, which the Url variants do themselves. ReadHeader copies the response's fields
 * into members that later steps read. Sending a request starts the clock that limits the whole
 * answer.
 */
#include "framework/network/PHttpClient.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "framework/storage/PFile.h"
#include "platform/FileAccess.h"

namespace {

// No byte that could end a request line or a header: controls, blanks, DEL.
bool PlainToken(const char* text) {
  if (text == nullptr || text[0] == 0) return false;
  for (const char* p = text; *p != 0; p++)
    if (uint8_t(*p) <= ' ' || uint8_t(*p) == 0x7f) return false;
  return true;
}

// What a request line asks for: the path without a "#fragment", which is the
// reader's alone and never sent.
PString RequestTarget(const char* path) {
  // A missing path or a bare fragment asks for the root; "/a?b=1#top" gives "/a?b=1".
  if (path == nullptr || path[0] == 0 || path[0] == '#') return "/";
  PString target;
  for (const char* p = path; *p != 0 && *p != '#'; p++) target.AppendChar(*p);
  return target;
}

int64_t MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Sets the time limit for the whole exchange: the configured one, else ten times the receive
// time-out, so 5000 ms allows 50 seconds. With neither, deadline_ is -1 and the total is not
// limited.
void PHttpClient::StartRequest() {
  int64_t allowed = request_deadline_ms_;
  if (allowed <= 0) allowed = timeout_ms_ > 0 ? int64_t(timeout_ms_) * 10 : -1;
  deadline_ = allowed > 0 ? MonotonicMs() + allowed : -1;
}

int32_t PHttpClient::ReceiveBeforeDeadline(void* buffer, int32_t size) {
  if (!socket_) return -1;
  if (deadline_ >= 0) {
    const int64_t left = deadline_ - MonotonicMs();
    if (left <= 0) return -1;
    // The shorter limit wins: with 300 ms left and a time-out of 5000 the wait is 300. Without
    // this, a server sending a byte now and then could hold the call far past the deadline.
    const int64_t wait = timeout_ms_ >= 0 ? std::min<int64_t>(left, timeout_ms_) : left;
    if (!socket_->WaitReadable(int32_t(wait))) return -1;
  }
  return socket_->ReceiveSome(buffer, size);
}

void PHttpClient::SetReceiveTimeout(int32_t ms) {
  timeout_ms_ = ms;
  if (socket_) socket_->SetReceiveTimeout(ms);
}

status_t PHttpClient::Connect(const char* host, int32_t port) {
  // The old connection goes first, so a failed Connect leaves none and later requests return
  // kError.
  socket_.reset();
  response_.reset();
  // A port past 65535 is refused, never replaced by another one.
  if (!PlainToken(host) || port > 65535) return kError;
  host_ = host;
  port_ = port > 0 ? port : 80;
  auto socket = std::make_unique<PSocket>(PSocket::kStream);
  socket->SetReceiveTimeout(timeout_ms_);
  socket->SetConnectTimeout(timeout_ms_);
  if (socket->Connect(host, uint16_t(port_)) != kOk) return kError;
  socket_ = std::move(socket);
  deadline_ = -1;
  // The response holds this object's address, so the client must stay where it is as long as
  // response_ exists.
  response_ = std::make_unique<PHttpResponse>(
      [this](void* buffer, int32_t size) { return ReceiveBeforeDeadline(buffer, size); });
  return kOk;
}

bool PHttpClient::ValidPath(const char* path) const {
  return path == nullptr || PlainToken(path);
}

bool PHttpClient::SendAll(const void* data, int32_t length) {
  if (!socket_ || length <= 0) return false;
  return socket_->Send(data, length) == length;
}

// Takes a request line such as "GET /a" and adds the version, Host and Connection. A text that
// already holds " HTTP/1." gets only the blank line that ends the header, so no Host is added.
// Blanks are allowed because they separate the parts; control characters are not, as they could
// start another header.
bool PHttpClient::SendRequest(const char* text) {
  if (!socket_ || text == nullptr) return false;
  for (const char* p = text; *p != 0; p++)
    if (uint8_t(*p) < ' ' || uint8_t(*p) == 0x7f) return false;
  PString request = text;
  if (strstr(text, " HTTP/1.") == nullptr) {
    PString host = host_;
    if (port_ != 80) host += FormatString(":%d", port_);
    request += FormatString(" HTTP/1.1\r\nHost: %s\r\nConnection: close", host.Text());
  }
  request += "\r\n\r\n";
  StartRequest();
  return SendAll(request.Text(), request.Length());
}

bool PHttpClient::ReadLine(PString& line) {
  line = PString();
  // Without a connection the line is empty and the result true, so true alone does not prove that
  // a line was read.
  if (!response_) return true;
  return response_->ReadTextLine(line);
}

status_t PHttpClient::SendGet(const char* path) {
  if (!socket_ || !ValidPath(path)) return kError;
  return SendRequest(FormatString("GET %s", RequestTarget(path).Text()).Text()) ? kOk : kError;
}

status_t PHttpClient::ReadHeader() {
  if (!response_) return kError;
  const status_t s = response_->ReadHeader(&header_text_);
  // Copied even when the read failed, so the members do not keep values of an earlier response.
  status_code_ = response_->StatusCode();
  version_ = response_->ProtocolVersion();
  content_length_ = response_->ContentLength();
  content_type_ = response_->ContentType();
  content_encoding_ = response_->ContentEncoding();
  return s;
}

status_t PHttpClient::ReadBody(const PHttpResponse::Sink& sink, int64_t max_size) {
  return response_->ReadBody(sink, max_size);
}

// The status is not checked, so a 404 page arrives in body with kOk and the caller has to look at
// the status code. On failure body is empty.
status_t PHttpClient::Get(const char* path, PBuffer& body) {
  body = PBuffer();
  if (SendGet(path) != kOk || ReadHeader() != kOk) return kError;
  // Refuses a too large announced size before reading; the limit given to ReadBody covers answers
  // that announce none.
  if (content_length_ > max_body_) return kError;
  PBuffer collected;
  const status_t s = ReadBody(
      [&collected](const uint8_t* bytes, int32_t count) {
        collected.WriteBytes(bytes, count);
        return true;
      },
      max_body_);
  if (s != kOk) return kError;
  // A 0 after the bytes, outside the count, so text readers stop there.
  const int32_t count = collected.Position();
  collected.WriteUInt8(0);
  collected.SetPosition(count);
  body = std::move(collected);
  return kOk;
}

status_t PHttpClient::DownloadTo(const char* path, const char* file, Progress progress,
                                 void* user) {
  if (file == nullptr || SendGet(path) != kOk || ReadHeader() != kOk) return kError;
  // An error page is not the file asked for.
  if (status_code_ < 200 || status_code_ > 299) return kError;
  const PString part = PString(file) + ".part";
  status_t s = kOk;
  {
    // The inner block closes the file before it is renamed or removed below.
    PFile out(part.Text(), kFileCreate);
    if (out.InitCheck() != kOk) return kError;
    const int64_t total = content_length_;
    int64_t so_far = 0;
    if (progress != nullptr && !progress(user, 0, total)) s = kCancelled;
    if (s == kOk) {
      s = ReadBody(
          [&](const uint8_t* bytes, int32_t count) {
            if (out.Write(bytes, count) != count) {
              s = kError;
              return false;
            }
            so_far += count;
            return progress == nullptr || progress(user, so_far, total);
          },
          INT64_MAX);
    }
  }
  // Only a complete body replaces file; other outcomes remove the part file and leave an existing
  // file as it was.
  if (s == kOk && !platform::RenameReplace(part.Text(), file)) s = kError;
  if (s != kOk) platform::RemoveFile(part.Text());
  return s;
}

status_t PHttpClient::GetToFile(const char* path, const char* file) {
  return DownloadTo(path, file, nullptr, nullptr);
}

status_t PHttpClient::GetToFileWithProgress(const char* path, const char* file, Progress progress,
                                            void* user) {
  return DownloadTo(path, file, progress, user);
}

// Sends header and data itself because SendRequest refuses line breaks. Only 200 counts as
// success, so 201 or 204 gives kError. The answer's body is read and thrown away.
status_t PHttpClient::Post(const char* path, const void* data, int32_t length) {
  if (!socket_ || !ValidPath(path) || length <= 0 || data == nullptr) return kError;
  PString host = host_;
  if (port_ != 80) host += FormatString(":%d", port_);
  const PString header = FormatString(
      "POST %s HTTP/1.1\r\nHost: %s\r\nConnection: close\r\nContent-length: %d\r\n"
      "Content-Type: application/octet-stream\r\n"
      "Content-Disposition: attachment; filename=\"test\"\r\n\r\n",
      RequestTarget(path).Text(), host.Text(), length);
  StartRequest();
  if (!SendAll(header.Text(), header.Length()) || !SendAll(data, length)) return kError;
  if (ReadHeader() != kOk || status_code_ != 200) return kError;
  return ReadBody([](const uint8_t*, int32_t) { return true; }, max_body_);
}

status_t PHttpClient::PostFile(const char* path, const char* file) {
  PFile in(file, kFileRead);
  void* block = nullptr;
  int64_t count = 0;
  if (in.InitCheck() != kOk || in.ReadAll(&block, &count) != kOk) return kError;
  // Post takes a 32-bit length, so files over 2147483647 bytes are refused, as are empty ones.
  const status_t s = count > 0 && count <= INT32_MAX ? Post(path, block, int32_t(count)) : kError;
  free(block);
  return s;
}

status_t PHttpClient::ConnectUrl(const PUrl& url) {
  PUrl u(url);
  if (!u.IsHttp()) return kError;
  const PString host = u.Host();
  if (host.Length() == 0) return kError;
  // Connect reads 0 as "the default"; a URL naming port 0 or a bad port
  // asks for no port that can be reached.
  const int32_t port = u.Port();
  if (port < 1) return kError;
  return Connect(host.Text(), port);
}

status_t PHttpClient::GetUrl(const PUrl& url, PBuffer& body) {
  if (ConnectUrl(url) != kOk) return kError;
  PUrl u(url);
  return Get(u.Path(), body);
}

status_t PHttpClient::GetUrlToFile(const PUrl& url, const char* file) {
  if (ConnectUrl(url) != kOk) return kError;
  PUrl u(url);
  return GetToFile(u.Path(), file);
}

status_t PHttpClient::PostUrl(const PUrl& url, const void* data, int32_t length) {
  if (ConnectUrl(url) != kOk) return kError;
  PUrl u(url);
  return Post(u.Path(), data, length);
}

// Connects before the file is opened, so a missing file is noticed only once the connection
// stands.
status_t PHttpClient::PostFileUrl(const PUrl& url, const char* file) {
  if (ConnectUrl(url) != kOk) return kError;
  PUrl u(url);
  return PostFile(u.Path(), file);
}
