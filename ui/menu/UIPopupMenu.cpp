/*
 * Shows a menu in a window of its own and finds out which row was chosen. Go queues Show on the
 * main thread and starts WaitForChoice in the background, which waits for the window, then for a
 * click, closes the menu and reports the row; hovering over a submenu row opens its menu after a
 * delay. fMutex guards what these threads share, and the token, taken before fMutex when both are
 * held, lets queued work notice that its menu is gone. ShowMenuInApp copies a UIMenu's native
 * entries into such a menu and blocks its caller until the answer comes.
 */
#include "ui/menu/detail/UIPopupMenu.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/app/PClock.h"
#include "framework/app/PSemaphore.h"
#include "framework/app/PThread.h"
#include "graphics/icons/Icons.h"
#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorRoles.h"
#include "graphics/text/PFont.h"
#include "graphics/text/PFontManager.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/UIPanels.h"
#include "ui/menu/UIMenu.h"
#include "ui/window/UIMainLoop.h"
#include "ui/window/UISDLWindow.h"
#include "ui/window/UIWindowBase.h"
#include "ui/window/UIWindowServices.h"

namespace {

constexpr uint32_t kFrameEdge = 0xff808080;
constexpr uint32_t kCheckIcon = 0x6368636b;  // 'chck'
constexpr float kSeparatorHeight = 16;
constexpr float kSeparatorWidth = 64;
constexpr float kNoMenuIndent = 12;
constexpr float kUnlimited = 100000;
const char kSubmenuArrow[] = "\xe2\x96\xb6";  // U+25B6

uint32_t Resolve(uint32_t word) {
  return ColorManager::Instance()->ResolveColor(word);
}

std::mutex g_environment_mutex;

// Callers must hold g_environment_mutex, because the reference leads to the shared object itself.
UIPopupMenu::Environment& CurrentEnvironment() {
  static UIPopupMenu::Environment environment;
  return environment;
}

// Returns a copy with defaults put in for missing hooks, so the hooks run outside the lock and the
// stored environment stays as it was set.
UIPopupMenu::Environment Environment() {
  std::lock_guard<std::mutex> guard(g_environment_mutex);
  UIPopupMenu::Environment environment = CurrentEnvironment();
  if (!environment.create_window)
    environment.create_window = [](const PRect& frame, UIWindowBase* owner) -> UIWindowBase* {
      // Only a platform window has a screen to show the menu on.
      auto* sdl_owner = dynamic_cast<UISDLWindow*>(owner);
      if (!sdl_owner) return nullptr;
      UISDLWindow* window = CreatePlatformWindow(
          frame, "popupmenu", "", 3, UIWindowBase::kWindowOnTop, sdl_owner->Application());
      if (window && !window->IsAlive()) {
        delete window;
        return nullptr;
      }
      if (window && owner) window->SetParentWindow(owner->ParentWindow());
      return window;
    };
  if (!environment.display_bounds)
    environment.display_bounds = [](UIWindowBase* owner) {
      return dynamic_cast<UISDLWindow*>(owner) ? DisplayBounds(owner) : PRect();
    };
  return environment;
}

}  // namespace

// The life of a menu as its background threads see it: they take the lock
// and look at `alive` before they touch the menu.
struct UIPopupMenu::Token {
  // The destructor takes it too, so a task that holds it while using the menu makes the deletion
  // wait.
  std::mutex mutex;
  bool alive = true;
};

// --- Rows ---

UIPopupMenuItem::UIPopupMenuItem(const char* label, UIPopupMenu* submenu)
    : UIBackgroundPanel(kRoleMenuItemBackground), fSubmenu(submenu) {
  Init(label);
}

UIPopupMenuItem::UIPopupMenuItem(const char* label, Callback callback)
    : UIBackgroundPanel(kRoleMenuItemBackground), fCallback(std::move(callback)) {
  Init(label);
}

UIPopupMenuItem::UIPopupMenuItem(const char* label, const PDataItem& data)
    : UIBackgroundPanel(kRoleMenuItemBackground), fData(data) {
  Init(label);
}

UIPopupMenuItem::UIPopupMenuItem(void* custom)
    : UIBackgroundPanel(kRoleMenuItemBackground), fCustom(custom) {
  Init(nullptr);
}

