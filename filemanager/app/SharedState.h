#pragma once

// What two processes of one user (one per display) share in the data
// folder's Settings: each writes only what is its own over the file as the
// other left it, under a lock on Settings/settings.lock.

#include <string>
#include <vector>

#include "framework/support/PString.h"

class PBuffer;

// The lock file beside a file of the Settings folder.
PString SettingsLockPath(const PString& settings_file);

// The bytes of each window-state record ('Quor', versions 1 to 4) in
// `records` from its position, at most `count` of them, read as the window
// reads them; a refused record ends the list.
std::vector<std::string> SplitWindowStates(PBuffer& records, int32_t count);

// The window-state records a last_state file holds; none for a file that
// is missing or refused.
std::vector<std::string> ReadWindowStates(const PString& path);

// The records to write: those on disk that are not this process's as it
// last read or wrote them (each of `own_before` takes one equal record
// out), then this process's windows now.
std::vector<std::string> MergeWindowStates(const std::vector<std::string>& on_disk,
                                           const std::vector<std::string>& own_before,
                                           const std::vector<std::string>& own_now);
