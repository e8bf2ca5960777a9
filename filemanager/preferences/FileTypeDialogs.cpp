/*
 * Builds the editor panels for a file type and for a verb, and carries each edit into the FileType
 * or FileVerb as it is made, with no separate save step. The controls hold raw pointers into that
 * data, so it must outlive the panels. File dialogs share one process-wide panel behind a mutex;
 * its completion returns to the editor under the window's lock and goes through a setter that
 * updates both data and field. Leaving the window or being destroyed makes a panel run its closed
 * callback.
 */
#include "filemanager/preferences/FileTypeDialogs.h"

#include <memory>
#include <mutex>

#include "filemanager/app/Application.h"
#include "filemanager/app/FoundProgramsMenu.h"
#include "filemanager/icons/SvgIconPanel.h"
#include "filemanager/model/FileType.h"
#include "filemanager/preferences/detail/ListPage.h"
#include "framework/app/PDataItem.h"
#include "framework/app/PMessage.h"
#include "graphics/raster/ColorRoles.h"
#include "graphics/text/PFontManager.h"
#include "platform/ChildProcess.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIMenuFields.h"
#include "ui/controls/UIPanels.h"
#include "ui/controls/UITextField.h"
#include "ui/dialogs/UIFilePanel.h"
#include "ui/menu/UIMenu.h"
#include "ui/window/UIWindowBase.h"

namespace {

constexpr float kFieldWidth = 200;
constexpr uint32_t kFilterWhat = FrameworkTag("AtFl");
// Programs here carry no name extension, so the dialog shows every file.
constexpr const char* kExecutableFilter = "All Files:*.*";
constexpr const char* kExecutableHelp = "Select executable file to run for this verb";

// The bit has the same position in attribute_mask and attribute_values. The separator follows the
// row's whole set of three menu items, not each item.
struct AttributeRow {
  const char* name;
  uint32_t bit;
  bool separator_after;
};
constexpr AttributeRow kAttributeRows[] = {
    {"Archive", 0x8, false},        {"Read-Only", 0x4, false},  {"Hidden", 0x2, false},
    {"System", 0x80, false},        {"Folder", 0x1, false},     {"Drive", 0x1000, false},
    {"Symbolic Link", 0x100, true}, {"Compressed", 0x10, true}, {"Encrypted", 0x20, false},
};

// One file dialog of these editors at a time for the process.
std::mutex gPanelLock;
// A finished dialog stays here until the next RunPanel replaces it, so a non-null pointer does not
// mean one is open; IsRunning decides. Hold gPanelLock for every access.
std::unique_ptr<UIFilePanel> gPanel;

float CaptionColumn(const char* widest) {
  return float(PFontManager::StringWidth(widest)) + 20;
}

UIView* Row() {
  auto* row = new UIView(1, nullptr, 0, 0);
  row->SetSpacing(4);
  return row;
}

// The setter sees half-typed text and may get the same text twice, so it must accept any
// intermediate string and be harmless to repeat. The initial text goes in before the handlers are
// installed.
UITextField* Field(const PString& text, const char* help, std::function<void(const PString&)> set) {
  auto* field = new UITextField(kFieldWidth, kPagePathFieldFlags);
  field->SetString(text);
  if (help) field->SetHelpText(help);
  // Written at every key and again when the edit ends.
  auto write = [set = std::move(set)](UITextField* f) { set(f->Text()); };
  field->SetTypingFunction(write);
  // Both slots take a copy of write, so each owns its own copy of the setter.
  field->SetChangedFunction(write);
  return field;
}

UIButton* SmallIconButton(uint32_t tag, bool push, const char* help, float scale,
                          std::function<void(UIButton*)> action) {
  const float size = PFontManager::LineHeight();
  UIButton* button = UIButton::UIButtonWithFunction(nullptr, std::move(action));
  button->SetIcon(tag, tag, push, help, size, scale, 0, 0);
  button->SetRoundedStyle(kRoleSvgButtonHover, int32_t(size / 2));
  return button;
}

// The flag is written through the pointer, so it must outlive the button. Any nonzero value shows
// as ticked, but a click stores just 0 or 1.
UIButton* Toggle(const char* label, const char* help, uint8_t* flag) {
  UIButton* box = UIButton::CheckBox(label, nullptr, nullptr, false);
  box->SetValue(*flag ? 1 : 0);
  box->SetHelpText(help);
  box->click_function = [flag](UIButton* b) { *flag = b->Value() != 0; };
  return box;
}

// Runs the file dialog; the completion applies a choice under the lock of
// the editor's window, and only while the editor is still on it.
void RunPanel(UIView* editor, int32_t mode, const PString& folder, const char* title,
              const char* filter, std::function<void(const PString&)> apply) {
  // One lock covers both the check and the replacement, so two callers cannot both find the slot
  // free.
  std::lock_guard<std::mutex> hold(gPanelLock);
  // While a dialog is running, a second request is dropped and its apply function is never called.
  if (gPanel && gPanel->IsRunning()) return;
  // Taken now because the editor may have left its window, or be gone, by the time the dialog
  // ends.
  UIWindowBase* window = editor->Window();
  gPanel =
      std::make_unique<UIFilePanel>(mode, folder.Text(), nullptr, title,
                                    [window, editor, apply = std::move(apply)](UIFilePanel* panel) {
                                      // A nonzero result, a missing window or a failed lock ends
                                      // here with nothing changed. Past this point the window is
                                      // locked, so each path has to reach Unlock.
                                      if (panel->ResultCode() != 0 || !window || !window->Lock())
                                        return;
                                      // The apply functions capture the editor, so membership is
                                      // checked before they run. The check uses the editor's
                                      // pointer value and does not call into the editor itself.
                                      if (window->ContainsView(editor)) apply(panel->Path());
                                      window->Unlock();
                                    });
  gPanel->SetFilter(filter);
  // gPanelLock is still held during Show. The completion must not take it: std::mutex is not
  // recursive, so a callback on this thread would deadlock.
  gPanel->Show(window);
}

}  // namespace

