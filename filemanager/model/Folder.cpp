#include "filemanager/model/Folder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileEntryArray.h"
#include "filemanager/model/FolderStore.h"
#include "framework/app/PClock.h"
#include "framework/app/PParallel.h"
#include "framework/storage/PBuffer.h"
#include "framework/storage/PChunkPool.h"
#include "framework/support/FourCC.h"
#include "framework/support/PStringPool.h"
#include "platform/FileAccess.h"
#include "platform/TemporaryFiles.h"

namespace {

constexpr uint32_t kFoldChunk = ChunkTag("FOLD");
constexpr uint32_t kTagCellSize = 32;
constexpr uint32_t kTagBytesPerRecord = 320;
constexpr uint32_t kTagPoolGrowth = 32000;
// The smallest 'TAGS' chunk is 8 bytes: a count beyond remaining / 8 cannot
// be honest, and sizing the pool by it would let a file ask for gigabytes.
constexpr int64_t kSmallestChunk = 8;
// A chunk whose record is kept holds a name and at least one tag: header 8,
// name 2, size, date and count 14, tag 5.
constexpr int64_t kSmallestKeptChunk = 29;
// First blocks are sized from the file; past this they grow block by block.
constexpr int64_t kLargestFirstBlock = int64_t(1) << 30;

}  // namespace

FolderSettings& DefaultFolderSettings() {
  static FolderSettings settings;
  return settings;
}

void SetDefaultFolderSettings(const FolderSettings& settings) {
  DefaultFolderSettings().CopyFrom(settings);
}

Folder::Folder(const char* folder_path, FolderStore* owner)
    : path(folder_path), settings(DefaultFolderSettings()), store(owner) {}

Folder::~Folder() {
  {
    FileTagLocker lock;
    records_.MakeEmpty();
    detached_records_.MakeEmpty();
  }
  FreeNameIndex();
  delete data_;
  delete string_pool_;
  delete tag_pool_;
}

void Folder::Release() {
  if (--reference_count == 0) delete this;
}

bool Folder::IsDriveLikeLocation() const {
  return path == "#drives" || path == "#favourite" || path == "#lastclosed";
}

namespace {

// Listings of at least twice this many entries make their records on
// several threads.
constexpr size_t kRecordsPerPart = 8192;
constexpr int32_t kMaxRecordParts = 4;

// FNV-1a over the name's bytes, with the length. (A word-at-a-time hash was
// tried: as fast to make, but lookups of a listing's names in a large
// folder ran 2.5 times slower with it.)
uint64_t NameHash(const char* name, size_t* length) {
  uint64_t h = 14695981039346656037ull;
  const char* p = name;
  for (; *p; p++) h = (h ^ uint8_t(*p)) * 1099511628211ull;
  *length = size_t(p - name);
  return h ^ (h >> 29);
}

uint64_t NameHash(const PString& name) {
  size_t length;
  return NameHash(name.Text(), &length);
}

}  // namespace

void Folder::FreeNameIndex() {
  platform::FreeBlock(by_name_, slots_ * sizeof(NameSlot));
  by_name_ = nullptr;
  slots_ = 0;
  indexed_ = 0;
}

void Folder::GrowNameIndex(size_t at_least, int32_t indexed_records) {
  at_least = std::max(at_least, size_t(indexed_records));
  size_t size = 16;
  while (size < at_least * 2) size *= 2;
  if (size <= slots_) return;
  // The slots keep only half of each hash: the others are taken again from
  // the names. A read sizes the table once, up front, so this runs only as
  // single records are added, at doubling sizes.
  FreeNameIndex();
  by_name_ = static_cast<NameSlot*>(platform::AllocateZeroedBlock(size * sizeof(NameSlot)));
  if (!by_name_) throw std::bad_alloc();
  slots_ = size;
  for (int32_t i = 0; i < indexed_records; i++) {
    IndexRecord(i, NameHash(records_.ItemAt(i)->name));
  }
}

void Folder::IndexRecord(int32_t number, uint64_t hash) {
  if ((indexed_ + 1) * 2 > slots_) GrowNameIndex(indexed_ + 1, number);
  const size_t mask = slots_ - 1;
  const uint32_t check = uint32_t(hash >> 32);
  for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
    NameSlot& slot = by_name_[i];
    if (slot.number == 0) {
      slot = NameSlot{check, uint32_t(number) + 1};
      indexed_++;
      return;
    }
    // The first record of a name stays the one found. The records are read
    // only when the checks agree: the list is not touched per insertion.
    if (slot.check == check &&
        records_.ItemAt(int32_t(slot.number - 1))->name == records_.ItemAt(number)->name)
      return;
  }
}

