// Renaming in place in a real window on an X server started for the test:
// the pointer and the keys arrive as the display system sends them, the
// overlay is the window's own, and the delays run on the virtual clock.

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "filemanager/filelist/FileListServices.h"
#include "filemanager/filelist/UIEditorPanel.h"
#include "filemanager/filelist/UINameCell.h"
#include "filemanager/model/FakeFolder.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/operations/FileOperations.h"
#include "filemanager/operations/TempFolder.h"
#include "framework/app/PClock.h"
#include "framework/app/PTimerService.h"
#include "tests/ui/sdl/SdlEvents.h"
#include "tests/ui/sdl/XvfbWindows.h"
#include "tests/ui/support/ControlKit.h"
#include "tests/ui/support/UIColorFill.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/UIListView.h"
#include "ui/window/UIEvents.h"
#include "ui/window/UIMainLoop.h"
#include "ui/window/UISDLWindow.h"

namespace {

namespace fs = std::filesystem;

class RenameXvfb : public XvfbWindowFixture {};

// The window, its rows over the files of a temporary folder, and the
// virtual clock. Runs in the forked child; the test thread is the main
// thread.
struct RenameWindow {
  PVirtualClock clock;
  PScopedClock scoped{&clock};
  TempFolder dir;
  FakeFolder folder{dir.path().c_str()};
  HeaderList columns;
  std::vector<std::unique_ptr<FileEntry>> entries;
  std::vector<std::unique_ptr<FileRecord>> records;
  FileOperations operations;
  UISDLWindow* window = nullptr;
  UIListView* list = nullptr;

  RenameWindow() {
    FileHeader* name = columns.AddHeader(kHeaderName, nullptr, 0, false);
    name->width = 300;
    name->justification = 0;
    window = new UISDLWindow(PRect(10, 10, 410, 210), "rename", "Rename", 1, 0, nullptr);
    window->SetInitialSize(400, 200);
    auto* root = new UIColorFill(0xff202020);
    window->SetRootView(root, false, true, false);
    list = new UIListView(kListFlat);
    root->AddChild(list);
    list->MoveTo(PPoint(0, 0), false);
    list->ResizeTo(400, 200, false);
    for (const char* file : {"first.txt", "second.txt"}) {
      WriteText(dir / file, file);
      auto entry = std::make_unique<FileEntry>();
      *entry = FileEntry{};
      entry->SetName(file);
      records.push_back(std::make_unique<FileRecord>(&folder, file));
      entry->record = records.back().get();
      auto* row = new UIEditorPanel(nullptr, entry.get(), &columns, nullptr);
      row->AddEditor(-1, new UINameCell, name);
      list->InsertItem(row, -1, nullptr, false);
      row->FitHeight(0);
      entries.push_back(std::move(entry));
    }
    list->Layout(400, 200);
    GetFileListServices().operations = &operations;
    window->Run();
    window->InvalidateAll();
    Passes(5);
  }
  ~RenameWindow() { GetFileListServices() = FileListServices(); }

  void Passes(int count) {
    MainLoopState state;
    for (int i = 0; i < count; i++) MainLoopPass(nullptr, state, false);
  }
  // Everything the looper was sent so far has run.
  void Settle() {
    std::atomic<bool> ran{false};
    window->RunLambda([&ran] { ran = true; });
    ASSERT_TRUE(PumpUntil([&] { return ran.load(); }));
  }
  // Runs `body` on the looper and waits for it.
  template <typename Body>
  void OnLooper(Body body) {
    std::atomic<bool> ran{false};
    window->RunLambda([&] {
      body();
      ran = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return ran.load(); }));
  }
  // Advances the virtual clock in steps, letting the timer thread and the
  // looper catch up after each.
  void Rest(int64_t microseconds) {
    PTimerService* timers = window->TimerService();
    for (int64_t rested = 0; rested < microseconds; rested += 50000) {
      const uint64_t passes = timers->Passes();
      const bool due = clock.SystemTime() + 50000 >= int64_t(timers->NextPassTime());
      clock.Advance(50000);
      if (due) {
        ASSERT_TRUE(PumpUntil([&] { return timers->Passes() > passes; }));
      }
      Settle();
    }
  }
  PRect RowFrame(int32_t i) {
    PRect frame;
    OnLooper([&] { frame = list->ItemAt(i)->Frame(); });
    return frame;
  }
  float NameX(int32_t i) {
    float x = 0;
    OnLooper([&] {
      auto* row = static_cast<UIEditorPanel*>(list->ItemAt(i));
      x = static_cast<UINameCell*>(row->EntryAt(0).view)->NameX();
    });
    return x;
  }
  bool Selected(int32_t i) {
    bool selected = false;
    OnLooper([&] { selected = list->ItemAt(i)->IsSelected(); });
    return selected;
  }
  void Press(PPoint at, uint8_t clicks) {
    DispatchEvent(MouseButton(window, true, SDL_BUTTON_LEFT, int32_t(at.x), int32_t(at.y), clicks));
  }
  void Release(PPoint at) {
    DispatchEvent(MouseButton(window, false, SDL_BUTTON_LEFT, int32_t(at.x), int32_t(at.y)));
  }
  void Click(PPoint at, uint8_t clicks = 1) {
    Press(at, clicks);
    Release(at);
    Settle();
  }
  bool Editing() { return window->NativeEditState() != 0; }
};

