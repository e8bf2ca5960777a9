#pragma once

#include <functional>
#include <string>

#include "framework/support/PString.h"
#include "framework/support/PStringList.h"
#include "framework/support/Status.h"

// Small services of the desktop: clipboard text, type names of files, the
// path the program was started with.

// Puts the text on the desktop clipboard through the writer set below: the
// clipboard is the display's, which the operations do not reach (the
// application sets a writer that hands the text to the main thread).
// Without a writer nothing is copied. Any thread.
void CopyTextToClipboard(const char* text);
using ClipboardWriter = std::function<void(const std::string& text)>;
void SetClipboardWriter(ClipboardWriter writer);

// The desktop's name for the type of a file with that name ("PNG image"),
// decided by the extension alone; "XYZ File" (or "File") when it knows none.
PString GetShellTypeName(const PString& file_name);

inline const char* TextOrEmpty(const char* text) {
  return text ? text : "";
}

// The first argument after the program that is no option (does not begin
// with "-"), surrounding double quotes removed, made absolute against the
// current folder: kOk with the path when it exists, else kError.
status_t PathFromArguments(const PStringList& arguments, PString& path);
// The same for the arguments this program was started with.
status_t ShellItemFromCommandLine(PString& path);
