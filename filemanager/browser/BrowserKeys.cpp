// The keys of a browser window: fixed commands and the type-ahead.

#include <algorithm>
#include <cstring>

#include "filemanager/app/Application.h"
#include "filemanager/browser/BrowserCommands.h"
#include "filemanager/browser/BrowserWindow.h"
#include "filemanager/browser/detail/FileRowList.h"
#include "filemanager/browser/detail/UITabBar.h"
#include "filemanager/filelist/UIListHeader.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FolderStore.h"
#include "filemanager/operations/FileOperations.h"
#include "framework/storage/PFile.h"
#include "ui/controls/UIPanels.h"
#include "ui/window/UINoticeKeys.h"
#include "ui/window/UIWindowBase.h"
#include "ui/window/UIWindowServices.h"

namespace {

// The typing timer is added, restarted and removed under this one id, so all three calls must keep
// using the same tag.
constexpr int32_t kTypeTimer = int32_t(FrameworkTag("type"));
constexpr int32_t kKeyLineFeed = 10;
// The function keys are reached by counting up from kKeyF1, which relies on their codes being
// consecutive.
constexpr int32_t kKeyF10 = kKeyF1 + 9;
constexpr int32_t kKeyF11 = kKeyF1 + 10;
constexpr int32_t kKeyF2 = kKeyF1 + 1;
constexpr int64_t kTypeAheadNoticeFade = 1000000;
// The Name column's filter: "Contains" (2) and on (1).
constexpr uint8_t kFilterContainsOn = 3;

// An empty path counts as a root too, so the callers that go up a folder stay where they are
// instead of asking for the parent of nothing.
bool IsRootPath(const PString& path) {
  return path.Length() == 0 || strcmp(path.Text(), "/") == 0 || path.IsRootPath();
}

// The tab's selection cursor and anchor rows (-1 = none).
int32_t& Cursor(TabInfo* tab) {
  // A reference is returned, so assigning to Cursor(tab) or Anchor(tab) writes straight into the
  // selection stored in the tab.
  return tab->selection[0];
}
int32_t& Anchor(TabInfo* tab) {
  return tab->selection[1];
}

void SetRowSelected(FileRowList* rows, int32_t index, bool on) {
  rows->SetSelected(index, on);
}

// Both ends are included and may come in either order; rows outside the list are skipped. In a
// list of 10 rows, the range 12 to 7 sets rows 7, 8 and 9.
void SetRangeSelected(FileRowList* rows, int32_t a, int32_t b, bool on) {
  if (a > b) std::swap(a, b);
  for (int32_t i = std::max(a, 0); i <= b && i < rows->CountRows(); i++)
    SetRowSelected(rows, i, on);
}

void DeselectAll(FileRowList* rows) {
  for (int32_t i = 0; i < rows->CountRows(); i++)
    if (rows->RowAt(i)->flags & FileRowList::kRowSelected) SetRowSelected(rows, i, false);
}

// Scrolls the row into view: to the top (mode 1) or the bottom (2) when it
// is not wholly visible; to the middle with mode 0.
void Reveal(FileRowList* rows, int32_t index, int32_t mode) {
  rows->Reveal(index, mode);
}

void SelectionChanged(BrowserWindow* window, TabInfo* tab, FileRowList* rows) {
  rows->SelectionChanged();
  // A handler set on the list replaces the update of the status counts; from here one or the other
  // runs, not both.
  if (rows->selection_handler)
    rows->selection_handler();
  else
    window->UpdateStatusCounts(tab);
}

// Both results are -1 when nothing is selected and equal when exactly one row is. The cursor moves
// rely on these two signs instead of counting the selection.
void FirstAndLastSelected(FileRowList* rows, int32_t* first, int32_t* last) {
  *first = *last = -1;
  for (int32_t i = 0; i < rows->CountRows(); i++) {
    if (!(rows->RowAt(i)->flags & FileRowList::kRowSelected)) continue;
    if (*first < 0) *first = i;
    *last = i;
  }
}

// Steps 2 and 3 of the cursor rules: a lone selection moves the cursor to
// it; without Shift there is no anchor.
void PrepareCursor(TabInfo* tab, int32_t first, int32_t last, bool shift) {
  if (Cursor(tab) < 0 || first == last) Cursor(tab) = Anchor(tab) = first;
  // A Shift move needs a fixed end to grow from, so a missing anchor is placed on the cursor
  // before the cursor moves. With rows 3 and 6 selected, the cursor on 6 and no anchor, the anchor
  // becomes 6.
  if (!shift)
    Anchor(tab) = -1;
  else if (Anchor(tab) < 0)
    Anchor(tab) = Cursor(tab);
}

void MoveOneRow(BrowserWindow* window, TabInfo* tab, FileRowList* rows, bool up, bool shift) {
  const int32_t n = rows->CountRows();
  if (n == 0) return;
  int32_t first, last;
  FirstAndLastSelected(rows, &first, &last);
  // With no selection there is no place to move from, so either arrow selects the first row and
  // makes it both cursor and anchor.
  if (first < 0) {
    SetRowSelected(rows, 0, true);
    Cursor(tab) = Anchor(tab) = 0;
    Reveal(rows, 0, 1);
    SelectionChanged(window, tab, rows);
    return;
  }
  PrepareCursor(tab, first, last, shift);
  const int32_t old = Cursor(tab);
  // At the end of the list the key leaves the selection as it is, even when several rows are
  // selected.
  if (up ? old <= 0 : old >= n - 1) return;
  const int32_t now = up ? old - 1 : old + 1;
  Cursor(tab) = now;
  // Without Shift the new row replaces the selection. With Shift, a step away from the anchor adds
  // the new row and a step back towards it drops the old one. With anchor and cursor on 5,
  // Shift+Down selects 6; Shift+Up then finds 5 < 5 false and deselects 6, leaving row 5.
  if (!shift) {
    DeselectAll(rows);
    SetRowSelected(rows, now, true);
  } else if (up ? now < Anchor(tab) : Anchor(tab) < now) {
    SetRowSelected(rows, now, true);
  } else {
    SetRowSelected(rows, old, false);
  }
  Reveal(rows, now, up ? 1 : 2);
  SelectionChanged(window, tab, rows);
}

void MoveOnePage(BrowserWindow* window, TabInfo* tab, FileRowList* rows, bool up, bool shift,
                 bool ctrl) {
  const int32_t n = rows->CountRows();
  if (n == 0) return;
  int32_t in_view_first = 0, in_view_count = 0;
  rows->RowsInView(&in_view_first, &in_view_count);
  const int32_t first_visible = std::max(0, in_view_first);
  // A last row that is cut off at the bottom edge does not count as seen, so it becomes the target
  // of the next page instead of being skipped. The larger-than-first test keeps the value from
  // dropping below the first visible row.
  int32_t last_whole = std::max(first_visible, in_view_first + in_view_count - 1);
  if (last_whole > first_visible && !rows->IsRowFullyVisible(last_whole)) last_whole--;
  int32_t first, last;
  FirstAndLastSelected(rows, &first, &last);
  if (first < 0) {
    // With nothing selected, a plain page key starts at the edge of the view it points to, and
    // Ctrl starts at that end of the whole list.
    const int32_t row = up ? (ctrl ? 0 : first_visible) : (ctrl ? n - 1 : last_whole);
    SetRowSelected(rows, row, true);
    Cursor(tab) = Anchor(tab) = row;
    Reveal(rows, row, up ? 1 : 2);
    SelectionChanged(window, tab, rows);
    return;
  }
  PrepareCursor(tab, first, last, shift);
  const int32_t old = Cursor(tab);
  if (up ? old <= 0 : old >= n - 1) return;
  // The step is one less than the rows wholly in view, so one row stays as context between pages.
  // With rows 10 to 19 in view the step is 9, and a cursor on 10 goes to 19. The minimum of 1
  // keeps the key moving in a very low window.
  const int32_t page = std::max(1, last_whole - first_visible);
  // Clamping turns a page that would pass the end into a move to the first or last row.
  const int32_t now = std::clamp(old + (up ? -page : page), 0, n - 1);
  Cursor(tab) = now;
  if (!shift) {
    DeselectAll(rows);
    SetRowSelected(rows, now, true);
  } else if (up) {
    // Beyond the anchor the selection grows as far as the new cursor; otherwise it shrinks by the
    // rows the cursor has left. With the anchor on 5, the cursor on 20 and a step of 9, Page Up
    // gives 11 and deselects 12 to 20, so 5 to 11 remain.
    if (now < Anchor(tab))
      SetRangeSelected(rows, now, Anchor(tab), true);
    else
      SetRangeSelected(rows, now + 1, old, false);
  } else {
    // The same rule downwards. With the anchor on 20, the cursor on 5 and a step of 9, the cursor
    // lands on 14 and rows 5 to 13 are deselected, which leaves 14 to 20.
    if (Anchor(tab) < now)
      SetRangeSelected(rows, old, now, true);
    else
      SetRangeSelected(rows, old, now - 1, false);
  }
  Reveal(rows, now, up ? 1 : 2);
  SelectionChanged(window, tab, rows);
}

// Finds the column by its kind, not its position, and falls back to the first header when there is
// no Name column. The caller tests the result before it sets a filter.
FileHeader* NameHeader(TabInfo* tab) {
  HeaderList& headers = tab->settings.headers;
  for (int32_t i = 0; i < headers.CountItems(); i++)
    if (headers.ItemAt(i)->info_kind == kHeaderName) return headers.ItemAt(i);
  return headers.ItemAt(0);
}

}  // namespace

