/*
 * Keeps named tab sets in memory, each saved set also in a text file of its own. Files are read
 * and written outside the lock, so a slow disk does not hold up threads that only want the list;
 * the lock covers the list itself. Loading puts a set at the end, while saving merges into a set
 * of the same name or sorts a new one in.
 */
#include "filemanager/app/TabSetList.h"

#include <algorithm>
#include <cstring>

#include "filemanager/app/detail/DataFiles.h"
#include "framework/storage/FileHelpers.h"
#include "platform/FileAccess.h"

void TabSetList::Load() {
  for (const std::string& path : ListDataFiles(Folder(), ".tabs")) LoadFile(path.c_str());
}

void TabSetList::LoadFile(const char* path) {
  std::string bytes;
  if (!ReadDataFile(path, bytes)) return;
  TabSet* set = ParseTabSetFile(PString(path).LeafName().Text(), bytes.c_str(), bytes.size());
  std::lock_guard<std::mutex> guard(lock_);
  // Runs from the end, so a removal does not shift the items still to be checked. The set just
  // read thus replaces an earlier one of its name.
  for (int32_t i = sets_.CountItems() - 1; i >= 0; i--)
    if (sets_.ItemAt(i)->name == set->name) sets_.RemoveItemAt(i);
  sets_.AddItem(set);
}

status_t TabSetList::Save(TabSet* set) {
  if (!set) return kError;
  if (!IsSavableName(set->name)) {
    delete set;
    return kError;
  }
  // Must come before Adopt, which may delete `set`. The result is not looked at: the set is kept
  // in memory either way.
  WriteDataFileBytes(Folder() + "/" + NamedFileName(set->name, "tabs"), TabSetFileText(*set));
  std::lock_guard<std::mutex> guard(lock_);
  Adopt(set);
  return kOk;
}

// Takes over `set` on both paths, so the caller must not touch it afterwards. A set already in the
// list keeps its address and place and gets copies of the tabs.
void TabSetList::Adopt(TabSet* set) {
  for (int32_t i = 0; i < sets_.CountItems(); i++) {
    TabSet* existing = sets_.ItemAt(i);
    if (existing->name != set->name) continue;
    existing->tabs.MakeEmpty();
    for (int32_t t = 0; t < set->tabs.CountItems(); t++) {
      auto* tab = new TabInfo();
      tab->CopyFrom(*set->tabs.ItemAt(t));
      existing->tabs.AddItem(tab);
    }
    existing->folder_name_only = set->folder_name_only;
    delete set;
    return;
  }
  sets_.AddItem(set);
  // The pointers are sorted in a copy and written back over the list's own array. The order is by
  // bytes: "Zoo" comes before "apple".
  std::vector<TabSet*> order(sets_.Items(), sets_.Items() + sets_.CountItems());
  std::stable_sort(order.begin(), order.end(), [](const TabSet* a, const TabSet* b) {
    return strcmp(a->name.Text(), b->name.Text()) < 0;
  });
  for (size_t i = 0; i < order.size(); i++) sets_.Items()[i] = order[i];
}

void TabSetList::Delete(const PString& name) {
  // A set read from a file with an empty header name has no file of that
  // name: it only leaves the list.
  if (IsSavableName(name))
    platform::RemoveFile((Folder() + "/" + NamedFileName(name, "tabs")).Text());
  std::lock_guard<std::mutex> guard(lock_);
  for (int32_t i = sets_.CountItems() - 1; i >= 0; i--)
    if (sets_.ItemAt(i)->name == name) sets_.RemoveItemAt(i);
}

int32_t TabSetList::Count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return sets_.CountItems();
}

std::vector<PString> TabSetList::Names() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<PString> names;
  for (int32_t i = 0; i < sets_.CountItems(); i++) names.push_back(sets_.ItemAt(i)->name);
  return names;
}

// Cloned while the lock is held, so a Save cannot empty the tabs halfway through. The caller owns
// the copy.
TabSet* TabSetList::CopyOf(const PString& name) const {
  std::lock_guard<std::mutex> guard(lock_);
  for (int32_t i = 0; i < sets_.CountItems(); i++)
    if (sets_.ItemAt(i)->name == name) return sets_.ItemAt(i)->Clone();
  return nullptr;
}
