#pragma once

// A command host over a real file operations manager that records what
// the commands ask of the application, with scripted answers.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "filemanager/app/Favourites.h"
#include "filemanager/app/TabSetList.h"
#include "filemanager/browser/BrowserCommands.h"
#include "filemanager/operations/FileOperations.h"
#include "framework/support/PRect.h"

class RecordingHost : public BrowserCommandHost {
 public:
  FileOperations* Operations() override { return &operations; }
  void OpenWindowAt(const PString& path, const PRect& frame) override {
    opened.emplace_back(path.Text(), frame);
  }
  void NewWindowWithTab(TabInfo* tab, const PRect& frame) override {
    moved.push_back(tab);
    moved_frame = frame;
  }
  void MarkCutEntries(BrowserWindow* origin, const std::vector<PString>* paths) override {
    cut_calls++;
    if (origin) ApplyCutMarks(origin, paths);
  }
  void QuitApplication() override { quits++; }
  // Answers at once with `answer`.
  void AskOK(UIWindowBase*, const char* title, const char* text,
             std::function<void()> on_ok) override {
    questions.emplace_back(title, text);
    if (answer && on_ok) on_ok();
  }
  void ShowErrorBox(UIWindowBase*, const char* title, const char* text) override {
    error_boxes.emplace_back(std::string(title) + "|" + text);
  }
  void SetLogging(bool on) override { operations.SetLoggingEnabled(on); }
  bool Logging() const override { return operations.LoggingEnabled(); }

  FileOperations operations;
  std::vector<std::pair<std::string, PRect>> opened;
  std::vector<TabInfo*> moved;  // owned by the test
  PRect moved_frame;
  int32_t cut_calls = 0;
  int32_t quits = 0;
  bool answer = true;
  std::vector<std::pair<std::string, std::string>> questions;
  std::vector<std::string> error_boxes;
};

// The recording host with the application's lists in a data folder.
class ListsHost : public RecordingHost {
 public:
  explicit ListsHost(const std::string& data) : sets(PString(data.c_str())), data_(data) {}
  TabSetList* TabSets() override { return &sets; }
  FolderPathList* Favourites() override { return shared ? shared : &favourites; }
  void FavouritesChanged() override {
    std::filesystem::create_directories(data_ + "/Settings");
    Favourites()->SaveFile(PString((data_ + "/Settings/favourites").c_str()));
  }
  TabSetList sets;
  FolderPathList favourites;
  // The list the window's "#favourite" location shows, as in the program.
  FolderPathList* shared = nullptr;

 private:
  std::string data_;
};
