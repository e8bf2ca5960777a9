#pragma once

#include "filemanager/model/FileEntry.h"
#include "framework/support/PString.h"

// One item of a selection: its path and the listing entry it came from
// (null when the path did not come from a list).
struct FileRef {
  PString path;
  FileEntry* entry = nullptr;
};
