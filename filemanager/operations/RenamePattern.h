#pragma once

#include <cstdint>

#include "filemanager/model/FileEntry.h"
#include "framework/support/PString.h"
#include "framework/support/PStringList.h"
#include "framework/support/TList.h"

// New names for a batch rename, made from a pattern such as
// "Photo {001}.{ext}" or "{name} - {Artist}.{ext}": {filename}, {name},
// {ext}, {delN} (drop the last N characters so far), a counter {001},
// {size} and any tag of the file by its name.
//
// A new name never leads out of its folder: a "/" that the pattern or a tag
// value brings is replaced by "_". Bytes from the file's own name are kept
// exactly, control characters and bytes that are not UTF-8 included.

struct RenamePatternState {
  PStringList* new_names = nullptr;
  const PStringList* other_names = nullptr;
  uint32_t counter = 1;
  int32_t clashes_with_others = 0;
  int32_t clashes_with_new = 0;
  PString pattern;
  int32_t width = 3;
};

// Fills new_names with one name per entry, in order, numbering "(1)",
// "(2)"... where a name clashes with an unselected file (other_names) or an
// earlier new name. Answers the clash lines, or an empty text.
PString CheckNameClashes(const TList<FileEntry>& entries, PStringList& new_names,
                         const PStringList& other_names, const PString& pattern);

// Appends the new name of one entry to state.new_names.
void ExpandRenamePattern(const FileEntry& entry, RenamePatternState& state);
