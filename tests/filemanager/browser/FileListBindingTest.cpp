#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "filemanager/app/Application.h"
#include "filemanager/browser/BrowserCommands.h"
#include "filemanager/browser/BrowserFileListCommands.h"
#include "filemanager/browser/FolderModel.h"
#include "filemanager/filelist/FileListServices.h"
#include "filemanager/filelist/InfoWindow.h"
#include "filemanager/filelist/PropertiesView.h"
#include "filemanager/model/FileType.h"
#include "filemanager/model/FolderStore.h"
#include "filemanager/operations/FileOperations.h"
#include "tests/filemanager/browser/BrowserTestKit.h"
#include "tests/filemanager/browser/CommandsTestKit.h"
#include "tests/filemanager/operations/TempTrash.h"
#include "tests/framework/app/Eventually.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UITabView.h"
#include "ui/controls/UITextField.h"
#include "ui/view/UIFontTextHooks.h"
#include "ui/window/UIDialogWindow.h"
#include "ui/window/UIWindowBase.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

constexpr int32_t kRightButton = 2;

// A browser window on a running looper with a recording command host; the
// menu is opened by right clicks on the rows, its rows pressed as a user
// would (a scripted answer for the questions).
// The menu's row buttons in order; a verb row is a line of its button and
// its "Remove" button.
std::vector<UIButton*> RowButtons(UIView* menu) {
  std::vector<UIButton*> buttons;
  for (int32_t i = 0; menu && i < menu->CountChildren(); i++) {
    UIView* child = menu->ChildAt(i);
    if (auto* b = dynamic_cast<UIButton*>(child)) {
      buttons.push_back(b);
    } else if (child->CountChildren() > 0) {
      if (auto* first = dynamic_cast<UIButton*>(child->ChildAt(0))) buttons.push_back(first);
    }
  }
  return buttons;
}

struct BindingKit {
  explicit BindingKit(AppSettings* settings = nullptr) {
    InstallFontTextHooks();
    kit.environment.commands = &host;
    kit.environment.settings = settings;
    kit.browser = std::make_unique<BrowserWindow>(kit.environment);
    kit.browser->SetWindow(&kit.window);
  }
  void Open(const std::string& path) {
    kit.browser->OpenFolder(PString(path.c_str()), true);
    kit.Build();
  }
  void Run() { kit.RunLooper(); }
  TabInfo* Tab() { return kit.browser->CurrentTab(); }
  FileRowList* Rows() { return kit.browser->RowsOf(Tab()); }
  void OpenOnLooper(const std::string& path) {
    kit.OnLooper([&] {
      kit.browser->OpenFolder(PString(path.c_str()), true);
      kit.window.Render();
    });
  }
  bool HasRow(const std::string& name) {
    bool found = false;
    kit.OnLooper([&] {
      for (const std::string& row : kit.RowNames(Tab())) found = found || row == name;
    });
    return found;
  }
  // A right click on the named row (empty: below the rows); the menu shown.
  UIView* RightClick(const std::string& name) {
    UIView* menu = nullptr;
    kit.OnLooper([&] {
      kit.window.Render();
      FileRowList* rows = Rows();
      PPoint point(10, 0);
      if (name.empty()) {
        point.y = rows->CountRows() > 0 ? rows->RowFrame(rows->CountRows() - 1).bottom + 5 : 5;
      } else {
        for (int32_t i = 0; i < rows->CountRows(); i++) {
          if (name != rows->RowAt(i)->name.c_str()) continue;
          const PRect f = rows->RowFrame(i);
          point = PPoint(f.left + 10, (f.top + f.bottom) / 2);
        }
      }
      rows->MouseDown(point, kRightButton, 1, 0);
      menu = BrowserFileListCommands::Of(kit.browser.get())->menu;
    });
    return menu;
  }
  std::vector<std::string> Labels(UIView* menu) {
    std::vector<std::string> labels;
    kit.OnLooper([&] {
      for (UIButton* b : RowButtons(menu)) labels.emplace_back(b->Label());
    });
    return labels;
  }
  // Presses the first row whose label starts with the text; false without one.
  bool Press(UIView* menu, const std::string& label) {
    bool pressed = false;
    kit.OnLooper([&] {
      for (UIButton* b : RowButtons(menu)) {
        if (pressed || std::string(b->Label()).rfind(label, 0) != 0) continue;
        b->InvokeMouseDown(1);
        pressed = true;
      }
    });
    kit.OnLooper([] {});  // what the row posted: the close, a question
    return pressed;
  }
  bool MenuShown(UIView* menu) {
    bool shown = false;
    kit.OnLooper([&] { shown = kit.window.FindLayer(menu) != nullptr; });
    return shown;
  }
  RecordingHost host;
  BrowserKit kit;
};

