/*
 * Fills the bar above a file list with back and parent buttons, one button for each path
 * component, a status text, and refresh and hide buttons. BuildButtons throws the old contents
 * away and makes them anew from the tab's present path and history, then has UpdateStatusCounts
 * fill the new label. The views made for a tab are remembered in tabs_, and the count update and
 * the lookup methods at the end read them from there. Clicks go out through the host and the
 * listings; a secondary click on a component opens a menu of the folders and files beside it.
 */
#include "filemanager/browser/BrowserNavigationBar.h"

#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

#include "filemanager/app/TabSet.h"
#include "filemanager/browser/BrowserFilePanel.h"
#include "filemanager/browser/detail/BrowserShared.h"
#include "filemanager/filelist/ColumnPresets.h"
#include "filemanager/model/FileEntryArray.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/SizeText.h"
#include "filemanager/operations/Drives.h"
#include "filemanager/operations/FolderListing.h"
#include "filemanager/operations/FolderReading.h"
#include "framework/support/FourCC.h"
#include "graphics/raster/ColorRoles.h"
#include "graphics/text/PStyledText.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIPanels.h"
#include "ui/menu/UIMenu.h"
#include "ui/window/UIWindowBase.h"

using browser_window::IconButton;
using browser_window::IsNetworkPath;
using browser_window::IsRoot;
using browser_window::kMaxLength;
using browser_window::LineHeight;

UIView* BrowserNavigationBar::Build(TabInfo* tab) {
  auto* bar = new UIView(1, "navigation", 0, 0);
  bar->SetFlags(bar->Flags() | kViewCollapsesWhenHidden);
  bar->SetSpacing(0);
  // Must be set before BuildButtons, which takes the bar from the tab and does nothing without it.
  tab->navigation_bar = bar;
  BuildButtons(tab);
  return bar;
}

void BrowserNavigationBar::BuildButtons(TabInfo* tab) {
  UIView* bar = tab ? tab->navigation_bar : nullptr;
  // Checked before tabs_ is indexed, since indexing would create an entry for a tab that has no
  // panel.
  if (!bar || !listings_.HasPanel(tab)) return;
  TabViews* state = &tabs_[tab];
  UIWindowAutoLock lock(bar->Window(), true);
  const bool color_icons = host_.ColorIcons();
  bar->RemoveAllChildren(false, true);
  // The buttons these pointers name have just been removed from the bar, so the list must not
  // outlive them.
  state->components.clear();
  state->back = IconButton("<", FrameworkTag("<lft"), "Back to previous folder", 1.0f,
                           kRoleBackButton, color_icons, true);
  state->back->click_function = [this, tab](UIButton*) { host_.GoBackInTab(tab); };
  state->back->SetEnabled(tab->history.CountItems() > 0);
  state->parent = IconButton("^", FrameworkTag("^up!"), "Open parent folder (Ctrl-Up)", 1.0f,
                             kRoleParentFolderButton, color_icons, true);
  state->parent->click_function = [this, tab](UIButton*) {
    // Tested again at the click, because the button acts on the path the tab has then, not the one
    // it was built for.
    if (!IsRoot(tab->path)) host_.NavigateTabTo(tab, tab->path.ParentPath());
  };
  bool parent_ok = !IsRoot(tab->path);
  // The parent of a network folder may not be listable, so it is tried before the button is
  // enabled. Local paths skip this test.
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
  // The loop runs onto the closing zero byte so that the last piece is stored too. "/home/docs"
  // gives the labels "/", "home", "docs" and the paths "/", "/home", "/home/docs". For a network
  // path "//server/share" the first label and path are both "//server", followed by "share" with
  // "//server/share". Empty pieces from doubled separators are skipped.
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
    // The label is drawn as rich text, so a folder name containing markup characters has to be
    // escaped to appear as it is.
    UIButton* button =
        UIButton::UIButtonWithFunction(EscapeRichText(parts[i].Text()).Text(), [](UIButton*) {});
    button->SetRoundedStyle(kRoleSvgButtonHover, 0);
    button->SetPadding(-1, 0);
    button->SetHelpString(PString("[b]") + EscapeRichText(parts[i].Text()) +
                          "[/b]\n\n[b]Click[/b] to open folder.\n[b]Right-click[/b] for menu.");
    // Each button keeps its own copy of the path, since the list it comes from is gone when this
    // method returns.
    const PString target = paths[i];
    button->click_function = [this, tab, target](UIButton* b) {
      if (b->LastButtons() == 1)
        host_.NavigateTabTo(tab, target);
      else
        ShowSiblingMenu(tab, target, b);
    };
    // Measured before the size rules are cleared: the natural width becomes the upper limit, while
    // the lower one drops to 1.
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
    // An arrow stands between two components, so none follows the last.
    if (i + 1 < parts.size()) {
      auto* arrow = new UIButton(">", nullptr, nullptr);
      arrow->SetStaticIcon(FrameworkTag("arr>"), LineHeight() * 0.6f, 1.0f, kRoleLabel);
      bar->AddChild(arrow);
    }
  }
  // Takes up the free width, which pushes the status text and the last two buttons to the far end.
  auto* spacer = new UIView(0, 1, kMaxLength, 1, 1, 1, 0);
  bar->AddChild(spacer);
  state->status = UILabel::UILabelPlain("", true);
  state->status->SetSizeLimits(32, kMaxLength, -1, -1, 0, 0.5f);
  bar->AddChild(state->status);
  // The new label is empty until this call, which finds it through the entry in tabs_ and so must
  // come after the label is stored.
  UpdateStatusCounts(tab);
  UIButton* refresh = IconButton("X", FrameworkTag("refr"), "Refresh file list", 0.6f,
                                 kRoleRefreshButton, color_icons, true);
  refresh->click_function = [this, tab](UIButton*) { listings_.Refresh(tab, true, true); };
  UIButton* hide = IconButton("X", FrameworkTag("clos"),
                              "Hide path selector\nShow it again in the 'columns presets' menu.",
                              1.0f, kRoleHidePathSelectorButton, color_icons, true);
  hide->click_function = [tab](UIButton*) { ShowPathSelector(tab, false); };
  bar->AddChildren({refresh, hide});
  bar->InvalidateLayout();
}

