/*
 * Keeps a list of named records together with the files and groups they belong to, and keeps the
 * indexes over them in step. Files and groups are stored once and referred to by number.
 * AttachRecord and Unindex are the pair through which a single record enters and leaves the
 * indexes, and both build their keys from the record's name, group and file numbers, so those must
 * not change while it is attached. A position of -1 marks a record with a file of its own; other
 * records share a file. Subclasses supply the payload by overriding the parse, write and free
 * methods.
 */
#include "music/library/database/Database2.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "framework/storage/FileHelpers.h"
#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"
#include "music/library/chords/TextFields.h"
#include "music/library/database/LibraryTextFile.h"
#include "platform/FileAccess.h"

namespace {

// Only the letters A to Z change; the bytes of other characters stay as they are. Every key of the
// name index goes through here, both when stored and when looked up. Null gives an empty text.
std::string Lower(const char* text) {
  std::string out(text != nullptr ? text : "");
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// The text up to the last path separator ('/' on disk; '\' also accepted).
PString FolderOf(const char* path) {
  const char* slash = strrchr(path, '/');
  const char* back = strrchr(path, '\\');
  // The later of the two separators wins. A path without one gives an empty folder.
  if (back != nullptr && (slash == nullptr || back > slash)) slash = back;
  PString out;
  if (slash != nullptr) out.SetToLength(path, int32_t(slash - path));
  return out;
}

const char* LeafOf(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

}  // namespace

// The name is cut to the field. It is part of the index keys, so a record must not be renamed
// while it is attached.
void Record2::SetName(const char* text) {
  CopyTextField(name, sizeof name, text);
}

void Record2::DeleteTagList() {
  delete taglist;
  taglist = nullptr;
}

void ReplaceSlashes(char* text) {
  for (char* p = text; *p != 0; p++)
    if (*p == '/') *p = '^';
}

void RestoreSlashes(char* text) {
  for (char* p = text; *p != 0; p++) {
    if (*p == '/' || *p == '\\')
      *p = '\\';
    else if (*p == '^')
      *p = '/';
  }
}

// Makes a name usable as a single file or folder name: "Dm7/G" becomes "Dm7^G" and ".5%" becomes
// "%2E5%25". The percent sign is escaped so that a name that really contains "%2E" is not taken
// for an escaped dot later.
PString EncodeNameComponent(const char* name) {
  PString out;
  for (const char* p = name != nullptr ? name : ""; *p != 0; p++) {
    if (*p == '/')
      out.AppendChar('^');
    else if (*p == '%')
      out += "%25";
    else if (*p == '.' && p == name)
      out += "%2E";  // a leading dot would hide the file from the scan
    else
      out.AppendChar(*p);
  }
  return out;
}

PString DecodeNameComponent(const char* component) {
  PString out;
  for (const char* p = component != nullptr ? component : ""; *p != 0; p++) {
    if (*p == '^') {
      out.AppendChar('/');
    } else if (*p == '%' && p[1] == '2' && p[2] == '5') {
      out.AppendChar('%');
      // Two characters are skipped here and the loop skips the third, so the whole escape is
      // consumed.
      p += 2;
    } else if (*p == '%' && p == component && p[1] == '2' && p[2] == 'E') {
      // The escaped dot is accepted only at the start, the one place where EncodeNameComponent
      // writes it.
      out.AppendChar('.');
      p += 2;
    } else {
      out.AppendChar(*p);
    }
  }
  return out;
}

Database2::Database2() {
  // The name column exists even before any record is attached.
  column_names_.push_back(PString("name"));
}

// A subclass with payloads to free must call MakeEmpty in its own destructor, as a virtual call
// from here would reach only the empty FreePayload of this class.
Database2::~Database2() {
  browser_.reset();  // before the records it lists
  for (int32_t i = 0; i < record_list_.CountItems(); i++) {
    Record2* record = record_list_.ItemAt(i);
    record->object = nullptr;  // the subclass that owned it is gone
    record->DeleteTagList();
    delete record;
  }
  record_list_.MakeEmpty();
}

// Replaces the record's tags by those of the reader's current line, so a record can be parsed more
// than once. Overrides call this first and then take their own fields from the line.
int32_t Database2::ParseRecord(Record2* record, LibraryTextFile* reader) {
  if (reader == nullptr || record == nullptr) return -2;
  const char* line = reader->CurrentLine();
  const char* end = reader->LineEnd();
  PString text;
  if (line != nullptr) text.SetToLength(line, int32_t(end - line));
  record->DeleteTagList();
  record->taglist = new TagList(text.Text());
  record->taglist->SetCaseSensitiveNames(true);
  return 0;
}

void Database2::WriteRecord(Record2* record, LibraryTextFile& writer) {
  if (record == nullptr || record->taglist == nullptr) return;
  PString text = record->taglist->ToString();
  // Drops the slash right after the first "group=", so "group=/Pads" is written as "group=Pads".
  // The first part keeps six characters from the match, the second starts at the seventh.
  int32_t at = text.IndexOf(PString("group=/"));
  if (at >= 0) text = text.WithoutLast(text.Length() - at - 6) + text.From(at + 7);
  writer.AppendRaw(text.Text());
}

// The base class knows no binary form and refuses; subclasses that have one override this and
// WriteBinary.
int32_t Database2::ReadBinary(Record2*, PBuffer&) {
  return -2;
}

void Database2::WriteBinary(Record2*, PBuffer&) {}

void Database2::WriteHeader(LibraryTextFile& writer) {
  writer.WriteComment(
      "This is a library file. Feel free to edit it in a text editor as long as you know what you "
      "are doing.");
}

void Database2::FreePayload(Record2*) {}

bool Database2::GetAttribute(Record2*, const char*, char*, int32_t) {
  return false;
}

void Database2::SetDefaultPath(const char* path, bool is_file) {
  // The path is copied before the member is changed, so a caller may pass the current default path
  // itself.
  PString text(path);
  defaultpath_.SetToLength(text.Text(), CharBoundaryLength(text.Text(), text.Length(), kMaxPath));
  default_path_is_file_ = is_file;
}

void Database2::SetFileExtension(const char* text) {
  CopyTextField(file_extension_, sizeof file_extension_, text);
}

// The zero bytes keep the parts apart. Without them group 1 with file 23 and group 12 with file 3
// would give the same key for one name.
std::string Database2::DuplicateKey(const char* name, int32_t group, int32_t file) {
  std::string key(name);
  key.push_back('\0');
  key += std::to_string(group);
  key.push_back('\0');
  key += std::to_string(file);
  return key;
}

// The name is matched without regard to case, the group exactly. A null group or folder means that
// it does not matter. Among several matches the one attached first wins.
Record2* Database2::FindRecord(const char* name, const char* group, const char* folder) const {
  if (name == nullptr) return nullptr;
  auto found = name_index_.find(Lower(name));
  if (found == name_index_.end()) return nullptr;
  PString wanted;
  if (group != nullptr) {
    // A leading backslash is dropped, so "\Pads" and "Pads" ask for the same group.
    const char* g = *group == '\\' ? group + 1 : group;
    wanted.SetToLength(g, CharBoundaryLength(g, int32_t(strlen(g)), kMaxPath));
  }
  for (Record2* record : found->second) {
    if (group == nullptr) return record;
    int32_t id = record->physical_or_virtual_group_id;
    if (id >= int32_t(groups_.size())) continue;
    if (!(wanted == RecordGroupName(record))) continue;
    if (folder == nullptr) return record;
    PString library_folder;
    RecordLibraryFolder(record, library_folder);
    if (library_folder == folder) return record;
  }
  return nullptr;
}

// The index lists names without regard to case, so the exact spelling is compared here again. The
// record passed in can itself be the result.
Record2* Database2::FindRecordInGroup(const Record2* record, int32_t group_index) const {
  if (record == nullptr) return nullptr;
  auto found = name_index_.find(Lower(record->name));
  if (found == name_index_.end()) return nullptr;
  for (Record2* r : found->second)
    if (strcmp(r->name, record->name) == 0 && r->physical_or_virtual_group_id == group_index)
      return r;
  return nullptr;
}

// Passing null finds the first record without a payload.
Record2* Database2::FindRecordByObject(const void* object) const {
  for (int32_t i = 0; i < record_list_.CountItems(); i++)
    if (record_list_.ItemAt(i)->object == object) return record_list_.ItemAt(i);
  return nullptr;
}

// Grows the table as needed, so the number must not be negative. Growing moves the lists, which
// ends the life of references and pointers handed out before, including those from
// FileRecordsOrNull.
std::vector<Record2*>& Database2::RecordsOfFileId(int32_t file_id) {
  if (file_id >= int32_t(file_records_.size())) file_records_.resize(size_t(file_id) + 1);
  return file_records_[size_t(file_id)];
}

const std::vector<Record2*>* Database2::FileRecordsOrNull(int32_t file_id) const {
  if (file_id < 0 || file_id >= int32_t(file_records_.size())) return nullptr;
  return &file_records_[size_t(file_id)];
}

// Name, group number and file number must be set before this call, because the index keys are made
// from them. It neither saves nor notifies.
void Database2::AttachRecord(Record2* record) {
  if (record == nullptr) return;
  record_list_.AddItem(record);
  record->db = this;
  modified_ = true;
  name_index_[Lower(record->name)].push_back(record);
  duplicate_index_[DuplicateKey(record->name, record->physical_or_virtual_group_id,
                                record->file_id)]++;
  if (record->file_id >= 0) RecordsOfFileId(record->file_id).push_back(record);
  if (record->taglist == nullptr) return;
  PString tag, value;
  for (int32_t i = 0; record->taglist->TagAt(i, tag, value); i++) {
    // Tags that start with an underscore get no column. Column names are compared without regard
    // to case, so "Key" and "key" share one.
    if (tag.FirstChar() == '_') continue;
    bool known = false;
    for (const PString& column : column_names_) known = known || column.EqualsNoCase(tag);
    if (!known) column_names_.push_back(tag);
  }
}

// Must run while the record is still intact, since the keys are built from its fields again.
// Entries that become empty are removed from the name and duplicate indexes, while a file keeps
// its list because its number stays in use.
void Database2::Unindex(Record2* record) {
  auto duplicate = duplicate_index_.find(
      DuplicateKey(record->name, record->physical_or_virtual_group_id, record->file_id));
  if (duplicate != duplicate_index_.end() && --duplicate->second <= 0)
    duplicate_index_.erase(duplicate);
  auto found = name_index_.find(Lower(record->name));
  if (found != name_index_.end()) {
    auto& list = found->second;
    list.erase(std::remove(list.begin(), list.end(), record), list.end());
    if (list.empty()) name_index_.erase(found);
  }
  if (record->file_id >= 0 && record->file_id < int32_t(file_records_.size())) {
    auto& list = file_records_[size_t(record->file_id)];
    list.erase(std::remove(list.begin(), list.end(), record), list.end());
  }
}

// The payload goes first, while the record still points to it.
void Database2::FreeRecord(Record2* record) {
  FreePayload(record);
  record->DeleteTagList();
  delete record;
}

// Puts the record into a group and a file, replaces an older one of the same name and saves. On
// kBadArgument the record is not taken over and still belongs to the caller; after that point it
// stays attached even if saving fails, and the result tells about the save.
int32_t Database2::AddRecord(Record2* record, const char* group, const char* file,
                             bool no_group_folder) {
  if (record == nullptr) return kBadArgument;
  if (record->name[0] == 0) return kBadArgument;
  // Shared means that the record goes into a file that may hold others: one named by the caller,
  // or the default path if that is a file.
  bool shared = file != nullptr || default_path_is_file_;
  const char* target_file = file != nullptr ? file : defaultpath_.Text();
  // The record it replaces: for a shared file the one of the same name and
  // group in that file, else the one of the same group and library folder.
  Record2* old = nullptr;
  // Without a group the name alone decides, so a record of that name in another file or group is
  // replaced too.
  if (shared && group == nullptr) {
    old = FindRecord(record->name);
  } else if (shared) {
    int32_t file_id = FileIndex(target_file);
    int32_t group_id = group != nullptr ? GroupIndex(group) : -1;
    const std::vector<Record2*>* same_file = FileRecordsOrNull(file_id);
    for (size_t i = 0; same_file != nullptr && i < same_file->size() && old == nullptr; i++) {
      Record2* r = (*same_file)[i];
      if (CompareNoCase(r->name, record->name) == 0 && r->physical_or_virtual_group_id == group_id)
        old = r;
    }
  } else {
    old = FindRecord(record->name, group, group != nullptr ? target_file : nullptr);
  }
  // The second test keeps a record that was found as its own predecessor from being freed.
  if (old != nullptr && old != record) {
    if (shared && old->file_id == FileIndex(target_file)) {
      // The replacement takes the old record's place; the file is rewritten below.
      DeleteRecord(old);
      record->is_dirty = 1;
    } else {
      // Here the old record lives in a file of its own or in another shared file, so that file has
      // to be hidden or marked for rewriting as well.
      RemoveRecord(old);
    }
  }
  if (record->taglist == nullptr) {
    record->taglist = new TagList();
    record->taglist->SetCaseSensitiveNames(true);
  }
  // Existing dates are kept, so a record that already carries one does not look new.
  if (!record->taglist->HasTag("creationdate")) {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char date[32], stamp[64];
    // tm_year counts from 1900, so 125 % 100 gives 25 and the year 2025.
    snprintf(date, sizeof date, "20%02d-%02d-%02d", local.tm_year % 100, local.tm_mon + 1,
             local.tm_mday);
    snprintf(stamp, sizeof stamp, "%s %02d:%02d:%02d", date, local.tm_hour, local.tm_min,
             local.tm_sec);
    record->taglist->SetTag("creationdate", date);
    record->taglist->SetTag("creationdatetime", stamp);
  }
  // From here on the numbers that AttachRecord uses as keys are filled in.
  record->physical_or_virtual_group_id = GroupIndex(group);
  if (shared) {
    record->file_id = FileIndex(target_file);
    // The new record goes behind those already in the file: with three present it gets position 3.
    record->position = int32_t(RecordsOfFileId(record->file_id).size());
  } else {
    record->position = -1;
    record->file_id = FileIndex(OwnFilePath(group, record->name, no_group_folder).Text());
  }
  AttachRecord(record);
  int32_t saved = SaveChanges();
  NotifyChange(kChangeAdded, record);
  return saved;
}

// Builds the path from folder, group levels and name. With the default path "/lib", the group
// "Pads\Soft", the name "Warm/Dark" and the extension "mvCTRL" it is
// "/lib/Pads/Soft/Warm^Dark.mvCTRL".
PString Database2::OwnFilePath(const char* group, const char* name, bool no_group_folder) const {
  PString path = defaultpath_;
  path += "/";
  if (group != nullptr && *group != 0 && !no_group_folder) {
    // Each group level is a folder; empty levels are dropped.
    PString level;
    // The loop has no condition because the end byte must pass through the body once more, to
    // flush the last level.
    for (const char* p = group;; p++) {
      if (*p == '\\' || *p == 0) {
        if (level.Length() > 0) path += EncodeNameComponent(level.Text()) + "/";
        level.SetTo(nullptr);
        if (*p == 0) break;
      } else {
        level.AppendChar(*p);
      }
    }
  }
  path += EncodeNameComponent(name);
  path += ".";
  path += file_extension_;
  return path;
}

// The database takes over the object: FreePayload releases it with the record, even when adding
// fails and null is returned. An empty name is such a failure.
Record2* Database2::AddObjectRecord(void* object, const char* name, const char* group, bool builtin,
                                    bool no_group_folder) {
  Record2* record = new Record2();
  record->write_protected = builtin ? 1 : 0;
  record->position = -1;
  record->is_dirty = 1;
  record->object = object;
  record->SetName(name);
  record->taglist = new TagList();
  record->taglist->SetCaseSensitiveNames(true);
  // A built-in record has no file, is write-protected and is attached without a save or a
  // notification.
  if (builtin) {
    record->physical_or_virtual_group_id = GroupIndex(group);
    record->file_id = -1;
    AttachRecord(record);
    return record;
  }
  if (AddRecord(record, group, nullptr, no_group_folder) == kBadArgument) {
    FreeRecord(record);
    return nullptr;
  }
  SaveChanges();
  return record;
}

void Database2::RemoveRecord(Record2* record) {
  if (record == nullptr || lock_.IsBoundElsewhere()) return;
  {
    // DeleteRecord takes the same lock again further down, so the lock has to allow nested use by
    // its holder.
    PAutoLock hold(lock_);
    RemoveLocked(record);
  }
  NotifyChange(kChangeRemoved, record);
}

// Decides what happens to the file. A file that holds just this record is hidden; one with other
// records stays, and one of those is marked dirty so that the file is rewritten without this one.
void Database2::RemoveLocked(Record2* record) {
  bool hide = record->position == -1;
  if (record->position != -1) {
    const std::vector<Record2*>* same = FileRecordsOrNull(record->file_id);
    size_t count = same != nullptr ? same->size() : 0;
    if (count > 1) {
      Record2* other = (*same)[0] != record ? (*same)[0] : (*same)[1];
      other->is_dirty = 1;
    } else if (count == 1) {
      hide = true;
    }
  }
  if (hide && record->file_id >= 0) {
    const char* path = FileNameAt(record->file_id);
    if (*path != 0) {
      // Hiding puts a dot before the file name: "/lib/Warm.mvCTRL" becomes "/lib/.Warm.mvCTRL".
      // The contents stay on disk, but the scan passes over them.
      PString hidden = FolderOf(path);
      if (hidden.Length() > 0) hidden += "/";
      hidden += ".";
      hidden += LeafOf(path);
      platform::RenameNoReplace(
          path, hidden.Text());  // a failure leaves the file; the record goes all the same
    }
  }
  DeleteRecord(record);
}

// Removes the record from memory only; files are left to RemoveLocked or the next save. A record
// not in the list is left alone and not freed.
void Database2::DeleteRecord(Record2* record) {
  if (record == nullptr || lock_.IsBoundElsewhere()) return;
  PAutoLock hold(lock_);
  if (!record_list_.RemoveItem(record)) return;
  // The order matters: the browser lets go and the indexes are cleaned while the record can still
  // be read, and only then is it freed.
  if (browser_ != nullptr) browser_->RecordGone(record);
  Unindex(record);
  FreeRecord(record);
  modified_ = true;
}

// Frees all records but keeps the tables of files and groups, so numbers given out earlier still
// mean the same after a reload.
void Database2::MakeEmpty() {
  if (lock_.IsBoundElsewhere()) return;
  PAutoLock hold(lock_);
  if (browser_ != nullptr) browser_->RecordGone(nullptr);
  for (int32_t i = 0; i < record_list_.CountItems(); i++) FreeRecord(record_list_.ItemAt(i));
  record_list_.MakeEmpty();
  name_index_.clear();
  duplicate_index_.clear();
  for (auto& list : file_records_) list.clear();
  modified_ = true;
}

// Marks and notifies, but does not save.
void Database2::SetRecordDirty(Record2* record) {
  if (record == nullptr) return;
  record->is_dirty = 1;
  NotifyChange(kChangeDirty, record);
}

// Gives a path its number, adding it on first use; null gives -1. Paths are only appended, so a
// number stays valid. Asking is enough to add a path, even if no record follows.
int32_t Database2::FileIndex(const char* path) {
  if (path == nullptr) return -1;
  auto found = file_index_.find(path);
  if (found != file_index_.end()) return found->second;
  files_.push_back(PString(path));
  // The kept lines are indexed by the same file number, so both tables must have the same length.
  kept_lines_.resize(files_.size());
  int32_t index = int32_t(files_.size()) - 1;
  file_index_.emplace(path, index);
  return index;
}

const char* Database2::FileNameAt(int32_t index) const {
  return index >= 0 && index < int32_t(files_.size()) ? files_[size_t(index)].Text() : "";
}

void Database2::GetFileName(const Record2* record, PString& out) const {
  out.SetTo(record != nullptr ? FileNameAt(record->file_id) : "");
}

// Works like FileIndex: null gives -1, meaning no group, while an empty name is a group with a
// number of its own.
int32_t Database2::GroupIndex(const char* name) {
  if (name == nullptr) return -1;
  auto found = group_index_.find(name);
  if (found != group_index_.end()) return found->second;
  groups_.push_back(PString(name));
  int32_t index = int32_t(groups_.size()) - 1;
  group_index_.emplace(name, index);
  return index;
}

const char* Database2::GroupName(int32_t index) const {
  return index >= 0 && index < int32_t(groups_.size()) ? groups_[size_t(index)].Text() : "";
}

const char* Database2::RecordGroupName(const Record2* record) const {
  return record != nullptr ? GroupName(record->physical_or_virtual_group_id) : "";
}

// Compares path texts, so a null or empty path lists the records that have no file.
// CountRecordsOfFile goes by file number and does not count those.
void Database2::RecordsOfFile(TList<Record2>& list, const char* path) const {
  list.MakeEmpty();
  for (int32_t i = 0; i < record_list_.CountItems(); i++) {
    Record2* record = record_list_.ItemAt(i);
    if (strcmp(FileNameAt(record->file_id), path != nullptr ? path : "") == 0) list.AddItem(record);
  }
}

int32_t Database2::CountRecordsOfFile(const char* path) const {
  auto found = file_index_.find(path != nullptr ? path : "");
  if (found == file_index_.end()) return 0;
  const std::vector<Record2*>* records = FileRecordsOrNull(found->second);
  return records != nullptr ? int32_t(records->size()) : 0;
}

void Database2::RecordsInFolder(TList<Record2>& list, const char* folder) const {
  list.MakeEmpty();
  PString library_folder;
  for (int32_t i = 0; i < record_list_.CountItems(); i++) {
    Record2* record = record_list_.ItemAt(i);
    RecordLibraryFolder(record, library_folder);
    if (library_folder == folder) list.AddItem(record);
  }
}

// Finds the folder a record's library starts in. For a record in a shared file that is the file's
// folder; for one with its own file the group folders are taken off the end.
void Database2::RecordLibraryFolder(const Record2* record, PString& out) const {
  out.SetTo(nullptr);
  if (record == nullptr || record->file_id < 0) return;
  out = FolderOf(FileNameAt(record->file_id));
  if (record->position != -1) return;
  // A record with a file of its own sits below its group's folders: the
  // library folder is above them.
  PString group(RecordGroupName(record));
  PString levels;
  for (const char* p = group.Text(); *p != 0; p++)
    levels.AppendChar(*p == '\\' ? '/' : (*p == '/' ? '^' : *p));
  // "/lib/Pads/Soft" with the group "Pads\Soft" gives "/lib": nine characters of levels and one
  // separator go. The slash test keeps "/lib/MyPads" whole for the group "Pads", and a file saved
  // without group folders keeps its folder too.
  if (levels.Length() > 0 && levels.Length() < out.Length() && out.EndsWith(levels) &&
      out.Text()[out.Length() - levels.Length() - 1] == '/')
    out = out.WithoutLast(levels.Length() + 1);
}

void Database2::RecordFileFolder(const Record2* record, PString& out) const {
  // The folder that holds the record's own file, where the user would look for it; empty
  // for a record without a file.
  out.SetTo(nullptr);
  if (record != nullptr && record->file_id >= 0) out = FolderOf(FileNameAt(record->file_id));
}

// Subgroups count as well: "Pads\Soft" is in "Pads". The added backslash keeps "Padsynth" out.
bool Database2::IsRecordInGroup(const Record2* record, const char* group) const {
  PString name(RecordGroupName(record));
  PString wanted(group);
  if (name == wanted) return true;
  return name.StartsWith(wanted + "\\");
}

// Loads a payload on demand, using the record's group name as the path of the file to read. A
// record that already has its object is left alone, and a file that cannot be read changes
// nothing.
void Database2::LoadRecordFromGroupPath(Record2* record) {
  if (record == nullptr || record->object != nullptr) return;
  PBuffer buffer;
  if (buffer.ReadFromFile(RecordGroupName(record), true) != 0) return;
  // The first four bytes tell binary from text, and the tag is accepted in either of its two
  // forms. A file shorter than four bytes cannot hold it and is parsed as text.
  uint32_t tag = buffer.Capacity() >= 4 ? buffer.ReadUInt32() : 0;
  if (tag == FrameworkTag("NBVM") || tag == ChunkTag("NBVM")) {
    ReadBinary(record, buffer);
    return;
  }
  LibraryTextFile reader;
  reader.ParseMemory(reinterpret_cast<const char*>(buffer.Data()),
                     reinterpret_cast<const char*>(buffer.Data()) + buffer.Capacity() - 1);
  ParseRecord(record, &reader);
}

const char* Database2::ColumnNameAt(int32_t index) const {
  return index >= 0 && index < int32_t(column_names_.size()) ? column_names_[size_t(index)].Text()
                                                             : "";
}

// Names that differ only in case keep their order. The name column is sorted with the rest and
// loses its first place.
void Database2::SortColumnNames() {
  std::stable_sort(
      column_names_.begin(), column_names_.end(),
      [](const PString& a, const PString& b) { return CompareNoCase(a.Text(), b.Text()) < 0; });
}

// Describes the whole database for debugging, with group and file numbers beside their names, and
// also sends the text to the debug output.
PString Database2::Dump() const {
  PString out = FormatString(
      "Database2(%p)  file extension=%s  defaultpath=%s\n\nrecord_list: %d records:\x08",
      static_cast<const void*>(this), file_extension_, defaultpath_.Text(), CountRecords());
  for (int32_t i = 0; i < record_list_.CountItems(); i++) {
    const Record2* r = record_list_.ItemAt(i);
    out += FormatString("%d: ", i);
    out += FormatString(
        "Record2(%p): name=%s  object=%p  db=%p  is_dirty=%d, write_protected=%d, "
        "inhibit_showing=%d\n",
        static_cast<const void*>(r), r->name, r->object, static_cast<const void*>(r->db),
        r->is_dirty, r->write_protected, r->inhibit_showing);
    out += FormatString("     groupid=%d ()\n", r->groupid);
    out += FormatString("     physical_or_virtual_group_id=%d (%s)\n",
                        r->physical_or_virtual_group_id, RecordGroupName(r));
    out += FormatString("     file_id=%d (%s)\n", r->file_id, FileNameAt(r->file_id));
    out += FormatString("     taglist=%p (%s)\n", static_cast<const void*>(r->taglist),
                        r->taglist != nullptr ? r->taglist->ToString().Text() : "");
  }
  platform::DebugOutput(out.Text());
  return out;
}
