#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "filemanager/model/Extractor.h"
#include "filemanager/model/FileType.h"
#include "filemanager/model/Folder.h"
#include "framework/app/PLock.h"
#include "framework/support/PString.h"
#include "framework/support/TList.h"
#include "platform/SharedFileLock.h"

class FileRecord;
class PBitmap;
class PBuffer;
struct FileEntry;

// One folder of the central cache: its path and the id that names its file.
struct FolderIndexEntry {
  FolderIndexEntry(const char* entry_path, int32_t entry_id) : path(entry_path), id(entry_id) {}
  PString path;
  int32_t id;
};

// The one store of the file manager's folder data: the open folders, shared
// by reference count; the central cache and its index (index.dat); the
// extractor descriptors; the file types.
//
// Folder data lives either in the central cache folder, in a file named by
// the folder's index id in upper-case hexadecimal, or (in-folder mode) in
// folder.dat inside the folder. Paths are compared byte for byte.
//
// Several window threads call the store: every public operation takes the
// store's own lock, and takes the tag lock (if at all) inside it, never the
// other way round.
class FolderStore {
 public:
  FolderStore(const char* cache_folder, bool central_mode,
              const TList<ExtractorDescriptor>* extractors = nullptr);
  ~FolderStore();
  FolderStore(const FolderStore&) = delete;
  FolderStore& operator=(const FolderStore&) = delete;

  // Saves and releases everything. Folders whose data still cannot be
  // written are named once to the damage reporter (their tags are lost).
  void Shutdown();

  Folder* OpenFolder(const char* path);
  // True when it was the last reference (the folder, written when dirty, has
  // left the open list).
  bool ReleaseFolder(Folder* folder);
  bool ReleaseFolderByPath(const char* path);
  bool IsOpen(const Folder* folder);
  // Adds a reference to the folder when it is open or one of the special
  // locations; false (nothing added) otherwise. A background job takes it
  // before touching a folder that its window may release at any time.
  bool AcquireIfOpen(Folder* folder);
  void ReleaseAll();
  void SaveFolder(Folder* folder);
  void SaveAll();

  // Also clears the cache folder's leftovers, as below.
  void SetCacheFolder(const char* path);
  // The temporary files a killed save of this program left in the cache
  // folder go (never those of a process still writing). Reads the whole
  // folder: the program calls it off the start-up path. Any thread.
  void RemoveStaleCacheTemporaries();
  void SetCentralMode(bool central);
  bool CentralMode() const { return central_mode_; }
  PString CacheFolder();
  void LoadIndex();
  void SaveIndex();

