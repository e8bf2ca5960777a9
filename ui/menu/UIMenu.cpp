/*
 * Keeps a pop-up menu as a tree of items and mirrors it into a list of native entries that the
 * menu display reads. Until Go first shows a menu, changes land in the items' own fields;
 * afterwards that menu's items write straight to the native entries, while submenus keep using
 * their fields and are copied again at each showing. Go runs the installed pop-up function, turns
 * the command id it returns back into an item and hands that to a callback or to the caller. The
 * id counter and the pop-up function are shared by all menus.
 */
#include "ui/menu/UIMenu.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "ui/menu/detail/UIPopupMenu.h"

namespace {

// Ids are never reused; menus are built on several window threads at once.
std::atomic<int32_t> gNextCommandId{1};

// Guards gPopUp; held only while it is replaced or copied, not while a menu is on screen.
std::mutex gPopUpMutex;
// Menus show as in-app pop-up menus unless a caller installs another way.
UIMenu::PopUpFunction gPopUp = ShowMenuInApp;

}  // namespace

// Modifier names come in a fixed order, so key 'S' with kMenuCtrl | kMenuShift (3) gives a tab and
// then "Ctrl-Shift-S".
PString MenuShortcutText(uint8_t key, int32_t modifiers) {
  PString text;
  // Modifiers alone show nothing, which is why items without a key can carry kMenuAlt.
  if (key == 0) return text;
  text = "\t";
  if (modifiers & kMenuCtrl) text += "Ctrl-";
  if (modifiers & kMenuAlt) text += "Alt-";
  if (modifiers & kMenuShift) text += "Shift-";
  if (modifiers & kMenuSuper) text += "Super-";
  if (key == ' ')
    text += "Space";
  else if (key == 13)
    text += "Enter";
  else
    text.AppendChar(char(key));
  return text;
}

// ---------------------------------------------------------------- UIMenuItem

UIMenuItem::UIMenuItem(const char* label_text, const PMessage* new_message, uint8_t key_char,
                       int32_t modifier_bits)
    : label(label_text ? label_text : ""),
      command_id(gNextCommandId.fetch_add(1, std::memory_order_relaxed)),
      key(key_char),
      modifiers(modifier_bits) {
  if (new_message) message = std::make_unique<PMessage>(*new_message);
  UpdateDisplayText();
}

// Defined here, where UIMenu is complete: the unique_ptr to the submenu cannot delete an
// incomplete type.
UIMenuItem::~UIMenuItem() = default;

UIMenuItem* UIMenuItem::UIMenuItemWhat(const char* label, uint32_t what, uint8_t key,
                                       int32_t modifiers) {
  UIMenuItem* item = new UIMenuItem(label, nullptr, key, modifiers);
  if (what != 0) item->message = std::make_unique<PMessage>(what);
  return item;
}

UIMenuItem* UIMenuItem::UIMenuItemCallback(const char* label, Callback callback,
                                           uint8_t command_only) {
  UIMenuItem* item = new UIMenuItem(label, nullptr, 0, 0);
  item->callback = std::move(callback);
  item->command_only = command_only;
  return item;
}

UIMenuItem* UIMenuItem::UIMenuItemCallbackString(const PString& label, Callback callback,
                                                 uint8_t command_only) {
  return UIMenuItemCallback(label.Text(), std::move(callback), command_only);
}

UIMenuItem* UIMenuItem::UIMenuItemData(const char* label, const PDataItem& data) {
  UIMenuItem* item = new UIMenuItem(label, nullptr, 0, 0);
  item->data_item = data;
  return item;
}

UIMenuItem* UIMenuItem::UIMenuItemDataString(const PString& label, const PDataItem& data) {
  return UIMenuItemData(label.Text(), data);
}

UIMenuItem* UIMenuItem::UIMenuItemSubmenu(const char* label, UIMenu* new_submenu) {
  UIMenuItem* item = new UIMenuItem(label, nullptr, 0, kMenuAlt);
  item->submenu.reset(new_submenu);
  return item;
}

// Label "Cut & Paste" with Ctrl and key 'X' becomes "Cut && Paste", a tab and "Ctrl-X". Only the
// constructor and SetLabel run this, so a direct write to label, key or modifiers does not reach
// the shown text.
void UIMenuItem::UpdateDisplayText() {
  PString text = label;
  text += MenuShortcutText(key, modifiers);
  // The native menu reads one ampersand as a mnemonic marker.
  display_text = text.ReplaceAll("&", "&&");
}

// fBuilt is set by Go on the menu being shown and not by Build, so an item in a submenu that is
// only shown through its owner is not live.
bool UIMenuItem::IsLive() const {
  return native_menu && (!owning_menu || owning_menu->fBuilt);
}

void UIMenuItem::SetEnabled(bool enabled) {
  if (IsLive()) {
    // A live change goes to the native entry alone and leaves the state field as it was, so
    // readers must ask the native menu first.
    native_menu->SetEnabled(command_id, enabled);
    return;
  }
  if (enabled)
    state &= ~UINativeMenuEntry::kDisabled;
  else
    state |= UINativeMenuEntry::kDisabled;
}

