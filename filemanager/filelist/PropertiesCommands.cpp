#include "filemanager/filelist/PropertiesCommands.h"

#include <cstdlib>
#include <cstring>

#include "filemanager/model/FileRecord.h"
#include "filemanager/model/FileTag.h"
#include "filemanager/model/Folder.h"

namespace {

constexpr const char* kMultipleValues = "<multiple";
// Tag types the add-tag panel knows by their own editors.
constexpr uint16_t kTypeRating = 802;
constexpr uint16_t kTypeRealRating = 803;
constexpr uint16_t kTypeDate = 50;
constexpr uint16_t kTypeOnOff = 818;

PString Leaf(const PString& path) {
  return path.AfterLast('/');
}

FileRecord* RecordOf(Folder* folder, const FileRef& item) {
  return folder ? folder->FindRecord(Leaf(item.path).Text()) : nullptr;
}

}  // namespace

PString FileNameProblem(const PString& text) {
  PString found;
  if (text.FindIllegalNameChars(found)) return PString("File names cannot contain ") + found;
  if (text.Length() == 0 || text == "." || text == ".." ||
      strlen(text.Text()) != size_t(text.Length()))
    return PString("Not a valid file name");
  return PString();
}

void MergeTags(Folder* folder, const TList<FileRef>& selection, MergedTags* merged) {
  merged->tags.clear();
  merged->multiple.clear();
  FileTagLocker lock;
  selection.ForEach([&](FileRef* item) {
    FileRecord* record = RecordOf(folder, *item);
    if (!record) return;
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
  });
}

void CopyTagToSelection(const FileTag* tag, Folder* folder, const TList<FileRef>& selection) {
  PString name;
  {
    FileTagLocker lock;
    name = tag->name;
  }
  selection.ForEach([&](FileRef* item) {
    FileRecord* record = RecordOf(folder, *item);
    if (!record) return;
    FileTagLocker lock;
    FileTag* other = record->FindTagLocked(name.Text());
    if (other && other != tag) {
      other->CopyValueFrom(*tag, false);
      record->MarkChanged();
    }
  });
}

bool CommitTagText(FileTag* tag, const char* text, bool merged, Folder* folder,
                   const TList<FileRef>& selection, PString* error) {
  PString message;
  bool is_text;
  {
    FileTagLocker lock;
    is_text = tag->Type() == kTagText;
  }
  if (merged && is_text && strncmp(text, kMultipleValues, strlen(kMultipleValues)) == 0) {
    message = "Enter a different text to set the tag in multiple files";
  } else if (merged && !is_text && strncmp(text, kMultipleValues, strlen(kMultipleValues)) == 0) {
    message = "Not a valid integer number!";
  } else {
    tag->ParseValue(text, message);
  }
  if (message.Length() > 0) {
    if (error) *error = message;
    return false;
  }
  if (merged) CopyTagToSelection(tag, folder, selection);
  return true;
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
      const int64_t number = editor ? value.integer : strtoll(value.text.Text(), nullptr, 10);
      return record->SetIntTag(name, type, number);
    }
    case kTagDouble: {
      const double number = value.from_editor && type == kTypeRealRating
                                ? value.real
                                : strtod(value.text.Text(), nullptr);
      return record->SetDoubleTag(name, type, number);
    }
    default:
      return nullptr;
  }
}

FileTag* AddTagToEntries(const PString& name, uint16_t type, const TagInitialValue& value,
                         const TList<FileRef>& selection, Folder* folder) {
  if (name.Length() == 0) return nullptr;
  FileTag* last = nullptr;
  selection.ForEach([&](FileRef* item) {
    if (FileTag* tag = SetTagOnEntry(item->path, folder, name.Text(), type, value)) last = tag;
  });
  return last;
}

int32_t RemoveTagsFromSelection(const std::vector<PString>& names, Folder* folder,
                                const TList<FileRef>& selection) {
  int32_t removed = 0;
  if (names.empty()) return 0;
  selection.ForEach([&](FileRef* item) {
    FileRecord* record = RecordOf(folder, *item);
    if (!record) return;
    for (const PString& name : names) {
      if (!record->FindTag(name.Text())) continue;
      record->RemoveTag(name.Text());
      removed++;
    }
  });
  return removed;
}