// --- The attribute filter ---

void AttributeFilterMenu(FileType* type, UIMenu* menu) {
  // The same menu is filled again at every opening, so the previous items have to go first or they
  // would pile up.
  menu->RemoveAllItems();
  for (const AttributeRow& row : kAttributeRows) {
    // The mask says whether a flag is tested, the values what it must be, so exactly one of the
    // three items is marked. With mask 0xC and values 0x4, Read-Only must be set, Archive must be
    // clear and the other flags are ignored.
    const bool tested = type->attribute_mask & row.bit;
    const bool required = type->attribute_values & row.bit;
    const PString name(row.name);
    const struct {
      PString label;
      int32_t kind;
      bool marked;
    } items[] = {
        {"Ignore '" + name + "' flag", kAttributeIgnore, !tested},
        {"When '" + name + "' is set", kAttributeSet, tested && required},
        {"When '" + name + "' is cleared", kAttributeCleared, tested && !required},
    };
    for (const auto& entry : items) {
      PMessage message(kFilterWhat);
      // One number carries both the flag and the choice, and ApplyAttributeFilterChoice takes it
      // apart again.
      message.AddInt64("value", AttributeFilterValue(row.bit, entry.kind));
      auto* item = new UIMenuItem(entry.label.Text(), &message, 0, 4);
      item->SetMarked(entry.marked);
      menu->AddItem(item);
    }
    if (row.separator_after) menu->AddSeparator();
  }
}

// The low 32 bits hold the flag and the high 32 bits the choice. From mask 0 and values 0,
// kAttributeSet with flag 0x2 makes both 0x2; kAttributeCleared then leaves the mask at 0x2 and
// returns the values to 0. An unknown choice changes nothing.
void ApplyAttributeFilterChoice(FileType* type, int64_t value) {
  const uint32_t bit = uint32_t(value & 0xffffffff);
  switch (int32_t(value >> 32)) {
    case kAttributeIgnore:
      // Both bits are cleared, so no required value is left behind for a flag that is no longer
      // tested.
      type->attribute_mask &= ~bit;
      type->attribute_values &= ~bit;
      break;
    case kAttributeSet:
      type->attribute_mask |= bit;
      type->attribute_values |= bit;
      break;
    case kAttributeCleared:
      // The mask bit stays set here; it alone tells "must be clear" from "ignored", as the value
      // bit is 0 in both cases.
      type->attribute_mask |= bit;
      type->attribute_values &= ~bit;
      break;
    default:
      break;
  }
}

// An empty description would leave the menu field blank, so "Select" takes its place.
PString AttributeFilterLabel(const FileType& type) {
  const PString text = type.DescribeAttributeFilter(true);
  return text.Length() ? text : PString("Select");
}

// --- Panels ---

FileEditorPanel::FileEditorPanel() : UIView(2, nullptr, 0, 0) {
  SetSpacing(4);
}

// Covers a panel destroyed without being detached first. After an earlier Close the callback is
// empty and this call does nothing.
FileEditorPanel::~FileEditorPanel() {
  Close();
}

void FileEditorPanel::DetachedFromWindow() {
  UIView::DetachedFromWindow();
  Close();
}

