#pragma once

#include <cstdint>

#include "framework/support/PString.h"

// The table of well-known folders that "#system" lists: 111 rows, each a
// display name and an identifier name ("FOLDERID_Documents"). On this
// platform a row resolves to the XDG user or base folder that plays its part
// (the user-dirs file, XDG_DATA_HOME, XDG_CONFIG_HOME, ...) or to a fixed
// system folder; rows with no counterpart here resolve to nothing.
constexpr int32_t kKnownFolderCount = 111;

// The folder's path, or empty when the identifier is unknown, has no
// counterpart here or the folder does not exist.
PString GetKnownFolderPath(const char* identifier_name);

// False, writing nothing, for an index outside 0..110; otherwise the row's
// identifier name, its path (empty when it does not resolve) and its display
// name.
bool KnownFolderAt(int32_t index, PString* identifier_name, PString* path, PString* display_name);
