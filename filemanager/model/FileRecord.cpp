#include "filemanager/model/FileRecord.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "framework/app/PClock.h"
#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"

namespace {
constexpr uint32_t kTagsChunk = ChunkTag("TAGS");

bool IsSpecialLocation(const PString& path) {
  return path == "#drives" || path == "#favourite" || path == "#lastclosed" || path == "#system" ||
         path == "#search";
}

// The length byte of a stored text: strlen + 1, or 0 when the text is too
// long for a byte (the reader then looks for the NUL).
uint8_t LengthByte(size_t length) {
  return length + 1 > 255 ? 0 : uint8_t(length + 1);
}

// A stored text at p with its length byte already read: the position after
// it, or null when its NUL is not inside [p, end).
const uint8_t* SkipText(const uint8_t* p, const uint8_t* end, uint8_t length_byte) {
  if (p > end) return nullptr;
  size_t room = size_t(end - p);
  if (length_byte != 0) {
    // The writer counts the text and its NUL: a NUL anywhere else means the
    // length byte or the text is damaged.
    if (length_byte > room || memchr(p, 0, length_byte) != p + length_byte - 1) return nullptr;
    return p + length_byte;
  }
  const void* nul = memchr(p, 0, room);
  return nul ? static_cast<const uint8_t*>(nul) + 1 : nullptr;
}

bool IsContent(const FileTag* tag) {
  return strcmp(tag->name, "Content") == 0;
}

bool MatchesExtracted(const FileTag* tag, bool metadata, bool content) {
  if (!(tag->kind & kTagExtracted)) return false;
  return IsContent(tag) ? content : metadata;
}

bool IsVisible(const FileTag* tag) {
  return !(tag->kind & (kTagExtracted | kTagInternal)) && tag->name[0] != '_';
}

bool IsExtracted(const FileTag* tag) {
  return (tag->kind & (kTagExtracted | kTagInternal)) == kTagExtracted;
}
}  // namespace

namespace {

// A one-to-one mix of 64 bits (the finaliser of splitmix64): neighbouring
// inode numbers and birth times spread over the whole range.
constexpr uint64_t kMixFirst = 0xBF58476D1CE4E5B9ull;
constexpr uint64_t kMixSecond = 0x94D049BB133111EBull;
uint64_t Mix(uint64_t x) {
  x = (x ^ (x >> 30)) * kMixFirst;
  x = (x ^ (x >> 27)) * kMixSecond;
  return x ^ (x >> 31);
}

// 2024-01-01 UTC in system time, and a stamp's step (an eighth of a second).
constexpr int64_t kSeenEpoch = kUnixEpochIn1601 + 1704067200LL * 1000000LL;
constexpr int64_t kSeenStep = 125000;

}  // namespace

uint64_t FileIdentity(uint64_t inode, bool has_birth, int64_t birth_seconds,
                      uint32_t birth_nanoseconds) {
  if (inode == 0) return 0;
  if (!has_birth) {
    const uint64_t identity = Mix(inode) & ~uint64_t(1);
    return identity != 0 ? identity : 2;
  }
  const uint64_t born = uint64_t(birth_seconds) * 1000000000ull + birth_nanoseconds;
  return Mix(inode ^ Mix(born)) | 1;
}

uint32_t SeenStamp(int64_t system_time) {
  if (system_time <= kSeenEpoch) return 1;
  const int64_t steps = (system_time - kSeenEpoch) / kSeenStep + 1;
  return steps >= int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(steps);
}

int64_t SeenTime(uint32_t stamp) {
  return kSeenEpoch + (int64_t(stamp) - 1) * kSeenStep;
}

// A folder.dat read builds one record per file: keep them within 232 bytes.
// The file's identity and when it was last seen took the 8 bytes beyond
// 224; the heap hands out 240-byte blocks for both sizes.
static_assert(sizeof(void*) != 8 || sizeof(FileRecord) <= 232, "a record grew");

FileRecord::FileRecord(RecordFolder* folder_, const char* name_) : name(name_), folder(folder_) {}

