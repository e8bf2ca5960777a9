/*
 * Implements the columns of a file listing: what each one shows, how it is sorted, filtered and
 * sized, and how a set of them is stored. A HeaderList holds FileHeader objects and writes them as
 * one chunk, a count followed by one nested chunk per column; reading takes the same fields in the
 * same order. Two process-wide lists supply defaults: AddHeader copies its model from the
 * predefined one when the column is known there. The Build functions fill those lists from the
 * default widths, so the widths have to be set before they run. The DefaultColumns functions
 * append ready-made sets to a list the caller passes in.
 */
#include "filemanager/model/FileHeader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "filemanager/model/detail/ChunkText.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/ModelSettings.h"
#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"

namespace {
constexpr uint32_t kHeadChunk = ChunkTag("Head");
constexpr uint32_t kFheaChunk = ChunkTag("Fhea");

// The kind alone identifies a column, except for tag columns, which must also agree in name. A
// list can therefore tell "Rating" from "Comment" although both are kHeaderTag. A null name
// compares as an empty one.
bool SameColumn(const FileHeader* h, uint8_t kind, const char* tag_name) {
  if (h->info_kind != kind) return false;
  return kind != kHeaderTag || strcmp(h->tag_name, tag_name ? tag_name : "") == 0;
}

// Reads a chunk's tag and version: false when no byte is left, the tag
// differs, nothing follows it, or the version is not 1.
bool ReadChunkStart(PBuffer& buffer, uint32_t tag) {
  if (buffer.Remaining() <= 0) return false;
  if (buffer.ReadUInt32() != tag) return false;
  if (buffer.Remaining() <= 0) return false;
  return buffer.ReadInt32() == 1;
}
}  // namespace

FileHeader::FileHeader() = default;

FileHeader::FileHeader(uint8_t kind, uint8_t sort_, int16_t width_, const char* tag_name_,
                       uint8_t justification_, uint8_t sub_format_, uint16_t tag_kind_)
    : info_kind(kind),
      sort(sort_),
      width(width_),
      tag_kind(tag_kind_),
      justification(justification_),
      sub_format(sub_format_) {
  SetTagName(tag_name_);
}

int32_t FileHeader::OverlayPosition() const {
  // NaN would pass through the clamp and has no defined conversion to an integer, so non-finite
  // values become 0 first. Infinity thus gives position 0, not the last one. Clamping before the
  // cast also keeps huge values within int32_t; fractions are dropped.
  const double stored = std::isfinite(low_real) ? low_real : 0;
  return int32_t(std::clamp(stored, 0.0, double(kOverlayPositions - 1)));
}

void FileHeader::SetTagName(const char* name) {
  size_t n = name ? strnlen(name, kHeaderTagNameSize - 1) : 0;
  // Clearing the whole array supplies the closing NUL and leaves nothing of a longer earlier name.
  // It happens before the copy, so `name` must not point into this header's own tag_name.
  memset(tag_name, 0, sizeof(tag_name));
  if (n) memcpy(tag_name, name, n);
}

void FileHeader::CopyFrom(const FileHeader& other) {
  if (this != &other) *this = other;
}

PString HeaderKindTitle(uint8_t kind, const char* tag_name) {
  switch (kind) {
    case kHeaderTag:
      // Only a null name falls back to "Tag". GetTitle passes the member array, which is never
      // null, so a tag column with an empty name gets an empty title.
      return tag_name ? PString(tag_name) : PString("Tag");
    case kHeaderContent:
      return "Content";
    case kHeaderInfo:
      return "Info";
    case kHeaderName:
      return "Name";
    case kHeaderSize:
      return "Size";
    case kHeaderType:
      return "Type";
    case kHeaderPath:
      return "Path";
    case kHeaderAttributes:
      return "Attributes";
    case kHeaderCreated:
      return "Created";
    case kHeaderModified:
      return "Modified";
    case kHeaderAccessed:
      return "Accessed";
    case kHeaderSizeOnDisk:
      return "Size On Disk";
    case kHeaderFiles:
      return "Files";
    case kHeaderFolders:
      return "Folders";
    default:
      return "Error";
  }
}

