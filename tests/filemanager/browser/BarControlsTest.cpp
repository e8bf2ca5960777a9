// Every control of the browser window's top bar, tab bar, path bar, list
// header and file context menus, clicked in a real window on a temporary
// folder: one table per bar, each row a control found as a user finds it
// (its caption, its help text or its place in the bar), the click, and what
// the user then sees. Controls left to other tests say so in a comment row.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "filemanager/app/Application.h"
#include "filemanager/app/ColumnsPresets.h"
#include "filemanager/browser/BrowserFileListCommands.h"
#include "filemanager/browser/UIFileBrowser.h"
#include "filemanager/filelist/ColumnChooser.h"
#include "filemanager/filelist/ColumnOptions.h"
#include "filemanager/filelist/ColumnPresets.h"
#include "filemanager/filelist/FileListServices.h"
#include "filemanager/filelist/UIListHeader.h"
#include "filemanager/model/FileType.h"
#include "filemanager/operations/ShellUtilities.h"
#include "platform/UserFolders.h"
#include "tests/filemanager/browser/BrowserTestKit.h"
#include "tests/filemanager/browser/CommandsTestKit.h"
#include "tests/filemanager/operations/TempTrash.h"
#include "tests/framework/app/Eventually.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIListView.h"
#include "ui/controls/UIMenuFields.h"
#include "ui/controls/UITextField.h"
#include "ui/menu/UIMenu.h"
#include "ui/view/UIFontTextHooks.h"
#include "ui/window/UINativeEdit.h"

// Named: the test sources are compiled in batches, whose anonymous
// namespaces meet.
namespace bar_controls {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The button values and the modifier values overlap (kRight and kCtrl are both 2), and every click
// helper takes them as plain int32_t. The compiler can't tell a swapped pair apart, so keep the
// order buttons, clicks, modifiers, and pass the click count whenever a modifier follows.
constexpr int32_t kLeft = 1, kRight = 2;
constexpr int32_t kCtrl = 2, kAlt = 4;

// Window owns one of these through a unique_ptr, and the class is defined further down, beside the
// one table that uses it.
class StubPrograms;

// A browser window on a running looper over a temporary folder
//   root/ a.txt (5 bytes), b.txt (10 bytes), Sub/inner.txt, Other/
// with two tabs (root, current; Sub), one saved tab set "Pair" (Sub and
// Other), Sub as the one favourite, and one user columns preset "Mine".
struct Window {
  // The host keeps its saved sets under the data folder, so data has to be built before host; the
  // order of the member declarations at the end of the struct sees to that.
  Window() : host(data.path()) {
    InstallFontTextHooks();  // the notices measure their texts
    root.Fill("a.txt", 5);
    root.Fill("b.txt", 10);
    root.Folder("Sub");
    root.Fill("Sub/inner.txt", 1);
    root.Folder("Other");
    auto* pair = new TabSet("Pair");
    pair->AddTab((root / "Sub").c_str());
    pair->AddTab((root / "Other").c_str());
    EXPECT_EQ(host.sets.Save(pair), kOk);
    kit.favourites.Add(PString((root / "Sub").c_str()));
    host.shared = &kit.favourites;
    presets = std::make_unique<ColumnsPresets>(PString(data.path().c_str()));
    FolderSettings mine;
    // The preset has one column, while the tab shows two (Name and Size). Applying it therefore
    // takes the header from 2 columns to 1, and saving the tab's columns over it takes the preset
    // from 1 to 2, so both rows see a real change.
    mine.headers.AddHeader(kHeaderName, nullptr, 0, false);
    presets->Store("Mine", mine);
    // The services are one object for the whole process. This pointer and the lambda below, which
    // captures this, would outlive the window if the destructor did not reset them.
    GetFileListServices().presets = presets.get();
    // Answers yes to each question and keeps its title, so a row can check that the user was
    // asked. Presets ask through here; tab sets ask through the host, which records its own
    // questions.
    GetFileListServices().ask_yes = [this](UIWindowBase*, const char* title, const char*) {
      questions.emplace_back(title);
      return true;
    };
    // Neither starting tab shows Other, so a tab that opens there can only have taken its folder
    // from this setting.
    settings.default_new_tab_folder = PString((root / "Other").c_str());
    // The window starts with the folder tree shown, which is why the first click on the tree
    // button hides it.
    settings.browser_open_state = 1;
    kit.environment.commands = &host;
    kit.environment.settings = &settings;
    // The environment's command host and settings are filled in first, because the browser is
    // constructed from that environment.
    kit.browser = std::make_unique<BrowserWindow>(kit.environment);
    kit.browser->SetWindow(&kit.window);
    // Opened with true, root becomes the current tab; Sub, opened with false on the next line,
    // stays in the background. The rows count on this start: tabs {root, Sub} with root current.
    kit.browser->OpenFolder(PString(root.path().c_str()), true);
    kit.browser->OpenFolder(PString((root / "Sub").c_str()), false);
    kit.Build();
    // Up to here the browser is set up directly from the test's thread. Once the looper runs, the
    // helpers below read and change the window through kit.OnLooper.
    kit.RunLooper();
  }
  // The body runs before the members are destroyed, so the pop-up hook and the services let go of
  // this, presets and questions while those still exist. Without it the next row's window would
  // start with hooks into a dead one.
  ~Window() {
    UIMenu::SetPopUpFunction(nullptr);
    GetFileListServices() = FileListServices();
  }

