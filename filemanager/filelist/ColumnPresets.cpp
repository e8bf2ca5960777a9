/*
 * Lists the stored column presets in a pop-up and copies a chosen one onto the current tab's
 * columns and zoom. ShowPresetsMenu opens the menu, whose constructor builds the rows and wires
 * each button to Apply, Delete or SaveAs by preset name. Apply looks the name up again, lets
 * ApplyPreset rewrite the tab's header list and the visible list header, then runs the list
 * header's callbacks. SaveAs goes the other way, from the tab's settings into the preset store.
 * The names, rows and remove buttons sit in three parallel vectors, so one index must mean the
 * same preset in all of them.
 */
#include "filemanager/filelist/ColumnPresets.h"

#include <cmath>
#include <cstring>

#include "filemanager/app/ColumnsPresets.h"
#include "filemanager/app/TabSet.h"
#include "filemanager/filelist/FileListServices.h"
#include "filemanager/filelist/UIListHeader.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FolderSettings.h"
#include "framework/support/FourCC.h"
#include "graphics/text/PFont.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "ui/color/ColorThemes.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIMenuFields.h"
#include "ui/controls/UIScrolling.h"
#include "ui/controls/UITextField.h"
#include "ui/menu/UIMenu.h"
#include "ui/window/UISDLWindow.h"
#include "ui/window/UIWindowBase.h"
#include "ui/window/UIWindowServices.h"

namespace {

constexpr int32_t kNoticeBelow = 1;
constexpr float kScrollerWidth = 240;
constexpr float kTitleGap = 10;
// Bit 0 of a tab's view flags: its path selector is shown.
constexpr int32_t kPathSelectorShown = 1;
// These two list kinds get no row in the menu, though their presets may be in the store.
const char* const kHiddenListKinds[] = {"Last closed folders", "Favourite folders"};

// Two tag columns with different tag names count as different columns; for other kinds the name is
// ignored and the kind alone decides.
bool SameColumn(const FileHeader& a, const FileHeader& b) {
  return a.info_kind == b.info_kind &&
         (a.info_kind != kHeaderTag || strcmp(a.tag_name, b.tag_name) == 0);
}

UIView* Separator() { return new UIView(0, 1, 6000, 1, 1, 0, 0); }

// The ask_yes service, when set, replaces the real dialog. Otherwise button 0 means yes, and a
// window that is null or not a UISDLWindow gives false, so nothing is deleted unasked.
bool AskYes(UIWindowBase* window, const char* title, const char* text) {
  FileListServices& services = GetFileListServices();
  if (services.ask_yes) return services.ask_yes(window, title, text);
  auto* sdl = dynamic_cast<UISDLWindow*>(window);
  return sdl && sdl->AskYes(title, text) == 0;
}

}  // namespace

// Works in place on the tab's settings and runs no callbacks, which is left to the caller. Headers
// and zoom are taken from the preset; the other settings stay as they are.
void ApplyPreset(UIListHeader* list_header, const FolderSettings& preset) {
  FolderSettings* settings = list_header ? list_header->Settings() : nullptr;
  if (!settings) return;
  HeaderList& tab = settings->headers;
  // Matching headers take the preset's members; the others go.
  for (int32_t i = tab.CountItems() - 1; i >= 0; i--) {
    // Walking from the end keeps the indexes still to be visited valid when an item is removed.
    FileHeader* h = tab.ItemAt(i);
    const FileHeader* match = nullptr;
    for (int32_t j = 0; j < preset.headers.CountItems() && !match; j++)
      if (SameColumn(*h, *preset.headers.ItemAt(j))) match = preset.headers.ItemAt(j);
    if (match) {
      h->CopyFrom(*match);
    } else {
      // The visible column goes first, while the header it points to is still in the tab's list.
      list_header->RemoveColumn(h);
      tab.RemoveItem(h);
    }
  }
  // The preset's order, adding what is missing.
  for (int32_t i = 0; i < preset.headers.CountItems(); i++) {
    const FileHeader& wanted = *preset.headers.ItemAt(i);
    int32_t at = -1;
    // Positions before i are already settled, so the search starts at i. With tab A B C and preset
    // C A B, step 0 swaps to C B A and step 1 to C A B; an item displaced by a swap is put right
    // by a later step.
    for (int32_t j = i; j < tab.CountItems() && at < 0; j++)
      if (SameColumn(*tab.ItemAt(j), wanted)) at = j;
    if (at == i) continue;
    if (at > i) {
      tab.SwapItems(i, at);
      continue;
    }
    // With tab X Y and Z wanted at 0, the append gives X Y Z, and the neighbour swaps then give X
    // Z Y and Z X Y, keeping X before Y.
    FileHeader* added = tab.AddHeader(wanted.info_kind, wanted.tag_name, wanted.tag_kind, false);
    added->CopyFrom(wanted);
    // Appended: moved to its place (the list owns it, so it is never taken out).
    for (int32_t j = tab.CountItems() - 1; j > i; j--) tab.SwapItems(j, j - 1);
  }
  // The list header shows the same columns in the same order.
  while (list_header->CountColumns() > 0)
    list_header->RemoveColumn(list_header->ColumnAt(0).header);
  // The columns hold pointers to the tab's own headers, so they are rebuilt after the order is
  // final.
  for (int32_t i = 0; i < tab.CountItems(); i++)
    list_header->AddColumn(tab.ItemAt(i)->GetTitle(), tab.ItemAt(i), -1);
  settings->zoom = preset.zoom;
}

