/*
 * Holds the state of a file dialog without drawing anything: the current folder, its filtered and
 * sorted entries, the selection, the typed name and the result. Folder changes go through
 * ListFolder, which replaces the entries and clears the selection, since the selection holds
 * indices into them. Activate and Confirm turn the selection or the name into an outcome for the
 * caller to act on. A save onto an existing file takes two steps: Confirm answers kAskOverwrite,
 * then ConfirmOverwrite accepts the path.
 */
#include "ui/dialogs/UIFileChooser.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/FileSystem.h"

// Splits at colons and pairs the pieces as name and pattern: "Images:*.png;*.jpg:All:*.*" gives
// two types. A last piece without a partner is dropped, and a text without a colon gives no types.
std::vector<UIFileType> ParseFileTypes(const char* filter) {
  std::vector<UIFileType> types;
  if (!filter) return types;
  std::vector<std::string> pieces;
  std::string text(filter);
  if (text.find(':') == std::string::npos) return types;
  size_t start = 0;
  while (true) {
    size_t colon = text.find(':', start);
    pieces.push_back(
        text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  for (size_t i = 0; i + 1 < pieces.size() && types.size() < size_t(kMaxFileTypes); i += 2) {
    UIFileType type;
    type.name.SetTo(pieces[i].c_str());
    type.pattern.SetTo(pieces[i + 1].c_str());
    types.push_back(type);
  }
  return types;
}

// One matching pattern of the semicolon-separated list is enough; an empty list matches no name.
bool MatchesFileType(const UIFileType& type, const char* name) {
  std::string patterns(type.pattern.Text());
  size_t start = 0;
  while (start <= patterns.size()) {
    size_t end = patterns.find(';', start);
    if (end == std::string::npos) end = patterns.size();
    std::string one = patterns.substr(start, end - start);
    // Trimmed: filters are often written "*.jpg; *.png".
    while (!one.empty() && one.front() == ' ') one.erase(one.begin());
    while (!one.empty() && one.back() == ' ') one.pop_back();
    // "*.*" means every file, with or without a dot.
    if (one == "*.*") one = "*";
    if (!one.empty() && platform::NameMatchesPattern(one.c_str(), name)) return true;
    start = end + 1;
  }
  return false;
}

// The order of the tests settles mixed bits: mode 5 is a folder dialog, because 4 is set without
// 2, while mode 7 falls through to saving and mode 9 saves rather than opening several files.
UIFileDialogKind FileDialogKindForMode(int32_t mode) {
  if ((mode & 6) == 4) return UIFileDialogKind::kFolder;
  if (mode & 1) return UIFileDialogKind::kSaveFile;
  if (mode & 8) return UIFileDialogKind::kOpenFiles;
  return UIFileDialogKind::kOpenFile;
}

UIFileChooser::UIFileChooser(UIFileDialogKind kind, std::vector<UIFileType> types)
    : fKind(kind), fTypes(std::move(types)) {
  // The folder chooser shows folders only.
  if (fKind == UIFileDialogKind::kFolder) fTypes.clear();
}

PString UIFileChooser::PathOf(const std::string& name) const {
  PString path(fFolder);
  if (path.Length() == 0 || path.Text()[path.Length() - 1] != '/') path.AppendChar('/');
  path.AppendText(name.c_str());
  return path;
}

int32_t UIFileChooser::SetFolder(const char* path) {
  if (!path || !*path) return -ENOENT;
  PString folder(path);
  // Folders are shown without a trailing separator, except the root.
  while (folder.Length() > 1 && folder.Text()[folder.Length() - 1] == '/')
    folder.SetToLength(folder.Text(), folder.Length() - 1);
  return ListFolder(folder);
}

int32_t UIFileChooser::Reload() {
  return ListFolder(fFolder);
}

bool UIFileChooser::GoUp() {
  // Stops at the root, and also while no folder has been set.
  if (fFolder.Length() <= 1) return false;
  PString parent = fFolder.ParentPath();
  if (parent.Length() == 0) parent.SetTo("/");
  return ListFolder(parent) == 0;
}

// Builds the list aside and stores it at the end, so a failure returns the negative status and
// leaves the old folder, entries and selection in place.
int32_t UIFileChooser::ListFolder(const PString& path) {
  int fd = platform::OpenFolder(path.Text());
  if (fd < 0) return fd;
  std::vector<Entry> entries;
  {
    platform::FolderReader reader(fd);
    const char* name = nullptr;
    size_t length = 0;
    uint8_t type = 0;
    int status;
    while ((status = reader.Next(&name, &length, &type)) == 1) {
      // Drops "." and ".." along with the dot-named hidden entries.
      if (name[0] == '.') continue;
      Entry entry;
      entry.name.assign(name, length);
      if (type == platform::kEntryDir) {
        entry.folder = true;
      } else if (type == platform::kEntryLink || type == platform::kEntryUnknown) {
        // The entry type does not tell what a link leads to, so the target is looked up: a link to
        // a folder counts as a folder, a broken link as a file.
        platform::FileStat stat;
        entry.folder = platform::StatFollowAt(fd, name, &stat) == 0 && S_ISDIR(stat.mode);
      }
      if (!entry.folder) {
        if (fKind == UIFileDialogKind::kFolder) continue;
        // The filter applies to files alone; folders stay listed so that the user can still move
        // through them.
        if (!fTypes.empty() && !MatchesFileType(fTypes[size_t(fTypeIndex)], entry.name.c_str()))
          continue;
      }
      entries.push_back(std::move(entry));
    }
    if (status < 0) {
      platform::CloseFd(fd);
      return status;
    }
  }
  platform::CloseFd(fd);
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.folder != b.folder) return a.folder;
    int order = strcasecmp(a.name.c_str(), b.name.c_str());
    // Names that differ in case alone compare equal above; the exact comparison gives them a fixed
    // order, "A.txt" before "a.txt".
    return order != 0 ? order < 0 : a.name < b.name;
  });
  fFolder = path;
  fEntries = std::move(entries);
  fSelection.clear();
  return 0;
}