TEST(FileListBinding, DeleteGoesToTrashRestoreBringsItBackDeleteAndEmptyAskFirst) {
  TempTrash trash;
  ASSERT_TRUE(trash.Moved());
  const std::string work = (trash.Root() / "work").string();
  const fs::path bin = trash.Root() / "data/Trash";
  std::ofstream(work + "/b.txt") << "bee";

  BindingKit k;
  k.Open(work);
  k.Run();
  UIView* menu = k.RightClick("b.txt");
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(k.MenuShown(menu));
  ASSERT_TRUE(k.Press(menu, "Delete"));
  EXPECT_FALSE(k.MenuShown(menu));
  ASSERT_TRUE(Eventually([&] { return fs::exists(bin / "files/b.txt"); }, 60000));
  EXPECT_FALSE(fs::exists(work + "/b.txt"));
  EXPECT_TRUE(k.host.questions.empty());  // undoable: nothing asked

  // In the bin: "Restore" puts exactly that item back and drops its record.
  k.OpenOnLooper("#trash");
  ASSERT_TRUE(Eventually([&] { return k.HasRow("b.txt"); }, 60000));
  menu = k.RightClick("b.txt");
  EXPECT_EQ(k.Labels(menu).front(), "Restore");
  ASSERT_TRUE(k.Press(menu, "Restore"));
  EXPECT_TRUE(fs::exists(work + "/b.txt"));
  EXPECT_FALSE(fs::exists(bin / "info/b.txt.trashinfo"));
  EXPECT_FALSE(fs::exists(bin / "files/b.txt"));

  // "Delete" in the bin asks first: Cancel keeps the item, OK removes it.
  k.kit.OnLooper([&] { k.kit.browser->RefreshTab(k.Tab(), true, true); });
  ASSERT_TRUE(Eventually([&] { return k.HasRow("Folder") && !k.HasRow("b.txt"); }, 60000));
  k.host.answer = false;
  ASSERT_TRUE(k.Press(k.RightClick("Folder"), "Delete"));
  ASSERT_EQ(k.host.questions.size(), 1u);
  EXPECT_EQ(k.host.questions[0].first, "Delete permanently?");
  EXPECT_TRUE(fs::exists(bin / "files/Folder"));
  k.host.answer = true;
  ASSERT_TRUE(k.Press(k.RightClick("Folder"), "Delete"));
  EXPECT_EQ(k.host.questions.size(), 2u);
  EXPECT_FALSE(fs::exists(bin / "files/Folder"));
  EXPECT_FALSE(fs::exists(bin / "info/Folder.trashinfo"));
  EXPECT_TRUE(fs::exists(bin / "files/a.txt"));

  // Empty asks too (from the background menu).
  k.host.answer = false;
  ASSERT_TRUE(k.Press(k.RightClick(""), "Empty Recycle Bin ("));
  ASSERT_EQ(k.host.questions.size(), 3u);
  EXPECT_EQ(k.host.questions[2].first, "Empty Recycle Bin?");
  EXPECT_TRUE(fs::exists(bin / "files/a.txt"));
  k.host.answer = true;
  ASSERT_TRUE(k.Press(k.RightClick(""), "Empty Recycle Bin ("));
  EXPECT_FALSE(fs::exists(bin / "files/a.txt"));
  EXPECT_FALSE(fs::exists(bin / "info/a.txt.trashinfo"));
}