// The name and the titles are escaped, so a bracket typed in a preset name is not read as markup;
// the bold tags are added outside the escaping.
PString PresetHelpText(const PString& name, const FolderSettings& preset) {
  return PString("[b]") + EscapeRichText(name.Text()) + "[/b]\n    " +
         EscapeRichText(preset.HeaderTitles().Text());
}

ColumnPresetsMenu::ColumnPresetsMenu(UIListHeader* list_header, ColumnsPresets* presets)
    : UIView(2, "columnpresets", 0, 0), fListHeader(list_header), fPresets(presets) {
  SetSpacing(0);
  UILabel* title = UILabel::UILabelPlain("Columns Presets", false);
  PFontRef compact(PFontManager::CompactFont());
  title->SetFont(compact.Get());
  title->SetColor(kRoleNormalText);
  AddChild(title);
  AddChild(new UIView(0, 1, 6000, kTitleGap, kTitleGap, 0, 0));
  // A null store counts as empty, which leads to the "(No preset found)" label below.
  const int32_t count = presets ? presets->Count() : 0;
  std::vector<PString> user, kinds;
  for (int32_t i = 0; i < count; i++) {
    const PString name = presets->NameAt(i);
    if (!IsListKindPreset(name.Text()))
      user.push_back(name);
    else if (strcmp(name.Text(), kHiddenListKinds[0]) != 0 &&
             strcmp(name.Text(), kHiddenListKinds[1]) != 0)
      kinds.push_back(name);
  }
  auto* rows = new UIView(2, "presetrows", 0, 0);
  rows->SetSpacing(0);
  // The button callbacks copy the name, because the reference points into vectors that end with
  // the constructor.
  auto add_row = [this, rows, presets](const PString& name, bool removable) {
    auto* row = new UIView(1, nullptr, 0, 0);
    row->SetSpacing(4);
    FolderSettings* preset = presets->Find(name.Text(), false);
    auto* button = UIButton::UIButtonWithFunction(nullptr, [this, name](UIButton*) { Apply(name); });
    button->SetLabel(name, false);
    button->SetPlainLabel(true);
    button->SetupRoundedLabel(nullptr);
    if (preset) button->SetHelpString(PresetHelpText(name, *preset));
    row->AddChild(button);
    // Stays null for list kinds but is still pushed, which keeps fRemoveButtons in step with
    // fNames and fRows.
    UIButton* remove = nullptr;
    if (removable) {
      const float size = std::floor(PFontManager::LineHeight() * 0.7f);
      remove = UIButton::UIButtonWithFunction(nullptr, [this, name](UIButton*) { Delete(name); });
      remove->SetIcon(FrameworkTag("clea"), FrameworkTag("clea"), true, "Remove columns preset",
                      size, 1.0f, kRoleLabel, kRoleLabel);
      remove->SetRoundedStyle(kRoleSvgButtonHover, int32_t(std::floor(size * 0.5f)));
      row->AddChild(remove);
    }
    fNames.push_back(name);
    fRemoveButtons.push_back(remove);
    fRows.push_back(row);
    rows->AddChild(row);
  };
  for (const PString& name : user) add_row(name, true);
  if (!user.empty()) rows->AddChild(Separator());
  for (const PString& name : kinds) add_row(name, false);
  if (fNames.empty()) {
    // The rows view has no parent yet, so nothing else would free it.
    delete rows;
    AddChild(new UILabel("(No preset found)", nullptr, kRoleLabel, false));
  } else if (count > kVisibleRows) {
    auto* scroller = new UIScrollView(0, "tabscroller", 0, 2, rows);
    float row_height = 0;
    // The row has not been laid out at this point, so its limits are computed before its height is
    // asked for.
    fRows[0]->UpdateSizeLimits();
    fRows[0]->GetPreferredSize(nullptr, &row_height);
    // The added 1 is the height of the separator under the user presets: rows 20 high give 20 *
    // kVisibleRows + 1, or without user presets just 20 * kVisibleRows.
    const float height = row_height * kVisibleRows + (user.empty() ? 0 : 1);
    scroller->SetSizeLimits(kScrollerWidth, kScrollerWidth, height, height, 0, 0);
    fScroller = scroller;
    AddChild(scroller);
  } else {
    AddChild(rows);
  }
  AddChild(Separator());
  auto* save = UIMenuField::UIMenuFieldWithMenu(new UIMenu(), 0);
  save->SetLabelText("Save columns as...", false);
  save->SetHelpText("Save current columns as a preset.");
  // Runs at each opening and refills the menu from the store, so presets saved or deleted
  // meanwhile are reflected. User presets come first, then the list kinds, without the
  // kHiddenListKinds test.
  save->opening_function = [this](UIMenu* menu) {
    menu->RemoveAllItems();
    int32_t users = 0;
    const int32_t n = fPresets ? fPresets->Count() : 0;
    for (int32_t i = 0; i < n; i++) {
      const PString name = fPresets->NameAt(i);
      if (IsListKindPreset(name.Text())) continue;
      menu->AddItem(UIMenuItem::UIMenuItemCallbackString(
          name, [this, name](UIMenuItem*) { SaveAs(name); }));
      users++;
    }
    if (users) menu->AddSeparator();
    for (const char* name : kListKindNames)
      menu->AddItem(UIMenuItem::UIMenuItemCallback(
          name, [this, name](UIMenuItem*) { SaveAs(PString(name)); }));
    menu->AddSeparator();
    menu->AddItem(UIMenuItem::UIMenuItemCallback("New columns preset...",
                                                 [this](UIMenuItem*) { AskNewName(); }));
  };
  fSave = save;
  AddChild(save);
  TabInfo* tab = fListHeader && fListHeader->get_current_tab
                     ? fListHeader->get_current_tab(fListHeader)
                     : nullptr;
  if (!tab) return;
  AddChild(Separator());
  fPathSelector = UIButton::CheckBox("Display path selector", nullptr, nullptr, false);
  fPathSelector->SetValue((tab->settings.view_flags & kPathSelectorShown) ? 1 : 0);
  // Asks for the current tab at click time instead of keeping the pointer found above, since
  // another tab may be current by then.
  fPathSelector->click_function = [list_header](UIButton* box) {
    TabInfo* current =
        list_header->get_current_tab ? list_header->get_current_tab(list_header) : nullptr;
    if (current) ShowPathSelector(current, box->Value() != 0);
  };
  AddChild(fPathSelector);
}

