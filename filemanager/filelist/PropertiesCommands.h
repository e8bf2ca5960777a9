#pragma once

#include <cstdint>
#include <vector>

#include "filemanager/operations/FileRef.h"
#include "framework/support/PString.h"
#include "framework/support/TList.h"

class Folder;
struct FileTag;

// The commands behind the Properties view's name field and its Tags page
// that need no browser window. All run on the looper thread of the window
// that shows the view.

// Why a new file name cannot be used: "" when it can. Characters a name
// cannot hold give "File names cannot contain " and those characters;
// "", ".", ".." and a NUL give "Not a valid file name".
PString FileNameProblem(const PString& text);

// The tags of several files in one list: the first of each visible name,
// with 1 in `multiple` where another file has another value (two blobs
// never agree). Files without a record in the folder are skipped.
struct MergedTags {
  std::vector<FileTag*> tags;
  std::vector<uint8_t> multiple;
};
void MergeTags(Folder* folder, const TList<FileRef>& selection, MergedTags* merged);

// The text of a tag's value editor was committed. A merged row still
// showing "<multiple values>" is refused; a parse error is answered in
// *error and leaves every file as it was. Otherwise the tag takes the value
// and, for a merged row, every selected file that has a tag of that name
// gets a copy. True when something was set.
bool CommitTagText(FileTag* tag, const char* text, bool merged, Folder* folder,
                   const TList<FileRef>& selection, PString* error);
void CopyTagToSelection(const FileTag* tag, Folder* folder, const TList<FileRef>& selection);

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
                         const TList<FileRef>& selection, Folder* folder);

// Removes every named tag from each selected file's record. The count of
// tags removed.
int32_t RemoveTagsFromSelection(const std::vector<PString>& names, Folder* folder,
                                const TList<FileRef>& selection);
