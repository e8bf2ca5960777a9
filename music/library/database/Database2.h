#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/app/PLock.h"
#include "framework/support/PString.h"
#include "framework/support/Status.h"
#include "framework/support/TList.h"
#include "framework/support/TagList.h"

class Database2;
class LibraryTextFile;
class PBuffer;
class PMessage;

// One entry of a library database: a named payload with its tags, its group
// and the library file it came from.
struct Record2 {
  char name[256] = {};
  void* object = nullptr;  // owned by the database, freed through FreePayload
  int32_t flags = 0;
  Database2* db = nullptr;
  uint8_t is_dirty = 0;
  uint8_t selected = 0;
  uint8_t write_protected = 0;
  uint8_t inhibit_showing = 0;
  TagList* taglist = nullptr;  // owned; may be null
  int32_t groupid = -1;
  int32_t physical_or_virtual_group_id = -1;
  int32_t file_id = -1;
  // Line order in a shared file; -1 for a record with a file of its own.
  int32_t position = -1;

  void SetName(const char* text);
  void DeleteTagList();
};

// A view that lists a database's records. The database owns it and tells
// it when its listing must be rebuilt.
class DatabaseBrowser {
 public:
  virtual ~DatabaseBrowser() = default;
  // Re-derives every record's group from the template (null: the current
  // one); with resort also re-sorts, re-filters and rebuilds the rows.
  virtual void Refresh(const char* group_template, bool resort) = 0;
  // The record is about to be freed (null: every record is): the view lets
  // go of it at once, before the next refresh.
  virtual void RecordGone(const Record2* record) {}
};

// The records of one kind of music library: chords, scales, progressions...
// Subclasses parse and write their payloads; this class keeps the records,
// their files and groups, loads library folders and files and writes
// changed files back.
//
// Records are found through a name index (ASCII case ignored) that keeps
// record order, so lookups do not walk the whole list.
//
// Threads: built and loaded on one thread. The lock "DB" guards removal;
// when it is bound to another thread, removal and emptying do nothing.
class Database2 {
 public:
  static constexpr int32_t kMaxPath = 1023;
  // Loader flags.
  static constexpr int32_t kLoadAsSingleRecords = 0x10;
  static constexpr int32_t kGroupsFromTagsOnly = 0x40;
  static constexpr int32_t kParserReadsFile = 0x80;
  static constexpr int32_t kBinaryMode = 0x100;
  static constexpr int32_t kAttachUnread = 0x200;
  static constexpr int32_t kMaxScanDepth = 12;

  Database2();
  virtual ~Database2();
  Database2(const Database2&) = delete;
  Database2& operator=(const Database2&) = delete;

  // The subclass contract. ParseRecord: 0 accept, -1 stop the file, -2 skip
  // the line (kept and written back as it stood), kDropLine skip it for
  // good (the subclass writes what it stood for itself); ReadBinary: 0
  // accept, anything else refuse.
  static constexpr int32_t kDropLine = -3;
  virtual int32_t ParseRecord(Record2* record, LibraryTextFile* reader);
  virtual void WriteRecord(Record2* record, LibraryTextFile& writer);
  virtual int32_t ReadBinary(Record2* record, PBuffer& buffer);
  virtual void WriteBinary(Record2* record, PBuffer& buffer);
  virtual void WriteHeader(LibraryTextFile& writer);
  virtual void FreePayload(Record2* record);
  virtual bool GetAttribute(Record2* record, const char* attribute, char* out, int32_t size);

  void SetDefaultPath(const char* path, bool is_file);
  const char* DefaultPath() const { return defaultpath_.Text(); }
  bool DefaultPathIsFile() const { return default_path_is_file_; }
  void SetFileExtension(const char* text);
  const char* FileExtension() const { return file_extension_; }
  bool BinaryMode() const { return binary_mode_; }
  bool Modified() const { return modified_; }
  void ClearModified() { modified_ = false; }
  PLock& Lock() { return lock_; }
  const char* FileBeingLoaded() const { return file_being_loaded_; }
  void StopScanning() { scanning_ = false; }

  int32_t CountRecords() const { return record_list_.CountItems(); }
  Record2* RecordAt(int32_t index) const { return record_list_.ItemAt(index); }
  Record2* FindRecord(const char* name, const char* group = nullptr,
                      const char* folder = nullptr) const;
  Record2* FindRecordInGroup(const Record2* record, int32_t group_index) const;
  Record2* FindRecordByObject(const void* object) const;

