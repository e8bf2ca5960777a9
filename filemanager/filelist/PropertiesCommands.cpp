/*
 * Carries out the edits of a properties view on files, tags and icons: checking and renaming a
 * file, merging the tags of several records, and parsing, copying, adding or removing tags. Tag
 * edits go through FileRecord and FileTag, and FileTagLocker guards the direct reads of tag names,
 * types and values. An edit to a merged row takes two steps: CommitTagText() sets one tag, then
 * CopyTagToRecords() spreads its value to the other records.
 */
#include "filemanager/filelist/detail/PropertiesCommands.h"

#include <cstdlib>
#include <cstring>

#include "filemanager/model/FileIcon.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/FileTag.h"
#include "filemanager/model/Folder.h"
#include "filemanager/model/FolderStore.h"
#include "filemanager/operations/FileOperations.h"
#include "framework/storage/PBuffer.h"

namespace {

// Compared as a prefix, so "<multiple values>" matches as well.
constexpr const char* kMultipleValues = "<multiple";
// Tag types the add-tag panel knows by their own editors.
constexpr uint16_t kTypeRating = 802;
// The low four bits give the storage kind, the whole number the editor: 803 is 50 * 16 + 3, a
// floating point tag, while 802, 50 and 818 all end in 2, integer.
constexpr uint16_t kTypeRealRating = 803;
constexpr uint16_t kTypeDate = 50;
constexpr uint16_t kTypeOnOff = 818;
// The custom icon's blob tag: internal, so it never shows as a user tag.
constexpr const char* kIconTag = "_Ic";
constexpr uint16_t kIconTagKind = kTagInternal | kTagBlob;

PString Leaf(const PString& path) {
  return path.AfterLast('/');
}

void DeleteIcon(FileIcon* icon) {
  delete icon;
}

}  // namespace

// Illegal characters are reported before the other checks. Comparing strlen with Length() finds an
// embedded NUL: "a", NUL, "b" has length 3 but strlen 1.
PString FileNameProblem(const PString& text) {
  PString found;
  if (text.FindIllegalNameChars(found)) return PString("File names cannot contain ") + found;
  if (text.Length() == 0 || text == "." || text == ".." ||
      strlen(text.Text()) != size_t(text.Length()))
    return PString("Not a valid file name");
  return PString();
}

// Works on exactly one selected file. An unchanged name returns kError without a warning; only a
// name refused by FileNameProblem() fills it in. The selection and the store change only after the
// operation has succeeded.
status_t RenameFromDialog(FileOperations* operations, FolderStore* store, FileRefList& selection,
                          const PString& text, const PString& shown, PString* warning) {
  if (text == shown || selection.size() != 1) return kError;
  const PString problem = FileNameProblem(text);
  if (problem.Length() > 0) {
    if (warning) *warning = problem;
    return kError;
  }
  if (!operations) return kError;
  FileRef& item = selection.front();
  // A copy, because source points into its text and the store still needs the old path after
  // item.path is overwritten.
  const PString old_path = item.path;
  const char* source = old_path.Text();
  const status_t status = operations->Execute(RENAME_FILES, &source, 1, text.Text(), MODE_NEW);
  if (status != kOk) return status;
  item.path = old_path.ParentPath() + "/" + text;
  // The operations tell the store of what they moved when the program set
  // them up so; told again, the record stays where it went.
  if (store) store->RenameFileRecord(old_path.Text(), item.path.Text());
  return kOk;
}

// The merged list borrows the first tag found for each name and owns none, so it must not outlive
// the records' tags. Ratings 3, 3 and 5 give one row showing 3 with its flag at 1. The lock spans
// the whole pass, so names and values are compared in one state.
void MergeTags(const std::vector<FileRecord*>& records, MergedTags* merged) {
  merged->tags.clear();
  merged->multiple.clear();
  FileTagLocker lock;
  for (FileRecord* record : records) {
    if (!record) continue;
    for (int32_t i = 0; i < record->CountVisibleTags(); i++) {
      FileTag* tag = record->VisibleTagAt(i);
      if (!tag) continue;
      size_t found = 0;
      while (found < merged->tags.size() && strcmp(merged->tags[found]->name, tag->name) != 0)
        found++;
      if (found == merged->tags.size()) {
        merged->tags.push_back(tag);
        merged->multiple.push_back(0);
      } else if (tag->Type() == kTagBlob || !merged->tags[found]->EqualsValue(*tag)) {
        merged->multiple[found] = 1;
      }
    }
  }
}

