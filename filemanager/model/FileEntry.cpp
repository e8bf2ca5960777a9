#include "filemanager/model/FileEntry.h"

#include <strings.h>

#include <cstring>

#include "filemanager/model/FileRecord.h"
#include "filemanager/model/Folder.h"
#include "framework/support/FourCC.h"

size_t CopyUtf8Bounded(char* dst, size_t capacity, const char* src, size_t length) {
  if (capacity == 0) return 0;
  if (!src) length = 0;
  size_t n = length < capacity - 1 ? length : capacity - 1;
  if (n < length) {
    // Step back over continuation bytes to the start of the character that
    // would be cut, and drop it whole.
    size_t cut = n;
    while (cut > 0 && (uint8_t(src[cut]) & 0xC0) == 0x80) --cut;
    n = cut;
  }
  memcpy(dst, src, n);
  dst[n] = 0;
  return n;
}

size_t FileEntry::SetName(const char* text, size_t length) {
  return CopyUtf8Bounded(name, sizeof name, text, length);
}

size_t FileEntry::SetName(const char* text) {
  return SetName(text, text ? strlen(text) : 0);
}

size_t FileEntry::SetTypeText(const char* text) {
  return CopyUtf8Bounded(type_text, sizeof type_text, text, text ? strlen(text) : 0);
}

bool FileEntry::SetDisplayNameAndPath(const char* display, const char* path) {
  const size_t path_len = path ? strlen(path) : 0;
  // display + NUL + path + NUL must fit.
  if (path_len + 2 > sizeof name) return false;
  const size_t room = sizeof name - path_len - 1;  // for the display name and its NUL
  size_t kept = CopyUtf8Bounded(name, room, display, display ? strlen(display) : 0);
  memcpy(name + kept + 1, path, path_len);
  name[kept + 1 + path_len] = 0;
  return true;
}

const char* FileEntry::PathAfterName() const {
  size_t len = strnlen(name, sizeof name);
  if (len + 1 >= sizeof name) return "";
  return name + len + 1;
}

Folder* FileEntry::GetFolder() const {
  if (owner) return owner;
  // A record whose holder is not a folder of the store answers null.
  if (record && record->folder) return record->folder->StoreFolder();
  return nullptr;
}

void FileEntry::CopyListingFields(FileEntry* d, const FileEntry* s) {
  // The whole field: a drive's path follows its display name after a NUL.
  memcpy(d->name, s->name, sizeof d->name);
  d->name[sizeof d->name - 1] = 0;
  CopyUtf8Bounded(d->type_text, sizeof d->type_text, s->type_text,
                  strnlen(s->type_text, sizeof s->type_text));
  d->size = s->size;
  d->size_on_disk = s->size_on_disk;
  d->file_count = s->file_count;
  d->folder_count = s->folder_count;
  d->flags = s->flags;
  d->created = s->created;
  d->modified = s->modified;
  d->accessed = s->accessed;
  d->created_days = s->created_days;
  d->created_minutes = s->created_minutes;
  d->modified_days = s->modified_days;
  d->modified_minutes = s->modified_minutes;
  d->accessed_days = s->accessed_days;
  d->accessed_minutes = s->accessed_minutes;
}

bool IsExecutableName(const char* text) {
  if (!text) return false;
  size_t len = strlen(text);
  if (len < 4) return false;
  const char* ext = text + len - 4;
  return strcasecmp(ext, ".exe") == 0 || strcasecmp(ext, ".cmd") == 0 ||
         strcasecmp(ext, ".bat") == 0;
}

uint32_t FileKindCode(uint32_t flags, bool is_file) {
  if (flags & kEntryFolder) return FrameworkTag("fold");
  if (!(flags & kEntryDrive)) return is_file ? FrameworkTag("file") : 0;
  if (flags & kEntrySolidState) return FrameworkTag("ssdd");
  if (flags & kEntryRemovableDrive) return FrameworkTag("usbd");
  if (flags & kEntryFixedDrive) return FrameworkTag("hds2");
  if (flags & kEntryNetworkDrive) return FrameworkTag("netf");
  if (flags & kEntryCdRom) return FrameworkTag("disc");
  if (flags & kEntryRamDisk) return FrameworkTag("memo");
  return FrameworkTag("hds2");
}
