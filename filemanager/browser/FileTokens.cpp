/*
 * Turns a template token into display text for one file entry. Install registers the static Token,
 * which builds a short-lived provider around the caller's entry and header and asks GetToken.
 * Fixed names are tried first, then the name is looked up among the entry's tags. Both tag paths
 * read the record under a FileTagLocker.
 */
#include "filemanager/browser/FileTokens.h"

#include <strings.h>

#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileInfoText.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/FileTag.h"
#include "filemanager/model/PackedDate.h"
#include "filemanager/model/SizeText.h"
#include "filemanager/model/TextTemplate.h"

namespace {

constexpr int32_t kTagListValueLength = 80;

bool Is(const char* token, const char* name) {
  return strcasecmp(token, name) == 0;
}

}  // namespace

// Without a record the result is empty, never "N/A", whatever quiet_ says. A limit of 0 lists
// every eligible tag.
PString FileTokenProvider::TagList(int32_t limit) const {
  PString text;
  const FileRecord* record = entry_.record;
  if (!record) return text;
  int32_t written = 0, counted = 0;
  {
    FileTagLocker lock;
    for (int32_t i = 0; i < record->CountItems(); i++) {
      const FileTag* tag = record->ItemAt(i);
      // Skipped before counting, so these tags never show up in the "other metadata" number.
      if (!tag || tag->name[0] == '_' || tag->Type() == kTagBlob) continue;
      counted++;
      // Goes on instead of stopping, because the closing note needs the full count.
      if (limit > 0 && written >= limit) continue;
      text.AppendText(tag->name);
      text.AppendText(": ");
      text.Append(tag->FormatValue(header_, kTagListValueLength));
      text.AppendText("|");
      written++;
    }
  }
  if (text.Length() > 0 && text.LastChar() == '|') text.RemoveLast(1);
  // With limit 10 and 13 eligible tags, ten are written and the text ends in "||+ 3 other
  // metadata".
  if (limit > 0 && written < counted)
    text.Append(FormatString("||+ %d other metadata", counted - written));
  return text;
}

PString FileTokenProvider::GetToken(const char* token) const {
  const FileHeader* h = header_;
  auto size_text = [h](uint64_t value) {
    return h ? FormatFileSize(value, h->size_format, h->use_commas, h->bytes_suffix)
             : FormatFileSize(value, 0, kUseGlobalSetting, kUseGlobalSetting);
  };
  auto count_text = [](uint64_t count) {
    // Tested before the cached bit is masked off, since the marker is compared as a whole value.
    if (count == kSizeNotCounted) return PString("...");
    return FormatString("%llu", (unsigned long long)(count & ~kSizeCachedBit));
  };
  auto date_text = [h](uint32_t packed) {
    // Read once so the day and minute differences share the same moment.
    const uint32_t now = GetPackedLocalTime();
    return FormatFileDate(packed, int16_t(PackedDaysBetween(now, packed)),
                          int16_t(PackedMinutesBetween(now, packed)), h ? h->date_format : 0);
  };
  if (Is(token, "Name")) return PString(entry_.name);
  if (Is(token, "Type")) return PString(entry_.type_text);
  if (Is(token, "Attributes")) return FormatAttributeLetters(entry_.flags);
  if (Is(token, "Size")) return size_text(entry_.size);
  if (Is(token, "Files")) return count_text(entry_.file_count);
  if (Is(token, "Folders")) return count_text(entry_.folder_count);
  if (Is(token, "Size On Disk") || Is(token, "SizeOnDisk")) return size_text(entry_.size_on_disk);
  if (Is(token, "Modified")) return date_text(entry_.modified);
  if (Is(token, "Created")) return date_text(entry_.created);
  if (Is(token, "Accessed")) return date_text(entry_.accessed);
  if (Is(token, "All Tags") || Is(token, "AllTags")) return TagList(0);
  if (Is(token, "FileInfoPopupHelpTags")) return TagList(kPopupTagLimit);
  // A tag named like a fixed token, such as "Size", is never reached here. The lock outlives the
  // formatting of the value, as the tag still belongs to the record.
  if (entry_.record) {
    FileTagLocker lock;
    if (const FileTag* tag = entry_.record->FindTagLocked(token)) return tag->FormatValue(h, 0);
  }
  return PString(quiet_ ? "" : "N/A");
}

PString FileTokenProvider::Token(const char* token, const FileEntry& entry,
                                 const FileHeader* header, bool missing_empty) {
  return FileTokenProvider(entry, header, missing_empty).GetToken(token);
}

void FileTokenProvider::Install() {
  SetFileTokenFunction(&FileTokenProvider::Token);
}