  // `error`, when given: 0, or the errno of a data file that is there but
  // cannot be read.
  bool ReadFolderFile(const char* folder_path, PBuffer** data, int* error = nullptr);
  bool ReadCachedFolder(const char* folder_path, PBuffer** data, int32_t* id, int* error = nullptr);
  int32_t WriteFolderData(Folder* folder);
  void RemoveCachedFolder(const char* folder_path);
  void RemoveFolderFile(const char* folder_path);
  // A rename or move: old_path now lies at new_name, which is either a bare
  // new last component or (with a separator) the full new path. Open folders
  // and index entries at or below it follow.
  // The item's own record (its tags) moves with it: renamed in its folder's
  // data, or moved into the data of the folder it now lies in, whether or
  // not either folder is open. For the program's own step: a watcher's
  // telling of the same move (RenameFileRecord), before or after, moves
  // nothing more.
  void RenamePaths(const char* old_path, const char* new_name);
  // A delete: the cache files of the path and everything below it go, and
  // the item's record leaves its folder's data.
  void RemovePaths(const char* path);
  // A move into the trash, where the item now lies at trash_path. Open
  // folders and cache entries at or below it follow it there; its own record
  // is kept aside in the cache folder (trashed.dat) under trash_path, since
  // nothing may be written into the trash itself, which would show as a
  // trashed item. Kept records of items gone from the trash since (emptied
  // or deleted for good, by any program) are forgotten here and when a store
  // starts.
  void TrashPaths(const char* path, const char* trash_path);
  // The trash item at trash_path was restored to path: the reverse, and the
  // kept record returns to the data of the folder it lies in again.
  void RestorePaths(const char* trash_path, const char* path);
  // Only the record of the item at old_path follows it to new_path (a full
  // path), re-indexed, its folders marked changed: for renames the store
  // learns of from elsewhere (a name edited in place, a rename seen by the
  // watcher). Nothing when no record has the old name, nor for a move the
  // program's step told (RenamePaths) lately. Another program's rename is
  // to be told once (the first watch to read it claims it): told again
  // after a file was made at the old name, it would take that file's
  // record. A tagged record renamed within its folder leaves its name
  // noted for kGoneHoldMs: a file made at the name meanwhile takes the
  // name's tags (see ItemArrived).
  void RenameFileRecord(const char* old_path, const char* new_path);
  // As RenameFileRecord, for a rename a watch read after it lost events and
  // before the check of the open folders that follows (the disk may show
  // later changes already: a swap of two names through a third shows as
  // the names swapped): the record moves only when its file is the file now
  // at new_path and no record of another file has that name; otherwise the
  // check decides. True when the check judges it or the record followed
  // it; false when neither (its old folder is not open, so the check does
  // not look at it, and no record moved): then only a watcher that read
  // the rename as it came can still carry the record along.
  bool RenameFileRecordAfterLoss(const char* old_path, const char* new_path);
  // A watcher told of an item gone with no move of it seen: its record
  // leaves its folder's data, so no later item of that name takes its tags.
  // It is held in memory under the path, so a move told late (a watch of
  // the other side behind on a busy machine) still brings it along. Nothing
  // when something is at the path again.
  void DropGoneRecord(const char* path);
  // A watcher saw an item made at path (or moved in from where no watcher
  // looks). A record of that path gone less than kGoneHoldMs ago is the
  // name's, and comes back to it: another program's safe save deletes the
  // old item and writes a new one. So does a copy of the user's tags of a
  // record renamed away from the name within its folder less than
  // kGoneHoldMs ago (an editor's save: the old file renamed to a backup's
  // name, a new one written), its extracted values to be read again; the
  // renamed file keeps its own, and should it be deleted meanwhile or soon
  // after (the backup removed), nothing of it stays held. An item renamed
  // to the name takes nothing: a name taken by a rename is that file's.
  // Nothing when the name has tags already.
  void ItemArrived(const char* path);
  // As ItemArrived, read after a watch lost events (see
  // RenameFileRecordAfterLoss): only a record held as gone comes back; the
  // name's own record is left to the check.
  void ItemArrivedAfterLoss(const char* path);
  // How long a record of an item seen gone waits for its move's other half
  // or for an item that replaces it under its name; then it is dropped, so
  // that no later item takes its tags. An item takes a held record only
  // when it came within this long of when the record's file was last known
  // to be there.
  static constexpr int kGoneHoldMs = 2000;
  // The watch of root lost events (its queue overflowed while another
  // program moved or deleted many items): the records of every open folder
  // are checked against what is on disk. A record belongs to its file
  // (FileIdentity, as a listing met it), not to its name: a record whose
  // file now lies elsewhere in the open folders follows it there, to the
  // item of its own name first where hard links give one file several; one
  // whose file is nowhere in them is held as gone, or, when another item
  // took its name, stays with that item only if the item was made within
  // kGoneHoldMs of when the record's file was last known there (a safe
  // save); the item that took the name otherwise starts without tags. A
  // record whose file went to another name of its folder, by a rename seen
  // here or read after the loss, leaves a copy of the user's tags to an
  // item made at its old name within kGoneHoldMs after its file was last
  // known there, unless a record's file took that name. A
  // file was last known there when a listing last saw it or, in the folders
  // at or below root, at complete_until (the framework clock's system time)
  // when the watch last lost nothing, whichever is later. Without a birth
  // time, an item is taken for a record's file only when the file system's
  // generation says so, or, where it keeps none, when its status has not
  // changed since (a moved file then starts without its tags). The
  // observers are told of the names whose records changed.
  void ReconcileOpenFolders(const char* root, int64_t complete_until);
  // Told, after ReconcileOpenFolders, of a folder and the names in it whose
  // record is another one now (or none), so that a window showing the
  // folder joins those entries again. Called on the thread of the check,
  // without the store's lock; never after RemoveRecordsObserver returned,
  // which an observer must not call.
  using RecordsObserver =
      std::function<void(const PString& folder, const std::vector<std::string>& names)>;
  int32_t AddRecordsObserver(RecordsObserver observer);
  void RemoveRecordsObserver(int32_t id);

