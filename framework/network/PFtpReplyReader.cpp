#include "framework/network/PFtpReplyReader.h"

#include <cstring>

namespace {

constexpr uint8_t kIac = 0xff;
constexpr uint8_t kSubnegotiationEnd = 0xf0;
constexpr uint8_t kSubnegotiation = 0xfa;
constexpr uint8_t kWill = 0xfb;  // WILL, WONT, DO and DONT carry an option byte
constexpr uint8_t kDont = 0xfe;

}  // namespace

bool PFtpReplyReader::ReadLine(PString& line) {
  line = PString();
  bool any = false;
  for (;;) {
    uint8_t c = 0;
    if (!source_(&c)) return any;
    any = true;
    if (c == kIac) {
      uint8_t command = 0;
      if (!source_(&command)) return true;
      if (command >= kWill && command <= kDont) {
        uint8_t option = 0;
        if (!source_(&option)) return true;
        continue;
      }
      if (command == kSubnegotiation) {
        // Up to IAC SE; a doubled IAC inside is data of the subnegotiation.
        uint8_t previous = 0;
        for (;;) {
          if (!source_(&c)) return true;
          if (previous == kIac && c == kSubnegotiationEnd) break;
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
    if (line.Length() < kMaxLine - 1) line.AppendChar(char(c));
  }
}

bool PFtpReplyReader::ReadReply(PString& text, int32_t* code) {
  text = PString();
  *code = 0;
  PString line;
  if (!ReadLine(line)) return false;
  for (int32_t i = 0; i < 3 && line.Text()[i] >= '0' && line.Text()[i] <= '9'; i++)
    *code = *code * 10 + (line.Text()[i] - '0');
  text += line + "\n";
  if (line.Length() < 4 || line.Text()[3] != '-') return true;
  char last[5];
  memcpy(last, line.Text(), 3);
  last[3] = ' ';
  last[4] = 0;
  for (int32_t lines = 1;;) {
    if (!ReadLine(line) || ++lines > kMaxReplyLines) return false;
    if (text.Length() < kMaxReplyText) text += line + "\n";
    if (strncmp(line.Text(), last, 4) == 0) return true;
  }
}