void UIPopupMenuItem::Init(const char* label) {
  SetFlags(Flags() | kViewWantsMouse | kViewTracksPointer);
  fLabel.SetTo(label ? label : "");
  // A separator starts disabled, so it is not drawn as selected and neither RowPressed nor
  // RowAtScreenPoint accepts it.
  fRowEnabled = !IsSeparator();
  UIView::SetEnabled(fRowEnabled);
}

// The row owns its submenu, so deleting a menu takes down the whole tree below it.
UIPopupMenuItem::~UIPopupMenuItem() {
  delete fSubmenu;
}

void UIPopupMenuItem::Refresh() {
  if (Window()) Invalidate(false);
}

void UIPopupMenuItem::SetEnabled(bool enabled) {
  fRowEnabled = enabled;
  UIView::SetEnabled(enabled);
  Refresh();
}

void UIPopupMenuItem::SetMarked(bool marked) {
  fMarked = marked;
  Refresh();
}

void UIPopupMenuItem::SetLabel(const char* label) {
  fLabel.SetTo(label ? label : "");
  Refresh();
}

void UIPopupMenuItem::ComputePreferredSize() {
  float weight = 0, alignment = 0;
  GetSizeLimits(nullptr, nullptr, nullptr, nullptr, &weight, &alignment);
  if (IsSeparator()) {
    SetSizeLimits(0, kUnlimited, kSeparatorHeight, kSeparatorHeight, weight, alignment);
    SetPreferredSize(kSeparatorWidth, kSeparatorHeight);
    return;
  }
  float height = PFontManager::LineHeight();
  float indent = fMenu ? fMenu->Indent() : kNoMenuIndent;
  // A label 80 wide with an indent of 30 asks for 80 + 30 + 20 = 130; this is also the smallest
  // width allowed.
  float width = float(PFontManager::StringWidth(fLabel.Text(), nullptr, nullptr,
                                                fMenu ? fMenu->Font() : nullptr)) +
                indent + 20;
  SetSizeLimits(width, kUnlimited, height, height, weight, alignment);
  SetPreferredSize(width, height);
}

void UIPopupMenuItem::Draw(PBitmap& canvas) {
  PRect frame = Frame();
  // Highlighting alone is not enough, as RowHovered also highlights disabled rows.
  bool selected = fRowEnabled && fHighlighted;
  // The panel fills the row with the role of its state.
  fColor = selected ? kRoleMenuItemSelectedBackground : kRoleMenuItemBackground;
  UIBackgroundPanel::Draw(canvas);
  uint32_t text = Resolve(selected      ? kRoleMenuItemSelectedText
                          : fRowEnabled ? kRoleMenuItemText
                                        : kRoleMenuItemDisabledText);
  if (IsSeparator()) {
    // Rounded down to put the line on a whole pixel: top 100.5 and height 16 give 108.5, so it
    // covers 108 to 109.
    float middle = std::floor(frame.top + frame.Height() / 2);
    FillRect(canvas, PRect(frame.left, middle, frame.right, middle + 1), 0, text);
    return;
  }
  PFont* font = fMenu ? fMenu->Font() : nullptr;
  float baseline = 0;
  float line = PFontManager::LineHeight(&baseline);
  float indent = fMenu ? fMenu->Indent() : kNoMenuIndent;
  int32_t width = int32_t(frame.Width()), height = int32_t(frame.Height());
  PFontManager::DrawString(fLabel.Text(), fLabel.Length(), font, width, height, text, canvas,
                           frame.left + indent, frame.top + baseline);
  if (fMarked) {
    // Leaves 2 above and below the check: a line height of 18 gives a size of 14, and one below 5
    // draws no check.
    int32_t size = int32_t(line) - 4;
    if (PBitmap* check = size > 0 ? RenderIcon(kCheckIcon, text, size, size) : nullptr) {
      PRect at(frame.left + 2, frame.top + 2, frame.left + 2 + float(check->width),
               frame.top + 2 + float(check->height));
      DrawBitmap(canvas, *check, at, kDrawBlend);
    }
  }
  if (fSubmenu) {
    float arrow = float(PFontManager::StringWidth(kSubmenuArrow, nullptr, nullptr, font));
    PFontManager::DrawString(kSubmenuArrow, int32_t(std::strlen(kSubmenuArrow)), font, width,
                             height, text, canvas, frame.right - arrow - 2, frame.top + baseline);
  }
}