void Folder::RebuildNameIndex() {
  FreeNameIndex();
  GrowNameIndex(size_t(records_.CountItems()), records_.CountItems());
}

FileRecord* Folder::FindRecord(const char* name) {
  if (!name) return nullptr;
  // The list and its index change under the tag lock while a save on another
  // window's thread walks them under it.
  FileTagLocker lock;
  if (slots_ != 0) {
    size_t length;
    const uint64_t hash = NameHash(name, &length);
    const size_t mask = slots_ - 1;
    const uint32_t check = uint32_t(hash >> 32);
    for (size_t i = size_t(hash) & mask; by_name_[i].number; i = (i + 1) & mask) {
      const NameSlot& slot = by_name_[i];
      if (slot.check != check) continue;
      FileRecord* record = records_.ItemAt(int32_t(slot.number - 1));
      if (size_t(record->name.Length()) == length && memcmp(record->name.Text(), name, length) == 0)
        return record;
    }
  }
  if (!IsDriveLikeLocation() || name[0] == 0 || name[1] != ':') return nullptr;
  for (int32_t i = 0; i < records_.CountItems(); i++) {
    FileRecord* record = records_.ItemAt(i);
    FileTag* tag = record->FindTagLocked("Path");
    if (tag && tag->Type() == kTagText && tag->value.text && strcmp(tag->value.text, name) == 0)
      return record;
  }
  return nullptr;
}

FileRecord* Folder::AddRecord(const char* name, FileRecord* record) {
  if (!record) record = new FileRecord(this, name);
  FileTagLocker lock;
  record->name.SetTo(name);
  record->folder = this;
  records_.AddItem(record);
  size_t length;
  IndexRecord(records_.CountItems() - 1, NameHash(name, &length));
  return record;
}

bool IsFolderDataTemporary(const char* name) {
  std::string target;
  // Cheap for the names of a large listing: nearly none begins so.
  return name && name[0] == '.' &&
         strncmp(name + 1, kFolderDataLeaf, sizeof kFolderDataLeaf - 1) == 0 &&
         platform::IsReplacingTemporaryLeaf(name, &target) && target == kFolderDataLeaf;
}

void Folder::AddListingRecords(FileEntryArray& entries) {
  const int32_t count = entries.CountItems();
  if (count <= 0) return;
  // The records of a large listing are made on a few threads: the
  // allocations and the first writes into them take most of the time. They
  // are nobody else's until listed and indexed here, in the entries' order.
  // From the heap, not a pool of fresh pages: a first visit would pay a
  // page fault per few records before the rows are shown.
  std::vector<FileRecord*> made(static_cast<size_t>(count), nullptr);
  std::vector<uint64_t> made_hashes(static_cast<size_t>(count));
  FileEntry* items = entries.Items();
  const uint32_t seen = SeenStamp(CurrentClock().SystemTime());
  RunInParts(size_t(count), ParallelParts(size_t(count), kRecordsPerPart, kMaxRecordParts),
             [&](size_t from, size_t to) {
               for (size_t i = from; i < to; i++) {
                 FileEntry& entry = items[i];
                 // A pending entry's zero size and date are no file's.
                 if (entry.flags & (kEntryGone | kEntryStatusPending)) continue;
                 if (IsFolderDataTemporary(entry.name)) continue;
                 auto* record = new FileRecord(this, entry.name);
                 record->recorded_size = entry.size;
                 record->recorded_modified = entry.modified;
                 record->SetFile(entry.identity, seen);
                 size_t length;
                 made_hashes[i] = NameHash(entry.name, &length);
                 made[i] = record;
                 entry.record = record;
               }
             });
  FileTagLocker lock;
  records_.EnsureCapacity(records_.CountItems() + count);
  const int32_t first_new = records_.CountItems();
  NameHashes hashes;
  hashes.reserve(size_t(count));
  for (size_t i = 0; i < made.size(); i++) {
    if (!made[i]) continue;
    records_.AddItem(made[i]);
    hashes.push_back(made_hashes[i]);
  }
  IndexNewRecords(first_new, hashes);
}

