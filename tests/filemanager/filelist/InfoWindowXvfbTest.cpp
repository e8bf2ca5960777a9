// The info window on an X server started for the test: borderless, on top
// only by setting, and what it shows for a file, a folder being walked and
// three files. Pictures go to artifacts/.

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "filemanager/app/TabSet.h"
#include "filemanager/filelist/InfoWindow.h"
#include "filemanager/filelist/PropertiesView.h"
#include "filemanager/filelist/UIListHeader.h"
#include "filemanager/filelist/detail/TagEditing.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/FileTag.h"
#include "filemanager/model/Folder.h"
#include "filemanager/model/FolderSettings.h"
#include "filemanager/model/FolderStore.h"
#include "filemanager/operations/TempFolder.h"
#include "tests/framework/app/Eventually.h"
#include "tests/ui/sdl/SdlEvents.h"
#include "tests/ui/sdl/XvfbWindows.h"
#include "tests/ui/support/ControlKit.h"
#include "tests/ui/support/TestWindow.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIScrolling.h"
#include "ui/controls/UITabView.h"
#include "ui/controls/UITextField.h"
#include "ui/window/UIEvents.h"
#include "ui/window/UIMainLoop.h"
#include "ui/window/UISDLWindow.h"
#include "ui/window/UIWindowServices.h"

// Last: Xlib's macros (None, Success, ...) would clash with the headers above.
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;

class InfoWindowXvfb : public XvfbWindowFixture {};

FileEntry Entry(const char* name, uint32_t flags, uint64_t size) {
  FileEntry entry;
  entry = FileEntry{};
  entry.SetName(name);
  entry.SetTypeText(flags & kEntryFolder ? "Folder" : "Text file");
  entry.flags = flags;
  entry.size = entry.size_on_disk = size;
  entry.file_count = entry.folder_count = ~uint64_t(0);
  return entry;
}

void Passes(int count) {
  MainLoopState state;
  for (int i = 0; i < count; i++) MainLoopPass(nullptr, state, false);
}

template <typename Body>
void OnLooper(UIWindowBase* window, Body body) {
  std::atomic<bool> ran{false};
  window->RunLambda([&] {
    body();
    ran = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return ran.load(); }));
}

void Picture(UIWindowBase* window, const char* name) {
  auto* sdl = static_cast<UISDLWindow*>(window);
  OnLooper(window, [&] { window->InvalidateAll(); });
  Passes(5);
  WritePng(ReadBackWindow(sdl), ArtifactPath(name));
}

// The file docs/a.txt under a fresh folder, its store's data kept in cache/;
// the window and fonts the properties window needs.
struct StoredFile {
  StoredFile() {
    StartControlFonts();
    ColorManager::Init(nullptr, nullptr);
    fs::create_directories(temp.path() / "cache");
    fs::create_directories(temp.path() / "docs");
    WriteText(temp / "docs/a.txt", "hello");
  }
  // The file's record as a restarted program reads it from the disk.
  void Reload(const std::function<void(FileRecord*)>& read) {
    FolderStore store((temp / "cache").c_str(), false);
    Folder* folder = store.OpenFolder(docs.c_str());
    ASSERT_NE(folder, nullptr);
    FileRecord* record = folder->FindRecord("a.txt");
    ASSERT_NE(record, nullptr);
    read(record);
    store.ReleaseFolder(folder);
  }

  TempFolder temp;
  const std::string docs = (temp.path() / "docs").string();
};

