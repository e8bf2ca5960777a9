#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "filemanager/app/Application.h"
#include "filemanager/browser/BrowserWindow.h"
#include "framework/support/PRect.h"

class UIWindowBase;

// The two parallel window lists of the application: the platform window of
// each browser window and the browser window itself. Both change together,
// under the list lock, and are read under it.
//
// The platform windows come from a factory (the program makes native
// windows, the tests headless ones). A window leaves the lists when it is
// asked to close while others remain; its BrowserWindow is deleted when its
// platform window quits, after its tabs, watches and workers were stopped.
class BrowserWindowList : public BrowserWindowHost {
 public:
  // Makes and returns the platform window for a browser window's frame
  // (x, y, width, height); null when none could be made.
  using WindowFactory = std::function<UIWindowBase*(const PRect& frame)>;
  // Starts a made window once its root view is set (Start on a real one).
  using WindowStarter = std::function<void(UIWindowBase*)>;

  BrowserWindowList(const BrowserEnvironment& environment, WindowFactory factory,
                    WindowStarter starter);
  ~BrowserWindowList() override;

  // Asks the application to quit (posts 'QWIT'); the last window does.
  std::function<void()> quit_request;
  // Called once the last window of a quit sequence is gone.
  std::function<void()> all_closed;
  // The modifier keys held now (Alt on a close quits); null: the keyboard's.
  std::function<int32_t()> modifier_keys;
  // Hands work to the main thread without waiting for it (the program: a
  // main-thread task). New windows are made there: a looper that made one
  // would wait for the main thread while holding its own window, which the
  // main thread takes to draw. Unset, or on the main thread: at once.
  std::function<void(std::function<void()>)> run_on_main_thread;

  int32_t RestoreWindows(PBuffer& records, int32_t count) override;
  void OpenDefaultWindow() override;
  void OpenWindow(const PString& path) override;
  int32_t SaveWindows(PBuffer& out) override;
  void CloseWindows() override;
  // Posts to every window: a tab whose folder has a damage notice in the
  // store shows it. Never waits for the lists (a window closing holds them
  // while it releases its folders in the store): when they are busy, the
  // notice stays unshown.
  void ShowFolderNotices() override;

  // Opens a window on a path with a reference frame (the new one is placed
  // 20 pixels right and down of it).
  void OpenWindowAt(const PString& path, const PRect& reference);
  // A new window showing the tab (taken over) at the frame.
  void NewWindowWithTab(TabInfo* tab, const PRect& frame);
  // The same for a window's commands, which run on its looper: the window
  // is made on the main thread later (see run_on_main_thread). Once the
  // windows were closed for the quit nothing opens.
  void OpenWindowLater(const PString& path, const PRect& reference);
  void NewWindowWithTabLater(TabInfo* tab, const PRect& frame);
  // Builds the platform window of a browser window and appends both.
  bool CreateMainWindow(BrowserWindow* window);

  // A close request of a platform window: true when it may close (it has
  // left the lists), false when the application quits instead.
  bool QuitRequested(UIWindowBase* window, int32_t modifiers);
  // A close request from the window itself: with the modifier keys held now.
  bool CloseRequested(UIWindowBase* window);
  // The platform window is going: its browser window is deleted.
  void WindowQuitting(UIWindowBase* window);
  // Ends every window (the end of the quit sequence).
  void QuitAll();

  int32_t CountWindows();
  BrowserWindow* BrowserAt(int32_t index);
  UIWindowBase* WindowAt(int32_t index);
  UIWindowBase* FrontWindow();
  void ForEachMainWindow(const std::function<void(UIWindowBase*, BrowserWindow*)>& function);

 private:
  // Moves a new window's frame off any window lying exactly there.
  void MoveOffOtherWindows(BrowserWindow* browser);
  // A folder asked for could not be opened: the newest window says so, in
  // front.
  void ReportOpenFailure(const char* text);
  void OnMainThread(std::function<void()> work);
  // A window made later counts until it is listed; false once closing began.
  bool BeginCreation();
  void EndCreation();

  BrowserEnvironment environment_;
  WindowFactory factory_;
  WindowStarter starter_;
  std::mutex lock_;  // the app lock of the two lists
  std::vector<UIWindowBase*> main_windows_;
  std::vector<BrowserWindow*> browser_windows_;
  // Browser windows out of the lists whose platform window still runs.
  std::vector<std::pair<UIWindowBase*, BrowserWindow*>> leaving_;
  struct QuitFilter {
    BrowserWindowList* list;
    UIWindowBase* window;
  };
  // A key-down message of a platform window goes to its browser window.
  void KeyDown(UIWindowBase* window, PMessage* message);
  std::vector<std::unique_ptr<QuitFilter>> filters_;
  bool quitting_ = false;
  bool store_gone_ = false;
  int32_t creating_ = 0;
  std::condition_variable created_;
};

// The damage notices the store holds for the folders of the window's tabs,
// each shown once. On the window's looper, under its lock.
void ShowFolderNoticesOf(BrowserWindow* browser);
