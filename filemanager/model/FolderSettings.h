#pragma once

#include <cstdint>

#include "filemanager/model/FileHeader.h"
#include "framework/support/PString.h"

class PBuffer;

// How a file list looks for one folder, tab or column preset: its columns
// and a few view values. Value semantics; one thread at a time.
class FolderSettings {
 public:
  explicit FolderSettings(const char* path = nullptr);
  FolderSettings(const FolderSettings& other) : FolderSettings() { CopyFrom(other); }
  FolderSettings& operator=(const FolderSettings& other) {
    CopyFrom(other);
    return *this;
  }

  void CopyFrom(const FolderSettings& other);

  // 'Fset' chunk: "Fset", version 1, path, eight zero bytes, view flags,
  // zoom, then the headers in the 'Fhea' form. The list kind is not stored.
  void Write(PBuffer& buffer) const;
  int32_t Read(PBuffer& buffer);
  int32_t FlattenedSize() const;

  bool HasFilter() const;
  PString HeaderTitles() const;
  PString Dump() const;

  PString path;
  HeaderList headers;
  int32_t view_flags = 1;  // bit 0: show the path selector
  int32_t list_kind = 0;
  float zoom = 0;
};

// One line of AutoColumns.txt: files matching the masks, when they make up at
// least `percent` of a folder, pick the named column preset.
struct AutoColumnsRule {
  PString masks;
  PString preset_name;
  int32_t percent = 0;
  TOwnedList<PString> mask_list;  // masks split at ';' and ','

  void SetMasks(const char* text);
};

// The program-wide rules, read by the application at start.
TOwnedList<AutoColumnsRule>& AutoColumnsRules();

// The preset of the first rule with the largest count, when that count is at
// least the rule's percentage of the folder's files; else null. counts holds
// one value per rule, in rule order.
FolderSettings* ChooseAutoColumnsPreset(int32_t file_count, const int32_t* counts,
                                        int32_t count_count);