void UIPopupMenuItem::MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) {
  if (fMenu) fMenu->RowPressed(this);
}

void UIPopupMenuItem::MouseMoved(PPoint point, int32_t transit, PMessage* drag) {
  if (fMenu) fMenu->RowHovered(this, transit);
}

// --- The menu ---

void UIPopupMenu::SetEnvironment(Environment environment) {
  std::lock_guard<std::mutex> guard(g_environment_mutex);
  CurrentEnvironment() = std::move(environment);
}

UIPopupMenu::UIPopupMenu(bool wide_indent)
    : fFont(PFontManager::FontByName(nullptr, 256, 0, 0)),
      fWideIndent(wide_indent),
      fToken(std::make_shared<Token>()) {}

UIPopupMenu::~UIPopupMenu() {
  {
    std::lock_guard<std::mutex> guard(fToken->mutex);
    // Set before anything is torn down: queued tasks that take the lock later see it and leave.
    fToken->alive = false;
  }
  // Takes the rows out of the window's views, which must happen before they are deleted below.
  Close();
  for (UIPopupMenuItem* row : fRows) delete row;
  fRows.clear();
  if (fFont) fFont->Release();
}

float UIPopupMenu::Indent() {
  std::lock_guard<std::recursive_mutex> guard(fMutex);
  // Measured on first use; negative means not measured yet.
  if (fIndent < 0)
    fIndent = float(PFontManager::StringWidth(fWideIndent ? "AAAA" : "A", nullptr, nullptr, fFont));
  return fIndent;
}

UIPopupMenuItem* UIPopupMenu::AddItem(const char* label, UIPopupMenu* submenu) {
  auto* row = new UIPopupMenuItem(label, submenu);
  if (submenu) submenu->fParent = this;
  AddRow(row);
  return row;
}

// Takes ownership of the row. The fMenu and fParent links carry presses and hovering from a row to
// its menu, and presses on from a submenu to the outermost menu.
void UIPopupMenu::AddRow(UIPopupMenuItem* row) {
  if (!row) return;
  row->fMenu = this;
  if (row->fSubmenu) row->fSubmenu->fParent = this;
  fRows.push_back(row);
}

void UIPopupMenu::AddSeparator() {
  AddRow(new UIPopupMenuItem("-", nullptr));
}

void UIPopupMenu::RemoveItemAt(int32_t index) {
  if (index < 0 || index >= CountItems()) return;
  UIPopupMenuItem* row = fRows[size_t(index)];
  fRows.erase(fRows.begin() + index);
  if (UIView* parent = row->Parent()) parent->RemoveChild(row, false);
  delete row;
}

void UIPopupMenu::RemoveItem(UIPopupMenuItem* row) {
  RemoveItemAt(IndexOf(row));
}

void UIPopupMenu::RemoveAllItems() {
  while (!fRows.empty()) RemoveItemAt(CountItems() - 1);
}

void UIPopupMenu::ClearMarks() {
  for (UIPopupMenuItem* row : fRows) row->SetMarked(false);
}

UIPopupMenuItem* UIPopupMenu::FindItem(const char* label) const {
  for (UIPopupMenuItem* row : fRows)
    if (label && row->fLabel == label) return row;
  return nullptr;
}

UIPopupMenuItem* UIPopupMenu::ItemAt(int32_t index) const {
  return index >= 0 && index < CountItems() ? fRows[size_t(index)] : nullptr;
}

// The index counts at this level only; submenus are searched from their start, and a row that has
// one is never returned itself.
UIPopupMenuItem* UIPopupMenu::FindMarkedFrom(int32_t index) const {
  for (int32_t i = std::max(index, 0); i < CountItems(); i++) {
    UIPopupMenuItem* row = fRows[size_t(i)];
    if (row->fSubmenu) {
      if (UIPopupMenuItem* marked = row->fSubmenu->FindMarked()) return marked;
    } else if (row->fMarked) {
      return row;
    }
  }
  return nullptr;
}