PString FileHeader::GetTitle() const {
  return HeaderKindTitle(info_kind, tag_name);
}

int32_t FileHeader::FilterUnit() const {
  switch (info_kind) {
    case kHeaderInfo:
    case kHeaderName:
    case kHeaderType:
    case kHeaderPath:
      return 1;
    case kHeaderSize:
    case kHeaderSizeOnDisk:
      return 0x20;
    case kHeaderCreated:
    case kHeaderModified:
    case kHeaderAccessed:
      return 0x30;
    case kHeaderFiles:
    case kHeaderFolders:
      return 0x10;
    case kHeaderTag:
      // The low four bits of tag_kind are the value type, and type 1 filters like the text
      // columns. Otherwise bits 4 to 9 are the unit: 0x8032 gives 0x30, the same as the built-in
      // date columns, and 0x8022 gives 0x20, the same as Size.
      return (tag_kind & 0xF) == 1 ? 1 : (tag_kind & 0x3F0);
    default:
      return 0;
  }
}

void FileHeader::UpdateRange(const TList<FileRecord>& records, int32_t change_count) {
  // The stamp is the only test for a stale range. The caller must pass a different change_count
  // once the records or their tags change, or the old range stays.
  if (range_stamp == change_count) return;
  range_stamp = change_count;
  // Both ends start at 0, so the range always includes zero: integer values 5 and 9 give 0..9, not
  // 5..9.
  range_min = range_max = 0;
  range_min_real = range_max_real = 0;
  const int32_t header_type = tag_kind & 0xF;
  // Held across the whole scan, because each tag is still read after FindTagLocked has returned
  // it.
  FileTagLocker lock;
  for (int32_t i = 0; i < records.CountItems(); i++) {
    const FileTag* tag = records.ItemAt(i)->FindTagLocked(tag_name);
    if (!tag) continue;
    int64_t iv;
    double dv;
    if (tag->Type() == 2) {
      iv = tag->value.integer;
      dv = double(iv);
    } else if (tag->Type() == 3) {
      dv = tag->value.real;
      iv = TagIntegerFromReal(dv);
    } else {
      continue;
    }
    // The column's own type picks the pair that is updated, whichever numeric type the tag has: an
    // integer tag of 7 counts as 7.0 in a real column. For a column of another type both pairs
    // stay 0.
    if (header_type == 2) {
      if (iv > range_max) range_max = iv;
      if (iv < range_min) range_min = iv;
    } else if (header_type == 3) {
      if (dv > range_max_real) range_max_real = dv;
      if (!(dv >= range_min_real)) range_min_real = dv;
    }
  }
}

int32_t FileHeader::FlattenedSize() const {
  // Must agree with Write. The fixed fields take 60 bytes: 8 for tag and version, 6 for kind,
  // sort, width and tag kind, 12 single-byte options, 1 for the filter flags, 32 for the four
  // bounds and 1 closing byte. One more byte for each of the three texts makes 63.
  return 63 + int32_t(strlen(tag_name)) + format.Length() + filter_text.Length();
}

void FileHeader::Write(PBuffer& buffer) const {
  // The order and width of these fields are the stored format: a change here needs the same change
  // in Read and FlattenedSize, and a new version number if older data is to be told apart. The
  // range found by UpdateRange is not stored.
  buffer.WriteUInt32(kHeadChunk);
  buffer.WriteInt32(1);
  buffer.WriteUInt8(info_kind);
  buffer.WriteUInt8(sort);
  buffer.WriteInt16(width);
  buffer.WriteUInt16(tag_kind);
  buffer.WriteText(tag_name);
  buffer.WriteUInt8(folders_placement);
  buffer.WriteUInt8(case_sensitive_sort);
  buffer.WriteUInt8(read_folder_sizes);
  buffer.WriteUInt8(hidden_files);
  buffer.WriteUInt8(system_files);
  buffer.WriteUInt8(display_icons);
  buffer.WriteUInt8(justification);
  buffer.WriteUInt8(sub_format);
  buffer.WriteUInt8(use_commas);
  buffer.WriteUInt8(bytes_suffix);
  buffer.WriteUInt8(date_format);
  buffer.WriteUInt8(size_format);
  buffer.WriteText(format.Text());
  buffer.WriteUInt8(filter_flags);
  buffer.WriteText(filter_text.Text());
  buffer.WriteUInt64(low);
  buffer.WriteUInt64(high);
  buffer.WriteDouble(low_real);
  buffer.WriteDouble(high_real);
  buffer.WriteUInt8(0);
}

