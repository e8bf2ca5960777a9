/*
 * Shows the file types and their verbs as a two-level list and lets the user add, duplicate,
 * reorder, remove, edit, import and export them. The store owns the types and each type owns its
 * verbs; the rows hold plain pointers to both, so a row is taken out before the object it points
 * to is deleted. Changes go to the store's objects first and then to the rows, either one row at a
 * time or by refilling the list from the store. List events run UpdateButtons, which fits the
 * buttons to the first selected row, and an invoked row opens an editor bubble that refreshes the
 * row when it closes.
 */
#include "filemanager/preferences/detail/FileTypesPage.h"

#include <strings.h>

#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "filemanager/app/Application.h"
#include "filemanager/model/FileType.h"
#include "filemanager/model/FolderStore.h"
#include "filemanager/preferences/FileTypeDialogs.h"
#include "filemanager/preferences/detail/ListPage.h"
#include "filemanager/preferences/detail/PreferencesPage.h"
#include "framework/app/PLock.h"
#include "framework/storage/FileHelpers.h"
#include "graphics/raster/ColorRoles.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIListView.h"
#include "ui/controls/UIScrolling.h"
#include "ui/dialogs/UIFilePanel.h"
#include "ui/window/UIWindowBase.h"

namespace {

constexpr uint32_t kListFlags = 31;
constexpr uint32_t kListEvents = 0x19f;
// The events after which the buttons may no longer fit the selection. The background event has to
// stay in the set, because RemoveSelection sends it to get the buttons updated.
constexpr uint32_t kUpdateEvents = kListEventSelected | kListEventDeselected | kListEventSecondary |
                                   kListEventReselected | kListEventBackground |
                                   kListEventBackgroundOther;
// Type rows and verb rows carry different drag modes, set in the row's constructor. RowsMoved
// accepts only a new order of verbs under their own type.
constexpr int32_t kDragType = 1;
constexpr int32_t kDragVerb = 2;
constexpr const char* kExportFilter = "Quorl File Type Files (*.txt):*.txt:All Files:*.*";

// Orders rows by their type's masks, ignoring case. Types with masks such as "*.wav" and "*.WAV"
// compare equal there, so their addresses decide; without that, rows of two different types could
// compare as equal. Within one type the null test gives 0 - 1 = -1 for the type's row against a
// verb's row, which puts the type first.
int CompareItems(UIListItem* const* a, UIListItem* const* b) {
  auto* x = static_cast<FileTypeItem*>(*a);
  auto* y = static_cast<FileTypeItem*>(*b);
  if (x->type != y->type) {
    const int order = strcasecmp(x->type->Masks().Text(), y->type->Masks().Text());
    if (order != 0) return order;
    return x->type < y->type ? -1 : 1;
  }
  // The type's own row first; its verbs keep no particular order.
  return (x->verb != nullptr) - (y->verb != nullptr);
}

// A plain function without a pointer to the page, so it climbs from the check box through its
// parents until it meets the page. If there is none, nothing changes.
bool ShowAllClicked(UIButton* button, PPoint, int32_t, int32_t, int32_t) {
  for (UIView* v = button->Parent(); v; v = v->Parent()) {
    if (auto* page = dynamic_cast<FileTypesPage*>(v)) {
      page->SetShowAll(button->Value() != 0);
      break;
    }
  }
  return true;
}

std::mutex gPanelLock;
// Shared by Export and Import, so at most one of the two dialogs is open in the process. It keeps
// the panel alive after the method that opened it returns, and is replaced only once the panel has
// stopped running.
std::unique_ptr<UIFilePanel> gPanel;

}  // namespace

// A null verb makes the row a type's own row, and the other methods tell the two kinds apart by
// that test. The type is set for verb rows as well, so it can be reached from either kind.
FileTypeItem::FileTypeItem(FileType* t, FileVerb* v)
    : UITextListItem(v ? v->FormatLabel() : FileTypeListLabel(*t), nullptr), type(t), verb(v) {
  SetUserData(t);
  SetDragMode(v ? kDragVerb : kDragType);
}

