#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/app/PDataItem.h"
#include "framework/support/PPoint.h"
#include "framework/support/PRect.h"
#include "framework/support/PString.h"
#include "ui/controls/UIPanels.h"
#include "ui/view/UIView.h"

class PFont;
class UIMenu;
class UIPopupMenu;
class UIWindowBase;

// One row of an in-app pop-up menu: a label (a row labelled "-" is a
// separator), an optional check mark and submenu, and what choosing it does
// (a callback, a data item). Rows belong to their menu, not to the window
// that shows them.
class UIPopupMenuItem : public UIBackgroundPanel {
 public:
  using Callback = std::function<void(UIPopupMenuItem*)>;

  UIPopupMenuItem(const char* label, UIPopupMenu* submenu);
  UIPopupMenuItem(const char* label, Callback callback);
  UIPopupMenuItem(const char* label, const PDataItem& data);
  // A row without a label that carries the caller's pointer.
  explicit UIPopupMenuItem(void* custom);
  ~UIPopupMenuItem() override;

  void SetEnabled(bool enabled) override;
  void SetMarked(bool marked);
  void SetLabel(const char* label);
  void ClearHighlight() { fHighlighted = false; }

  bool IsMarked() const { return fMarked; }
  bool IsHighlighted() const { return fHighlighted; }
  bool IsSeparator() const { return fLabel == "-"; }
  const PString& Label() const { return fLabel; }
  UIPopupMenu* Submenu() const { return fSubmenu; }
  UIPopupMenu* Menu() const { return fMenu; }
  void* Custom() const { return fCustom; }
  PDataItem& Data() { return fData; }
  const Callback& RowCallback() const { return fCallback; }

  void Draw(PBitmap& canvas) override;
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;
  void MouseMoved(PPoint point, int32_t transit, PMessage* drag) override;
  void ComputePreferredSize() override;

 private:
  friend class UIPopupMenu;
  void Init(const char* label);
  void Refresh();

  bool fMarked = false;
  bool fRowEnabled = true;
  bool fHighlighted = false;
  PString fLabel;
  void* fCustom = nullptr;
  UIPopupMenu* fSubmenu = nullptr;  // owned
  UIPopupMenu* fMenu = nullptr;
  Callback fCallback;
  PDataItem fData;
};

// A menu drawn by the program itself in a borderless window of its own
// ("popupmenu"): rows with the menu-item colour roles, check marks, and
// submenus that open after the pointer rested 600 ms on their row. Go shows
// it and returns at once; a background thread waits for the click that
// chooses a row (or closes the menu) and then reports it.
class UIPopupMenu {
 public:
  using Completion = std::function<void(UIPopupMenuItem*)>;

  // How menu windows are made and where they must fit. The default makes
  // platform windows and asks the display; tests give headless windows.
  struct Environment {
    std::function<UIWindowBase*(const PRect& screen_frame, UIWindowBase* owner)> create_window;
    std::function<PRect(UIWindowBase* owner)> display_bounds;
  };
  static void SetEnvironment(Environment environment);

  explicit UIPopupMenu(bool wide_indent = true);
  ~UIPopupMenu();
  UIPopupMenu(const UIPopupMenu&) = delete;
  UIPopupMenu& operator=(const UIPopupMenu&) = delete;

  // A new row; the submenu (owned by the row) gets this menu as parent.
  UIPopupMenuItem* AddItem(const char* label, UIPopupMenu* submenu = nullptr);
  void AddRow(UIPopupMenuItem* row);
  void AddSeparator();
  // Removed rows are deleted.
  void RemoveItemAt(int32_t index);
  void RemoveItem(UIPopupMenuItem* row);
  void RemoveAllItems();
  void ClearMarks();
  UIPopupMenuItem* FindItem(const char* label) const;
  UIPopupMenuItem* ItemAt(int32_t index) const;
  // A row with a submenu answers with the submenu's marked row.
  UIPopupMenuItem* FindMarked() const { return FindMarkedFrom(0); }
  UIPopupMenuItem* FindMarkedFrom(int32_t index) const;
  int32_t IndexOf(const UIPopupMenuItem* row) const;
  int32_t CountItems() const { return int32_t(fRows.size()); }

  // Shows the menu at `point` of the owner window and returns; the chosen
  // row's callback and then the completion are called on a background
  // thread. Closing without a choice calls the completion with null.
  void Go(PPoint point, UIWindowBase* owner, Completion completion);
  // Closes the menu and its open submenus.
  void Close();

  UIPopupMenu* Parent() const { return fParent; }
  UIWindowBase* ShownWindow();
  // The menu window's frame on the screen while shown.
  PRect ShownFrame();
  UIPopupMenu* OpenSubmenu();
  int32_t HoverState();
  UIPopupMenuItem* Chosen();
  PFont* Font() const { return fFont; }
  float Indent();
  bool WideIndent() const { return fWideIndent; }

  static constexpr int64_t kSubmenuDelay = 600000;
  // Hover states.
  enum : int32_t { kIdle = 0, kPending = 1, kOpen = 2 };

 private:
  friend class UIPopupMenuItem;
  struct Token;

  void Show(PPoint screen_point, UIWindowBase* owner);
  void WaitForChoice(std::shared_ptr<Token> token, Completion completion);
  void RowPressed(UIPopupMenuItem* row);
  void RowHovered(UIPopupMenuItem* row, int32_t transit);
  void StartDelayedOpening(UIPopupMenuItem* row);
  void OpenSubmenuOf(UIPopupMenuItem* row, int64_t serial);
  void CloseOpenSubmenu();
  UIPopupMenuItem* RowAtScreenPoint(PPoint screen);

  std::vector<UIPopupMenuItem*> fRows;
  UIPopupMenu* fParent = nullptr;
  UIWindowBase* fWindow = nullptr;
  PRect fShownFrame;
  float fIndent = -1;
  PFont* fFont = nullptr;
  UIWindowBase* fOwner = nullptr;
  UIPopupMenuItem* fChosen = nullptr;
  uint64_t fPressSerial = 0;  // the press count when the menu was asked for
  bool fShowFailed = false;
  bool fWideIndent = true;
  int32_t fHoverState = kIdle;
  int64_t fPendingStamp = 0;   // µs on the framework clock
  int64_t fPendingSerial = 0;  // tells two starts at one instant apart
  UIPopupMenuItem* fPendingRow = nullptr;
  UIPopupMenu* fOpenSubmenu = nullptr;
  PPoint fPosition;
  std::recursive_mutex fMutex;
  std::shared_ptr<Token> fToken;
};

// UIMenu's way of showing a menu: the menu's entries as an in-app pop-up
// menu at the point of the window; waits for the choice and answers its
// command id, 0 when the menu was closed without one. Not on the main
// thread (it answers 0 there), which must stay free to show the menu.
int32_t ShowMenuInApp(UIWindowBase* window, PPoint point, UIMenu* menu, void* extra);
