/*
 * Checks how info windows are opened, reused, kept on top and closed, without a real display. The
 * fixture replaces the dialog window factory, so that windows requested by OpenInfo are headless
 * and recorded in "made", while the shared state asks the fixture which of them still live. Tests
 * play a closed window by clearing its live mark. TearDown quits the recorded windows, so a test
 * whose window has quit by itself must null the pointer. Other tests measure caption contrast from
 * rendered pixels and check how selected rows become file references.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "filemanager/app/TabSet.h"
#include "filemanager/filelist/InfoWindow.h"
#include "filemanager/filelist/PropertiesView.h"
#include "filemanager/filelist/UIEditorPanel.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/operations/TempFolder.h"
#include "graphics/raster/PBitmap.h"
#include "tests/framework/app/Eventually.h"
#include "tests/ui/support/ControlKit.h"
#include "tests/ui/support/TestWindow.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/UIListView.h"
#include "ui/controls/UIPanels.h"
#include "ui/controls/UITabView.h"
#include "ui/window/UIDialogWindow.h"
#include "ui/window/UIEvents.h"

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
    // The requested frame and parent are ignored: windows come out at 400 by 300. Name, kind and
    // flags are kept for the tests to compare.
    SetDialogWindowFactory([this](const PRect&, const char* name, const char* title, int32_t kind,
                                  int32_t flags, UIWindowBase*) {
      auto* window = new OnTopWindow();
      window->SetTitle(title);
      made.push_back({window, name, kind, flags});
      return window;
    });
    // Compares pointers without following them, so it can be asked about a window that is gone; an
    // unknown one counts as not live.
    state.is_live = [this](UIWindowBase* w) {
      for (const Made& m : made)
        if (m.window == w) return m.live;
      return false;
    };
  }
  void TearDown() override {
    // The factory captures this fixture, so it has to be removed before the fixture goes.
    SetDialogWindowFactory(nullptr);
    for (Made& m : made)
      if (m.window) m.window->Quit();
  }
  // The counts are all ones until a test sets them. The result is a copy: the caller keeps it in a
  // local, since FileRef takes its address.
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

  // "live" is the answer given to is_live and does not close anything; a null window is skipped by
  // TearDown.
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
  // 0x40000: fitted to the display's work area.
  EXPECT_EQ(InfoWindowFlags(false, true), 0x60033);
  // The on-top setting adds 0x2000: 0x60033 becomes 0x62033.
  EXPECT_EQ(InfoWindowFlags(true, true), 0x62033);
  FileEntry a = File("a.txt");
  ASSERT_TRUE(OpenInfo(nullptr, Input({FileRef{PString("/t/a.txt"), &a}}), state, false, true));
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].name, "fileinfo");
  EXPECT_EQ(made[0].kind, kInfoWindowKind);
  EXPECT_EQ(made[0].flags, 0x62033);
}

TEST_F(InfoWindowFixture, AutoUpdateReplacesTheContentKeepingThePage) {
  FileEntry a = File("a.txt"), b = File("b.txt");
  // The last two arguments are auto-update and on-top, here true and false.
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
  // "first" is compared as a pointer and not read, because its view has been replaced.
  EXPECT_NE(second, first);
  EXPECT_EQ(std::string(second->Entry().name), "b.txt");
  EXPECT_EQ(second->Pages()->Selected(), 1);
  // Once that window is gone, the next one opens anew.
  made[0].live = false;
  ASSERT_TRUE(OpenInfo(nullptr, Input({FileRef{PString("/t/a.txt"), &a}}), state, true, false));
  EXPECT_EQ(made.size(), 2u);
}

// Escape in the info window closes it, as its close button does; other
// keys leave it open.
TEST_F(InfoWindowFixture, EscapeClosesTheWindow) {
  FileEntry a = File("a.txt");
  ASSERT_TRUE(OpenInfo(nullptr, Input({FileRef{PString("/t/a.txt"), &a}}), state, false, false));
  ASSERT_EQ(made.size(), 1u);
  TestWindow* window = made[0].window;
  // Atomic because the hook runs on the window's thread while the test polls from its own.
  std::atomic<bool> quit{false};
  window->SetQuitHook([&](UIWindowBase*) { quit = true; });
  window->Run();
  auto key = [&](int32_t code) {
    PMessage message(kKeyDownMessage);
    message.AddInt32("key", code);
    message.AddInt32("char", code);
    message.AddString("mappedchar", "");
    message.AddInt32("modifiers", 0);
    window->PostMessage(message);
  };
  key('A');
  std::atomic<bool> handled{false};
  // This is queued behind the 'A' key, so once it has run the key has been dealt with. Without it
  // the check below could pass merely because the key had not arrived yet.
  window->RunLambda([&] { handled = true; });
  ASSERT_TRUE(Eventually([&] { return handled.load(); }));
  EXPECT_FALSE(quit.load());
  key(kKeyEscape);
  ASSERT_TRUE(Eventually([&] { return quit.load(); }));
  made[0].window = nullptr;  // the window quit and went
}

// WCAG contrast of two opaque colours.
double Luminance(uint32_t argb) {
  // Turns the low byte of the shifted colour into linear light, from 0 for black to 1 for full
  // intensity.
  auto channel = [](uint32_t v) {
    const double c = double(v & 0xff) / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(argb >> 16) + 0.7152 * channel(argb >> 8) + 0.0722 * channel(argb);
}
// The order of the colours does not matter. Black and white give 1.05 / 0.05 = 21, two equal
// colours give 1.
double Contrast(uint32_t a, uint32_t b) {
  const double x = Luminance(a), y = Luminance(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The caption of a group box against its ground: the most common pixel of
// the caption's place is the ground, the pixel that stands out most is the
// text.
double CaptionContrast(const PBitmap& canvas, UIGroupBox* box) {
  PRect area = box->Frame();
  UIView* child = box->CountChildren() > 0 ? box->ChildAt(0) : nullptr;
  // A caption above its content reaches down to the first child; otherwise, or with no child to
  // measure by, it is the left column of the box.
  if (box->IsCaptionAbove() && child)
    area.bottom = child->Frame().top;
  else
    area.right = area.left + box->CaptionColumn();
  // Clipping keeps PixelAt inside the canvas.
  area = area.Intersection(canvas.Frame());
  std::map<uint32_t, int32_t> counts;
  // Alpha is forced to opaque, so pixels that differ in alpha alone count as one colour.
  for (int32_t y = int32_t(area.top); y < int32_t(area.bottom); y++)
    for (int32_t x = int32_t(area.left); x < int32_t(area.right); x++)
      counts[canvas.PixelAt(x, y) | 0xff000000]++;
  // 0 is below the required contrast, so a caption that lies wholly off the canvas fails instead
  // of passing unseen.
  if (counts.empty()) return 0;
  uint32_t ground = counts.begin()->first;
  // "ground" is already a key, so the lookup adds nothing to the map during the loop. On a tie the
  // lower colour value stays.
  for (const auto& [color, n] : counts)
    if (n > counts[ground]) ground = color;
  // An area of one colour gives 1, so a caption that was not drawn fails too.
  double best = 1;
  for (const auto& [color, n] : counts) best = std::max(best, Contrast(color, ground));
  return best;
}

// Every caption of the properties panel reads against the ground it is
// drawn on, in every built-in theme (the panel draws theme colours only).
TEST_F(InfoWindowFixture, CaptionsReadInEveryTheme) {
  TempFolder folder;
  std::filesystem::create_directory(folder / "sub");
  // The text is 12 bytes long, matching the size and the single file set on "dir" below.
  std::ofstream(folder / "sub/f.txt") << "twelve bytes";
  FileEntry dir = File("sub");
  dir.flags = kEntryFolder;
  dir.size = dir.size_on_disk = 12;
  dir.file_count = 1;
  dir.folder_count = 0;
  FileEntry a = File("a.txt");
  ColorManager* colors = ColorManager::Instance();
  // Runs until ThemeName returns null, so a theme added to the list is covered without a change
  // here.
  for (int32_t theme = 0; ColorManager::ThemeName(theme); theme++) {
    ASSERT_TRUE(colors->LoadTheme(ColorManager::ThemeName(theme), true));
    for (FileRef item : {FileRef{PString((folder / "sub").c_str()), &dir},
                         FileRef{PString("/t/a.txt"), &a}}) {
      // Windows of earlier themes stay open until TearDown, so the count is compared with the one
      // before this call.
      const size_t before = made.size();
      ASSERT_TRUE(OpenInfo(nullptr, Input({item}), state, false, false));
      ASSERT_EQ(made.size(), before + 1);
      TestWindow* window = made.back().window;
      window->Render();
      const std::string name =
          std::string("properties-theme") + std::to_string(theme) + "-" + item.path.LeafName().Text();
      // Saved ahead of the checks, so that a failure message can name an existing picture.
      window->SavePng(name);
      // The window's thread may lay the views out meanwhile: they are read
      // under its lock.
      ASSERT_TRUE(window->Lock());
      // Walks the view tree with an explicit stack: a view is taken off, its children are pushed,
      // then it is checked itself.
      std::vector<UIView*> views{window->RootView()};
      int32_t captions = 0;
      while (!views.empty()) {
        UIView* view = views.back();
        views.pop_back();
        for (int32_t i = 0; view && i < view->CountChildren(); i++) views.push_back(view->ChildAt(i));
        auto* box = dynamic_cast<UIGroupBox*>(view);
        if (!box || !box->IsCaptionShown() || view->IsHidden() || !box->Caption() ||
            !*box->Caption() || box->Frame().Width() <= 1)
          continue;
        captions++;
        // 4.5 to 1 is the WCAG AA minimum for text of normal size.
        EXPECT_GE(CaptionContrast(window->canvas, box), 4.5)
            << box->Caption() << " in " << name << ".png";
      }
      window->Unlock();
      // Needs at least three captions; otherwise a panel that showed none would pass with nothing
      // measured.
      EXPECT_GT(captions, 2) << name;
    }
  }
  // The colour manager is shared by the process, so later tests must not inherit the last theme.
  colors->SetDefaults();
}

TEST_F(InfoWindowFixture, WithoutAutoUpdateEachGetInfoOpensAWindow) {
  FileEntry a = File("a.txt");
  for (int i = 0; i < 2; i++)
    ASSERT_TRUE(OpenInfo(nullptr, Input({FileRef{PString("/t/a.txt"), &a}}), state, false, false));
  EXPECT_EQ(made.size(), 2u);
  // The drives list shows nothing for two drives.
  TabInfo drives("#drives");
  // Drives are given without entries; the refusal shows as false and no new window.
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
  // Returns a copy of the recorded requests. The cast holds because the factory makes nothing but
  // OnTopWindow.
  auto calls = [&](size_t i) { return static_cast<OnTopWindow*>(made[i].window)->on_top; };
  // The closed window is dropped from the state without a request. The result is false although
  // two windows live, because the browser is inactive.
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
  // Still two requests: this call sent none, yet it returned true for the live windows.
  EXPECT_EQ(calls(0).size(), 2u);
  made[0].live = made[2].live = false;
  // With no live window left, even an active browser gets false.
  EXPECT_FALSE(SetInfoWindowsOnTop(state, true, true));
  EXPECT_TRUE(state.windows.empty());
}

TEST(CollectSelectionTest, SelectedRowsInOrderDrivesByTheirPath) {
  StartControlFonts();
  // Rows read their entries until the window goes: entries first.
  std::vector<std::unique_ptr<FileEntry>> entries;
  // The rows take the address of this empty column list, so it is declared ahead of the kit and
  // outlives it.
  HeaderList columns;
  ControlKit kit(400, 300);
  auto* list = kit.Add(new UIListView(kListFlat), PRect(0, 0, 300, 300));
  auto add = [&](const char* name, uint32_t flags, const char* drive_path, bool selected) {
    // Allocated singly, so that the pointers held by the rows survive the growth of the vector.
    auto entry = std::make_unique<FileEntry>();
    *entry = FileEntry{};
    // A drive shows a name that differs from its path, so both are stored.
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
  // The reference points to the row's own entry, not to a copy, so the entries must outlive the
  // list of references.
  EXPECT_EQ(items[0].entry, entries[0].get());
  // A row that is not a drive gives its bare name, with no folder in front.
  EXPECT_EQ(std::string(items[1].path.Text()), "folder");
}

}  // namespace