FileRecord::~FileRecord() {
  {
    FileTagLocker lock;
    for (int32_t i = 0; i < CountItems(); i++) ItemAt(i)->ReleaseStorage();
    MakeEmpty();
  }
  if (rare_) {
    for (int32_t i = 0; i < rare_->cells.CountItems(); i++) free(rare_->cells.ItemAt(i));
    if (custom_icon && rare_->icon_deleter) rare_->icon_deleter(custom_icon);
    delete rare_;
  }
}

FileRecord::Rare* FileRecord::GetRare() {
  if (!rare_) rare_ = new Rare;
  return rare_;
}

void FileRecord::operator delete(FileRecord* record, std::destroying_delete_t) {
  const bool in_pool = record->in_pool_;
  record->~FileRecord();
  if (!in_pool) ::operator delete(static_cast<void*>(record));
}

void FileRecord::SetCustomIcon(FileIcon* icon, void (*deleter)(FileIcon*)) {
  // The rare part is made under the tag lock, as a save's changes make it.
  FileTagLocker lock;
  if (custom_icon && rare_ && rare_->icon_deleter && custom_icon != icon)
    rare_->icon_deleter(custom_icon);
  custom_icon = icon;
  if (deleter || rare_) GetRare()->icon_deleter = deleter;
}

void FileRecord::NoteGeneration(uint32_t file_generation) {
  FileTagLocker lock;
  Rare* rare = GetRare();
  rare->generation_of = identity.load(std::memory_order_relaxed);
  rare->generation = file_generation;
}

bool FileRecord::KnownGeneration(uint32_t* file_generation) const {
  FileTagLocker lock;
  const uint64_t file = identity.load(std::memory_order_relaxed);
  if (!rare_ || file == 0 || rare_->generation_of != file) return false;
  *file_generation = rare_->generation;
  return true;
}

void FileRecord::ForgetGeneration() {
  FileTagLocker lock;
  if (rare_) rare_->generation_of = 0;
}

bool FileRecord::SameBytesAs(const FileRecord& other) const {
  const int32_t size = FlattenedSize();
  if (size != other.FlattenedSize()) return false;
  PBuffer first(size), second(size);
  WriteTags(first);
  other.WriteTags(second);
  return first.Position() == second.Position() &&
         memcmp(first.Data(), second.Data(), size_t(first.Position())) == 0;
}

void FileRecord::MarkChanged() {
  FileTagLocker lock;
  changed = true;
  if (folder) folder->RecordChanged();
}

void FileRecord::MarkItemChanged(const char* tag_name, bool cached) {
  FileTagLocker lock;
  NoteItemChangedLocked(tag_name, cached);
  MarkChanged();
}

void FileRecord::NoteItemChangedLocked(const char* tag_name, bool cached) {
  // A listing extracts values for every file: one bit for them, not a
  // list of names per record.
  if (cached) {
    cached_changed = true;
    return;
  }
  std::vector<PString>& tags = GetRare()->changed_tags;
  if (std::find(tags.begin(), tags.end(), tag_name) == tags.end()) tags.emplace_back(tag_name);
}

void FileRecord::MarkWholeChanged() {
  FileTagLocker lock;
  whole_changed = true;
  MarkChanged();
}

const std::vector<PString>* FileRecord::ChangedTags() const {
  return rare_ && !rare_->changed_tags.empty() ? &rare_->changed_tags : nullptr;
}

FileRecord::Changes FileRecord::TakeChanges() {
  Changes taken;
  taken.changed = changed;
  taken.whole = whole_changed;
  taken.cached = cached_changed;
  // The names' memory goes with them; the rare part stays (a window
  // thread may be setting the record's icon in it).
  if (rare_) taken.tags.swap(rare_->changed_tags);
  changed = false;
  whole_changed = false;
  cached_changed = false;
  return taken;
}

void FileRecord::GiveBackChanges(Changes&& earlier) {
  if (!earlier.changed) return;
  changed = true;
  whole_changed = whole_changed || earlier.whole;
  cached_changed = cached_changed || earlier.cached;
  if (earlier.tags.empty()) return;
  std::vector<PString>& tags = GetRare()->changed_tags;
  for (PString& name : earlier.tags)
    if (std::find(tags.begin(), tags.end(), name) == tags.end()) tags.push_back(std::move(name));
}

PString FileRecord::CurrentName() const {
  FileTagLocker lock;
  return name;
}