// A terminal stub first on PATH that writes its working folder and then its
// arguments, one a line.
class StubTerminal {
 public:
  explicit StubTerminal(const char* name = "x-terminal-emulator") {
    const std::string path = bin_ / name;
    std::ofstream(path) << "#!/bin/sh\nout=\"" << bin_.path()
                        << "/out\"\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } "
                           "> \"$out.tmp\"\nmv \"$out.tmp\" \"$out\"\n";
    chmod(path.c_str(), 0755);
    old_path_ = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin_.path() + ":" + old_path_).c_str(), 1);
  }
  ~StubTerminal() { setenv("PATH", old_path_.c_str(), 1); }
  std::string Path(const std::string& name) { return bin_ / name; }
  Names Recorded() {
    const std::string out = bin_ / "out";
    EXPECT_TRUE(Eventually([&] { return fs::exists(out); }, 60000));
    std::ifstream in(out);
    Names lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    fs::remove(out);
    return lines;
  }

 private:
  BrowserTemp bin_;
  std::string old_path_;
};

TEST(FileListBinding, OpenTerminalHereGetsTheFolderOnlyAsItsWorkingFolder) {
  StubTerminal terminal;
  BrowserTemp root;
  const std::string hostile = "it's \"x\";&y";
  root.Folder(hostile);
  root.Fill("note.txt", 3);
  BindingKit k;
  k.Open(root.path());
  k.Run();
  ASSERT_TRUE(k.Press(k.RightClick(hostile), "Open terminal here"));
  EXPECT_EQ(terminal.Recorded(), Names{root / hostile});
  // A file selected, or the background: the tab's folder.
  ASSERT_TRUE(k.Press(k.RightClick("note.txt"), "Open terminal here"));
  EXPECT_EQ(terminal.Recorded(), Names{root.path()});
  ASSERT_TRUE(k.Press(k.RightClick(""), "Open terminal here"));
  EXPECT_EQ(terminal.Recorded(), Names{root.path()});
  EXPECT_TRUE(k.host.error_boxes.empty());
}

TEST(FileListBinding, VerbRowRunsTheVerbWithTheNameAsOneArgument) {
  StubTerminal recorder("recorder");
  BrowserTemp folder;
  const std::string hostile = "a\"b;$(x).txt";
  folder.Fill(hostile, 1);
  BindingKit k;
  auto* type = new FileType();
  type->SetMasks("*.txt");
  type->verbs.AddItem(new FileVerb("Show", recorder.Path("recorder").c_str(), "{file}"));
  k.kit.store->FileTypes().AddItem(type);
  k.Open(folder.path());
  k.Run();
  UIView* menu = k.RightClick(hostile);
  const Names labels = k.Labels(menu);
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Show"), labels.end());
  ASSERT_TRUE(k.Press(menu, "Show"));
  EXPECT_EQ(recorder.Recorded(), (Names{folder.path(), folder / hostile}));

  // The verb's "Remove" asks first; on OK the verb goes and the open menu
  // is built again without it.
  auto remove_show = [&](UIView* shown) {
    k.kit.OnLooper([&] {
      for (int32_t i = 0; i < shown->CountChildren(); i++) {
        UIView* line = shown->ChildAt(i);
        auto* b = line->CountChildren() == 2 ? dynamic_cast<UIButton*>(line->ChildAt(0)) : nullptr;
        if (b && std::string(b->Label()) == "Show")
          static_cast<UIButton*>(line->ChildAt(1))->InvokeMouseDown(1);
      }
    });
    k.kit.OnLooper([] {});  // the question
    k.kit.OnLooper([] {});  // the menu built again
  };
  k.host.answer = false;
  menu = k.RightClick(hostile);
  remove_show(menu);
  ASSERT_EQ(k.host.questions.size(), 1u);
  EXPECT_EQ(k.host.questions[0].first, "Delete verb?");
  EXPECT_EQ(type->verbs.CountItems(), 1);
  k.host.answer = true;
  remove_show(menu);
  EXPECT_EQ(type->verbs.CountItems(), 0);
  EXPECT_TRUE(k.MenuShown(menu));
  const Names after = k.Labels(menu);
  EXPECT_EQ(std::find(after.begin(), after.end(), "Show"), after.end());
}

