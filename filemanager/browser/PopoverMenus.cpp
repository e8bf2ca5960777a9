/*
 * Builds the menus for tab sets and favourite folders and wires the top-bar buttons that show
 * them. A click on a wired button builds its menu anew from the current lists and hands it to
 * ShowButtonMenu, which holds the button's value at 1 until the layer closes. Row functions run
 * later, so they keep names and paths by value, and those that queue work test the weak handle
 * from Alive before they use the window again. Work that would take down the clicked row or menu
 * is put off with RunLambda until the click has returned.
 */
#include "filemanager/browser/detail/PopoverMenus.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "filemanager/app/Application.h"
#include "filemanager/app/Favourites.h"
#include "filemanager/app/TabSet.h"
#include "filemanager/app/TabSetList.h"
#include "filemanager/browser/BrowserCommands.h"
#include "filemanager/browser/BrowserWindow.h"
#include "filemanager/browser/detail/UITabBar.h"
#include "framework/app/PClock.h"
#include "framework/app/PThread.h"
#include "framework/support/FourCC.h"
#include "graphics/raster/ColorRoles.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIListView.h"
#include "ui/controls/UIMenuFields.h"
#include "ui/controls/UIPanels.h"
#include "ui/controls/UIScrolling.h"
#include "ui/controls/UITextField.h"
#include "ui/menu/UIMenu.h"
#include "ui/window/UIEvents.h"
#include "ui/window/UIWindowBase.h"
#include "ui/window/UIWindowServices.h"

namespace {

constexpr float kRemoveIconScale = 0.7f;
constexpr int32_t kSaveNameFieldFlags = 1763;
// Size rules that set the preferred width or height to their value.
constexpr int16_t kRulePreferredWidth = 0x101;
constexpr int16_t kRulePreferredHeight = 0x201;

UIView* VerticalBox(const char* name) {
  auto* box = new UIView(2, name, 0, 0);
  box->SetSpacing(0);
  return box;
}

UIView* HorizontalBox(const char* name) {
  auto* box = new UIView(1, name, 0, 0);
  box->SetSpacing(0);
  return box;
}

UIButton* RemoveButton(const char* help, std::function<void(UIButton*)> click) {
  // With a line height of 20 the icon side is floor(20 × 0.7) = 14, and the corner radius below is
  // 14 / 2 = 7.
  const float side = std::floor(PFontManager::LineHeight() * kRemoveIconScale);
  UIButton* button = UIButton::UIButtonWithFunction("Remove", [](UIButton*) {});
  button->SetIcon(FrameworkTag("clea"), FrameworkTag("clea"), true, help, side, 1.0f, 0, 0);
  button->SetRoundedStyle(kRoleSvgButtonHover, int32_t(side / 2));
  button->click_function = std::move(click);
  return button;
}

UIButton* ItemButton(const PString& label, const PString& help,
                     std::function<void(UIButton*)> click) {
  // Outside text (names, paths) is drawn as it stands.
  UIButton* button =
      UIButton::UIButtonWithFunction(EscapeRichText(label.Text()).Text(), [](UIButton*) {});
  button->SetRoundedStyle(kRoleSvgButtonHover, 0);
  // The help is passed on as given, so callers must escape outside text in it, as TabSetHelpText
  // and FavouriteHelpText do.
  button->SetHelpString(help);
  button->click_function = std::move(click);
  return button;
}

UIView* Separator() {
  return new UIFrameView(1, 1, 6000);
}

TabSetList* SetsOf(BrowserWindow* window) {
  BrowserCommandHost* host = window->CommandHost();
  // Null without a host, or when the host has no list: callers check before use.
  return host ? host->TabSets() : nullptr;
}

// Removes a row from its list (or its box) once the click that asked for
// it has returned.
void RemoveRowSoon(BrowserWindow* window, UIView* row, UIListView* list) {
  UIWindowBase* ui = window->Window();
  // Normally runs later, when the menu may already be closed, so the window is asked whether it
  // still holds the row before the row is touched. Rows in a list go out through the list, rows in
  // a plain box through their parent, which then needs a new layout.
  auto remove = [ui, row, list] {
    if (ui && !ui->ContainsView(row)) return;
    if (list) {
      list->RemoveView(row);
    } else if (UIView* parent = row->Parent()) {
      parent->DeleteChild(row, true);
      parent->InvalidateLayout();
    }
  };
  if (ui)
    ui->RunLambda(remove);
  else
    remove();
}

constexpr int64_t kDefaultMenusWait = 500000;
constexpr int64_t kCloseAfterDrop = 200000;

// A drag resting on a menu row for "drag_over_menus_wait" does what a click
// does, then the menu closes a moment later (from an "async" thread).
void ActOnDragRest(BrowserWindow* window, UIButton* button, std::function<void(UIButton*)> action) {
  AppSettings* settings = window->Settings();
  button->drag_hover_delay = settings && settings->drag_over_menus_wait > 0
                                 ? settings->drag_over_menus_wait
                                 : kDefaultMenusWait;
  // The action comes first, then the close. Sleeping on another thread leaves the window thread
  // free to follow the drag, and the weak handle, taken beforehand, tells whether the window still
  // exists when the pause is over.
  button->drag_hover_action = [window, action = std::move(action)](UIButton* b) {
    action(b);
    UIWindowBase* ui = window->Window();
    if (!ui) return;
    std::weak_ptr<BrowserWindow*> alive = window->Alive();
    RunAsync([ui, alive] {
      SnoozeMicroseconds(kCloseAfterDrop);
      if (auto held = alive.lock(); held && *held)
        ui->RunLambda([ui] { ui->CloseTransientLayer(); });
    });
  };
}

void CloseTransient(BrowserWindow* window) {
  if (UIWindowBase* ui = window->Window()) ui->CloseTransientLayer();
}

}  // namespace