bool UIMenuItem::IsEnabled() {
  int32_t bits = state;
  if (IsLive()) {
    int32_t native = native_menu->StateOf(command_id);
    // StateOf gives -1 for an unknown id, and also for a separator, whose entry has no command id;
    // the state field answers then.
    if (native >= 0) bits = native;
  }
  return (bits & UINativeMenuEntry::kDisabled) == 0;
}

void UIMenuItem::SetMarked(bool marked) {
  if (IsLive()) {
    // A live item with a submenu passes the mark on to the submenu's direct items instead of
    // taking it itself.
    if (submenu) {
      for (int32_t i = 0; i < submenu->CountItems(); i++) submenu->ItemAt(i)->SetMarked(marked);
    } else {
      native_menu->SetChecked(command_id, marked);
    }
    return;
  }
  if (marked)
    state |= UINativeMenuEntry::kChecked;
  else
    state &= ~UINativeMenuEntry::kChecked;
}

bool UIMenuItem::IsMarked() {
  int32_t bits = state;
  if (IsLive()) {
    int32_t native = native_menu->StateOf(command_id);
    if (native >= 0) bits = native;
  }
  return (bits & UINativeMenuEntry::kChecked) != 0;
}

void UIMenuItem::SetLabel(const char* text) {
  label.SetTo(text ? text : "");
  UpdateDisplayText();
  if (IsLive()) native_menu->SetText(command_id, display_text);
}

void UIMenuItem::SetMessage(const PMessage* new_message) {
  if (new_message)
    message = std::make_unique<PMessage>(*new_message);
  else
    message.reset();
}

PRect UIMenuItem::ScreenRect() const {
  if (!native_menu) return PRect(0, 0, 0, 0);
  for (int32_t position = 0; position < native_menu->Count(); position++) {
    if (native_menu->IdAt(position) != command_id) continue;
    PRect rect, first;
    if (!native_menu->ItemRect(position, &rect) || !native_menu->ItemRect(0, &first)) break;
    // With the first entry at (10, 20) and this one at (10, 44), the result starts at (0, 24).
    return PRect(rect.left - first.left, rect.top - first.top, rect.right - first.left,
                 rect.bottom - first.top);
  }
  return PRect(0, 0, 0, 0);
}

UINativeMenuEntry UIMenuItem::NativeEntry() const {
  UINativeMenuEntry entry;
  if (IsSeparator()) {
    entry.separator = true;
    return entry;
  }
  entry.id = command_id;
  entry.state = state;
  entry.text = display_text;
  entry.submenu = submenu ? submenu->NativeMenu() : nullptr;
  return entry;
}

// -------------------------------------------------------------------- UIMenu

UIMenu::UIMenu() : fNative(std::make_unique<UINativeMenu>()) {}

UIMenu::~UIMenu() {
  for (int32_t i = 0; i < fItems.CountItems(); i++) delete fItems.ItemAt(i);
  fItems.MakeEmpty();
}

void UIMenu::SetPopUpFunction(PopUpFunction function) {
  std::lock_guard<std::mutex> lock(gPopUpMutex);
  gPopUp = std::move(function);
}

// Takes ownership of the item. An index below 0 or past the end appends: in a menu of three items,
// index 3 appends and 4 is brought down to 3.
void UIMenu::AddItem(UIMenuItem* item, int32_t index) {
  if (!item) return;
  if (index < 0 || index > fItems.CountItems()) index = fItems.CountItems();
  fItems.AddItem(item, index);
  item->native_menu = fNative.get();
  item->owning_menu = this;
  if (item->submenu) {
    item->submenu->fOwner = this;
    // The native entry must point at a filled submenu.
    if (fBuilt && !item->submenu->fBuilt) item->submenu->Build();
  }
  if (fBuilt) fNative->Insert(index, item->NativeEntry());
}

UIMenuItem* UIMenu::AddSubmenu(const char* label, UIMenu* submenu) {
  UIMenuItem* item = UIMenuItem::UIMenuItemSubmenu(label, submenu);
  AddItem(item);
  return item;
}

void UIMenu::AddSeparator() {
  AddItem(new UIMenuItem("-", nullptr, 0, kMenuAlt));
}

// "Cut|-|-Paste" adds an item "Cut", a separator and a disabled item "Paste". Each piece between
// bars adds one entry, an empty one too.
void UIMenu::AddItemsFromString(const char* text) {
  if (!text) return;
  const char* start = text;
  while (true) {
    const char* end = std::strchr(start, '|');
    PString piece;
    piece.SetToLength(start, end ? int32_t(end - start) : -1);
    if (piece == "-") {
      AddSeparator();
    } else if (piece.FirstChar() == '-') {
      UIMenuItem* item = new UIMenuItem(piece.Text() + 1, nullptr, 0, kMenuAlt);
      // Done before AddItem, while the item has no native menu, so it lands in the state field
      // that NativeEntry copies.
      item->SetEnabled(false);
      AddItem(item);
    } else {
      AddItem(new UIMenuItem(piece.Text(), nullptr, 0, kMenuAlt));
    }
    if (!end) break;
    start = end + 1;
  }
}

