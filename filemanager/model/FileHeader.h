#pragma once

#include <cstdint>
#include <functional>

#include "framework/support/PString.h"
#include "framework/support/TList.h"
#include "graphics/raster/ColorRoles.h"

class FileRecord;
class PBuffer;
struct FileEntry;

// Kinds of column (`info_kind`).
enum : uint8_t {
  kHeaderTag = 0,
  kHeaderContent = 1,
  kHeaderInfo = 2,
  kHeaderName = 10,
  kHeaderSize = 11,
  kHeaderType = 12,
  kHeaderPath = 13,
  kHeaderAttributes = 20,
  kHeaderCreated = 21,
  kHeaderModified = 22,
  kHeaderAccessed = 23,
  kHeaderSizeOnDisk = 24,
  kHeaderFiles = 25,
  kHeaderFolders = 26,
};

// A display byte of this value takes the application's global setting.
constexpr uint8_t kUseGlobalSetting = 255;
constexpr int32_t kHeaderTagNameSize = 32;
// Info column sub-format: join the template's lines with ", ".
constexpr uint8_t kInfoOneLine = 0x40;
// Info column sub-format: the column's own template for every file (clear:
// the default info of each entry's type).
constexpr uint8_t kInfoAllFiles = 0x80;
// Content column sub-format: draw the overlay caption on the previews.
constexpr uint8_t kContentOverlayOn = 0x01;
// A Content column has no filter: its overlay caption lives in the filter
// bounds, `low` the background colour, `high` the label colour and
// `low_real` the position (0 to 8: left top, left centre, left bottom,
// centre top ... right bottom). The column options put these defaults into
// an empty header.
constexpr uint32_t kOverlayBackgroundDefault = 0x40000000;
constexpr uint32_t kOverlayLabelDefault = 0xb0ffffff;
constexpr int32_t kOverlayPositions = 9;

// One column of a file list: what it shows, its width and sort state, its
// display options and its filter. Value semantics; owned by a HeaderList.
class FileHeader {
 public:
  // Zero fields, as a header about to be read.
  FileHeader();
  FileHeader(uint8_t kind, uint8_t sort, int16_t width, const char* tag_name, uint8_t justification,
             uint8_t sub_format, uint16_t tag_kind);

  void CopyFrom(const FileHeader& other);
  PString GetTitle() const;
  // The kind of value the column's filter compares: 1 text, 0x20 byte size,
  // 0x30 date, 0x10 count, a tag's unit, 0 for Content and Attributes.
  int32_t FilterUnit() const;
  // Recomputes the value range of the column's tag over the records, unless
  // it was computed for this change count already.
  void UpdateRange(const TList<FileRecord>& records, int32_t change_count);

  // 'Head' chunk.
  void Write(PBuffer& buffer) const;
  int32_t Read(PBuffer& buffer);
  int32_t FlattenedSize() const;

  // Filtering (see HeaderFilter.cpp). An Info column filters the text its
  // cell shows: `info_template` answers the template the cell expands for
  // the entry (by its type, or the column's own); without it the column's
  // own format is expanded.
  using InfoTemplateFunction = std::function<PString(const FileHeader&, const FileEntry&)>;
  bool IsFilteredOut(const FileEntry& entry,
                     const InfoTemplateFunction& info_template = nullptr) const;
  bool MatchesFilterText(const PString& cell_text) const;
  bool RangeTest(uint64_t value) const;
  bool RangeTestReal(double value) const;
  bool FilterOn() const { return filter_flags & 1; }
  int32_t FilterMode() const { return filter_flags & 0xFE; }

  void SetTagName(const char* name);
  // The overlay position of a Content column, 0 to 8 (what is stored
  // outside that range counts as the nearest position).
  int32_t OverlayPosition() const;

