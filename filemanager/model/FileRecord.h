#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <vector>

#include "filemanager/model/FileTag.h"
#include "filemanager/model/MetadataItem.h"
#include "framework/support/PString.h"
#include "framework/support/TList.h"

struct FileEntry;
class FileHeader;
class FileIcon;
class Folder;
class PBuffer;

// What a record needs of the folder that holds it. The folder store's Folder
// implements it; a record may also live without one.
class RecordFolder {
 public:
  // A fresh 32-byte cell from the folder's tag pool (made on first use);
  // it lives as long as the pool. Called with the tag lock held.
  virtual void* AllocateTagCell() = 0;
  // One of the folder's records changed: change count + 1, dirty. Called
  // with the tag lock held.
  virtual void RecordChanged() = 0;
  // The folder's path as opened, or its special location ("#drives", ...).
  virtual PString FolderPath() const = 0;
  // The metadata writer for the file of that name, or null.
  virtual TagWriterFunction FindTagWriter(const char* file_name) = 0;
  // The store's folder behind this holder, or null for any other holder.
  virtual Folder* StoreFolder() { return nullptr; }

 protected:
  ~RecordFolder() = default;
};

// What tells a file from any other on its device while the program runs
// (never written): its inode number mixed with its birth time where the
// file system keeps one, so that a later file given a freed inode number is
// another identity. 0 only for inode 0 (not known). The lowest bit says
// whether a birth time went in: without one a reused inode number looks the
// same, and the file's dates must tell.
uint64_t FileIdentity(uint64_t inode, bool has_birth, int64_t birth_seconds,
                      uint32_t birth_nanoseconds);
inline bool IdentityHasBirth(uint64_t identity) {
  return (identity & 1) != 0;
}

// A moment (system time, microseconds since 1601) as a record keeps when its
// file was last seen: eighths of a second since 2024, rounded down, so that
// 32 bits last until 2041; 0 is never (times before 2024 count as its
// start). SeenTime gives the moment back.
uint32_t SeenStamp(int64_t system_time);
int64_t SeenTime(uint32_t stamp);

// What the folder store keeps of one file beyond its listing: its name, its
// tags and the size and date its extracted tags were made from. The record
// is its (non-owning) list of tags, in order of addition.
//
// Every operation on the tag list and on tag values takes FileTagLock();
// ReadTags does not (it fills a record nobody else sees yet). A record
// belongs to its folder's owning list, which deletes it.
//
// A folder reading a large folder.dat builds its records in place in a pool
// of its own (see PlacedInPool); `delete` then only destroys such a record,
// and the folder frees the pool after its last record.
class FileRecord final : public TList<FileTag> {
 public:
  static constexpr uint64_t kNoRecordedSize = ~uint64_t(0);

  FileRecord(RecordFolder* folder, const char* name);
  ~FileRecord() override;
  FileRecord(const FileRecord&) = delete;
  FileRecord& operator=(const FileRecord&) = delete;

  // Destroys the record; frees its memory unless it was built in a pool.
  static void operator delete(FileRecord* record, std::destroying_delete_t);
  // Built with placement new in memory its creator frees.
  void PlacedInPool() { in_pool_ = true; }

  // Without a folder the name; in a special location the entry's extra path,
  // else the "Path" tag, else the name; elsewhere folder path + "/" + name.
  PString GetPath(const FileEntry* entry = nullptr) const;
  // The name as it is now, copied under the tag lock (the watcher's thread
  // renames records).
  PString CurrentName() const;