// The store open on the file's folder, and the properties window open on
// the file (its record and tab as the browser hands them over) at its Tags
// page. `before` readies the record and the tab before the window opens.
struct TagsPageOnFile {
  TagsPageOnFile(StoredFile& file, const std::function<void(FileRecord*, TabInfo&)>& before)
      : store((file.temp / "cache").c_str(), false), tab(file.docs.c_str()) {
    folder = store.OpenFolder(file.docs.c_str());
    if (!folder) return;
    record = folder->AddRecord("a.txt");
    tab.folders.AddItem(folder);
    if (before) before(record, tab);
    entry = Entry("a.txt", 0, 5);
    entry.record = record;
    in.tab = &tab;
    in.store = &store;
    in.items = {FileRef{PString((file.temp / "docs/a.txt").c_str()), &entry}};
    if (!OpenInfo(nullptr, in, state, false, false)) return;
    window = static_cast<UISDLWindow*>(state.window);
    view = static_cast<UIPropertiesView*>(state.view);
    OnLooper(window, [&] {
      UITabView* pages = view->Pages();
      const int32_t tags = pages->IndexOfText("Tags");
      pages->SelectTab(tags);
      page = pages->TabView(tags);
    });
  }
  ~TagsPageOnFile() {
    CloseWindow();
    tab.folders.MakeEmpty();
    if (folder) store.ReleaseFolder(folder);
  }
  void CloseWindow() {
    if (!window) return;
    window->Quit();
    EXPECT_TRUE(PumpUntil([&] { return WindowGone(window); }));
    window = nullptr;
  }

  FolderStore store;
  Folder* folder = nullptr;
  FileRecord* record = nullptr;
  TabInfo tab;
  FileEntry entry;
  PropertiesInput in;
  InfoWindowState state;
  UISDLWindow* window = nullptr;
  UIPropertiesView* view = nullptr;
  UIView* page = nullptr;  // the Tags page
};

TEST_F(InfoWindowXvfb, FileFolderAndThreeFiles) {
  InChild([] {
    StartControlFonts();
    ColorManager::Init(nullptr, nullptr);
    TempFolder temp;
    fs::create_directories(temp.path() / "tree/deep");
    for (int i = 0; i < 40; i++) WriteText(temp / ("tree/deep/f" + std::to_string(i)), "1234");
    WriteText(temp / "a.txt", "hello");
    TabInfo tab(temp.path().c_str());
    InfoWindowState state;

    // One file, kept on top.
    FileEntry a = Entry("a.txt", 0, 5);
    PropertiesInput in;
    in.tab = &tab;
    in.items = {FileRef{PString((temp / "a.txt").c_str()), &a}};
    ASSERT_TRUE(OpenInfo(nullptr, in, state, false, true));
    auto* file_window = static_cast<UISDLWindow*>(state.window);
    ASSERT_NE(file_window->NativeWindow(), nullptr);
    const Uint32 file_flags = SDL_GetWindowFlags(file_window->NativeWindow());
    EXPECT_TRUE(file_flags & SDL_WINDOW_BORDERLESS);
    EXPECT_TRUE(file_flags & SDL_WINDOW_ALWAYS_ON_TOP);
    EXPECT_STREQ(SDL_GetWindowTitle(file_window->NativeWindow()), "'a.txt' properties");
    Picture(file_window, "info_window_file.png");

    // A folder: "(Calculating)" first, then the walk's counts.
    FileEntry tree = Entry("tree", kEntryFolder, ~uint64_t(0));
    in.items = {FileRef{PString((temp / "tree").c_str()), &tree}};
    ASSERT_TRUE(OpenInfo(nullptr, in, state, false, false));
    auto* folder_window = static_cast<UISDLWindow*>(state.window);
    EXPECT_FALSE(SDL_GetWindowFlags(folder_window->NativeWindow()) & SDL_WINDOW_ALWAYS_ON_TOP);
    auto* view = static_cast<UIPropertiesView*>(state.view);
    std::string files;
    OnLooper(folder_window, [&] { files = view->files_label->Text(); });
    EXPECT_TRUE(files == "(Calculating)" || files == "40") << files;
    ASSERT_TRUE(PumpUntil([&] {
      std::string now;
      folder_window->Lock();
      now = view->files_label->Text();
      folder_window->Unlock();
      return now == "40";
    }));
    Picture(folder_window, "info_window_folder.png");

    // Three files.
    FileEntry b = Entry("b.txt", 0, 7), c = Entry("c.txt", 0, 9);
    in.items = {FileRef{PString((temp / "a.txt").c_str()), &a},
                FileRef{PString((temp / "b.txt").c_str()), &b},
                FileRef{PString((temp / "c.txt").c_str()), &c}};
    ASSERT_TRUE(OpenInfo(nullptr, in, state, false, false));
    auto* three = static_cast<UISDLWindow*>(state.window);
    EXPECT_STREQ(SDL_GetWindowTitle(three->NativeWindow()), "Properties of 3 selected files");
    Picture(three, "info_window_three_files.png");

    for (UISDLWindow* w : {file_window, folder_window, three}) w->Quit();
    Passes(5);
  });
}

