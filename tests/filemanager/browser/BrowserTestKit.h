#pragma once

// A browser window on the shared headless test window, over a folder store
// with its own cache, and a temporary folder to show.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "filemanager/app/Favourites.h"
#include "filemanager/browser/BrowserWindow.h"
#include "filemanager/browser/detail/FileRowList.h"
#include "filemanager/browser/detail/UITabBar.h"
#include "filemanager/filelist/FileListServices.h"
#include "filemanager/filelist/UIEditorPanel.h"
#include "filemanager/filelist/UINameCell.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/Folder.h"
#include "filemanager/model/FolderStore.h"
#include "tests/ui/support/TestWindow.h"

// The process-wide file-list services pointed at a test's objects, put back
// when the test's scope ends: also when a failed assertion ends it early,
// so no later test finds them pointing at objects that are gone. Declared
// after the objects it points at, it goes before them.
struct LocalFileListServices {
  ~LocalFileListServices() { GetFileListServices() = FileListServices(); }
  FileListServices* operator->() { return &GetFileListServices(); }
};

class BrowserTemp {
 public:
  BrowserTemp() : BrowserTemp(std::filesystem::temp_directory_path()) {}
  // Inside another folder: a test's own trash counts only files on its volume.
  explicit BrowserTemp(const std::filesystem::path& base) {
    std::filesystem::create_directories(base);
    std::string pattern = (base / "quorl-browser-XXXXXX").string();
    path_ = std::filesystem::canonical(mkdtemp(pattern.data())).string();
  }
  ~BrowserTemp() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  void Fill(const std::string& name, size_t bytes) const {
    std::ofstream(path_ + "/" + name, std::ios::binary) << std::string(bytes, 'x');
  }
  void Folder(const std::string& name) const {
    std::filesystem::create_directories(path_ + "/" + name);
  }

 private:
  std::string path_;
};

// Runs `function` on the running looper of `window` and waits for it: work
// the window was handed before has run by then.
inline void OnLooperOf(TestWindow* window, const std::function<void()>& function) {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  window->RunLambda([&] {
    function();
    std::lock_guard<std::mutex> lock(mutex);
    finished = true;
    done.notify_all();
  });
  std::unique_lock<std::mutex> lock(mutex);
  done.wait(lock, [&] { return finished; });
}

class BrowserKit {
 public:
  explicit BrowserKit(int32_t width = 900, int32_t height = 600) : window(width, height) {
    StartTestFonts();
    // Folders show sizes in bytes with commas, as the status texts expect.
    FolderSettings defaults;
    FileHeader* name = defaults.headers.AddHeader(kHeaderName, nullptr, 0, false);
    name->sort = 1;
    FileHeader* size = defaults.headers.AddHeader(kHeaderSize, nullptr, 0, false);
    size->size_format = 4;
    size->use_commas = 1;
    size->bytes_suffix = 1;
    SetDefaultFolderSettings(defaults);
    store = std::make_unique<FolderStore>(cache.path().c_str(), true);
    environment.store = store.get();
    environment.last_closed = &last_closed;
    environment.favourites = &favourites;
    browser = std::make_unique<BrowserWindow>(environment);
    browser->SetWindow(&window);
    // As the window list does once a window is shown.
    browser->StartDriveWatch();
  }
  ~BrowserKit() {
    // Tabs, watches and workers stop while the views exist, on the looper
    // when it runs (posted work and the window are serialized there).
    if (running_)
      OnLooper([this] { browser.reset(); });
    else
      browser.reset();
    window.SetRootView(nullptr, false, true, false);
  }

  // Starts the window's looper; from then on the browser is used on it.
  void RunLooper() {
    running_ = true;
    window.Run();
  }
  // Runs a function on the looper and waits for it.
  void OnLooper(std::function<void()> function) { OnLooperOf(&window, function); }

  // Builds the views and lays them out once.
  void Build() {
    UIView* root = browser->BuildLayout();
    window.SetRootView(root, false, true, false);
    root->InvalidateLayout();
    window.Render();
  }

  std::vector<std::string> RowNames(TabInfo* tab) {
    std::vector<std::string> names;
    if (FileRowList* rows = browser->RowsOf(tab))
      for (int32_t i = 0; i < rows->CountRows(); i++) names.emplace_back(rows->RowAt(i)->name);
    return names;
  }
  TabInfo* Tab(int32_t index) { return browser->Tabs().tabs.ItemAt(index); }

  BrowserTemp cache;
  FolderPathList last_closed;
  FolderPathList favourites;
  std::unique_ptr<FolderStore> store;
  BrowserEnvironment environment;
  TestWindow window;
  std::unique_ptr<BrowserWindow> browser;

 private:
  bool running_ = false;
};

// Renames the row's item in place as the name editor's commit does: the
// file through the file operations, then the rows' source is told. On the
// looper.
inline void RenameInPlace(BrowserKit& kit, TabInfo* tab, const char* old_name,
                          const char* new_name) {
  FileRowList* rows = kit.browser->RowsOf(tab);
  ASSERT_NE(rows, nullptr);
  int32_t row = -1;
  for (int32_t i = 0; i < rows->CountRows() && row < 0; i++)
    if (strcmp(rows->RowAt(i)->name, old_name) == 0) row = i;
  ASSERT_GE(row, 0) << old_name;
  rows->Reveal(row, 0);
  UIEditorPanel* view = rows->RowViewAt(row);
  ASSERT_NE(view, nullptr);
  UINameCell* cell = nullptr;
  for (int32_t i = 0; i < view->EntryCount() && !cell; i++)
    cell = dynamic_cast<UINameCell*>(view->EntryAt(i).view);
  ASSERT_NE(cell, nullptr);
  cell->CommitRename(PString(new_name), true);
}