// The entry whose name shares the longest start with the text (ASCII case
// ignored; the first of equals) becomes the only selected row.
void TypeAheadSearch(BrowserWindow* window, TabInfo* tab, const PString& text) {
  FileRowList* rows = window->RowsOf(tab);
  if (!rows || text.Length() == 0) return;
  UIWindowAutoLock lock(window->Window(), true);
  int32_t best = -1, best_length = 0;
  for (int32_t i = 0; i < rows->CountRows(); i++) {
    const int32_t length = text.CommonPrefixLength(PString(rows->RowAt(i)->name), false);
    // The strict comparison keeps the first of equals, and a row that shares nothing can't win.
    // Typing "dox" against "data", "docs" and "dog" gives lengths 1, 2 and 2, so "docs" is chosen.
    // If no row shares even one character, the old selection stays.
    if (length > best_length) {
      best = i;
      best_length = length;
    }
  }
  if (best < 0) return;
  rows->SelectOnly(best);
  Reveal(rows, best, 0);
}

// Every entry whose name contains the text (or matches it as a wildcard
// pattern when it holds '*' or '?') is selected; one selection notice.
void TypeAheadSelect(BrowserWindow* window, TabInfo* tab, const PString& text) {
  FileRowList* rows = window->RowsOf(tab);
  if (!rows) return;
  UIWindowAutoLock lock(window->Window(), true);
  DeselectAll(rows);
  const bool pattern = text.ContainsChar('*') || text.ContainsChar('?');
  int32_t first = -1;
  for (int32_t i = 0; i < rows->CountRows(); i++) {
    const PString name(rows->RowAt(i)->name);
    const bool match =
        pattern ? MatchWildcard(text.Text(), name.Text()) : name.ContainsCase(text, false);
    if (!match) continue;
    SetRowSelected(rows, i, true);
    if (first < 0) first = i;
  }
  // Told once after the loop, and also when nothing matched, because the rows deselected at the
  // start are a change as well.
  SelectionChanged(window, tab, rows);
  if (first >= 0) Reveal(rows, first, 0);
}