FileRecord* Folder::CheckRecord(const char* name, uint64_t size, uint32_t modified, bool* stale) {
  FileRecord* record = FindRecord(name);
  bool out_of_date = true;
  if (record) {
    {
      // A worker notes what it extracted from under the same lock.
      FileTagLocker lock;
      out_of_date = record->recorded_size != size || record->recorded_modified != modified;
    }
    if (!out_of_date && store) {
      auto tag_value = [record](const char* tag_name) -> int64_t {
        FileTagLocker lock;
        FileTag* tag = record->FindTagLocked(tag_name);
        return tag && tag->Type() == kTagInt ? tag->value.integer : 0;
      };
      out_of_date = store->ExtractorSignature(record, true) != tag_value("_Vm") ||
                    store->ExtractorSignature(record, false) != tag_value("_Vc");
    }
  }
  if (stale) *stale = out_of_date;
  return record;
}

void Folder::ClearTags(bool all) {
  FileTagLocker lock;
  for (int32_t i = 0; i < records_.CountItems(); i++) records_.ItemAt(i)->ClearTags(all);
}

void Folder::RemoveRecords(const TList<char>& names) {
  FileTagLocker lock;
  records_.RemoveIf([this, &names](FileRecord* record) {
    for (int32_t i = 0; i < names.CountItems(); i++)
      if (record->name == names.ItemAt(i)) {
        dropped_names.push_back(record->name);
        return true;
      }
    return false;
  });
  RebuildNameIndex();
}

void Folder::UnindexRecord(int32_t number) {
  if (slots_ == 0) return;
  const size_t mask = slots_ - 1;
  auto home_of = [this, mask](const NameSlot& slot) {
    return size_t(NameHash(records_.ItemAt(int32_t(slot.number - 1))->name)) & mask;
  };
  size_t hole = size_t(NameHash(records_.ItemAt(number)->name)) & mask;
  while (by_name_[hole].number != 0 && by_name_[hole].number != uint32_t(number) + 1)
    hole = (hole + 1) & mask;
  if (by_name_[hole].number == 0) return;  // a later record of a name: never indexed
  // Linear probing: the slots after the hole move back into it when their
  // home does not lie between the hole and them.
  for (size_t next = (hole + 1) & mask; by_name_[next].number != 0; next = (next + 1) & mask) {
    const size_t home = home_of(by_name_[next]);
    const bool stays = hole < next ? (home > hole && home <= next) : (home > hole || home <= next);
    if (stays) continue;
    by_name_[hole] = by_name_[next];
    hole = next;
  }
  by_name_[hole] = NameSlot{0, 0};
  indexed_--;
}

bool Folder::RenameRecord(const char* old_name, const char* new_name) {
  if (!old_name || !new_name) return false;
  FileTagLocker lock;
  FileRecord* record = FindRecord(old_name);
  if (!record || record->name != old_name) return false;
  if (strcmp(old_name, new_name) == 0) return true;
  if (FileRecord* before = FindRecord(new_name); before && before->name == new_name)
    DetachRecordLocked(before);
  dropped_names.emplace_back(old_name);
  const int32_t number = records_.IndexOf(record);
  UnindexRecord(number);
  record->name.SetTo(new_name);
  // A growing table indexes again only the records before the one given.
  if ((indexed_ + 1) * 2 > slots_)
    RebuildNameIndex();
  else
    IndexRecord(number, NameHash(record->name));
  // A later record of the old name (two records of one name come only from
  // damaged data) is found from now on.
  for (int32_t i = number + 1; i < records_.CountItems(); i++)
    if (records_.ItemAt(i)->name == old_name) {
      RebuildNameIndex();
      break;
    }
  // Under its new name the record is this process's whole: another copy of
  // that name belongs to the file that was there before.
  record->MarkWholeChanged();
  return true;
}