  // Told of folder data that was damaged when read: the folder's path, the
  // name the original bytes were kept under (empty when they could not be
  // kept aside) and a line for the program log. Called with the store's
  // lock held: it must not call the store.
  using DamageReporter =
      std::function<void(const PString& folder, const PString& kept, const PString& line)>;
  void SetDamageReporter(DamageReporter reporter);
  // The notice about the folder's damaged or unreadable data, once: empty afterwards and
  // for a folder whose data was whole. The window that shows the folder
  // shows it.
  PString TakeDamageNotice(Folder* folder);
  // Notices about no one folder shown (tags that could not be saved), once
  // each, joined in one text; empty when there are none.
  PString TakeNotices();
  // The folders whose data could not be written at their last release:
  // the store keeps them, dirty, and writes them at the next save of any
  // folder. Their paths, one a line.
  PString UnsavedFolders();
  // False while this process holds index entries that index.dat lacks
  // because it could not be written (told once; written at the next save).
  bool IndexSaved();

  PString DumpFolders();
  PString DumpIndex();
  int32_t CountIndexEntries();
  int32_t NextId();

  // Extractors.
  void AddExtractors(const TList<ExtractorDescriptor>& descriptors);
  void LoadAllExtractorSettings();
  void SaveAllExtractorSettings();
  const ExtractorDescriptor* FindExtractor(const FileRecord* record, bool metadata);
  int32_t ExtractorSignature(const FileRecord* record, bool metadata);
  TagWriterFunction FindTagWriter(const char* file_name);
  // The descriptors in list order; the list is set up before any worker runs.
  int32_t CountExtractors() const { return extractors_.CountItems(); }
  const ExtractorDescriptor* ExtractorAt(int32_t index) const { return extractors_.ItemAt(index); }
  // For the settings page, which edits masks and option values in place.
  ExtractorDescriptor* EditableExtractorAt(int32_t index) { return extractors_.ItemAt(index); }

  // File types.
  int32_t LoadFileTypes();
  // False when Settings/filetypes could not be written.
  bool SaveFileTypes();
  void ImportUserFileTypes();
  void AddBuiltInFileTypes();
  int32_t ImportFileTypesText(const char* path);
  // Adds the new types of a text file and the verbs of known types it has
  // that they lack. `allow`, when given, decides on each verb that would be
  // added; the counts of verbs refused and added go to held_back and added.
  using VerbFilter = std::function<bool(const PString& masks, const FileVerb& verb)>;
  int32_t MergeFileTypesText(const char* path, const VerbFilter& allow = nullptr,
                             int32_t* held_back = nullptr, int32_t* added = nullptr);
  int32_t ExportFileTypesText(const char* path, const FileType* type = nullptr);
  void GetMatchingFileTypes(const char* path, uint32_t attributes, TList<FileType>& list);
  // The searches give copies, taken under the lock: an import may replace a
  // type (and delete it) as soon as the lock is released. Masks are matched
  // against the path's last component.
  bool FindVerb(const char* path, uint32_t attributes, const char* label, FileVerb* verb,
                PString* type_masks = nullptr);
  bool GetFileTypeIcon(const char* path, uint32_t attributes, FileIcon* icon,
                       PString* type_masks = nullptr);
  bool BestFileType(const char* path, uint32_t attributes, PString* description,
                    PString* type_masks = nullptr);
  // Callers may change the type found: the store assumes they do.
  FileType* FindFileTypeByMasks(const char* masks);
  bool HasFileTypeForMask(const char* mask);
  // The store's types; hold Lock() while walking or changing them.
  TOwnedList<FileType>& FileTypes() {
    types_generation_++;
    return file_types_;
  }

  // Special locations: made on first use with their default columns, never
  // in the open list nor written. Each call hands out a reference for the
  // caller (release it with ReleaseFolder); the store keeps one of its own,
  // so the folder lives until the store goes.
  Folder* GetSystemFolder();
  Folder* GetLastClosedFolder();
  Folder* GetFavouritesFolder();
  Folder* GetDrivesFolder();
  Folder* GetTrashFolder();
  // The settings a special location copies when it is made (its list kind's
  // column preset); without one it starts from its default columns.
  void SetSpecialFolderPreset(const char* location, const FolderSettings& settings);

  // Entry icons. The chosen icon of an entry (its "_Ic" custom icon, else
  // its file type's icon, else the default of its kind) at a size, rendered
  // once per distinct icon and size and kept for the program's life; the
  // description used goes to `out` when given. The record must not be null.
  // Any window thread may call these: the icon cache has a lock of its own.
  PBitmap* GetEntryIcon(const char* name, uint32_t flags, float size, FileRecord* record,
                        FileIcon* out = nullptr);
  void GetEntryIconInfo(const char* name, uint32_t flags, float size, FileRecord* record,
                        FileIcon* out);
  // A new rendering of the icon (null for an unknown kind).
  std::unique_ptr<PBitmap> RenderIcon(const FileIcon& icon, float size, uint32_t flags);
  int32_t IconCacheCount();