// The flag is stored even when the tab has no navigation bar: flags 5 become 4 on hiding and 5
// again on showing. Show and Hide are called when the bar's state really differs.
void ShowPathSelector(TabInfo* tab, bool shown) {
  if (!tab) return;
  if (shown)
    tab->settings.view_flags |= kPathSelectorShown;
  else
    tab->settings.view_flags &= ~kPathSelectorShown;
  UIView* bar = tab->navigation_bar;
  if (!bar) return;
  if (shown && bar->IsHidden())
    bar->Show();
  else if (!shown && !bar->IsHidden())
    bar->Hide();
  if (UIView* parent = bar->Parent()) parent->InvalidateLayout();
}

// False for an index out of range as well as for a list kind's row, whose entry is null.
bool ColumnPresetsMenu::HasRemoveButton(int32_t row) const {
  return row >= 0 && row < int32_t(fRemoveButtons.size()) && fRemoveButtons[size_t(row)];
}

// Fills the menu through the same function as a real opening, so the result matches what a user
// would see. An entry without a label, such as a separator, is reported as "-".
std::vector<PString> ColumnPresetsMenu::SaveItems() const {
  std::vector<PString> labels;
  auto* field = static_cast<UIMenuField*>(fSave);
  UIMenu* menu = field->Menu();
  if (field->opening_function) field->opening_function(menu);
  for (int32_t i = 0; i < menu->CountItems(); i++) {
    const char* label = menu->ItemAt(i)->Label();
    labels.push_back(PString(label && *label ? label : "-"));
  }
  return labels;
}