namespace {

// Appends copies of `from`'s tags to `into` (or of one tag): the copies own
// what they hold, as the source's bytes belong to its folder. Under the tag
// lock.
void CopyTagLocked(FileRecord* into, const FileTag& tag) {
  FileTag* copy = into->AddTagLocked(tag.name, uint16_t(tag.kind & ~kTagOwnershipBits));
  if (tag.Type() == kTagText) {
    copy->value.text = strdup(tag.value.text ? tag.value.text : "");
    copy->kind |= kTagValueOwned;
  } else if (tag.Type() == kTagBlob) {
    const int32_t n = tag.BlobLength();
    auto* block = static_cast<uint8_t*>(malloc(size_t(n) + 4));
    memcpy(block, &n, 4);
    if (n) memcpy(block + 4, tag.value.blob + 4, size_t(n));
    copy->value.blob = block;
    copy->kind |= kTagValueOwned;
  } else {
    copy->value.bits = tag.value.bits;
  }
}

void CopyTagsLocked(FileRecord* into, const FileRecord& from) {
  into->recorded_size = from.recorded_size;
  into->recorded_modified = from.recorded_modified;
  for (int32_t i = 0; i < from.CountItems(); i++) CopyTagLocked(into, *from.ItemAt(i));
}

}  // namespace

FileRecord* Folder::AdoptRecordCopy(const char* name, const FileRecord& from) {
  FileTagLocker lock;
  if (FileRecord* before = FindRecord(name); before && before->name == name)
    DetachRecordLocked(before);
  auto* record = new FileRecord(this, name);
  CopyTagsLocked(record, from);
  AddRecord(name, record);
  record->MarkWholeChanged();
  return record;
}

FileRecord* Folder::AddRecordCopy(const char* name, const FileRecord& from) {
  FileTagLocker lock;
  auto* record = new FileRecord(this, name);
  CopyTagsLocked(record, from);
  AddRecord(name, record);
  return record;
}

void Folder::TakeRecordContent(FileRecord* record, const FileRecord& from) {
  FileTagLocker lock;
  FileRecord::Changes kept = record->TakeChanges();
  record->ClearTags(true);
  CopyTagsLocked(record, from);
  record->TakeChanges();
  record->GiveBackChanges(std::move(kept));
  change_count++;
}

void Folder::MergeRecordChanges(FileRecord* record, const FileRecord& theirs) {
  FileTagLocker lock;
  FileRecord merged(nullptr, record->name.Text());
  CopyTagsLocked(&merged, theirs);
  if (record->cached_changed) {
    // This process's extraction of the file in place of theirs, with the
    // size and date it was made from; their tags stay, also against an
    // extracted value of the same name.
    for (int32_t i = merged.CountItems() - 1; i >= 0; i--) {
      FileTag* tag = merged.ItemAt(i);
      if (!(tag->kind & kTagExtracted)) continue;
      merged.RemoveItemAt(i);
      tag->ReleaseStorage();
    }
    for (int32_t i = 0; i < record->CountItems(); i++) {
      const FileTag* tag = record->ItemAt(i);
      if ((tag->kind & kTagExtracted) && !merged.FindTagLocked(tag->name))
        CopyTagLocked(&merged, *tag);
    }
    merged.recorded_size = record->recorded_size;
    merged.recorded_modified = record->recorded_modified;
  }
  if (const std::vector<PString>* names = record->ChangedTags()) {
    for (const PString& name : *names) {
      FileTag* there = merged.FindTagLocked(name.Text());
      const FileTag* here = record->FindTagLocked(name.Text());
      const int32_t at = there ? merged.IndexOf(there) : merged.CountItems();
      if (there) {
        merged.RemoveItemAt(at);
        there->ReleaseStorage();
      }
      if (here) {
        CopyTagLocked(&merged, *here);
        // In the place of the tag it replaces.
        merged.AddItem(merged.RemoveItemAt(merged.CountItems() - 1), at);
      }
    }
  }
  // Nothing of theirs to take: the record's tags stay the ones a window
  // may be showing or editing.
  if (!record->SameBytesAs(merged)) TakeRecordContent(record, merged);
}

void Folder::DetachRecordQuietly(FileRecord* record) {
  FileTagLocker lock;
  DetachRecordLocked(record, false);
}

void Folder::MarkAllRecordsChanged() {
  FileTagLocker lock;
  for (int32_t i = 0; i < records_.CountItems(); i++) {
    records_.ItemAt(i)->changed = true;
    records_.ItemAt(i)->whole_changed = true;
  }
  dirty = 1;
}

void Folder::MarkAllItemsChanged() {
  FileTagLocker lock;
  for (int32_t i = 0; i < records_.CountItems(); i++) {
    FileRecord* record = records_.ItemAt(i);
    for (int32_t t = 0; t < record->CountItems(); t++)
      record->MarkItemChanged(record->ItemAt(t)->name,
                              (record->ItemAt(t)->kind & kTagExtracted) != 0);
  }
  dirty = 1;
}