void UIMenu::RemoveAt(int32_t index) {
  if (index < 0 || index >= fItems.CountItems()) return;
  if (fBuilt) fNative->RemoveAt(index);
  UIMenuItem* item = fItems.RemoveItemAt(index);
  // Cleared rather than replaced: an owner's entry keeps pointing at it.
  if (fItems.CountItems() == 0) fNative->Clear();
  delete item;
}

void UIMenu::RemoveItemAt(int32_t index) {
  RemoveAt(index);
}

void UIMenu::RemoveItem(UIMenuItem* item) {
  RemoveAt(fItems.IndexOf(item));
}

void UIMenu::RemoveAllItems() {
  while (fItems.CountItems() > 0) RemoveAt(fItems.CountItems() - 1);
  // The next Go then fills the native menu anew rather than relying on entries kept in step.
  fBuilt = false;
}

void UIMenu::ClearMarks() {
  for (int32_t i = 0; i < fItems.CountItems(); i++) fItems.ItemAt(i)->SetMarked(false);
}

// Old marks are cleared on the way. first_only is tracked per level: each submenu starts with its
// own marked_one and can mark its own first match.
void UIMenu::Mark(const char* text, bool first_only) {
  bool marked_one = false;
  for (int32_t i = 0; i < fItems.CountItems(); i++) {
    UIMenuItem* item = fItems.ItemAt(i);
    item->SetMarked(false);
    if (item->submenu) {
      item->submenu->Mark(text, first_only);
      continue;
    }
    if (item->label == text && !(first_only && marked_one)) {
      item->SetMarked(true);
      marked_one = true;
    }
  }
}

void UIMenu::MarkItemsWithLabel(const char* text) {
  Mark(text ? text : "", false);
}

void UIMenu::MarkFirstWithLabel(const char* text) {
  Mark(text ? text : "", true);
}

UIMenuItem* UIMenu::FindItem(const char* text) const {
  if (!text) return nullptr;
  return fItems.FindIf([text](UIMenuItem* item) { return item->label == text; });
}

UIMenuItem* UIMenu::FindItemByWhat(uint32_t what) const {
  return fItems.FindIf(
      [what](UIMenuItem* item) { return item->message && item->message->what == what; });
}

UIMenuItem* UIMenu::FindItemByCommand(int32_t command_id) const {
  for (int32_t i = 0; i < fItems.CountItems(); i++) {
    UIMenuItem* item = fItems.ItemAt(i);
    if (item->command_id == command_id) return item;
    if (item->submenu) {
      if (UIMenuItem* found = item->submenu->FindItemByCommand(command_id)) return found;
    }
  }
  return nullptr;
}

// The index applies to this level; submenus are searched from their start, and an item that has a
// submenu is never the answer itself.
UIMenuItem* UIMenu::FindMarkedFrom(int32_t index) const {
  for (int32_t i = index < 0 ? 0 : index; i < fItems.CountItems(); i++) {
    UIMenuItem* item = fItems.ItemAt(i);
    if (item->submenu) {
      if (UIMenuItem* found = item->submenu->FindMarked()) return found;
    } else if (item->IsMarked()) {
      return item;
    }
  }
  return nullptr;
}

// Fills the native menu from the list; submenus first, so that their
// entries exist when the owner's entry points at them. Submenus are never
// live, so their state fields are the truth and are copied again each time.
void UIMenu::Build() {
  // Refilled in place: the owner's entry and the items hold this object's address.
  fNative->Clear();
  for (int32_t i = 0; i < fItems.CountItems(); i++) {
    UIMenuItem* item = fItems.ItemAt(i);
    if (item->submenu && !item->submenu->fBuilt) item->submenu->Build();
    fNative->Insert(-1, item->NativeEntry());
  }
}

UIMenuItem* UIMenu::Go(PPoint point, UIWindowBase* window, void* extra) {
  if (!fBuilt) {
    Build();
  } else {
    // A shown menu's own entries were kept in step, but changes in its submenus went to their
    // state fields and must be copied before each showing.
    for (int32_t i = 0; i < fItems.CountItems(); i++) {
      UIMenu* submenu = fItems.ItemAt(i)->submenu.get();
      if (submenu && !submenu->fBuilt) submenu->Build();
    }
  }
  fBuilt = true;

  // Copied so that the lock is free while the menu waits for a choice; otherwise menus of other
  // windows and SetPopUpFunction would wait with it.
  PopUpFunction popup;
  {
    std::lock_guard<std::mutex> lock(gPopUpMutex);
    popup = gPopUp;
  }
  int32_t command = popup ? popup(window, point, this, extra) : 0;
  UIMenuItem* item = command > 0 ? FindItemByCommand(command) : nullptr;
  if (!item) return nullptr;
  if (item->callback) {
    // A copy: the callback may rebuild the menu and delete the item.
    UIMenuItem::Callback callback = item->callback;
    callback(item);
    // The callback may have deleted the item, so it is not handed on.
    return nullptr;
  }
  if (fCallback) {
    SelectionCallback callback = fCallback;
    callback(item);
  }
  return item;
}
