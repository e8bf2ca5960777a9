#include <string>
#include <vector>

#include "filemanager/app/Application.h"
#include "filemanager/browser/BrowserWindow.h"
#include "filemanager/browser/BrowserWindowParts.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/SizeText.h"
#include "filemanager/operations/FolderListing.h"
#include "filemanager/operations/FolderReading.h"
#include "framework/support/FourCC.h"
#include "graphics/raster/ColorRoles.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIPanels.h"
#include "ui/window/UIWindowBase.h"

using browser_window::IconButton;
using browser_window::IsNetworkPath;
using browser_window::IsRoot;
using browser_window::kMaxLength;
using browser_window::LineHeight;

UIView* BrowserWindow::BuildNavigationBar(TabInfo* tab) {
  auto* bar = new UIView(1, "navigation", 0, 0);
  bar->SetFlags(bar->Flags() | kViewCollapsesWhenHidden);
  bar->SetSpacing(0);
  tab->navigation_bar = bar;
  BuildNavigationButtons(tab);
  return bar;
}

void BrowserWindow::BuildNavigationButtons(TabInfo* tab) {
  UIView* bar = tab->navigation_bar;
  TabState* state = StateOf(tab);
  if (!bar || !state) return;
  UIWindowAutoLock lock(bar->Window(), true);
  const bool color_icons = environment_.settings && environment_.settings->use_color_icons;
  bar->RemoveAllChildren(false, true);
  state->components.clear();
  state->back = IconButton("<", FrameworkTag("<lft"), "Back to previous folder", 1.0f,
                           kRoleBackButton, color_icons, true);
  state->back->click_function = [this, tab](UIButton*) { GoBack(tab); };
  state->back->SetEnabled(tab->history.CountItems() > 0);
  state->parent = IconButton("^", FrameworkTag("^up!"), "Open parent folder (Ctrl-Up)", 1.0f,
                             kRoleParentFolderButton, color_icons, true);
  state->parent->click_function = [this, tab](UIButton*) {
    if (!IsRoot(tab->path)) NavigateTab(tab, tab->path.ParentPath(), true);
  };
  bool parent_ok = !IsRoot(tab->path);
  if (parent_ok && IsNetworkPath(tab->path))
    parent_ok = CanListFolder(tab->path.ParentPath().Text()) == kOk;
  state->parent->SetEnabled(parent_ok);
  bar->AddChildren({state->back, state->parent});

  // Components after "/" (the root itself is the first one).
  std::vector<PString> parts;
  std::vector<PString> paths;
  const char* text = tab->path.Text();
  PString so_far;
  if (text[0] == '/' && text[1] != '/') {
    parts.emplace_back("/");
    paths.emplace_back("/");
    so_far = "";
  }
  const bool network = IsNetworkPath(tab->path);
  std::string piece;
  for (const char* p = text;; p++) {
    if (*p == '/' || *p == '\\' || *p == 0) {
      if (!piece.empty()) {
        PString label(piece.c_str());
        if (network && parts.empty()) {
          label = PString("//") + label;
          so_far = label;
        } else {
          so_far = so_far + "/" + piece.c_str();
        }
        parts.push_back(PString(piece.c_str()));
        if (network && parts.size() == 1) parts.back() = label;
        paths.push_back(so_far);
      }
      piece.clear();
      if (*p == 0) break;
    } else {
      piece += *p;
    }
  }
  for (size_t i = 0; i < parts.size(); i++) {
    UIButton* button =
        UIButton::UIButtonWithFunction(EscapeRichText(parts[i].Text()).Text(), [](UIButton*) {});
    button->SetRoundedStyle(kRoleSvgButtonHover, 0);
    button->SetPadding(-1, 0);
    button->SetHelpString(PString("[b]") + EscapeRichText(parts[i].Text()) +
                          "[/b]\n\n[b]Click[/b] to open folder.\n[b]Right-click[/b] for menu.");
    const PString target = paths[i];
    button->click_function = [this, tab, target](UIButton* b) {
      if (b->LastButtons() == 1)
        NavigateTab(tab, target, true);
      else
        ShowSiblingMenu(tab, target, b);
    };
    button->ComputePreferredSize();
    float w = 0, h = 0;
    button->GetPreferredSize(&w, &h);
    // A button's width follows its text; a path's components give way
    // instead, or a deep folder would widen the window past the screen.
    button->ClearSizeRules();
    button->FixHeightToPreferred();
    button->SetFlags(button->Flags() & ~kViewMinWidthFollowsContent);
    button->SetSizeLimits(1, w, h, h, 0, 0);
    bar->AddChild(button);
    state->components.push_back(button);
    if (i + 1 < parts.size()) {
      auto* arrow = new UIButton(">", nullptr, nullptr);
      arrow->SetStaticIcon(FrameworkTag("arr>"), LineHeight() * 0.6f, 1.0f, kLabelColor);
      bar->AddChild(arrow);
    }
  }
  auto* spacer = new UIView(0, 1, kMaxLength, 1, 1, 1, 0);
  bar->AddChild(spacer);
  state->status = UILabel::UILabelPlain("", true);
  state->status->SetSizeLimits(32, kMaxLength, -1, -1, 0, 0.5f);
  bar->AddChild(state->status);
  UpdateStatusCounts(tab);
  UIButton* refresh = IconButton("X", FrameworkTag("refr"), "Refresh file list", 0.6f,
                                 kRoleRefreshButton, color_icons, true);
  refresh->click_function = [this, tab](UIButton*) { RefreshTab(tab, true, true); };
  UIButton* hide = IconButton("X", FrameworkTag("clos"),
                              "Hide path selector\nShow it again in the 'columns presets' menu.",
                              1.0f, kRoleHidePathSelectorButton, color_icons, true);
  hide->click_function = [tab](UIButton*) { ShowPathSelector(tab, false); };
  bar->AddChildren({refresh, hide});
  bar->InvalidateLayout();
}

