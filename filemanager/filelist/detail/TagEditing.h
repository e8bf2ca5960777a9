#pragma once

#include <cstdint>
#include <functional>

#include "filemanager/filelist/FileListCommands.h"
#include "filemanager/filelist/detail/PropertiesCommands.h"
#include "framework/support/PString.h"

class Folder;
class UIView;
class UIWindowBase;
struct FileTag;

// Field flags of the tag dialogs' text fields: framed single line (195),
// and the same read-only (2243).
constexpr int32_t kTagFieldFlags = 195;
constexpr int32_t kTagFieldReadOnlyFlags = 2243;

// The text shown for several differing values.
constexpr const char* kMultipleValuesText = "<multiple values>";

// The value view of one tag: a typed editor (date, duration, rating, on/off),
// a text field, a blob label or "(No editor found)". Editors work on a copy
// of the value and write a change through the record before `changed` runs;
// a view left alone writes nothing. The tag must outlive the view. Looper
// thread.
UIView* EditTagValue(UIWindowBase* window, FileTag* tag, bool editable, uint8_t date_format,
                     bool several_differ, std::function<void(FileTag*)> changed);

// The type last chosen in an add-tag panel (1, string, at start); shared by
// every panel for the program's run.
int32_t LastChosenTagType();
void SetLastChosenTagType(int32_t type);

// Replaces the holder's content with the initial-value field for a type code.
void MakeTagValueField(UIView* holder, int32_t type);

// Sets the tag on the record of each item (SetTagOnEntry: found in `folder`
// by leaf name; items without a record are skipped) with the value the
// holder's field shows. Returns the last tag set, or null.
FileTag* AddTagToSelection(Folder* folder, const FileRefList& items, const PString& name,
                           int32_t type, UIView* holder);

// The add-tag panel: name, type, value and "Add". `added` runs once with
// the last tag set; the layer holding the panel is then removed.
UIView* MakeAddTagPanel(UIWindowBase* window, Folder* folder, const FileRefList& items,
                        std::function<void(FileTag*)> added);