int32_t FileHeader::Read(PBuffer& buffer) {
  // A wrong tag or version is refused before any field changes. Past this point the answer is 0,
  // so only the chunk's start decides success.
  if (!ReadChunkStart(buffer, kHeadChunk)) return -1;
  info_kind = buffer.ReadUInt8();
  sort = buffer.ReadUInt8();
  width = buffer.ReadInt16();
  tag_kind = buffer.ReadUInt16();
  memset(tag_name, 0, sizeof(tag_name));
  buffer.ReadString(tag_name, kHeaderTagNameSize);
  folders_placement = buffer.ReadUInt8();
  case_sensitive_sort = buffer.ReadUInt8();
  read_folder_sizes = buffer.ReadUInt8();
  hidden_files = buffer.ReadUInt8();
  system_files = buffer.ReadUInt8();
  display_icons = buffer.ReadUInt8();
  justification = buffer.ReadUInt8();
  sub_format = buffer.ReadUInt8();
  use_commas = buffer.ReadUInt8();
  bytes_suffix = buffer.ReadUInt8();
  date_format = buffer.ReadUInt8();
  size_format = buffer.ReadUInt8();
  ReadChunkText(buffer, format);
  filter_flags = buffer.ReadUInt8();
  ReadChunkText(buffer, filter_text);
  low = buffer.ReadUInt64();
  high = buffer.ReadUInt64();
  low_real = buffer.ReadDouble();
  high_real = buffer.ReadDouble();
  // The closing byte may be absent where the buffer ends right after the bounds.
  if (buffer.Remaining() > 0) buffer.ReadUInt8();
  return 0;
}

// ---- HeaderList ----

HeaderList::HeaderList(const HeaderList& other) : TOwnedList<FileHeader>() {
  // The base starts out empty and every column is cloned, so the two lists share no FileHeader.
  CopyFrom(other);
}

void HeaderList::CopyFrom(const HeaderList& other) {
  // Without this test, copying a list onto itself would empty it before anything was read.
  if (this == &other) return;
  MakeEmpty();
  for (int32_t i = 0; i < other.CountItems(); i++) AddItem(new FileHeader(*other.ItemAt(i)));
}

FileHeader* HeaderList::AddHeader(uint8_t kind, const char* tag_name, uint16_t tag_kind,
                                  bool at_front) {
  // When a predefined column matches, its copy brings its own settings and the tag_kind argument
  // is ignored. An unknown column starts unsorted, 120 wide. Nothing here checks whether the list
  // already has the column; HasHeader answers that.
  FileHeader* model = FindPredefinedHeader(kind, tag_name);
  FileHeader* header =
      model ? new FileHeader(*model) : new FileHeader(kind, 0, 120, tag_name, 1, 0, tag_kind);
  if (at_front)
    AddItem(header, 0);
  else
    AddItem(header);
  return header;
}

bool HeaderList::HasHeader(uint8_t kind, const char* tag_name) const {
  return FindIf([&](const FileHeader* h) { return SameColumn(h, kind, tag_name); }) != nullptr;
}