// ---------------------------------------------------------------------------
// Tab sets

void SaveTabsPreset(BrowserWindow* window, UIView* anchor) {
  // Shows a notice with a name field and a save button at the anchor. The button reads the field
  // first and closes the layers later, since the field goes with the notice.
  UIWindowBase* ui = window->Window();
  if (!ui) return;
  UIView* box = HorizontalBox("savetabs");
  auto* text = new UITextField(200, kSaveNameFieldFlags);
  const float side = std::floor(PFontManager::LineHeight());
  UIButton* save = UIButton::UIButtonWithFunction("Save", [](UIButton*) {});
  save->SetIcon(FrameworkTag("ch1O"), FrameworkTag("ch1O"), true, "Save current tabs as preset",
                side, 1.0f, 0, 0);
  save->SetRoundedStyle(kRoleSvgButtonHover, int32_t(side / 2));
  save->click_function = [window, text, ui](UIButton*) {
    SaveTabsAs(window, text->Text());
    // The notice, then the menu.
    ui->RunLambda([ui] {
      ui->CloseTransientLayer();
      ui->CloseTransientLayer();
    });
  };
  box->AddChild(text);
  box->AddChild(save);
  const PRect at = anchor ? anchor->Frame() : PRect(0, 0, 1, 1);
  ui->ShowNotice(at, 1, box, nullptr, 0, 0, nullptr, true, false, false, false, 0, 0, nullptr,
                 nullptr);
}

void ApplyTabSet(BrowserWindow* window, const TabSet& set) {
  // Replaces the window's tabs by those of the set. The paths are copied out before anything is
  // closed, and the lock is held across the whole swap.
  std::vector<PString> paths;
  for (int32_t i = 0; i < set.tabs.CountItems(); i++) paths.push_back(set.tabs.ItemAt(i)->path);
  UIWindowAutoLock lock(window->Window(), true);
  window->CloseTabs();
  if (window->TabBar()) window->TabBar()->RemoveAllTabs();
  window->Tabs().name = set.name;
  window->Tabs().folder_name_only = set.folder_name_only;
  // OpenFolder below starts from an empty list, so no tab of the old set is left among the new
  // ones.
  window->Tabs().tabs.MakeEmpty();
  if (window->TabBar()) window->TabBar()->SetShowFullPaths(set.folder_name_only == 0);
  // The first path alone is opened with true, the value the menus pass for a folder the user
  // picks. A set of three paths gives true, false, false; an empty one opens nothing.
  for (size_t i = 0; i < paths.size(); i++) window->OpenFolder(paths[i], i == 0);
}

