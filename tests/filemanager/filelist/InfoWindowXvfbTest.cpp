// The info window on an X server started for the test: borderless, on top
// only by setting, and what it shows for a file, a folder being walked and
// three files. Pictures go to artifacts/.

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "filemanager/app/TabSet.h"
#include "filemanager/filelist/InfoWindow.h"
#include "filemanager/filelist/PropertiesView.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/operations/TempFolder.h"
#include "tests/ui/sdl/XvfbWindows.h"
#include "tests/ui/support/ControlKit.h"
#include "tests/ui/support/TestWindow.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/UIButtons.h"
#include "ui/window/UIMainLoop.h"
#include "ui/window/UISDLWindow.h"

namespace {

namespace fs = std::filesystem;

class InfoWindowXvfb : public XvfbWindowFixture {};

FileEntry Entry(const char* name, uint32_t flags, uint64_t size) {
  FileEntry entry;
  std::memset(&entry, 0, sizeof entry);
  entry.SetName(name);
  entry.SetTypeText(flags & kEntryFolder ? "Folder" : "Text file");
  entry.flags = flags;
  entry.size = entry.size_on_disk = size;
  entry.file_count = entry.folder_count = ~uint64_t(0);
  return entry;
}

// Loop passes until the condition holds (bounded in passes, not time).
template <typename Done>
bool Pump(Done done) {
  MainLoopState state;
  for (int i = 0; i < 400000; i++) {
    MainLoopPass(nullptr, state, false);
    if (done()) return true;
    std::this_thread::yield();
  }
  return false;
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
  ASSERT_TRUE(Pump([&] { return ran.load(); }));
}

void Picture(UIWindowBase* window, const char* name) {
  auto* sdl = static_cast<UISDLWindow*>(window);
  OnLooper(window, [&] { window->InvalidateAll(); });
  Passes(5);
  WritePng(ReadBackWindow(sdl), ArtifactPath(name));
}

}  // namespace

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
    ASSERT_TRUE(Pump([&] {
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