  uint8_t info_kind = 0;
  uint8_t sort = 0;  // 0 none, 1 ascending, 2 descending
  int16_t width = 0;
  uint16_t tag_kind = 0;
  char tag_name[kHeaderTagNameSize] = {};
  int64_t range_min = 0;
  int64_t range_max = 0;
  double range_min_real = 0;
  double range_max_real = 0;
  int32_t range_stamp = -1;
  uint32_t bar_color = kRoleTagBar;
  uint8_t folders_placement = kUseGlobalSetting;
  uint8_t case_sensitive_sort = kUseGlobalSetting;
  uint8_t read_folder_sizes = kUseGlobalSetting;
  uint8_t hidden_files = kUseGlobalSetting;
  uint8_t system_files = kUseGlobalSetting;
  uint8_t display_icons = kUseGlobalSetting;
  uint8_t use_commas = kUseGlobalSetting;
  uint8_t bytes_suffix = kUseGlobalSetting;
  uint8_t justification = 0;
  uint8_t sub_format = 0;
  uint8_t date_format = 0;
  uint8_t size_format = 0;
  PString format;
  uint8_t filter_flags = 2;
  PString filter_text;
  uint64_t low = 0;
  uint64_t high = 0;
  double low_real = 0;
  double high_real = 0;
};

// The title of a kind; for a tag column the tag name ("Tag" when null).
PString HeaderKindTitle(uint8_t kind, const char* tag_name);

// The ordered, owning list of a list's columns.
class HeaderList : public TOwnedList<FileHeader> {
 public:
  HeaderList() = default;
  HeaderList(const HeaderList& other);
  HeaderList& operator=(const HeaderList&) = delete;

  void CopyFrom(const HeaderList& other);
  // A copy of the predefined header of that kind (and tag name), else a new
  // one of width 120, inserted first or appended.
  FileHeader* AddHeader(uint8_t kind, const char* tag_name, uint16_t tag_kind, bool at_front);
  bool HasHeader(uint8_t kind, const char* tag_name) const;
  void CycleSort(int32_t index);
  FileHeader* SortHeader() const;
  FileHeader* FindSizeHeader() const;
  uint8_t ReadFolderSizes() const;
  // The size format of the Size column, 0 without one.
  uint8_t SizeFormat() const;
  void RemoveHeader(FileHeader* header);

  // 'Fhea' form: "Fhea", version 1, count, then the 'Head' chunks.
  void Write(PBuffer& buffer) const;
  int32_t Read(PBuffer& buffer);
  int32_t FlattenedSize() const;
};

// The first tag column named "Path" becomes the built-in Path column.
FileHeader* PathTagColumnToPathColumn(HeaderList& list);

// Program-wide default column widths; the application measures them from the
// user-interface font at start.
struct ColumnWidths {
  int32_t name = 120;
  int32_t size = 80;
  int32_t date = 120;
  int32_t type = 120;
  int32_t attributes = 120;
  int32_t info = 120;
  int32_t content = 320;
  int32_t small = 80;
};
ColumnWidths& DefaultColumnWidths();

// The predefined headers new columns are copied from, and the default tag
// columns. Filled on the window threads at start; read there afterwards.
HeaderList& PredefinedHeaders();
HeaderList& DefaultTagColumns();
void BuildDefaultHeaders();
void BuildDefaultTagColumns();
void SetPredefinedHeader(const FileHeader& header);
FileHeader* FindPredefinedHeader(uint8_t kind, const char* tag_name);

// Default column sets of the list kinds; each fills an empty list.
void DefaultColumnsGeneral(HeaderList& list);
void DefaultColumnsFolders(HeaderList& list);
void DefaultColumnsSpecialFolders(HeaderList& list);
void DefaultColumnsLastClosed(HeaderList& list);
void DefaultColumnsDrives(HeaderList& list);
void DefaultColumnsRecycleBin(HeaderList& list);
void DefaultColumnsFavourites(HeaderList& list);
void DefaultColumnsExtended(HeaderList& list);
