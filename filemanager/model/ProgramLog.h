#pragma once

#include <cstdint>

#include "framework/support/PString.h"

// The program log: QuorlLog.txt in the application's documents folder, plain
// UTF-8 text appended line by line and never rewritten. Every line goes to
// the file in one append, so lines written at the same moment from several
// threads (or programs) never mix inside a line. Writers may be called from
// any thread; failures lose the line silently.

// The documents folder that holds the log: the folder that holds the data
// folder Quorl (by default the user's Documents, so the log lies beside
// Quorl, not in it). The application object sets it at start; until then
// nothing is written.
void SetDocumentsFolder(const PString& folder);
PString DocumentsFolder();
// The documents folder, "/", "QuorlLog.txt"; empty while no folder is set.
PString ProgramLogPath();

// The logging switch: process-wide, off at start. The writer does not test
// it; callers do before they build their lines.
bool IsLoggingEnabled();
void SetLoggingEnabled(bool enabled);

// Appends the message (it carries its own "\n"); with time_stamp it is
// preceded by the local date and time and ": ".
void WriteProgramLog(const char* message, bool time_stamp);

// While logging is on, the line an extractor writes as it starts on a file:
// "<extractor> <path>...", time-stamped.
void LogExtractorStart(const char* extractor, const char* path);

// Writes the bytes as the file `name` in the documents folder, replacing any
// file of that name whole. A name that would leave the folder is refused.
void WriteDataFile(const char* name, const void* bytes, int64_t count);
