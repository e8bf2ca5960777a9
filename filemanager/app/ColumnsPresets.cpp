/*
 * Keeps named column presets in memory and moves them between one file each and the list. Load
 * parses the files and sorts the result, lookups answer from the list, and Store adds or
 * overwrites an entry. Save compares each preset's serialized bytes with saved_ to choose what to
 * write. The list-kind defaults are separate copies: SetUpListKinds fills them from the presets,
 * so it belongs after Load, and StoreListKinds copies them back, so it belongs before Save. Public
 * methods call one another with lock_ held, which is why the mutex is recursive.
 */
#include "filemanager/app/ColumnsPresets.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "filemanager/app/detail/DataFiles.h"
#include "filemanager/app/TabSet.h"
#include "filemanager/model/FileHeader.h"
#include "framework/storage/PBuffer.h"
#include "music/library/database/LibraryTextFile.h"
#include "platform/FileAccess.h"

// The position is the kind number used for kKindColumns, kind_defaults_ and the list in
// SetUpListKinds, and the text is the preset's lookup name. Reordering or rewording an entry
// therefore needs matching changes there and in stored presets.
const char* const kListKindNames[kListKindCount] = {
    "General items",  "Folders",           "Windows special folders", "Last closed folders",
    "Mounted drives", "Recycle bin items", "Favourite folders"};

// The comparison is exact and case-sensitive, so "folders" is not a list kind; null answers false.
bool IsListKindPreset(const char* name) {
  if (!name) return false;
  for (const char* kind : kListKindNames)
    if (strcmp(kind, name) == 0) return true;
  return false;
}

namespace {

using DefaultColumns = void (*)(HeaderList&);
// Indexed by kind, in the same order as kListKindNames.
const DefaultColumns kKindColumns[kListKindCount] = {
    DefaultColumnsGeneral,    DefaultColumnsFolders, DefaultColumnsSpecialFolders,
    DefaultColumnsLastClosed, DefaultColumnsDrives,  DefaultColumnsRecycleBin,
    DefaultColumnsFavourites};

void CopyPreset(FolderSettings& to, const FolderSettings& from) {
  to.path = from.path;
  to.headers.CopyFrom(from.headers);
  to.view_flags = from.view_flags;
  to.list_kind = from.list_kind;
  to.zoom = from.zoom;
}

}  // namespace

void ColumnsPresets::Load() {
  for (const std::string& path : ListDataFiles(Folder(), ".columns")) LoadFile(path.c_str());
  SortByName();
}

// An unreadable, empty or unparsable file is skipped and leaves any loaded preset of that name
// alone.
void ColumnsPresets::LoadFile(const char* path) {
  std::string bytes;
  if (!ReadDataFile(path, bytes) || bytes.empty()) return;
  PBuffer buffer(bytes.data(), int32_t(bytes.size()));
  auto* preset = new FolderSettings();
  if (preset->Read(buffer) != 0) {
    delete preset;
    return;
  }
  // The file name decides the preset's name, whatever the record holds: "My.View.columns" becomes
  // "My.View".
  preset->path = PString(path).LeafName().BeforeLast('.');
  PBuffer record;
  // The preset is serialized again after its renaming, because Save compares against Write's
  // output. Keeping the raw file bytes instead could make an untouched preset look changed.
  preset->Write(record);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  saved_[preset->path.Text()] =
      std::string(reinterpret_cast<const char*>(record.Data()), size_t(record.position));
  // A preset loaded earlier under this name gives way to the new one. Walking backwards keeps the
  // remaining indexes right while items are removed.
  for (int32_t i = presets_.CountItems() - 1; i >= 0; i--)
    if (presets_.ItemAt(i)->path == preset->path) presets_.RemoveItemAt(i);
  presets_.AddItem(preset);
}

void ColumnsPresets::Save() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (int32_t i = 0; i < presets_.CountItems(); i++) {
    const FolderSettings* preset = presets_.ItemAt(i);
    if (!IsSavableName(preset->path)) continue;
    PBuffer buffer;
    preset->Write(buffer);
    std::string bytes(reinterpret_cast<const char*>(buffer.Data()), size_t(buffer.position));
    auto saved = saved_.find(preset->path.Text());
    if (saved != saved_.end() && saved->second == bytes) continue;
    // saved_ changes only after a successful write, so a preset whose write failed still differs
    // and is tried again by the next Save.
    if (WriteDataFileBytes(Folder() + "/" + NamedFileName(preset->path, "columns"), bytes))
      saved_[preset->path.Text()] = std::move(bytes);
  }
}

// The caller must hold lock_; the match is exact.
FolderSettings* ColumnsPresets::FindLocked(const char* name) {
  for (int32_t i = 0; i < presets_.CountItems(); i++)
    if (presets_.ItemAt(i)->path == name) return presets_.ItemAt(i);
  return nullptr;
}

FolderSettings* ColumnsPresets::Find(const char* name, bool create) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (FolderSettings* found = FindLocked(name)) return found;
  if (create) {
    // The same object is handed out for each such miss, so the next one resets what an earlier
    // caller still points to. Store is what turns it into a listed preset.
    shared_empty_ = FolderSettings();
    shared_empty_.path = name;
    return &shared_empty_;
  }
  if (FolderSettings* general = FindLocked(kListKindNames[0])) return general;
  return &kind_defaults_[0];
}