status_t SaveTabsAs(BrowserWindow* window, const PString& name) {
  TabSetList* sets = SetsOf(window);
  if (!sets) return kError;
  // Named before cloning so that the stored copy carries the new name. The list is given the clone
  // and not the set the window goes on changing.
  window->Tabs().name = name;
  const status_t status = sets->Save(window->Tabs().Clone());
  if (status != kOk)
    window->ShowErrorText("A tab set needs a name that neither is empty nor begins with '.'");
  return status;
}

void DeleteTabSetAsked(BrowserWindow* window, const PString& name, std::function<void()> deleted) {
  BrowserCommandHost* host = window->CommandHost();
  TabSetList* sets = SetsOf(window);
  if (!host || !sets) return;
  const PString text = FormatString("Really delete tab set \"%s\"? ", name.Text());
  // The deletion happens in the function given to AskOK, which may run after this call has
  // returned; it therefore owns copies of the name and of the follow-up. The follow-up may be
  // empty.
  host->AskOK(window->Window(), "Delete tab set?", text.Text(),
              [sets, name, deleted = std::move(deleted)] {
                sets->Delete(name);
                if (deleted) deleted();
              });
}

void SetFolderNameOnly(BrowserWindow* window, bool on) {
  window->Tabs().folder_name_only = on ? 1 : 0;
  if (!window->TabBar()) return;
  window->TabBar()->SetShowFullPaths(!on);
  window->TabBar()->ResetScroll();
}

PString TabSetHelpText(const TabSet& set) {
  // For a set named Work this gives "[b]Work[/b]" and then one line per tab, indented by three
  // spaces. Names and titles are escaped so that brackets in them are not taken for markup.
  PString help = PString("[b]") + EscapeRichText(set.name.Text()) + "[/b]\n";
  for (int32_t i = 0; i < set.tabs.CountItems(); i++)
    help = help + "   " +
           EscapeRichText(SpecialLocationTitleForPath(set.tabs.ItemAt(i)->path.Text()).Text()) +
           "\n";
  return help;
}