  PLock& Lock() { return lock_; }

 private:
  enum SpecialKind { kSystem, kLastClosed, kFavourites, kDrives, kTrash, kSpecialCount };
  Folder* GetSpecialFolder(SpecialKind kind);

  FolderIndexEntry* FindIndexEntry(const char* path);
  Folder* OpenFolderLocked(const char* path);
  // ReadData, and damaged bytes kept aside (file renamed) before any save.
  void ReadStoredData(Folder* folder, PBuffer* data, const PString& file);
  // A data file that is there but cannot be read: held, with a notice.
  void HoldUnreadableData(Folder* folder, const PString& file, int error);
  // The folder with a reference for the caller: the open one, else the one
  // stored (read as OpenFolder reads it); with `make`, a new one also when
  // nothing is stored. Null otherwise.
  Folder* AcquireFolderLocked(const PString& path, bool make);
  bool HasStoredData(const PString& path);
  // With drop_stale, an item without a record clears the record its new
  // name may still have. True when a record with the user's tags went to
  // the new path; `went` (may be null): whether a record went there at all.
  bool MoveRecordLocked(const PString& old_path, const PString& new_path, bool drop_stale,
                        bool* went = nullptr);
  void DropRecordLocked(const PString& path);
  // Records of items reported gone, by full path (see DropGoneRecord),
  // each with when it went, oldest first; the folder is freed (with the
  // records it detached) whenever nothing is held.
  Folder* gone_ = nullptr;
  struct GoneHeld;
  std::unique_ptr<GoneHeld> gone_held_;
  // A record held as gone goes back to its folder, under its name.
  void ReturnGoneLocked(const PString& path);
  // The held record of the path, when it went less than kGoneHoldMs ago.
  FileRecord* HeldGoneLocked(const PString& path);
  // known_at: when the record's file was last known to be at the path
  // (system time).
  void HoldGoneLocked(const PString& path, const FileRecord& record, int64_t known_at);
  // The held record of the path for an item that comes there now: only
  // when its file was last known there less than kGoneHoldMs ago.
  FileRecord* HeldForArrivalLocked(const PString& path);
  void ItemArrivedLocked(const PString& item, bool after_loss);
  // ---- Names a tagged file left by a rename within its folder, lately
  // (an editor's backup); see ItemArrived.
  struct LeftNames;
  std::unique_ptr<LeftNames> left_names_;
  void DropExpiredLeftLocked();
  // A rename told from outside, after the store followed it: the notes
  // follow it. `noted`: a record with the user's tags went from old_path to
  // new_path, in the same folder; `behind`: read after the watch lost events
  // (known_at: when the file was last known at old_path, system time), so
  // the check that follows judges it.
  void FollowRenameLocked(const PString& old_path, const PString& new_path, bool noted, bool behind,
                          int64_t known_at);
  // The item made at a name left lately takes the name's tags; false when
  // there was nothing to take.
  bool TakeLeftNameLocked(const PString& item);
  // The record of path, renamed from a name whose new file took a copy of
  // its tags: its delete holds nothing.
  bool LentLocked(const PString& path);
  // The record now at path: in its folder's data (that folder then has a
  // reference for the caller) or held as gone; null when none.
  FileRecord* RecordAtLocked(const PString& path, Folder** folder, bool* held);
  // A copy of the user's tags of `from` for the item of that name in the
  // folder; its extracted values are taken for stale, read again.
  FileRecord* LendTagsLocked(Folder* folder, const PString& name, const FileRecord& from);
  void ForgetGoneLocked(const PString& path);
  void DropExpiredGoneLocked();
  // ---- The program's own renames and moves, which its step tells
  // (RenamePaths) and its watchers tell too, before or after it: each is
  // followed once. Told by the step first, a watcher's telling of it
  // changes nothing; followed as a watcher told it first, the step finds
  // the record moved already. By the old and the new path.
  struct ToldMoves;
  std::unique_ptr<ToldMoves> told_moves_;
  // The step moved (or found moved) the record of old_path to new_path.
  void NoteOwnMoveLocked(const PString& old_path, const PString& new_path);
  // The program made that move lately (its step told it).
  bool IsOwnMoveLocked(const PString& old_path, const PString& new_path);
  // A watcher's telling moved the record of old_path to new_path.
  void NoteFollowedMoveLocked(const PString& old_path, const PString& new_path);
  // The step of the program's move finds its record moved already by a
  // watcher's telling of it (nothing took the old name since): true, and
  // the move is no longer awaited.
  bool TakeFollowedMoveLocked(const PString& old_path, const PString& new_path);
  // ---- Records following their files after lost watch events.
  struct RecordsChange {
    PString folder;
    std::vector<std::string> names;
  };
  void ReconcileOpenFoldersLocked(std::vector<RecordsChange>* changed, const PString& root,
                                  int64_t complete_until);
  std::mutex records_observers_mutex_;
  std::vector<std::pair<int32_t, RecordsObserver>> records_observers_;
  int32_t next_records_observer_ = 1;