void HeaderList::CycleSort(int32_t index) {
  // A negative index clears sorting altogether. Otherwise a column goes 0, 1, 2, 1, 2 and so on:
  // repeated calls reverse the order but never return it to unsorted.
  if (index < 0) {
    ForEach([](FileHeader* h) { h->sort = 0; });
    return;
  }
  FileHeader* header = ItemAt(index);
  if (!header) return;
  if (header->sort == 0) {
    // Clears the previous sort column, keeping at most one sorted, as SortHeader returns just the
    // first it finds. This has to come before the new state is set, since it resets this header
    // too.
    ForEach([](FileHeader* h) { h->sort = 0; });
    header->sort = 1;
  } else if (header->sort == 1) {
    header->sort = 2;
  } else if (header->sort == 2) {
    header->sort = 1;
  }
}

FileHeader* HeaderList::SortHeader() const {
  return FindIf([](const FileHeader* h) { return h->sort != 0; });
}

FileHeader* HeaderList::FindSizeHeader() const {
  return FindIf([](const FileHeader* h) { return h->info_kind == kHeaderSize; });
}

uint8_t HeaderList::ReadFolderSizes() const {
  const FileHeader* size = FindSizeHeader();
  if (!size) return 0;
  // Bit 0x80 means the column has no choice of its own and follows the model setting; the lower
  // bits are then ignored. Without a Size column the answer is 0.
  if (size->read_folder_sizes & 0x80) return GetModelSettings().ReadFoldersSizes() ? 1 : 0;
  return size->read_folder_sizes;
}

uint8_t HeaderList::SizeFormat() const {
  const FileHeader* size = FindSizeHeader();
  return size ? size->size_format : 0;
}

void HeaderList::RemoveHeader(FileHeader* header) {
  // Compares addresses, not kinds, so another column of the same kind and name stays.
  if (header) RemoveIf([header](const FileHeader* h) { return h == header; });
}

int32_t HeaderList::FlattenedSize() const {
  // Tag, version and count, 4 bytes each. A list with just a "Comment" column whose format and
  // filter are empty takes 12 + 63 + 7 = 82 bytes.
  int32_t size = 12;
  for (int32_t i = 0; i < CountItems(); i++) size += ItemAt(i)->FlattenedSize();
  return size;
}

void HeaderList::Write(PBuffer& buffer) const {
  buffer.WriteUInt32(kFheaChunk);
  buffer.WriteInt32(1);
  buffer.WriteInt32(CountItems());
  for (int32_t i = 0; i < CountItems(); i++) ItemAt(i)->Write(buffer);
}

int32_t HeaderList::Read(PBuffer& buffer) {
  // A wrong start leaves the list as it was. After that the old columns are gone, and a failure
  // part way returns -1 with the columns read so far still in the list.
  if (!ReadChunkStart(buffer, kFheaChunk)) return -1;
  MakeEmpty();
  if (buffer.Remaining() <= 0) return 0;
  const int32_t count = buffer.ReadInt32();
  for (int32_t i = 0; i < count; i++) {
    auto* header = new FileHeader();
    // Also ends the loop when the count exceeds the columns present, as a column's read fails once
    // no bytes remain.
    if (header->Read(buffer) != 0) {
      // Not in the list yet, so nothing else would free it.
      delete header;
      return -1;
    }
    AddItem(header);
  }
  return 0;
}

FileHeader* PathTagColumnToPathColumn(HeaderList& list) {
  FileHeader* header = list.FindIf([](const FileHeader* h) {
    return h->info_kind == kHeaderTag && strcmp(h->tag_name, "Path") == 0;
  });
  if (!header) return nullptr;
  // Changes the first such column in place, keeping its position, width and sort state. The tag
  // name stays behind but no longer matters to SameColumn or the title, which use it for tag
  // columns only.
  header->info_kind = kHeaderPath;
  header->justification = 0;
  return header;
}

// ---- Predefined headers and default column sets ----

ColumnWidths& DefaultColumnWidths() {
  // Widths are copied into columns as these are built, so a later change affects only columns
  // created afterwards.
  static ColumnWidths widths;
  return widths;
}