UITextField* FieldShowing(UIView* view, const char* text) {
  if (auto* field = dynamic_cast<UITextField*>(view))
    if (field->Text() == PString(text)) return field;
  for (int32_t i = 0; i < view->CountChildren(); i++)
    if (UITextField* found = FieldShowing(view->ChildAt(i), text)) return found;
  return nullptr;
}

std::string MoodOf(FileRecord* record) {
  FileTagLocker lock;
  FileTag* tag = record->FindTag("Mood");
  return tag && tag->value.text ? tag->value.text : "";
}

// A file's tag edited in its info window with the pointer and the keyboard
// reaches folder.dat: a store opened afterwards reads the new value. The
// row's eye shows the tag as a column of the list in the other window.
TEST_F(InfoWindowXvfb, TagEditedInTheWindowSurvivesAReload) {
  InChild([] {
    StoredFile file;
    {
      // The tab's list header lives in a window of its own, as the browser's.
      FolderSettings settings;
      auto* list_window = new UISDLWindow(PRect(10, 10, 410, 60), "list", "List", 1, 0, nullptr);
      list_window->SetInitialSize(400, 50);
      auto* header = new UIListHeader(&settings);
      list_window->SetRootView(header, false, true, false);
      list_window->Run();
      TagsPageOnFile open(file, [&](FileRecord* record, TabInfo& tab) {
        record->SetStringTag("Mood", kTagText, "calm");
        tab.list_header = header;
      });
      ASSERT_NE(open.window, nullptr);
      UISDLWindow* window = open.window;
      FileRecord* record = open.record;
      UITextField* field = nullptr;
      OnLooper(window, [&] { field = FieldShowing(open.page, "calm"); });
      ASSERT_NE(field, nullptr);
      Picture(window, "info_window_tags_before.png");
      PRect frame;
      OnLooper(window, [&] { frame = field->Frame(); });
      const int x = int(frame.left + 10), y = int((frame.top + frame.bottom) / 2);
      auto written = [&] {
        window->Lock();
        const bool done = MoodOf(record) == "wild";
        window->Unlock();
        return done;
      };
      constexpr int kRetryAfterMs = 3000;
      // A press waits a few milliseconds for its text; a loaded machine may
      // hold this test up longer between the two, and the text is then
      // dropped as the window drops it: the edit is made again.
      for (int attempt = 0; attempt < 3 && !written(); attempt++) {
        DispatchEvent(PointerEvent(window, SDL_MOUSEBUTTONDOWN, x, y));
        DispatchEvent(PointerEvent(window, SDL_MOUSEBUTTONUP, x, y));
        // The keys go to the field once the window's thread has handled the
        // click.
        ASSERT_TRUE(PumpUntil([&] {
          window->Lock();
          const bool editing = field->IsEditing();
          window->Unlock();
          return editing;
        }));
        DispatchEvent(KeyDown(window, SDLK_a, KMOD_CTRL));
        DispatchEvent(TextInput(window, "wild"));
        DispatchEvent(KeyDown(window, SDLK_RETURN));
        // The edit ends with the Return: written, or its text was dropped.
        // A while without either is taken for a drop too: the edit made
        // again is harmless, and waiting out the tests' whole limit is not.
        PumpUntil(
            [&] {
              window->Lock();
              const bool editing = field->IsEditing();
              window->Unlock();
              return !editing || written();
            },
            kRetryAfterMs);
      }
      EXPECT_TRUE(PumpUntil(written)) << MoodOf(record);
      Picture(window, "info_window_tags_edited.png");

      // The row's eye: the other window's list gets the tag's column.
      UIButton* eye = nullptr;
      OnLooper(window, [&] {
        UIView* row = field;
        while (row && !eye) {
          row = row->Parent();
          for (int32_t i = 0; row && i < row->CountChildren(); i++)
            if (row->ChildAt(i)->Name() && std::string(row->ChildAt(i)->Name()) == "eye")
              eye = static_cast<UIButton*>(row->ChildAt(i));
        }
        ASSERT_NE(eye, nullptr);
        EXPECT_EQ(eye->Value(), 0);
        eye->SetValue(1);
        eye->click_function(eye);
      });
      EXPECT_TRUE(PumpUntil([&] {
        list_window->Lock();
        const bool shown = header->HasColumn("Mood");
        list_window->Unlock();
        return shown;
      }));
      EXPECT_TRUE(settings.headers.HasHeader(kHeaderTag, "Mood"));

      open.CloseWindow();
      list_window->Quit();
      EXPECT_TRUE(PumpUntil([&] { return WindowGone(list_window); }));
    }
    file.Reload([](FileRecord* record) { EXPECT_EQ(MoodOf(record), "wild"); });
  });
}