int32_t UIPopupMenu::IndexOf(const UIPopupMenuItem* row) const {
  auto found = std::find(fRows.begin(), fRows.end(), row);
  return found == fRows.end() ? -1 : int32_t(found - fRows.begin());
}

UIWindowBase* UIPopupMenu::ShownWindow() {
  std::lock_guard<std::recursive_mutex> guard(fMutex);
  return fWindow;
}

PRect UIPopupMenu::ShownFrame() {
  std::lock_guard<std::recursive_mutex> guard(fMutex);
  return fShownFrame;
}

UIPopupMenu* UIPopupMenu::OpenSubmenu() {
  std::lock_guard<std::recursive_mutex> guard(fMutex);
  return fOpenSubmenu;
}

int32_t UIPopupMenu::HoverState() {
  std::lock_guard<std::recursive_mutex> guard(fMutex);
  return fHoverState;
}

UIPopupMenuItem* UIPopupMenu::Chosen() {
  std::lock_guard<std::recursive_mutex> guard(fMutex);
  return fChosen;
}

// Returns at once; the completion runs later on the background thread, or right here with null
// when there is no owner. A menu deleted before the choice is taken leaves the completion
// uncalled.
void UIPopupMenu::Go(PPoint point, UIWindowBase* owner, Completion completion) {
  if (!owner) {
    if (completion) completion(nullptr);
    return;
  }
  PPoint screen = owner->ConvertToScreen(point);
  // Presses from here on choose: also one quicker than the wait's looks, or
  // made before the wait has begun.
  const uint64_t presses = UIWindowBase::PointerPressSerial();
  {
    // Cleared before the wait starts; an old fShowFailed or fChosen would otherwise end it early
    // or decide it.
    std::lock_guard<std::recursive_mutex> guard(fMutex);
    fPressSerial = presses;
    fChosen = nullptr;
    fShowFailed = false;
    fPosition = screen;
    fOwner = owner;
  }
  owner->SetTracking(true);
  std::shared_ptr<Token> token = fToken;
  owner->RunOnMainThread(
      [this, token, screen, owner] {
        std::lock_guard<std::mutex> guard(token->mutex);
        if (token->alive) Show(screen, owner);
      },
      false);
  RunAsync([this, token, completion = std::move(completion)] { WaitForChoice(token, completion); });
}

void UIPopupMenu::Show(PPoint screen_point, UIWindowBase* owner) {
  // Returns when already shown, or when a submenu was closed again by its parent while this call
  // was queued.
  if (ShownWindow() || (fParent && fParent->OpenSubmenu() != this)) return;
  auto* frame = new UIFrameView(kFrameEdge, 1);
  auto* box = new UIView(2, "popupmenu rows", 0, 0);
  box->SetSpacing(0);
  frame->AddChild(box);
  for (UIPopupMenuItem* row : fRows) {
    row->ClearHighlight();
    if (UIView* parent = row->Parent()) parent->RemoveChild(row, false);
    box->AddChild(row);
  }
  frame->UpdateSizeLimits();
  float width = 0, height = 0;
  frame->GetPreferredSize(&width, &height);
  frame->ResizeTo(width, height, false);
  frame->Layout(width, height);

  Environment environment = ::Environment();
  PRect rect(screen_point.x, screen_point.y, screen_point.x + width, screen_point.y + height);
  PRect display = environment.display_bounds(owner);
  if (display.IsValid()) {
    // Right and bottom come first, left and top last, so a menu larger than the display keeps its
    // top left corner visible. On a display from 0 to 1000, a menu 200 wide at 900 moves to 800;
    // one 1200 wide at 0 goes to -200 and back to 0.
    if (rect.right > display.right) rect.OffsetByXY(display.right - rect.right, 0);
    if (rect.bottom > display.bottom) rect.OffsetByXY(0, display.bottom - rect.bottom);
    if (rect.left < display.left) rect.OffsetByXY(display.left - rect.left, 0);
    if (rect.top < display.top) rect.OffsetByXY(0, display.top - rect.top);
  }
  UIWindowBase* window = environment.create_window(rect, owner);
  if (!window) {
    // The rows belong to the menu and must leave the box before the frame is deleted.
    for (UIPopupMenuItem* row : fRows) box->RemoveChild(row, false);
    delete frame;
    std::lock_guard<std::recursive_mutex> guard(fMutex);
    // Releases WaitForChoice, which would otherwise go on looking for a window.
    fShowFailed = true;
    return;
  }
  window->SetRootView(frame, false, true, true);
  window->SetTracking(true);
  // Started (and so laid out) before it is published: whoever sees the
  // window sees its rows in place.
  window->Start();
  {
    std::lock_guard<std::recursive_mutex> guard(fMutex);
    fWindow = window;
    fShownFrame = rect;
    fOwner = owner;
  }
  // A submenu whose parent closed it while it was being shown goes again.
  if (fParent && fParent->OpenSubmenu() != this) Close();
}