// Builds rich text, so masks and description are escaped: a mask with square brackets could
// otherwise be read as markup. Masks "*.wav;*.aif" with the description "Audio", no attribute
// filter and one verb give "[B]*.wav;*.aif[/B] (Audio): 1 verb". The text holds the verb count, so
// it must be set again after a verb is added or removed.
PString FileTypeListLabel(const FileType& type) {
  PString label("[B]");
  label += EscapeRichText(type.Masks().Text());
  const PString filter = type.DescribeAttributeFilter(false);
  if (filter.Length()) {
    label += " & ";
    label += filter;
  }
  label += "[/B]";
  if (type.description.Length()) {
    label += " (";
    label += EscapeRichText(type.description.Text());
    label += ")";
  }
  const int32_t count = type.verbs.CountItems();
  if (count == 0) {
    label += ": no verbs";
  } else {
    label += ": ";
    label += PString(int64_t(count));
    label += count == 1 ? " verb" : " verbs";
  }
  return label;
}

// Makes a file name from the first mask only: "*.wav;*.aif" is cut to "*.wav", loses "*." and ends
// as "WAV.txt". The extension is added after the upper-casing and so stays in lower case.
PString FileTypeExportName(const PString& masks) {
  PString name = masks;
  const int32_t semicolon = name.IndexOf(PString(";"));
  if (semicolon >= 0) name.SetToLength(masks.Text(), semicolon);
  if (name.StartsWithText("*.")) name = name.ReplaceAll("*.", "");
  return name.ToFileName().ToUpper() + ".txt";
}

FileTypesPage::FileTypesPage(Application* app)
    : UIBackgroundPanel(kRoleWindowBackground), app_(app) {
  SetOrientation(2);
  SetInsets(8, 8, 8, 8);
  SetSpacing(6);
  list_ = new UIListView(kListFlags);
  list_->SetSizeLimits(400, 6000, 200, 6000, 1, 0);
  // One listener serves both purposes. An event word may hold several bits, so each group is
  // tested on its own rather than with an else.
  list_->AddListener(this, kListEvents,
                     [this](PListenerList*, int32_t events, int64_t, int32_t index) {
                       if (uint32_t(events) & kUpdateEvents) UpdateButtons();
                       if (uint32_t(events) & kListEventInvoked)
                         EditItem(static_cast<FileTypeItem*>(list_->ItemAt(index)));
                     });

  const float font = float(PFontManager::BaseSize());
  auto* top = new UIView(1, nullptr, 0, 0);
  top->SetSpacing(4);
  top->AddChild(IconButton(FrameworkTag("lsv^"), preferences::kCollapseAllName, "Collapse All",
                           [this](UIButton*) { list_->CollapseAll(); }));
  top->AddChild(IconButton(FrameworkTag("ls^v"), preferences::kExpandAllName, "Expand All",
                           [this](UIButton*) { list_->ExpandAll(); }));
  UIButton* show_all = UIButton::CheckBox("Show all", nullptr, &ShowAllClicked, false);
  show_all->SetHelpText("Show all file types, even the ones without verbs");
  top->AddChild(show_all);
  top->AddChild(new UIView(0u, 3 * font, 3 * font, 1, 1, 0, 0));  // a gap
  top->AddChild(new UILabel(
      "['info'] Note: [m]Quorl[/m] uses its own file associations and verbs that are easy to set "
      "up.",
      nullptr, kRoleLabel, true));
  AddChild(top);

  auto* scroller = new UIScrollView(0, preferences::kScrollerName, 0, 2, list_);
  if (UIScrollBar* bar = scroller->ScrollBar(true)) {
    // The three steps can only be set together, so the present ones are read first and just the
    // arrow step is replaced.
    float arrow, page_step, other;
    bar->GetSteps(&arrow, &page_step, &other);
    bar->SetSteps(23, page_step, other);
  }
  AddChild(scroller);

  auto* bottom = new UIView(1, nullptr, 0, 0);
  bottom->SetSpacing(4);
  // The new type is sorted in among the others and may land out of view, hence the scrolling.
  // Without a store there is no item and nothing to scroll to.
  UIButton* add_type = UIButton::UIButtonWithFunction("Add file type", [this](UIButton*) {
    if (FileTypeItem* item = NewFileType()) list_->ScrollToItem(item, 2);
  });
  add_type->SetHelpText(
      "Click to add a new file type\n\nAdd verbs to a specific file by including the file or "
      "folder name,\nwithout wildcards, e.g. 'reaper.exe'");
  add_verb_ = UIButton::UIButtonWithFunction("Add verb", [this](UIButton*) { NewVerb(); });
  add_verb_->SetHelpText("Click to add a new verb to a file type");
  remove_ = UIButton::UIButtonWithFunction("Remove", [this](UIButton*) { RemoveSelection(); });
  remove_->SetHelpText("Click to remove a file type or verb");
  UIButton* import = UIButton::UIButtonWithFunction("Import text", [this](UIButton*) { Import(); });
  import->SetHelpText(
      "Import file types from a text file\nexported earlier or edited in a text editor.");
  export_ = UIButton::UIButtonWithFunction("Export all as text", [this](UIButton*) { Export(); });
  export_->SetHelpText("Export file types as a text file, or just the currently selected file.");
  bottom->AddChildren({add_type, add_verb_, remove_});
  bottom->AddChild(new UIView(0u, 2 * font, 2 * font, 1, 1, 0, 0));
  bottom->AddChildren({import, export_});
  AddChild(bottom);

  // Dragging changes the rows alone; RowsMoved carries the new order over to the type's verbs.
  list_->rows_reordered = [this](PList* rows, int32_t) { RowsMoved(rows); };
  // Registers the page with the application; the destructor takes it back if this page is still
  // the registered one.
  app_->SetFileTypesView(this);
  // Fill and UpdateButtons come last because they use the list and the three button members
  // created above.
  Fill();
  UpdateButtons();
}

