/*
 * Builds what one column shows for one listing entry: a kind, which says how the cell is to be
 * treated, and its text. MakeColumnCell switches on the header's column kind and formats the
 * matching field, or looks up a tag on the entry's record. The content column instead asks
 * MakeContentPreview, which fetches a blob tag under the tag lock and lets ContentPreviewKind
 * classify its leading bytes. An entry without a record still gets a cell, only with no tag text
 * or preview.
 */
#include "filemanager/browser/detail/ColumnCells.h"

#include <cstring>

#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/FileTag.h"
#include "filemanager/model/SizeText.h"

namespace {

PString SizeText(uint64_t size, const FileHeader& header) {
  return FormatFileSize(size, header.size_format, header.use_commas, header.bytes_suffix);
}

}  // namespace

ColumnCell MakeColumnCell(const FileEntry& entry, const FileHeader& header) {
  ColumnCell cell;
  const bool folder_like = (entry.flags & (kEntryFolder | kEntryDrive)) != 0;
  // An entry whose status is still to be read shows its name alone.
  if ((entry.flags & kEntryStatusPending) && header.info_kind != kHeaderName) return cell;
  switch (header.info_kind) {
    case kHeaderTag: {
      const int32_t kind = header.tag_kind;
      // Both tests must hold for a date: an integer tag with another unit stays a plain tag cell.
      cell.kind = (kind & kTagTypeMask) == kTagInt && (kind & kTagUnitMask) == kUnitDate
                      ? CellKind::kDate
                      : CellKind::kTag;
      if (entry.record) {
        // FindTagLocked needs the lock held by its caller, and the lock also covers FormatValue,
        // since the tag pointer is used until the text is built.
        FileTagLocker lock;
        if (FileTag* tag = entry.record->FindTagLocked(header.tag_name))
          cell.text = tag->FormatValue(&header, 80);
      }
      break;
    }
    case kHeaderContent:
      // No lock is taken here because MakeContentPreview takes it itself.
      cell.kind = entry.record && MakeContentPreview(entry.record, "Content") != PreviewKind::kNone
                      ? CellKind::kContent
                      : CellKind::kText;
      break;
    case kHeaderInfo:
      cell.kind = CellKind::kInfo;
      break;
    case kHeaderName:
      cell.kind = CellKind::kName;
      cell.text = entry.name;
      break;
    case kHeaderSize:
      cell.kind = folder_like ? CellKind::kFolderSize : CellKind::kSize;
      cell.text = SizeText(entry.size, header);
      break;
    case kHeaderSizeOnDisk:
      cell.kind = folder_like ? CellKind::kFolderSize : CellKind::kSize;
      cell.text = SizeText(entry.size_on_disk, header);
      break;
    case kHeaderType:
      cell.text = entry.type_text;
      break;
    case kHeaderPath:
      cell.text = entry.extra_path ? entry.extra_path : "";
      break;
    case kHeaderAttributes:
      cell.kind = CellKind::kAttributes;
      break;
    case kHeaderCreated:
      cell.kind = CellKind::kDate;
      cell.text = FormatFileDate(entry.created, entry.created_days, entry.created_minutes,
                                 header.date_format);
      break;
    case kHeaderModified:
      cell.kind = CellKind::kDate;
      cell.text = FormatFileDate(entry.modified, entry.modified_days, entry.modified_minutes,
                                 header.date_format);
      break;
    case kHeaderAccessed:
      cell.kind = CellKind::kDate;
      cell.text = FormatFileDate(entry.accessed, entry.accessed_days, entry.accessed_minutes,
                                 header.date_format);
      break;
    case kHeaderFiles:
      cell.kind = CellKind::kCount;
      // Only the value 1 asks for commas here, while SizeText hands the header's setting on
      // unchanged.
      cell.text = FormatCount(entry.file_count, header.use_commas == 1);
      break;
    case kHeaderFolders:
      cell.kind = CellKind::kCount;
      cell.text = FormatCount(entry.folder_count, header.use_commas == 1);
      break;
    default:
      break;
  }
  return cell;
}

PreviewKind ContentPreviewKind(const uint8_t* block, int32_t block_size) {
  if (!block || block_size < 8) return PreviewKind::kNone;
  int32_t stored = 0;
  uint32_t code = 0;
  memcpy(&stored, block, 4);
  // The count must cover at least the four-byte code and must fit behind its own four bytes. With
  // a block of 20 bytes, counts 4 to 16 pass, while 3 and 17 give kNone. The test on the block
  // size above keeps both memcpy reads inside the block.
  if (stored < 4 || stored > block_size - 4) return PreviewKind::kNone;
  memcpy(&code, block + 4, 4);
  if (code == kBlobImageCode || code == kBlobJpegCode || code == kBlobRgbCode)
    return PreviewKind::kImage;
  if (code == FrameworkTag("ASCI") || code == FrameworkTag("UTF8")) return PreviewKind::kText;
  if (code == FrameworkTag("PCME") || code == FrameworkTag("PCMM") || code == FrameworkTag("PCMW"))
    return PreviewKind::kAudio;
  if (code == FrameworkTag("MIDI")) return PreviewKind::kMidi;
  return PreviewKind::kNone;
}

PreviewKind MakeContentPreview(FileRecord* record, const char* tag_name) {
  if (!record || !tag_name) return PreviewKind::kNone;
  // The lock stays until the return value is worked out, so the blob cannot be read after its
  // release.
  FileTagLocker lock;
  FileTag* tag = record->FindTagLocked(tag_name);
  if (!tag || tag->Type() != kTagBlob || !tag->value.blob) return PreviewKind::kNone;
  // The block holds the count and the bytes it counts.
  return ContentPreviewKind(tag->value.blob, 4 + tag->BlobLength());
}