int32_t Folder::NumberOfLocked(const FileRecord* record) const {
  // Through the name index: many detaches from a large folder (another
  // program moving its files away) would each search the list.
  if (slots_ != 0) {
    const uint64_t hash = NameHash(record->name);
    const size_t mask = slots_ - 1;
    const uint32_t check = uint32_t(hash >> 32);
    for (size_t i = size_t(hash) & mask; by_name_[i].number; i = (i + 1) & mask)
      if (by_name_[i].check == check && records_.ItemAt(int32_t(by_name_[i].number - 1)) == record)
        return int32_t(by_name_[i].number - 1);
  }
  return records_.IndexOf(record);
}

void Folder::DetachRecordLocked(FileRecord* record, bool remember) {
  const int32_t number = NumberOfLocked(record);
  if (number < 0) return;
  if (remember) dropped_names.push_back(record->name);
  // The last record takes the place: only its slot in the name index
  // changes, where taking one out of the middle would renumber every
  // record after it (many deletes in a large folder would each index it
  // all again).
  const int32_t last = records_.CountItems() - 1;
  UnindexRecord(number);
  FileRecord* moved = number != last ? records_.ItemAt(last) : nullptr;
  if (moved) UnindexRecord(last);
  records_.SwapItems(number, last);
  records_.SetOwnsItems(false);
  records_.RemoveItemAt(last);
  records_.SetOwnsItems(true);
  detached_records_.AddItem(record);
  if (moved) {
    if ((indexed_ + 1) * 2 > slots_)
      RebuildNameIndex();
    else
      IndexRecord(number, NameHash(moved->name));
  }
  // Another record of the detached name (two come only from damaged data,
  // and only they are left out of the index) is found from now on.
  if (indexed_ < size_t(records_.CountItems()))
    for (int32_t i = 0; i < records_.CountItems(); i++)
      if (records_.ItemAt(i)->name == record->name) {
        RebuildNameIndex();
        break;
      }
  RecordChanged();
}

void Folder::DetachRecord(FileRecord* record) {
  FileTagLocker lock;
  DetachRecordLocked(record);
}

PChunkPool* Folder::GetTagPool() {
  if (!tag_pool_) {
    uint64_t first = uint64_t(records_.CountItems()) * kTagBytesPerRecord;
    tag_pool_ =
        new PChunkPool(uint32_t(std::min<uint64_t>(first, kLargestFirstBlock)), kTagPoolGrowth);
  }
  return tag_pool_;
}

PStringPool* Folder::GetStringPool() {
  if (!string_pool_) string_pool_ = new PStringPool(16384);
  return string_pool_;
}

void Folder::ResetSettings() {
  settings.CopyFrom(DefaultFolderSettings());
}

void Folder::MakeSettingsDefault() {
  DefaultFolderSettings().CopyFrom(settings);
}

namespace {

struct Largest {
  uint64_t file_size = 0, file_on_disk = 0, folder_size = 0, folder_on_disk = 0;
  uint64_t file_count = 0, folder_count = 0;

  void Visit(const FileEntry& entry) {
    if (!(entry.flags & (kEntryFolder | kEntryDrive))) {
      file_size = std::max(file_size, entry.size);
      file_on_disk = std::max(file_on_disk, entry.size_on_disk);
      return;
    }
    if (entry.size >= kSizeNotApplicable) return;
    uint64_t size = entry.size, on_disk = entry.size_on_disk;
    uint64_t files = entry.file_count, folders = entry.folder_count;
    if (size & kSizeCachedBit) {
      size &= ~kSizeCachedBit;
      on_disk &= ~kSizeCachedBit;
      files &= ~kSizeCachedBit;
      folders &= ~kSizeCachedBit;
    }
    folder_size = std::max(folder_size, size);
    folder_on_disk = std::max(folder_on_disk, on_disk);
    file_count = std::max(file_count, files);
    folder_count = std::max(folder_count, folders);
  }
};

bool Take(uint64_t& field, uint64_t value) {
  if (field == value) return false;
  field = value;
  return true;
}

bool Apply(Folder& folder, const Largest& l) {
  bool changed = Take(folder.largest_file_size, l.file_size);
  changed |= Take(folder.largest_file_size_on_disk, l.file_on_disk);
  changed |= Take(folder.largest_folder_size, l.folder_size);
  changed |= Take(folder.largest_folder_size_on_disk, l.folder_on_disk);
  changed |= Take(folder.largest_file_count, l.file_count);
  changed |= Take(folder.largest_folder_count, l.folder_count);
  return changed;
}

}  // namespace