  // 'TAGS' chunk: "TAGS", int32 body length, then (only with tags) name,
  // recorded size and date, tag count and the tags.
  int32_t FlattenedSize() const;
  void WriteTags(PBuffer& buffer) const;
  // Reads a chunk in place: names and values point into the bytes, which
  // must outlive the record. `available` is how many bytes the caller's
  // buffer holds from p on; a chunk whose lengths or texts run past them is
  // refused with -1. Returns the bytes the chunk takes, or -1.
  int32_t ReadTags(const uint8_t* p, int32_t available);
  // Whether the two would be written as the same bytes (name, recorded
  // size and date, tags).
  bool SameBytesAs(const FileRecord& other) const;
  // The bytes of the whole, self-consistent chunk at p (its tags fill its
  // body exactly), or -1; reads nothing into a record.
  static int32_t ChunkSize(const uint8_t* p, int32_t available);
  // Appends `count` tags in the chunk's tag layout from [p, p + available).
  // The bytes read, or -1 (nothing appended) when they overrun.
  int32_t ReadTagList(const uint8_t* p, int32_t available, int32_t count);

  FileTag* FindTag(const char* name) const;
  // The header's tag, added with its name and kind when missing (one lock
  // hold, so two threads never add the same tag twice). Not marked changed.
  FileTag* GetOrAddTag(const FileHeader& header);
  FileTag* GetOrAddTag(const char* name, uint16_t kind);

  FileTag* SetStringTag(const char* name, uint16_t kind_bits, const char* text);
  FileTag* SetIntTag(const char* name, uint16_t kind_bits, int64_t value);
  FileTag* SetDoubleTag(const char* name, uint16_t kind_bits, double value);
  FileTag* SetBlobTag(const char* name, uint16_t kind_bits, const void* data, int32_t length);

  // Write-through of a value the user edited: the file's metadata writer (if
  // any) gets it first; a writer that refuses leaves the tag unchanged and
  // gives -1. found_writer (optional) tells whether there was a writer.
  int32_t WriteTagInt(FileTag* tag, int64_t value, bool* found_writer = nullptr);
  int32_t WriteTagDouble(FileTag* tag, double value, bool* found_writer = nullptr);
  int32_t WriteTagString(FileTag* tag, const char* text, bool* found_writer = nullptr);

  // Removal frees the tag's owned storage at once; the cell stays in the pool.
  void RemoveTag(const char* name);
  void RemoveTagPointer(FileTag* tag);
  void ClearTags(bool all);
  void ClearExtractedTags(bool metadata, bool content);
  void MarkExtractedTagsStale(bool metadata, bool content);

  // The user's tags: neither extracted nor internal, name not beginning '_'.
  int32_t CountVisibleTags() const;
  FileTag* VisibleTagAt(int32_t n) const;
  // Tags an extractor set, internal ones excepted.
  int32_t CountExtractedTags() const;
  FileTag* ExtractedTagAt(int32_t n) const;

  // changed = 1 and the folder's change count and dirty flag.
  void MarkChanged();

  // What this process changed in the record since its folder's data was
  // last read or written. Another process of the user may have written its
  // own copy of the record meanwhile (it lists the same folder, so it has
  // one for every file): a save merges only these changes onto that copy
  // instead of writing this process's copy whole over it. Tags are changed
  // one by one (their names are noted, set or removed); the values an
  // extractor made (tags of kind kTagExtracted) only together, as one
  // extraction of the file, which never outranks the other copy's tags.
  struct Changes {
    bool changed = false;
    bool whole = false;
    bool cached = false;
    std::vector<PString> tags;
  };
  // MarkChanged, with the change noted: the tag of that name, or (with
  // `cached`) the extracted values.
  void MarkItemChanged(const char* tag_name, bool cached);
  // The record as a whole is this process's (renamed or moved here, read
  // from data kept aside): a save writes it in place of another copy.
  void MarkWholeChanged();
  // The names of the tags changed so far; null when none. Under the tag
  // lock.
  const std::vector<PString>* ChangedTags() const;
  // The changes, taken out (the record counts as unchanged from now on);
  // and given back, joined with any made since, when their write failed.
  // Under the tag lock.
  Changes TakeChanges();
  void GiveBackChanges(Changes&& earlier);

