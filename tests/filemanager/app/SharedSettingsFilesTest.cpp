#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "filemanager/app/Application.h"
#include "filemanager/app/Favourites.h"
#include "filemanager/app/SharedState.h"
#include "filemanager/app/TabSet.h"
#include "filemanager/model/FileHeader.h"
#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"
#include "tests/filemanager/app/AppTempFolder.h"
#include "tests/filemanager/app/HeadlessApp.h"

// Another process of the user (the program on another display) writes the
// Settings files between this process's start and its end: what it wrote
// must still be there after this process saved.

namespace {

// A window-state record as the browser window writes it, showing `path`.
std::string WindowRecord(const char* path, int32_t x) {
  PBuffer record;
  record.WriteUInt32(FrameworkTag("Quor"));
  record.WriteInt32(4);
  for (int32_t value : {x, 50, 800, 500, 0}) record.WriteInt32(value);
  TabSet tabs;
  tabs.AddTab(path);
  tabs.Write(record);
  record.WriteInt32(1);
  record.WriteFloat(200.0f);
  record.WriteInt32(3);
  record.WriteBytes("abc", 3);
  record.WriteInt32(0);
  record.WriteInt32(0);
  return std::string(reinterpret_cast<const char*>(record.Data()), size_t(record.Position()));
}

std::string LastState(const std::vector<std::string>& records) {
  PBuffer state;
  state.WriteUInt32(Application::kLastStateTag);
  state.WriteInt32(Application::kLastStateVersion);
  state.WriteInt32(int32_t(records.size()));
  for (const std::string& record : records)
    state.WriteBytes(record.data(), int32_t(record.size()));
  return std::string(reinterpret_cast<const char*>(state.Data()), size_t(state.Position()));
}

// Windows that are their records: restored as read, saved as they are.
class RecordWindows : public BrowserWindowHost {
 public:
  int32_t RestoreWindows(PBuffer& records, int32_t count) override {
    const std::vector<std::string> read = SplitWindowStates(records, count);
    windows.insert(windows.end(), read.begin(), read.end());
    return int32_t(read.size());
  }
  void OpenDefaultWindow() override { windows.push_back(WindowRecord("#drives", 0)); }
  void OpenWindow(const PString& path) override { windows.push_back(WindowRecord(path.Text(), 9)); }
  int32_t SaveWindows(PBuffer& out) override {
    for (const std::string& window : windows) out.WriteBytes(window.data(), int32_t(window.size()));
    return int32_t(windows.size());
  }
  void CloseWindows() override {}
  std::vector<std::string> windows;
};

}  // namespace

// Both processes restored the same saved window; each opened one more. The
// first to end wrote its windows; the second keeps them and replaces only
// its own, so a start afterwards restores every window once.
TEST(SharedSettingsFiles, SavedWindowsOfBothProcessesStay) {
  AppTempFolder temp;
  const std::string state = temp / "Quorl/Settings/last_state";
  const std::string shared = WindowRecord("/both", 1);
  WriteBytes(state, LastState({shared}));
  PMessage context(Application::kContextWhat);
  auto* app = new Application(&context, HeadlessAppEnvironment(temp.path().string()));
  RecordWindows windows;
  app->SetBrowserWindowHost(&windows);
  EXPECT_EQ(app->RestoreLastState(), 1);
  const std::string mine = WindowRecord("/mine", 2);
  windows.windows.push_back(mine);
  // The other process ends first: its copy of the shared window and its own.
  const std::string theirs = WindowRecord("/theirs", 3);
  WriteBytes(state, LastState({shared, theirs}));
  app->SaveLastState();
  EXPECT_EQ(ReadBytes(state), LastState({theirs, shared, mine}));
  // Saved again with a window closed: only this process's records change.
  windows.windows = {mine};
  app->SaveLastState();
  EXPECT_EQ(ReadBytes(state), LastState({theirs, mine}));
  app->SetBrowserWindowHost(nullptr);
  delete app;
}

// Favourites added and removed here go over the file as the other process
// left it; its own additions stay.
TEST(SharedSettingsFiles, FavouritesOfBothProcessesStay) {
  AppTempFolder temp;
  const std::string file = temp / "Settings/favourites";
  WriteBytes(file, "/a\n/b\n");
  FolderPathList list;
  list.LoadFile(file.c_str());
  list.Remove("/a");
  list.Add("/mine");
  WriteBytes(file, "/a\n/b\n/theirs\n");
  list.SaveFile(file.c_str());
  EXPECT_EQ(ReadBytes(file), "/b\n/theirs\n/mine\n");
  EXPECT_EQ(list.Paths(), (std::vector<PString>{"/b", "/theirs", "/mine"}));
  // Removed there since: gone here too, as this list did not add it.
  WriteBytes(file, "/b\n/mine\n");
  list.SaveFile(file.c_str());
  EXPECT_EQ(ReadBytes(file), "/b\n/mine\n");
}

// A column preset this process did not change is not written over the one
// the other process saved meanwhile; one it changed is.
TEST(SharedSettingsFiles, ColumnPresetsChangedElsewhereStay) {
  AppTempFolder temp;
  ColumnsPresets presets(temp.path().string().c_str());
  FolderSettings one_column;
  one_column.headers.AddItem(new FileHeader());
  ASSERT_EQ(presets.Store("Audio", one_column), kOk);
  ASSERT_EQ(presets.Store("Video", one_column), kOk);
  presets.Save();
  ColumnsPresets here(temp.path().string().c_str());
  here.Load();
  FolderSettings two_columns;
  two_columns.headers.AddItem(new FileHeader());
  two_columns.headers.AddItem(new FileHeader());
  ASSERT_EQ(presets.Store("Audio", two_columns), kOk);
  presets.Save();  // the other process
  const std::string audio = ReadBytes(here.Folder().Text() + std::string("/Audio.columns"));
  ASSERT_EQ(here.Store("Video", two_columns), kOk);
  here.Save();
  EXPECT_EQ(ReadBytes(here.Folder().Text() + std::string("/Audio.columns")), audio);
  ColumnsPresets after(temp.path().string().c_str());
  after.Load();
  EXPECT_EQ(after.Find("Audio", false)->headers.CountItems(), 2);
  EXPECT_EQ(after.Find("Video", false)->headers.CountItems(), 2);
}