namespace {

void RemoveTypeAheadNotice(BrowserWindow* window, TypeAheadState& state) {
  auto* notice = static_cast<UIWindowBase::LayerRecord*>(state.notice);
  // The pointer is forgotten before anything else, so a second call finds nothing to remove.
  // HasLayer is asked because the window may have dropped the notice already.
  state.notice = nullptr;
  UIWindowBase* ui = window->Window();
  if (notice && ui && ui->HasLayer(notice)) ui->RemoveLayer(notice, true);
}

// Called for a command key, before the command runs. Clearing the typing flag makes the next
// character start a new text, with its mode chosen afresh.
void EndTypeAhead(BrowserWindow* window, TypeAheadState& state) {
  if (UIWindowBase* ui = window->Window())
    if (state.typing) ui->TimerService()->RemoveId(kTypeTimer);
  state.typing = false;
  RemoveTypeAheadNotice(window, state);
}

void TypeAheadKey(BrowserWindow* window, TypeAheadState& state, TabInfo* tab, int32_t key,
                  int32_t modifiers, int32_t character, const char* mappedchar) {
  UIWindowBase* ui = window->Window();
  FileRowList* rows = window->RowsOf(tab);
  if (!state.typing) {
    // A run starts with a real character and needs both a list and a window; Backspace can shorten
    // a text but not begin one.
    if (character <= 0 || key == kKeyBackspace || !rows || !ui) return;
    UIListHeader* header = rows->Header();
    if (!header) return;
    state.typing = true;
    // The Shift keys held with the first character settle the mode for the whole run. Later keys
    // don't change it, so capitals can be typed without switching modes.
    state.filter = (modifiers & kModRightShift) != 0;
    state.select = (modifiers & kModLeftShift) != 0;
    state.text = mappedchar;
    const PRect frame = header->Frame();
    // The notice hangs from the middle of the list header's lower edge, and the point is kept so
    // that it stays there for the whole run.
    state.point = PPoint(frame.left + frame.Width() / 2, frame.bottom);
    std::weak_ptr<BrowserWindow*> alive = window->Alive();
    // The timer thread only ends the typing; the looper removes the notice.
    ui->TimerService()->AddTimer(
        [window, state = &state, alive, ui](int32_t) {
          // The state lies inside the window object, so it may be touched only after the weak
          // pointer shows that the window still exists. The typing flag is tested too, because a
          // command key may have ended the run between the timer and this call.
          ui->RunLambda([window, state, alive] {
            if (auto held = alive.lock(); held && *held && state->typing) {
              state->typing = false;
              RemoveTypeAheadNotice(window, *state);
            }
          });
          return false;
        },
        kTypeTimer, uint64_t(state.timeout), 0, 1, false);
  } else {
    if (character <= 0 && key != kKeyBackspace) return;
    if (key == kKeyBackspace) {
      PString& text = state.text;
      // Cut one whole UTF-8 character.
      int32_t end = text.Length();
      while (end > 0 && (uint8_t(text.Text()[end - 1]) & 0xC0) == 0x80) end--;
      // The loop has stepped back over the continuation bytes; this drops the character's first
      // byte. "aé" is three bytes long: the loop moves the end from 3 to 2 and this line to 1,
      // which leaves "a". An empty text stays empty.
      if (end > 0) end--;
      text.SetToLength(PString(text).Text(), end);
    } else {
      state.text.AppendText(mappedchar);
    }
    // Each accepted key starts the waiting time again, so the run ends after a pause and not at a
    // fixed time after the first key.
    if (ui) ui->TimerService()->RestartId(kTypeTimer);
  }
  const bool filter = state.filter, select = state.select;
  const char* mode = filter && select ? " (filter+select)"
                     : filter         ? " (filter)"
                     : select         ? " (select)"
                                      : " (search)";
  // The previous notice goes first, because the state can remember just one layer and the older
  // one could no longer be removed.
  RemoveTypeAheadNotice(window, state);
  if (ui)
    state.notice =
        ui->ShowIconNotice(state.point, 1, state.text + mode, -1, true, kTypeAheadNoticeFade);
  if (filter) {
    if (FileHeader* name = NameHeader(tab)) {
      name->filter_flags = kFilterContainsOn;
      name->filter_text = state.text;
      window->RefreshTab(tab, false, false);
    }
  } else if (select) {
    TypeAheadSelect(window, tab, state.text);
  } else {
    TypeAheadSearch(window, tab, state.text);
  }
}

// Flips the process-wide logging switch and tells where the log goes.
void SwitchLogging(BrowserWindow* window, BrowserCommandHost* host) {
  if (!host) return;
  const bool on = !host->Logging();
  host->SetLogging(on);
  const PString log = host->Operations()->LogPath();
  window->ShowInfoText(on ? (PString("Logging enabled into file:\n") + log).Text()
                          : "Logging disabled");
}

}  // namespace