bool Folder::UpdateFromEntries(const FileEntryArray& entries) {
  Largest largest;
  for (int32_t i = 0; i < entries.CountItems(); i++) {
    // Sizes still to be read are no sizes: the values wait for them.
    if (entries.Items()[i].flags & kEntryStatusPending) return false;
    largest.Visit(entries.Items()[i]);
  }
  return Apply(*this, largest);
}

bool Folder::UpdateFromEntryList(const TList<FileEntry>& entries) {
  Largest largest;
  for (int32_t i = 0; i < entries.CountItems(); i++)
    if (const FileEntry* entry = entries.ItemAt(i)) {
      if (entry->flags & kEntryStatusPending) return false;
      largest.Visit(*entry);
    }
  return Apply(*this, largest);
}

void Folder::WriteData(PBuffer& buffer) const {
  buffer.WriteUInt32(kFoldChunk);
  buffer.WriteInt32(1);
  settings.Write(buffer);
  buffer.WriteInt32(records_.CountItems());
  for (int32_t i = 0; i < records_.CountItems(); i++) records_.ItemAt(i)->WriteTags(buffer);
}

namespace {

// A buffer over pages mapped for it alone, which it frees; should writes
// outgrow them the buffer moves to the heap as any buffer does.
class PagedBuffer final : public PBuffer {
 public:
  PagedBuffer(void* block, size_t bytes)
      : PBuffer(block, int32_t(bytes)), block_(block), bytes_(bytes) {}
  ~PagedBuffer() override { platform::FreePages(block_, bytes_); }

 private:
  void* block_;
  size_t bytes_;
};

// Files from this size on are read into pages of their own.
constexpr int64_t kPagedReadBytes = int64_t(1) << 20;

}  // namespace

PBuffer* Folder::Flatten() const {
  const int64_t size = int64_t(FlattenedSize()) + 2048;
  if (size > INT32_MAX) return nullptr;
  void* block = platform::AllocatePages(size_t(size));
  if (!block) return nullptr;
  auto* buffer = new PagedBuffer(block, size_t(size));
  WriteData(*buffer);
  return buffer;
}

PBuffer* ReadFolderDataFile(const char* path, int* error) {
  int ignored = 0;
  if (!error) error = &ignored;
  *error = 0;
  bool is_directory = false;
  errno = 0;
  platform::FileHandle file = platform::OpenFile(path, 0, &is_directory);
  if (file == platform::kInvalidFile) {
    // A folder in the file's place opens as no file.
    if (is_directory)
      *error = EISDIR;
    else if (errno != ENOENT && errno != ENOTDIR)
      *error = errno ? errno : EIO;
    return nullptr;
  }
  // A FIFO, a socket or a device in the file's place holds no folder data,
  // and a save must not go over it.
  if (platform::KindOf(path) == platform::EntryKind::kOther) {
    platform::CloseFile(file);
    *error = EINVAL;
    return nullptr;
  }
  const int64_t size = platform::FileSize(file);
  if (size >= kPagedReadBytes && size <= INT32_MAX) {
    if (void* block = platform::AllocatePages(size_t(size))) {
      if (platform::ReadFile(file, block, size) == size) {
        platform::CloseFile(file);
        return new PagedBuffer(block, size_t(size));
      }
      platform::FreePages(block, size_t(size));
    }
  }
  platform::CloseFile(file);
  // An empty file holds no data, which is not damage.
  if (size == 0) return new PBuffer();
  // A small file, or one that changed while read: the heap's way, which
  // keeps what a shorter file holds.
  auto* buffer = new PBuffer();
  if (buffer->ReadFromFile(path) != kOk) {
    if (errno != ENOENT) *error = errno ? errno : EIO;
    delete buffer;
    return nullptr;
  }
  return buffer;
}

int32_t Folder::FlattenedSize() const {
  int64_t size = 12 + settings.FlattenedSize();
  for (int32_t i = 0; i < records_.CountItems(); i++) size += records_.ItemAt(i)->FlattenedSize();
  return int32_t(std::min<int64_t>(size, INT32_MAX));
}