// Info windows made as headless test windows.
// A headless info window that records the always-on-top requests.
class OnTopWindow : public TestWindow {
 public:
  OnTopWindow() : TestWindow(400, 300, 0, false) {}
  // Says it is gone once its threads have ended, wherever it was deleted.
  ~OnTopWindow() override {
    StopThread();
    StopTasks();
    gone->store(true);
  }
  void SetAlwaysOnTop(bool on) override { on_top.push_back(on); }
  std::vector<bool> on_top;
  std::shared_ptr<std::atomic<bool>> gone = std::make_shared<std::atomic<bool>>(false);
};

class InfoBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallFileListViews();
    SetDialogWindowFactory([this](const PRect&, const char*, const char* title, int32_t,
                                  int32_t flags, UIWindowBase*) {
      auto* window = new OnTopWindow();
      window->SetTitle(title);
      made.push_back({window, flags});
      gone.push_back(window->gone);
      return window;
    });
    folder.Fill("a.txt", 1);
    folder.Fill("b.txt", 2);
  }
  void TearDown() override {
    SetDialogWindowFactory(nullptr);
    SetInfoWindowHooks(InfoWindowHooks());
    SetSvgIconPanelMaker(nullptr);
    for (Made& m : made)
      if (m.window) m.window->Quit();
  }
  void Start(BindingKit& k) {
    k.Open(folder.path());
    InfoWindowState& state = InfoStateOf(k.kit.browser.get(), k.Tab());
    state = InfoWindowState();
    state.is_live = [this](UIWindowBase* w) {
      for (const Made& m : made)
        if (m.window == w) return true;
      return false;
    };
    k.Run();
  }
  void Select(BindingKit& k, const char* name) {
    k.kit.OnLooper([&] {
      FileRowList* rows = k.Rows();
      for (int32_t i = 0; i < rows->CountRows(); i++)
        if (strcmp(rows->RowAt(i)->name, name) == 0) rows->SelectOnly(i);
    });
  }
  void GetInfoNow(BindingKit& k) {
    k.kit.OnLooper([&] { GetInfo(k.kit.browser.get(), k.Tab()); });
  }
  std::string Shown(BindingKit& k) {
    std::string title;
    k.kit.OnLooper([&] {
      if (auto* view =
              dynamic_cast<UIPropertiesView*>(InfoStateOf(k.kit.browser.get(), k.Tab()).view))
        title = view->Entry().name;
    });
    return title;
  }
  void Forget(BindingKit& k) { InfoStateOf(k.kit.browser.get(), k.Tab()) = InfoWindowState(); }
  // The info windows run on the clock of the kit's window: declared after the
  // kit, this quits them and waits until their threads (and those of the
  // windows that quit themselves) have ended, before the clock goes.
  struct WindowsEndFirst {
    InfoBindingTest* test;
    ~WindowsEndFirst() {
      for (Made& m : test->made) {
        if (m.window) m.window->Quit();
        m.window = nullptr;
      }
      for (const auto& flag : test->gone)
        EXPECT_TRUE(Eventually([&] { return flag->load(); })) << "an info window never ended";
    }
  };
  // The made windows are the live ones.
  void KnowLiveWindows(BindingKit& k) {
    InfoStateOf(k.kit.browser.get(), k.Tab()).is_live = [this](UIWindowBase* w) {
      for (const Made& m : made)
        if (m.window == w) return true;
      return false;
    };
  }

  struct Made {
    TestWindow* window;
    int32_t flags;
  };
  std::vector<Made> made;
  std::vector<std::shared_ptr<std::atomic<bool>>> gone;
  BrowserTemp folder;
};