PString FileRecord::GetPath(const FileEntry* entry) const {
  // The watcher's thread renames records under the tag lock while a view
  // asks for their paths.
  FileTagLocker lock;
  if (!folder) return name;
  PString path = folder->FolderPath();
  if (IsSpecialLocation(path)) {
    if (entry && entry->extra_path) return PString(entry->extra_path);
    FileTag* tag = FindTagLocked("Path");
    if (tag && tag->Type() == kTagText) return PString(tag->value.text);
    return name;
  }
  // Paths here are POSIX paths: the folder and the name join with '/'.
  if (path.Length() && (path.LastChar() == '/' || path.LastChar() == '\\')) return path + name;
  return path + "/" + name;
}

void* FileRecord::NewCell() {
  if (folder) return folder->AllocateTagCell();
  void* cell = malloc(sizeof(FileTag));
  if (!cell) return nullptr;
  GetRare()->cells.AddItem(cell);
  return cell;
}

FileTag* FileRecord::FindTagLocked(const char* tag_name) const {
  if (!tag_name) return nullptr;
  for (int32_t i = 0; i < CountItems(); i++) {
    FileTag* tag = ItemAt(i);
    if (strcmp(tag->name, tag_name) == 0) return tag;
  }
  return nullptr;
}

FileTag* FileRecord::AddTagLocked(const char* tag_name, uint16_t kind) {
  auto* tag = static_cast<FileTag*>(NewCell());
  tag->record = this;
  tag->name = strdup(tag_name ? tag_name : "");
  tag->value.bits = 0;
  tag->kind = uint16_t(kind | kTagNameOwned);
  AddItem(tag);
  return tag;
}

FileTag* FileRecord::FindTag(const char* tag_name) const {
  FileTagLocker lock;
  return FindTagLocked(tag_name);
}

FileTag* FileRecord::GetOrAddTag(const FileHeader& header) {
  return GetOrAddTag(header.tag_name, header.tag_kind);
}

FileTag* FileRecord::GetOrAddTag(const char* tag_name, uint16_t kind) {
  FileTagLocker lock;
  if (FileTag* tag = FindTagLocked(tag_name)) return tag;
  FileTag* tag = AddTagLocked(tag_name, uint16_t(kind & ~kTagValueOwned));
  // A text starts as the shared empty text and a blob as an empty block, so
  // that every tag can be shown and written.
  tag->ReleaseValue();
  return tag;
}

FileTag* FileRecord::SetStringTag(const char* tag_name, uint16_t bits, const char* text) {
  FileTagLocker lock;
  FileTag* tag = FindTagLocked(tag_name);
  if (tag) {
    if (tag->Type() != kTagText) return nullptr;
    tag->ReleaseValue();
    tag->kind = uint16_t((((bits | (tag->kind & kTagOwnershipBits)) & 0xFFF1) | kTagText) &
                         ~kTagValueOwned);
  } else {
    tag = AddTagLocked(tag_name, uint16_t((bits & 0xFFF1 & ~kTagOwnershipBits) | kTagText));
  }
  if (text) {
    tag->value.text = strdup(text);
    tag->kind |= kTagValueOwned;
  } else {
    tag->value.text = kSharedEmptyText;
  }
  MarkItemChanged(tag->name, (tag->kind & kTagExtracted) != 0);
  return tag;
}

FileTag* FileRecord::SetIntTag(const char* tag_name, uint16_t bits, int64_t v) {
  FileTagLocker lock;
  FileTag* tag = FindTagLocked(tag_name);
  if (tag) {
    // A text or blob turned into a number gives its storage back first.
    tag->ReleaseValue();
    tag->kind =
        uint16_t((((bits | (tag->kind & kTagOwnershipBits)) & 0xFFF2) | kTagInt) & ~kTagValueOwned);
  } else {
    tag = AddTagLocked(tag_name, uint16_t((bits & 0xFFF2 & ~kTagOwnershipBits) | kTagInt));
  }
  tag->value.integer = v;
  MarkItemChanged(tag->name, (tag->kind & kTagExtracted) != 0);
  return tag;
}