  // A folder whose data could not be written is told once (until written).
  void ReportUnsavedLocked(Folder* folder, int error);
  // A record was moved into a folder whose data is held unread: said once
  // a move, as its tags are lost with the program.
  void TellTagsNotKeptLocked(Folder* folder, const PString& name);
  // Writes the folders kept unsaved; those written (or whose folder is
  // gone) leave the store.
  void RetryUnsavedLocked();
  TList<Folder> unsaved_;  // each with the store's reference
  std::vector<PString> notices_;
  bool retrying_ = false;
  // The cache entries (and files) of the path and everything below it.
  void RemoveCachedBelowLocked(const PString& gone);
  void RenamePathsLocked(const PString& old, const char* new_name, bool move_record);
  // The folder of records kept aside for items in the trash, read from the
  // cache folder, with a reference for the caller; written back (removed
  // when empty) and released by WriteKeptLocked.
  Folder* ReadKeptLocked();
  void WriteKeptLocked(Folder* kept);
  // Drops the kept records (and cache entries) of items no longer in the
  // trash.
  void ForgetEmptiedTrashLocked(Folder* kept);
  // True when written, or with nothing to write.
  bool SaveFolderLocked(Folder* folder);
  bool ReleaseLocked(Folder* folder);
  void SaveIndexLocked();
  void LoadIndexLocked();
  // Saves the dirty open folders where they are now, then gives every open
  // folder the id of the current index (a new one when it has none).
  void ReassignOpenFolders();
  int32_t AssignId(const char* path);
  PString CacheFile(int32_t id) const;
  int32_t ReadTypesText(const char* path, TList<FileType>& parsed);
  // Settings/filetypes as this store would write it now, and as it was last
  // read or written: an unchanged list is not written over another
  // process's.
  std::string FileTypesBytesLocked();
  std::string types_saved_;
  const FileType* BestFileTypeLocked(const char* name, uint32_t attributes);

  // ---- Sharing the cache (and in-folder data) with other processes of the
  // user. Every write of index.dat or of folder data holds a lock on
  // <cache folder>/index.lock, reads the file again when another process
  // wrote it since, and applies this process's changes over what is there.
  // Nests: the store's saves call one another (a retry inside a save), and
  // a second open of the lock file by the same thread would wait for
  // itself. Taken with the store's lock held, so one thread at a time
  // counts.
  class SharedLock {
   public:
    explicit SharedLock(FolderStore& store);
    ~SharedLock();
    SharedLock(const SharedLock&) = delete;
    SharedLock& operator=(const SharedLock&) = delete;

   private:
    FolderStore& store_;
  };
  int32_t shared_depth_ = 0;
  std::unique_ptr<platform::SharedFileLock> shared_lock_;
  // This process's changes to the index since it was last written, in the
  // order made: applied again over index.dat as another process left it.
  struct IndexChange {
    enum Kind : uint8_t { kAdd, kRemove, kRename } kind;
    PString path;  // of the entry; the old path of a rename
    PString to;    // the new path of a rename
    int32_t id;
    bool written = false;  // an add whose folder data was written under id
  };
  std::vector<IndexChange> index_changes_;
  platform::FileVersion index_version_;  // of index.dat as last read or written
  bool index_save_failed_ = false;
  // index.dat again when another process wrote it since, with this
  // process's changes over it; with `write`, written. False when the
  // write failed (told once, kept for the next save).
  bool SyncIndexLocked(bool write);
  // The entries of index.dat's bytes; false for another tag or version.
  static bool ReadIndexEntries(PBuffer& buffer, TOwnedList<FolderIndexEntry>& entries);
  void ReplayIndexChangesLocked(TOwnedList<FolderIndexEntry>& entries);
  // An id no entry of `entries`, no change of this process and no cache
  // file uses.
  int32_t FreshIdLocked(const TOwnedList<FolderIndexEntry>& entries);
  // The open and unsaved folders take the ids of their paths' entries.
  void FollowIndexIdsLocked();
  void NoteDataWrittenLocked(Folder* folder);
  // The folder's data file and its version, noted before it is read.
  PString DataFileOf(const Folder* folder) const;
  // The data another process wrote since this folder last read or wrote
  // it, taken in, this process's changes kept over it.
  void TakeInOtherWritesLocked(Folder* folder, const PString& file);

