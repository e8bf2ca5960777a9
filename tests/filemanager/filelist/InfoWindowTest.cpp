#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "filemanager/app/TabSet.h"
#include "filemanager/filelist/InfoWindow.h"
#include "filemanager/filelist/PropertiesView.h"
#include "filemanager/filelist/UIEditorPanel.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "tests/ui/support/ControlKit.h"
#include "tests/ui/support/TestWindow.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/UILists.h"
#include "ui/controls/UITabView.h"
#include "ui/window/UIDialogWindow.h"

namespace {

// A headless window that records the always-on-top requests.
class OnTopWindow : public TestWindow {
 public:
  OnTopWindow() : TestWindow(400, 300, 0, false) {}
  void SetAlwaysOnTop(bool on) override { on_top.push_back(on); }
  std::vector<bool> on_top;
};

// Info windows made as headless test windows; the test says which live.
class InfoWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    StartControlFonts();
    SetDialogWindowFactory([this](const PRect&, const char* name, const char* title, int32_t kind,
                                  int32_t flags, UIWindowBase*) {
      auto* window = new OnTopWindow();
      window->SetTitle(title);
      made.push_back({window, name, kind, flags});
      return window;
    });
    state.is_live = [this](UIWindowBase* w) {
      for (const Made& m : made)
        if (m.window == w) return m.live;
      return false;
    };
  }
  void TearDown() override {
    SetDialogWindowFactory(nullptr);
    for (Made& m : made) m.window->Quit();
  }
  FileEntry File(const char* name) {
    FileEntry entry;
    entry = FileEntry{};
    entry.SetName(name);
    entry.size = entry.size_on_disk = 10;
    entry.file_count = entry.folder_count = ~uint64_t(0);
    return entry;
  }
  PropertiesInput Input(std::vector<FileRef> items) {
    PropertiesInput in;
    in.tab = &tab;
    in.items = std::move(items);
    return in;
  }

  struct Made {
    TestWindow* window;
    std::string name;
    int32_t kind, flags;
    bool live = true;
  };
  std::vector<Made> made;
  TabInfo tab{"/t"};
  InfoWindowState state;
};

TEST_F(InfoWindowFixture, FlagsByOnTopSetting) {
  EXPECT_EQ(InfoWindowFlags(false, true), 0x20033);
  EXPECT_EQ(InfoWindowFlags(true, true), 0x22033);
  FileEntry a = File("a.txt");
  ASSERT_TRUE(OpenInfo(nullptr, Input({FileRef{PString("/t/a.txt"), &a}}), state, false, true));
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].name, "fileinfo");
  EXPECT_EQ(made[0].kind, kInfoWindowKind);
  EXPECT_EQ(made[0].flags, 0x22033);
}

TEST_F(InfoWindowFixture, AutoUpdateReplacesTheContentKeepingThePage) {
  FileEntry a = File("a.txt"), b = File("b.txt");
  ASSERT_TRUE(OpenInfo(nullptr, Input({FileRef{PString("/t/a.txt"), &a}}), state, true, false));
  ASSERT_EQ(made.size(), 1u);
  auto* first = dynamic_cast<UIPropertiesView*>(state.view);
  ASSERT_NE(first, nullptr);
  made[0].window->Lock();
  first->Pages()->SelectTab(1);
  made[0].window->Unlock();
  ASSERT_TRUE(OpenInfo(nullptr, Input({FileRef{PString("/t/b.txt"), &b}}), state, true, false));
  EXPECT_EQ(made.size(), 1u) << "the open window shows the new selection";
  auto* second = dynamic_cast<UIPropertiesView*>(state.view);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(std::string(second->Entry().name), "b.txt");
  EXPECT_EQ(second->Pages()->Selected(), 1);
  // Once that window is gone, the next one opens anew.
  made[0].live = false;
  ASSERT_TRUE(OpenInfo(nullptr, Input({FileRef{PString("/t/a.txt"), &a}}), state, true, false));
  EXPECT_EQ(made.size(), 2u);
}

TEST_F(InfoWindowFixture, WithoutAutoUpdateEachGetInfoOpensAWindow) {
  FileEntry a = File("a.txt");
  for (int i = 0; i < 2; i++)
    ASSERT_TRUE(OpenInfo(nullptr, Input({FileRef{PString("/t/a.txt"), &a}}), state, false, false));
  EXPECT_EQ(made.size(), 2u);
  // The drives list shows nothing for two drives.
  TabInfo drives("#drives");
  PropertiesInput in = Input({FileRef{PString("/"), nullptr}, FileRef{PString("/mnt"), nullptr}});
  in.tab = &drives;
  EXPECT_FALSE(OpenInfo(nullptr, in, state, false, false));
  EXPECT_EQ(made.size(), 2u);
}

// The browser's activation: closed windows are forgotten, the live ones
// leave the top when it goes inactive and come back with the setting.
TEST_F(InfoWindowFixture, ActivationMovesTheLiveWindowsOnAndOffTop) {
  FileEntry a = File("a.txt");
  for (int i = 0; i < 3; i++)
    ASSERT_TRUE(OpenInfo(nullptr, Input({FileRef{PString("/t/a.txt"), &a}}), state, false, true));
  ASSERT_EQ(made.size(), 3u);
  made[1].live = false;
  auto calls = [&](size_t i) { return static_cast<OnTopWindow*>(made[i].window)->on_top; };
  EXPECT_FALSE(SetInfoWindowsOnTop(state, false, true));
  EXPECT_EQ(state.windows.size(), 2u);
  EXPECT_EQ(calls(0), std::vector<bool>{false});
  EXPECT_TRUE(calls(1).empty());
  EXPECT_EQ(calls(2), std::vector<bool>{false});
  EXPECT_TRUE(SetInfoWindowsOnTop(state, true, true));
  EXPECT_EQ(calls(0), (std::vector<bool>{false, true}));
  EXPECT_EQ(calls(2), (std::vector<bool>{false, true}));
  // Without the setting they stay where they are, and still count.
  EXPECT_TRUE(SetInfoWindowsOnTop(state, true, false));
  EXPECT_EQ(calls(0).size(), 2u);
  made[0].live = made[2].live = false;
  EXPECT_FALSE(SetInfoWindowsOnTop(state, true, true));
  EXPECT_TRUE(state.windows.empty());
}

TEST(CollectSelectionTest, SelectedRowsInOrderDrivesByTheirPath) {
  StartControlFonts();
  // Rows read their entries until the window goes: entries first.
  std::vector<std::unique_ptr<FileEntry>> entries;
  HeaderList columns;
  ControlKit kit(400, 300);
  auto* list = kit.Add(new UIListView(kListFlat), PRect(0, 0, 300, 300));
  auto add = [&](const char* name, uint32_t flags, const char* drive_path, bool selected) {
    auto entry = std::make_unique<FileEntry>();
    *entry = FileEntry{};
    if (drive_path)
      entry->SetDisplayNameAndPath(name, drive_path);
    else
      entry->SetName(name);
    entry->flags = flags;
    auto* row = new UIEditorPanel(nullptr, entry.get(), &columns, nullptr);
    list->InsertItem(row, -1, nullptr, false);
    if (selected) row->Select();
    entries.push_back(std::move(entry));
  };
  add("Data", kEntryDrive, "/media/data", true);
  add("skip", 0, nullptr, false);
  add("folder", kEntryFolder, nullptr, true);
  FileRefList items = CollectSelection(list);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(std::string(items[0].path.Text()), "/media/data");
  EXPECT_EQ(items[0].entry, entries[0].get());
  EXPECT_EQ(std::string(items[1].path.Text()), "folder");
}

}  // namespace
