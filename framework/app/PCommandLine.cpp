/*
 * Turns command-line text into arguments and back under two separate sets of rules.
 * ScanCommandToken serves the program's own command line: SplitProgramCommandLine takes the
 * program path with it and AddArgumentTokens the rest, giving the same kind of message that
 * BuildArgumentsMessage makes from an argument vector. JoinArguments and SplitArguments form the
 * other pair; SplitArguments must undo exactly the quoting that AppendArgument does, so change
 * them together.
 */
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
    // For "a b" c the opening quote moves start to 1 and the closing one at 4 ends the token as
    // [1, 4) with next 5. In ab"c d" the opening quote is kept, giving ab"c d.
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
    // After a closing quote the next token may begin at once: "a"b gives a and b.
    position = token.next;
  }
  return count;
}

CommandLineParts SplitProgramCommandLine(const char* command_line, PMessage& message) {
  CommandLineParts parts;
  if (!command_line) command_line = "";
  CommandToken program = ScanCommandToken(command_line, 0);
  parts.program_path.SetToLength(command_line + program.start, program.end - program.start);
  parts.argument_text = command_line + program.next;
  // A lone prog has no terminator, so message stays untouched and only the path is returned; prog
  // a b goes on and ends with an argc of 3.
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
    // A null element becomes an empty item, so argc and the number of argv items agree.
    message.AddString("argv", argv[i] ? argv[i] : "");
    count++;
  }
  message.AddInt32("argc", count);
}

namespace {

bool NeedsQuotes(const char* argument) {
  // Unquoted, an empty argument would vanish, since SplitArguments skips runs of separators.
  if (!*argument) return true;
  for (const char* p = argument; *p; p++)
    if (strchr(" \t\r\n\"'\\", *p)) return true;
  return false;
}

void AppendArgument(PString& line, const char* argument) {
  if (line.Length() > 0) line.AppendChar(' ');
  if (!NeedsQuotes(argument)) {
    line.AppendText(argument);
    return;
  }
  line.AppendChar('"');
  for (const char* p = argument; *p; p++) {
    if (*p == '"' || *p == '\\') line.AppendChar('\\');
    line.AppendChar(*p);
  }
  line.AppendChar('"');
}

bool IsSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

PString JoinArguments(int count, const char* const* arguments) {
  PString line;
  for (int i = 0; i < count; i++) AppendArgument(line, arguments[i] ? arguments[i] : "");
  return line;
}

PString JoinArguments(const PStringList& arguments) {
  PString line;
  for (int32_t i = 0; i < arguments.CountItems(); i++)
    AppendArgument(line, arguments.ItemAt(i)->Text());
  return line;
}

void SplitArguments(const char* text, PStringList& arguments) {
  if (!text) return;
  const char* p = text;
  for (;;) {
    while (IsSeparator(*p)) p++;
    if (!*p) return;
    PString argument;
    // Adjoining parts build one argument: a"b c"'d' yields ab cd. A bare "" enters the loop but
    // appends nothing, so an empty argument is added.
    while (*p && !IsSeparator(*p)) {
      const char c = *p++;
      if (c == '\'') {
        while (*p && *p != '\'') argument.AppendChar(*p++);
        if (*p) p++;
      } else if (c == '"') {
        while (*p && *p != '"') {
          // At the last character p[1] is the terminator, so looking ahead stays within the text.
          // In "C:\dir" the backslash is kept because d is not escapable.
          if (*p == '\\' && (p[1] == '"' || p[1] == '\\')) p++;
          argument.AppendChar(*p++);
        }
        if (*p) p++;
      } else {
        argument.AppendChar(c);
      }
    }
    arguments.AddItem(new PString(argument));
  }
}
