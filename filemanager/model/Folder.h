#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "filemanager/model/FileRecord.h"
#include "filemanager/model/FolderSettings.h"
#include "framework/storage/PBuffer.h"
#include "framework/storage/PChunkPool.h"
#include "framework/support/PString.h"
#include "framework/support/TList.h"
#include "platform/Memory.h"
#include "platform/SharedFileLock.h"

struct FileEntry;
class FileEntryArray;
class FolderStore;
class PBuffer;
class PChunkPool;
class PStringPool;

// What the program knows of one folder (or special location) beyond its
// listing: its settings, one record per file with tags, the pools those tags
// live in and the folder.dat bytes they point into.
//
// Made and shared by the FolderStore, which counts references and writes a
// dirty folder at its last release. A folder has no lock of its own: its
// record list, name index and tags change and are read only under
// FileTagLock() (FindRecord, AddRecord, RemoveRecords and ClearTags take it;
// callers walking RecordAt hold it), so a save on another window's thread
// sees a whole list. The path is rewritten only under both the store's lock
// and the tag lock, so FolderPath() (under the tag lock) reads it whole. The
// store's lock guards the rest.
class Folder final : public RecordFolder {
 public:
  Folder(const char* path, FolderStore* store);
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  void AddRef() { reference_count++; }
  // Drops a reference; at 0 the folder is deleted. Saves nothing: callers
  // release through FolderStore::ReleaseFolder.
  void Release();
  void SetIndex(int32_t id) { index_id = id; }

  // Byte-exact name lookup through a name index, so joining a large listing
  // to its records stays linear. In "#drives", "#favourite" and
  // "#lastclosed" a drive path (second character ':') also finds the record
  // whose "Path" tag equals it.
  FileRecord* FindRecord(const char* name);
  // Appends the given record (or a new one) named `name`, owned from now on.
  FileRecord* AddRecord(const char* name, FileRecord* record = nullptr);
  // A record for every entry of a listing (gone ones and those whose status
  // is pending aside), appended in order and set as the entry's record, with
  // the listed size and date as recorded. For a folder read for the first
  // time: the names are not looked up, so a name already recorded would be
  // recorded twice. The records are indexed in one pass.
  void AddListingRecords(FileEntryArray& entries);
  // The record and whether its extracted tags are out of date for a file of
  // that size and modified date (also when the extractors changed since).
  FileRecord* CheckRecord(const char* name, uint64_t size, uint32_t modified, bool* stale);
  void ClearTags(bool all);
  void RemoveRecords(const TList<char>& names);
  // The one way to give a record another name: the name index follows and
  // the folder is marked changed. A record already under the new name (of a
  // file that was there before) is dropped, so the renamed file's tags are
  // the ones found. False when no record has the old name.
  bool RenameRecord(const char* old_name, const char* new_name);
  // A copy of `from` (its tags, recorded size and date) under `name`, in
  // place of any record of that name; the folder is marked changed.
  FileRecord* AdoptRecordCopy(const char* name, const FileRecord& from);
  // Takes the record out of the list and the name index, so it is neither
  // found nor written again. It lives on, detached, until the folder goes:
  // a listing's entry may still point at it.
  void DetachRecord(FileRecord* record);
  // For data shared with another process (see FolderStore): the record
  // takes a copy of `from`'s tags, recorded size and date in place of its
  // own, and a new record copies `from` into the folder; neither counts as
  // this process's change. A record taken out quietly is not remembered as
  // dropped.
  void TakeRecordContent(FileRecord* record, const FileRecord& from);
  FileRecord* AddRecordCopy(const char* name, const FileRecord& from);
  void DetachRecordQuietly(FileRecord* record);
  // Every record counts as changed here: data that must reach a file which
  // does not hold it yet (moved from elsewhere, or kept aside when damaged).
  void MarkAllRecordsChanged();
  // Every tag (and the extracted values) of every record counts as this
  // process's change: data this process read from or wrote to a file the
  // index no longer names, merged into the one it names now.
  void MarkAllItemsChanged();
  // For data shared with another process: the record becomes `theirs`
  // with this process's changes (FileRecord::Changes) put over it: the
  // tags it changed, and its extracted values where it extracted them
  // (their tags kept). It keeps counting as changed.
  void MergeRecordChanges(FileRecord* record, const FileRecord& theirs);
  int32_t CountRecords() const { return records_.CountItems(); }
  FileRecord* RecordAt(int32_t index) const { return records_.ItemAt(index); }

  PChunkPool* GetTagPool();
  PStringPool* GetStringPool();

  void ResetSettings();
  void MakeSettingsDefault();

  // Recomputes the six largest values (kept while an entry's status is
  // pending); true when one of them changed.
  bool UpdateFromEntries(const FileEntryArray& entries);
  bool UpdateFromEntryList(const TList<FileEntry>& entries);