UIView* BuildTabSetsMenu(BrowserWindow* window) {
  UIView* menu = VerticalBox("tabsetsmenu");
  menu->AddChild(new UILabel("Tab Sets", PFontManager::CompactFont(), kRoleNormalText, true));
  menu->AddChild(new UIView(PRect(0, 0, 10, 10), nullptr, 0, 10, 10, 10, 10, 0, 0));
  TabSetList* sets = SetsOf(window);
  const std::vector<PString> names = sets ? sets->Names() : std::vector<PString>();
  // Stays null for a short menu: rows then go straight into the menu box, and RemoveRowSoon sees
  // from the null which way to take them out.
  UIListView* list = nullptr;
  if (names.size() > size_t(kTabSetsMenuRowsInPlace)) {
    list = new UIListView(2);
    list->SetMetrics(0, 12, 2);
    // As rules: the list measures itself anew from its rows, which are
    // placed only once it has a size.
    list->AddSizeRule(kRulePreferredWidth, 240);
    list->AddSizeRule(kRulePreferredHeight, 232);
    menu->AddChild(new UIScrollView(16, "tabscroller", 0, 2, list));
  }
  for (const PString& name : names) {
    // The copy serves the help text and is freed at the end of the pass. A set deleted since Names
    // was called is skipped.
    std::unique_ptr<TabSet> set(sets->CopyOf(name));
    if (!set) continue;
    UIView* row = HorizontalBox("tabsetrow");
    // Used by both the click and the resting drag. The set is fetched again by name when this
    // runs, so later changes to it count and a deleted one does nothing.
    auto apply = [window, name](UIButton*) {
      TabSetList* list_of_sets = SetsOf(window);
      std::shared_ptr<TabSet> chosen(list_of_sets ? list_of_sets->CopyOf(name) : nullptr);
      if (!chosen || !window->Window()) return;
      // The menu goes with the old tabs: the set is applied after this click.
      std::weak_ptr<BrowserWindow*> alive = window->Alive();
      window->Window()->RunLambda([window, alive, chosen] {
        if (auto held = alive.lock(); held && *held) ApplyTabSet(window, *chosen);
      });
    };
    UIButton* open = ItemButton(name, TabSetHelpText(*set), apply);
    ActOnDragRest(window, open, apply);
    row->AddChild(open);
    row->AddChild(RemoveButton("Remove tab set", [window, name, row, list](UIButton*) {
      DeleteTabSetAsked(window, name, [window, row, list] { RemoveRowSoon(window, row, list); });
    }));
    if (list)
      list->AddViewItem(row, -1, nullptr);
    else
      menu->AddChild(row);
  }
  if (names.empty()) menu->AddChild(new UILabel("(No tab sets found)", nullptr, kRoleLabel, true));
  menu->AddChild(Separator());
  auto* save_menu = new UIMenu();
  auto* field =
      new UIMenuField(nullptr, "Save tabs as...", 0, save_menu, kMenuFieldBoxSpansFrame, nullptr);
  // Filled anew at each opening: clearing first avoids doubled items, and sets saved while the
  // menu was up appear. Choosing an existing name saves the present tabs under it.
  field->opening_function = [window, field](UIMenu* opening) {
    opening->RemoveAllItems();
    TabSetList* current = SetsOf(window);
    for (const PString& name : current ? current->Names() : std::vector<PString>())
      opening->AddItem(UIMenuItem::UIMenuItemCallbackString(name, [window, name](UIMenuItem*) {
        SaveTabsAs(window, name);
        CloseTransient(window);
      }));
    opening->AddSeparator();
    opening->AddItem(UIMenuItem::UIMenuItemCallbackString(
        PString("New tabs preset..."),
        [window, field](UIMenuItem*) { SaveTabsPreset(window, field); }));
  };
  menu->AddChild(field);
  menu->AddChild(Separator());
  UIButton* only = UIButton::CheckBox("Display folder name only", nullptr, nullptr, false);
  only->SetValue(window->Tabs().folder_name_only ? 1 : 0);
  only->SetHelpString(
      PString("Select between displaying the full path or just a folder name in the tabs"));
  only->click_function = [window](UIButton* box) { SetFolderNameOnly(window, box->Value() != 0); };
  menu->AddChild(only);
  return menu;
}

// ---------------------------------------------------------------------------
// Favourites

void OpenFavourite(BrowserWindow* window, const PString& path, bool ctrl) {
  // A new window needs the command host; without one a Ctrl-click does nothing.
  if (ctrl) {
    if (BrowserCommandHost* host = window->CommandHost())
      host->OpenWindowAt(path, NextWindowFrame(window));
  } else {
    window->OpenFolder(path, true);
  }
}

// A list that is not null proves that there is a host, which is why callers then use CommandHost()
// without a check.
static FolderPathList* FavouritesOf(BrowserWindow* window) {
  BrowserCommandHost* host = window->CommandHost();
  return host ? host->Favourites() : nullptr;
}

void RemoveFavouriteFolder(BrowserWindow* window, const PString& path) {
  FolderPathList* favourites = FavouritesOf(window);
  if (!favourites) return;
  favourites->Remove(path);
  window->CommandHost()->FavouritesChanged();
}