FileTypesPage::~FileTypesPage() {
  // The bubble may outlive the page, and its callback captures this page, so the callback is
  // dropped first. editor_ is set only while a bubble is open, as the callback itself clears it.
  if (editor_) editor_->closed = nullptr;
  // At the program's end the application goes before the windows that
  // show its pages.
  if (gApp == app_ && app_->GetFileTypesView() == this) app_->SetFileTypesView(nullptr);
}

// Rebuilds every row from the store, with the store locked while its types are walked. Without
// "Show all" the test is the type's save_flag, not its number of verbs, so a flagged type with no
// verbs is still listed. The old rows go, and the selection with them, which is why SetShowAll and
// ImportFrom call UpdateButtons afterwards. Without a store the list stays empty.
void FileTypesPage::Fill() {
  list_->RemoveAllItems();
  FolderStore* store = app_->Store();
  if (!store) return;
  PAutoLock hold(store->Lock());
  TOwnedList<FileType>& types = store->FileTypes();
  for (int32_t i = 0; i < types.CountItems(); i++) {
    FileType* type = types.ItemAt(i);
    if (show_all_ || type->save_flag) AddFileTypeItem(type);
  }
  SortItems();
}

void FileTypesPage::SortItems() {
  list_->SortItems(&CompareItems);
}

// A null verb finds the type's own row. The pointers are only compared, not followed, so the
// editor's callback can ask about a type or verb that may have been deleted meanwhile and gets
// null if its row is gone.
UIListItem* FileTypesPage::FindFileTypeItem(FileType* type, FileVerb* verb) {
  for (int32_t i = 0; i < list_->CountItems(); i++) {
    auto* item = static_cast<FileTypeItem*>(list_->ItemAt(i));
    if (item->type == type && item->verb == verb) return item;
  }
  return nullptr;
}

// Appends the type's row and its verbs' rows in the order the type keeps them. The list is not
// sorted here; callers do that once they have added what they need.
UIListItem* FileTypesPage::AddFileTypeItem(FileType* type) {
  auto* item = new FileTypeItem(type, nullptr);
  list_->InsertItem(item, -1, nullptr, false);
  for (int32_t i = 0; i < type->verbs.CountItems(); i++)
    AddVerbItem(type->verbs.ItemAt(i), type, item, -1);
  return item;
}

UIListItem* FileTypesPage::AddVerbItem(FileVerb* verb, FileType* type, UIListItem* parent,
                                       int32_t index) {
  auto* item = new FileTypeItem(type, verb);
  list_->InsertItem(item, index, parent, false);  // under a parent the index counts its children
  return item;
}

