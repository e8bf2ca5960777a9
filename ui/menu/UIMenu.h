#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "framework/app/PDataItem.h"
#include "framework/app/PMessage.h"
#include "framework/support/PPoint.h"
#include "framework/support/PRect.h"
#include "framework/support/PString.h"
#include "framework/support/TList.h"
#include "ui/menu/UINativeMenu.h"

class UIMenu;
class UIWindowBase;

// Modifier bits of a shortcut.
constexpr int32_t kMenuShift = 0x1;
constexpr int32_t kMenuCtrl = 0x2;
constexpr int32_t kMenuAlt = 0x4;
constexpr int32_t kMenuSuper = 0x8;

// The text shown after a label for a shortcut: a tab, the modifier names
// and the key; empty when there is no key.
PString MenuShortcutText(uint8_t key, int32_t modifiers);

// One entry of a pop-up menu. Owned by the menu it was added to; owns its
// message and its submenu.
class UIMenuItem {
 public:
  using Callback = std::function<void(UIMenuItem*)>;

  // Callers pass modifiers 4 when there is no key (they have no effect then).
  explicit UIMenuItem(const char* label, const PMessage* message = nullptr, uint8_t key = 0,
                      int32_t modifiers = kMenuAlt);
  UIMenuItem(const UIMenuItem&) = delete;
  UIMenuItem& operator=(const UIMenuItem&) = delete;
  ~UIMenuItem();

  static UIMenuItem* UIMenuItemWhat(const char* label, uint32_t what, uint8_t key = 0,
                                    int32_t modifiers = kMenuAlt);
  static UIMenuItem* UIMenuItemCallback(const char* label, Callback callback,
                                        uint8_t command_only = 0);
  static UIMenuItem* UIMenuItemCallbackString(const PString& label, Callback callback,
                                              uint8_t command_only = 0);
  static UIMenuItem* UIMenuItemData(const char* label, const PDataItem& data);
  static UIMenuItem* UIMenuItemDataString(const PString& label, const PDataItem& data);
  // Takes ownership of the submenu.
  static UIMenuItem* UIMenuItemSubmenu(const char* label, UIMenu* submenu);

  void SetEnabled(bool enabled);
  bool IsEnabled();
  void SetMarked(bool marked);
  bool IsMarked();
  const char* Label() const { return label.Text(); }
  void SetLabel(const char* text);
  PMessage* Message() const { return message.get(); }
  void SetMessage(const PMessage* new_message);
  PDataItem& DataBinding() { return data_item; }
  void BindData(const PDataItem& data) { data_item = data; }
  UIMenu* Submenu() const { return submenu.get(); }
  // The item's rectangle relative to the menu's first item as last shown;
  // (0, 0, 0, 0) when the menu was not shown or the item is not in it.
  PRect ScreenRect() const;

  bool IsSeparator() const { return label == "-"; }
  // Enabling, marking and labels go to the native menu only while live.
  bool IsLive() const;
  UINativeMenuEntry NativeEntry() const;

  PString label;
  PString display_text;
  UINativeMenu* native_menu = nullptr;
  int32_t state = 0;
  int32_t command_id = 0;
  uint8_t key = 0;
  int32_t modifiers = kMenuAlt;
  std::unique_ptr<UIMenu> submenu;
  UIMenu* owning_menu = nullptr;
  Callback callback;
  uint8_t command_only = 0;
  std::unique_ptr<PMessage> message;
  PDataItem data_item;

 private:
  void UpdateDisplayText();
};

// A pop-up menu: the items in the program's own objects, mirrored into a
// native menu when first shown (and kept in step while it stays built).
//
// Thread: built, changed and shown on one window's looper thread; Go
// blocks that thread while the menu is on screen.
class UIMenu {
 public:
  // Shows `menu` at `point` of `window` and waits for the choice: the
  // command id of the chosen entry, 0 when dismissed. The in-app pop-up
  // menu (ShowMenuInApp) unless another is installed; tests install
  // scripted choosers, and a null function dismisses every menu.
  using PopUpFunction =
      std::function<int32_t(UIWindowBase* window, PPoint point, UIMenu* menu, void* extra)>;
  using SelectionCallback = std::function<void(UIMenuItem*)>;

  UIMenu();
  UIMenu(const UIMenu&) = delete;
  UIMenu& operator=(const UIMenu&) = delete;
  ~UIMenu();

  static void SetPopUpFunction(PopUpFunction function);

  void AddItem(UIMenuItem* item, int32_t index = -1);
  // Takes ownership of the submenu.
  UIMenuItem* AddSubmenu(const char* label, UIMenu* submenu);
  void AddSeparator();
  void AddItemsFromString(const char* text);
  void RemoveItemAt(int32_t index);
  void RemoveItem(UIMenuItem* item);
  void RemoveAllItems();
  void ClearMarks();
  void MarkItemsWithLabel(const char* text);
  void MarkFirstWithLabel(const char* text);

  UIMenuItem* FindItem(const char* text) const;
  UIMenuItem* FindItemByWhat(uint32_t what) const;
  // The item with a command id, searching submenus depth-first.
  UIMenuItem* FindItemByCommand(int32_t command_id) const;
  UIMenuItem* ItemAt(int32_t index) const { return fItems.ItemAt(index); }
  UIMenuItem* GetItem(int32_t index) const { return fItems.ItemAt(index); }
  int32_t IndexOf(const UIMenuItem* item) const { return fItems.IndexOf(item); }
  int32_t CountItems() const { return fItems.CountItems(); }
  UIMenu* Owner() const { return fOwner; }
  UIMenuItem* FindMarked() const { return FindMarkedFrom(0); }
  UIMenuItem* FindMarkedFrom(int32_t index) const;

  // Shows the menu and delivers the choice: an item with a callback is
  // handed to it (null returned); otherwise the selection callback, if any,
  // sees it and the item is returned. Null when dismissed.
  UIMenuItem* Go(PPoint point, UIWindowBase* window, void* extra = nullptr);

  void SetSelectionCallback(SelectionCallback callback) { fCallback = std::move(callback); }
  bool IsBuilt() const { return fBuilt; }
  UINativeMenu* NativeMenu() const { return fNative.get(); }

 private:
  friend class UIMenuItem;
  void Build();
  void RemoveAt(int32_t index);
  void Mark(const char* text, bool first_only);

  SelectionCallback fCallback;
  std::unique_ptr<UINativeMenu> fNative;
  bool fBuilt = false;
  TList<UIMenuItem> fItems;  // owned
  UIMenu* fOwner = nullptr;
};
