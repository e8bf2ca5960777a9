#pragma once

// Folders of the user's desktop session.

#include <string>

namespace platform {

// The user's documents folder: XDG_DOCUMENTS_DIR from the XDG user-dirs file
// (or the environment), else $HOME/Documents. Empty when there is no home.
std::string DocumentsFolder();

// One entry of the XDG user-dirs file: name is the part between "XDG_" and
// "_DIR" ("DESKTOP", "MUSIC", ...). Empty when the file does not set it.
std::string UserDirectory(const char* name);

// An XDG base folder: the variable's value when it is absolute, else
// $HOME/<home_default> (".local/share" for XDG_DATA_HOME).
std::string BaseDirectory(const char* variable, const char* home_default);

// The read-only folder of data installed with the program: the share
// folder beside the program's bin folder (<prefix>/share/quorl), else the
// one of the install prefix the program was built for.
std::string SharedDataFolder();

// $TMPDIR when set, else /tmp; no trailing slash.
std::string TemporaryFolder();

// The running program's own path (from /proc/self/exe); empty when unknown.
std::string ExecutablePath();

}  // namespace platform
