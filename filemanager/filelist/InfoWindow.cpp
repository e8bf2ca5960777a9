#include "filemanager/filelist/InfoWindow.h"

#include <algorithm>

#include "filemanager/app/TabSet.h"
#include "filemanager/filelist/FileListServices.h"
#include "filemanager/filelist/UIEditorPanel.h"
#include "filemanager/filelist/detail/VolumeProperties.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileRecord.h"
#include "framework/app/PMessage.h"
#include "ui/color/ColorThemes.h"
#include "ui/controls/UIListView.h"
#include "ui/controls/UITabView.h"
#include "ui/window/UIDialogWindow.h"
#include "ui/window/UIEvents.h"
#include "ui/window/UISDLWindow.h"
#include "ui/window/UIWindowBase.h"
#include "ui/window/UIWindowServices.h"

namespace {


UITabView* PagesOf(UIView* view) {
  auto* properties = dynamic_cast<UIPropertiesView*>(view);
  if (properties) return properties->Pages();
  for (int32_t i = 0; view && i < view->CountChildren(); i++)
    if (auto* pages = dynamic_cast<UITabView*>(view->ChildAt(i))) return pages;
  return nullptr;
}

// Escape closes the info window, as its close button does, and hands the
// keyboard back to the browser window it belongs to. The info window's
// looper thread.
bool CloseOnEscape(void* data, PMessage* message) {
  if (message->GetInt32("key") != kKeyEscape) return false;
  auto* window = static_cast<UIWindowBase*>(data);
  UIWindowBase* parent = window->ParentWindow();
  if (parent && IsLiveWindow(parent)) parent->Raise();
  window->PostWhat(PLooper::kQuitRequest);
  return true;
}

}  // namespace

int32_t InfoWindowFlags(bool keep_on_top, bool no_activate) {
  // Sized to its content, but never past the screen's work area: a file
  // with many metadata items would otherwise open taller than the screen,
  // its lower part out of reach; its pages scroll instead.
  constexpr int32_t kInfoWindowFlags =
      UIWindowBase::kWindowUnreadBit0 | UIWindowBase::kWindowUnreadBit1 |
      UIWindowBase::kWindowResizable | UIWindowBase::kWindowFitsDisplay;
  return kInfoWindowFlags | (keep_on_top ? UIWindowBase::kWindowOnTop : 0) |
         (no_activate ? UIWindowBase::kWindowNoActivation : 0);
}

FileRefList CollectSelection(UIListView* list) {
  FileRefList items;
  if (!list) return items;
  for (int32_t i = 0; i < list->CountItems(); i++) {
    auto* row = dynamic_cast<UIEditorPanel*>(list->ItemAt(i));
    if (!row || !row->IsSelected() || !row->Entry()) continue;
    FileEntry* entry = row->Entry();
    PString path;
    if (entry->flags & (kEntryDrive | kEntryPlace)) {
      path = entry->PathAfterName();
      if (path.Length() == 0 && entry->extra_path) path = entry->extra_path;
    }
    if (path.Length() == 0) path = EntryPath(*entry);
    items.push_back(FileRef{path, entry});
  }
  return items;
}

UIWindowBase* ShowInfoWindow(UIWindowBase* browser, PPoint position, const char* title,
                             UIView* content, bool keep_on_top, bool no_activate) {
  UIWindowBase* window = CreateDialogWindow(
      PRect(position.x, position.y, position.x + 300, position.y + 200), "fileinfo", title,
      kInfoWindowKind, InfoWindowFlags(keep_on_top, no_activate), browser);
  if (!window) {
    delete content;
    return nullptr;
  }
  // The panel fills a window of its own: its close button closes that window.
  // One flat colour of the theme behind every label: a gradient towards
  // white left the theme's light label colour on a near-white ground.
  UIView* panel = window->MakePanelLayer(true, content, title, true, 0, false,
                                         kRoleWindowBackground, 0, 0, 0, 0);
  float w = 0, h = 0;
  {
    UIWindowAutoLock lock(window, false);
    panel->UpdateSizeLimits();
    panel->GetPreferredSize(&w, &h);
  }
  window->SetRootView(panel, false, true, false);
  window->SetParentWindow(browser);
  window->AddFilter(kKeyDownMessage, &CloseOnEscape, window);
  window->ResizeTo(w, h, false);
  window->MoveTo(position);
  window->Start();
  // Raising takes the focus on most desktops: a window asked not to take
  // activation stays where it opened.
  if (!no_activate) window->Raise();
  return window;
}

bool OpenInfo(UIWindowBase* browser, const PropertiesInput& input, InfoWindowState& state,
              bool auto_update, bool keep_on_top) {
  PString title;
  const bool drives = input.tab && input.tab->path == "#drives";
  UIView* view = drives ? ShowVolumeProperties(input, &title) : ShowProperties(input, &title);
  if (!view) return false;
  auto live = [&state](UIWindowBase* w) {
    return w && (state.is_live ? state.is_live(w) : IsLiveWindow(w));
  };
  if (auto_update && live(state.window)) {
    UIWindowAutoLock lock(state.window, true);
    UIView* root = state.window->RootView();
    UIView* old = nullptr;
    for (int32_t i = root ? root->CountChildren() - 1 : -1; i >= 0 && !old; i--)
      if (root->ChildAt(i) == state.view) old = state.view;
    if (!old && root && root->CountChildren() > 0) old = root->ChildAt(root->CountChildren() - 1);
    if (root && old) {
      UITabView* before = PagesOf(old);
      UITabView* after = PagesOf(view);
      if (before && after && before->Selected() < after->CountTabs())
        after->SelectTab(before->Selected());
      if (root->ReplaceChild(old, view, true) == 0) {
        delete old;
        state.view = view;
        return true;
      }
    }
  }
  UIWindowBase* window =
      ShowInfoWindow(browser, state.position, title.Text(), view, keep_on_top, true);
  if (!window) return false;
  state.window = window;
  state.view = view;
  state.windows.push_back(window);
  return true;
}

bool SetInfoWindowsOnTop(InfoWindowState& state, bool on, bool keep_on_top) {
  auto live = [&state](UIWindowBase* w) {
    return w && (state.is_live ? state.is_live(w) : IsLiveWindow(w));
  };
  state.windows.erase(std::remove_if(state.windows.begin(), state.windows.end(),
                                     [&](UIWindowBase* w) { return !live(w); }),
                      state.windows.end());
  for (UIWindowBase* window : state.windows) {
    if (!on)
      window->SetAlwaysOnTop(false);
    else if (keep_on_top)
      window->SetAlwaysOnTop(true);
  }
  return on && !state.windows.empty();
}
