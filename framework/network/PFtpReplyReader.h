#pragma once

#include <cstdint>
#include <functional>

#include "framework/support/PString.h"
#include "framework/support/PStringList.h"

// Reads FTP control replies from a byte source. The control connection is
// a Telnet stream: 0xFF (IAC) introduces a command, which is passed over,
// and 0xFF 0xFF stands for the data byte 0xFF; every other byte is data,
// so UTF-8 names ("/청" holds 0xEC) arrive whole. The server's bytes are
// outside input: lines, replies and line counts are bounded.
// Keeps no state between calls but the budget of the one in progress; one
// thread at a time.
class PFtpReplyReader {
 public:
  // One byte into *byte; false at the end of the stream or on failure.
  using Source = std::function<bool(uint8_t* byte)>;

  static constexpr int32_t kMaxLine = 4096;  // longer lines are cut there
  static constexpr int32_t kMaxReplyText = 65536;
  static constexpr int32_t kMaxReplyLines = 1000;
  // Bytes one reply (or one line read alone) may take from the source,
  // Telnet commands included: a server that never ends a line, or a
  // subnegotiation, is cut off there.
  static constexpr int32_t kMaxReplyBytes = 4 * kMaxReplyText;

  explicit PFtpReplyReader(Source source) : source_(std::move(source)) {}

  // One line without its line break and Telnet commands; false when the
  // stream ended before any byte of it.
  bool ReadLine(PString& line);
  // One reply, a multi-line reply ("123-" … "123 ") whole: its lines, each
  // ending in "\n", go to text and the number its first line starts with
  // to code. False when the stream ended before the reply did, or the
  // reply ran past kMaxReplyBytes.
  bool ReadReply(PString& text, int32_t* code);

 private:
  bool ReadLineWithin(PString& line);
  // The next byte while the reply's budget lasts.
  bool Next(uint8_t* byte) {
    if (left_ <= 0) {
      cut_ = true;
      return false;
    }
    left_--;
    return source_(byte);
  }

  Source source_;
  int32_t left_ = 0;
  bool cut_ = false;  // the budget ran out: what was read is no reply
};

// What the client reads out of replies and listings; server text, so
// every one takes any bytes.
// "(192,168,1,2,19,136)": the port the server listens on; its address is
// not used. False when there is none or it is 0.
bool ParsePassivePort(const PString& reply, uint16_t* port);
// The size a RETR reply announces, "(1234 bytes)" or "1234 bytes"; -1 when
// it names none.
int64_t AnnouncedSize(const PString& reply);
// A name list's names, which end at any byte below 32, appended to names.
void SplitNameList(const PString& text, PStringList* names);