  // Adds the record (replacing one of the same name and group) and saves
  // changes at once: the result of SaveChanges. A record whose name cannot
  // be a file name is refused with kBadArgument.
  int32_t AddRecord(Record2* record, const char* group, const char* file, bool no_group_folder);
  // The file a record of its own gets below the default path: each group
  // level (split at '\') a folder, the name the file, all encoded so that
  // they stay inside their folder.
  PString OwnFilePath(const char* group, const char* name, bool no_group_folder) const;
  void AttachRecord(Record2* record);
  // A new dirty record holding the object (which the database takes): a
  // built-in one is only attached and never written; any other is added
  // with AddRecord and saved at once. Null when the record is refused.
  Record2* AddObjectRecord(void* object, const char* name, const char* group, bool builtin,
                           bool no_group_folder);
  // RemoveRecord and SetRecordDirty notify (kinds 1 and 2), as AddRecord
  // does (kind 0).
  void RemoveRecord(Record2* record);
  void DeleteRecord(Record2* record);
  void MakeEmpty();
  void SetRecordDirty(Record2* record);

  // Takes the browser; null removes the current one.
  void SetBrowser(DatabaseBrowser* browser) { browser_.reset(browser); }
  DatabaseBrowser* Browser() const { return browser_.get(); }

  // --- The browser side (Database2Browser.cpp) ---
  // Change kinds of the notifications.
  static constexpr int32_t kChangeAdded = 0;
  static constexpr int32_t kChangeRemoved = 1;
  static constexpr int32_t kChangeDirty = 2;
  // Group display states.
  static constexpr int32_t kGroupsRemembered = 0;
  static constexpr int32_t kGroupsClosed = 1;
  static constexpr int32_t kGroupsOpen = 2;
  // Deeper expansions of a template that keeps producing "{" give up.
  static constexpr int32_t kMaxTemplateDepth = 10;

  using Listener = void (*)(Database2* db, void* user_data, int32_t kind);
  // A group path shown in the browser ("A", "A\B"); ids count from 1.
  struct GroupNode {
    int32_t id = 0;
    PString name;
    int32_t usage_count = 0;
    uint8_t open = 0;
  };

  void ClearGroupNodes();
  // The node of the path, made with its parents when missing (a new one
  // counts one use, an existing one another); -1 for the empty path.
  int32_t GroupNodeForPath(const char* path);
  GroupNode* FindGroupNode(const char* path);
  GroupNode* GroupNodeById(int32_t id);
  int32_t CountGroupNodes() const { return int32_t(group_nodes_.size()); }
  GroupNode* GroupNodeAt(int32_t index) {
    return index >= 0 && index < CountGroupNodes() ? &group_nodes_[size_t(index)] : nullptr;
  }
  int32_t GroupDisplayState() const { return group_display_state_; }
  void SetGroupDisplayState(int32_t state) { group_display_state_ = state; }
  const std::vector<PString>& OpenGroupNames() const { return open_groups_; }
  // "state" and one "grp" per open group into the message (when given);
  // refreshes the remembered open groups from the nodes.
  void StoreGroupState(PMessage* message);
  void RestoreGroupState(const PMessage& message);

  void AddListener(void* user_data, Listener function);
  void RemoveListener(void* user_data);
  // Off: changes are only remembered; on again: the browser is refreshed
  // and the listeners hear the remembered kind once.
  void SetNotifications(bool on);
  bool NotificationsOn() const { return notifications_on_; }
  int32_t PendingChangeKind() const { return pending_kind_; }
  const Record2* PendingChangeRecord() const { return pending_record_; }

  // Expands a row, group, sort or condition template for the record into
  // out (see RecordTemplates.h for the conditions); quote mode is the
  // conditions' form.
  void FormatRecordText(Record2* record, const char* text_template, PString& out, bool quote_mode,
                        int32_t depth = 0);
  // The tags the records have in common; "<multiple values>" where their
  // values differ.
  static void MergeTags(const TList<Record2>& records, TagList& out);
  // Renames the last level of a group path: its folder on disk for records
  // with files of their own, else the records' group tags (their shared
  // files are rewritten). kBadArgument for a name that cannot be a folder
  // name, kError when the folder could not be renamed: nothing changed then.
  status_t RenameGroup(const char* old_path, const char* new_last_name);

  int32_t FileIndex(const char* path);
  const char* FileNameAt(int32_t index) const;
  void GetFileName(const Record2* record, PString& out) const;
  int32_t GroupIndex(const char* name);
  const char* GroupName(int32_t index) const;
  const char* RecordGroupName(const Record2* record) const;
  void RecordsOfFile(TList<Record2>& list, const char* path) const;
  int32_t CountRecordsOfFile(const char* path) const;
  void RecordsInFolder(TList<Record2>& list, const char* folder) const;
  void RecordLibraryFolder(const Record2* record, PString& out) const;
  void RecordFileFolder(const Record2* record, PString& out) const;
  bool IsRecordInGroup(const Record2* record, const char* group) const;
  void LoadRecordFromGroupPath(Record2* record);
  int32_t CountColumnNames() const { return int32_t(column_names_.size()); }
  const char* ColumnNameAt(int32_t index) const;
  void SortColumnNames();
  PString Dump() const;