void FileEditorPanel::Close() {
  // The callback is moved to a local and the member cleared before it runs, so a nested Close
  // finds nothing to call. The local also keeps the function alive if it destroys this panel. The
  // explicit null is needed because a moved-from std::function has no specified content.
  std::function<void()> function = std::move(closed);
  closed = nullptr;
  if (function) function();
}

// The verb must not be null, and neither may app, since the executable setter and its dialog use
// it unchecked. Rows appear in the order of the captioned calls.
VerbEditor::VerbEditor(Application* app, FileVerb* verb) : app_(app), verb_(verb) {
  // Stands for the widest caption of this editor. A longer one added below has to be measured here
  // instead, or it will not fit the column.
  const float column = CaptionColumn("Command label:");
  auto captioned = [this, column](const char* caption, UIView* child) {
    AddChild(new UIGroupBox(caption, column, child, 0, nullptr, kPageCaptionColor));
  };

  label_field = Field(verb->label,
                      "The label that should be displayed in the context menu.\nLabels beginning "
                      "with '#' will not be displayed.\n\n[b]Special label used for file "
                      "drops[/b]\n\n'Drop' or 'Drop *': when any file is dropped\n'Drop "
                      "*.ext;*.ext2...': use for dropping a certain file mask,\n    e.g. set up "
                      "different actions for dropping different file types.\n\nFor multiple drop "
                      "verbs the most specific one will be used.\nLeave 'Executable' empty.",
                      [verb](const PString& text) { verb->label = text; });
  captioned("Command label:", label_field);

  UIView* executable_row = Row();
  open_executable = SmallIconButton(FrameworkTag("fold"), true, kExecutableHelp, 1.0f,
                                    [this](UIButton*) { OpenExecutableDialog(); });
  select_executable = SmallIconButton(FrameworkTag("menu"), false, kExecutableHelp, 0.7f,
                                      [this](UIButton*) { SelectFoundProgram(); });
  executable_field = Field(verb->executable,
                           "The executable to run, or one of standard Windows verbs: "
                           "[b]open[/b], [b]edit[/b] or [b]print[/b]\nWhen using Windows verbs, "
                           "the 'run as elevated' and 'edit command line' options are ignored.",
                           [verb](const PString& text) { verb->executable = text; });
  executable_row->AddChildren({open_executable, select_executable, executable_field});
  captioned("Executable:", executable_row);

  command_field = Field(
      verb->command_line,
      "The command line. Use [b]{file}[/b] or [b]{files}[/b] to pass the selected files to the "
      "executable.\n[b]Important:[/b] when using [b]{file}[/b], the executable is run once for "
      "each file!\nUsing [b]{files}[/b] will pass all files to the executable command line, "
      "e.g.:\n\"c:\\path\\to\\file\" \"c:\\path\\to\\another\\file\" \n\nWhen processing a single "
      "file, there are other tags you can use:\n[b]{filenoext}[/b]: the filename with full path "
      "but without file extension\n[b]{filepath}[/b]: the path of the filename\n[b]{filename}[/"
      "b]: the file name without the path\n[b]{filenamenoext}[/b]: the file name without path "
      "and extension",
      [verb](const PString& text) { verb->command_line = text; });
  captioned("Command line:", command_field);

  // The current folder: three radio buttons handled as one group here.
  const char* mode_labels[] = {"File location", "Executable location", "Custom location:"};
  const char* mode_helps[] = {"The 'current' folder will be set to the folder of the input file.",
                              "The 'current' folder will be set to the executable folder.",
                              "The 'current' folder will be a custom location."};
  // The index doubles as the mode passed to ChooseFolderMode, so the order of labels and help
  // texts must match kFileLocation, kExecutableLocation and kCustomLocation.
  for (int32_t i = 0; i < 3; i++) {
    folder_modes[i] = UIButton::CheckBox(mode_labels[i], nullptr, nullptr, true);
    folder_modes[i]->SetHelpText(mode_helps[i]);
    folder_modes[i]->click_function = [this, i](UIButton*) { ChooseFolderMode(i); };
  }
  // One string encodes the mode: empty means the file's location, "X" the executable's, and
  // anything else is a custom path. So "/srv/data" selects the third button and fills the field.
  const bool custom = verb->current_folder.Length() && verb->current_folder != "X";
  const int32_t mode = !verb->current_folder.Length() ? kFileLocation
                       : custom                       ? kCustomLocation
                                                      : kExecutableLocation;
  for (int32_t i = 0; i < 3; i++) folder_modes[i]->SetValue(i == mode ? 1 : 0);
  open_folder = SmallIconButton(FrameworkTag("fold"), true,
                                "Select folder to be the 'current' folder when the executable runs",
                                1.0f, [this](UIButton*) { OpenFolderDialog(); });
  // The field starts empty outside custom mode, which keeps the "X" marker from showing up as if
  // it were a path.
  folder_field = Field(custom ? verb->current_folder : PString(),
                       "The current folder when running the executable",
                       [verb](const PString& text) { verb->current_folder = text; });
  // Typing writes straight to current_folder, so outside custom mode the field is disabled;
  // otherwise a key press would overwrite the empty or "X" marker.
  folder_field->SetEnabled(custom);
  auto* folders = new UIView(2, nullptr, 0, 0);
  folders->SetSpacing(2);
  UIView* custom_row = Row();
  custom_row->AddChildren({folder_modes[2], open_folder, folder_field});
  folders->AddChildren({folder_modes[0], folder_modes[1], custom_row});
  captioned("Current folder:", folders);

  // Elevation goes through pkexec: without it the option means nothing. The
  // console window option has no meaning here: programs start without one.
  const float gap = float(PFontManager::BaseSize()) / 2;
  auto* options = new UIView(2, nullptr, 0, 0);
  options->SetSpacing(2);
  UIView* first = Row();
  first->SetSpacing(gap);
  // When pkexec is not found no checkbox is made, and the verb's stored run_elevated flag keeps
  // its value.
  if (!platform::FindProgram("pkexec").empty()) {
    run_elevated = Toggle("Run as elevated", "Run the application with administrator priviledges",
                          &verb->run_elevated);
    first->AddChild(run_elevated);
  }
  edit_command_line =
      Toggle("Edit command line", "Edit command line before running the application.",
             &verb->edit_command_line);
  first->AddChild(edit_command_line);
  hide_windows = Toggle("Hide windows", "Hide the application windows", &verb->hide_windows);
  options->AddChildren({first, hide_windows});
  captioned("Options:", options);

  apply_to = new UIValueChoiceUInt8(kChoiceSingleValue, kChoiceMenu);
  // Values 1 to 3 ask for an exact count, and adding 128 turns that into a minimum: 130 is 128 +
  // 2, at least two files. The type must be unsigned, as 129 and up do not fit a signed byte.
  for (const auto& [label, value] :
       {std::pair<const char*, uint8_t>{"Any number of selected files", 0},
        {"Exactly 1 selected file", 1},
        {"Exactly 2 selected files", 2},
        {"Exactly 3 selected files", 3},
        {"At least 1 selected file", 129},
        {"At least 2 selected files", 130},
        {"At least 3 selected files", 131}})
    apply_to->AddChoice(label, value);
  apply_to->SetHelpText(
      "Specify if this action should be displayed for a certain\nnumber of selected files.\nE.g. "
      "file comparison needs exactly 2 selected files,\nbut should not be displayed for 1 or "
      "more than 2 selected files.");
  apply_to->BindVariable(&verb->selection_rule);
  captioned("Apply to:", apply_to);
}