FileTag* FileRecord::SetDoubleTag(const char* tag_name, uint16_t bits, double v) {
  FileTagLocker lock;
  FileTag* tag = FindTagLocked(tag_name);
  if (tag) {
    tag->ReleaseValue();
    tag->kind = uint16_t((((bits | (tag->kind & kTagOwnershipBits)) & 0xFFF3) | kTagDouble) &
                         ~kTagValueOwned);
  } else {
    tag = AddTagLocked(tag_name, uint16_t((bits & 0xFFF3 & ~kTagOwnershipBits) | kTagDouble));
  }
  tag->value.real = v;
  MarkItemChanged(tag->name, (tag->kind & kTagExtracted) != 0);
  return tag;
}

FileTag* FileRecord::SetBlobTag(const char* tag_name, uint16_t bits, const void* data_,
                                int32_t length) {
  if (!data_ || length <= 0) return nullptr;
  FileTagLocker lock;
  FileTag* tag = FindTagLocked(tag_name);
  if (tag) {
    if (tag->Type() != kTagBlob) return nullptr;
    tag->ReleaseValue();
    tag->kind = uint16_t((tag->kind & ~kTagStale) | kTagValueOwned);
  } else {
    tag = AddTagLocked(tag_name, uint16_t((bits & ~kTagTypeMask) | 0x3004));
  }
  auto* block = static_cast<uint8_t*>(malloc(size_t(length) + 4));
  memcpy(block, &length, 4);
  memcpy(block + 4, data_, size_t(length));
  tag->value.blob = block;
  MarkItemChanged(tag->name, (tag->kind & kTagExtracted) != 0);
  return tag;
}

int32_t FileRecord::WriteThrough(FileTag* tag, Store store, int64_t i, double d, const char* text,
                                 bool* found_writer) {
  if (!tag) return -1;
  PString tag_name;
  int32_t type;
  {
    FileTagLocker lock;
    tag_name = tag->name;
    type = tag->Type();
  }
  // A number goes only into a number tag and a text only into a text tag:
  // anything else would leave a value its kind word misreads.
  const bool number_tag = type == kTagInt || type == kTagDouble;
  if (store == Store::kText ? type != kTagText : !number_tag) return -1;
  // The writer touches the file and may take long: it runs without the tag
  // lock, and the tag is changed only once it has agreed.
  TagWriterFunction writer = folder ? folder->FindTagWriter(name.Text()) : nullptr;
  if (found_writer) *found_writer = writer != nullptr;
  if (writer) {
    MetadataItem item;
    if (store == Store::kInt)
      item.SetInteger(tag_name.Text(), i, 2);
    else if (store == Store::kDouble)
      item.SetDouble(tag_name.Text(), d, 3);
    else
      item.SetStringRef(tag_name.Text(), text ? text : "", 0);
    int32_t result = writer(GetPath().Text(), &item);
    if (result != 0 && result != kTagWriterNotHandled) return -1;
  }
  FileTagLocker lock;
  if (store == Store::kText) {
    if (tag->Type() != kTagText) return -1;
    tag->ReleaseValue();
    tag->value.text = strdup(text ? text : "");
    tag->kind |= kTagValueOwned;
  } else if (tag->Type() == kTagInt) {
    tag->value.integer = store == Store::kInt ? i : TagIntegerFromReal(d);
  } else if (tag->Type() == kTagDouble) {
    tag->value.real = store == Store::kInt ? double(i) : d;
  } else {
    return -1;
  }
  // The user's edit, whatever kind of tag it went into.
  MarkItemChanged(tag->name, false);
  return 0;
}

int32_t FileRecord::WriteTagInt(FileTag* tag, int64_t v, bool* found_writer) {
  return WriteThrough(tag, Store::kInt, v, 0, nullptr, found_writer);
}

int32_t FileRecord::WriteTagDouble(FileTag* tag, double v, bool* found_writer) {
  return WriteThrough(tag, Store::kDouble, 0, v, nullptr, found_writer);
}

int32_t FileRecord::WriteTagString(FileTag* tag, const char* text, bool* found_writer) {
  return WriteThrough(tag, Store::kText, 0, 0, text, found_writer);
}

void FileRecord::RemoveTag(const char* tag_name) {
  FileTagLocker lock;
  FileTag* tag = FindTagLocked(tag_name);
  if (!tag) return;
  RemoveItemAt(IndexOf(tag));
  // Saved with the folder like any other change, or the tag comes back.
  MarkItemChanged(tag->name, false);
  tag->ReleaseStorage();
}