void UIFileChooser::SetTypeIndex(int32_t index) {
  if (index < 0 || index >= int32_t(fTypes.size()) || index == fTypeIndex) return;
  fTypeIndex = index;
  Reload();
}

int32_t UIFileChooser::IndexOf(const char* name) const {
  for (size_t i = 0; i < fEntries.size(); i++)
    if (fEntries[i].name == name) return int32_t(i);
  return -1;
}

void UIFileChooser::Select(int32_t index, bool extend) {
  if (index < 0 || index >= CountEntries()) return;
  // Extending toggles an entry, and does so just in the dialog for several files; elsewhere it
  // replaces the selection.
  if (extend && fKind == UIFileDialogKind::kOpenFiles) {
    auto found = std::find(fSelection.begin(), fSelection.end(), index);
    if (found != fSelection.end())
      fSelection.erase(found);
    else
      fSelection.push_back(index);
  } else {
    fSelection.assign(1, index);
  }
  if (fKind == UIFileDialogKind::kSaveFile && !fEntries[size_t(index)].folder)
    fName.SetTo(fEntries[size_t(index)].name.c_str());
}

void UIFileChooser::ClearSelection() {
  fSelection.clear();
}

bool UIFileChooser::IsSelected(int32_t index) const {
  return std::find(fSelection.begin(), fSelection.end(), index) != fSelection.end();
}

UIFileChooser::Outcome UIFileChooser::Activate(int32_t index) {
  if (index < 0 || index >= CountEntries()) return Outcome::kNothing;
  const Entry& entry = fEntries[size_t(index)];
  if (entry.folder) {
    // ListFolder replaces fEntries, to which entry refers, so entry must not be used after this
    // call.
    return ListFolder(PathOf(entry.name)) == 0 ? Outcome::kEnteredFolder : Outcome::kNothing;
  }
  Select(index, false);
  return Confirm();
}

// Once something is chosen, further calls repeat kChosen and leave the result alone. Confirm calls
// Activate for folders alone and Activate calls back for files alone, so the two cannot loop.
UIFileChooser::Outcome UIFileChooser::Confirm() {
  if (fChosen) return Outcome::kChosen;
  std::vector<int32_t> files;
  int32_t folder = -1;
  for (int32_t index : fSelection) {
    if (fEntries[size_t(index)].folder)
      folder = index;
    else
      files.push_back(index);
  }
  switch (fKind) {
    case UIFileDialogKind::kFolder:
      // Without a selected folder, the one being shown is the answer.
      fResult = folder >= 0 ? PathOf(fEntries[size_t(folder)].name) : fFolder;
      fChosen = true;
      return Outcome::kChosen;
    case UIFileDialogKind::kOpenFile:
    case UIFileDialogKind::kOpenFiles:
      if (files.empty()) {
        // A lone selected folder is opened, as a double click would.
        if (folder >= 0 && fSelection.size() == 1) return Activate(folder);
        return Outcome::kNothing;
      }
      if (fKind == UIFileDialogKind::kOpenFile) {
        fResult = PathOf(fEntries[size_t(files.front())].name);
      } else {
        // Indices are kept in click order; sorting them gives the paths in list order. Each path
        // ends with a newline, the last one included.
        std::sort(files.begin(), files.end());
        fResult.SetTo("");
        for (int32_t index : files) {
          fResult.Append(PathOf(fEntries[size_t(index)].name));
          fResult.AppendChar('\n');
        }
      }
      fChosen = true;
      return Outcome::kChosen;
    case UIFileDialogKind::kSaveFile: {
      // A name takes precedence over a selected folder, which is opened only while the name is
      // empty.
      if (fName.Length() == 0) {
        if (folder >= 0 && fSelection.size() == 1) return Activate(folder);
        return Outcome::kNothing;
      }
      // A name is one leaf: no separators, not "." or "..".
      std::string name(fName.Text());
      if (name.find('/') != std::string::npos || name == "." || name == "..")
        return Outcome::kNothing;
      fPending = PathOf(name);
      platform::FileStat stat;
      if (platform::StatFollowAt(platform::kCurrentFolder, fPending.Text(), &stat) == 0) {
        // A name that leads to a folder is entered rather than saved to, and then cleared so that
        // the next Confirm does not reuse it.
        if (S_ISDIR(stat.mode)) {
          if (ListFolder(fPending) != 0) return Outcome::kNothing;
          fName.SetTo("");
          return Outcome::kEnteredFolder;
        }
        return Outcome::kAskOverwrite;
      }
      fResult = fPending;
      fChosen = true;
      return Outcome::kChosen;
    }
  }
  return Outcome::kNothing;
}

// Call this right after Confirm answered kAskOverwrite, since it accepts whatever path fPending
// holds without looking at the disk again.
void UIFileChooser::ConfirmOverwrite() {
  if (fKind != UIFileDialogKind::kSaveFile || fPending.Length() == 0) return;
  fResult = fPending;
  fChosen = true;
}