// Shared by the file dialog and the found-programs menu. It updates the verb and the visible text
// together, and remembers the parent folder as the next dialog's starting point.
void VerbEditor::SetExecutable(const PString& path) {
  verb_->executable = path;
  executable_field->SetString(path);
  app_->Values().last_executable_folder = path.ParentPath();
}

void VerbEditor::ChooseFolderMode(int32_t mode) {
  // All three buttons are set again, the clicked one included, so clicking the active mode leaves
  // it on instead of switching it off.
  for (int32_t i = 0; i < 3; i++) folder_modes[i]->SetValue(i == mode ? 1 : 0);
  folder_field->SetEnabled(mode == kCustomLocation);
  switch (mode) {
    case kFileLocation:
      verb_->current_folder = "";
      break;
    case kExecutableLocation:
      verb_->current_folder = "X";
      break;
    default:
      // The field keeps its text while disabled, so a custom path survives a detour: with "/data"
      // in it, choosing the executable location stores "X", and choosing custom again stores
      // "/data".
      verb_->current_folder = folder_field->Text();
      break;
  }
}

void VerbEditor::SetCustomFolder(const PString& path) {
  verb_->current_folder = path;
  folder_field->SetString(path);
}

PString VerbEditor::ExecutableDialogFolder() {
  // This is a reference, so the default chosen on first use is also written back to the
  // application's values.
  PString& folder = app_->Values().last_executable_folder;
  if (!folder.Length()) folder = app_->Environment().documents_folder.Volume();
  return folder;
}