TEST_F(InfoBindingTest, AutoUpdateFollowsTheSelectionInTheOneWindow) {
  AppSettings settings;
  settings.auto_update_get_info = 1;
  settings.always_on_top_get_info = 1;
  BindingKit k(&settings);
  WindowsEndFirst end{this};
  Start(k);
  Select(k, "a.txt");
  GetInfoNow(k);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_TRUE(made[0].flags & UIWindowBase::kWindowOnTop);
  EXPECT_NE(Shown(k).find("a.txt"), std::string::npos) << Shown(k);
  // The selection moves: the same window shows the new item.
  Select(k, "b.txt");
  EXPECT_EQ(made.size(), 1u);
  EXPECT_NE(Shown(k).find("b.txt"), std::string::npos) << Shown(k);
  GetInfoNow(k);
  EXPECT_EQ(made.size(), 1u);
  Forget(k);
}

TEST_F(InfoBindingTest, WithoutAutoUpdateEachGetInfoOpensAWindow) {
  AppSettings settings;
  settings.auto_update_get_info = 0;
  settings.always_on_top_get_info = 0;
  BindingKit k(&settings);
  WindowsEndFirst end{this};
  Start(k);
  Select(k, "a.txt");
  GetInfoNow(k);
  Select(k, "b.txt");
  EXPECT_EQ(made.size(), 1u);  // no following without the setting
  GetInfoNow(k);
  ASSERT_EQ(made.size(), 2u);
  EXPECT_FALSE(made[1].flags & UIWindowBase::kWindowOnTop);
  EXPECT_NE(Shown(k).find("b.txt"), std::string::npos) << Shown(k);
  // The menu's "Get info" is the same command.
  ASSERT_TRUE(k.Press(k.RightClick("a.txt"), "Get info"));
  ASSERT_EQ(made.size(), 3u);
  EXPECT_NE(Shown(k).find("a.txt"), std::string::npos) << Shown(k);
  Forget(k);
}

// The browser's activation moves its tabs' info windows off the top and
// back (with the setting); a special location's are left alone.
TEST_F(InfoBindingTest, ActivationMovesTheTabsInfoWindows) {
  AppSettings settings;
  settings.auto_update_get_info = 0;
  settings.always_on_top_get_info = 1;
  BindingKit k(&settings);
  WindowsEndFirst end{this};
  Start(k);
  Select(k, "a.txt");
  GetInfoNow(k);
  GetInfoNow(k);
  ASSERT_EQ(made.size(), 2u);
  auto* other = new OnTopWindow();
  made.push_back({other, 0});
  k.kit.OnLooper([&] {
    k.kit.browser->OpenFolder(PString("#drives"), false);
    TabInfo* drives = k.kit.browser->Tabs().tabs.ItemAt(1);
    InfoWindowState& state = InfoStateOf(k.kit.browser.get(), drives);
    state.windows.push_back(other);
    state.is_live = [](UIWindowBase*) { return true; };
  });
  auto calls = [&](size_t i) { return static_cast<OnTopWindow*>(made[i].window)->on_top; };
  bool found = true;
  k.kit.OnLooper([&] { found = k.kit.browser->SetInfoWindowsOnTop(false); });
  EXPECT_FALSE(found);
  EXPECT_EQ(calls(0), std::vector<bool>{false});
  EXPECT_EQ(calls(1), std::vector<bool>{false});
  k.kit.OnLooper([&] { found = k.kit.browser->SetInfoWindowsOnTop(true); });
  EXPECT_TRUE(found);
  EXPECT_EQ(calls(0), (std::vector<bool>{false, true}));
  EXPECT_TRUE(calls(2).empty()) << "the drives tab's window stays";
  settings.always_on_top_get_info = 0;
  k.kit.OnLooper([&] { found = k.kit.browser->SetInfoWindowsOnTop(true); });
  EXPECT_TRUE(found);
  EXPECT_EQ(calls(1).size(), 2u) << "without the setting it stays off the top";
  k.kit.OnLooper([&] {
    InfoStateOf(k.kit.browser.get(), k.kit.browser->Tabs().tabs.ItemAt(1)) = InfoWindowState();
  });
  Forget(k);
}