UIButton* ButtonLabelled(UIView* view, const char* label) {
  if (auto* button = dynamic_cast<UIButton*>(view))
    if (button->Label() && std::string(button->Label()) == label) return button;
  for (int32_t i = 0; i < view->CountChildren(); i++)
    if (UIButton* found = ButtonLabelled(view->ChildAt(i), label)) return found;
  return nullptr;
}

void ClickAt(UISDLWindow* window, const PRect& frame) {
  const int x = int((frame.left + frame.right) / 2), y = int((frame.top + frame.bottom) / 2);
  DispatchEvent(PointerEvent(window, SDL_MOUSEBUTTONDOWN, x, y));
  DispatchEvent(PointerEvent(window, SDL_MOUSEBUTTONUP, x, y));
}

std::string TagText(FileRecord* record, const char* name) {
  FileTagLocker lock;
  FileTag* tag = record->FindTag(name);
  return tag && tag->value.text ? tag->value.text : "";
}

// The Tags page lists in at least 320 x 240 and the window shows it whole;
// "Add tag..." opens its panel inside the window, whose Add puts the tag on
// the file: read back from the store on disk.
TEST_F(InfoWindowXvfb, ATagAddedFromTheTagsPageIsOnTheFile) {
  InChild([] {
    SetLastChosenTagType(kTagText);
    StoredFile file;
    {
      TagsPageOnFile open(file, nullptr);
      ASSERT_NE(open.window, nullptr);
      UISDLWindow* window = open.window;
      FileRecord* record = open.record;
      UIButton* add_tag = nullptr;
      OnLooper(window, [&] { add_tag = ButtonLabelled(open.page, "Add tag..."); });
      ASSERT_NE(add_tag, nullptr);
      Passes(5);
      PRect bounds, button;
      OnLooper(window, [&] {
        bounds = window->Bounds();
        button = add_tag->Frame();
      });
      EXPECT_GE(bounds.Width(), 320);
      EXPECT_GE(bounds.Height(), 240);
      EXPECT_TRUE(bounds.Contains(PPoint(button.left, button.top)) &&
                  bounds.Contains(PPoint(button.right, button.bottom)))
          << "the button in sight";
      ClickAt(window, button);
      UIView* panel = nullptr;
      ASSERT_TRUE(PumpUntil([&] {
        window->Lock();
        UIWindowBase::LayerRecord* top = window->TopLayer();
        panel = top ? top->view : nullptr;
        window->Unlock();
        return panel != nullptr;
      }));
      Passes(5);
      UIButton* add = nullptr;
      UITextField* name = nullptr;
      PRect add_frame, panel_frame;
      OnLooper(window, [&] {
        add = ButtonLabelled(panel, "Add");
        name = FieldShowing(panel, "");
        if (add) add_frame = add->Frame();
        panel_frame = panel->Frame();
        if (name) name->SetText("Genre");
        if (UITextField* value = FieldShowing(panel, "")) value->SetText("jazz");
      });
      ASSERT_NE(add, nullptr);
      ASSERT_NE(name, nullptr);
      Picture(window, "info_window_add_tag.png");
      for (const PRect& r : {add_frame, panel_frame})
        EXPECT_TRUE(bounds.Contains(PPoint(r.left, r.top)) &&
                    bounds.Contains(PPoint(r.right - 1, r.bottom - 1)))
            << "inside the window: " << r.left << "," << r.top << " " << r.right << "," << r.bottom;
      EXPECT_GE(add_frame.Width(), 10);
      ClickAt(window, add_frame);
      EXPECT_TRUE(PumpUntil([&] {
        window->Lock();
        const bool on = TagText(record, "Genre") == "jazz";
        window->Unlock();
        return on;
      }));
    }
    file.Reload([](FileRecord* record) { EXPECT_EQ(TagText(record, "Genre"), "jazz"); });
  });
}