void UIPopupMenu::WaitForChoice(std::shared_ptr<Token> token, Completion completion) {
  // Polls until Show has published a window or failed; a deleted menu ends the task without a
  // report.
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(token->mutex);
      if (!token->alive) return;
    }
    {
      std::lock_guard<std::recursive_mutex> guard(fMutex);
      if (fWindow || fShowFailed) break;
    }
    CurrentClock().Sleep(10000);
  }
  UIWindowBase* owner;
  bool failed;
  {
    std::lock_guard<std::recursive_mutex> guard(fMutex);
    owner = fOwner;
    failed = fShowFailed;
  }
  // A menu that could not be shown is closed at once, without a choice.
  PPoint screen;
  uint64_t presses;
  {
    std::lock_guard<std::recursive_mutex> guard(fMutex);
    presses = fPressSerial;
  }
  // Waits with no lock held, so that Show, hovering and RowPressed can go on meanwhile.
  if (!failed) screen = owner->ConvertToScreen(owner->WaitForClick(presses));
  UIPopupMenuItem* row = nullptr;
  {
    std::lock_guard<std::mutex> guard(token->mutex);
    if (!token->alive) return;
    if (!failed) {
      // fMutex is taken again inside RowAtScreenPoint, through OpenSubmenu and the other
      // accessors, so it has to be recursive.
      std::lock_guard<std::recursive_mutex> lock(fMutex);
      // A row that got the press itself wins; otherwise the click point decides, and a click
      // outside every open menu gives null.
      if (!fChosen) fChosen = RowAtScreenPoint(screen);
      row = fChosen;
    }
    Close();
    owner->SetTracking(false);
  }
  // Either may delete the menu: nothing of it is touched afterwards.
  if (row && row->fCallback) {
    UIPopupMenuItem::Callback callback = row->fCallback;
    callback(row);
  }
  if (completion) completion(row);
}

UIPopupMenuItem* UIPopupMenu::RowAtScreenPoint(PPoint screen) {
  // The deepest open submenu lies on top.
  std::vector<UIPopupMenu*> chain;
  for (UIPopupMenu* menu = this; menu; menu = menu->OpenSubmenu()) chain.push_back(menu);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    UIPopupMenu* menu = *it;
    UIWindowBase* window = menu->ShownWindow();
    PRect frame = menu->ShownFrame();
    if (!window || !frame.Contains(screen)) continue;
    float scale = window->PixelScale();
    // Screen units become window pixels: with the frame at (100, 50) and a scale of 2, (110, 70)
    // becomes (20, 40).
    PPoint local((screen.x - frame.left) * scale, (screen.y - frame.top) * scale);
    UIView* hit = window->FindTarget(local, false, true);
    auto* row = dynamic_cast<UIPopupMenuItem*>(hit);
    // The topmost menu under the point decides: its border or a disabled row means no choice, not
    // a look at the menu beneath.
    if (!row || row->fMenu != menu || !row->fRowEnabled) return nullptr;
    return row;
  }
  return nullptr;
}

