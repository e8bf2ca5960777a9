#pragma once

#include <cstdint>

#include "framework/app/PMessage.h"
#include "framework/support/PString.h"
#include "framework/support/PStringList.h"

// Two forms of argument text live here.
//
// The argument text this program produces and reads back (what a second
// instance forwards, what the user edits before a verb runs, a stored
// command line) has one rule, JoinArguments and SplitArguments, which
// round-trip every argument.
//
// The program's own command line, when it comes as one text, follows the
// scan below: a blank ends a token only
// outside quotes; a quote that opens a token groups it up to the matching
// closing quote, which also ends it; a quote inside a token stays in it;
// tabs never end a token (but are skipped between tokens).

// One scanned token of `text`: its characters are [start, end); `next` is
// where scanning goes on (after the terminator); `terminated` is false when
// the end of the text ended the token.
struct CommandToken {
  int32_t start;
  int32_t end;
  int32_t next;
  bool terminated;
};

// Scans the token that begins at `position` (no blanks are skipped).
CommandToken ScanCommandToken(const char* text, int32_t position);

// Adds one "argv" item per token of `text`, skipping blanks and tabs
// between tokens. Returns the number of items added.
int32_t AddArgumentTokens(const char* text, PMessage& message);

// What the start of the program makes of a whole command line.
struct CommandLineParts {
  PString program_path;
  PString argument_text;  // everything after the program path's terminator
  bool has_arguments_message = false;
};

// Splits a command line whose first token (taken from the very first
// character) is the program path. When that token was ended by a blank or
// a closing quote, fills `message` as '_ARG': the program path and each
// argument as "argv" items, then "argc".
CommandLineParts SplitProgramCommandLine(const char* command_line, PMessage& message);

// Builds '_ARG' from an argument vector as the system hands it over:
// "argv" items for each element (the program first), then "argc".
void BuildArgumentsMessage(int argc, const char* const* argv, PMessage& message);

// Joins arguments into one line: an argument that is empty or holds a blank,
// a tab, a line break, a quote or a backslash goes between double quotes,
// with its double quotes and backslashes escaped by a backslash. Every
// argument comes back whole from SplitArguments.
PString JoinArguments(int count, const char* const* arguments);
PString JoinArguments(const PStringList& arguments);

// Appends the arguments of a line to `arguments`. Blanks, tabs and line
// breaks separate them outside quotes. Double quotes group, and inside them
// a backslash escapes a double quote or a backslash (any other backslash is
// itself); single quotes group with no escapes at all; a backslash outside
// quotes is a plain character. Quoted and plain parts next to each other form
// one argument; "" is an empty argument; a quote left open runs to the end.
void SplitArguments(const char* text, PStringList& arguments);
