#pragma once

#include <cstdint>

#include "framework/support/FourCC.h"
#include "framework/support/PString.h"

class FileHeader;
class FileRecord;
struct FileEntry;

// The cell a column gives a row. Until the views of the cells exist, every
// kind also carries the text the row draws in its place.
enum class CellKind : int32_t {
  kText,        // no view: the text is the cell
  kDate,        // a date cell
  kTag,         // a tag cell
  kContent,     // the preview of the record's "Content" blob
  kInfo,        // an info cell
  kName,        // a name cell
  kSize,        // a size cell
  kFolderSize,  // a size cell in its folder flavour
  kAttributes,  // the attributes editor in its list-cell form
  kCount,       // a count cell
};

struct ColumnCell {
  CellKind kind = CellKind::kText;
  PString text;
};

// The cell of an entry for a column, by the column's kind.
ColumnCell MakeColumnCell(const FileEntry& entry, const FileHeader& header);

// Previews of a content blob, by its four-character code.
enum class PreviewKind : int32_t { kNone, kImage, kText, kAudio, kMidi };

constexpr uint32_t kBlobImageCode = FrameworkTag("ARGB");
constexpr uint32_t kBlobJpegCode = FrameworkTag("JPG ");
constexpr uint32_t kBlobRgbCode = FrameworkTag("RGB ");

// A content blob as a tag keeps it: an int32 byte count n, then n bytes that
// begin with the int32 code. `block_size` is what the block holds in all
// (prefix included). kNone unless the block has at least 8 bytes and the
// stored count holds the code and stays within the block.
PreviewKind ContentPreviewKind(const uint8_t* block, int32_t block_size);
// The preview of a record's tag of that name (looked up under the tag lock).
PreviewKind MakeContentPreview(FileRecord* record, const char* tag_name);
