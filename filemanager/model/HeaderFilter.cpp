// The test of one entry against one column's filter.
#include <cstring>

#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/TextTemplate.h"
#include "framework/storage/PFile.h"

namespace {

// One wildcard anywhere turns the whole part into a pattern.
bool HasWildcard(const char* text) {
  return strpbrk(text, "*?") != nullptr;
}

// A pattern is handed to MatchWildcard whatever whole says. Without one, whole asks for the entire
// cell to equal the part, otherwise the part may stand anywhere in it; both ignore case.
bool MatchesPart(const PString& cell, const char* part, bool whole) {
  if (HasWildcard(part)) return MatchWildcard(part, cell.Text());
  if (whole) return CompareNoCase(cell.Text(), part) == 0;
  return FindTextNoCase(cell.Text(), part) != nullptr;
}

}  // namespace

// True means the row is hidden, so each case tests the opposite of what the filter asks for. Modes
// 2 and 4 accept the bounds in either order; modes 6 and 8 use low as it stands.
bool FileHeader::RangeTest(uint64_t v) const {
  const uint64_t lo = low < high ? low : high;
  const uint64_t hi = low < high ? high : low;
  // Both bounds belong to the range: "Is Between 10 and 20" and "Is At
  // Most 20" keep 20, "Is Not Between 10 and 20" hides it.
  switch (FilterMode()) {
    case 2:
      return v < lo || v > hi;
    case 4:
      return lo <= v && v <= hi;
    case 6:
      return v < low;
    case 8:
      return v > low;
    default:
      return false;
  }
}

// As RangeTest, for reals. A NaN compares false in each mode, so its row stays.
bool FileHeader::RangeTestReal(double v) const {
  const double lo = low_real < high_real ? low_real : high_real;
  const double hi = low_real < high_real ? high_real : low_real;
  switch (FilterMode()) {
    case 2:
      return v < lo || v > hi;
    case 4:
      return lo <= v && v <= hi;
    case 6:
      return v < low_real;
    case 8:
      return v > low_real;
    default:
      return false;
  }
}

// Also answers whether to hide. Parts split at ';' are alternatives: with "jpg;png" in mode 2,
// "photo.png" matches the second part and the row stays; mode 4 would hide it.
bool FileHeader::MatchesFilterText(const PString& cell) const {
  const int32_t mode = FilterMode();
  const bool whole = mode == 6 || mode == 8;
  bool match = false;
  if (filter_text.ContainsChar(';')) {
    TOwnedList<PString> parts;
    filter_text.Split(parts, ';');
    for (int32_t i = 0; i < parts.CountItems() && !match; i++)
      match = MatchesPart(cell, parts.ItemAt(i)->Text(), whole);
  } else {
    match = MatchesPart(cell, filter_text.Text(), whole);
  }
  return (mode == 2 || mode == 6) ? !match : match;
}

bool FileHeader::IsFilteredOut(const FileEntry& entry,
                               const InfoTemplateFunction& info_template) const {
  if (!FilterOn()) return false;
  switch (info_kind) {
    case kHeaderSize:
      return RangeTest(entry.size);
    case kHeaderSizeOnDisk:
      return RangeTest(entry.size_on_disk);
    case kHeaderName:
      return MatchesFilterText(entry.name.c_str());
    case kHeaderType:
      return MatchesFilterText(entry.type_text.c_str());
    case kHeaderPath:
      // An entry without an extra path is not hidden, whatever the filter text.
      return entry.extra_path && MatchesFilterText(entry.extra_path);
    case kHeaderInfo: {
      // Expanded as the cell expands it, so that filter and cell agree.
      const PString source = info_template ? info_template(*this, entry) : format;
      return MatchesFilterText(source.Length() ? ExpandFileTemplate(source, entry, this, true)
                                               : PString());
    }
    case kHeaderAttributes:
      // Here low is the mask and high the wanted bits: with low 3 and high 1, flags 5 give 1 and
      // stay, flags 3 give 3 and are hidden.
      return (entry.flags & low) != high;
    case kHeaderCreated:
      return RangeTest(entry.created);
    case kHeaderModified:
      return RangeTest(entry.modified);
    case kHeaderAccessed:
      return RangeTest(entry.accessed);
    case kHeaderFiles:
      return RangeTest(entry.file_count);
    case kHeaderFolders:
      return RangeTest(entry.folder_count);
    case kHeaderTag:
      break;
    default:
      return false;
  }

  // A tag column: a missing tag counts as the empty text or 0. A tag whose
  // type differs from the column's is taken by its value, not its bytes.
  PString text;
  int64_t iv = 0;
  double dv = 0;
  if (entry.record) {
    FileTagLocker lock;
    if (const FileTag* tag = entry.record->FindTagLocked(tag_name)) {
      switch (tag->Type()) {
        case kTagText:
          text = tag->value.text;
          break;
        case kTagInt:
          iv = tag->value.integer;
          dv = double(iv);
          text = tag->FormatValue(nullptr, 0);
          break;
        case kTagDouble:
          dv = tag->value.real;
          // Converting a NaN or a value beyond int64_t is undefined, so those count as 0; 2.7
          // becomes 2.
          iv = dv == dv && dv < 9.2e18 && dv > -9.2e18 ? int64_t(dv) : 0;
          text = tag->FormatValue(nullptr, 0);
          break;
        default:
          break;
      }
    }
  }
  switch (tag_kind & kTagTypeMask) {
    case kTagText:
      return MatchesFilterText(text);
    case kTagInt:
      // For ratings low is a bit set of the values to keep: 40 (bits 3 and 5) keeps 3 and 5 and
      // hides a missing tag, which counts as 0. The remainder keeps the shift below 64.
      if ((tag_kind & kTagUnitMask) == kUnitRating) return !((low >> (uint64_t(iv) % 64)) & 1);
      if ((tag_kind & kTagUnitMask) == kUnitOnOff) return uint64_t(iv) != low;
      return RangeTest(uint64_t(iv));
    case kTagDouble:
      return RangeTestReal(dv);
    default:
      return false;
  }
}
