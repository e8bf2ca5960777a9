#pragma once

// Folders of the user's desktop session.

#include <string>

namespace platform {

// The user's documents folder: XDG_DOCUMENTS_DIR from the XDG user-dirs file
// (or the environment), else $HOME/Documents. Empty when there is no home.
std::string DocumentsFolder();

// The read-only folder of data installed with the program: the share
// folder beside the program's bin folder (<prefix>/share/quorl), else the
// one of the install prefix the program was built for.
std::string SharedDataFolder();

// $TMPDIR when set, else /tmp; no trailing slash.
std::string TemporaryFolder();

// The running program's own path (from /proc/self/exe); empty when unknown.
std::string ExecutablePath();

}  // namespace platform