// Parses into this one tag only; spreading the value to other files is a separate call. A parse
// error is returned as a refusal with the parser's message.
TagTextResult CommitTagText(FileTag* tag, const PString& shown, const PString& text, bool committed,
                            PString* message) {
  if (!tag || !committed) return kTagTextUnchanged;
  bool is_text;
  {
    FileTagLocker lock;
    is_text = tag->Type() == kTagText;
  }
  // Tested before the comparison with the shown text, so committing an untouched placeholder gives
  // the message instead of passing as unchanged.
  if (is_text && text.StartsWithText(kMultipleValues)) {
    if (message) *message = "Enter a different text to set the tag in multiple files";
    return kTagTextRefused;
  }
  if (text == shown) return kTagTextUnchanged;
  PString error;
  tag->ParseValue(text.Text(), error);
  if (error.Length() > 0) {
    if (message) *message = error;
    return kTagTextRefused;
  }
  return kTagTextSet;
}

// Overwrites existing tags only: a record without a tag of that name does not gain one.
void CopyTagToRecords(const FileTag* tag, const std::vector<FileRecord*>& records) {
  PString name;
  {
    FileTagLocker lock;
    name = tag->name;
  }
  for (FileRecord* record : records) {
    FileTag* other = record ? record->FindTag(name.Text()) : nullptr;
    // The copy writes through its record, which marks itself changed.
    if (other && other != tag) other->CopyValueFrom(*tag, false);
  }
}

PString InitialTagText(uint16_t type) {
  switch (type & kTagTypeMask) {
    case kTagInt:
      return PString("0");
    case kTagDouble:
      return PString("0.0");
    default:
      return PString();
  }
}

FileTag* SetTagOnEntry(const PString& path, Folder* folder, const char* name, uint16_t type,
                       const TagInitialValue& value) {
  FileRecord* record = folder ? folder->FindRecord(Leaf(path).Text()) : nullptr;
  if (!record || !name || !*name) return nullptr;
  switch (type & kTagTypeMask) {
    case kTagText:
      return record->SetStringTag(name, type, value.text.Text());
    case kTagInt: {
      const bool editor =
          value.from_editor && (type == kTypeRating || type == kTypeDate || type == kTypeOnOff);
      // Text without leading digits gives 0, and a number beyond 64 bits is clamped to the nearest
      // limit.
      const int64_t number = editor ? value.integer : strtoll(value.text.Text(), nullptr, 10);
      return record->SetIntTag(name, type, number);
    }
    case kTagDouble: {
      const double number = value.from_editor && type == kTypeRealRating
                                ? value.real
                                : strtod(value.text.Text(), nullptr);
      return record->SetDoubleTag(name, type, number);
    }
    // Other kinds, blobs among them, cannot be set from the panel.
    default:
      return nullptr;
  }
}

// Each item is looked up by leaf name in the one folder. Files without a record are passed over,
// so a non-null result means at least one tag was set, not that every file has it.
FileTag* AddTagToEntries(const PString& name, uint16_t type, const TagInitialValue& value,
                         const FileRefList& items, Folder* folder) {
  // A tag the folder could not keep is not added (see Folder::hold_reason).
  if (name.Length() == 0 || (folder && folder->hold_writes)) return nullptr;
  FileTag* last = nullptr;
  for (const FileRef& item : items)
    if (FileTag* tag = SetTagOnEntry(item.path, folder, name.Text(), type, value)) last = tag;
  return last;
}

// Counts per record: two names present on three records give 6. Names a record lacks add nothing.
int32_t RemoveTagsFromRecords(const std::vector<PString>& names,
                              const std::vector<FileRecord*>& records) {
  int32_t removed = 0;
  for (FileRecord* record : records) {
    if (!record) continue;
    for (const PString& name : names) {
      if (!record->FindTag(name.Text())) continue;
      record->RemoveTag(name.Text());
      removed++;
    }
  }
  return removed;
}

// Serializes the icon into the internal blob tag; the buffer's position after writing is the
// blob's length. Without a custom icon an existing tag is left alone.
void StoreCustomIcon(FileRecord* record) {
  if (!record || !record->custom_icon) return;
  PBuffer chunk;
  record->custom_icon->Write(chunk);
  record->SetBlobTag(kIconTag, kIconTagKind, chunk.Data(), chunk.Position());
}

// Switching off clears both the icon in memory and its stored tag. Switching on keeps a custom
// icon that is already there and writes it out again.
void SetCustomIconEnabled(FileRecord* record, bool on, std::unique_ptr<FileIcon>* remembered) {
  if (!record) return;
  if (!on) {
    // Kept for the box going on again while the view is open.
    if (record->custom_icon && remembered)
      *remembered = std::make_unique<FileIcon>(*record->custom_icon);
    // Must follow the copy above, which reads the icon this call takes away from the record.
    record->SetCustomIcon(nullptr, nullptr);
    record->RemoveTag(kIconTag);
    return;
  }
  if (!record->custom_icon) {
    FileIcon* icon = nullptr;
    if (record->type_icon)
      icon = new FileIcon(*record->type_icon);
    else if (remembered && *remembered)
      icon = new FileIcon(**remembered);
    else
      icon = new FileIcon;
    // DeleteIcon goes along as the deleter matching the new above.
    record->SetCustomIcon(icon, &DeleteIcon);
  }
  record->custom_icon_looked_up = true;
  StoreCustomIcon(record);
}
