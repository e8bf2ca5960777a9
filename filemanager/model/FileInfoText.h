#pragma once

#include <cstdint>

#include "framework/support/PString.h"

struct FileEntry;

// The info pop-up of an entry: its name emphasised, its info text and up to
// ten of its tags.
PString FormatFileInfoPopup(const FileEntry& entry);
// Size and count lines of a file, folder or drive, the path of a place, and
// a drive's properties.
PString FormatFileInfoText(const FileEntry& entry);
// "Fixed, SSD, Mounted, ..." of the drive flags that are set.
PString DescribeDriveFlags(const FileEntry& entry);
// "RHSDACE" letters of the attribute flags that are set.
PString FormatAttributeLetters(uint32_t flags);
// Applies "R+", "H-", ... codes found anywhere in the text to the entry's
// flags; when both codes of a pair occur the flag ends cleared.
void ApplyFlagChanges(FileEntry& entry, const char* text);
// One diagnostic line with the entry's fields.
PString DebugLine(const FileEntry& entry);