// A name no longer in the store is ignored. The callbacks run after ApplyPreset, with the window
// lock still held, so they see the new columns and zoom together.
void ColumnPresetsMenu::Apply(const PString& name) {
  FolderSettings* preset = fPresets ? fPresets->Find(name.Text(), false) : nullptr;
  if (!preset) return;
  UIWindowAutoLock lock(Window(), true);
  ApplyPreset(fListHeader, *preset);
  if (fListHeader->columns_changed) fListHeader->columns_changed(fListHeader);
  if (fListHeader->zoom_changed && fListHeader->Settings())
    fListHeader->zoom_changed(fListHeader, fListHeader->Settings()->zoom);
}

// Returns false for a list kind, a missing store or a declined question, and changes nothing then.
// The question is asked before this method takes the window lock.
bool ColumnPresetsMenu::Delete(const PString& name) {
  if (!fPresets || IsListKindPreset(name.Text())) return false;
  const PString question = FormatString("Really delete columns preset \"%s\"? ", name.Text());
  if (!AskYes(Window(), "Delete preset?", question.Text())) return false;
  fPresets->Delete(name.Text());
  UIWindowAutoLock lock(Window(), true);
  for (size_t i = 0; i < fNames.size(); i++) {
    if (!(fNames[i] == name)) continue;
    UIView* row = fRows[i];
    // The remove button of this row is running: the row goes after it.
    row->Hide();
    // All three vectors lose the same index: deleting row 1 of three moves row 2 to index 1 in
    // each.
    fNames.erase(fNames.begin() + long(i));
    fRows.erase(fRows.begin() + long(i));
    fRemoveButtons.erase(fRemoveButtons.begin() + long(i));
    if (UIWindowBase* window = Window()) {
      // The whole menu may be gone before the posted lambda runs, so the token is tested before
      // the row is touched.
      AliveToken alive = row->Liveness();
      window->RunLambda([alive, row] {
        if (alive.expired()) return;
        if (UIView* parent = row->Parent()) parent->DeleteChild(row, true);
      });
    }
    break;
  }
  return true;
}

// Storing under an existing name is how the menu updates a preset. The file is written when Store
// succeeds, and the pop-up is closed through a posted lambda whatever the outcome.
void ColumnPresetsMenu::SaveAs(const PString& name) {
  FolderSettings* settings = fListHeader ? fListHeader->Settings() : nullptr;
  if (!fPresets || !settings) return;
  // Written at once, so the preset outlives a crash as well as a restart.
  if (fPresets->Store(name.Text(), *settings) == kOk) fPresets->Save();
  if (UIWindowBase* window = Window())
    window->RunLambda([window] { window->CloseTransientLayer(); });
}

void ColumnPresetsMenu::AskNewName() {
  UIWindowBase* window = Window();
  if (!window) return;
  auto* field = new UITextField(200, UITextField::kSingleLine | UITextField::kFramed);
  const float size = PFontManager::LineHeight();
  AliveToken alive = Liveness();
  // The token guards this menu, which the callback needs for SaveAs. The field needs none, as it
  // shares a row with the button being clicked.
  auto* save = UIButton::UIButtonWithFunction(nullptr, [this, alive, field, window](UIButton*) {
    if (alive.expired()) return;
    SaveAs(field->Text());
    window->RunLambda([window] { window->CloseTransientLayer(); });
  });
  save->SetIcon(FrameworkTag("ch1O"), FrameworkTag("ch1O"), true, "Save current columns as preset",
                size, 1.0f, kRoleLabel, kRoleLabel);
  save->SetRoundedStyle(kRoleSvgButtonHover, int32_t(std::floor(size * 0.5f)));
  auto* row = new UIView(1, nullptr, 0, 0);
  row->SetSpacing(4);
  row->AddChildren({field, save});
  window->ShowNotice(fSave->Frame(), kNoticeBelow, row, nullptr, 0, 0, nullptr, true, false, false,
                     false, 0, 0, nullptr, nullptr);
}

// The column index is unused, since presets concern the whole list. The anchor becomes an empty
// rectangle, below which the notice opens.
void ShowPresetsMenu(UIListHeader* list_header, int32_t, PPoint anchor) {
  UIWindowBase* window = list_header ? list_header->Window() : nullptr;
  if (!window) return;
  window->ShowNotice(PRect(anchor.x, anchor.y, anchor.x, anchor.y), kNoticeBelow,
                     new ColumnPresetsMenu(list_header, GetFileListServices().presets), nullptr, 0,
                     0, nullptr, true, false, false, false, 0, 0, nullptr, nullptr);
}