void VerbEditor::OpenExecutableDialog() {
  RunPanel(this, 0, ExecutableDialogFolder(), "Select executable", kExecutableFilter,
           [this](const PString& path) { SetExecutable(path); });
}

void VerbEditor::SelectFoundProgram() {
  UIMenu menu;
  FillFoundProgramsMenu(&menu);
  const PRect frame = select_executable->Frame();
  // Opens at the button's lower left corner. A null result means nothing was picked, and the
  // executable stays as it was.
  if (UIMenuItem* item = menu.Go(PPoint(frame.left, frame.bottom), Window())) {
    const PString& path = item->DataBinding().StringObject();
    // An item without a path is ignored, so it cannot wipe the current executable.
    if (path.Length()) SetExecutable(path);
  }
  // The button is reset by hand whether or not a program was chosen.
  select_executable->SetValue(0);
}

void VerbEditor::OpenFolderDialog() {
  RunPanel(this, UIFilePanel::kFolder, folder_field->Text(), "Select folder", "All Files:*.*",
           [this](const PString& path) { SetCustomFolder(path); });
}

// Unlike VerbEditor, this accepts a null app: the icon panel then gets no store and no import
// folder.
FileTypeEditor::FileTypeEditor(FileType* type, Application* app) : type_(type) {
  const float column = CaptionColumn("File name:");
  auto captioned = [this, column](const char* caption, UIView* child) {
    AddChild(new UIGroupBox(caption, column, child, 0, nullptr, kPageCaptionColor));
  };
  masks_field = Field(type->Masks(),
                      "Enter file mask for this type, e.g. \"*.txt\"\nA file name without "
                      "wildcards, e.g. ReadMe.1st \nwill mean all ReadMe.1st files in any "
                      "folders.\nUsing full path allows you to address a specific file.\n\nAdd "
                      "verbs to a specific file by including the file or folder name,\nwithout "
                      "wildcards, e.g. 'reaper.exe'[b]",
                      [this, type](const PString& text) {
                        type->SetMasks(text.Text());
                        // The masks are read back from the type, so the icon panel follows what
                        // SetMasks stored and not the raw text. The panel is created last in this
                        // constructor, hence the null check.
                        if (icon_panel) icon_panel->SetEntryPath(type->Masks().Text());
                      });
  captioned("File name:", masks_field);
  description_field = Field(type->description, "File type", [type](const PString& text) {
    type->description = text;
    // An icon of kind kShell takes the description as its text, so the two change together; other
    // kinds keep their own text.
    if (type->icon.kind == FileIcon::kShell) type->icon.text = text;
  });
  captioned("File type:", description_field);

  // The menu starts out empty. AttributeFilterMenu fills it at each opening from the type's
  // current bits, so the marks follow earlier choices.
  flags_field = new UIMenuField(nullptr, AttributeFilterLabel(*type).Text(), 0, new UIMenu(),
                                kMenuFieldWholeField, [this](UIMenuField*, UIMenuItem* item) {
                                  if (PMessage* message = item->Message())
                                    ChooseAttributeFilter(message->GetInt64("value"));
                                });
  flags_field->opening_function = [type](UIMenu* menu) { AttributeFilterMenu(type, menu); };
  flags_field->SetHelpText(
      "File flags to apply this type to. This lets you add a unique\naction for any combination "
      "of flags (e.g. for folders only).\nBy default the file flags are ignored.");
  captioned("File flags:", flags_field);

  // The icon is the type's own: the panel writes it in place.
  icon_panel = MakeSvgIconPanel(&type->icon, type->Masks().Text(), type->attribute_values,
                                app ? app->Store() : nullptr);
  // The panel gets a pointer into the application's values, not a copy, so the application has to
  // outlive it.
  if (app) icon_panel->import_folder = &app->Values().last_svg_folder;
  captioned("Icon:", icon_panel);
}

// The type is changed first because the new label is computed from its bits.
void FileTypeEditor::ChooseAttributeFilter(int64_t value) {
  ApplyAttributeFilterChoice(type_, value);
  flags_field->SetLabelText(AttributeFilterLabel(*type_).Text(), true);
}

bool EditorFileDialogRunning() {
  // RunPanel may be replacing the panel on another thread, so the pointer is read under the same
  // lock.
  std::lock_guard<std::mutex> hold(gPanelLock);
  return gPanel && gPanel->IsRunning();
}

UIView* EditVerbDialog(Application* app, FileVerb* verb) {
  return new VerbEditor(app, verb);
}

UIView* EditFileTypeDialog(FileType* type, Application* app) {
  return new FileTypeEditor(type, app);
}
