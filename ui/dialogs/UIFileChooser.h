#pragma once

// The state of our own drawn file dialog without its views (folder,
// entries, types, selection, name), and the file-type helpers it uses.

#include <cstdint>
#include <string>
#include <vector>

#include "framework/support/PString.h"

// One file type of a file dialog: a display name and its patterns ("*.sf2",
// or several joined by ';').
struct UIFileType {
  PString name;
  PString pattern;
};

// The file types of a filter text "Name:pattern:Name:pattern...": pieces are
// taken in pairs, the last pattern needs no ':' after it, a last name without
// a pattern is dropped and a text without ':' gives none. At most
// kMaxFileTypes pairs are kept; later ones are ignored.
constexpr int32_t kMaxFileTypes = 8;
std::vector<UIFileType> ParseFileTypes(const char* filter);
// Whether a file name matches one of the ';'-separated patterns (case
// ignored; "*.*" and "*" match every name).
bool MatchesFileType(const UIFileType& type, const char* name);

// What a file dialog chooses.
enum class UIFileDialogKind { kOpenFile, kOpenFiles, kSaveFile, kFolder };
// The dialog for a mode word: (mode & 6) == 4 a folder, else bit 1 save,
// else bit 8 several files, else one file.
UIFileDialogKind FileDialogKindForMode(int32_t mode);

// The state of our file dialog, apart from its views: the folder shown and
// its entries (folders first, then the files of the current type, names in
// case-blind order; hidden names left out), the selection, the typed name of
// a save dialog, and the choice once confirmed. It reads the file system
// through the platform layer and touches nothing else.
//
// Thread: whoever runs the dialog (its window's looper under the lock).
class UIFileChooser {
 public:
  struct Entry {
    std::string name;
    bool folder = false;
  };
  // What Confirm answered.
  enum class Outcome {
    kChosen,         // Result() holds the choice
    kNothing,        // nothing valid to choose yet: the dialog stays open
    kEnteredFolder,  // the confirmed entry was a folder: now shown
    kAskOverwrite,   // save over an existing file: ask, then ConfirmOverwrite
  };

  UIFileChooser(UIFileDialogKind kind, std::vector<UIFileType> types);

  UIFileDialogKind Kind() const { return fKind; }
  // Shows a folder: 0, or -errno when it cannot be listed (nothing changes).
  int32_t SetFolder(const char* path);
  const PString& Folder() const { return fFolder; }
  // Lists the current folder again (after a file type change, or files
  // that came and went).
  int32_t Reload();
  // Shows the parent folder: false at the root.
  bool GoUp();

  const std::vector<UIFileType>& Types() const { return fTypes; }
  int32_t TypeIndex() const { return fTypeIndex; }
  void SetTypeIndex(int32_t index);

  int32_t CountEntries() const { return int32_t(fEntries.size()); }
  const Entry& EntryAt(int32_t index) const { return fEntries[size_t(index)]; }
  int32_t IndexOf(const char* name) const;

  // Selection: a plain select replaces it; `extend` toggles an entry in it
  // when several files may be chosen (otherwise it acts as a plain select).
  // Selecting a file in a save dialog proposes its name.
  void Select(int32_t index, bool extend);
  void ClearSelection();
  bool IsSelected(int32_t index) const;
  std::vector<int32_t> Selection() const { return fSelection; }

  // The name a save dialog saves under.
  void SetName(const char* name) { fName.SetTo(name ? name : ""); }
  const PString& Name() const { return fName; }

  // The user's confirmation (the default button, or a double click on an
  // entry through Activate).
  Outcome Confirm();
  Outcome Activate(int32_t index);
  // The answer to kAskOverwrite: the choice is made.
  void ConfirmOverwrite();
  // The confirmed choice: one path, or for several files each path followed
  // by a line feed. Empty until chosen.
  const PString& Result() const { return fResult; }
  bool IsChosen() const { return fChosen; }
  // The path a save would write, for the overwrite question.
  PString PendingPath() const { return fPending; }

 private:
  PString PathOf(const std::string& name) const;
  int32_t ListFolder(const PString& path);

  UIFileDialogKind fKind;
  std::vector<UIFileType> fTypes;
  int32_t fTypeIndex = 0;
  PString fFolder;
  std::vector<Entry> fEntries;
  std::vector<int32_t> fSelection;
  PString fName;
  PString fResult;
  PString fPending;
  bool fChosen = false;
};