// Call this after a change to the masks, the description, the attribute filter or the number of
// verbs, since the label shows all four. A type that is not listed is skipped.
void FileTypesPage::UpdateFileTypeItem(FileType* type) {
  if (auto* item = static_cast<UITextListItem*>(FindFileTypeItem(type, nullptr)))
    item->SetText(FileTypeListLabel(*type).Text());
}

void FileTypesPage::RemoveVerbItem(FileVerb* verb, FileType* type) {
  if (UIListItem* item = FindFileTypeItem(type, verb)) list_->RemoveItem(item, true);
}

// Takes over the order of a type's verbs after a drag. If verbs A, B, C now stand as C, A, B, the
// rows below the type's row are collected as {C, A, B} and written back into the type's list.
// Anything else, such as a verb dropped under a foreign type, is undone by refilling the list from
// the store, whose order has not been touched yet.
void FileTypesPage::RowsMoved(PList* rows) {
  if (!rows || rows->CountItems() == 0) return;
  auto* first = static_cast<FileTypeItem*>(rows->ItemAt(0));
  auto* type_item = static_cast<FileTypeItem*>(first->Parent());
  if (!type_item) return;  // a type's row: types have no order of their own
  FileType* type = type_item->type;
  std::vector<FileVerb*> order;
  bool intact = first->type == type;
  for (int32_t i = list_->IndexOf(type_item) + 1; intact && i < list_->CountItems(); i++) {
    auto* row = static_cast<FileTypeItem*>(list_->ItemAt(i));
    if (row->Parent() != type_item) break;
    if (row->type != type || !row->verb) intact = false;
    order.push_back(row->verb);
  }
  // Only a new order of the type's own verbs is taken.
  intact = intact && int32_t(order.size()) == type->verbs.CountItems();
  // Equal counts are not enough: {A, A, C} has three entries that all belong to the type. Writing
  // it would put A into the owning list twice and lose B, so each verb must also be new to this
  // set.
  std::set<FileVerb*> seen;
  for (FileVerb* verb : order)
    intact = intact && type->verbs.HasItem(verb) && seen.insert(verb).second;
  if (!intact) {
    Fill();
    return;
  }
  // A permutation of the owned pointers: nothing is freed or added.
  for (size_t i = 0; i < order.size(); i++) type->verbs.Items()[i] = order[i];
}

FileTypeItem* FileTypesPage::FirstSelected() const {
  return list_->CountSelected() > 0 ? static_cast<FileTypeItem*>(list_->SelectedItemAt(0))
                                    : nullptr;
}

// The first selected row decides the texts. With nothing selected, adding a verb and removing are
// disabled while export stays enabled and covers all types. With a verb selected, export still
// speaks of the file type, because ExportTo writes the verb's whole type.
void FileTypesPage::UpdateButtons() {
  FileTypeItem* first = FirstSelected();
  add_verb_->SetEnabled(first != nullptr);
  remove_->SetEnabled(first != nullptr);
  const bool verb = first && first->verb;
  export_->SetLabelText(first ? "Export selected file type as text" : "Export all as text", true);
  add_verb_->SetLabelText(verb ? "Duplicate verb" : "Add verb", true);
  remove_->SetLabelText(!first ? "Remove" : verb ? "Remove verb" : "Remove file type", true);
  // The texts differ in length, so the buttons have to be measured again.
  for (UIButton* b : {add_verb_, remove_, export_}) b->InvalidateLayout();
}

// Adds a type for all files, "*", and leaves its row as the only selected one. Returns null
// without a store.
FileTypeItem* FileTypesPage::NewFileType() {
  FolderStore* store = app_->Store();
  if (!store) return nullptr;
  auto* type = new FileType();
  type->SetMasks("*");
  type->description = "New file type";
  // Keeps the type listed while "Show all" is off, although it has no verbs yet.
  type->save_flag = 1;
  type->icon = FileIcon(FileIcon::kShell, 0, "*", 0);
  {
    // The lock covers just the insertion; from then on the store's list owns the type.
    PAutoLock hold(store->Lock());
    store->FileTypes().AddItem(type);
  }
  auto* item = static_cast<FileTypeItem*>(AddFileTypeItem(type));
  SortItems();
  list_->ClearSelection();
  list_->SelectItem(item, false, true, false, false);
  return item;
}

