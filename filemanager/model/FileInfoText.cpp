/*
 * Turns a FileEntry into readable text for the info pop-up, attribute letters and diagnostics, and
 * applies textual attribute codes back to its flags. The pop-up wraps the plain text of
 * FormatFileInfoText, which in turn relies on the size, count and drive helpers. The entry's flags
 * choose which lines appear, and special values in its size field tell whether there is a figure
 * to show.
 */
#include "filemanager/model/FileInfoText.h"

#include <cstring>

#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/SizeText.h"
#include "filemanager/model/TextTemplate.h"
#include "graphics/text/PStyledText.h"

namespace {

// The note follows the closing bracket directly, so a non-empty one must bring its own leading
// space.
PString SizeLine(const char* label, uint64_t value, const char* note) {
  return FormatString("%s: %s (%s bytes)%s\n", label, FormatFileSize(value, 0, 255, 255).Text(),
                      FormatFileSize(value, 4, 255, 0).Text(), note);
}

// Counts must fit in int32_t and arrive without the cached bit. One file and no folders gives
// "Contains 1 file and 0 folders".
PString CountLine(uint64_t files, uint64_t folders, const char* note) {
  const int32_t f = int32_t(files), d = int32_t(folders);
  return FormatString("Contains %d file%s and %d folder%s%s\n", f, f == 1 ? "" : "s", d,
                      d == 1 ? "" : "s", note);
}

}  // namespace

PString FormatFileInfoPopup(const FileEntry& entry) {
  // Only the "[m]" emphasis is markup: the name, the extra path and the tag
  // values are the user's text and must show as typed.
  PString text("[m]");
  text += EscapeRichText(entry.name);
  text += "[/m]\n";
  // FormatFileInfoText inserts extra_path and the ID value unescaped, so its finished text is
  // escaped here as a whole.
  text += EscapeRichText(FormatFileInfoText(entry).Text());
  text += "\n";
  text += EscapeRichText(ExpandFileTemplate("{FileInfoPopupHelpTags}", entry, nullptr, false).Text());
  return text;
}

PString FormatFileInfoText(const FileEntry& entry) {
  PString text;
  if (!(entry.flags & (kEntryFolder | kEntryDrive))) {
    text += SizeLine("Size", entry.size, "");
    text += SizeLine("Size on disk", entry.size_on_disk, "");
    return text;
  }
  // A place that is a folder shows its path and ID instead of sizes and returns before the size
  // field is looked at.
  if ((entry.flags & kEntryPlace) && (entry.flags & kEntryFolder)) {
    if (entry.extra_path) {
      text += entry.extra_path;
      text += "\n";
    }
    if (entry.record) {
      if (FileTag* id = entry.record->FindTag("ID")) {
        text += "ID: ";
        text += id->FormatValue(nullptr, 0);
      }
    }
    return text;
  }
  const bool drive = entry.flags & kEntryDrive;
  const uint64_t s = entry.size;
  // Both special values are compared with the unmasked size, before the cached bit is tested, so
  // neither reaches the size lines as a number.
  if (s == kSizeNotApplicable) {
    // Not counted: no size lines.
  } else if (s == kSizeNotCounted) {
    text += "Calculating folder size, please wait a few seconds...\n";
  } else {
    // The bit is tested in size alone, yet the resulting mask also serves size_on_disk and both
    // counts. A size of 5000 stored with the bit prints as 5000 plus the note; without the bit the
    // other fields are printed unmasked.
    const bool cached = s & kSizeCachedBit;
    const uint64_t mask = cached ? ~kSizeCachedBit : ~uint64_t(0);
    const char* note = cached ? " (cached value, updating...)" : "";
    text += SizeLine("Size", s & mask, note);
    if (!drive) {
      text += SizeLine("Size on disk", entry.size_on_disk & mask, note);
      text += CountLine(entry.file_count & mask, entry.folder_count & mask, note);
    }
  }
  // Drive properties do not depend on the size, so they appear even when it is not applicable or
  // still being calculated.
  if (drive) {
    text += DescribeDriveFlags(entry);
    text += "\n";
  }
  return text;
}

// The table order, not the bit order, fixes the order of the words. With no drive flag set the
// result is empty.
PString DescribeDriveFlags(const FileEntry& entry) {
  static const struct {
    uint32_t flag;
    const char* name;
  } kNames[] = {
      {kEntryFixedDrive, "Fixed"},          {kEntrySolidState, "SSD"},
      {kEntryNetworkDrive, "Network"},      {kEntryCdRom, "CDROM"},
      {kEntryRamDisk, "RAMDisk"},           {kEntryRemovableDrive, "Removable"},
      {kEntryMediumMounted, "Mounted"},     {kEntryMediumReadable, "Readable"},
      {kEntryMediumWriteable, "Writeable"}, {kEntryHotPlug, "Hotplugable"},
      {kEntryMediumEraseable, "Eraseable"},
  };
  PString text;
  for (const auto& n : kNames) {
    if (!(entry.flags & n.flag)) continue;
    if (text.Length()) text += ", ";
    text += n.name;
  }
  return text;
}

// Letters follow the table order, so a hidden folder gives "HD"; flags without a letter are
// ignored.
PString FormatAttributeLetters(uint32_t flags) {
  static const struct {
    uint32_t flag;
    char letter;
  } kLetters[] = {{kEntryReadOnly, 'R'}, {kEntryHidden, 'H'},  {kEntrySystem, 'S'},
                  {kEntryFolder, 'D'},   {kEntryArchive, 'A'}, {kEntryCompressed, 'C'},
                  {kEntryEncrypted, 'E'}};
  PString text;
  for (const auto& l : kLetters)
    if (flags & l.flag) text.AppendChar(l.letter);
  return text;
}

void ApplyFlagChanges(FileEntry& entry, const char* text) {
  if (!text) return;
  static const struct {
    const char* set;
    const char* clear;
    uint32_t flag;
  } kCodes[] = {{"R+", "R-", kEntryReadOnly},       {"A+", "A-", kEntryArchive},
                {"H+", "H-", kEntryHidden},         {"S+", "S-", kEntrySystem},
                {"I+", "I-", kEntryContentIndexed}, {"E+", "E-", kEntryEncrypted}};
  // Codes match as case-sensitive substrings, so "R+H-" needs no separator. Setting comes before
  // clearing whatever their order in the text: "R-R+" still ends with read-only cleared.
  for (const auto& c : kCodes) {
    if (strstr(text, c.set)) entry.flags |= c.flag;
    if (strstr(text, c.clear)) entry.flags &= ~c.flag;
  }
}

PString DebugLine(const FileEntry& e) {
  // The casts matter because variadic arguments are not converted to fit the format. The size is
  // printed raw, including the cached bit.
  return FormatString(
      "name=%s  type=%s  size=%lld  flags=0x%X  created_date=%lu (%d days)  "
      "last_modified_date=%lu (%d days)   last_accessed_date=%lu (%d days)   file_cache=%p  "
      "element=%p",
      e.name.c_str(), e.type_text.c_str(), (long long)e.size, e.flags, (unsigned long)e.created,
      e.created_days, (unsigned long)e.modified, e.modified_days, (unsigned long)e.accessed,
      e.accessed_days, static_cast<const void*>(e.record), e.row_view);
}