void ToggleCurrentFavourite(BrowserWindow* window) {
  FolderPathList* favourites = FavouritesOf(window);
  TabInfo* tab = window->CurrentTab();
  // Acts just on a tab that is its own key. FavouriteToggleLabel makes the same test, so the menu
  // offers no button where this would return.
  if (!favourites || !tab || BrowserWindow::KeyOf(tab) != tab) return;
  if (favourites->Contains(tab->path))
    favourites->Remove(tab->path);
  else
    favourites->Add(tab->path);
  window->CommandHost()->FavouritesChanged();
}

PString FavouriteToggleLabel(BrowserWindow* window) {
  FolderPathList* favourites = FavouritesOf(window);
  TabInfo* tab = window->CurrentTab();
  if (!favourites || !tab || BrowserWindow::KeyOf(tab) != tab) return PString();
  // BuildFavouritesMenu compares the label with the first of these texts, so the two places must
  // change together.
  return PString(favourites->Contains(tab->path) ? "Remove current tab folder"
                                                 : "Add current tab folder");
}

PString FavouriteHelpText(const PString& path) {
  return PString("[b]") + EscapeRichText(path.Text()) + "[/b]\n\nCtrl-click to open a new window";
}

UIView* BuildFavouritesMenu(BrowserWindow* window) {
  UIView* menu = VerticalBox("favouritesmenu");
  menu->AddChild(new UILabel("Favourites", PFontManager::CompactFont(), kRoleNormalText, true));
  menu->AddChild(new UIView(PRect(0, 0, 10, 10), nullptr, 0, 10, 10, 10, 10, 0, 0));
  FolderPathList* favourites = FavouritesOf(window);
  const std::vector<PString> paths = favourites ? favourites->Paths() : std::vector<PString>();
  if (paths.empty()) {
    menu->AddChild(new UILabel("(No favourite folders found)", nullptr, kRoleLabel, true));
  } else {
    auto* list = new UIListView(2);
    list->SetMetrics(0, 12, 2);
    // The width starts at 64. If the widest row takes 180, the list asks for 180 + 16 = 196; with
    // rows 20 high and 3 of them shown it asks for (20 + 2) × 3 = 66.
    float widest = 64, row_height = 0;
    for (const PString& path : paths) {
      UIView* row = HorizontalBox("favouriterow");
      // After the click has returned; a click closes the menu at once (a
      // drag's rest closes it a moment later).
      auto open_path = [window, path](bool ctrl, bool close) {
        std::weak_ptr<BrowserWindow*> alive = window->Alive();
        if (!window->Window()) return OpenFavourite(window, path, ctrl);
        window->Window()->RunLambda([window, alive, path, ctrl, close] {
          if (auto held = alive.lock(); !held || !*held) return;
          OpenFavourite(window, path, ctrl);
          if (close) window->Window()->CloseTransientLayer();
        });
      };
      UIButton* open = ItemButton(path, FavouriteHelpText(path), [open_path](UIButton* b) {
        open_path((b->LastModifiers() & kModCtrl) != 0, true);
      });
      // At rest under a drag, the Ctrl key as it is then.
      ActOnDragRest(window, open, [open_path](UIButton*) {
        open_path((GetModifierKeys() & kModCtrl) != 0, false);
      });
      row->AddChild(open);
      row->AddChild(
          RemoveButton("Remove folder from favourites", [window, path, row, list](UIButton*) {
            // Removed without a question, unlike a tab set. The rows work on copied paths, so the
            // list can shrink while the menu stays open.
            RemoveFavouriteFolder(window, path);
            RemoveRowSoon(window, row, list);
          }));
      // The row's size is its buttons' (a box is measured at layout).
      float w = 0, h = 0;
      for (int32_t c = 0; c < row->CountChildren(); c++) {
        UIView* child = row->ChildAt(c);
        child->ComputePreferredSize();
        float cw = 0, ch = 0;
        child->GetPreferredSize(&cw, &ch);
        w += std::max(0.0f, cw);
        h = std::max(h, ch);
      }
      row->SetPreferredSize(w, h);
      widest = std::max(widest, w);
      if (row_height == 0) row_height = h;
      list->AddViewItem(row, -1, nullptr);
    }
    const int32_t shown = std::min<int32_t>(int32_t(paths.size()), kFavouritesMenuRows);
    list->AddSizeRule(kRulePreferredWidth, widest + 16);
    list->AddSizeRule(kRulePreferredHeight, (row_height + 2) * float(shown));
    menu->AddChild(new UIScrollView(16, "tabscroller", 0, 2, list));
  }
  const PString toggle = FavouriteToggleLabel(window);
  if (toggle.Length() > 0) {
    menu->AddChild(Separator());
    const bool remove = toggle == "Remove current tab folder";
    UIButton* button =
        ItemButton(toggle,
                   PString(remove ? "Remove current tab folder from the list of favourite folders"
                                  : "Add current tab folder as favourite"),
                   [window](UIButton*) {
                     ToggleCurrentFavourite(window);
                     if (UIWindowBase* ui = window->Window())
                       ui->RunLambda([ui] { ui->CloseTransientLayer(); });
                   });
    menu->AddChild(button);
  }
  return menu;
}