HeaderList& PredefinedHeaders() {
  // Allocated once and never destroyed, so it stays usable while static objects are torn down at
  // exit. It is empty until BuildDefaultHeaders runs, and AddHeader uses its fallback until then.
  static HeaderList* list = new HeaderList();
  return *list;
}

HeaderList& DefaultTagColumns() {
  static HeaderList* list = new HeaderList();
  return *list;
}

namespace {
// Unlike AddHeader, this ignores the predefined columns. The width is an int32_t so that callers
// can pass products such as 2 * w.name, but the result must fit in an int16_t. The returned
// pointer lets callers set options that have no parameter here.
FileHeader* Add(HeaderList& list, uint8_t kind, uint8_t sort, int32_t width,
                const char* tag_name = nullptr, uint8_t justification = 0, uint8_t sub_format = 0,
                uint16_t tag_kind = 0) {
  auto* header =
      new FileHeader(kind, sort, int16_t(width), tag_name, justification, sub_format, tag_kind);
  list.AddItem(header);
  return header;
}

void AddDefaultTagColumns(HeaderList& list) {
  const ColumnWidths& w = DefaultColumnWidths();
  // The last digit of the tag kind is the value type: 1 makes Comment filter as text, while 2
  // makes UpdateRange keep an integer range for Rating and Enabled.
  Add(list, kHeaderTag, 0, w.type, "Comment", 0, 0, 0x1);
  Add(list, kHeaderTag, 0, w.small, "Rating", 0, 0, 0x322);
  Add(list, kHeaderTag, 0, w.small, "Enabled", 2, 0, 0x332);
}
}  // namespace

void BuildDefaultHeaders() {
  // Appends without emptying the list first, so a second call would add every column again.
  HeaderList& list = PredefinedHeaders();
  const ColumnWidths& w = DefaultColumnWidths();
  Add(list, kHeaderName, 1, w.name, nullptr, 0, 1);
  Add(list, kHeaderPath, 0, w.name);
  Add(list, kHeaderSize, 0, w.size, nullptr, 1, 2);
  Add(list, kHeaderCreated, 0, w.date, nullptr, 0, 2);
  Add(list, kHeaderModified, 0, w.date, nullptr, 0, 2);
  Add(list, kHeaderAccessed, 0, w.date, nullptr, 0, 2);
  Add(list, kHeaderAttributes, 0, w.attributes);
  Add(list, kHeaderType, 0, w.type);
  Add(list, kHeaderInfo, 0, w.info);
  Add(list, kHeaderContent, 0, w.content);
  Add(list, kHeaderSizeOnDisk, 0, w.size, nullptr, 1, 2);
  Add(list, kHeaderFiles, 0, w.size, nullptr, 1, 2);
  Add(list, kHeaderFolders, 0, w.size, nullptr, 1, 2);
  AddDefaultTagColumns(list);
}

void BuildDefaultTagColumns() {
  AddDefaultTagColumns(DefaultTagColumns());
}

FileHeader* FindPredefinedHeader(uint8_t kind, const char* tag_name) {
  // The result points into the shared list: changing it changes what AddHeader copies from then
  // on. Null when no column matches.
  return PredefinedHeaders().FindIf(
      [&](const FileHeader* h) { return SameColumn(h, kind, tag_name); });
}

void SetPredefinedHeader(const FileHeader& header) {
  // Overwriting in place keeps the column's position and any pointer to it valid; an unknown
  // column is added at the end.
  if (FileHeader* existing = FindPredefinedHeader(header.info_kind, header.tag_name))
    existing->CopyFrom(header);
  else
    PredefinedHeaders().AddItem(new FileHeader(header));
}

void DefaultColumnsGeneral(HeaderList& list) {
  const ColumnWidths& w = DefaultColumnWidths();
  Add(list, kHeaderName, 1, w.name);
  Add(list, kHeaderSize, 0, w.size, nullptr, 1, 2);
  Add(list, kHeaderModified, 0, w.date, nullptr, 0, 2);
  Add(list, kHeaderType, 0, w.type);
}