// A small screen whose desktop keeps its lowest 40 pixels for a panel: the
// work area is 800 x 560.
class InfoWindowSmallScreen : public XvfbWindowFixture {
 protected:
  InfoWindowSmallScreen() { fServer.screen = "800x600x24"; }
};

// Announces the work area on the root window, as a desktop with a panel
// does; false when the server could not be reached.
bool AnnounceWorkArea(const std::string& display, long x, long y, long w, long h) {
  Display* x11 = XOpenDisplay(display.c_str());
  if (!x11) return false;
  const long area[4] = {x, y, w, h};
  XChangeProperty(x11, DefaultRootWindow(x11), XInternAtom(x11, "_NET_WORKAREA", False),
                  XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(area),
                  4);
  XSync(x11, False);
  XCloseDisplay(x11);
  return true;
}

// Where the X server has the window and how large (what the user sees).
struct ServerFrame {
  int x = 0, y = 0;
  unsigned w = 0, h = 0;
};
ServerFrame FrameOnServer(Display* x11, SDL_Window* native) {
  ServerFrame frame;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!x11 || !SDL_GetWindowWMInfo(native, &info)) return frame;
  Window root = 0, child = 0;
  int x = 0, y = 0;
  unsigned border = 0, depth = 0;
  XGetGeometry(x11, info.info.x11.window, &root, &x, &y, &frame.w, &frame.h, &border, &depth);
  XTranslateCoordinates(x11, info.info.x11.window, root, 0, 0, &frame.x, &frame.y, &child);
  return frame;
}