FolderSettings* ColumnsPresets::FindWithColumns(const char* name) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  FolderSettings* found = FindLocked(name);
  return found && found->headers.CountItems() > 0 ? found : nullptr;
}

status_t ColumnsPresets::Store(const char* name, const FolderSettings& settings) {
  if (!IsSavableName(name)) return kError;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (FolderSettings* existing = FindLocked(name)) {
    // The caller may pass the listed preset itself, as when it edited what Find returned; then
    // there is nothing to copy. Otherwise the object is overwritten in place, so pointers handed
    // out earlier stay valid.
    if (existing != &settings) CopyPreset(*existing, settings);
    existing->path = name;
  } else {
    auto* copy = new FolderSettings(settings);
    copy->path = name;
    presets_.AddItem(copy);
  }
  // Storing under a list kind's name also refreshes that kind's live default. The address test
  // skips the case where the settings are that very default, as in SetUpListKinds and
  // StoreListKinds.
  for (int32_t kind = 0; kind < kListKindCount; kind++) {
    if (strcmp(kListKindNames[kind], name) != 0 || &settings == &kind_defaults_[kind]) continue;
    CopyPreset(kind_defaults_[kind], settings);
    kind_defaults_[kind].path = name;
  }
  return kOk;
}

void ColumnsPresets::Delete(const char* name) {
  // The list kinds are refused because lookups and SetUpListKinds count on their names; a name
  // that cannot be a file has nothing on disk to remove.
  if (IsListKindPreset(name) || !IsSavableName(name)) return;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  FolderSettings* found = FindLocked(name);
  if (!found) return;
  platform::RemoveFile((Folder() + "/" + NamedFileName(name, "columns")).Text());
  presets_.RemoveItem(found);  // the owning list deletes it
}

void ColumnsPresets::SortByName() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Only the pointers are reordered, through a copy, so the presets stay at their addresses. The
  // order is by byte value: "Zoo" comes before "alpha".
  std::vector<FolderSettings*> order(presets_.Items(), presets_.Items() + presets_.CountItems());
  std::stable_sort(order.begin(), order.end(),
                   [](const FolderSettings* a, const FolderSettings* b) {
                     return strcmp(a->path.Text(), b->path.Text()) < 0;
                   });
  for (size_t i = 0; i < order.size(); i++) presets_.Items()[i] = order[i];
}

int32_t ColumnsPresets::Count() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return presets_.CountItems();
}

PString ColumnsPresets::NameAt(int32_t index) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const FolderSettings* preset = presets_.ItemAt(index);
  return preset ? preset->path : PString();
}

void ColumnsPresets::SetUpListKinds() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (int32_t kind = 0; kind < kListKindCount; kind++) {
    FolderSettings& target = kind_defaults_[kind];
    // With create set, a missing preset yields the empty one, whose lack of columns leads to the
    // built-in set below.
    CopyPreset(target, *Find(kListKindNames[kind], true));
    target.path = kListKindNames[kind];
    if (target.headers.CountItems() == 0) {
      kKindColumns[kind](target.headers);
      Store(kListKindNames[kind], target);
    }
  }
  // Special folders, last closed folders, drives and favourites. This runs after the Store above,
  // so it changes only the defaults; the listed presets get the result with StoreListKinds.
  for (int32_t kind : {2, 3, 4, 6}) PathTagColumnToPathColumn(kind_defaults_[kind].headers);
}

void ColumnsPresets::StoreListKinds() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (int32_t kind = 0; kind < kListKindCount; kind++)
    Store(kListKindNames[kind], kind_defaults_[kind]);
}

void ColumnsPresets::LoadAutoColumns() {
  TOwnedList<AutoColumnsRule>& rules = AutoColumnsRules();
  // The rules are emptied before the file is looked at, so a missing or unreadable file leaves
  // none.
  rules.MakeEmpty();
  const PString path = Folder() + "/AutoColumns.txt";
  if (platform::KindOf(path.Text()) != platform::EntryKind::kFile) return;
  LibraryTextFile file(path.Text(), false, false);
  if (file.Status() != kOk) return;
  while (!file.AtEnd()) {
    const char* line = file.CurrentLine();
    if (*line != '#' && *line != '\n' && *line != '\r') {
      auto* rule = new AutoColumnsRule();
      char probe[8];
      // The probes only test that both keys are present; the values are read again below into
      // their proper places.
      if (file.GetText("masks", probe, sizeof probe) == 0 &&
          file.GetText("preset", probe, sizeof probe) == 0) {
        // A plain value ends at ',' too: the masks are its elements joined.
        PString masks;
        char element[1024];
        // Elements are fetched by index until one is missing: "*.wav" and "*.mp3" give
        // "*.wav,*.mp3".
        for (int32_t i = 0; file.GetText("masks", element, sizeof element, i) == 0; i++) {
          if (i > 0) masks += ",";
          masks += element;
        }
        rule->SetMasks(masks.Text());
        file.GetPString("preset", rule->preset_name);
        char percent[32];
        rule->percent =
            file.GetText("percent", percent, sizeof percent) == 0 ? PString(percent).ToInt32() : 50;
      }
      rules.AddItem(rule);
    }
    if (file.NextLine() != 0) break;
  }
}