void FileRecord::RemoveTagPointer(FileTag* tag) {
  FileTagLocker lock;
  int32_t index = IndexOf(tag);
  if (index < 0) return;
  RemoveItemAt(index);
  MarkItemChanged(tag->name, false);
  tag->ReleaseStorage();
}

void FileRecord::ReleaseAllLocked() {
  for (int32_t i = 0; i < CountItems(); i++) ItemAt(i)->ReleaseStorage();
  MakeEmpty();
}

void FileRecord::ClearTags(bool all) {
  if (!all) {
    ClearExtractedTags(true, true);
    return;
  }
  FileTagLocker lock;
  for (int32_t i = 0; i < CountItems(); i++)
    NoteItemChangedLocked(ItemAt(i)->name, (ItemAt(i)->kind & kTagExtracted) != 0);
  ReleaseAllLocked();
  MarkChanged();
}

void FileRecord::ClearExtractedTags(bool metadata, bool content) {
  FileTagLocker lock;
  for (int32_t i = CountItems() - 1; i >= 0; i--) {
    FileTag* tag = ItemAt(i);
    if (MatchesExtracted(tag, metadata, content)) {
      RemoveItemAt(i);
      NoteItemChangedLocked(tag->name, true);
      tag->ReleaseStorage();
    }
  }
  MarkChanged();
}

void FileRecord::MarkExtractedTagsStale(bool metadata, bool content) {
  FileTagLocker lock;
  for (int32_t i = 0; i < CountItems(); i++) {
    FileTag* tag = ItemAt(i);
    if (tag->name[0] != '_' && MatchesExtracted(tag, metadata, content)) {
      tag->kind |= kTagStale;
      NoteItemChangedLocked(tag->name, true);
    }
  }
  MarkChanged();
}

int32_t FileRecord::CountVisibleTags() const {
  FileTagLocker lock;
  return CountIf(IsVisible);
}

FileTag* FileRecord::VisibleTagAt(int32_t n) const {
  FileTagLocker lock;
  for (int32_t i = 0; i < CountItems(); i++)
    if (IsVisible(ItemAt(i)) && n-- == 0) return ItemAt(i);
  return nullptr;
}

int32_t FileRecord::CountExtractedTags() const {
  FileTagLocker lock;
  return CountIf(IsExtracted);
}

FileTag* FileRecord::ExtractedTagAt(int32_t n) const {
  FileTagLocker lock;
  for (int32_t i = 0; i < CountItems(); i++)
    if (IsExtracted(ItemAt(i)) && n-- == 0) return ItemAt(i);
  return nullptr;
}

// ---- 'TAGS' chunk ----

int32_t FileRecord::FlattenedSize() const {
  FileTagLocker lock;
  if (CountItems() == 0) return 8;
  int32_t size = 8 + name.Length() + 16;
  for (int32_t i = 0; i < CountItems(); i++) {
    const FileTag* tag = ItemAt(i);
    size += 1 + int32_t(strlen(tag->name)) + 1 + 2;
    if (tag->Type() == kTagText)
      size += int32_t(strlen(tag->value.text ? tag->value.text : "")) + 2;
    else if (tag->Type() == kTagBlob)
      size += tag->BlobLength() + 4;
    else
      size += 8;
  }
  return size;
}

void FileRecord::WriteTags(PBuffer& buffer) const {
  FileTagLocker lock;
  const int32_t start = buffer.Position();
  buffer.WriteUInt32(kTagsChunk);
  buffer.WriteInt32(0);
  if (CountItems() == 0) return;
  buffer.WriteUInt8(LengthByte(size_t(name.Length())));
  buffer.WriteText(name.Text());
  buffer.WriteUInt64(recorded_size);
  buffer.WriteUInt32(recorded_modified);
  buffer.WriteInt16(int16_t(CountItems()));
  for (int32_t i = 0; i < CountItems(); i++) {
    const FileTag* tag = ItemAt(i);
    buffer.WriteUInt8(LengthByte(strlen(tag->name)));
    buffer.WriteText(tag->name);
    buffer.WriteUInt16(tag->kind);
    if (tag->Type() == kTagText) {
      const char* text = tag->value.text ? tag->value.text : "";
      buffer.WriteUInt8(LengthByte(strlen(text)));
      buffer.WriteText(text);
    } else if (tag->Type() == kTagBlob) {
      int32_t n = tag->BlobLength();
      buffer.WriteInt32(n);
      if (n) buffer.WriteBytes(tag->value.blob + 4, n);
    } else {
      buffer.WriteUInt64(tag->value.bits);
    }
  }
  const int32_t end = buffer.Position();
  buffer.SetPosition(start + 4);
  buffer.WriteInt32(end - start - 8);
  buffer.SetPosition(end);
}