namespace {

// Where reading may go on after a damaged record that begins at `from`: the
// nearest whole, self-consistent 'TAGS' chunk after it (its own length is
// not trusted: the damage may be in it), else the end. Each chunk tried
// costs about its length, taken from `budget`; a file that would make the
// search run long ends it there.
int32_t NextWholeChunk(const uint8_t* bytes, int32_t capacity, int32_t from, int64_t* budget) {
  static constexpr uint8_t kTag[4] = {'T', 'A', 'G', 'S'};
  int32_t at = from;
  while (at < capacity - 7 && *budget > 0) {
    // Only a marker with its 4-byte length after it, inside the data.
    const void* found = memmem(bytes + at, size_t(capacity - 4 - at), kTag, 4);
    if (!found) break;
    at = int32_t(static_cast<const uint8_t*>(found) - bytes);
    int32_t length;
    memcpy(&length, bytes + at + 4, 4);
    *budget -= 8 + std::clamp<int64_t>(length, 0, capacity - at);
    if (FileRecord::ChunkSize(bytes + at, capacity - at) > 0) return at;
    at++;
  }
  return capacity;
}

}  // namespace

int32_t Folder::ReadData(PBuffer* data) {
  if (data != data_) {
    // Records read before point into the old bytes: they stay until the end.
    if (data_ && records_.CountItems() > 0)
      retired_data_.AddItem(data_);
    else
      delete data_;
    data_ = data;
  }
  data_damaged_ = false;
  if (!data) return -1;
  data->SetPosition(0);
  if (data->Capacity() <= 0) return -1;
  // Anything else this model cannot read is refused, and the caller keeps
  // the bytes aside rather than write over them.
  data_damaged_ = true;
  if (data->Capacity() <= 4) return -1;
  if (data->ReadUInt32() != kFoldChunk) return -1;
  if (data->ReadInt32() != 1) return -1;
  data_damaged_ = false;
  const int32_t capacity = data->Capacity();
  const uint8_t* bytes = data->Data();
  // Another tag or version leaves the settings as they are; reading goes on
  // after them. Settings of the right tag and version that cannot be read
  // are damage: the settings go back to what they were, and the records
  // are found by their own framing.
  bool settings_whole = true;
  if (capacity > 8) {
    uint32_t tag = 0;
    int32_t version = 0;
    if (capacity >= 16) {
      memcpy(&tag, bytes + 8, 4);
      memcpy(&version, bytes + 12, 4);
    }
    FolderSettings before(settings);
    if (settings.Read(*data) != 0 && tag == ChunkTag("Fset") && version == 1) {
      settings.CopyFrom(before);
      settings_whole = false;
    }
  }
  loaded = 1;

  int64_t count = 0;
  int32_t position = 8;
  if (settings_whole) {
    // A file cut short before its record count is damaged, not empty.
    if (capacity - data->Position() < 4) data_damaged_ = true;
    count = data->ReadInt32();
    position = std::min(data->Position(), capacity);
  } else {
    data_damaged_ = true;
  }
  const int64_t remaining = capacity - position;
  count = std::clamp<int64_t>(count, 0, remaining / kSmallestChunk);
  const int64_t kept = std::min(count, remaining / kSmallestKeptChunk);
  // Records are built in place in the tag pool, each followed by its tags:
  // a large folder then costs a few big blocks instead of a heap allocation
  // per file, filled in one stream while the kernel's freshly cleared pages
  // are still in the cache. The first block is only a hint: a chunk of k
  // bytes holds far fewer than k / 8 tags, so a block beyond a few times the
  // file's size is never used.
  const int64_t record_bytes = kept * int64_t(sizeof(FileRecord));
  const int64_t first = std::min<int64_t>({count * kTagBytesPerRecord + record_bytes,
                                           remaining * 4 + record_bytes, kLargestFirstBlock});
  {
    FileTagLocker lock;
    if (tag_pool_ && records_.CountItems() > 0)
      retired_pools_.AddItem(tag_pool_);
    else
      delete tag_pool_;
    tag_pool_ = new PChunkPool(uint32_t(std::max<int64_t>(first, 1024)), kTagPoolGrowth);
  }

  GrowNameIndex(indexed_ + size_t(kept), records_.CountItems());
  records_.EnsureCapacity(records_.CountItems() + int32_t(kept));
  // The records are indexed once all are read, from hashes taken while each
  // name was fresh in the cache (see IndexNewRecords).
  const int32_t first_new = records_.CountItems();
  NameHashes hashes;
  hashes.reserve(size_t(kept));
  // A damaged record is passed over and reading goes on with the next whole
  // one, up to the end of the bytes: a record count that was damaged
  // itself must not end reading early either.
  int64_t budget = int64_t(capacity) * 16 + (int64_t(1) << 20);
  if (!settings_whole) position = NextWholeChunk(bytes, capacity, position, &budget);
  int64_t chunks = 0;
  // A chunk without tags leaves its record empty for the next chunk.
  FileRecord* record = nullptr;
  while (position < capacity) {
    if (!record) {
      void* place = tag_pool_->Allocate(sizeof(FileRecord));
      if (!place) {
        data_damaged_ = true;
        break;
      }
      record = new (place) FileRecord(this, "");
      record->PlacedInPool();
    }
    const int32_t used = record->ReadTags(bytes + position, capacity - position);
    if (used < 0) {
      data_damaged_ = true;
      position = NextWholeChunk(bytes, capacity, position + 1, &budget);
      continue;
    }
    position += used;
    chunks++;
    if (record->CountItems() > 0) {
      records_.AddItem(record);
      hashes.push_back(NameHash(record->name));
      record = nullptr;
    }
  }
  delete record;
  if (chunks != count) data_damaged_ = true;
  IndexNewRecords(first_new, hashes);
  return data_damaged_ ? -1 : 0;
}