PString BrowserWindow::StatusText(int32_t files, int32_t folders, uint64_t total,
                                  const FileHeader* size_header) {
  PString text;
  if (files > 0 && folders > 0)
    text = FormatString("%d ['file']+ %d ['fold']= ", files, folders);
  else if (files > 0)
    text = FormatString("%d ['file']= ", files);
  else if (folders > 0)
    text = FormatString("%d ['fold']= ", folders);
  else
    return PString();
  // The Size column's display settings, else the global ones.
  if (size_header)
    text.Append(FormatFileSize(total, size_header->size_format, size_header->use_commas,
                               size_header->bytes_suffix));
  else
    text.Append(FormatFileSize(total, 0, kUseGlobalSetting, kUseGlobalSetting));
  return text;
}

void BrowserWindow::UpdateStatusCounts(TabInfo* tab) {
  TabState* state = StateOf(tab);
  if (!state || !state->status) return;
  // Sums of sizes not read yet would be wrong: none is shown meanwhile.
  if (state->listing && state->listing->StatusPending()) {
    state->status->SetString(PString(), true);
    return;
  }
  int32_t files = 0, folders = 0;
  uint64_t total = 0;
  auto count = [&](const FileEntry* entry) {
    uint64_t size = entry->size;
    if (entry->flags & (kEntryFolder | kEntryDrive)) {
      folders++;
      if (size == kSizeNotCounted || size == kSizeNotApplicable) return;
      size &= ~kSizeCachedBit;
    } else {
      files++;
    }
    total += size;
  };
  int32_t selected = 0;
  for (int32_t i = 0; i < tab->shown.CountItems(); i++) {
    const FileEntry* entry = tab->shown.ItemAt(i);
    if (entry->flags & FileRowList::kRowSelected) {
      selected++;
      count(entry);
    }
  }
  if (selected == 0)
    for (int32_t i = 0; i < tab->shown.CountItems(); i++) count(tab->shown.ItemAt(i));
  state->status->SetColor(selected ? kSelectionActiveColor : kLabelColor);
  state->status->SetString(
      StatusText(files, folders, total, tab->settings.headers.FindSizeHeader()), true);
}
