#pragma once

#include <mutex>
#include <vector>

#include "filemanager/app/TabSet.h"

// The application's named tab sets and their files in <data>/TabSets.
// Window threads and the application thread use it: every call takes the
// list's own lock, and callers get copies, never the sets themselves.
class TabSetList {
 public:
  explicit TabSetList(const PString& data_folder) : data_folder_(data_folder) {}
  TabSetList(const TabSetList&) = delete;
  TabSetList& operator=(const TabSetList&) = delete;

  PString Folder() const { return data_folder_ + "/TabSets"; }

  // Every "*.tabs" file of the folder, in listing order.
  void Load();
  void LoadFile(const char* path);
  // Writes the set's file and takes the set over (an existing set of that
  // name gets its tabs in place). kError, with the set deleted and nothing
  // written, for a name that cannot be a file (empty or dot-leading).
  status_t Save(TabSet* set);
  // Removes the file and the set of that name.
  void Delete(const PString& name);

  int32_t Count() const;
  std::vector<PString> Names() const;
  // A copy of the set of that name (the tabs hold paths only), or null.
  TabSet* CopyOf(const PString& name) const;

 private:
  void Adopt(TabSet* set);  // lock held

  PString data_folder_;
  mutable std::mutex lock_;
  TOwnedList<TabSet> sets_;
};
