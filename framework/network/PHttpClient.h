#pragma once

#include <cstdint>
#include <memory>

#include "framework/network/PHttpResponse.h"
#include "framework/network/PSocket.h"
#include "framework/network/PUrl.h"
#include "framework/storage/PBuffer.h"
#include "framework/support/PString.h"
#include "framework/support/Status.h"

// A small blocking HTTP/1.1 client over one PSocket: connect, send one GET
// or POST, read the status line and headers, read the body into memory or a
// file. Plain HTTP only: there is no TLS here, so "https" is refused rather
// than sent in the clear. Every request carries Host (the connect host) and
// "Connection: close"; paths and hosts with control characters or blanks are
// refused, so no caller text can add header lines. Each receive waits at most
// 20 seconds, and a whole request (sending it, its header and its body) at
// most its deadline, so a server trickling bytes cannot hold it forever.
// Belongs to one thread at a time.
class PHttpClient {
 public:
  static constexpr int32_t kReceiveTimeoutMs = 20000;
  // What a body read into memory may hold by default.
  static constexpr int32_t kDefaultMaxBody = 1 << 20;

  // Called with (user data, bytes so far, total or -1); false stops.
  using Progress = bool (*)(void* user, int64_t so_far, int64_t total);

  PHttpClient() = default;
  ~PHttpClient() = default;

  // port 0 or less: 80; past 65535: kError. kOk or kError.
  status_t Connect(const char* host, int32_t port = 80);
  // The body, whatever the status (an error page is a body too); kError
  // when no response or an unreadable, cut or oversized one arrived.
  // body holds exactly the body's bytes (position = count) with a 0 byte
  // after them.
  status_t Get(const char* path, PBuffer& body);
  // The body into a file, only for a 2xx status; nothing is left at the
  // path on failure. kOk, kError or kCancelled.
  status_t GetToFile(const char* path, const char* file);
  status_t GetToFileWithProgress(const char* path, const char* file, Progress progress, void* user);
  // kOk when the status is 200 and the body was read.
  status_t Post(const char* path, const void* data, int32_t length);
  status_t PostFile(const char* path, const char* file);

  status_t GetUrl(const PUrl& url, PBuffer& body);
  status_t GetUrlToFile(const PUrl& url, const char* file);
  status_t PostUrl(const PUrl& url, const void* data, int32_t length);
  status_t PostFileUrl(const PUrl& url, const char* file);

  const char* HostName() const { return host_.Text(); }
  const char* ContentType() const { return content_type_.Text(); }
  const char* ContentEncoding() const { return content_encoding_.Text(); }
  int64_t ContentLength() const { return content_length_; }
  int32_t ProtocolVersion() const { return version_; }
  int32_t StatusCode() const { return status_code_; }

  void SetMaxBodySize(int64_t bytes) { max_body_ = bytes; }
  void SetReceiveTimeout(int32_t ms);
  // The longest a request may take from its sending to its last byte, in
  // milliseconds; past it the request fails (kError). 0 or less: 10 times
  // the receive time-out (none when receives wait without end).
  void SetRequestDeadline(int32_t ms) { request_deadline_ms_ = ms; }

  // The whole raw header of the last response.
  const PString& HeaderText() const { return header_text_; }

  // Sends data in full; false without a socket or when a send failed.
  bool SendAll(const void* data, int32_t length);
  // A request line such as "GET /x": completed with the protocol, Host and
  // "Connection: close" unless it already names " HTTP/1."; refused when it
  // holds a control character (so it cannot carry header lines of its own).
  bool SendRequest(const char* text);
  // One line of the response stream without its line break; true with an
  // empty line when there is no connection.
  bool ReadLine(PString& line);

 private:
  bool ValidPath(const char* path) const;
  status_t SendGet(const char* path);
  status_t ReadHeader();
  status_t ReadBody(const PHttpResponse::Sink& sink, int64_t max_size);
  status_t DownloadTo(const char* path, const char* file, Progress progress, void* user);
  status_t ConnectUrl(const PUrl& url);
  // Starts the clock of a request's deadline.
  void StartRequest();
  // A receive that waits no longer than the time-out and the deadline.
  int32_t ReceiveBeforeDeadline(void* buffer, int32_t size);

  std::unique_ptr<PSocket> socket_;
  std::unique_ptr<PHttpResponse> response_;
  PString host_;
  int32_t port_ = 80;
  PString content_type_;
  PString content_encoding_;
  PString header_text_;
  int32_t version_ = -1;
  int64_t content_length_ = -1;
  int32_t status_code_ = -1;
  int64_t max_body_ = kDefaultMaxBody;
  int32_t timeout_ms_ = kReceiveTimeoutMs;
  int32_t request_deadline_ms_ = 0;
  // When the current request must be done, monotonic milliseconds; -1 for
  // never.
  int64_t deadline_ = -1;
};