void UIPopupMenu::Close() {
  UIPopupMenu* submenu;
  UIWindowBase* window;
  {
    // The pointers are taken and cleared in one step, so a second Close finds nothing left to do.
    std::lock_guard<std::recursive_mutex> guard(fMutex);
    fHoverState = kIdle;
    fPendingRow = nullptr;
    // Makes a delayed opening that is still asleep fail its serial check.
    fPendingSerial++;
    submenu = fOpenSubmenu;
    fOpenSubmenu = nullptr;
    window = fWindow;
    fWindow = nullptr;
  }
  if (submenu) submenu->Close();
  if (!window) return;
  // The rows stay with the menu; the window takes only its frame along.
  if (window->Lock()) {
    for (UIPopupMenuItem* row : fRows) {
      row->fHighlighted = false;
      if (UIView* parent = row->Parent()) parent->RemoveChild(row, false);
    }
    window->Unlock();
  }
  window->PostWhat(PLooper::kQuitRequest);
}

void UIPopupMenu::RowPressed(UIPopupMenuItem* row) {
  if (!row->fRowEnabled) return;
  // WaitForChoice reads only the outermost menu's fChosen, so a press in a submenu is recorded in
  // every menu above it too. Each lock is released before the next is taken.
  for (UIPopupMenu* menu = this; menu; menu = menu->fParent) {
    std::lock_guard<std::recursive_mutex> guard(menu->fMutex);
    menu->fChosen = row;
  }
}

void UIPopupMenu::RowHovered(UIPopupMenuItem* row, int32_t transit) {
  if (transit == 3) {
    row->fHighlighted = false;
    row->Refresh();
    // Leaving the row whose submenu is open is how the pointer reaches that
    // submenu's window: it stays open then.
    bool own_submenu;
    {
      std::lock_guard<std::recursive_mutex> guard(fMutex);
      own_submenu = fHoverState == kOpen && fPendingRow == row;
    }
    if (!own_submenu) {
      CloseOpenSubmenu();
      std::lock_guard<std::recursive_mutex> guard(fMutex);
      fHoverState = kIdle;
    }
    return;
  }
  if (row->fHighlighted) return;
  row->fHighlighted = true;
  row->Refresh();
  int32_t state;
  UIPopupMenuItem* open_row;
  {
    std::lock_guard<std::recursive_mutex> guard(fMutex);
    state = fHoverState;
    open_row = fPendingRow;
  }
  // kPending has no case here, so an opening under way is left to run.
  if (state == kIdle) {
    if (row->fSubmenu) StartDelayedOpening(row);
  } else if (state == kOpen) {
    // With A's submenu open, moving from its window back over A keeps it; entering B closes it
    // and, if B has a submenu, starts B's delay.
    if (open_row != row) CloseOpenSubmenu();
    if (row->fSubmenu) {
      if (open_row != row) StartDelayedOpening(row);
    } else {
      std::lock_guard<std::recursive_mutex> guard(fMutex);
      fHoverState = kIdle;
    }
  }
}

// Each start takes a new serial. If this one is 5 and the pointer leaves the row, CloseOpenSubmenu
// raises it to 6 and the task that wakes with 5 does nothing.
void UIPopupMenu::StartDelayedOpening(UIPopupMenuItem* row) {
  int64_t serial;
  {
    std::lock_guard<std::recursive_mutex> guard(fMutex);
    fHoverState = kPending;
    fPendingRow = row;
    fPendingStamp = CurrentClock().Monotonic();
    serial = ++fPendingSerial;
  }
  std::shared_ptr<Token> token = fToken;
  RunAsync([this, token, row, serial] {
    CurrentClock().Sleep(kSubmenuDelay);
    std::lock_guard<std::mutex> guard(token->mutex);
    if (token->alive) OpenSubmenuOf(row, serial);
  });
}

void UIPopupMenu::OpenSubmenuOf(UIPopupMenuItem* row, int64_t serial) {
  UIPopupMenu* submenu;
  UIWindowBase* owner;
  PPoint at;
  {
    std::lock_guard<std::recursive_mutex> guard(fMutex);
    // The order matters: row is read only after the serial and fPendingRow confirm that it is
    // still the one wanted.
    if (serial != fPendingSerial || fHoverState != kPending || fPendingRow != row || !fWindow ||
        !row->fSubmenu)
      return;
    fHoverState = kOpen;
    submenu = row->fSubmenu;
    // Set before Show is queued, because Show returns unless the parent names this submenu as
    // open.
    fOpenSubmenu = submenu;
    owner = fOwner;
    float scale = fWindow->PixelScale();
    // Beside the menu at the row's height. The row's frame is in window pixels, so with a menu top
    // of 50, a row top of 40 and a scale of 2 the submenu starts at 70.
    at = PPoint(fShownFrame.right, fShownFrame.top + row->Frame().top / scale);
  }
  std::shared_ptr<Token> token = submenu->fToken;
  {
    std::lock_guard<std::recursive_mutex> guard(submenu->fMutex);
    submenu->fChosen = nullptr;
    submenu->fOwner = owner;
    submenu->fPosition = at;
  }
  owner->RunOnMainThread(
      [submenu, token, at, owner] {
        std::lock_guard<std::mutex> guard(token->mutex);
        if (token->alive) submenu->Show(at, owner);
      },
      false);
}

