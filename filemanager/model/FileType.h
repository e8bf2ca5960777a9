#pragma once

#include <cstdint>
#include <functional>

#include "filemanager/model/FileIcon.h"
#include "framework/support/PString.h"
#include "framework/support/TList.h"

class PBuffer;

// One command of a file type: a menu label and the program to start with
// its command line ({file}, {files}, ... tokens), folder and options.
class FileVerb {
 public:
  FileVerb(const char* label = nullptr, const char* executable = nullptr,
           const char* command_line = nullptr, const char* current_folder = nullptr,
           bool run_elevated = false, bool edit_command_line = false);

  // 'Actn' chunk, version 3 written, 1 to 3 read; Read gives -1 (nothing
  // changed) for another tag or version.
  void Write(PBuffer& buffer) const;
  int32_t Read(PBuffer& buffer);
  // The "Action:" line; FromText removes the parsed line, -1 without "Action:".
  void ToText(PString& out) const;
  int32_t FromText(PString& text);
  bool FromText(const char*& cursor);
  // Rich text: "[m]label[/m] [c:RRGGBB](executable command line)[/c]".
  PString FormatLabel() const;

  PString label;  // '#' first: not in menus; "Drop" first: run on dropped files
  PString executable;
  PString command_line;
  PString current_folder;  // empty: the input's folder; "X": the executable's
  uint8_t run_elevated = 0;
  uint8_t hide_windows = 0;
  uint8_t hide_command_window = 0;
  uint8_t edit_command_line = 0;
  uint8_t selection_rule = 0;  // 0 any; 1..3 exactly; 0x80 + n at least n
};

// Which files a type applies to (masks and an attribute filter), how they
// are described and drawn, and their verbs.
class FileType {
 public:
  FileType();
  FileType(const FileType&) = delete;
  FileType& operator=(const FileType&) = delete;

  void SetMasks(const char* text);
  const PString& Masks() const { return masks_; }

  // 'FAcI' chunk version 1: masks, description, attribute words, icon, verbs.
  void Write(PBuffer& buffer) const;
  int32_t Read(PBuffer& buffer);
  // The "Type:" line, the icon line and one "Action:" line per verb.
  void ToText(PString& out) const;
  int32_t FromText(PString& text);
  bool FromText(const char*& cursor);

  PString DescribeVerbs() const;
  PString DescribeAttributeFilter(bool with_not_folder) const;
  bool Matches(const char* path, uint32_t attributes);
  // Characters of the masks other than '*' and '?', plus the attribute bits
  // tested: larger is more specific.
  int32_t PriorityScore() const;
  // The stable-sort order: a before b when a is more specific.
  static bool ComparePriority(const FileType* a, const FileType* b);

  PString description;
  uint32_t attribute_mask = 0;
  uint32_t attribute_values = 0;
  uint8_t save_flag = 1;  // 1 user type (saved), 0 built in
  FileIcon icon;
  TOwnedList<FileVerb> verbs;

 private:
  PString masks_;
  bool masks_changed_ = true;
  TOwnedList<PString> mask_parts_;
};

PString DescribeAttributeFilter(uint32_t mask, uint32_t values, bool with_not_folder);
bool LongerLabelFirst(const PString& a, const PString& b);
// The masks split at ';' and ','; fewer than two parts: the whole text is
// one pattern.
bool MatchAnyMask(const char* name, const char* masks);
bool MatchMaskList(const char* name, const TList<PString>& masks);
// Whether the first occurrence of mask in masks is a whole item.
bool MasksContain(const char* masks, const char* mask);

// Asked before a file dropped into the FileTypes folder adds a verb: the
// dropped file, the masks of the type and the verb; true lets the verb in.
using VerbImportConfirmation =
    std::function<bool(const char* file, const PString& masks, const FileVerb& verb)>;
// Told one line (ending in "\n") for each dropped file that is read.
using FileTypeImportLog = std::function<void(const PString& line)>;
// The application installs these before its folder store starts. With no
// confirmation installed, verbs of dropped files are not added and their
// files stay in the folder.
void SetFileTypeImportHooks(VerbImportConfirmation confirm, FileTypeImportLog log);