const uint8_t* FileRecord::ParseTags(FileRecord* into, const uint8_t* p, const uint8_t* end,
                                     int32_t count) {
  // A list that outgrows its inline room would otherwise take a heap array
  // of a hundred and more places: a kilobyte, faulted in fresh, for each
  // record of nine tags in a large folder.
  if (into && count > 0 && into->CountItems() + count > kInlineItems)
    into->EnsureCapacity(into->CountItems() + count);
  for (int32_t i = 0; i < count; i++) {
    if (p >= end) return nullptr;
    const uint8_t* tag_name = p + 1;
    p = SkipText(tag_name, end, p[0]);
    if (!p || end - p < 2) return nullptr;
    uint16_t kind;
    memcpy(&kind, p, 2);
    p += 2;
    FileTag* tag = nullptr;
    if (into) {
      // Name and value point into the kept bytes, so the tag owns neither.
      tag = static_cast<FileTag*>(into->NewCell());
      tag->record = into;
      tag->name = reinterpret_cast<const char*>(tag_name);
      tag->kind = uint16_t(kind & 0xCFFF);
      into->AddItem(tag);
    }
    switch (kind & kTagTypeMask) {
      case kTagText: {
        if (p >= end) return nullptr;
        const uint8_t* text = p + 1;
        p = SkipText(text, end, p[0]);
        if (!p) return nullptr;
        if (tag) tag->value.text = reinterpret_cast<const char*>(text);
        break;
      }
      case kTagBlob: {
        if (end - p < 4) return nullptr;
        int32_t n;
        memcpy(&n, p, 4);
        if (n < 0 || n > end - p - 4) return nullptr;
        if (tag) tag->value.blob = p;
        p += 4 + n;
        break;
      }
      default:
        if (end - p < 8) return nullptr;
        if (tag) memcpy(&tag->value.bits, p, 8);
        p += 8;
        break;
    }
  }
  return p;
}

int32_t FileRecord::ReadTagList(const uint8_t* p, int32_t available, int32_t count) {
  if (!p || available < 0) return -1;
  const uint8_t* end = p + available;
  if (!ParseTags(nullptr, p, end, count)) return -1;
  return int32_t(ParseTags(this, p, end, count) - p);
}

int32_t FileRecord::ChunkSize(const uint8_t* p, int32_t available) {
  if (!p || available < 8 || memcmp(p, "TAGS", 4) != 0) return -1;
  int32_t length;
  memcpy(&length, p + 4, 4);
  // The body must lie inside what the caller holds; a negative length is no
  // chunk this model writes.
  if (length < 0 || length > available - 8) return -1;
  if (length == 0) return 8;
  const uint8_t* end = p + 8 + length;
  const uint8_t* q = SkipText(p + 9, end, p[8]);
  if (!q || end - q < 14) return -1;
  int16_t count;
  memcpy(&count, q + 12, 2);
  // The tags must fill the body exactly: a length or count that disagrees
  // with what the body holds is damage, and reading on from either would
  // start the next record in the wrong place.
  if (count < 0 || ParseTags(nullptr, q + 14, end, count) != end) return -1;
  return length + 8;
}

int32_t FileRecord::ReadTags(const uint8_t* p, int32_t available) {
  ReleaseAllLocked();
  const int32_t size = ChunkSize(p, available);
  if (size < 0) return -1;
  data = p;
  if (size == 8) return 8;
  const uint8_t* end = p + size;
  const uint8_t* q = SkipText(p + 9, end, p[8]);
  int16_t count;
  memcpy(&count, q + 12, 2);
  name.SetTo(reinterpret_cast<const char*>(p + 9));
  memcpy(&recorded_size, q, 8);
  memcpy(&recorded_modified, q + 8, 4);
  ParseTags(this, q + 14, end, count);
  return size;
}
