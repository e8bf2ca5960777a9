#pragma once

// Folders of the user's desktop session.

#include <string>

namespace platform {

// The user's documents folder: XDG_DOCUMENTS_DIR from the XDG user-dirs file
// (or the environment), else $HOME/Documents. Empty when there is no home.
std::string DocumentsFolder();

// One entry of the XDG user-dirs file: name is the part between "XDG_" and
// "_DIR" ("DESKTOP", "MUSIC", ...), read as the user-dirs tool reads it (the
// last of repeated keys wins). Unset there: the XDG_<name>_DIR variable, else
// $HOME ($HOME/Desktop for the desktop). Empty only when there is no home.
std::string UserDirectory(const char* name);

// One line of the user-dirs file: true with the value (perhaps empty) when
// the line assigns XDG_<name>_DIR, read as the shell that sources the file
// reads it (double quotes with \" \\ \$ \` escapes or a bare word, $HOME
// expanded, a comment after blanks allowed).
bool ParseUserDirsLine(const std::string& line, const char* name, const std::string& home,
                       std::string* value);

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