// A closed tab takes its info windows along (they would go on showing its
// folder); another tab's stay open.
TEST_F(InfoBindingTest, ClosingATabClosesItsInfoWindows) {
  AppSettings settings;
  settings.auto_update_get_info = 0;
  BindingKit k(&settings);
  WindowsEndFirst end{this};
  Start(k);
  Select(k, "a.txt");
  GetInfoNow(k);
  BrowserTemp second;
  second.Fill("c.txt", 3);
  k.OpenOnLooper(second.path());
  k.kit.OnLooper([&] { KnowLiveWindows(k); });
  GetInfoNow(k);
  GetInfoNow(k);
  ASSERT_EQ(made.size(), 3u);  // one of the first tab, two of the second
  // Shared with the hooks: a window left open quits after the test body.
  auto quit = std::make_shared<std::array<std::atomic<int32_t>, 3>>();
  for (size_t i = 0; i < made.size(); i++) {
    made[i].window->SetQuitHook([quit, i](UIWindowBase*) { (*quit)[i]++; });
    made[i].window->Run();
  }
  k.kit.OnLooper([&] {
    ASSERT_EQ(k.kit.browser->Tabs().tabs.CountItems(), 2);
    k.kit.browser->CloseTab(1, k.kit.browser->TabBar()->TabAt(1), true);
  });
  ASSERT_TRUE(Eventually([&] { return (*quit)[1] == 1 && (*quit)[2] == 1; }));
  made[1].window = made[2].window = nullptr;  // they quit and went
  // The first tab's window was handed nothing: what it was handed before
  // this has run.
  std::atomic<bool> handled{false};
  made[0].window->RunLambda([&] { handled = true; });
  ASSERT_TRUE(Eventually([&] { return handled.load(); }));
  EXPECT_EQ((*quit)[0], 0);
  k.kit.OnLooper([&] { EXPECT_EQ(k.kit.browser->Tabs().tabs.CountItems(), 1); });
  Forget(k);
}

