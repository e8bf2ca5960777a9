#pragma once

#include <cstdint>
#include <functional>

#include "framework/support/PString.h"
#include "framework/support/Status.h"

// Reads one HTTP/1.x response from a byte source: the status line and
// headers, then the body by its length, in chunks, or up to the end of the
// stream. The server's bytes are outside input: lines, headers, lengths and
// chunk sizes are all bounded, and a response never makes the reader wait
// for a close it does not need. One thread at a time.
class PHttpResponse {
 public:
  // Fills up to size bytes: the count, 0 at the end of the stream, -1 when
  // the source failed or timed out.
  using Source = std::function<int32_t(void* buffer, int32_t size)>;
  // Takes each piece of the body; false stops the reading (cancelled).
  using Sink = std::function<bool(const uint8_t* bytes, int32_t count)>;

  static constexpr int32_t kMaxLine = 4096;
  static constexpr int32_t kMaxHeader = 65536;

  explicit PHttpResponse(Source source) : source_(std::move(source)) {}

  // kOk, or kError when no status line arrived, the stream ended before the
  // blank line, or the header is too large or malformed (a negative or
  // unreadable length, a bad chunk coding). Interim 1xx replies are read
  // and passed over: what is left is the final reply.
  // The raw header text goes to `text` when given.
  status_t ReadHeader(PString* text = nullptr);
  // kOk when the whole body arrived; kError when it is longer than
  // max_size, cut short or malformed; kCancelled when the sink said stop.
  status_t ReadBody(const Sink& sink, int64_t max_size);

  // One line of the stream without its line break; false at the end of
  // the stream or past kMaxLine bytes.
  bool ReadTextLine(PString& line) {
    bool too_long = false;
    return ReadLine(line, &too_long);
  }

  int32_t StatusCode() const { return status_code_; }
  int32_t ProtocolVersion() const { return version_; }
  int64_t ContentLength() const { return content_length_; }  // -1 when not given
  bool IsChunked() const { return chunked_; }
  bool HasBody() const;
  const PString& ContentType() const { return content_type_; }
  const PString& ContentEncoding() const { return content_encoding_; }

 private:
  // One line without its line break; false at the end of the stream or
  // when a line passes kMaxLine.
  bool ReadLine(PString& line, bool* too_long);
  // One status line and its headers; total counts header bytes across the
  // interim replies.
  status_t ReadOneHeader(PString* text, int32_t* total);
  bool IsInterim() const;
  int32_t ReadSome(uint8_t* out, int32_t size);
  bool Fill();
  status_t ReadChunked(const Sink& sink, int64_t max_size);
  status_t ReadCounted(const Sink& sink, int64_t count);

  Source source_;
  uint8_t buffer_[8192];
  int32_t start_ = 0;
  int32_t end_ = 0;
  bool closed_ = false;
  bool failed_ = false;

  int32_t status_code_ = -1;
  int32_t version_ = -1;
  int64_t content_length_ = -1;
  bool chunked_ = false;
  PString content_type_;
  PString content_encoding_;
};
