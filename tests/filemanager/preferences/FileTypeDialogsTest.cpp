/*
 * Drives the editors for a file type and for one of its verbs as a user would, and checks the
 * model object after each step. The editors write into the FileVerb or FileType they were opened
 * on at once, with no confirming step, so a test changes a control and then reads the object. Show
 * puts an editor into a window for layout and drawing. File dialogs and menus are answered by
 * DialogScript and MenuChooser from strings the test sets beforehand. The double-click test goes
 * through the file types page and checks that its rows follow the edits.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "filemanager/app/Application.h"
#include "filemanager/icons/SvgIconPanel.h"
#include "filemanager/model/FileType.h"
#include "filemanager/model/FolderStore.h"
#include "filemanager/preferences/FileTypeDialogs.h"
#include "filemanager/preferences/detail/FileTypesPage.h"
#include "framework/app/PLock.h"
#include "tests/filemanager/app/AppTempFolder.h"
#include "tests/filemanager/app/HeadlessApp.h"
#include "tests/filemanager/app/HeadlessAppTest.h"
#include "tests/framework/app/Eventually.h"
#include "tests/ui/support/DialogScript.h"
#include "tests/ui/support/TestWindow.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIListView.h"
#include "ui/controls/UIMenuFields.h"
#include "ui/controls/UITextField.h"
#include "ui/dialogs/UIFilePanel.h"
#include "ui/menu/UIMenu.h"

namespace {

// Polls until no file dialog is running, so that the choice has arrived before the test checks it.
// A timeout fails the test, but the assertion leaves just this function and the caller goes on.
void WaitForDialog() {
  ASSERT_TRUE(Eventually([&] { return !EditorFileDialogRunning(); }, kWaitLimitMs));
}

class FileTypeDialogsTest : public HeadlessAppTest {
 protected:
  FileTypeDialogsTest() : HeadlessAppTest("Documents") {}

  // The window takes the editor as its root and must stay alive while the editor is used. The
  // layout is invalidated under the lock, then the looper runs unlocked to carry it out before
  // anything is drawn.
  template <class Editor>
  Editor* Show(Editor* editor) {
    window_ = std::make_unique<TestWindow>(560, 420);
    window_->SetRootView(editor, false, true, false);
    EXPECT_TRUE(window_->Lock());
    editor->InvalidateLayout();
    window_->Unlock();
    window_->PLooper::Run();
    window_->InvalidateAll();
    window_->Render();
    return editor;
  }

  // Setting the text and announcing it are two steps that together stand for a user typing. The
  // model can be checked as soon as this returns.
  static void Type(UITextField* field, const char* text) {
    field->SetText(text);
    field->NotifyTyping();
  }

};

TEST_F(FileTypeDialogsTest, VerbEditorWritesEachFieldAsItChanges) {
  // The last argument is the folder rule: empty means the input's folder, X the executable's
  // folder, and other text is a folder of its own.
  FileVerb verb("Compare", "/usr/bin/meld", "{files}", "X");
  auto* editor = Show(static_cast<VerbEditor*>(EditVerbDialog(app_.get(), &verb)));
  window_->SavePng("edit_verb_dialog");

  // "X" reads as the executable's folder: the custom field stays empty and off.
  EXPECT_EQ(editor->folder_modes[VerbEditor::kExecutableLocation]->Value(), 1);
  EXPECT_EQ(editor->folder_modes[VerbEditor::kFileLocation]->Value(), 0);
  EXPECT_EQ(editor->folder_modes[VerbEditor::kCustomLocation]->Value(), 0);
  EXPECT_EQ(editor->folder_field->Text(), "");
  EXPECT_FALSE(editor->folder_field->IsEnabled());
  EXPECT_EQ(editor->label_field->Text(), "Compare");
  EXPECT_EQ(editor->command_field->Text(), "{files}");

  // Texts are stored as typed, unchecked, and never joined into one line.
  Type(editor->label_field, "");
  Type(editor->executable_field, "/opt/my tools/diff \"x\"");
  Type(editor->command_field, "--left {file} ; rm -rf {filepath}");
  EXPECT_EQ(verb.label, "");
  EXPECT_EQ(verb.executable, "/opt/my tools/diff \"x\"");
  EXPECT_EQ(verb.command_line, "--left {file} ; rm -rf {filepath}");

  // The click call does not flip the button. It stores the value the button has at that moment, so
  // the value is set first.
  editor->hide_windows->SetValue(1);
  editor->hide_windows->InvokeMouseDown(1);
  EXPECT_EQ(verb.hide_windows, 1);
  editor->edit_command_line->SetValue(1);
  editor->edit_command_line->InvokeMouseDown(1);
  EXPECT_EQ(verb.edit_command_line, 1);
  editor->edit_command_line->SetValue(0);
  editor->edit_command_line->InvokeMouseDown(1);
  EXPECT_EQ(verb.edit_command_line, 0);

  // The choice field needs no separate click: setting its value reaches the verb at once.
  editor->apply_to->SetValue(130);  // "At least 2 selected files"
  EXPECT_EQ(verb.selection_rule, 130);

  // The radio buttons form one group and set the folder rule.
  const struct {
    int32_t mode;
    const char* field_text;
    const char* stored;
    bool field_enabled;
  } modes[] = {
      {VerbEditor::kFileLocation, "", "", false},
      {VerbEditor::kCustomLocation, "/srv/work", "/srv/work", true},
      {VerbEditor::kExecutableLocation, "/srv/work", "X", false},
      // An empty custom field stores the empty rule, the input's folder.
      {VerbEditor::kCustomLocation, "", "", true},
  };
  // Each round starts from the state the previous one left. In the third, /srv/work stays in the
  // field while X is stored and the field is switched off.
  for (const auto& c : modes) {
    SCOPED_TRACE(c.mode);
    editor->folder_field->SetText(c.field_text);
    editor->folder_modes[c.mode]->InvokeMouseDown(1);
    // Exactly one button may be on: the comparison gives 1 for the chosen mode and 0 for the other
    // two.
    for (int32_t i = 0; i < 3; i++) EXPECT_EQ(editor->folder_modes[i]->Value(), i == c.mode);
    EXPECT_EQ(verb.current_folder, c.stored);
    EXPECT_EQ(editor->folder_field->IsEnabled(), c.field_enabled);
  }
  Type(editor->folder_field, "/srv/other");
  EXPECT_EQ(verb.current_folder, "/srv/other");

  // An editor opened again reads the stored rules back.
  verb.current_folder = "";
  // The empty rule means the input's folder, so that button comes up here although the first
  // editor still has the custom one on. This editor is not put into a window, so the test owns and
  // deletes it.
  std::unique_ptr<VerbEditor> again(static_cast<VerbEditor*>(EditVerbDialog(app_.get(), &verb)));
  EXPECT_EQ(again->folder_modes[VerbEditor::kFileLocation]->Value(), 1);
  EXPECT_FALSE(again->folder_field->IsEnabled());
  EXPECT_EQ(again->hide_windows->Value(), 1);
  EXPECT_EQ(again->apply_to->Value(), 130);
}

// A dialog changes the verb, the field and the remembered folder when something was chosen, and
// leaves them alone otherwise. An empty answer in the script stands for Cancel.
TEST_F(FileTypeDialogsTest, ExecutableAndFolderDialogsApplyOnlyAChoice) {
  FileVerb verb("Open", "xdg-open", "{file}", "");
  auto* editor = Show(static_cast<VerbEditor*>(EditVerbDialog(app_.get(), &verb)));
  DialogScript script;
  // With no folder remembered yet, the first dialog starts at the volume that holds the Documents
  // folder.
  const std::string documents_drive = PString((temp_ / "Documents").c_str()).Volume().Text();

  // Cancelled: nothing changes, not even the remembered folder's use.
  editor->OpenExecutableDialog();
  WaitForDialog();
  EXPECT_EQ(verb.executable, "xdg-open");
  ASSERT_EQ(script.started_in.size(), 1u);
  EXPECT_EQ(script.started_in[0], documents_drive);
  EXPECT_EQ(script.titles[0], "Select executable");

  script.answer = "/opt/tools/bin/differ";
  // The remembered folder is the chosen path without its last part: /opt/tools/bin/differ leaves
  // /opt/tools/bin.
  editor->OpenExecutableDialog();
  WaitForDialog();
  EXPECT_EQ(verb.executable, "/opt/tools/bin/differ");
  EXPECT_EQ(editor->executable_field->Text(), "/opt/tools/bin/differ");
  EXPECT_EQ(app_->Values().last_executable_folder, "/opt/tools/bin");

  script.answer.clear();
  editor->OpenExecutableDialog();
  WaitForDialog();
  // The script keeps one entry per dialog, cancelled ones included, so index 2 is the third
  // dialog. It starts in the folder remembered from the second.
  ASSERT_EQ(script.started_in.size(), 3u);
  EXPECT_EQ(script.started_in[2], "/opt/tools/bin");
  EXPECT_EQ(verb.executable, "/opt/tools/bin/differ");

  // A chosen folder fills the custom field; the radio buttons stay.
  script.answer = "/srv/data";
  editor->OpenFolderDialog();
  WaitForDialog();
  EXPECT_EQ(script.titles.back(), "Select folder");
  EXPECT_EQ(verb.current_folder, "/srv/data");
  EXPECT_EQ(editor->folder_field->Text(), "/srv/data");
  EXPECT_EQ(editor->folder_modes[VerbEditor::kFileLocation]->Value(), 1);

  // No found programs: the menu changes nothing but the button's state.
  std::string pick;
  MenuChooser chooser(&pick);
  // The button is put into its pressed state by hand; the call has to release it even when the
  // menu gives no choice.
  editor->select_executable->SetValue(1);
  ASSERT_TRUE(window_->Lock());
  editor->SelectFoundProgram();
  window_->Unlock();
  EXPECT_EQ(editor->select_executable->Value(), 0);
  EXPECT_EQ(verb.executable, "/opt/tools/bin/differ");
}

TEST_F(FileTypeDialogsTest, FileTypeEditorMasksDescriptionAndFlags) {
  FileType type;
  type.SetMasks("*.txt");
  type.description = "Text";
  type.icon = FileIcon(FileIcon::kShell, 0, "*.txt", 0);
  // Opened without an application, which is enough for the masks, description and flags tested
  // here.
  auto* editor = Show(static_cast<FileTypeEditor*>(EditFileTypeDialog(&type)));
  window_->SavePng("edit_file_type_dialog");
  EXPECT_STREQ(editor->flags_field->LabelText(), "Select");

  Type(editor->masks_field, "*.log;ReadMe.1st");
  EXPECT_EQ(type.Masks(), "*.log;ReadMe.1st");
  // The new masks are split again.
  EXPECT_TRUE(type.Matches("x.log", 0));
  EXPECT_FALSE(type.Matches("x.txt", 0));
  Type(editor->description_field, "Logs & <notes>");
  EXPECT_EQ(type.description, "Logs & <notes>");
  EXPECT_EQ(type.icon.text, "Logs & <notes>");  // a kind-1 icon shows the description

  // The chooser holds a pointer to this string, so changing pick before a click decides which item
  // the next menu returns. An empty string dismisses the menu.
  std::string pick;
  MenuChooser chooser(&pick);
  // A bit in the mask means the flag is tested; the same bit in the values means it has to be set.
  // The steps build on each other: Folder set gives 0x1 and 0x1, Hidden cleared adds 0x2 to the
  // mask alone for 0x3 and 0x1, and ignoring Folder takes its bit out of both. The label puts
  // Hidden before Folder although it was chosen later, so it does not follow the order of the
  // choices.
  const struct {
    const char* item;
    const char* label;
    uint32_t mask, values;
  } steps[] = {
      {"When 'Folder' is set", "Folder", 0x1, 0x1},
      {"When 'Hidden' is cleared", "not Hidden & Folder", 0x3, 0x1},
      {"Ignore 'Folder' flag", "not Hidden", 0x2, 0x0},
      {"", "not Hidden", 0x2, 0x0},  // dismissed
      {"Ignore 'Hidden' flag", "Select", 0x0, 0x0},
  };
  const PPoint inside = editor->flags_field->Frame().Center();
  for (const auto& step : steps) {
    SCOPED_TRACE(step.item);
    pick = step.item;
    // The menu opens and is answered within this call, so the label and masks can be checked right
    // after it.
    editor->flags_field->MouseDown(inside, 1, 1, 0);
    EXPECT_STREQ(editor->flags_field->LabelText(), step.label);
    EXPECT_EQ(type.attribute_mask, step.mask);
    EXPECT_EQ(type.attribute_values, step.values);
  }

  // The menu: 27 items in three kinds, two separators, marks from the masks.
  type.attribute_mask = 0x12;  // Hidden and Compressed tested
  // 0x10 is in both fields, so Compressed has to be set; 0x2 is in the mask alone, so Hidden has
  // to be clear.
  type.attribute_values = 0x10;
  UIMenu menu;
  AttributeFilterMenu(&type, &menu);
  // Nine flags have three items each: ignore, set and cleared. Seven flags fill 0 to 20, a
  // separator is at 21, Compressed takes 22 to 24, a separator is at 25 and Encrypted takes 26 to
  // 28.
  ASSERT_EQ(menu.CountItems(), 29);
  EXPECT_STREQ(menu.ItemAt(0)->Label(), "Ignore 'Archive' flag");
  EXPECT_TRUE(menu.ItemAt(21)->IsSeparator());
  EXPECT_STREQ(menu.ItemAt(22)->Label(), "Ignore 'Compressed' flag");
  EXPECT_TRUE(menu.ItemAt(25)->IsSeparator());
  EXPECT_STREQ(menu.ItemAt(28)->Label(), "When 'Encrypted' is cleared");
  std::vector<std::string> marked;
  for (int32_t i = 0; i < menu.CountItems(); i++)
    if (menu.ItemAt(i)->IsMarked()) marked.push_back(menu.ItemAt(i)->Label());
  // Each flag has one mark, nine in all: seven ignored, Hidden cleared and Compressed set.
  EXPECT_EQ(marked, (std::vector<std::string>{
                        "Ignore 'Archive' flag", "Ignore 'Read-Only' flag",
                        "When 'Hidden' is cleared", "Ignore 'System' flag", "Ignore 'Folder' flag",
                        "Ignore 'Drive' flag", "Ignore 'Symbolic Link' flag",
                        "When 'Compressed' is set", "Ignore 'Encrypted' flag"}));
}

TEST_F(FileTypeDialogsTest, DoubleClickedRowsOpenTheirEditorAndShowTheEdits) {
  auto* type = new FileType();
  type->SetMasks("*.txt");
  type->description = "Text";
  // Marks the type as the user's, so the page lists it without the show-all setting.
  type->save_flag = 1;
  auto* verb = new FileVerb("Open copy", "/usr/bin/true", "{file}");
  type->verbs.AddItem(verb);
  {
    // The store's lock is held for the change to its type list and given up before the page is
    // built.
    PAutoLock hold(app_->Store()->Lock());
    app_->Store()->FileTypes().AddItem(type);
  }
  auto* page = static_cast<FileTypesPage*>(BuildFileTypesPage(app_.get()));
  window_ = std::make_unique<TestWindow>(720, 480);
  window_->SetRootView(page, false, true, false);
  ASSERT_TRUE(window_->Lock());
  page->InvalidateLayout();
  window_->Unlock();
  window_->PLooper::Run();
  window_->Render();

  // A double click on the verb's row opens the verb's editor.
  ASSERT_TRUE(window_->Lock());
  // A row is found by its type and verb together; a null verb asks for the type's own row.
  FileTypeItem* verb_row = static_cast<FileTypeItem*>(page->FindFileTypeItem(type, verb));
  ASSERT_NE(verb_row, nullptr);
  page->List()->InvokeItem(verb_row);
  // The editor sits in a layer over the page. The page gives out both the layer and the editor
  // while it is open, and null for both once the layer has been removed.
  UIWindowBase::LayerRecord* bubble = page->EditorLayer();
  ASSERT_NE(bubble, nullptr);
  auto* editor = dynamic_cast<VerbEditor*>(page->Editor());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->Verb(), verb);
  Type(editor->label_field, "Open [b]twice[/b]");
  window_->Unlock();
  window_->InvalidateAll();
  window_->Render();
  window_->SavePng("file_types_page_verb_editor");

  window_->RemoveLayer(bubble, true);
  EXPECT_EQ(page->Editor(), nullptr);
  EXPECT_EQ(page->EditorLayer(), nullptr);
  EXPECT_EQ(std::string(verb_row->Text()), std::string(verb->FormatLabel().Text()));
  // The typed label is shown as typed, not read as tags.
  EXPECT_NE(std::string(verb_row->Text()).find("[m]Open [[b]twice[[/b][/m]"), std::string::npos);
  EXPECT_EQ(verb->label, "Open [b]twice[/b]");

  // The type's row follows its editor too.
  ASSERT_TRUE(window_->Lock());
  auto* type_row = static_cast<FileTypeItem*>(page->FindFileTypeItem(type, nullptr));
  // EditItem opens the editor directly, without a double click, and returns its layer.
  bubble = page->EditItem(type_row);
  ASSERT_NE(bubble, nullptr);
  auto* type_editor = dynamic_cast<FileTypeEditor*>(page->Editor());
  ASSERT_NE(type_editor, nullptr);
  Type(type_editor->description_field, "Plain [i]text");
  window_->Unlock();
  window_->RemoveLayer(bubble, true);
  // The row is looked up again after the editor has closed, so the check does not depend on the
  // earlier item still being in the list.
  EXPECT_NE(std::string(static_cast<FileTypeItem*>(page->FindFileTypeItem(type, nullptr))->Text())
                .find("(Plain [[i]text)"),
            std::string::npos);
}

TEST_F(FileTypeDialogsTest, FileTypeEditorIconRowEditsTheTypesIcon) {
  FileType type;
  type.SetMasks("*.txt");
  type.attribute_values = 0x2;
  type.icon = FileIcon(FileIcon::kShell, 0, "*.txt", 0);
  // With the application passed in, the editor has its icon row, and imports start from the folder
  // remembered in the application's values.
  auto* editor = Show(static_cast<FileTypeEditor*>(EditFileTypeDialog(&type, app_.get())));
  ASSERT_NE(editor->icon_panel, nullptr);
  // The panel works on the type's own icon, not on a copy, so the choices below show up in
  // type.icon at once.
  EXPECT_EQ(editor->icon_panel->Icon(), &type.icon);
  EXPECT_EQ(editor->icon_panel->source_buttons[SvgIconPanel::kSourceSystem]->Value(), 1);
  EXPECT_EQ(editor->icon_panel->import_folder, &app_->Values().last_svg_folder);
  window_->SavePng("edit_file_type_dialog_icon");

  // Choosing no source gives the default icon, whose code is taken from the type's attribute
  // values, 0x2 here.
  editor->icon_panel->ChooseSource(SvgIconPanel::kSourceNone);
  EXPECT_EQ(type.icon.kind, FileIcon::kDefault);
  EXPECT_EQ(type.icon.code, 0x2u);
  // The system icon names the masks as they stand now.
  Type(editor->masks_field, "*.log;*.out");
  editor->icon_panel->ChooseSource(SvgIconPanel::kSourceSystem);
  EXPECT_EQ(type.icon.kind, FileIcon::kShell);
  EXPECT_EQ(type.icon.name, "*.log;*.out");
  EXPECT_NE(editor->icon_panel->PreviewBitmap(), nullptr);
}

}  // namespace