// With a verb selected it duplicates that verb, with a type selected it appends a fresh one. A
// duplicate leaves the selection where it was, while a fresh verb becomes the selected row.
// Returns null when nothing is selected or there is no store.
FileTypeItem* FileTypesPage::NewVerb() {
  FileTypeItem* first = FirstSelected();
  FolderStore* store = app_->Store();
  if (!first || !store) return nullptr;
  FileType* type = first->type;
  FileTypeItem* made = nullptr;
  PAutoLock hold(store->Lock());
  if (first->verb) {
    auto* copy = new FileVerb(*first->verb);
    copy->label += " copy";
    // The copy goes right behind its original: a verb at index 1 gets its copy at 2. The same
    // number places the row, since an index under a parent counts that parent's children, so rows
    // and verbs stay in step.
    const int32_t at = type->verbs.IndexOf(first->verb) + 1;
    type->verbs.AddItem(copy, at);
    made = static_cast<FileTypeItem*>(AddVerbItem(copy, type, first->Parent(), at));
  } else {
    auto* verb = new FileVerb("New verb", "", "{file}", "");
    type->save_flag = 1;
    type->verbs.AddItem(verb);
    made = static_cast<FileTypeItem*>(AddVerbItem(verb, type, first, -1));
    list_->ClearSelection();
    list_->SelectItem(made, false, true, false, false);
  }
  // The type's label shows the number of verbs, which has just grown.
  UpdateFileTypeItem(type);
  return made;
}

// Removes all selected rows with their verbs and types. Single verbs go first, then whole types; a
// selected verb whose type is selected too is skipped in the first pass, as it goes along with its
// type.
void FileTypesPage::RemoveSelection() {
  FolderStore* store = app_->Store();
  if (!store) return;
  // Taken whole first: a type's removal deletes its verbs and their rows,
  // so the walk must not reach them through the selection afterwards.
  std::vector<FileTypeItem*> selected;
  // A set, so that the first pass can quickly look up whether a verb's type is going too.
  std::set<FileType*> doomed_types;
  for (int32_t i = 0; i < list_->CountSelected(); i++) {
    auto* item = static_cast<FileTypeItem*>(list_->SelectedItemAt(i));
    selected.push_back(item);
    if (!item->verb) doomed_types.insert(item->type);
  }
  {
    PAutoLock hold(store->Lock());
    for (FileTypeItem* item : selected) {
      if (!item->verb || doomed_types.count(item->type)) continue;
      FileType* type = item->type;
      FileVerb* verb = item->verb;
      // The row goes before the verb, because it points to it. Type and verb were copied out of
      // the row above, since the row is not to be used after this line.
      list_->RemoveItem(item, true);
      type->verbs.RemoveItem(verb);  // the owning list deletes it
      UpdateFileTypeItem(type);
    }
    for (FileType* type : doomed_types) {
      // Again the row first; RemoveItem on the store's list then ends the type.
      if (UIListItem* item = FindFileTypeItem(type, nullptr)) list_->RemoveItem(item, true);
      store->FileTypes().RemoveItem(type);
    }
  }
  // Makes the listener run UpdateButtons, so that the buttons drop the removed selection.
  list_->PListenerList::Notify(kListEventBackground, int32_t(-1));
}

void FileTypesPage::SetShowAll(bool show_all) {
  show_all_ = show_all;
  Fill();
  UpdateButtons();
}

PString FileTypesPage::ExportName() {
  FileTypeItem* first = FirstSelected();
  return first ? FileTypeExportName(first->type->Masks()) : PString("FileTypesExported.txt");
}

// Adds ".txt" when the chosen name lacks it. A null type asks the store for all types, otherwise
// only the first selected row's type is written. A negative result from the store becomes kError.
status_t FileTypesPage::ExportTo(const PString& chosen) {
  FolderStore* store = app_->Store();
  if (!store) return kError;
  PString path = chosen;
  if (!path.EndsWithText(".txt")) path += ".txt";
  FileTypeItem* first = FirstSelected();
  return store->ExportFileTypesText(path.Text(), first ? first->type : nullptr) >= 0 ? kOk : kError;
}

