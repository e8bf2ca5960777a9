#pragma once

#include <cstdint>

class FileType;
class FileVerb;
class UIListItem;

// What the open File Types page offers the rest of the program, so that
// verbs added elsewhere (the file context menu) show in its list. The page
// registers itself with the application while it exists. Calls come on the
// page window's looper thread.
class FileTypesView {
 public:
  virtual ~FileTypesView() = default;
  // The item of the type (verb null) or of one of its verbs; null when none.
  virtual UIListItem* FindFileTypeItem(FileType* type, FileVerb* verb) = 0;
  // Appends the type's item and one item per verb; answers the type's item.
  virtual UIListItem* AddFileTypeItem(FileType* type) = 0;
  // Inserts a verb item under the parent at the index (-1: last).
  virtual UIListItem* AddVerbItem(FileVerb* verb, FileType* type, UIListItem* parent,
                                  int32_t index) = 0;
  virtual void UpdateFileTypeItem(FileType* type) = 0;
  virtual void RemoveVerbItem(FileVerb* verb, FileType* type) = 0;
};