// An open info window is a view of its item's folder: a rename in place in
// the tab, another program's rename and the item's deletion through the
// file operations each show in it (the name and title follow; a deleted
// item reads "Deleted!" and nothing of it can be edited), and so does
// another program's deletion of an item another window shows.
TEST_F(InfoBindingTest, AnInfoWindowFollowsItsItem) {
  AppSettings settings;
  settings.auto_update_get_info = 0;
  FileOperations operations;
  LocalFileListServices services;
  services->operations = &operations;
  BindingKit k(&settings);
  WindowsEndFirst end{this};
  Start(k);
  // The window opens on the main thread, where its view then joins the
  // folder's views (the tab's, and those of the windows opened before).
  auto open_info = [&](const char* name) -> UIPropertiesView* {
    Select(k, name);
    const size_t windows = made.size();
    GetInfoNow(k);
    const bool joined = Eventually(
        [&] {
          std::shared_ptr<FolderModel> model = FolderModel::Find(PString(folder.path().c_str()));
          return model && model->CountViews() == int32_t(windows) + 2;
        },
        kWaitLimitMs);
    EXPECT_TRUE(joined) << name;
    UIPropertiesView* view = nullptr;
    k.kit.OnLooper([&] {
      view = dynamic_cast<UIPropertiesView*>(InfoStateOf(k.kit.browser.get(), k.Tab()).view);
    });
    return view;
  };
  // The name field of the window's view reads `name` (on the window's looper).
  auto shows = [&](TestWindow* info, UIPropertiesView* view, const std::string& name) {
    return Eventually(
        [&] {
          bool met = false;
          OnLooperOf(info, [&] {
            UIView* found =
                view->FindView([](UIView* v) { return dynamic_cast<UITextField*>(v) != nullptr; });
            auto* field = static_cast<UITextField*>(found);
            met = field && name == field->Text().Text();
          });
          return met;
        },
        kWaitLimitMs);
  };
  UIPropertiesView* view = open_info("a.txt");
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(made.size(), 1u);
  TestWindow* info = made[0].window;
  info->Run();
  ASSERT_TRUE(shows(info, view, "a.txt"));

  k.kit.OnLooper([&] { RenameInPlace(k.kit, k.Tab(), "a.txt", "c.txt"); });
  ASSERT_TRUE(fs::exists(fs::path(folder.path()) / "c.txt"));
  EXPECT_TRUE(shows(info, view, "c.txt"));
  OnLooperOf(info, [&] {
    EXPECT_STREQ(info->Title(), "'c.txt' properties");
    EXPECT_EQ(view->ItemName(), PString("c.txt"));
  });

  fs::rename(fs::path(folder.path()) / "c.txt", fs::path(folder.path()) / "d.txt");
  EXPECT_TRUE(shows(info, view, "d.txt"));
  OnLooperOf(info, [&] { EXPECT_EQ(view->ItemName(), PString("d.txt")); });

  k.kit.OnLooper([&] {
    const std::string gone = (fs::path(folder.path()) / "d.txt").string();
    const char* source = gone.c_str();
    EXPECT_EQ(
        operations.Execute(DELETE_PERMANENTLY_FILES, &source, 1, folder.path().c_str(), MODE_NEW),
        kOk);
  });
  EXPECT_TRUE(shows(info, view, "Deleted!"));
  OnLooperOf(info, [&] {
    EXPECT_TRUE(view->IsItemGone());
    UITabView* pages = view->Pages();
    for (int32_t i = 0; pages && i < pages->CountTabs(); i++)
      EXPECT_FALSE(pages->TabView(i)->IsEnabled()) << "page " << i;
  });

  // Another program deletes the item a second window shows.
  UIPropertiesView* other = open_info("b.txt");
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(made.size(), 2u);
  made[1].window->Run();
  ASSERT_TRUE(shows(made[1].window, other, "b.txt"));
  fs::remove(fs::path(folder.path()) / "b.txt");
  EXPECT_TRUE(shows(made[1].window, other, "Deleted!"));
  Forget(k);
}

// In "#drives" Get info shows the volume's properties, not a file's.
TEST_F(InfoBindingTest, DrivesShowTheVolumeView) {
  AppSettings settings;
  BindingKit k(&settings);
  WindowsEndFirst end{this};
  k.Open("#drives");
  InfoStateOf(k.kit.browser.get(), k.Tab()) = InfoWindowState();
  k.Run();
  ASSERT_TRUE(Eventually(
      [&] {
        bool any = false;
        k.kit.OnLooper([&] { any = k.Rows()->CountRows() > 0; });
        return any;
      },
      60000));
  k.kit.OnLooper([&] { k.Rows()->SelectOnly(0); });
  GetInfoNow(k);
  ASSERT_EQ(made.size(), 1u);
  k.kit.OnLooper([&] {
    UIView* view = InfoStateOf(k.kit.browser.get(), k.Tab()).view;
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(dynamic_cast<UIPropertiesView*>(view), nullptr);
  });
  Forget(k);
}

// The newest notice that asks for a network location; null without one.
UIView* NetworkLocationBox(UIWindowBase& window) {
  for (int32_t l = window.CountLayers() - 1; l >= 0; l--)
    if (UIView* box = window.LayerAt(l)->view->FindView(
            [](UIView* v) { return v->Name() && strcmp(v->Name(), "networklocation") == 0; }))
      return box;
  return nullptr;
}

