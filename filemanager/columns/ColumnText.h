#pragma once

#include <cstdint>

#include "framework/support/PString.h"

class FileHeader;
struct FileEntry;

// A folder or a drive: sizes and counts of its own contents.
bool IsFolderLike(const FileEntry& entry);
// A size column's value for an entry (its size, or its size on disk), and
// the largest of its folder's files or folders (0 without a folder), which
// the column's bar is measured against.
uint64_t SizeColumnValue(const FileEntry& entry, bool on_disk);
uint64_t LargestSizeInFolder(const FileEntry& entry, bool on_disk, bool folders);
// A count column's value (files or folders inside) and its folder's largest.
uint64_t CountColumnValue(const FileEntry& entry, bool folders);
uint64_t LargestCountInFolder(const FileEntry& entry, bool folders);

// The date a date column shows for an entry: its created (0), modified (1)
// or accessed (2) date, or with `selector` -1 the date tag `tag_name` of its
// record; kNoPackedDate where there is none. `days` and `minutes` are its
// age (minutes -1 beyond today): as the listing counted them, or counted
// now for a tag.
void ReadEntryDate(const FileEntry& entry, int32_t selector, const char* tag_name, uint32_t* date,
                   int16_t* days, int16_t* minutes);

// A tag column whose tag holds dates.
bool IsDateTagColumn(const FileHeader& header);

// The text a column shows for an entry, as the list writes it (without its
// bars and colours): the name, the type, the sizes, the dates (of the
// entry, or of a date tag) and the counts. The columns whose cells are
// drawn otherwise (attributes, content, other tags, paths) give no text.
PString ColumnText(const FileEntry& entry, const FileHeader& header);
