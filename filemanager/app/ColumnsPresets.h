#pragma once

#include <map>
#include <mutex>
#include <string>

#include "filemanager/model/FolderSettings.h"
#include "framework/support/Status.h"
#include "framework/support/TList.h"

// The seven kinds of list the program shows; each has a column preset of
// its name that always exists and cannot be deleted.
constexpr int32_t kListKindCount = 7;
extern const char* const kListKindNames[kListKindCount];
bool IsListKindPreset(const char* name);

// The named column presets (<data>/ColumnsPresets/<name>.columns, one 'Fset'
// record each), the process-wide defaults of the list kinds, and the
// AutoColumns rules. Changes of the list take its lock; the presets handed
// out stay valid until deleted (window threads only delete through here).
class ColumnsPresets {
 public:
  explicit ColumnsPresets(const PString& data_folder) : data_folder_(data_folder) {}
  ColumnsPresets(const ColumnsPresets&) = delete;
  ColumnsPresets& operator=(const ColumnsPresets&) = delete;

  PString Folder() const { return data_folder_ + "/ColumnsPresets"; }

  void Load();
  void LoadFile(const char* path);
  // Writes the presets whose record differs from what was loaded or last
  // written: another process of the user may have changed the others.
  void Save();
  // The preset of exactly that name; else with `create` the shared empty
  // preset renamed (not added); else "General items" or its kind default.
  FolderSettings* Find(const char* name, bool create);
  // The preset when it has a column, else null (the AutoColumns choice).
  FolderSettings* FindWithColumns(const char* name);
  // kError for a name that cannot be a file (empty or dot-leading).
  status_t Store(const char* name, const FolderSettings& settings);
  void Delete(const char* name);
  void SortByName();
  int32_t Count();
  PString NameAt(int32_t index);

  // The list-kind defaults from their presets (built-in columns when
  // empty), and back again before saving.
  void SetUpListKinds();
  void StoreListKinds();
  FolderSettings& ListKindDefault(int32_t kind) { return kind_defaults_[kind]; }

  // AutoColumns.txt into the model's rules (replacing them).
  void LoadAutoColumns();

 private:
  FolderSettings* FindLocked(const char* name);

  PString data_folder_;
  std::recursive_mutex lock_;
  TOwnedList<FolderSettings> presets_;
  FolderSettings shared_empty_;
  FolderSettings kind_defaults_[kListKindCount];
  // Each preset's record as last loaded or written, by name.
  std::map<std::string, std::string> saved_;
};