// Three files and two folders give "3 ['file']+ 2 ['fold']= " followed by the size. A kind with no
// entries is left out, and with neither kind the text is empty, without a size.
PString BrowserNavigationBar::StatusText(int32_t files, int32_t folders, uint64_t total,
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

void BrowserNavigationBar::UpdateStatusCounts(TabInfo* tab) {
  auto it = tabs_.find(tab);
  if (it == tabs_.end() || !it->second.status) return;
  TabViews* state = &it->second;
  // Sums of sizes not read yet would be wrong: none is shown meanwhile.
  if (listings_.StatusPending(tab)) {
    state->status->SetString(PString(), true);
    return;
  }
  int32_t files = 0, folders = 0;
  uint64_t total = 0;
  auto count = [&](const FileEntry* entry) {
    uint64_t size = entry->size;
    // Drives count as folders. A folder whose size is unknown is still counted but adds nothing to
    // the total. The two special values are compared before the cached bit is masked off; left in,
    // that bit would be added to the sum as if it were bytes.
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
    if (listings_.EntrySelected(*entry)) {
      selected++;
      count(entry);
    }
  }
  // With no selection the counts cover all the shown entries. The colour set below tells the two
  // cases apart.
  if (selected == 0)
    for (int32_t i = 0; i < tab->shown.CountItems(); i++) count(tab->shown.ItemAt(i));
  state->status->SetColor(selected ? kRoleSelectionActive : kRoleLabel);
  state->status->SetString(
      StatusText(files, folders, total, tab->settings.headers.FindSizeHeader()), true);
}

status_t BrowserNavigationBar::SiblingEntries(const PString& path,
                                              std::vector<SiblingEntry>* out) const {
  out->clear();
  // A local root has no parent to list, so its neighbours are the drives and the network places.
  // The host's list of places is used if it has one; otherwise the network is enumerated here.
  if (IsRoot(path) && !IsNetworkPath(path)) {
    FileEntryArray drives;
    ReadDrives(&drives);
    for (int32_t i = 0; i < drives.CountItems(); i++)
      out->push_back({PString(drives[i].name), PString(drives[i].PathAfterName())});
    FileEntryArray places;
    if (!host_.ListNetworkPlaces(&places)) EnumerateNetwork(&places);
    // An entry with an empty target stands for a separator, and ShowSiblingMenu tests for just
    // that.
    if (places.CountItems() > 0) out->push_back({PString("-"), PString()});
    for (int32_t i = 0; i < places.CountItems(); i++) {
      const PString place(places[i].PathAfterName());
      out->push_back({place, place});
    }
    return kOk;
  }
  const PString parent = path.ParentPath();
  TList<PString> names;
  TArray<int32_t> flags;
  const status_t status = ListFolderNt(parent.Text(), &names, &flags);
  if (status != kOk) {
    // The listing hands over its names as separate objects that this method must delete, also
    // those that came before a failure.
    for (int32_t i = 0; i < names.CountItems(); i++) delete names.ItemAt(i);
    return status;
  }
  static const struct {
    int32_t flag;
    const char* text;
  } kQualifiers[] = {{kEntryHidden, "hidden"}, {kEntrySystem, "system"}, {kEntryLink, "link"}};
  for (int32_t i = 0; i < names.CountItems(); i++) {
    PString* name = names.ItemAt(i);
    // A name without a matching flag entry is treated as having no flags.
    const int32_t entry_flags = i < flags.CountItems() ? flags[i] : 0;
    if (*name != "." && *name != "..") {
      PString label = *name;
      PString marks;
      // Joins the marks with commas, so a hidden link named "data" is shown as "data (hidden,
      // link)". The target keeps the bare name.
      for (const auto& q : kQualifiers)
        if (entry_flags & q.flag) marks = marks.Length() ? marks + ", " + q.text : PString(q.text);
      if (marks.Length()) label = label + " (" + marks + ")";
      // A root already ends in a slash, so adding another would give "//home", which looks like a
      // network path.
      const PString target = IsRoot(parent) ? parent + *name : parent + "/" + *name;
      out->push_back({label, target});
    }
    delete name;
  }
  // Sorts by label without regard to case. The drives and places above return earlier and keep
  // their order, which holds the separator in its place.
  std::sort(out->begin(), out->end(), [](const SiblingEntry& a, const SiblingEntry& b) {
    return strcasecmp(a.label.Text(), b.label.Text()) < 0;
  });
  return kOk;
}

void BrowserNavigationBar::ShowSiblingMenu(TabInfo* tab, const PString& path, UIButton* button) {
  std::vector<SiblingEntry> entries;
  if (SiblingEntries(path, &entries) != kOk) {
    host_.ShowNavigationError("Error getting folder list!");
    return;
  }
  UIWindowBase* window = host_.NavigationWindow();
  if (entries.empty() || !window) return;
  UIMenu menu;
  PString chosen;
  for (const SiblingEntry& entry : entries) {
    if (entry.target.Length() == 0) {
      menu.AddSeparator();
      continue;
    }
    const PString target = entry.target;
    // The item writes its path into the local variable, which has to stay alive until Go returns;
    // nothing is opened while the menu is still up.
    menu.AddItem(UIMenuItem::UIMenuItemCallbackString(
        entry.label, [&chosen, target](UIMenuItem*) { chosen = target; }));
  }
  // Without a button the menu opens at the default point.
  const PPoint at = button ? button->Frame().LeftTop() : PPoint();
  menu.Go(at, window);
  // The tab may have gone while the menu was up.
  if (chosen.Length() && host_.TabStillShown(tab)) host_.NavigateTabTo(tab, chosen);
}

PString BrowserNavigationBar::StatusLineOf(TabInfo* tab) const {
  UILabel* status = StatusLabelOf(tab);
  return PString(status ? status->Text() : "");
}

// Looks the tab up without creating an entry, so asking about an unknown tab leaves tabs_
// unchanged. The result is null then, and the methods below turn it into null or an empty list.
const BrowserNavigationBar::TabViews* BrowserNavigationBar::ViewsOf(TabInfo* tab) const {
  auto it = tabs_.find(tab);
  return it != tabs_.end() ? &it->second : nullptr;
}

UIButton* BrowserNavigationBar::BackButtonOf(TabInfo* tab) const {
  const TabViews* views = ViewsOf(tab);
  return views ? views->back : nullptr;
}

UIButton* BrowserNavigationBar::ParentButtonOf(TabInfo* tab) const {
  const TabViews* views = ViewsOf(tab);
  return views ? views->parent : nullptr;
}

UILabel* BrowserNavigationBar::StatusLabelOf(TabInfo* tab) const {
  const TabViews* views = ViewsOf(tab);
  return views ? views->status : nullptr;
}

// Returns a copy of the list, but the buttons in it still belong to the bar and are replaced at
// its next rebuild.
std::vector<UIButton*> BrowserNavigationBar::PathButtonsOf(TabInfo* tab) const {
  const TabViews* views = ViewsOf(tab);
  return views ? views->components : std::vector<UIButton*>();
}

std::vector<std::string> BrowserNavigationBar::PathComponentsOf(TabInfo* tab) const {
  std::vector<std::string> labels;
  // A button without help text yields an empty string instead of being skipped, so the labels line
  // up by index with PathButtonsOf.
  if (const TabViews* views = ViewsOf(tab))
    for (UIButton* b : views->components) labels.emplace_back(b->HelpText() ? b->Label() : "");
  return labels;
}