TEST_F(RenameXvfb, SlowSecondClickRenamesAndNothingElseDoes) {
  InChild([] {
    StartControlFonts();
    ColorManager::Init(nullptr, nullptr);
    RenameWindow w;
    const PRect row = w.RowFrame(0);
    ASSERT_GT(row.Height(), 0);
    const float name_x = w.NameX(0);
    const PPoint on_name(row.left + name_x + UINameCell::kNameStartWithoutIcon + 6,
                         row.top + row.Height() / 2);
    const PPoint before_name(row.left + name_x + 10, on_name.y);
    const PPoint other_row(on_name.x, w.RowFrame(1).top + 4);

    // Every attempt begins with row 0 selected and no timer pending.
    auto select_first = [&] {
      w.Click(other_row);
      w.Rest(600000);
      w.Click(on_name);
      w.Rest(600000);
      ASSERT_TRUE(w.Selected(0));
      ASSERT_FALSE(w.Editing());
    };

    // A double click.
    select_first();
    w.Click(on_name);
    w.Click(on_name, 2);
    w.Rest(600000);
    EXPECT_FALSE(w.Editing()) << "double click";

    // In the 26 px before the name.
    select_first();
    w.Click(before_name);
    w.Rest(600000);
    EXPECT_FALSE(w.Editing()) << "before the name";

    // Ctrl and Alt held.
    for (SDL_Keymod mod : {KMOD_LCTRL, KMOD_LALT}) {
      select_first();
      SDL_SetModState(mod);
      w.Click(on_name);
      SDL_SetModState(KMOD_NONE);
      w.Rest(600000);
      EXPECT_FALSE(w.Editing()) << "modifier " << int(mod);
    }

    // Held for 1.2 seconds.
    select_first();
    w.Press(on_name, 1);
    w.Settle();
    w.Rest(1300000);
    w.Release(on_name);
    w.Settle();
    w.Rest(600000);
    EXPECT_FALSE(w.Editing()) << "held";
    EXPECT_TRUE(fs::exists(w.dir / "first.txt"));

    // The slow second click: the overlay opens over the name after the delay.
    select_first();
    w.Click(on_name);
    w.Rest(100000);
    EXPECT_FALSE(w.Editing()) << "not before 250 ms";
    w.Rest(300000);
    ASSERT_TRUE(PumpUntil([&] { return w.Editing(); }));
    const PRect edit = w.window->NativeEditFrame();
    EXPECT_GE(edit.left, row.left + name_x - 1);
    EXPECT_STREQ(w.window->NativeEditText().Text(), "first.txt");
    // The whole name is selected: typing replaces it.
    DispatchEvent(TextInput(w.window, "a:b?.txt"));
    DispatchEvent(KeyDown(w.window, SDLK_RETURN));
    ASSERT_TRUE(PumpUntil([&] { return !w.Editing(); }));
    w.Settle();
    EXPECT_TRUE(fs::exists(w.dir / "a_b_.txt"));
    EXPECT_FALSE(fs::exists(w.dir / "first.txt"));
    std::string shown;
    w.OnLooper([&] { shown = w.entries[0]->name; });
    EXPECT_EQ(shown, "a_b_.txt");

    PString message;
    w.OnLooper([&] { EXPECT_EQ(w.operations.Undo(message), 0) << message.Text(); });
    EXPECT_TRUE(fs::exists(w.dir / "first.txt"));
    EXPECT_FALSE(fs::exists(w.dir / "a_b_.txt"));
    w.window->Quit();
    EXPECT_TRUE(PumpUntil([&] { return WindowGone(w.window); }));
  });
}

}  // namespace