  // folder.dat: 'FOLD', version 1, the settings' 'Fset' chunk, the record
  // count and one 'TAGS' chunk per record.
  void WriteData(PBuffer& buffer) const;
  // The folder's bytes (as WriteData writes them) in a new buffer on pages of
  // its own: the kernel hands them over zeroed, so there is no clearing
  // pass, and a large folder's megabytes come in huge pages, so a one-off
  // save costs a few page faults rather than one per 4 KB. Null when memory
  // runs out. Call under the tag lock.
  PBuffer* Flatten() const;
  // Takes ownership of `data` (kept also when reading fails: the tags read
  // point into it). 0, or -1 for a wrong tag or version or a refused chunk;
  // records read before a refusal stay.
  int32_t ReadData(PBuffer* data);
  // True when the last ReadData refused any of its bytes (a damaged record,
  // count or settings, a wrong tag or version): what was whole was read,
  // and the bytes must be kept aside before they are written over.
  bool DataWasDamaged() const { return data_damaged_; }
  int32_t FlattenedSize() const;
  PString Dump() const;

  // RecordFolder
  void* AllocateTagCell() override;
  void RecordChanged() override;
  PString FolderPath() const override;
  TagWriterFunction FindTagWriter(const char* file_name) override;
  Folder* StoreFolder() override { return this; }

  std::atomic<int32_t> reference_count{1};
  int32_t index_id = 0;
  PString path;              // rewritten under the store's lock and the tag lock
  int32_t change_count = 0;  // changed under the tag lock
  FolderSettings settings;
  FolderStore* store;  // not owned

  uint64_t largest_file_size = 0;
  uint64_t largest_folder_size = 0;
  uint64_t largest_file_size_on_disk = 0;
  uint64_t largest_folder_size_on_disk = 0;
  uint64_t largest_file_count = 0;
  uint64_t largest_folder_count = 0;
  uint32_t oldest_date = 0;
  uint8_t loaded = 0;
  uint8_t dirty = 0;  // set under the tag lock
  // Damaged data that could not be kept aside, or data that could not be
  // read: the store does not write over it, and edits of the folder's tags
  // are refused with hold_reason, since they could not be kept.
  bool hold_writes = false;
  // The last write of the data failed (told once, until a write succeeds).
  bool save_failed = false;
  PString hold_reason;
  // Said once, by the window that shows the folder (see FolderStore).
  PString damage_notice;
  // The data file as this folder last read or wrote it: another version
  // there now was written by another process since. Set by the store.
  platform::FileVersion data_version;
  // Names whose records this process took out (a delete, a rename, a move)
  // since the data was last written, so that a copy another process wrote
  // does not bring them back. Changed under the tag lock.
  std::vector<PString> dropped_names;

 private:
  bool IsDriveLikeLocation() const;
  // Indexes the record at that place of the list, whose name has that hash.
  void IndexRecord(int32_t number, uint64_t hash);
  void RebuildNameIndex();
  // Takes the record at that place out of the name index (its name is
  // still the one it was indexed by).
  void UnindexRecord(int32_t number);
  void DetachRecordLocked(FileRecord* record, bool remember = true);
  // The record's place in the list, or -1.
  int32_t NumberOfLocked(const FileRecord* record) const;
  // Room for at_least names; a new table indexes again the records before
  // `indexed_records` (those indexed so far).
  void GrowNameIndex(size_t at_least, int32_t indexed_records);
  void FreeNameIndex();
  using NameHashes = std::vector<uint64_t, platform::BlockAllocator<uint64_t>>;
  // Indexes the records from `first` on, whose name hashes are given.
  void IndexNewRecords(int32_t first, const NameHashes& hashes);

  TOwnedList<FileRecord> records_;
  // Open-addressed table of the first record of each name: slots hold the
  // upper half of the name's hash and the record's place in the list plus
  // one (0 = free); a power of two, at most half full. Eight bytes a slot:
  // at a million records the table is touched at random, and its size is
  // what the cache misses.
  struct NameSlot {
    uint32_t check;
    uint32_t number;
  };
  NameSlot* by_name_ = nullptr;
  size_t slots_ = 0;
  size_t indexed_ = 0;
  PStringPool* string_pool_ = nullptr;
  PChunkPool* tag_pool_ = nullptr;
  PBuffer* data_ = nullptr;
  // Bytes and pools of an earlier ReadData that records still point into.
  TOwnedList<PBuffer> retired_data_;
  TOwnedList<PChunkPool> retired_pools_;
  TOwnedList<FileRecord> detached_records_;
  bool data_damaged_ = false;
};

// The bytes of a folder data file, for Folder::ReadData, or null when it
// cannot be read. A large file's bytes go into pages of their own (as
// Flatten's do): a few huge-page faults instead of one per 4 KB.
// The whole file, or null. `error`, when given, is 0 for a file that is not
// there (or read) and the errno of one that is there but cannot be read (a
// folder, a FIFO or a device in its place, a link loop, no permission).
PBuffer* ReadFolderDataFile(const char* path, int* error = nullptr);

// The leaves of the store's files: a folder's data in the folder itself
// (in-folder mode), and in the cache folder the index of the folders and
// the record of the items taken to the trash.
inline constexpr char kFolderDataLeaf[] = "folder.dat";
inline constexpr char kIndexLeaf[] = "index.dat";
inline constexpr char kTrashedLeaf[] = "trashed.dat";

// Whether a file of that name is the temporary file of a save of folder.dat
// in its folder (in-folder mode): it is the program's own, never a file of
// the user's, and gets no record.
bool IsFolderDataTemporary(const char* name);

// The settings every new ordinary folder starts from ("General items").
FolderSettings& DefaultFolderSettings();
void SetDefaultFolderSettings(const FolderSettings& settings);