status_t FileTypesPage::ImportFrom(const PString& path) {
  FolderStore* store = app_->Store();
  if (!store) return kError;
  const int32_t result = store->ImportFileTypesText(path.Text());
  // Refilled before the result is looked at, so the list shows what the store holds even after a
  // failed import.
  Fill();
  UpdateButtons();
  return result >= 0 ? kOk : kError;
}

// Opens the save dialog and returns; the export itself happens in the callback. Does nothing while
// an export or import dialog is running.
void FileTypesPage::Export() {
  std::lock_guard<std::mutex> hold(gPanelLock);
  if (gPanel && gPanel->IsRunning()) return;
  const PString folder = app_->Environment().documents_folder + "/Quorl/FileTypes";
  // The folder is created first so that the dialog has a place to start in.
  CreateDirectoryPath(folder.Text());
  UIWindowBase* window = Window();
  gPanel = std::make_unique<UIFilePanel>(
      UIFilePanel::kSave, folder.Text(), ExportName().Text(), "Export file type definitions",
      [this, window](UIFilePanel* panel) {
        // A nonzero result code ends it without a file. Each path that locks the window must
        // unlock it again, and the page is used only while the window still contains it.
        if (panel->ResultCode() != 0 || !window || !window->Lock()) return;
        if (window->ContainsView(this)) ExportTo(panel->Path());
        window->Unlock();
      });
  gPanel->SetFilter(kExportFilter);
  gPanel->Show(window);
}

// Works as Export does, with the same panel, lock and folder, but opens an existing file and
// suggests no name.
void FileTypesPage::Import() {
  std::lock_guard<std::mutex> hold(gPanelLock);
  if (gPanel && gPanel->IsRunning()) return;
  const PString folder = app_->Environment().documents_folder + "/Quorl/FileTypes";
  CreateDirectoryPath(folder.Text());
  UIWindowBase* window = Window();
  gPanel =
      std::make_unique<UIFilePanel>(0, folder.Text(), nullptr, "Import file type definitions",
                                    [this, window](UIFilePanel* panel) {
                                      if (panel->ResultCode() != 0 || !window || !window->Lock())
                                        return;
                                      if (window->ContainsView(this)) ImportFrom(panel->Path());
                                      window->Unlock();
                                    });
  gPanel->SetFilter(kExportFilter);
  gPanel->Show(window);
}

UIView* BuildFileTypesPage(Application* app) {
  return new FileTypesPage(app);
}

// Opens the bubble for a type or a verb beside its row. Returns null when there is no row or the
// page is not in a window.
UIWindowBase::LayerRecord* FileTypesPage::EditItem(FileTypeItem* item) {
  UIWindowBase* window = Window();
  if (!item || !window) return nullptr;
  // A bubble still open from before must not run its callback later: it would clear editor_ and
  // editor_layer_ although they then belong to the new one.
  if (editor_) editor_->closed = nullptr;
  FileType* type = item->type;
  FileVerb* verb = item->verb;
  editor_ = static_cast<FileEditorPanel*>(verb ? EditVerbDialog(app_, verb)
                                               : EditFileTypeDialog(type, app_));
  editor_->closed = [this, type, verb] {
    editor_ = nullptr;
    editor_layer_ = nullptr;
    // The edited item may have gone while the bubble was open.
    if (!verb) {
      // Editing may have changed the masks, which are both label and sort key, so the list is
      // sorted again. A verb's edit changes its own row's text only.
      UpdateFileTypeItem(type);
      SortItems();
    } else if (auto* row = static_cast<UITextListItem*>(FindFileTypeItem(type, verb))) {
      row->SetText(verb->FormatLabel().Text());
    }
    list_->Invalidate();
  };
  editor_layer_ = window->ShowNotice(list_->RowRect(item), 1 | 0x10, editor_, nullptr, 0, 0,
                                     nullptr, true, false, false, false, 0, 0, nullptr, nullptr);
  return editor_layer_;
}
