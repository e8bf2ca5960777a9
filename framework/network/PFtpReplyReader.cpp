/*
 * Turns the control connection's byte stream into replies and picks the port, the size and the
 * names out of server text. ReadReply sets one byte budget that ReadLineWithin spends, so the
 * lines of a multi-line reply share one limit, while ReadLine gives a single line its own.
 */
#include "framework/network/PFtpReplyReader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint8_t kIac = 0xff;
constexpr uint8_t kSubnegotiationEnd = 0xf0;
constexpr uint8_t kSubnegotiation = 0xfa;
constexpr uint8_t kWill = 0xfb;  // WILL, WONT, DO and DONT carry an option byte
constexpr uint8_t kDont = 0xfe;

}  // namespace

bool PFtpReplyReader::ReadLine(PString& line) {
  left_ = kMaxReplyBytes;
  return ReadLineWithin(line);
}

bool PFtpReplyReader::ReadLineWithin(PString& line) {
  line = PString();
  bool any = false;
  for (;;) {
    uint8_t c = 0;
    if (!Next(&c)) return any;
    any = true;
    if (c == kIac) {
      uint8_t command = 0;
      if (!Next(&command)) return true;
      if (command >= kWill && command <= kDont) {
        uint8_t option = 0;
        if (!Next(&option)) return true;
        continue;
      }
      if (command == kSubnegotiation) {
        // Up to IAC SE; a doubled IAC inside is data of the subnegotiation.
        uint8_t previous = 0;
        for (;;) {
          if (!Next(&c)) return true;
          if (previous == kIac && c == kSubnegotiationEnd) break;
          // A doubled 0xFF resets previous, so in FF FF F0 the F0 is data and does not end the
          // subnegotiation.
          previous = previous == kIac && c == kIac ? 0 : c;
        }
        continue;
      }
      if (command != kIac) continue;
      c = kIac;
    } else if (c == '\n') {
      return true;
    } else if (c == '\r') {
      continue;
    }
    // Extra bytes are read but dropped, so the next line still starts at the right place.
    if (line.Length() < kMaxLine - 1) line.AppendChar(char(c));
  }
}

bool PFtpReplyReader::ReadReply(PString& text, int32_t* code) {
  text = PString();
  *code = 0;
  left_ = kMaxReplyBytes;
  cut_ = false;
  PString line;
  if (!ReadLineWithin(line) || cut_) return false;
  for (int32_t i = 0; i < 3 && line.Text()[i] >= '0' && line.Text()[i] <= '9'; i++)
    *code = *code * 10 + (line.Text()[i] - '0');
  text += line + "\n";
  // "230-Welcome" opens a multi-line reply that ends at a line starting with "230 "; other lines,
  // even "220 ", are text.
  if (line.Length() < 4 || line.Text()[3] != '-') return true;
  char last[5];
  memcpy(last, line.Text(), 3);
  last[3] = ' ';
  last[4] = 0;
  for (int32_t lines = 1;;) {
    if (!ReadLineWithin(line) || cut_ || ++lines > kMaxReplyLines) return false;
    // Past the cap, lines are still read, or the rest would be taken for the next reply.
    if (text.Length() < kMaxReplyText) text += line + "\n";
    if (strncmp(line.Text(), last, 4) == 0) return true;
  }
}

bool ParsePassivePort(const PString& reply, uint16_t* port) {
  const char* open = strchr(reply.Text(), '(');
  if (open == nullptr) return false;
  int v[6];
  if (sscanf(open + 1, "%d,%d,%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6)
    return false;
  // 19 and 136 give 19 * 256 + 136 = 5000.
  if (v[4] < 0 || v[4] > 255 || v[5] < 0 || v[5] > 255) return false;
  *port = uint16_t(v[4] * 256 + v[5]);
  return *port != 0;
}

int64_t AnnouncedSize(const PString& reply) {
  const char* text = reply.Text();
  // The last parenthesis is used, since a file name may hold one: "a(1).txt (1234 bytes)" gives
  // 1234.
  const char* open = strrchr(text, '(');
  if (open != nullptr && open[1] >= '0' && open[1] <= '9') return strtoll(open + 1, nullptr, 10);
  const char* bytes = strstr(text, " bytes");
  if (bytes != nullptr) {
    const char* start = bytes;
    while (start > text && start[-1] >= '0' && start[-1] <= '9') start--;
    if (start < bytes) return strtoll(start, nullptr, 10);
  }
  return -1;
}

void SplitNameList(const PString& text, PStringList* names) {
  // Names end at any byte below 32; an unfinished one at the end counts.
  PString name;
  for (const char* p = text.Text();; p++) {
    // The cast keeps UTF-8 bytes, negative where char is signed, from counting as below 32.
    if (*p == 0 || uint8_t(*p) < 32) {
      if (name.Length() > 0) names->AddItem(new PString(name));
      name = PString();
      if (*p == 0) break;
    } else {
      name.AppendChar(*p);
    }
  }
}