// "Map network drive" and "Disconnect network drive" of the drives list
// ask for the location and hand it to the mount tool as one argument after
// "--"; what is no URL (an option above all) never reaches it.
TEST(FileListBinding, NetworkDriveRowsRunTheMountToolWithTheLocationAsOneArgument) {
  StubTerminal gio("gio");
  BindingKit k;
  k.Open("#drives");
  k.Run();
  BrowserFileListCommands* commands = BrowserFileListCommands::Of(k.kit.browser.get());
  std::mutex mutex;
  std::condition_variable finished;
  std::vector<std::string> results;
  commands->network_done = [&](const PString& error) {
    std::lock_guard<std::mutex> lock(mutex);
    results.emplace_back(error.Text());
    finished.notify_all();
  };
  auto wait_for_results = [&](size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    return finished.wait_for(lock, std::chrono::minutes(2),
                             [&] { return results.size() >= count; });
  };
  // Types into the notice's field and presses its button.
  auto enter = [&](const std::string& row, const std::string& location, const std::string& button) {
    ASSERT_TRUE(k.Press(k.RightClick(""), row));
    bool pressed = false;
    k.kit.OnLooper([&] {
      UIView* box = NetworkLocationBox(k.kit.window);
      ASSERT_NE(box, nullptr);
      static_cast<UITextField*>(box->ChildAt(0))->SetString(PString(location.c_str()));
      auto* go = static_cast<UIButton*>(box->ChildAt(1));
      EXPECT_EQ(std::string(go->Label()), button);
      go->InvokeMouseDown(1);
      pressed = true;
    });
    ASSERT_TRUE(pressed);
    k.kit.OnLooper([] {});
  };

  const Names labels = k.Labels(k.RightClick(""));
  EXPECT_EQ(labels, (Names{"Refresh", "Map network drive", "Disconnect network drive"}));
  int32_t layers = 0;
  k.kit.OnLooper([&] {
    k.kit.window.CloseTransientLayer();
    layers = k.kit.window.CountLayers();
  });

  enter("Map network drive", "  smb://nas/music share ", "Connect");
  ASSERT_TRUE(wait_for_results(1));
  EXPECT_EQ(results[0], "");
  Names recorded = gio.Recorded();
  ASSERT_FALSE(recorded.empty());
  recorded.erase(recorded.begin());  // its working folder
  EXPECT_EQ(recorded, (Names{"mount", "--", "smb://nas/music share"}));
  k.kit.OnLooper([&] { EXPECT_EQ(k.kit.window.CountLayers(), layers) << "the notice went"; });

  enter("Disconnect network drive", "sftp://me@host/home", "Disconnect");
  ASSERT_TRUE(wait_for_results(2));
  recorded = gio.Recorded();
  ASSERT_FALSE(recorded.empty());
  recorded.erase(recorded.begin());
  EXPECT_EQ(recorded, (Names{"mount", "-u", "--", "sftp://me@host/home"}));

  // Refused before any run: the window says why, the tool is not started,
  // and the field stays for another try.
  for (const char* hostile : {"-u", "--help", "/mnt/share", "smb:/x", ""}) {
    k.kit.browser->ClearLastMessage();
    enter("Map network drive", hostile, "Connect");
    EXPECT_NE(k.kit.browser->LastMessage().Length(), 0) << hostile;
    k.kit.OnLooper([&] {
      EXPECT_NE(NetworkLocationBox(k.kit.window), nullptr) << hostile;
      k.kit.window.RemoveAllLayers();
    });
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(results.size(), 2u);
  }
  commands->network_done = nullptr;
}

// Without the mount tool the drives list offers only "Refresh".
TEST(FileListBinding, NetworkDriveRowsNeedTheMountTool) {
  BrowserTemp empty;
  const std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", empty.path().c_str(), 1);
  BindingKit k;
  k.Open("#drives");
  k.Run();
  const Names labels = k.Labels(k.RightClick(""));
  setenv("PATH", old_path.c_str(), 1);
  EXPECT_EQ(labels, Names{"Refresh"});
}

}  // namespace
