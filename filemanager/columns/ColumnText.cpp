/*
 * Reads the values a column shows out of a file entry and writes them as text. ColumnText picks
 * the source by the header's kind: sizes and counts go with their folder's largest value through
 * the cell functions, of whose result only the text is kept, while dates go through ReadEntryDate
 * and the date formatter. The small value and largest-value functions are split off so that a bar
 * can be measured from the same numbers as the text. Only tag dates need a lock and the clock,
 * because the entry already carries the ages of its own dates.
 */
#include "filemanager/columns/ColumnText.h"

#include <algorithm>

#include "filemanager/columns/CellValues.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/FileTag.h"
#include "filemanager/model/Folder.h"
#include "filemanager/model/PackedDate.h"
#include "filemanager/model/SizeText.h"

namespace {

constexpr uint32_t kFolderLike = kEntryFolder | kEntryDrive;
constexpr uint16_t kTagStorageMask = 0x000F;
constexpr uint16_t kTagUnitBits = 0x03F0;
constexpr uint16_t kTagStorageInteger = 2;
// The unit sits above the four storage bits, hence the shift: 48 << 4 is 0x300, which lies within
// the unit mask 0x03F0.
constexpr uint16_t kTagUnitDate = 48 << 4;

PString DateText(const FileEntry& entry, int32_t selector, const FileHeader& header) {
  uint32_t date;
  int16_t days, minutes;
  // The tag name is passed for each selector but is read only when the selector is none of 0, 1
  // and 2.
  ReadEntryDate(entry, selector, header.tag_name, &date, &days, &minutes);
  return date == kNoPackedDate ? PString() : FormatFileDate(date, days, minutes, header.date_format);
}

}  // namespace

bool IsDateTagColumn(const FileHeader& header) {
  return (header.tag_kind & kTagStorageMask) == kTagStorageInteger &&
         (header.tag_kind & kTagUnitBits) == kTagUnitDate;
}

// All three outputs are set before anything is looked up, so each early return leaves a complete
// "no date" answer: no date, 0 days, -1 minutes.
void ReadEntryDate(const FileEntry& entry, int32_t selector, const char* tag_name, uint32_t* date,
                   int16_t* days, int16_t* minutes) {
  *date = kNoPackedDate;
  *days = 0;
  *minutes = -1;
  switch (selector) {
    case 0:
      *date = entry.created, *days = entry.created_days, *minutes = entry.created_minutes;
      return;
    case 1:
      *date = entry.modified, *days = entry.modified_days, *minutes = entry.modified_minutes;
      return;
    case 2:
      *date = entry.accessed, *days = entry.accessed_days, *minutes = entry.accessed_minutes;
      return;
    default:
      break;
  }
  if (!entry.record || !tag_name) return;
  {
    // The tag may be used only while the lock is held, so its number is copied out inside this
    // block and the age is worked out after the lock is released.
    FileTagLocker lock;
    const FileTag* t = entry.record->FindTagLocked(tag_name);
    if (!t) return;
    *date = uint32_t(t->value.integer);
  }
  const uint32_t now = GetPackedLocalTime();
  *days = int16_t(std::clamp(PackedDaysBetween(now, *date), -32768, 32767));
  // Minutes count only within the same day, otherwise they stay -1. At 14:30 a tag of 13:05 gives
  // 870 - 785 = 85; a tag later today gives a negative number.
  if (*days == 0)
    *minutes = int16_t((PackedHour(now) * 60 + PackedMinute(now)) -
                       (PackedHour(*date) * 60 + PackedMinute(*date)));
}

bool IsFolderLike(const FileEntry& entry) {
  return entry.flags & kFolderLike;
}

uint64_t SizeColumnValue(const FileEntry& entry, bool on_disk) {
  return on_disk ? entry.size_on_disk : entry.size;
}

uint64_t LargestSizeInFolder(const FileEntry& entry, bool on_disk, bool folders) {
  const Folder* f = entry.owner;
  // Without an owner there is nothing to measure against, and BarFraction answers a largest value
  // of 0 with no bar.
  if (!f) return 0;
  if (on_disk) return folders ? f->largest_folder_size_on_disk : f->largest_file_size_on_disk;
  return folders ? f->largest_folder_size : f->largest_file_size;
}

uint64_t CountColumnValue(const FileEntry& entry, bool folders) {
  return folders ? entry.folder_count : entry.file_count;
}

uint64_t LargestCountInFolder(const FileEntry& entry, bool folders) {
  const Folder* f = entry.owner;
  if (!f) return 0;
  return folders ? f->largest_folder_count : f->largest_file_count;
}

PString ColumnText(const FileEntry& entry, const FileHeader& header) {
  const bool folder = IsFolderLike(entry);
  switch (header.info_kind) {
    case kHeaderName:
      return PString(entry.name.c_str());
    case kHeaderType:
      return PString(entry.type_text.c_str());
    case kHeaderSize:
    case kHeaderSizeOnDisk: {
      const bool on_disk = header.info_kind == kHeaderSizeOnDisk;
      return SizeCellValue(SizeColumnValue(entry, on_disk),
                           LargestSizeInFolder(entry, on_disk, folder), folder,
                           ShowsFolderSizes(header), header)
          .text;
    }
    case kHeaderFiles:
    case kHeaderFolders: {
      const bool folders = header.info_kind == kHeaderFolders;
      return CountCellValue(CountColumnValue(entry, folders), LargestCountInFolder(entry, folders),
                            header)
          .text;
    }
    case kHeaderCreated:
      return DateText(entry, 0, header);
    case kHeaderModified:
      return DateText(entry, 1, header);
    case kHeaderAccessed:
      return DateText(entry, 2, header);
    case kHeaderTag:
      // Selector -1 matches none of the entry's own dates and so leads ReadEntryDate to the tag.
      return IsDateTagColumn(header) ? DateText(entry, -1, header) : PString();
    default:
      return PString();
  }
}