  // Loading and saving (Database2Files.cpp).
  void LoadFolder(const char* folder, const char* pattern, int32_t flags);
  void ScanFolder(const char* base, const char* folder, const char* pattern, int32_t flags,
                  int32_t depth, int32_t max_depth);
  int32_t LoadFile(const char* base, const char* path, int32_t flags);
  int32_t LoadSingleRecordFile(const char* base, const char* path, int32_t flags);
  int32_t LoadText(const char* text, const char* file_name, int32_t flags);
  // Writes the file of every dirty record: the number of records, or a
  // negative status when a file could not be written (its records stay dirty).
  int32_t SaveChanges();
  void SaveAndRemove(TList<Record2>& list);

  // The pseudo file of records loaded from text held in memory: never written.
  static constexpr const char* kInternalFile = "internalfile";

 protected:
  // Cleared when a file's header has been written, before its first record.
  bool HeaderLineFlag() const { return header_line_flag_; }
  void SetHeaderLineFlag(bool value) { header_line_flag_ = value; }

 private:
  struct KeptLine {
    int32_t before;  // records of the file accepted before the line
    PString text;
  };

  void Unindex(Record2* record);
  void NotifyChange(int32_t kind, const Record2* record);
  void RemoveLocked(Record2* record);
  // Moves the record to another group, keeping the duplicate index.
  void Regroup(Record2* record, const char* group);
  void ExpandTemplate(Record2* record, const char* text_template, PString& out, bool quote_mode,
                      int32_t depth);
  void FreeRecord(Record2* record);
  int32_t LoadTextFile(LibraryTextFile& text, const char* base, const char* path, int32_t file_id,
                       int32_t flags, bool tags_only);
  int32_t ResolveGroup(Record2* record, const char* folder_group, bool tags_only);
  status_t WriteFileOf(Record2* record);
  std::vector<Record2*>& RecordsOfFileId(int32_t file_id);
  const std::vector<Record2*>* FileRecordsOrNull(int32_t file_id) const;
  static std::string DuplicateKey(const char* name, int32_t group, int32_t file);

  bool header_line_flag_ = false;
  bool scanning_ = true;
  std::vector<PString> files_;
  std::unordered_map<std::string, int32_t> file_index_;
  std::vector<PString> groups_;
  std::unordered_map<std::string, int32_t> group_index_;
  TList<Record2> record_list_;
  std::vector<PString> column_names_;
  bool modified_ = false;
  char file_extension_[16] = {};
  PString defaultpath_;
  bool default_path_is_file_ = false;
  bool binary_mode_ = false;
  PLock lock_{"DB"};
  std::unique_ptr<DatabaseBrowser> browser_;
  const char* file_being_loaded_ = nullptr;

  std::vector<GroupNode> group_nodes_;
  std::unordered_map<std::string, int32_t> group_node_index_;  // path → index
  int32_t group_display_state_ = kGroupsRemembered;
  std::vector<PString> open_groups_;
  struct ListenerEntry {
    void* user_data;
    Listener function;
  };
  std::vector<ListenerEntry> listeners_;
  bool notifications_on_ = true;
  int32_t pending_kind_ = -1;
  const Record2* pending_record_ = nullptr;  // never dereferenced

  // (name, group, file) → how many records carry it: the duplicate check of the loaders.
  std::unordered_map<std::string, int32_t> duplicate_index_;
  // Lower-case name → records of that name in record order.
  std::unordered_map<std::string, std::vector<Record2*>> name_index_;
  // file id → records of that file in record order.
  std::vector<std::vector<Record2*>> file_records_;
  // file id → lines of the file that did not become records, written back.
  std::vector<std::vector<KeptLine>> kept_lines_;
};

// "/" in names as "^" on disk and back; RestoreSlashes also turns "/" and
// "\" into the group level separator "\".
void ReplaceSlashes(char* text);
void RestoreSlashes(char* text);
// A record or group-level name as one file-name component that stays inside
// its folder: "/" as "^", "%" as "%25", a leading "." as "%2E", an empty
// name as "%00". Decoding gives the name back.
PString EncodeNameComponent(const char* name);
PString DecodeNameComponent(const char* component);
