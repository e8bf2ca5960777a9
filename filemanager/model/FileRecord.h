#pragma once

#include <atomic>
#include <cstdint>
#include <new>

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

// An inode number folded into a record's 32 bits: 0 only for inode 0.
inline uint32_t InodeTag(uint64_t inode) {
  const uint32_t tag = uint32_t(inode ^ (inode >> 32));
  return tag != 0 || inode == 0 ? tag : 1;
}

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

  // 'TAGS' chunk: "TAGS", int32 body length, then (only with tags) name,
  // recorded size and date, tag count and the tags.
  int32_t FlattenedSize() const;
  void WriteTags(PBuffer& buffer) const;
  // Reads a chunk in place: names and values point into the bytes, which
  // must outlive the record. `available` is how many bytes the caller's
  // buffer holds from p on; a chunk whose lengths or texts run past them is
  // refused with -1. Returns the bytes the chunk takes, or -1.
  int32_t ReadTags(const uint8_t* p, int32_t available);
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
  bool changed = false;

 private:
  bool in_pool_ = false;

 public:
  FileIcon* custom_icon = nullptr;
  FileIcon* type_icon = nullptr;  // not owned
  PString name;
  RecordFolder* folder;
  uint64_t recorded_size = kNoRecordedSize;
  const uint8_t* data = nullptr;  // the record's 'TAGS' bytes in the folder's kept buffer
  uint32_t recorded_modified = 0;
  // The inode of the item its folder's listing last joined to it, folded
  // to 32 bits (InodeTag; 0: none yet), on the folder's device: after lost
  // watch events, what finds the item again where another program moved it.
  // In memory only, in room the record had spare; set by any window thread
  // showing the folder, read by the store.
  std::atomic<uint32_t> inode_tag{0};

 private:
  enum class Store { kInt, kDouble, kText };
  int32_t WriteThrough(FileTag* tag, Store store, int64_t i, double d, const char* text,
                       bool* found_writer);
  void* NewCell();
  void ReleaseAllLocked();
  // Parses the chunk's tag layout into the record `into`; without one it
  // only checks bounds. The position after the tags, or null.
  static const uint8_t* ParseTags(FileRecord* into, const uint8_t* p, const uint8_t* end,
                                  int32_t count);

  // What few records need: the custom icon's deleter, and the cells of a
  // record that has no folder to take them from. Made on first use.
  struct Rare {
    void (*icon_deleter)(FileIcon*) = nullptr;
    PList cells;
  };
  Rare* GetRare();

  Rare* rare_ = nullptr;
};
