#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "filemanager/filelist/FileListCommands.h"
#include "framework/support/PString.h"
#include "framework/support/Status.h"

class FileIcon;
class FileOperations;
class FileRecord;
class Folder;
class FolderStore;
struct FileTag;

// The commands behind the Properties view's name field and its Tags and
// Icon pages. All run on the looper thread of the window that shows the
// view.

// Why a new file name cannot be used: "" when it can. Characters a name
// cannot hold give "File names cannot contain " and those characters;
// "", ".", ".." and a NUL give "Not a valid file name".
PString FileNameProblem(const PString& text);

// The view's name field was committed: nothing for the name shown or for
// any selection but one file; a problem is answered in *warning and
// nothing is renamed. Otherwise the file is renamed as a new undoable
// operation, its record (and so its tags) follows it to the new name in
// the store, and the selection's path follows too. kOk when renamed.
status_t RenameFromDialog(FileOperations* operations, FolderStore* store, FileRefList& selection,
                          const PString& text, const PString& shown, PString* warning);

// The tags of several records in one list: the first of each visible
// name, in record order and then tag order, with 1 in `multiple` where
// another record's tag of that name holds another value (two blobs never
// agree).
struct MergedTags {
  std::vector<FileTag*> tags;
  std::vector<uint8_t> multiple;
};
void MergeTags(const std::vector<FileRecord*>& records, MergedTags* merged);

// What happened to a typed tag text.
enum TagTextResult : int32_t {
  kTagTextUnchanged = 0,  // cancelled, or the text shown was left as it was
  kTagTextSet = 1,
  kTagTextRefused = 2,  // the message says why
};

// The end of an edit of a tag's text field: only a confirmed text that
// differs from the one shown is parsed into the tag (through the record's
// write-through). A string tag refuses a text beginning "<multiple"; a
// parse error is answered in *message and leaves the tag as it was.
TagTextResult CommitTagText(FileTag* tag, const PString& shown, const PString& text, bool committed,
                            PString* message);
// A merged row's tag took a new value: every other record's tag of that
// name gets a copy (records without one are left alone).
void CopyTagToRecords(const FileTag* tag, const std::vector<FileRecord*>& records);

// The add-tag panel's initial value of each file: by the low four bits of
// the type (1 text, 2 integer, 3 floating point); the rating, date and
// on/off editors hand their number.
struct TagInitialValue {
  PString text;
  int64_t integer = 0;       // for 802, 50, 818
  double real = 0;           // for 803
  bool from_editor = false;  // the number comes from a rating, date or on/off editor
};
// Sets the tag on the file's record (found by the path's leaf name in the
// folder); a file without a record is skipped (null). Integers read as
// 64-bit decimals from the start of the text ("12abc" gives 12).
FileTag* SetTagOnEntry(const PString& path, Folder* folder, const char* name, uint16_t type,
                       const TagInitialValue& value);
// The initial text of the add-tag panel's value field for a type: "0" for
// integers, "0.0" for floating point, "" for text.
PString InitialTagText(uint16_t type);
// The panel's "Add": the tag set on every file (empty name: nothing); the
// last tag set, or null.
FileTag* AddTagToEntries(const PString& name, uint16_t type, const TagInitialValue& value,
                         const FileRefList& items, Folder* folder);

// Removes every named tag from each record. The count of tags removed.
int32_t RemoveTagsFromRecords(const std::vector<PString>& names,
                              const std::vector<FileRecord*>& records);

// The "Use custom icon" box. Off: the icon is kept in *remembered and the
// "_Ic" tag removed. On (when the record has none): the record's icon
// becomes a copy of its type's icon, else of the remembered one, else the
// default, and is stored as "_Ic".
void SetCustomIconEnabled(FileRecord* record, bool on, std::unique_ptr<FileIcon>* remembered);
// Writes the record's custom icon into its "_Ic" tag as an 'Icon' chunk.
void StoreCustomIcon(FileRecord* record);