void DefaultColumnsFolders(HeaderList& list) {
  const ColumnWidths& w = DefaultColumnWidths();
  FileHeader* name = Add(list, kHeaderName, 1, w.name);
  name->hidden_files = 2;
  name->system_files = 2;
  // An explicit value without bit 0x80, so ReadFolderSizes answers 1 here whatever the model
  // setting says.
  Add(list, kHeaderSize, 0, w.size, nullptr, 1, 2)->read_folder_sizes = 1;
  Add(list, kHeaderInfo, 0, w.date);
  Add(list, kHeaderFiles, 0, w.date / 2, nullptr, 0, 3);
  Add(list, kHeaderFolders, 0, w.date / 2, nullptr, 0, 3);
  Add(list, kHeaderType, 0, w.type);
}

void DefaultColumnsSpecialFolders(HeaderList& list) {
  const ColumnWidths& w = DefaultColumnWidths();
  Add(list, kHeaderName, 1, w.name);
  Add(list, kHeaderPath, 0, 2 * w.name);
  Add(list, kHeaderTag, 0, w.name, "ID", 0, 0, 0x8001);
}

void DefaultColumnsLastClosed(HeaderList& list) {
  // No column of this set is sorted, so SortHeader returns null for it.
  Add(list, kHeaderPath, 0, 2 * DefaultColumnWidths().name);
}

void DefaultColumnsDrives(HeaderList& list) {
  const ColumnWidths& w = DefaultColumnWidths();
  Add(list, kHeaderName, 1, w.name);
  Add(list, kHeaderSize, 0, w.size, nullptr, 1, 1);
  Add(list, kHeaderTag, 0, w.size, "Free Space", 1, 1, 0x8022);
  Add(list, kHeaderTag, 0, w.size, "Used Space", 1, 1, 0x8022);
  Add(list, kHeaderPath, 0, 2 * w.name);
  Add(list, kHeaderType, 0, w.type);
}

void DefaultColumnsRecycleBin(HeaderList& list) {
  const ColumnWidths& w = DefaultColumnWidths();
  Add(list, kHeaderName, 0, w.name);
  // This set is sorted by Location instead of Name. Its kind, 0x8051, ends in 1, so it filters as
  // text despite the higher bits.
  Add(list, kHeaderTag, 1, w.name, "Location", 0, 0, 0x8051);
  Add(list, kHeaderTag, 0, w.date, "Date Deleted", 0, 0, 0x8032);
  Add(list, kHeaderSize, 0, w.size, nullptr, 1, 2);
  Add(list, kHeaderType, 0, w.type);
  Add(list, kHeaderModified, 0, w.date, nullptr, 0, 2);
  Add(list, kHeaderCreated, 0, w.date, nullptr, 0, 2);
  Add(list, kHeaderAccessed, 0, w.date, nullptr, 0, 2);
}

void DefaultColumnsFavourites(HeaderList& list) {
  Add(list, kHeaderPath, 0, 2 * DefaultColumnWidths().name);
}

void DefaultColumnsExtended(HeaderList& list) {
  const ColumnWidths& w = DefaultColumnWidths();
  FileHeader* name = Add(list, kHeaderName, 1, w.name);
  name->hidden_files = 2;
  name->system_files = 2;
  Add(list, kHeaderPath, 0, 2 * w.name);
  // An explicit 0 also overrides the model setting: folder sizes are not read for this set.
  Add(list, kHeaderSize, 0, w.size, nullptr, 1, 2)->read_folder_sizes = 0;
  Add(list, kHeaderFiles, 0, w.date / 2, nullptr, 0, 3);
  Add(list, kHeaderFolders, 0, w.date / 2, nullptr, 0, 3);
  Add(list, kHeaderType, 0, w.type);
  Add(list, kHeaderModified, 0, w.date, nullptr, 0, 2);
  Add(list, kHeaderCreated, 0, w.date, nullptr, 0, 2);
  Add(list, kHeaderAccessed, 0, w.date, nullptr, 0, 2);
}
