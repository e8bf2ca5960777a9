#include "framework/app/PCommandLine.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t kArgumentsWhat = FrameworkTag("_ARG");

}  // namespace

CommandToken ScanCommandToken(const char* text, int32_t position) {
  CommandToken token{position, position, position, false};
  bool double_open = false;
  bool single_open = false;
  for (int32_t i = position;; i++) {
    const char c = text[i];
    if (c == '\0') {
      token.end = i;
      token.next = i;
      token.terminated = false;
      return token;
    }
    if (c == ' ' && !double_open && !single_open) {
      token.end = i;
      token.next = i + 1;
      token.terminated = true;
      return token;
    }
    if (c == '"' || c == '\'') {
      bool& own = c == '"' ? double_open : single_open;
      const bool other = c == '"' ? single_open : double_open;
      if (!own) {
        own = true;
        if (i == token.start) token.start = i + 1;  // an opening quote is not text
      } else {
        own = false;
        if (!other) {
          token.end = i;
          token.next = i + 1;
          token.terminated = true;
          return token;
        }
      }
    }
  }
}

int32_t AddArgumentTokens(const char* text, PMessage& message) {
  if (!text) return 0;
  int32_t count = 0;
  int32_t position = 0;
  for (;;) {
    while (text[position] == ' ' || text[position] == '\t') position++;
    if (text[position] == '\0') break;
    CommandToken token = ScanCommandToken(text, position);
    PString argument;
    argument.SetToLength(text + token.start, token.end - token.start);
    message.AddString("argv", argument);
    count++;
    if (!token.terminated) break;
    position = token.next;
  }
  return count;
}

CommandLineParts SplitCommandLine(const char* command_line, PMessage& message) {
  CommandLineParts parts;
  if (!command_line) command_line = "";
  CommandToken program = ScanCommandToken(command_line, 0);
  parts.program_path.SetToLength(command_line + program.start, program.end - program.start);
  parts.argument_text = command_line + program.next;
  if (!program.terminated) return parts;
  message.MakeEmpty();
  message.what = kArgumentsWhat;
  message.AddString("argv", parts.program_path);
  int32_t count = 1 + AddArgumentTokens(command_line + program.next, message);
  message.AddInt32("argc", count);
  parts.has_arguments_message = true;
  return parts;
}

void BuildArgumentsMessage(int argc, const char* const* argv, PMessage& message) {
  message.MakeEmpty();
  message.what = kArgumentsWhat;
  int32_t count = 0;
  for (int i = 0; i < argc; i++) {
    message.AddString("argv", argv[i] ? argv[i] : "");
    count++;
  }
  message.AddInt32("argc", count);
}

PString JoinArguments(int count, const char* const* arguments) {
  std::string text;
  for (int i = 0; i < count; i++) {
    const std::string argument = arguments[i] ? arguments[i] : "";
    if (i > 0) text += ' ';
    const auto doubles = std::count(argument.begin(), argument.end(), '"');
    const auto singles = std::count(argument.begin(), argument.end(), '\'');
    const bool plain = !argument.empty() && argument.find(' ') == std::string::npos &&
                       doubles == 0 && singles == 0;
    // Inside a quoted token the other kind of quote toggles, so an even
    // number of them keeps the closing quote effective.
    const char quote = plain                              ? '\0'
                       : doubles == 0 && singles % 2 == 0 ? '"'
                       : singles == 0 && doubles % 2 == 0 ? '\''
                                                          : '"';  // cannot be kept whole
    if (quote) text += quote;
    text += argument;
    if (quote) text += quote;
  }
  return PString(text.c_str());
}