// Unlike Close this keeps the menu's own window; the new serial also stops an opening that is
// still delayed.
void UIPopupMenu::CloseOpenSubmenu() {
  UIPopupMenu* submenu;
  {
    std::lock_guard<std::recursive_mutex> guard(fMutex);
    submenu = fOpenSubmenu;
    fOpenSubmenu = nullptr;
    fPendingRow = nullptr;
    fPendingSerial++;
    fHoverState = kIdle;
  }
  if (submenu) submenu->Close();
}

// --- UIMenu through the in-app menu ---

namespace {

void FillFromNative(UIPopupMenu* target, UINativeMenu* native) {
  for (int32_t i = 0; native && i < native->Count(); i++) {
    const UINativeMenuEntry* entry = native->EntryAt(i);
    if (entry->separator) {
      target->AddSeparator();
      continue;
    }
    // Display texts double "&" so a native menu shows one; here it is text.
    PString label;
    const char* text = entry->text.Text();
    for (size_t k = 0; text && text[k]; k++) {
      // "Cut && Paste" becomes "Cut & Paste"; a single ampersand is kept. Looking one past k stays
      // within the string, as its end is a zero byte.
      if (text[k] == '&' && text[k + 1] == '&') k++;
      if (text[k] == '\t') {
        label.AppendText("    ");
        continue;
      }
      label.AppendChar(text[k]);
    }
    UIPopupMenuItem* row;
    if (entry->submenu) {
      auto* submenu = new UIPopupMenu(true);
      FillFromNative(submenu, entry->submenu);
      row = target->AddItem(label.Text(), submenu);
    } else {
      // The command id travels as the row's data; ShowMenuInApp reads it back as the answer.
      row = new UIPopupMenuItem(label.Text(), PDataItem(entry->id));
      target->AddRow(row);
    }
    if ((entry->state & UINativeMenuEntry::kDisabled) == UINativeMenuEntry::kDisabled)
      row->SetEnabled(false);
    if (entry->state & UINativeMenuEntry::kChecked) row->SetMarked(true);
  }
}

}  // namespace

// Blocks until the choice is made and returns its command id. 0 means dismissed or not shown: no
// window or menu, a window no longer alive, or a call on the main thread.
int32_t ShowMenuInApp(UIWindowBase* window, PPoint point, UIMenu* menu, void* extra) {
  if (!window || !menu || !window->IsAlive()) return 0;
  // The main thread shows the menu window: waiting there would never end.
  if (CurrentThreadId() == UIMainThreadId()) return 0;
  auto* popup = new UIPopupMenu(true);
  FillFromNative(popup, menu->NativeMenu());
  // Shared with the menu's thread, which may still be inside Release when
  // this thread wakes and leaves.
  struct Answer {
    std::atomic<int32_t> command{0};
    PSemaphore done;
  };
  auto answer = std::make_shared<Answer>();
  popup->Go(point, window, [answer](UIPopupMenuItem* row) {
    if (row) answer->command = row->Data().Int32();
    answer->done.Release();
  });
  // The window draws and its views change meanwhile: let go of the view
  // lock while waiting.
  int32_t held = 0;
  // The lock may be held several times over; each level is released, counted and taken again after
  // the wait.
  while (window->Locker().IsLockedByCaller()) {
    window->Locker().Unlock();
    held++;
  }
  answer->done.Acquire();
  for (int32_t i = 0; i < held; i++) window->Locker().Lock();
  // WaitForChoice is done with the menu once it calls the completion, so the menu can go now.
  delete popup;
  return answer->command.load();
}
