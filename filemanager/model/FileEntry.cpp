#include "filemanager/model/FileEntry.h"

#include <strings.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>

#include "filemanager/model/FileRecord.h"
#include "filemanager/model/Folder.h"
#include "framework/support/FourCC.h"

size_t Utf8FitLength(const char* src, size_t length, size_t capacity) {
  if (capacity == 0 || !src) return 0;
  size_t n = length < capacity - 1 ? length : capacity - 1;
  if (n < length) {
    // Step back over continuation bytes to the start of the character that
    // would be cut, and drop it whole.
    while (n > 0 && (uint8_t(src[n]) & 0xC0) == 0x80) --n;
  }
  return n;
}

size_t CopyUtf8Bounded(char* dst, size_t capacity, const char* src, size_t length) {
  if (capacity == 0) return 0;
  size_t n = Utf8FitLength(src, length, capacity);
  if (n) memcpy(dst, src, n);
  dst[n] = 0;
  return n;
}

// EntryName

namespace {
// Names whose bytes live on the heap, in every thread.
std::atomic<int64_t> heap_names{0};
}  // namespace

bool EntryName::AnyOnHeap() {
  return heap_names.load(std::memory_order_relaxed) != 0;
}

EntryName::EntryName(EntryName&& other) noexcept {
  memcpy(bytes_, other.bytes_, sizeof bytes_);
  memset(other.bytes_, 0, sizeof other.bytes_);
}

EntryName& EntryName::operator=(const EntryName& other) {
  if (this != &other) Assign(other.c_str(), other.size());
  return *this;
}

EntryName& EntryName::operator=(EntryName&& other) noexcept {
  if (this != &other) {
    Release();
    memcpy(bytes_, other.bytes_, sizeof bytes_);
    memset(other.bytes_, 0, sizeof other.bytes_);
  }
  return *this;
}

void EntryName::Release() noexcept {
  if (!OnHeap()) return;
  char* text;
  memcpy(&text, bytes_, sizeof text);
  ::operator delete(text);
  heap_names.fetch_sub(1, std::memory_order_relaxed);
  memset(bytes_, 0, sizeof bytes_);
}

void EntryName::Assign(const char* text, size_t length) {
  if (length <= kInlineBytes && !OnHeap()) {
    // The common case, in place: bytes past the NUL mean nothing.
    if (length) memmove(bytes_, text, length);
    bytes_[length] = 0;
    bytes_[kTagByte] = char(length);
    return;
  }
  // Built aside first: the text may be this name's own.
  char fresh[sizeof bytes_] = {};
  if (length <= kInlineBytes) {
    if (length) memcpy(fresh, text, length);
    fresh[kTagByte] = char(length);
  } else {
    char* heap = static_cast<char*>(::operator new(length + 1));
    heap_names.fetch_add(1, std::memory_order_relaxed);
    memcpy(heap, text, length);
    heap[length] = 0;
    const uint32_t stored = uint32_t(length);
    memcpy(fresh, &heap, sizeof heap);
    memcpy(fresh + sizeof heap, &stored, sizeof stored);
    fresh[kTagByte] = char(kHeapTag);
  }
  Release();
  memcpy(bytes_, fresh, sizeof bytes_);
}

// Type texts

namespace {

struct TypeTextTable {
  std::mutex mutex;
  std::unordered_set<std::string> texts;  // nodes never move: their texts are the handles
};

TypeTextTable& TypeTexts() {
  // Never destroyed: entries of static objects may still point into it at exit.
  static TypeTextTable* table = new TypeTextTable;
  return *table;
}

// The last texts a thread interned: a listing asks for the same few again and
// again, and this answers without the lock.
constexpr int kRecentTypeTexts = 8;
struct RecentTypeTexts {
  const char* text[kRecentTypeTexts] = {};
  size_t length[kRecentTypeTexts] = {};
  int next = 0;
};
thread_local RecentTypeTexts recent_type_texts;

}  // namespace

const char* InternTypeText(const char* text, size_t length) {
  if (!text) {
    text = "";
    length = 0;
  }
  RecentTypeTexts& recent = recent_type_texts;
  for (int i = 0; i < kRecentTypeTexts; ++i) {
    if (recent.text[i] && recent.length[i] == length && memcmp(recent.text[i], text, length) == 0)
      return recent.text[i];
  }
  TypeTextTable& table = TypeTexts();
  const char* interned;
  {
    std::lock_guard<std::mutex> lock(table.mutex);
    interned = table.texts.emplace(text, length).first->c_str();
  }
  recent.text[recent.next] = interned;
  recent.length[recent.next] = length;
  recent.next = (recent.next + 1) % kRecentTypeTexts;
  return interned;
}

// FileEntry

size_t FileEntry::SetName(const char* text, size_t length) {
  const size_t n = Utf8FitLength(text, length, kEntryNameSize);
  name.Assign(text, n);
  return n;
}

size_t FileEntry::SetName(const char* text) {
  return SetName(text, text ? strlen(text) : 0);
}

size_t FileEntry::SetTypeText(const char* text, size_t length) {
  const size_t n = Utf8FitLength(text, length, kEntryTypeSize);
  type_text.SetInterned(InternTypeText(text, n));
  return n;
}

size_t FileEntry::SetTypeText(const char* text) {
  return SetTypeText(text, text ? strlen(text) : 0);
}

bool FileEntry::SetDisplayNameAndPath(const char* display, const char* path) {
  const size_t path_len = path ? strlen(path) : 0;
  // display + NUL + path + NUL must fit.
  if (path_len + 2 > kEntryNameSize) return false;
  char joined[kEntryNameSize];
  const size_t room = kEntryNameSize - path_len - 1;  // for the display name and its NUL
  size_t kept = CopyUtf8Bounded(joined, room, display, display ? strlen(display) : 0);
  if (path_len) memcpy(joined + kept + 1, path, path_len);
  name.Assign(joined, kept + 1 + path_len);
  return true;
}

const char* FileEntry::PathAfterName() const {
  const char* text = name.c_str();
  size_t len = strlen(text);
  if (len >= name.size()) return "";
  return text + len + 1;
}

Folder* FileEntry::GetFolder() const {
  if (owner) return owner;
  // A record whose holder is not a folder of the store answers null.
  if (record && record->folder) return record->folder->StoreFolder();
  return nullptr;
}

void FileEntry::CopyListingFields(FileEntry* d, const FileEntry* s) {
  // The whole name: a drive's path follows its display name after a NUL.
  d->name = s->name;
  d->type_text = s->type_text;
  d->size = s->size;
  d->size_on_disk = s->size_on_disk;
  d->file_count = s->file_count;
  d->folder_count = s->folder_count;
  // A row's selection and cut mark are the list's, not the file's: a
  // listing read again (after a rename, say) keeps them.
  constexpr uint32_t kListStates = kEntrySelectedRow | kEntryCut;
  d->flags = (s->flags & ~kListStates) | (d->flags & kListStates);
  d->created = s->created;
  d->modified = s->modified;
  d->accessed = s->accessed;
  d->created_days = s->created_days;
  d->created_minutes = s->created_minutes;
  d->modified_days = s->modified_days;
  d->modified_minutes = s->modified_minutes;
  d->accessed_days = s->accessed_days;
  d->accessed_minutes = s->accessed_minutes;
  d->identity = s->identity;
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