void Folder::IndexNewRecords(int32_t first, const NameHashes& hashes) {
  GrowNameIndex(indexed_ + hashes.size(), first);
  const size_t count = hashes.size();
  const size_t mask = slots_ - 1;
  constexpr int kBucketBits = 12;  // 4,096 slots: 32 KB of the table
  constexpr size_t kCachedSlots = size_t(1) << 18;
  if (slots_ <= kCachedSlots || count < kCachedSlots / 4) {
    // A table that stays in the cache (or a few records): in the records'
    // order, each slot fetched a few insertions ahead.
    constexpr size_t kAhead = 16;
    for (size_t i = 0; i < count; i++) {
      if (i + kAhead < count) __builtin_prefetch(&by_name_[size_t(hashes[i + kAhead]) & mask], 1);
      IndexRecord(first + int32_t(i), hashes[i]);
    }
    return;
  }
  // A table of megabytes: filled stretch by stretch, so that each insertion
  // finds its part of the table in the cache instead of fetching a line from
  // memory. The records are grouped by the stretch of their first slot (in
  // their order within a group: the first record of a name stays the one
  // found), then inserted group after group.
  const size_t buckets = slots_ >> kBucketBits;
  std::vector<uint32_t, platform::BlockAllocator<uint32_t>> next(buckets + 1, 0);
  for (size_t i = 0; i < count; i++) next[((size_t(hashes[i]) & mask) >> kBucketBits) + 1]++;
  for (size_t b = 1; b <= buckets; b++) next[b] += next[b - 1];
  struct Pending {
    uint64_t hash;
    int32_t number;
  };
  // Every place is written below: no clearing pass.
  auto* grouped = static_cast<Pending*>(platform::AllocateBlock(count * sizeof(Pending)));
  if (!grouped) throw std::bad_alloc();
  for (size_t i = 0; i < count; i++) {
    const size_t bucket = (size_t(hashes[i]) & mask) >> kBucketBits;
    grouped[next[bucket]++] = Pending{hashes[i], first + int32_t(i)};
  }
  for (size_t k = 0; k < count; k++) IndexRecord(grouped[k].number, grouped[k].hash);
  platform::FreeBlock(grouped, count * sizeof(Pending));
}

PString Folder::Dump() const {
  return FormatString("refcnt=%d  index=%d  %s  %s", reference_count.load(), index_id,
                      dirty ? "DIRTY!" : "(not dirty)", path.Text());
}

void* Folder::AllocateTagCell() {
  return GetTagPool()->Allocate(kTagCellSize);
}

void Folder::RecordChanged() {
  change_count++;
  dirty = 1;
}

PString Folder::FolderPath() const {
  // The store renames folders under the tag lock too.
  FileTagLocker lock;
  return path;
}

TagWriterFunction Folder::FindTagWriter(const char* file_name) {
  return store ? store->FindTagWriter(file_name) : nullptr;
}