  PLock lock_{"FolderStore"};
  bool central_mode_;
  PString cache_folder_;
  TOwnedList<FolderIndexEntry> index_;
  uint32_t next_id_ = 1;
  TList<Folder> open_folders_;
  TList<ExtractorDescriptor> extractors_;
  // FindExtractor's answers by a name's ending (its text from its first
  // '.', lower case), while every mask is an ending: a listing asks for
  // every file, twice or more, and the extractors hold many masks.
  struct ExtractorCache;
  std::unique_ptr<ExtractorCache> extractor_cache_;
  const ExtractorDescriptor* ScanExtractors(const char* name, bool metadata) const;
  TOwnedList<FileType> file_types_;
  // Counts changes (and chances to change) of the file types, so indexes of
  // them know when to rebuild.
  std::atomic<uint64_t> types_generation_{0};
  struct TypeIndex;
  TypeIndex* type_index_ = nullptr;
  // GetFileTypeIcon's answer through an index of the types by extension.
  bool FindTypeIconIndexed(const char* name, uint32_t attributes, FileIcon* icon, PString* masks);
  Folder* special_[kSpecialCount] = {};
  struct IconCache;
  IconCache* icon_cache_ = nullptr;
  IconCache& Icons();
  void ReleaseIcons();
  void LookUpRecordIcons(const char* name, uint32_t flags, FileRecord* record);
  // The icon an entry is drawn with; with `render` the cache's bitmap of it.
  PBitmap* ChooseEntryIcon(const char* name, uint32_t flags, float size, FileRecord* record,
                           FileIcon* out, bool render);
  FolderSettings special_presets_[kSpecialCount];
  DamageReporter damage_reporter_;
};

// Fills the type text of entries during one pass over a listing, looking a
// type up once per extension and flag word.
class TypeTextCache {
 public:
  explicit TypeTextCache(FolderStore& store) : store_(store) {}
  void FillEntryTypeText(FileEntry& entry);

 private:
  // Only answers of "*.<ext>" types are kept, under the name's whole
  // extension; types with other masks are checked on every hit.
  struct Item {
    PString extension;
    uint32_t flags;
    PString description;
    int32_t score;
    // The types of other masks that may fit some names of this extension
    // and win over it; owned by wild_types_.
    std::vector<FileType*> rivals;
  };
  void LoadWildTypes();

  FolderStore& store_;
  TOwnedList<Item> items_;
  TOwnedList<FileType> wild_types_;
  bool wild_loaded_ = false;
};

// <documents>/Quorl: the home of Settings/filetypes, the FileTypes drop
// folder and the extractors' settings. Tests may set it; otherwise it is
// under the application's documents folder (the XDG documents folder).
PString QuorlDocumentsFolder();

// The desktop's icon of a file by its name (its MIME type's icon from the
// icon theme), folders with flag 1; a new size × size bitmap or null.
std::unique_ptr<PBitmap> ShellIcon(const char* path, uint32_t flags, float size);
// A straight-alpha picture (blue, green, red, alpha bytes, packed rows; its
// colours are premultiplied in place) scaled to a new size × size bitmap;
// null when it cannot be.
std::unique_ptr<PBitmap> ScaleStraightIcon(uint8_t* bgra, int32_t width, int32_t height,
                                           int32_t size);
// An icon theme's PNG file scaled to a new size × size bitmap; null for a
// file that is not one, or larger than an icon theme holds.
std::unique_ptr<PBitmap> LoadThemePng(const std::string& path, int32_t size);
// The built-in 'file' icon, owned by the icon cache of the graphics library.
PBitmap* DefaultFileIcon(uint32_t colour, float size);
// True for a name that stays inside the folder it is looked up in: not empty,
// no separator, not "." or "..".
bool IsPlainLeafName(const char* name);
void SetQuorlDocumentsFolder(const char* path);