  // A listing met an item of the record's name, of that identity, at that
  // SeenStamp: the first one met is the record's file from then on; its
  // file met again was seen then; another file under the name changes
  // nothing (whose the name is now, the store decides).
  void SawFile(uint64_t file, uint32_t stamp) {
    if (file == 0) return;
    uint64_t known = identity.load(std::memory_order_relaxed);
    if (known == 0 && identity.compare_exchange_strong(known, file, std::memory_order_relaxed))
      known = file;
    if (known == file) seen.store(stamp, std::memory_order_relaxed);
  }
  // The record stands for that file from now on (the store's call), or for
  // one not known yet (0), which the next listing takes.
  void SetFile(uint64_t file, uint32_t stamp) {
    identity.store(file, std::memory_order_relaxed);
    seen.store(file ? stamp : 0, std::memory_order_relaxed);
  }

  // The inode generation of the record's file, noted where the file system
  // gives no birth time (and only for records with tags): it tells the file
  // from a later one given its freed inode number. Known only while the
  // record stands for the file it was read from (its identity then).
  // Under the tag lock, which these take.
  void NoteGeneration(uint32_t generation);
  bool KnownGeneration(uint32_t* generation) const;
  // The record stands for another file now, whose inode number may be the
  // same: the generation is read again.
  void ForgetGeneration();

  // The same operations for a caller that already holds the tag lock.
  FileTag* FindTagLocked(const char* name) const;
  // A new tag appended with a copy of the name, the kind and a zero value.
  FileTag* AddTagLocked(const char* name, uint16_t kind);

  // The custom icon is owned: the deleter frees it with the record.
  void SetCustomIcon(FileIcon* icon, void (*deleter)(FileIcon*));

  // The flags come first: they fill the room the list leaves at its end. A
  // large folder.dat builds a record per file, so every byte here is paid a
  // million times over in memory the kernel must clear.
  bool custom_icon_looked_up = false;
  bool type_icon_looked_up = false;
  // All under the tag lock, so they may share a byte: whole_changed and
  // cached_changed are set with `changed` (see Changes).
  bool changed : 1 = false;
  bool whole_changed : 1 = false;
  bool cached_changed : 1 = false;

 private:
  bool in_pool_ = false;

 public:
  FileIcon* custom_icon = nullptr;
  FileIcon* type_icon = nullptr;  // not owned
  PString name;  // renamed by the watcher's thread: read and change under FileTagLock()
  RecordFolder* folder;
  uint64_t recorded_size = kNoRecordedSize;
  const uint8_t* data = nullptr;  // the record's 'TAGS' bytes in the folder's kept buffer
  uint32_t recorded_modified = 0;
  // The file this record was made for, on its folder's device, and when a
  // listing or the store last saw it there: after lost watch events, what
  // finds the file again where another program moved it, and tells it from
  // another file that took its name (or its freed inode number). In memory
  // only. The identity is set once a listing meets the record's file (0:
  // not known yet) and changed only by the store, which alone knows when
  // the name went to another file; any window thread showing the folder
  // sets them, the store reads them.
  std::atomic<uint32_t> seen{0};
  std::atomic<uint64_t> identity{0};

 private:
  enum class Store { kInt, kDouble, kText };
  int32_t WriteThrough(FileTag* tag, Store store, int64_t i, double d, const char* text,
                       bool* found_writer);
  void* NewCell();
  void ReleaseAllLocked();
  // Notes the change without MarkChanged (its caller's one change may
  // touch many tags).
  void NoteItemChangedLocked(const char* tag_name, bool cached);
  // Parses the chunk's tag layout into the record `into`; without one it
  // only checks bounds. The position after the tags, or null.
  static const uint8_t* ParseTags(FileRecord* into, const uint8_t* p, const uint8_t* end,
                                  int32_t count);

  // What few records need: the custom icon's deleter, and the cells of a
  // record that has no folder to take them from. Made on first use.
  struct Rare {
    void (*icon_deleter)(FileIcon*) = nullptr;
    PList cells;
    uint64_t generation_of = 0;  // the identity the generation was read for
    uint32_t generation = 0;
    std::vector<PString> changed_tags;  // see Changes
  };
  Rare* GetRare();

  Rare* rare_ = nullptr;
};