// ---------------------------------------------------------------------------
// The top bar's buttons

namespace {

// The pop-over of a top-bar button; its size goes back into the two
// settings (null without settings) so that it opens at that size next time.
void ShowButtonMenu(BrowserWindow* window, UIButton* button, UIView* menu, float* width,
                    float* height) {
  // Takes the menu over: with no window to show it in, it is deleted here and the button goes back
  // to 0.
  UIWindowBase* ui = window->Window();
  if (!ui) {
    delete menu;
    button->SetValue(0);
    return;
  }
  // The settings come in twice: as the size to open with, 0 when there are none, and as pointers
  // through which the size is written back.
  UIWindowBase::LayerRecord* layer =
      ui->ShowPopover(button->Frame(), 1, menu, false, width ? *width : 0, height ? *height : 0,
                      width, height, nullptr, true, false, false);
  if (!layer) {
    button->SetValue(0);
    return;
  }
  button->SetValue(1);
  // The window may be going with its views: the button is touched only
  // while it is still there.
  layer->close_callback = [ui, button](UIWindowBase::LayerRecord*) {
    if (ui->ContainsView(button)) button->SetValue(0);
  };
}

void WireMenuButton(BrowserWindow* window, UIButton* button, std::function<void(UIButton*)> show) {
  button->click_function = std::move(show);
  AppSettings* settings = window->Settings();
  button->drag_hover_delay = settings && settings->drag_over_menus_wait > 0
                                 ? settings->drag_over_menus_wait
                                 : kDefaultMenusWait;
  // A drag at rest opens the menu as a press would. Unlike in ActOnDragRest nothing closes it
  // afterwards, so the drag can move on to a row.
  button->drag_hover_action = [](UIButton* b) { b->InvokeMouseDown(1); };
}

}  // namespace

void WireTabSetsButton(BrowserWindow* window, UIButton* button) {
  WireMenuButton(window, button, [window](UIButton* b) {
    // Settings are looked up at each click; null pointers tell ShowButtonMenu that there is no
    // size to start from or to save.
    AppSettings* s = window->Settings();
    ShowButtonMenu(window, b, BuildTabSetsMenu(window), s ? &s->preferred_tabs_width : nullptr,
                   s ? &s->preferred_tabs_height : nullptr);
  });
}

void WireFavouritesButton(BrowserWindow* window, UIButton* button) {
  WireMenuButton(window, button, [window](UIButton* b) {
    AppSettings* s = window->Settings();
    // Its size is kept apart from that of the tab sets, so each menu reopens at its own.
    ShowButtonMenu(window, b, BuildFavouritesMenu(window),
                   s ? &s->preferred_favourites_width : nullptr,
                   s ? &s->preferred_favourites_height : nullptr);
  });
}