void BrowserWindow::HandleKey(int32_t key, int32_t modifiers, int32_t character,
                              const char* mappedchar) {
  // The text of the key is needed by the type-ahead, so a key event without one is dropped before
  // anything changes.
  if (!mappedchar) return;
  TabInfo* tab = CurrentTab();
  // Keys act on rows whose status is in (a sort, a filter, a command).
  if (tab) CompleteStatus(tab);
  const bool ctrl = (modifiers & kModCtrl) != 0, alt = (modifiers & kModAlt) != 0;
  const bool shift = (modifiers & kModShift) != 0;
  // Splits commands from typing. Shift alone does not make a command, since it types capitals and
  // picks the type-ahead mode; keys without a character, such as the function keys, do.
  const bool command = ctrl || alt || key == kKeyTab || key == kKeyLineFeed || key == kKeyReturn ||
                       (character == 0 && key != kKeyBackspace) ||
                       (key >= kKeyEscape && key <= kKeyDown);
  if (!command) {
    // Backspace outside typing goes up a folder, as in other file managers.
    if (key == kKeyBackspace && !typeahead_.typing && tab && RowsOf(tab) && KeyOf(tab) == tab) {
      if (!IsRootPath(tab->path)) NavigateTab(tab, tab->path.ParentPath(), true);
      return;
    }
    if (tab) TypeAheadKey(this, typeahead_, tab, key, modifiers, character, mappedchar);
    return;
  }
  // Done before the command so that no timer or notice of an old text is left behind when the
  // command switches, closes or moves the tab.
  EndTypeAhead(this, typeahead_);
  FileRowList* rows = RowsOf(tab);
  BrowserCommandHost* host = CommandHost();
  // "list" means a tab with rows to act on; "folder_tab" also demands that the tab is its own key,
  // as going up and creating a folder need a real folder.
  const bool list = tab && rows;
  const bool folder_tab = list && KeyOf(tab) == tab;
  switch (key) {
    case kKeyTab:
      if (!tab_bar_) return;
      if (shift)
        tab_bar_->SelectPreviousTab();
      else
        tab_bar_->SelectNextTab();
      return;
    case kKeyEscape:
      if (window_) window_->RemoveTopLayer(true);
      return;
    case kKeyUp:
    case kKeyDown:
      if (!list) return;
      if (ctrl && key == kKeyUp) {
        if (!IsRootPath(tab->path) && folder_tab) NavigateTab(tab, tab->path.ParentPath(), true);
        return;
      }
      if (ctrl) {
        // Ctrl+Down: the tab moves to a window of its own.
        if (tab_set_.tabs.CountItems() < 2 || !host) return;
        const PRect frame = WindowFrame();
        if (TabInfo* moved = TakeTab(tab)) host->NewWindowWithTab(moved, frame);
        return;
      }
      MoveOneRow(this, tab, rows, key == kKeyUp, shift);
      return;
    case kKeyPageUp:
    case kKeyPageDown:
      if (list) MoveOnePage(this, tab, rows, key == kKeyPageUp, shift, ctrl);
      return;
    case kKeyLeft:
      if (alt && tab_bar_)
        tab_bar_->SelectPreviousTab();
      else if (ctrl && list)
        GoBack(tab);
      return;
    case kKeyRight:
      if (alt && tab_bar_) tab_bar_->SelectNextTab();
      return;
    case kKeyReturn:
    case kKeyLineFeed:
      // A question on top of the window is answered first.
      if (!ctrl && !alt && window_ && PressNoticeDefault(window_)) return;
      if (list) OpenSelection(tab, modifiers);
      return;
    case kKeyDelete:
      if (list) MoveSelectionToTrash(this, tab);
      return;
    case kKeyBackspace:
      // The modifier test makes sure that a plain Backspace can't send files to the trash.
      if ((ctrl || alt) && list) MoveSelectionToTrash(this, tab);
      return;
    case kKeyF2:
      // In-place rename of the one selected row, where the name editor exists.
      if (list && start_rename_ && rows->CountSelected() == 1) {
        std::vector<FileEntry*> entries;
        CollectSelectedEntries(this, tab, &entries);
        if (!entries.empty()) start_rename_(tab, entries.front());
      }
      return;
    case kKeyF10:
      if (ctrl && alt) {
        SwitchLogging(this, host);
        return;
      }
      // The message goes up before the saving begins.
      ShowInfoText("Saving all folder caches...");
      if (Store()) Store()->SaveAll();
      return;
    case kKeyF11:
      // Ctrl+Alt+F10 is the X server's switch to a text console: it never
      // arrives here. Ctrl+Shift+F11 switches logging where X passes it on.
      if (ctrl && shift && !alt) SwitchLogging(this, host);
      return;
    default:
      break;
  }
  // The letters below are Ctrl commands, so Alt with a letter ends here. They are compared as key
  // codes in capitals, with or without Shift, which is why Shift is tested apart.
  if (!ctrl) return;
  switch (key) {
    case 'W':
      if (shift) {
        if (host && window_) {
          UIWindowBase* ui = window_;
          // The answer only posts a quit request, so the window closes through its own message
          // loop and not from inside the dialog's callback.
          host->AskOK(ui, "Close window?",
                      "Are you sure you want to close this window with multiple tabs?",
                      [ui] { ui->PostWhat(PLooper::kQuitRequest); });
        }
      } else if (tab && tab_bar_) {
        const int32_t index = tab_bar_->CurrentIndex();
        void* key_of_tab = tab_bar_->TabAt(index);
        CloseTab(index, key_of_tab, true);
      }
      return;
    case 'Q':
      if (!host) return;
      if (shift)
        host->QuitApplication();
      else
        host->AskOK(window_, "Quit Quorl?",
                    "Are you sure you want to close all windows? The windows will be restored "
                    "next time.",
                    [host] { host->QuitApplication(); });
      return;
    case 'O':
      if (!host) return;
      // Ctrl+O opens the drives in a new window. Ctrl+Shift+O moves the current tab there instead,
      // provided that another tab stays behind.
      if (!shift) {
        host->OpenWindowAt(PString("#drives"), NextWindowFrame(this));
      } else if (tab && tab_set_.tabs.CountItems() > 1) {
        const PRect frame = NextWindowFrame(this);
        if (TabInfo* moved = TakeTab(tab)) host->NewWindowWithTab(moved, frame);
      }
      return;
    case 'N':
      if (folder_tab) CreateNewFolder(tab);
      return;
    case 'A':
      if (list) SelectAllRows(this, tab, true);
      return;
    case 'D':
      if (list) SelectAllRows(this, tab, false);
      return;
    case 'C':
      if (list) CopySelection(this, tab);
      return;
    case 'X':
      if (list) CutSelection(this, tab);
      return;
    case 'V':
      if (list) PasteIntoTab(this, tab);
      return;
    case 'Z':
      // Undo and redo go by the window and not by the current list, so they need no tab.
      UndoOperation(this);
      return;
    case 'Y':
      RedoOperation(this);
      return;
    case 'L':
      if (list) LocateInTree(tab);
      return;
    case 'P':
      EnterPath(this);
      return;
    case 'I':
      if (list) GetInfo(this, tab);
      return;
    case 'F':
      ShowFolderTree(!tree_.shown, true);
      return;
    case 'T':
      if (!list) return;
      if (shift)
        OpenSelectionInNewWindows(this, tab);
      else
        OpenSelectionInNewTabs(this, tab);
      return;
    default:
      return;
  }
}