  // --- What the user sees ---
  Names Tabs() {
    // The lambda copies the paths into a local on the looper's thread, and the caller gets plain
    // strings that later changes to the tabs can't touch. The other readers below follow the same
    // pattern.
    Names paths;
    kit.OnLooper([&] {
      for (int32_t i = 0; i < kit.browser->Tabs().tabs.CountItems(); i++)
        paths.emplace_back(kit.Tab(i)->path.Text());
    });
    return paths;
  }
  std::string Current() {
    std::string path;
    kit.OnLooper([&] {
      if (TabInfo* tab = kit.browser->CurrentTab()) path = tab->path.Text();
    });
    return path;
  }
  Names Rows() {
    Names rows;
    kit.OnLooper([&] { rows = kit.RowNames(kit.browser->CurrentTab()); });
    return rows;
  }
  int32_t Layers() {
    // Menus, pop-overs, notices and dialogs all count as layers here, so 0 means that whatever the
    // click opened has closed again.
    int32_t count = 0;
    kit.OnLooper([&] { count = kit.window.CountLayers(); });
    return count;
  }
  // The view of the top layer, null without one.
  UIView* TopLayer() {
    // The pointer outlives the looper call but not the layer: use it while that layer is known to
    // be open, and look it up again after a click that may close it.
    UIView* view = nullptr;
    kit.OnLooper([&] {
      if (UIWindowBase::LayerRecord* top = kit.window.TopLayer()) view = top->view;
    });
    return view;
  }
  // Every caption of the top layer (labels and buttons).
  Names TopTexts() {
    Names texts;
    kit.OnLooper([&] {
      UIWindowBase::LayerRecord* top = kit.window.TopLayer();
      if (top) Texts(top->view, &texts);
    });
    return texts;
  }
  // Whether the top layer holds a view of the type.
  template <typename T>
  bool TopShows() {
    bool shows = false;
    kit.OnLooper([&] {
      // With no layer open the result is false, so a row that expects a dialog fails cleanly when
      // the click opened nothing.
      UIWindowBase::LayerRecord* top = kit.window.TopLayer();
      shows = top && top->view->FindView([](UIView* v) { return dynamic_cast<T*>(v) != nullptr; });
    });
    return shows;
  }
  bool TopHas(const std::string& text) {
    const Names texts = TopTexts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  // Collects depth first: the view's own caption, then its children, then the rows of a list. List
  // rows are reached through their items' content views, and an item without one is skipped. It
  // has no looper hop of its own, so call it from inside OnLooper.
  static void Texts(UIView* view, Names* out) {
    if (auto* label = dynamic_cast<UILabel*>(view)) out->emplace_back(label->Text());
    if (auto* button = dynamic_cast<UIButton*>(view)) out->emplace_back(button->Label());
    for (int32_t i = 0; i < view->CountChildren(); i++) Texts(view->ChildAt(i), out);
    if (auto* list = dynamic_cast<UIListView*>(view))
      for (int32_t i = 0; i < list->CountItems(); i++)
        if (UIView* row = list->ItemAt(i)->ContentView()) Texts(row, out);
  }

  // The text of the open name editor when it lies over the row of that
  // name with all its text selected; "" otherwise.
  std::string EditedName() {
    std::string name;
    kit.OnLooper([&] {
      std::shared_ptr<UINativeEdit> edit = kit.window.NativeEditControl();
      // State 1 is the one accepted as an open editor; any other state, or no edit control, leaves
      // the name empty.
      if (kit.window.NativeEditState() != 1 || !edit) return;
      const std::string text = kit.window.NativeEditText().Text();
      FileRowList* rows = kit.browser->RowsOf(kit.browser->CurrentTab());
      for (int32_t i = 0; rows && i < rows->CountRows(); i++) {
        if (text != rows->RowAt(i)->name.c_str()) continue;
        const PRect row = rows->RowFrame(i);
        const PRect box = edit->Frame();
        // The box's middle is compared with the row, not its edges, so an editor a little taller
        // or shorter than the row still counts. A box from 98 to 122 has its middle at 110 and
        // matches a row from 100 to 120.
        const float middle = (box.top + box.bottom) / 2;
        int32_t start = 0, end = 0;
        edit->GetSelection(&start, &end);
        // Three things must hold together: the text equals this row's name, the box lies over this
        // same row, and the selection covers the whole text. For "a.txt" that is 0 to 5, extension
        // included; a selection of just "a" (0 to 1) gives "".
        if (middle >= row.top && middle <= row.bottom && start == 0 && end == int32_t(text.size()))
          name = text;
      }
    });
    return name;
  }
  // The folder of the folder tree's selected row ("" without one).
  std::string TreeSelection() {
    std::string path;
    kit.OnLooper([&] {
      UIFileBrowser* tree = kit.browser->TreePanel();
      UIListItem* row = tree ? tree->List()->SelectedItemAt(0) : nullptr;
      // Without a tree or a selection the row is null, and the code relies on NodeIdOf giving 0
      // for it: 0 stands for no node, and the tree pointer is not touched then.
      if (const uint32_t id = UIFileBrowser::NodeIdOf(row)) path = tree->NodePath(id).Text();
    });
    return path;
  }
  // Whether the tree has a row of the folder.
  bool TreeHasRow(const std::string& folder) {
    bool found = false;
    kit.OnLooper([&] {
      UIFileBrowser* tree = kit.browser->TreePanel();
      found = tree && tree->FindRow(PString(folder.c_str()));
    });
    return found;
  }
  // Whether the tree row of the folder is wholly in the tree's visible area.
  bool TreeRowInView(const std::string& folder) {
    bool shown = false;
    kit.OnLooper([&] {
      // Rendering first brings the layout up to date; otherwise the visibility asked for below
      // could be that of the rows before the last change.
      kit.window.Render();
      UIFileBrowser* tree = kit.browser->TreePanel();
      UIListItem* row = tree ? tree->FindRow(PString(folder.c_str())) : nullptr;
      // A missing tree or row becomes index -1, which the next line turns into false before the
      // list is asked about it.
      const int32_t index = row ? tree->List()->IndexOf(row) : -1;
      shown = index >= 0 && tree->List()->IsRowFullyVisible(index);
    });
    return shown;
  }

  // --- Finding controls ---
  // Every button of the layers (topmost first), then of the window, whose
  // help text or caption is the text.
  std::vector<UIButton*> Buttons(const std::string& text) {
    std::vector<UIButton*> found;
    kit.OnLooper([&] {
      kit.window.Render();
      std::function<void(UIView*)> walk = [&](UIView* view) {
        // The help text may be null and is tested before the comparison, as comparing a
        // std::string with a null pointer is undefined. Matching either text keeps a tab findable
        // by its full path even when its caption is shortened to the folder's name.
        if (auto* b = dynamic_cast<UIButton*>(view))
          if ((b->HelpText() && text == b->HelpText()) || text == b->Label()) found.push_back(b);
        for (int32_t i = 0; i < view->CountChildren(); i++) walk(view->ChildAt(i));
        if (auto* list = dynamic_cast<UIListView*>(view))
          for (int32_t i = 0; i < list->CountItems(); i++)
            if (UIView* row = list->ItemAt(i)->ContentView()) walk(row);
      };
      // The order decides which of several matches Button returns. With the favourites menu open,
      // root/Sub names both a menu row and a tab; layers are walked from the last one down and
      // before the window, so the menu row comes first.
      for (int32_t l = kit.window.CountLayers() - 1; l >= 0; l--) walk(kit.window.LayerAt(l)->view);
      walk(kit.browser->RootView());
    });
    return found;
  }
  // Returns the first match, or null, which Click reports as a failure. A click can rebuild menus
  // and bars, so the rows look a button up afresh before each click instead of keeping the
  // pointer.
  UIButton* Button(const std::string& text) {
    const std::vector<UIButton*> found = Buttons(text);
    return found.empty() ? nullptr : found.front();
  }
  // The button with the text that lies on the tab of the path.
  UIButton* OnTab(const std::string& text, const std::string& tab_path) {
    UIButton* tab = Button(tab_path);
    if (!tab) return nullptr;
    for (UIButton* b : Buttons(text)) {
      bool inside = false;
      kit.OnLooper([&] {
        const PRect f = b->Frame();
        inside = tab->Frame().Contains(PPoint((f.left + f.right) / 2, (f.top + f.bottom) / 2));
      });
      if (inside) return b;
    }
    return nullptr;
  }
  // Makes no looper hop itself, so that Column and OpenPresets can call it inside theirs. Null
  // when the current tab has no row list.
  UIListHeader* Header() {
    FileRowList* rows = kit.browser->RowsOf(kit.browser->CurrentTab());
    return rows ? rows->Header() : nullptr;
  }
  // The middle of the list header's column with the title.
  PPoint Column(const std::string& title) {
    // Stays at (-1, -1) when no column has the title, so a wrong title gives a point outside the
    // window instead of one on some other column.
    PPoint point(-1, -1);
    kit.OnLooper([&] {
      kit.window.Render();
      UIListHeader* header = Header();
      for (int32_t i = 0; header && i < header->CountColumns(); i++)
        if (title == header->ColumnAt(i).title.Text()) {
          const PRect r = header->ColumnRect(i);
          point = PPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        }
    });
    return point;
  }
  // Gives the header's state rather than its place: the tables read sort (0 unsorted, 1 ascending,
  // 2 descending) and the filter flags from it. Null when there is no list or no such column.
  FileHeader* ColumnHeader(const std::string& title) {
    UIListHeader* header = Header();
    return header ? header->HeaderByName(title.c_str()) : nullptr;
  }

  // --- The file context menu ---
  // A right click on the named row (empty: below the rows); the menu's
  // captions.
  Names RightClick(const std::string& name) {
    PPoint point(10, 0);
    kit.OnLooper([&] {
      kit.window.Render();
      FileRowList* rows = kit.browser->RowsOf(kit.browser->CurrentTab());
      point.x = rows->RowsArea()->Frame().left + 10;
      // The fallback point is the empty space 5 pixels below the last row, or 5 below the top of
      // the rows' area when the list is empty. With the last row ending at 120 the click lands at
      // 125.
      point.y = rows->CountRows() > 0 ? rows->RowFrame(rows->CountRows() - 1).bottom + 5
                                      : rows->RowsArea()->Frame().top + 5;
      // An empty name matches no row and keeps the fallback, which opens the folder's own menu. A
      // misspelt or not yet listed name does the same, so wait for the row first when its folder
      // is still being read.
      for (int32_t i = 0; i < rows->CountRows(); i++)
        if (name == rows->RowAt(i)->name.c_str()) {
          const PRect f = rows->RowFrame(i);
          point = PPoint(f.left + 10, (f.top + f.bottom) / 2);
        }
    });
    ClickAt(point, kRight);
    return TopTexts();
  }
  // The menu of several selected rows.
  Names MenuOf(const Names& names) {
    // Sets the selection flags directly and opens the menu in the same looper task, so no other
    // task can change the selection in between. Rows not named are deselected, or a leftover
    // selection would join the menu's files.
    kit.OnLooper([&] {
      TabInfo* tab = kit.browser->CurrentTab();
      FileRowList* rows = kit.browser->RowsOf(tab);
      for (int32_t i = 0; i < rows->CountRows(); i++)
        if (Contains(names, rows->RowAt(i)->name.c_str()))
          rows->RowAt(i)->flags |= FileRowList::kRowSelected;
        else
          rows->RowAt(i)->flags &= ~FileRowList::kRowSelected;
      OpenFileContextMenu(kit.browser.get(), tab, false);
    });
    return TopTexts();
  }
  static bool Contains(const Names& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  }
  // Chooses the menu's row with the caption.
  void Choose(const std::string& caption, int32_t buttons = kLeft, int32_t modifiers = 0) {
    // Matches the whole caption, so "Open" does not pick "Open in new tab". The ASSERT leaves only
    // this function; the calling lambda goes on, and RunTable stops the table afterwards.
    UIButton* row = Button(caption);
    ASSERT_NE(row, nullptr) << caption;
    Click(row, buttons, 1, modifiers);
  }

  // --- Clicks, routed through the window as the platform's events are ---
  // A quick click: by the time the view asks, the pointer reports the
  // button up again (views that wait for a drag or a hold see none).
  void ClickAt(PPoint point, int32_t buttons = kLeft, int32_t clicks = 1, int32_t modifiers = 0) {
    kit.OnLooper([&] {
      // Hit testing works on the laid-out views, so the window is rendered before the events are
      // sent; a menu opened by the previous click would otherwise have no up-to-date frames.
      kit.window.Render();
      kit.window.SetPointer(point, 0);
      kit.window.RouteMouseMoved(point, nullptr);
      // RouteMouseDown takes modifiers, clicks, buttons, the reverse of this helper's own order.
      // All three are int32_t, so a mix-up would compile and, for instance, turn a right click (2)
      // into a Ctrl modifier (2).
      kit.window.RouteMouseDown(point, modifiers, clicks, buttons);
      kit.window.SetPointer(point, 0);
      kit.window.RouteMouseUp(point);
    });
    // This empty task queues behind whatever the click posted to the looper, so that work is done
    // when ClickAt returns. Work on other threads, such as file operations, is not covered: those
    // rows wait with Eventually.
    kit.OnLooper([] {});  // what the click posted
  }
  void Click(UIView* view, int32_t buttons = kLeft, int32_t clicks = 1, int32_t modifiers = 0) {
    ASSERT_NE(view, nullptr);
    PPoint centre;
    kit.OnLooper([&] {
      kit.window.Render();
      const PRect f = view->Frame();
      // Rounded down to a whole pixel: a frame from 10 to 33 has its centre at 21.5 and is clicked
      // at 21. The frame's coordinates are used as window coordinates as they are.
      centre = PPoint(std::floor((f.left + f.right) / 2), std::floor((f.top + f.bottom) / 2));
    });
    ClickAt(centre, buttons, clicks, modifiers);
  }
  // Answers the next modal menu with the item of the label and records the
  // labels it offered.
  void ChooseInMenu(const std::string& label) {
    // Call this before the click that opens the menu, because the menu is answered while that
    // click is being handled. The label is captured by value, as the hook outlives this call's
    // argument.
    UIMenu::SetPopUpFunction([this, label](UIWindowBase*, PPoint, UIMenu* menu, void*) -> int32_t {
      // Labels are recorded before the choice, so a row can check what was offered even when its
      // own label is missing; in that case the hook returns 0, no command.
      offered.clear();
      for (int32_t i = 0; i < menu->CountItems(); i++)
        offered.emplace_back(menu->ItemAt(i)->Label());
      for (int32_t i = 0; i < menu->CountItems(); i++)
        if (label == menu->ItemAt(i)->Label()) return menu->ItemAt(i)->command_id;
      return 0;
    });
  }

  // The window's bin, and the volume that holds its folders: what it
  // deletes goes there and nowhere else.
  TempTrash trash;
  // root is made inside the trash's root, so trash must be declared first. data is a separate
  // folder, which keeps the saved tab sets and presets out of the listing that the rows compare.
  BrowserTemp data, root{trash.Root()};
  ListsHost host;
  AppSettings settings;
  std::unique_ptr<ColumnsPresets> presets;
  // Titles asked through the file-list services; the tab sets' questions are in host.questions.
  std::vector<std::string> questions;
  Names offered;
  // What the context-menu rows leave behind.
  std::string copied;
  // Kept in the window because the stubs must stay on PATH from the click until the row's
  // expectation has read what they wrote.
  std::unique_ptr<StubPrograms> stubs;
  // Declared last so that it is destroyed first: its browser works with the host and settings
  // above through plain pointers, and these have to outlive it.
  BrowserKit kit;
};

bool Contains(const Names& names, const std::string& name) {
  return Window::Contains(names, name);
}

// One control of a bar: where it lives and how the user finds it, what
// the row does first (a menu to open), the click, and what must follow.
struct ControlCase {
  // Names the row in failure messages. click may take several steps to reach the control, and
  // expect may click again to check that the control can be used a second time or undone.
  const char* control;
  std::function<void(Window&)> click;
  std::function<void(Window&)> expect;
};

void RunTable(const std::vector<ControlCase>& table) {
  for (const ControlCase& c : table) {
    SCOPED_TRACE(c.control);
    // Each row gets a window and folders of its own, so no row depends on what an earlier one
    // closed, deleted or saved, and rows can be reordered or removed freely.
    Window w;
    c.click(w);
    // An ASSERT inside a helper or lambda returns from that function alone; this check keeps
    // expect from running on a half-done click. It looks at the whole test so far, so a fatal
    // failure in an earlier row's expect also ends the table here, after the next row's click.
    if (::testing::Test::HasFatalFailure()) return;
    c.expect(w);
  }
}

// Opens a top-bar menu by its button's help text.
void OpenMenu(Window& w, const char* help) {
  w.Click(w.Button(help));
}

TEST(BarControls, TopBarAndItsMenus) {
  const std::vector<ControlCase> table = {
      {"top bar: Tab sets and other options",
       [](Window& w) { OpenMenu(w, "Tab sets and other options"); },
       [](Window& w) {
         EXPECT_TRUE(w.TopHas("Tab Sets"));
         EXPECT_TRUE(w.TopHas("Pair"));
         EXPECT_TRUE(w.TopHas("Save tabs as..."));
         EXPECT_TRUE(w.TopHas("Display folder name only"));
         // The menu's button shows itself as pressed while its menu is open. Button still finds
         // it, since the search goes on into the window after the layers.
         EXPECT_EQ(w.Button("Tab sets and other options")->Value(), 1);
       }},
      {"top bar: Folder tree",
       [](Window& w) { w.Click(w.Button("Folder tree\n\n[b]Ctrl-F[/b] to toggle folder tree")); },
       [](Window& w) {
         // The button, the view and the saved setting have to agree in both directions, so the row
         // checks all three after hiding and again after showing.
         EXPECT_EQ(w.kit.browser->Tree().shown, 0);
         EXPECT_TRUE(w.kit.browser->Tree().view->IsHidden());
         EXPECT_EQ(w.settings.browser_open_state, 0);
         w.Click(w.Button("Folder tree\n\n[b]Ctrl-F[/b] to toggle folder tree"));
         EXPECT_EQ(w.kit.browser->Tree().shown, 1);
         EXPECT_FALSE(w.kit.browser->Tree().view->IsHidden());
         EXPECT_EQ(w.settings.browser_open_state, 1);
       }},
      {"top bar: Favourite folders", [](Window& w) { OpenMenu(w, "Favourite folders"); },
       [](Window& w) {
         EXPECT_TRUE(w.TopHas("Favourites"));
         EXPECT_TRUE(w.TopHas(w.root / "Sub"));
         EXPECT_TRUE(w.TopHas("Add current tab folder"));
         EXPECT_EQ(w.Tabs().size(), 2u) << "a menu, not a tab";
       }},
      // --- The tab-sets menu ---
      {"tab sets: a set's row",
       [](Window& w) {
         OpenMenu(w, "Tab sets and other options");
         w.Click(w.Button("Pair"));
       },
       [](Window& w) {
         // The set replaces the tabs instead of adding to them: {root, Sub} becomes {Sub, Other},
         // in the set's order.
         EXPECT_EQ(w.Tabs(), (Names{w.root / "Sub", w.root / "Other"}));
       }},
      {"tab sets: Remove tab set",
       [](Window& w) {
         OpenMenu(w, "Tab sets and other options");
         w.Click(w.Button("Remove tab set"));
       },
       [](Window& w) {
         ASSERT_EQ(w.host.questions.size(), 1u);
         EXPECT_EQ(w.host.questions[0].first, "Delete tab set?");
         EXPECT_FALSE(fs::exists(w.data / "TabSets/Pair.tabs"));
         EXPECT_FALSE(w.TopHas("Pair")) << "its row goes, the menu stays";
         EXPECT_TRUE(w.TopHas("Tab Sets"));
       }},
      {"tab sets: Save tabs as... > a set",
       [](Window& w) {
         OpenMenu(w, "Tab sets and other options");
         // The answer is put in place first, as the next click opens the modal menu and needs it
         // at once.
         w.ChooseInMenu("Pair");
         w.Click(w.Button("Save tabs as..."));
       },
       [](Window& w) {
         EXPECT_TRUE(Contains(w.offered, "New tabs preset..."));
         // A second list reads the same folder from disk, so this checks what was written and not
         // what the window's own list remembers. The set's first tab was Sub; root there proves
         // that the file was replaced.
         TabSetList next{PString(w.data.path().c_str())};
         next.Load();
         std::unique_ptr<TabSet> pair(next.CopyOf(PString("Pair")));
         ASSERT_TRUE(pair);
         ASSERT_EQ(pair->tabs.CountItems(), 2);
         EXPECT_EQ(std::string(pair->tabs.ItemAt(0)->path.Text()), w.root.path())
             << "the window's tabs replace the set";
       }},
      {"tab sets: Save tabs as... > New tabs preset... > Save",
       [](Window& w) {
         OpenMenu(w, "Tab sets and other options");
         w.ChooseInMenu("New tabs preset...");
         w.Click(w.Button("Save tabs as..."));
         UIView* notice = w.TopLayer();
         ASSERT_NE(notice, nullptr);
         // The field is changed on the looper's thread. An ASSERT failing in here ends just this
         // inner lambda, so the Save click below still runs before RunTable sees the failure.
         w.kit.OnLooper([&] {
           auto* field = dynamic_cast<UITextField*>(
               notice->FindView([](UIView* v) { return dynamic_cast<UITextField*>(v); }));
           ASSERT_NE(field, nullptr);
           field->SetString(PString("Evening"));
         });
         w.Click(w.Button("Save current tabs as preset"));
       },
       [](Window& w) {
         EXPECT_TRUE(fs::exists(w.data / "TabSets/Evening.tabs"));
         EXPECT_EQ(w.Layers(), 0) << "the notice and the menu close";
       }},
      {"tab sets: Display folder name only",
       [](Window& w) {
         OpenMenu(w, "Tab sets and other options");
         w.Click(w.Button("Display folder name only"));
       },
       [](Window& w) {
         EXPECT_EQ(w.kit.browser->Tabs().folder_name_only, 1);
         // The caption is now "Sub", but the search by full path still succeeds through the help
         // text, which keeps the whole path.
         UIButton* tab = w.Button(w.root / "Sub");
         ASSERT_NE(tab, nullptr);
         EXPECT_STREQ(tab->Label(), "Sub");
       }},
      // --- The favourites menu ---
      {"favourites: a folder's row",
       [](Window& w) {
         OpenMenu(w, "Favourite folders");
         w.Click(w.Button(w.root / "Sub"));
       },
       [](Window& w) {
         // Sub already has a tab, and the favourite still opens another: 2 tabs become 3. A click
         // that hit the tab beneath instead of the menu's row would leave the count at 2.
         EXPECT_EQ(w.Tabs().size(), 3u);
         EXPECT_EQ(w.Current(), w.root / "Sub");
         EXPECT_EQ(w.Layers(), 0);
       }},
      {"favourites: a folder's row, Ctrl-click",
       [](Window& w) {
         OpenMenu(w, "Favourite folders");
         w.Click(w.Button(w.root / "Sub"), kLeft, 1, kCtrl);
       },
       [](Window& w) {
         // With Ctrl the folder goes to the host as a new window, so it appears in opened and the
         // tab count stays at 2.
         ASSERT_EQ(w.host.opened.size(), 1u);
         EXPECT_EQ(w.host.opened[0].first, w.root / "Sub");
         EXPECT_EQ(w.Tabs().size(), 2u);
       }},
      {"favourites: Remove folder from favourites",
       [](Window& w) {
         OpenMenu(w, "Favourite folders");
         w.Click(w.Button("Remove folder from favourites"));
       },
       [](Window& w) {
         EXPECT_FALSE(w.kit.favourites.Contains(PString((w.root / "Sub").c_str())));
         EXPECT_FALSE(w.TopHas(w.root / "Sub"));
       }},
      {"favourites: Add current tab folder",
       [](Window& w) {
         OpenMenu(w, "Favourite folders");
         w.Click(w.Button("Add current tab folder"));
       },
       [](Window& w) {
         EXPECT_TRUE(w.kit.favourites.Contains(PString(w.root.path().c_str())));
         EXPECT_EQ(w.Layers(), 0);
         // The menu is opened again because its last row depends on the state: with root now a
         // favourite, "Add current tab folder" gives way to "Remove current tab folder".
         OpenMenu(w, "Favourite folders");
         EXPECT_TRUE(w.TopHas("Remove current tab folder"));
       }},
      {"favourites: Remove current tab folder",
       [](Window& w) {
         // Root has to be a favourite before the menu opens, or the menu would offer to add it.
         // Sub, the other favourite, must survive the removal.
         w.kit.favourites.Add(PString(w.root.path().c_str()));
         OpenMenu(w, "Favourite folders");
         w.Click(w.Button("Remove current tab folder"));
       },
       [](Window& w) {
         EXPECT_FALSE(w.kit.favourites.Contains(PString(w.root.path().c_str())));
         EXPECT_TRUE(w.kit.favourites.Contains(PString((w.root / "Sub").c_str())));
       }},
  };
  RunTable(table);
}

// More tabs than the bar shows.
void OpenManyTabs(Window& w) {
  // Twelve background tabs on top of the two at the start make 14, and root stays current.
  w.kit.OnLooper([&] {
    for (int i = 0; i < 12; i++)
      w.kit.browser->OpenFolder(PString((w.root / "Other").c_str()), false);
  });
}

TEST(BarControls, TabBarAndThePlaces) {
  const std::vector<ControlCase> table = {
      {"tab bar: a tab", [](Window& w) { w.Click(w.Button(w.root / "Sub")); },
       [](Window& w) { EXPECT_EQ(w.Current(), w.root / "Sub"); }},
      {"tab bar: Close tab", [](Window& w) { w.Click(w.OnTab("Close tab", w.root / "Sub")); },
       [](Window& w) {
         EXPECT_EQ(w.Tabs(), Names{w.root.path()});
         EXPECT_TRUE(w.kit.last_closed.Contains(PString((w.root / "Sub").c_str())));
       }},
      {"tab bar: Open parent folder",
       [](Window& w) { w.Click(w.OnTab("Open parent folder", w.root / "Sub")); },
       [](Window& w) {
         // The tab itself moves up from Sub to root; no tab is added, so the result is the same
         // path twice.
         EXPECT_EQ(w.Tabs(), (Names{w.root.path(), w.root.path()}));
       }},
      {"tab bar: Open new tab", [](Window& w) { w.Click(w.Button("Open new tab")); },
       [](Window& w) {
         EXPECT_TRUE(w.TopHas("Enter path..."));
         EXPECT_TRUE(w.TopHas("Settings..."));
         EXPECT_EQ(w.Tabs().size(), 2u);
       }},
      {"tab bar: Open new tab again, after Escape closed its pop-over",
       [](Window& w) {
         w.Click(w.Button("Open new tab"));
         ASSERT_TRUE(w.TopHas("Enter path..."));
         // Escape goes straight to the browser's key handling. The pop-over's button must notice
         // that its pop-over has gone, or the next click would merely reset the button and open
         // nothing.
         w.kit.OnLooper([&] { w.kit.browser->HandleKey(kKeyEscape, 0, 0, ""); });
         ASSERT_EQ(w.Layers(), 0);
         w.Click(w.Button("Open new tab"));
       },
       [](Window& w) {
         EXPECT_TRUE(w.TopHas("Enter path...")) << "the first click opens it again";
       }},
      {"tab bar: Open new tab, right-click",
       [](Window& w) { w.Click(w.Button("Open new tab"), kRight); },
       [](Window& w) {
         EXPECT_EQ(w.Current(), w.root / "Other") << "the default new-tab folder";
         EXPECT_EQ(w.Layers(), 0);
       }},
      // A single press scrolls while held and coasts after the release, on
      // the window's clock: AHeldScrollButtonScrollsEightPixelsAStepAndCoasts
      // clicks it that way.
      {"tab bar: Scroll tabs right, double-click",
       [](Window& w) {
         OpenManyTabs(w);
         w.Click(w.Button("Scroll tabs right"), kLeft, 2);
       },
       [](Window& w) {
         // The offset is 0 at the first tab and negative once the bar has moved towards the last
         // one.
         EXPECT_LT(w.kit.browser->TabBar()->ScrollOffset(), 0) << "the last tab at the end";
       }},
      {"tab bar: Scroll tabs left, double-click",
       [](Window& w) {
         OpenManyTabs(w);
         // The distance is far beyond the width of the 14 tabs, so the bar ends at its right end
         // whatever the fonts make of the tab widths. The ASSERT below makes sure that there is a
         // way back for the click to cover.
         w.kit.OnLooper([&] { w.kit.browser->TabBar()->ScrollBy(-1e9f); });
         ASSERT_LT(w.kit.browser->TabBar()->ScrollOffset(), 0);
         w.Click(w.Button("Scroll tabs left"), kLeft, 2);
       },
       [](Window& w) {
         EXPECT_EQ(w.kit.browser->TabBar()->ScrollOffset(), 0) << "the first tab at the start";
       }},
      // --- The places pop-over of "Open new tab" ---
      {"places: User Documents",
       [](Window& w) {
         w.Click(w.Button("Open new tab"));
         w.Click(w.Button("Open user documents folder"));
       },
       [](Window& w) {
         EXPECT_EQ(w.Current(), platform::DocumentsFolder());
         EXPECT_EQ(w.Layers(), 0);
       }},
      {"places: Mounted Drives",
       [](Window& w) {
         w.Click(w.Button("Open new tab"));
         w.Click(w.Button("Open the list of mounted local and network drives"));
       },
       [](Window& w) {
         // The places are not folders on disk: such a tab's path is a name starting with '#', and
         // it is compared like any other path.
         EXPECT_EQ(w.Current(), "#drives");
         EXPECT_EQ(w.Layers(), 0);
       }},
      {"places: Recycle Bin",
       [](Window& w) {
         w.Click(w.Button("Open new tab"));
         w.Click(w.Button("Open recycle bin"));
       },
       [](Window& w) { EXPECT_EQ(w.Current(), "#trash"); }},
      {"places: Favourites",
       [](Window& w) {
         w.Click(w.Button("Open new tab"));
         w.Click(w.Button("Open list of your favourite folders"));
       },
       [](Window& w) {
         EXPECT_EQ(w.Current(), "#favourite");
         EXPECT_TRUE(Contains(w.Rows(), "Sub"));
       }},
      {"places: Last Closed Tabs",
       [](Window& w) {
         // The window starts with no tab closed, so one is closed first to give the list an entry.
         w.Click(w.OnTab("Close tab", w.root / "Sub"));
         w.Click(w.Button("Open new tab"));
         w.Click(w.Button("Open list of last closed tabs"));
       },
       [](Window& w) {
         EXPECT_EQ(w.Current(), "#lastclosed");
         EXPECT_TRUE(Contains(w.Rows(), "Sub"));
       }},
      {"places: Special Folders",
       [](Window& w) {
         w.Click(w.Button("Open new tab"));
         w.Click(w.Button("Open list of special folders, like 'Documents' or 'Music'"));
       },
       [](Window& w) { EXPECT_EQ(w.Current(), "#system"); }},
      {"places: Enter path...",
       [](Window& w) {
         w.Click(w.Button("Open new tab"));
         w.Click(w.Button("Enter path..."));
       },
       [](Window& w) {
         EXPECT_TRUE(w.TopHas("Open path:"));
         // Exactly one layer: the path notice has taken the pop-over's place. Had the pop-over
         // stayed beneath it, the count would be 2.
         EXPECT_EQ(w.Layers(), 1) << "the places went";
       }},
      {"places: Settings...",
       [](Window& w) {
         w.Click(w.Button("Open new tab"));
         w.Click(w.Button("Open settings tab"));
       },
       [](Window& w) { EXPECT_EQ(w.Current(), "#settings"); }},
  };
  RunTable(table);
}

TEST(BarControls, PathBar) {
  const std::vector<ControlCase> table = {
      {"path bar: Back to previous folder",
       [](Window& w) {
         w.kit.OnLooper([&] {
           // Moves within the same tab, so that root becomes its previous folder; in a fresh tab
           // the Back button would have nowhere to go.
           w.kit.browser->NavigateTab(w.kit.browser->CurrentTab(),
                                      PString((w.root / "Sub").c_str()), true);
         });
         w.Click(w.Button("Back to previous folder"));
       },
       [](Window& w) { EXPECT_EQ(w.Current(), w.root.path()); }},
      {"path bar: Open parent folder (Ctrl-Up)",
       [](Window& w) { w.Click(w.Button("Open parent folder (Ctrl-Up)")); },
       [](Window& w) { EXPECT_EQ(w.Current(), fs::path(w.root.path()).parent_path().string()); }},
      {"path bar: a folder of the path",
       [](Window& w) {
         w.kit.OnLooper([&] {
           w.kit.browser->NavigateTab(w.kit.browser->CurrentTab(),
                                      PString((w.root / "Sub").c_str()), true);
         });
         // The bar's buttons carry one folder name each, so root is looked up by the last part of
         // its path, which is known only at run time as the folder is temporary.
         const std::string name = fs::path(w.root.path()).filename().string();
         w.Click(w.Button(name));
       },
       [](Window& w) {
         EXPECT_EQ(w.Current(), w.root.path());
         w.Click(w.Button("Back to previous folder"));
         EXPECT_EQ(w.Current(), w.root / "Sub") << "the click made a history entry";
       }},
      {"path bar: a folder of the path, right-click",
       [](Window& w) {
         w.kit.OnLooper([&] {
           w.kit.browser->NavigateTab(w.kit.browser->CurrentTab(),
                                      PString((w.root / "Sub").c_str()), true);
         });
         w.ChooseInMenu("Other");
         w.Click(w.Button("Sub"), kRight);
       },
       [](Window& w) {
         // The menu lists the folders of Sub's parent, Sub included and in order of name; a.txt
         // and b.txt lie there too but are files and stay out.
         EXPECT_EQ(w.offered, (Names{"Other", "Sub"})) << "the folders beside it";
         EXPECT_EQ(w.Current(), w.root / "Other");
       }},
      {"path bar: Refresh file list",
       [](Window& w) {
         w.root.Fill("c.txt", 1);
         w.Click(w.Button("Refresh file list"));
       },
       [](Window& w) { EXPECT_TRUE(Contains(w.Rows(), "c.txt")); }},
      {"path bar: Hide path selector",
       [](Window& w) {
         w.Click(w.Button("Hide path selector\nShow it again in the 'columns presets' menu."));
       },
       [](Window& w) {
         TabInfo* tab = w.kit.browser->CurrentTab();
         // Bit 1 of view_flags says that the path bar is shown. Both the flag and the bar are
         // checked, because the flag is the tab's setting and the bar is what the user sees.
         EXPECT_EQ(tab->settings.view_flags & 1, 0);
         EXPECT_TRUE(tab->navigation_bar->IsHidden());
       }},
  };
  RunTable(table);
}

// Opens the presets pop-up with the list header's presets button.
void OpenPresets(Window& w) {
  PPoint at;
  // The presets button is found by its rectangle in the header, not by a caption. The place is
  // read on the looper, and the click follows as a separate step.
  w.kit.OnLooper([&] { at = w.Header()->PresetsRect().Center(); });
  w.ClickAt(at);
}

TEST(BarControls, ListHeaderAndItsPresets) {
  const std::vector<ControlCase> table = {
      {"list header: a column's title", [](Window& w) { w.ClickAt(w.Column("Name")); },
       [](Window& w) {
         EXPECT_EQ(w.ColumnHeader("Name")->sort, 2) << "was ascending";
         // Folders stay ahead of files in either direction and each group is reversed on its own:
         // Other, Sub, a.txt, b.txt becomes Sub, Other, b.txt, a.txt.
         EXPECT_EQ(w.Rows(), (Names{"Sub", "Other", "b.txt", "a.txt"}));
         w.ClickAt(w.Column("Size"), kLeft, 1);
         EXPECT_EQ(w.ColumnHeader("Size")->sort, 1);
         EXPECT_EQ(w.ColumnHeader("Name")->sort, 0);
         // Sorting by size settles the order of the files (5 bytes before 10) but not, as far as
         // this row is concerned, that of the two folders, so only the last two of the four names
         // are compared.
         const Names rows = w.Rows();
         ASSERT_EQ(rows.size(), 4u);
         EXPECT_EQ(Names(rows.begin() + 2, rows.end()), (Names{"a.txt", "b.txt"}));
       }},
      {"list header: a column's title, Ctrl-click",
       [](Window& w) { w.ClickAt(w.Column("Size"), kLeft, 1, kCtrl); },
       [](Window& w) {
         EXPECT_EQ(w.ColumnHeader("Size")->filter_flags & kColumnFilterOn, kColumnFilterOn);
         EXPECT_EQ(w.Layers(), 1) << "the notice \"Filtering enabled\"";
       }},
      {"list header: a column's title, Alt-click",
       [](Window& w) { w.ClickAt(w.Column("Name"), kLeft, 1, kAlt); },
       [](Window& w) {
         EXPECT_EQ(w.ColumnHeader("Name")->sort, 0);
         EXPECT_EQ(w.Layers(), 1) << "the notice \"Sort order: unsorted\"";
       }},
      {"list header: a column's title, right-click",
       [](Window& w) { w.ClickAt(w.Column("Size"), kRight, 1); },
       [](Window& w) { EXPECT_TRUE(w.TopShows<ColumnOptionsDialog>()); }},
      {"list header: right of the columns",
       [](Window& w) {
         PPoint right;
         w.kit.OnLooper([&] {
           // Takes the last column's right edge plus 20 pixels, which is still in the header but
           // on no column. It needs at least one column, as the index would be -1 without any.
           const PRect last = w.Header()->ColumnRect(w.Header()->CountColumns() - 1);
           right = PPoint(last.right + 20, (last.top + last.bottom) / 2);
         });
         w.ClickAt(right, kLeft, 1);
       },
       [](Window& w) { EXPECT_TRUE(w.TopShows<ColumnsChooser>()); }},
      {"list header: Handle columns presets",
       [](Window& w) {
         PPoint at;
         w.kit.OnLooper([&] { at = w.Header()->PresetsRect().Center(); });
         w.ClickAt(at, kLeft, 1);
       },
       [](Window& w) {
         EXPECT_TRUE(w.TopShows<ColumnPresetsMenu>());
         EXPECT_TRUE(w.TopHas("Mine"));
       }},
      {"list header: Handle columns presets, right-click",
       [](Window& w) {
         PPoint at;
         w.kit.OnLooper([&] { at = w.Header()->PresetsRect().Center(); });
         w.ClickAt(at, kRight, 1);
       },
       [](Window& w) { EXPECT_TRUE(w.TopShows<ColumnsChooser>()); }},
      // The zoom buttons belong to Content and Info columns, which the
      // folder's columns here lack: ListHeaderTest presses them.
      // --- The presets pop-up ---
      {"presets: a preset's row",
       [](Window& w) {
         OpenPresets(w);
         w.Click(w.Button("Mine"));
       },
       [](Window& w) {
         EXPECT_EQ(w.Header()->CountColumns(), 1) << "the preset's columns: Name";
         EXPECT_NE(w.ColumnHeader("Name"), nullptr);
         EXPECT_TRUE(w.TopShows<ColumnPresetsMenu>()) << "the pop-up stays";
       }},
      {"presets: Remove columns preset",
       [](Window& w) {
         OpenPresets(w);
         w.Click(w.Button("Remove columns preset"));
       },
       [](Window& w) {
         EXPECT_EQ(w.questions, Names{"Delete preset?"});
         // The preset must be gone both from memory and from disk; if the file stayed, it could
         // come back when the presets are next loaded.
         EXPECT_EQ(w.presets->FindWithColumns("Mine"), nullptr);
         EXPECT_FALSE(fs::exists(w.data / "ColumnsPresets/Mine.columns"));
       }},
      {"presets: Save columns as... > a preset",
       [](Window& w) {
         OpenPresets(w);
         w.ChooseInMenu("Mine");
         w.Click(w.Button("Save columns as..."));
       },
       [](Window& w) {
         EXPECT_TRUE(Contains(w.offered, "New columns preset..."));
         FolderSettings* mine = w.presets->FindWithColumns("Mine");
         ASSERT_NE(mine, nullptr);
         EXPECT_EQ(mine->headers.CountItems(), 2) << "the tab's Name and Size";
       }},
      {"presets: Save columns as... > New columns preset... > Save",
       [](Window& w) {
         OpenPresets(w);
         // Two steps: the hook answers the modal menu, and the name is then typed into the notice
         // that this choice opens. The field is searched in the top layer, so the notice has to
         // lie above the presets pop-up.
         w.ChooseInMenu("New columns preset...");
         w.Click(w.Button("Save columns as..."));
         w.kit.OnLooper([&] {
           UIWindowBase::LayerRecord* top = w.kit.window.TopLayer();
           ASSERT_NE(top, nullptr);
           auto* field = dynamic_cast<UITextField*>(
               top->view->FindView([](UIView* v) { return dynamic_cast<UITextField*>(v); }));
           ASSERT_NE(field, nullptr);
           field->SetString(PString("Wide"));
         });
         w.Click(w.Button("Save current columns as preset"));
       },
       [](Window& w) {
         FolderSettings* wide = w.presets->FindWithColumns("Wide");
         EXPECT_TRUE(fs::exists(w.data / "ColumnsPresets/Wide.columns"));
         ASSERT_NE(wide, nullptr);
         EXPECT_EQ(wide->headers.CountItems(), 2);
       }},
      {"presets: Display path selector",
       [](Window& w) {
         OpenPresets(w);
         w.Click(w.Button("Display path selector"));
       },
       [](Window& w) {
         TabInfo* tab = w.kit.browser->CurrentTab();
         // The menu's row works as a switch. The bar is shown at the start, so choosing "Display
         // path selector" turns it off; this is also the way back after the bar's own hide button.
         EXPECT_EQ(tab->settings.view_flags & 1, 0);
         EXPECT_TRUE(tab->navigation_bar->IsHidden());
       }},
  };
  RunTable(table);
}

// Programs first on PATH that write their working folder and then their
// arguments, one a line, instead of starting anything: the seam through
// which the menu starts a terminal, an administrator shell and the
// default program.
class StubPrograms {
 public:
  explicit StubPrograms(const Names& names) {
    for (const std::string& name : names) {
      const std::string path = bin_ / name;
      // The script writes to a .tmp file and renames it at the end, so the .out file appears
      // complete in one step and Run may read it as soon as it exists. The stream is a temporary
      // that closes at the end of the statement, before the script can be started.
      std::ofstream(path) << "#!/bin/sh\nout=\"" << bin_.path() << "/" << name
                          << ".out\"\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } "
                             "> \"$out.tmp\"\nmv \"$out.tmp\" \"$out\"\n";
      // A file written by a stream has no execute permission, and the search along PATH would pass
      // over it.
      chmod(path.c_str(), 0755);
    }
    // The old PATH is kept after the stubs' folder, since the scripts themselves need mv from it.
    // An unset PATH is treated as an empty one, also when the destructor puts it back.
    old_path_ = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin_.path() + ":" + old_path_).c_str(), 1);
  }
  ~StubPrograms() { setenv("PATH", old_path_.c_str(), 1); }
  std::string Path(const std::string& name) { return bin_ / name; }
  // The working folder and arguments of the program's run.
  Names Run(const std::string& name) {
    const std::string out = bin_ / (name + ".out");
    // Programs are started without waiting for them, so their output is awaited. When it never
    // comes, the file can't be opened and the list stays empty; check the size before indexing
    // into it.
    EXPECT_TRUE(Eventually([&] { return fs::exists(out); }, kWaitLimitMs)) << name;
    std::ifstream in(out);
    Names lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  BrowserTemp bin_;
  std::string old_path_;
};

// The clipboard texts the menu sets, through SDL's own clipboard (the dummy
// video driver keeps it in the process) on this thread, as on the main one.
class Clipboard {
 public:
  Clipboard() {
    // SDL reads the driver's name when its video part starts, so the variable must be set before
    // the call below.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    started_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    // As the application's writer: the copy waits for the main thread.
    SetClipboardWriter([this](const std::string& text) {
      // The writer may be called on the looper's thread while Text runs on the test's thread; the
      // mutex guards the list they share.
      std::lock_guard<std::mutex> lock(mutex_);
      tasks_.push_back([text] { SDL_SetClipboardText(text.c_str()); });
    });
  }
  ~Clipboard() {
    // The writer captures this, so it is taken out before the members go. SDL's video part is shut
    // down only if it started here.
    SetClipboardWriter(nullptr);
    if (started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  std::string Text() {
    std::vector<std::function<void()>> tasks;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The tasks are swapped out under the lock and run after it is released, so no SDL call is
      // made with the mutex held and the writer is not kept waiting.
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
    char* text = SDL_GetClipboardText();
    std::string result = text ? text : "";
    // SDL hands over a buffer that the caller must release with SDL_free; the text is copied into
    // a string first.
    SDL_free(text);
    return result;
  }
  bool started_ = false;

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> tasks_;
};

std::string ClipboardAfter(Window& w, const std::string& row, const std::string& caption) {
  // Must exist before the menu's row is chosen, so that its writer is the one in place, and must
  // be read before it goes out of scope. Choose returns after the click's posted work, so the copy
  // is already queued when Text runs. An empty row name gives the folder's own menu.
  Clipboard clipboard;
  EXPECT_TRUE(clipboard.started_) << SDL_GetError();
  w.RightClick(row);
  w.Choose(caption);
  return clipboard.Text();
}

TEST(BarControls, FileContextMenus) {
  const std::vector<ControlCase> table = {
      // Get info opens the info window on the main thread: the window tests
      // (WithoutAutoUpdateEachGetInfoOpensAWindow) press the menu's row.
      {"file menu: Rename",
       [](Window& w) {
         EXPECT_TRUE(Contains(w.RightClick("a.txt"), "Rename"));
         w.Choose("Rename");
       },
       [](Window& w) {
         EXPECT_EQ(w.Layers(), 0);
         // The name editor stays open over the row, its name all selected.
         w.kit.OnLooper([] {});
         EXPECT_EQ(w.EditedName(), "a.txt");
       }},
      {"file menu: New folder",
       [](Window& w) {
         w.RightClick("");
         w.Choose("New folder");
       },
       [](Window& w) {
         // The folder is made in the background, so its existence is awaited first; the empty task
         // after it lets queued list changes and the opening of the name editor run before the
         // name is read.
         ASSERT_TRUE(Eventually([&] { return fs::exists(w.root / "New Folder"); }, kWaitLimitMs));
         w.kit.OnLooper([] {});
         EXPECT_EQ(w.EditedName(), "New Folder");
       }},
      {"file menu: Copy, then Paste in another folder",
       [](Window& w) {
         w.RightClick("a.txt");
         w.Choose("Copy");
         // Clicking the tab makes Sub the current folder, and the right click below its rows then
         // opens the menu that pastes into Sub. Copy and Paste thus run in different tabs and meet
         // only in what was copied.
         w.Click(w.Button(w.root / "Sub"));
         w.RightClick("");
         w.Choose("Paste");
       },
       [](Window& w) {
         ASSERT_TRUE(Eventually([&] { return fs::exists(w.root / "Sub/a.txt"); }, kWaitLimitMs));
         EXPECT_TRUE(fs::exists(w.root / "a.txt"));
       }},
      {"file menu: Cut, then Paste in another folder",
       [](Window& w) {
         w.RightClick("a.txt");
         w.Choose("Cut");
         w.Click(w.Button(w.root / "Sub"));
         w.RightClick("");
         w.Choose("Paste");
       },
       [](Window& w) {
         // A move is complete when the source has gone. Waiting for that, and not for the target,
         // allows the target to be checked right afterwards.
         ASSERT_TRUE(Eventually([&] { return !fs::exists(w.root / "a.txt"); }, kWaitLimitMs));
         EXPECT_TRUE(fs::exists(w.root / "Sub/a.txt"));
       }},
      {"file menu: Undo, Redo",
       [](Window& w) {
         w.RightClick("a.txt");
         w.Choose("Copy");
         w.Click(w.Button(w.root / "Sub"));
         w.RightClick("");
         w.Choose("Paste");
         ASSERT_TRUE(Eventually([&] { return fs::exists(w.root / "Sub/a.txt"); }, kWaitLimitMs));
         // The caption names the operation after "Undo '", so it is matched by its start and then
         // chosen by its full text. The paste has to be finished first, or there would be nothing
         // to undo yet.
         const Names menu = w.RightClick("");
         EXPECT_TRUE(std::any_of(menu.begin(), menu.end(),
                                 [](const std::string& s) { return s.rfind("Undo '", 0) == 0; }));
         for (const std::string& caption : menu)
           if (caption.rfind("Undo", 0) == 0) w.Choose(caption);
       },
       [](Window& w) {
         ASSERT_TRUE(Eventually([&] { return !fs::exists(w.root / "Sub/a.txt"); }, kWaitLimitMs));
         // The list returned by RightClick lives until the loop ends, so choosing a row, which
         // closes the menu, does not disturb the captions still to be visited.
         for (const std::string& caption : w.RightClick(""))
           if (caption.rfind("Redo", 0) == 0) w.Choose(caption);
         EXPECT_TRUE(Eventually([&] { return fs::exists(w.root / "Sub/a.txt"); }, kWaitLimitMs));
       }},
      {"file menu: Copy path to clipboard",
       [](Window& w) { w.copied = ClipboardAfter(w, "", "Copy path to clipboard"); },
       [](Window& w) { EXPECT_EQ(w.copied, w.root.path()); }},
      {"file menu: Copy file name to clipboard",
       [](Window& w) { w.copied = ClipboardAfter(w, "a.txt", "Copy file name to clipboard"); },
       [](Window& w) { EXPECT_EQ(w.copied, "a.txt"); }},
      {"file menu: Copy path and file name to clipboard",
       [](Window& w) {
         w.copied = ClipboardAfter(w, "a.txt", "Copy path and file name to clipboard");
       },
       [](Window& w) { EXPECT_EQ(w.copied, w.root / "a.txt"); }},
      {"file menu: Copy file names to clipboard",
       [](Window& w) {
         Clipboard clipboard;
         // With several files each name ends in a newline, the last one included:
         // "a.txt\nb.txt\n". The single-file commands above add none.
         w.MenuOf({"a.txt", "b.txt"});
         w.Choose("Copy file names to clipboard");
         w.copied = clipboard.Text();
       },
       [](Window& w) { EXPECT_EQ(w.copied, "a.txt\nb.txt\n"); }},
      {"file menu: Copy path and file names to clipboard",
       [](Window& w) {
         Clipboard clipboard;
         w.MenuOf({"a.txt", "b.txt"});
         w.Choose("Copy path and file names to clipboard");
         w.copied = clipboard.Text();
       },
       [](Window& w) {
         EXPECT_EQ(w.copied, (w.root / "a.txt") + "\n" + (w.root / "b.txt") + "\n");
       }},
      {"file menu: Open terminal here",
       [](Window& w) {
         // The stub must be on PATH before the command is chosen. The terminal gets its folder as
         // working directory and no arguments, so the expected output is one line: the path of
         // Sub.
         w.stubs = std::make_unique<StubPrograms>(Names{"x-terminal-emulator"});
         w.RightClick("Sub");
         w.Choose("Open terminal here");
       },
       [](Window& w) { EXPECT_EQ(w.stubs->Run("x-terminal-emulator"), Names{w.root / "Sub"}); }},
      {"file menu: Open terminal as administrator",
       [](Window& w) {
         w.stubs = std::make_unique<StubPrograms>(Names{"x-terminal-emulator", "pkexec"});
         w.RightClick("");
         w.Choose("Open terminal as administrator");
       },
       [](Window& w) {
         const Names run = w.stubs->Run("x-terminal-emulator");
         ASSERT_GE(run.size(), 4u);
         EXPECT_EQ(run[0], w.root.path());
         EXPECT_EQ(Names(run.begin() + 1, run.begin() + 4),
                   (Names{"-e", w.stubs->Path("pkexec"), "--keep-cwd"}));
       }},
      {"file menu: Open (the default program)",
       [](Window& w) {
         w.stubs = std::make_unique<StubPrograms>(Names{"xdg-open"});
         w.RightClick("a.txt");
         w.Choose("Open");
       },
       [](Window& w) {
         const Names run = w.stubs->Run("xdg-open");
         // Two lines: the working folder, which is not checked, and the file's full path as the
         // single argument.
         ASSERT_EQ(run.size(), 2u);
         EXPECT_EQ(run[1], w.root / "a.txt");
       }},
      {"file menu: Add verb...",
       [](Window& w) {
         w.RightClick("a.txt");
         w.Choose("Add verb...");
       },
       [](Window& w) {
         bool added = false;
         // The row does not assume which file type received the new verb, so all types are
         // searched; once one has matched, added stays true.
         w.kit.store->FileTypes().ForEach([&](FileType* type) {
           type->verbs.ForEach([&](FileVerb* verb) { added = added || verb->label == "New verb"; });
         });
         EXPECT_TRUE(added);
         EXPECT_GE(w.Layers(), 1) << "the verb's editor";
       }},
      {"file menu: Delete",
       [](Window& w) {
         w.RightClick("b.txt");
         w.Choose("Delete");
       },
       [](Window& w) {
         ASSERT_TRUE(Eventually([&] { return !fs::exists(w.root / "b.txt"); }, kWaitLimitMs));
         // Checking the exact place in the temporary bin matters as much as the file having gone:
         // a deletion without a bin would also satisfy the wait above.
         EXPECT_TRUE(fs::exists(w.trash.Root() / "data/Trash/files/b.txt"))
             << "the file went to another bin than the window's own";
       }},
      {"folder menu: Open in new tab",
       [](Window& w) {
         w.RightClick("Other");
         w.Choose("Open in new tab");
       },
       [](Window& w) {
         EXPECT_EQ(w.Current(), w.root / "Other");
         EXPECT_EQ(w.Tabs().size(), 3u);
       }},
      {"folder menu: Open in new window",
       [](Window& w) {
         w.RightClick("Other");
         w.Choose("Open in new window");
       },
       [](Window& w) {
         ASSERT_TRUE(Eventually(
             [&] {
               bool opened = false;
               // opened is read on the looper's thread, the one that the window's commands run on,
               // so the polling does not race with the entry being added.
               w.kit.OnLooper([&] { opened = !w.host.opened.empty(); });
               return opened;
             },
             kWaitLimitMs));
         EXPECT_EQ(w.host.opened[0].first, w.root / "Other");
       }},
      {"folder menu: Locate in folder tree",
       [](Window& w) {
         // The tree is hidden first, so that locating a folder has to show it again as well as
         // select the row.
         w.Click(w.Button("Folder tree\n\n[b]Ctrl-F[/b] to toggle folder tree"));
         ASSERT_EQ(w.kit.browser->Tree().shown, 0);
         w.RightClick("Other");
         w.Choose("Locate in folder tree");
       },
       [](Window& w) {
         EXPECT_EQ(w.kit.browser->Tree().shown, 1);
         EXPECT_FALSE(w.kit.browser->Tree().view->IsHidden());
         EXPECT_EQ(w.TreeSelection(), w.root / "Other");
       }},
      {"folder menu: Locate in folder tree, then a folder made elsewhere",
       [](Window& w) {
         w.Click(w.Button("Folder tree\n\n[b]Ctrl-F[/b] to toggle folder tree"));
         ASSERT_EQ(w.kit.browser->Tree().shown, 0);
         w.RightClick("Other");
         w.Choose("Locate in folder tree");
         // The selection must be in place before the new folder appears; otherwise the row could
         // pass without the selection ever having to survive the rebuilt tree.
         ASSERT_TRUE(
             Eventually([&] { return w.TreeSelection() == w.root / "Other"; }, kWaitLimitMs));
         w.root.Folder("Made elsewhere");
       },
       [](Window& w) {
         // The tree makes its rows anew once the watch tells of the folder;
         // the folder it was asked to locate stays selected.
         EXPECT_TRUE(
             Eventually([&] { return w.TreeHasRow(w.root / "Made elsewhere"); }, kWaitLimitMs));
         EXPECT_EQ(w.TreeSelection(), w.root / "Other");
       }},
      {"folder menu: Locate in folder tree, several levels down",
       [](Window& w) {
         w.root.Folder("Deep/er/still");
         w.kit.OnLooper(
             [&] { w.kit.browser->OpenFolder(PString((w.root / "Deep/er").c_str()), true); });
         // Waiting for the row is needed: while "still" is not listed, the right click would fall
         // below the rows and open the menu of Deep/er instead.
         ASSERT_TRUE(Eventually([&] { return Contains(w.Rows(), "still"); }, kWaitLimitMs));
         w.RightClick("still");
         w.Choose("Locate in folder tree");
       },
       [](Window& w) {
         // The tree reads the levels above the folder before it can select it.
         const std::string still = w.root / "Deep/er/still";
         EXPECT_TRUE(Eventually([&] { return w.TreeSelection() == still; }, kWaitLimitMs))
             << w.TreeSelection();
         // Being selected and being scrolled into view are separate steps, so each is awaited on
         // its own.
         EXPECT_TRUE(Eventually([&] { return w.TreeRowInView(still); }, kWaitLimitMs));
       }},
      {"folders menu: Open folders in new tabs",
       [](Window& w) {
         // Sub already has a tab and gets another one all the same: the 2 tabs at the start plus 2
         // new ones make the 4 expected.
         w.MenuOf({"Sub", "Other"});
         w.Choose("Open folders in new tabs");
       },
       [](Window& w) { EXPECT_EQ(w.Tabs().size(), 4u); }},
      {"folders menu: Open in new window",
       [](Window& w) {
         w.MenuOf({"Sub", "Other"});
         w.Choose("Open in new window");
       },
       [](Window& w) {
         ASSERT_TRUE(Eventually(
             [&] {
               size_t opened = 0;
               w.kit.OnLooper([&] { opened = w.host.opened.size(); });
               // One window for each selected folder, so the wait is for two entries; their order
               // is left open.
               return opened == 2;
             },
             kWaitLimitMs));
       }},
      {"folders menu: Rename multiple...",
       [](Window& w) {
         w.MenuOf({"a.txt", "b.txt"});
         w.Choose("Rename multiple...");
       },
       [](Window& w) { EXPECT_GE(w.Layers(), 1) << "the rename-multiple dialog"; }},
      // The lists' own menus: the recycle bin's Restore, Delete and Empty
      // (DeleteGoesToTrashRestoreBringsItBackDeleteAndEmptyAskFirst), the
      // drives' Map and Disconnect network drive
      // (NetworkDriveRowsRunTheMountToolWithTheLocationAsOneArgument) are
      // clicked in their own window tests.
      // "Empty Recycle Bin for <volume>" rows show only with items in the
      // bins of two volumes, which a test cannot make on one file system.
      {"recycle bin menu: Restore all files",
       [](Window& w) {
         // Moved puts the files into the temporary bin before the tab opens. The list is awaited
         // next, so that the menu is opened over a bin known to hold something to restore.
         ASSERT_TRUE(w.trash.Moved());
         w.kit.OnLooper([&] { w.kit.browser->OpenFolder(PString("#trash"), true); });
         ASSERT_TRUE(Eventually([&] { return Contains(w.Rows(), "a.txt"); }, kWaitLimitMs));
         w.RightClick("");
         w.Choose("Restore all files");
       },
       [](Window& w) {
         // The files go back to the folder that they were deleted from, which is the trash's own
         // work folder and not the window's root.
         const fs::path work = w.trash.Root() / "work";
         EXPECT_TRUE(
             Eventually([&] { return fs::exists(work / "a.txt") && fs::exists(work / "Folder"); },
                        kWaitLimitMs));
       }},
      {"drives menu: Refresh",
       [](Window& w) {
         w.kit.OnLooper([&] { w.kit.browser->OpenFolder(PString("#drives"), true); });
         // No wait for the drives is needed: on a list that is still empty the click lands at the
         // top of the rows' area and opens the same menu.
         w.RightClick("");
         w.Choose("Refresh");
       },
       [](Window& w) {
         EXPECT_EQ(w.Current(), "#drives");
         EXPECT_EQ(w.Layers(), 0);
         EXPECT_FALSE(w.Rows().empty()) << "the drives listed again";
       }},
  };
  RunTable(table);
}

}  // namespace bar_controls