// The properties of a file with many metadata items (as a photo's EXIF
// gives them) ask for a window far taller than the screen: the window opens
// within the work area, moved up from where it was asked to open, and the
// Metadata page's list scrolls down to its last item inside the window.
TEST_F(InfoWindowSmallScreen, ATallPropertiesWindowFitsTheWorkAreaAndItsPageScrolls) {
  InChild([this] {
    ASSERT_TRUE(AnnounceWorkArea(fDisplay, 0, 0, 800, 560));
    StoredFile file;
    FolderStore store((file.temp / "cache").c_str(), false);
    Folder* folder = store.OpenFolder(file.docs.c_str());
    ASSERT_NE(folder, nullptr);
    FileRecord* record = folder->AddRecord("a.txt");
    for (int i = 0; i < 80; i++)
      record->SetStringTag(("Exif item " + std::to_string(i)).c_str(), kTagText | kTagExtracted,
                           "value");
    TabInfo tab(file.docs.c_str());
    tab.folders.AddItem(folder);
    FileEntry entry = Entry("a.txt", 0, 5);
    entry.record = record;
    PropertiesInput in;
    in.tab = &tab;
    in.store = &store;
    in.items = {FileRef{PString((file.temp / "docs/a.txt").c_str()), &entry}};
    InfoWindowState state;
    state.position = PPoint(120, 300);  // low on the screen
    ASSERT_TRUE(OpenInfo(nullptr, in, state, false, false));
    auto* window = static_cast<UISDLWindow*>(state.window);
    auto* view = static_cast<UIPropertiesView*>(state.view);
    UIScrollView* scroller = nullptr;
    OnLooper(window, [&] {
      UITabView* pages = view->Pages();
      pages->SelectTab(pages->IndexOfText("Metadata"));
      scroller = dynamic_cast<UIScrollView*>(view->FindChildByName("metascroller"));
    });
    ASSERT_NE(scroller, nullptr);
    // The server's window takes the size the window laid its views out at.
    auto root_height = [&] {
      UIWindowAutoLock lock(window, false);
      return window->RootView() ? window->RootView()->Frame().Height() : 0.0f;
    };
    // Asked of the server through a connection of the test's own.
    Display* x11 = XOpenDisplay(fDisplay.c_str());
    ASSERT_NE(x11, nullptr);
    ServerFrame frame;
    const bool settled = PumpUntil([&] {
      frame = FrameOnServer(x11, window->NativeWindow());
      // A window that fits is moved too (its move follows its resize).
      return frame.h > 0 && float(frame.h) == root_height() &&
             (frame.h > 560 || frame.y + int(frame.h) <= 560);
    });
    XCloseDisplay(x11);
    ASSERT_TRUE(settled);
    Picture(window, "info_window_fits_the_work_area.png");
    EXPECT_LE(frame.h, 560u);
    EXPECT_GE(frame.y, 0);
    EXPECT_LE(frame.y + int(frame.h), 560) << "the window's foot above the panel";
    EXPECT_GE(frame.x, 0);
    EXPECT_LE(frame.x + int(frame.w), 800);

    // The list lies inside the window, lower than its rows; clicks on its
    // scroll bar's track, below the thumb, page down to its last row.
    PRect list, last_row, bar;
    auto read = [&] {
      OnLooper(window, [&] {
        UIView* rows = scroller->Target();
        list = scroller->ContentRect();
        last_row = rows->ChildAt(rows->CountChildren() - 1)->Frame();
        bar = scroller->ScrollBar(true)->Frame();
      });
    };
    read();
    EXPECT_LE(list.bottom, root_height());
    EXPECT_GT(last_row.bottom, list.bottom) << "more rows than fit";
    const int track_x = int((bar.left + bar.right) / 2),
              track_y = int(bar.bottom - bar.Width() - 4);
    EXPECT_TRUE(Eventually(
        [&] {
          DispatchEvent(PointerEvent(window, SDL_MOUSEBUTTONDOWN, track_x, track_y));
          DispatchEvent(PointerEvent(window, SDL_MOUSEBUTTONUP, track_x, track_y));
          Passes(2);
          read();
          return last_row.bottom <= list.bottom + 0.5f && last_row.top >= list.top;
        },
        kWaitLimitMs))
        << "last row " << last_row.top << ".." << last_row.bottom << ", list " << list.top << ".."
        << list.bottom;
    Picture(window, "info_window_fits_scrolled.png");

    window->Quit();
    EXPECT_TRUE(PumpUntil([&] { return WindowGone(window); }));
    tab.folders.MakeEmpty();
    store.ReleaseFolder(folder);
  });
}

}  // namespace
