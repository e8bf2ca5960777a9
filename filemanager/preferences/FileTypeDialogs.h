#pragma once

#include <cstdint>
#include <functional>

#include "framework/support/PString.h"
#include "ui/controls/UIValueChoice.h"
#include "ui/view/UIView.h"

class Application;
class FileType;
class FileVerb;
class SvgIconPanel;
class UIButton;
class UIMenu;
class UIMenuField;
class UITextField;

// A menu value of the attribute filter: the attribute bit in the low word,
// the kind (ignore, set, cleared) in the upper 32 bits.
constexpr int64_t AttributeFilterValue(uint32_t bit, int32_t kind) {
  return int64_t(bit) | (int64_t(kind) << 32);
}
enum : int32_t {
  kAttributeIgnore = 0,
  kAttributeSet = 1,
  kAttributeCleared = 2,
};
// Empties the menu and fills it with the attribute filter's choices, each
// item's message holding its value as "value"; the type's masks mark them.
void AttributeFilterMenu(FileType* type, UIMenu* menu);
// Changes the type's two masks as the chosen value says.
void ApplyAttributeFilterChoice(FileType* type, int64_t value);
// The filter field's label: the filter with "not Folder", or "Select".
PString AttributeFilterLabel(const FileType& type);

// The body of an editor bubble. Every control writes its field at once;
// `closed` runs when the bubble takes the panel off its window, so the
// caller can show the changed texts.
class FileEditorPanel : public UIView {
 public:
  FileEditorPanel();
  ~FileEditorPanel() override;
  void DetachedFromWindow() override;
  // Runs once, at the first of detaching and deletion.
  std::function<void()> closed;

 private:
  void Close();
};

// Edits one verb in place; the verb stays owned by its type and must
// outlive the panel. A verb's command is later started as an argument
// vector, so nothing here quotes or joins it into a shell line.
class VerbEditor : public FileEditorPanel {
 public:
  enum FolderMode : int32_t { kFileLocation = 0, kExecutableLocation = 1, kCustomLocation = 2 };

  VerbEditor(Application* app, FileVerb* verb);

  // A program chosen through a dialog or the found-programs menu: the
  // verb's executable, shown in the field, its folder remembered.
  void SetExecutable(const PString& path);
  void ChooseFolderMode(int32_t mode);
  // A folder chosen through the dialog; the radio buttons stay as they are.
  void SetCustomFolder(const PString& path);
  // The folder the executable dialog starts in (the Documents drive when
  // nothing was chosen before).
  PString ExecutableDialogFolder();
  void OpenExecutableDialog();
  void SelectFoundProgram();
  void OpenFolderDialog();

  FileVerb* Verb() const { return verb_; }

  UITextField* label_field = nullptr;
  UITextField* executable_field = nullptr;
  UITextField* command_field = nullptr;
  UITextField* folder_field = nullptr;
  UIButton* open_executable = nullptr;
  UIButton* select_executable = nullptr;
  UIButton* folder_modes[3] = {};
  UIButton* open_folder = nullptr;
  UIButton* run_elevated = nullptr;  // absent without pkexec
  UIButton* edit_command_line = nullptr;
  UIButton* hide_windows = nullptr;
  UIValueChoiceUInt8* apply_to = nullptr;

 private:
  Application* app_;
  FileVerb* verb_;
};

// Edits one file type in place; the type must outlive the panel. The
// application's store draws the icon's preview (none: a blank preview).
class FileTypeEditor : public FileEditorPanel {
 public:
  explicit FileTypeEditor(FileType* type, Application* app = nullptr);

  void ChooseAttributeFilter(int64_t value);
  FileType* Type() const { return type_; }

  UITextField* masks_field = nullptr;
  UITextField* description_field = nullptr;
  UIMenuField* flags_field = nullptr;
  SvgIconPanel* icon_panel = nullptr;

 private:
  FileType* type_;
};

// Whether a file dialog of these editors is open or its choice still applies.
bool EditorFileDialogRunning();

UIView* EditVerbDialog(Application* app, FileVerb* verb);
UIView* EditFileTypeDialog(FileType* type, Application* app = nullptr);
