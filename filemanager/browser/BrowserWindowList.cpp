/*
 * Keeps two parallel lists, the platform windows and their browser windows, and carries each pair
 * from creation to deletion. The ways of opening a window end in CreateMainWindow, which builds,
 * lists and starts the pair. An ordinary close goes through QuitRequested, which moves the pair to
 * leaving_, then WindowQuitting, which deletes the browser. lock_ guards the lists and the flags
 * around them and is not recursive, so callbacks that may come back here run after it is released.
 * Work on a browser's tabs is posted to its window's looper with a weak handle that tells whether
 * the browser still exists.
 */
#include "filemanager/browser/BrowserWindowList.h"

#include <algorithm>
#include <cstdio>

#include "filemanager/app/Application.h"
#include "filemanager/browser/detail/UITabBar.h"
#include "filemanager/model/FolderStore.h"
#include "filemanager/operations/FolderListing.h"
#include "filemanager/operations/FolderSizeJobs.h"
#include "framework/app/PLooper.h"
#include "framework/app/PMessage.h"
#include "framework/app/PThread.h"
#include "ui/view/UIView.h"
#include "ui/window/UIEvents.h"
#include "ui/window/UIMainLoop.h"
#include "ui/window/UIWindowBase.h"
#include "ui/window/UIWindowServices.h"

namespace {

// How long the first window's pointer to the new-tab button stays, in µs.
constexpr int64_t kWelcomeNoticeFade = 3000000;
constexpr int32_t kNoticePointerTop = 1;
constexpr int32_t kNoticeWithoutIcon = -1;

// The first window of an installation points once at the new-tab button.
void ShowWelcomeNotice(UIWindowBase* window, BrowserWindow* browser) {
  if (!browser->TabBar()) return;
  UIWindowAutoLock lock(window, false);
  // The button has its final frame only after a layout, so a pending one is done first, under the
  // window lock.
  if (window->IsLayoutPending()) window->PerformLayout();
  const PRect button = browser->TabBar()->ScrollButtonFrame();
  // The pointer aims at the middle of the button's lower edge: left 100 and width 20 give x 110.
  window->ShowIconNotice(PPoint(button.left + button.Width() / 2, button.bottom), kNoticePointerTop,
                         PString("Click to open new tab\n(drives, settings, favourites, etc)"),
                         kNoticeWithoutIcon, true, kWelcomeNoticeFade);
}

}  // namespace

BrowserWindowList::BrowserWindowList(const BrowserEnvironment& environment, WindowFactory factory,
                                     WindowStarter starter)
    : environment_(environment), factory_(std::move(factory)), starter_(std::move(starter)) {}

BrowserWindowList::~BrowserWindowList() {
  // The windows end before the list does; what remains was never started.
  std::lock_guard<std::mutex> lock(lock_);
  // Only the browser windows are deleted here, not the platform windows paired with them.
  for (BrowserWindow* window : browser_windows_) delete window;
  for (auto& leaving : leaving_) delete leaving.second;
}

// Takes over the browser: when this returns false it is already deleted, and the caller must not
// touch it. Call it without holding lock_, which is taken here several times.
bool BrowserWindowList::CreateMainWindow(BrowserWindow* browser) {
  // A saved frame comes from a file: a window keeps a size it can show.
  SavedFrame saved = browser->Frame();
  // A width of 50 becomes 128 and a left of 20000 becomes 16384. Left and top have only an upper
  // limit here, so negative positions are kept.
  saved.width = std::clamp(saved.width, 128, 16384);
  saved.height = std::clamp(saved.height, 64, 16384);
  saved.left = std::min(saved.left, 16384);
  saved.top = std::min(saved.top, 16384);
  browser->SetFrame(saved);
  // Works on the frame just set and may change it, so the frame is read back before the platform
  // window is made from it.
  MoveOffOtherWindows(browser);
  saved = browser->Frame();
  const PRect frame(float(saved.left), float(saved.top), float(saved.left + saved.width),
                    float(saved.top + saved.height));
  // An empty factory counts like one that made no window. No views exist yet, so the browser is
  // all there is to delete.
  UIWindowBase* window = factory_ ? factory_(frame) : nullptr;
  if (!window) {
    delete browser;
    return false;
  }
  window->SetLayoutPoint(PPoint(128, 64));
  browser->SetWindow(window);
  // A window made on another thread than the main one may still be having
  // its native side made there: its views are built meanwhile.
  UIView* root = browser->BuildLayout();
  if (!window->FinishCreation()) {
    // The native window could not be made (a box told why). The browser
    // lets go of the views first: its rows point into them.
    delete browser;
    delete root;
    delete window;
    return false;
  }
  // The root view leads back to its browser until QuitRequested clears this pointer.
  root->SetUserData(browser);
  window->SetRootView(root, false, true, false);
  window->SetInitialFrame(frame);
  root->InvalidateLayout();
  if (AppSettings* settings = environment_.settings) {
    window->SetHelpMode(settings->pref_enable_help ? 2 : 0, nullptr, nullptr);
    UIWindowBase::SetHelpDelay(settings->pref_help_delay);
    if (!settings->welcome_message_displayed) {
      // Marked before the notice is tried, so it counts as displayed even when there is no tab bar
      // to point at.
      settings->welcome_message_displayed = 1;
      ShowWelcomeNotice(window, browser);
    }
  }
  QuitFilter* filter = nullptr;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // The filters below keep a raw pointer to this record. Each record has its own allocation, so
    // its address stays the same when the vector grows, and it lives as long as the list.
    filters_.push_back(std::make_unique<QuitFilter>(QuitFilter{this, window}));
    filter = filters_.back().get();
  }
  window->AddFilter(
      PLooper::kQuitRequest,
      [](void* user_data, PMessage*) {
        auto* filter = static_cast<QuitFilter*>(user_data);
        return filter->list->CloseRequested(filter->window);
      },
      filter);
  window->AddFilter(
      kKeyDownMessage,
      [](void* user_data, PMessage* message) {
        auto* filter = static_cast<QuitFilter*>(user_data);
        filter->list->KeyDown(filter->window, message);
        return true;
      },
      filter);
  window->SetQuitHook([this](UIWindowBase* w) { WindowQuitting(w); });
  // Activation comes on the main thread; the tabs belong to the looper.
  std::weak_ptr<BrowserWindow*> alive = browser->Alive();
  // The hook captures the weak handle, and the test is made inside the posted lambda, because the
  // browser can be deleted between the activation and the lambda's turn on the looper.
  window->SetActivationHook([alive, browser](UIWindowBase* w, int32_t active) {
    w->RunLambda([alive, browser, active] {
      auto held = alive.lock();
      if (!held || !*held) return;
      browser->SetInfoWindowsOnTop(active != 0);
      // A folder removed or renamed away while the user worked elsewhere
      // (an empty one, or one moved whole, tells its watch nothing).
      if (active) browser->LeaveMissingFolder(browser->CurrentTab());
    });
  });
  {
    // Both are appended under one lock, so an index means the same pair in either list. This comes
    // before starter_ because QuitRequested lets an unlisted window close at once and KeyDown
    // drops its keys.
    std::lock_guard<std::mutex> lock(lock_);
    main_windows_.push_back(window);
    browser_windows_.push_back(browser);
  }
  if (starter_) starter_(window);
  browser->StartDriveWatch();
  return true;
}

void BrowserWindowList::MoveOffOtherWindows(BrowserWindow* browser) {
  // A window placed exactly where another is hides it: it moves down and
  // right by the usual step until it lies on none.
  constexpr int32_t kStep = 24;
  std::lock_guard<std::mutex> lock(lock_);
  // Compares the stored frame and the platform window's present one, which can differ. Only the
  // top left corner counts, not the size.
  auto taken = [&](int32_t left, int32_t top) {
    for (size_t i = 0; i < browser_windows_.size(); i++) {
      const BrowserWindow* other = browser_windows_[i];
      if (other != browser && other->Frame().left == left && other->Frame().top == top) return true;
      const PRect frame = main_windows_[i]->Frame();
      if (int32_t(frame.left) == left && int32_t(frame.top) == top) return true;
    }
    return false;
  };
  SavedFrame saved = browser->Frame();
  // With windows at (100, 100) and (124, 124), a new one at (100, 100) ends at (148, 148). After
  // 256 moves it stays where it is, taken or not.
  for (int32_t moves = 0; moves < 256 && taken(saved.left, saved.top); moves++) {
    saved.left += kStep;
    saved.top += kStep;
  }
  browser->SetFrame(saved);
}

// Returns how many windows opened, which can be less than count: one that could not be created is
// skipped and the next record is still read.
int32_t BrowserWindowList::RestoreWindows(PBuffer& records, int32_t count) {
  int32_t opened = 0;
  for (int32_t i = 0; i < count; i++) {
    auto* browser = new BrowserWindow(environment_);
    // The records follow each other in one buffer, so one that fails to load ends the whole
    // restore.
    if (browser->LoadState(records) != 0) {
      delete browser;
      break;
    }
    if (CreateMainWindow(browser)) opened++;
  }
  return opened;
}

void BrowserWindowList::OpenDefaultWindow() {
  auto* browser = new BrowserWindow(environment_);
  browser->OpenFolder(PString("#drives"), true);
  CreateMainWindow(browser);
}

void BrowserWindowList::OpenWindow(const PString& path) {
  // This reference puts the window at (50, 50), or at (74, 74) when another already lies there.
  OpenWindowAt(path, PRect(30, 30, 830, 530));
}

// Work is handed over only when the hook is set, the main thread is known and the caller is on
// another one. It may then run after this returns, so it must own what it captures.
void BrowserWindowList::OnMainThread(std::function<void()> work) {
  const int32_t main_thread = UIMainThreadId();
  if (run_on_main_thread && main_thread != 0 && CurrentThreadId() != main_thread)
    run_on_main_thread(std::move(work));
  else
    work();
}

// A true result must be matched by EndCreation, or CloseWindows waits for ever. The flags are
// tested and the count raised under one lock, so closing cannot slip in between.
bool BrowserWindowList::BeginCreation() {
  std::lock_guard<std::mutex> lock(lock_);
  if (quitting_ || store_gone_) return false;
  creating_++;
  return true;
}

void BrowserWindowList::EndCreation() {
  std::lock_guard<std::mutex> lock(lock_);
  creating_--;
  created_.notify_all();
}

void BrowserWindowList::OpenWindowLater(const PString& path, const PRect& reference) {
  // Path and frame are captured by value because the work can outlive the call. BeginCreation is
  // asked inside it, so a request still queued when the quit began opens nothing.
  OnMainThread([this, path, reference] {
    if (!BeginCreation()) return;
    OpenWindowAt(path, reference);
    EndCreation();
  });
}

void BrowserWindowList::NewWindowWithTabLater(TabInfo* tab, const PRect& frame) {
  OnMainThread([this, tab, frame] {
    // After the quit began the tab goes with nothing showing it.
    if (!BeginCreation()) {
      delete tab;
      return;
    }
    NewWindowWithTab(tab, frame);
    EndCreation();
  });
}

void BrowserWindowList::OpenWindowAt(const PString& path, const PRect& reference) {
  // Paths starting with '#', such as "#drives", skip the folder check.
  if (path.Text()[0] != '#') {
    const char* t = path.Text();
    // Two leading slashes of the same kind mark a network path: "//server/share" goes to
    // CanListFolder, "/home" to CheckFolderAccess. Reading t[1] is fine for a one-character path,
    // as it is then the terminator.
    const bool network = (t[0] == '/' && t[1] == '/') || (t[0] == '\\' && t[1] == '\\');
    const status_t check = network ? CanListFolder(t) : CheckFolderAccess(t);
    if (check != kOk) {
      // Said where the user looks, as the path field says it.
      ReportOpenFailure(check == kAccessDenied ? "Access denied." : "Error opening folder");
      return;
    }
  }
  auto* browser = new BrowserWindow(environment_);
  // The offset is applied before the limits: a reference at left -100, top 10 gives left 0, top
  // 50.
  browser->SetFrame({std::max(0, int32_t(reference.left) + 20),
                     std::max(50, int32_t(reference.top) + 20), int32_t(reference.Width()),
                     int32_t(reference.Height())});
  // The tab is listed before the layout exists; BuildLayout shows it.
  browser->OpenFolder(path, true);
  // The window asked for comes in front of those restored with it, with the
  // keyboard.
  if (CreateMainWindow(browser) && browser->Window()) browser->Window()->Raise();
}

void BrowserWindowList::ReportOpenFailure(const char* text) {
  BrowserWindow* browser = nullptr;
  UIWindowBase* window = nullptr;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (!browser_windows_.empty()) {
      // New windows are appended, so the last entry is the newest.
      browser = browser_windows_.back();
      window = main_windows_.back();
    }
  }
  if (!browser || !window) {
    fprintf(stderr, "Quorl: %s\n", text);
    return;
  }
  std::weak_ptr<BrowserWindow*> alive = browser->Alive();
  // The lambda holds a string object instead of the caller's pointer, since it can run after the
  // caller has returned.
  const PString shown(text);
  window->RunLambda([alive, browser, shown] {
    auto held = alive.lock();
    if (!held || !*held) return;
    browser->ShowErrorText(shown.Text());
    if (browser->Window()) browser->Window()->Raise();
  });
}

void BrowserWindowList::NewWindowWithTab(TabInfo* tab, const PRect& frame) {
  auto* browser = new BrowserWindow(environment_);
  // Unlike in OpenWindowAt the frame is not shifted; negative positions become 0.
  browser->SetFrame({std::max(0, int32_t(frame.left)), std::max(0, int32_t(frame.top)),
                     int32_t(frame.Width()), int32_t(frame.Height())});
  // Listed like a saved tab: BuildLayout opens it and starts its watch.
  browser->Tabs().tabs.AddItem(tab);
  // The tab taken over is the only one, so it is the current one.
  browser->SetSavedCurrentTab(0);
  CreateMainWindow(browser);
}

void BrowserWindowList::KeyDown(UIWindowBase* window, PMessage* message) {
  BrowserWindow* browser = nullptr;
  {
    // The lock covers only the lookup. A key that opens or counts windows needs lock_ again, so
    // HandleKey runs without it.
    std::lock_guard<std::mutex> lock(lock_);
    for (size_t i = 0; i < main_windows_.size(); i++)
      if (main_windows_[i] == window) browser = browser_windows_[i];
  }
  if (!browser) return;
  const char* mapped = nullptr;
  if (message->FindString("mappedchar", &mapped) != kOk) return;
  browser->HandleKey(message->GetInt32("key"), message->GetInt32("modifiers"),
                     message->GetInt32("char"), mapped);
}

// Writes the records in list order and returns the count that RestoreWindows needs to read them
// back. Windows in leaving_ are not saved.
int32_t BrowserWindowList::SaveWindows(PBuffer& out) {
  std::lock_guard<std::mutex> lock(lock_);
  int32_t count = 0;
  for (size_t i = 0; i < browser_windows_.size(); i++) {
    UIWindowAutoLock window_lock(main_windows_[i], false);
    browser_windows_[i]->SaveState(out);
    count++;
  }
  return count;
}

// Makes the browsers let go of the store; the windows themselves are not ended here.
void BrowserWindowList::CloseWindows() {
  std::unique_lock<std::mutex> lock(lock_);
  // A window being made on the main thread is listed first, then closed.
  created_.wait(lock, [this] { return creating_ == 0; });
  // From here on BeginCreation refuses, so no window made through it can appear after the loops
  // below.
  store_gone_ = true;
  for (size_t i = 0; i < browser_windows_.size(); i++) {
    UIWindowAutoLock window_lock(main_windows_[i], false);
    browser_windows_[i]->ReleaseStore();
  }
  // Browsers that left the lists exist until WindowQuitting and still have to release the store.
  for (auto& leaving : leaving_) {
    UIWindowAutoLock window_lock(leaving.first, false);
    leaving.second->ReleaseStore();
  }
}

bool BrowserWindowList::CloseRequested(UIWindowBase* window) {
  return QuitRequested(window, modifier_keys ? modifier_keys() : GetModifierKeys());
}

bool BrowserWindowList::QuitRequested(UIWindowBase* window, int32_t modifiers) {
  std::unique_lock<std::mutex> lock(lock_);
  // During a quit the pair stays in the lists, and WindowQuitting takes it out there.
  if (quitting_) return true;
  const auto found = std::find(main_windows_.begin(), main_windows_.end(), window);
  if (found == main_windows_.end()) return true;
  // With two windows a plain close removes one. Closing the one that remains, or any with Alt
  // held, asks the whole application to quit and leaves the lists as they are.
  if (main_windows_.size() == 1 || (modifiers & kModAlt)) {
    // Released first because the request may lead to QuitAll, which takes lock_ itself.
    lock.unlock();
    if (quit_request) quit_request();
    return false;
  }
  // The index is worked out before the erase, which makes the iterator invalid, and it finds the
  // partner in the other list.
  const size_t index = size_t(found - main_windows_.begin());
  BrowserWindow* browser = browser_windows_[index];
  main_windows_.erase(found);
  browser_windows_.erase(browser_windows_.begin() + long(index));
  leaving_.emplace_back(window, browser);
  // The views outlive the pair's place in the lists, so the way from them to the browser is cut
  // now.
  if (browser->RootView()) browser->RootView()->SetUserData(nullptr);
  return true;
}

void BrowserWindowList::WindowQuitting(UIWindowBase* window) {
  BrowserWindow* browser = nullptr;
  bool last = false;
  {
    std::lock_guard<std::mutex> lock(lock_);
    const auto found = std::find(main_windows_.begin(), main_windows_.end(), window);
    // The pair is still here when the window ends during a quit or without a close request; after
    // an ordinary close it is in leaving_.
    if (found != main_windows_.end()) {
      const size_t index = size_t(found - main_windows_.begin());
      browser = browser_windows_[index];
      main_windows_.erase(found);
      browser_windows_.erase(browser_windows_.begin() + long(index));
    }
    for (auto it = leaving_.begin(); it != leaving_.end(); ++it) {
      if (it->first == window) {
        browser = it->second;
        leaving_.erase(it);
        break;
      }
    }
    // Decided under the lock after the removal, so only a window that leaves both lists empty
    // counts as last. Outside a quit it is false.
    last = quitting_ && main_windows_.empty() && leaving_.empty();
  }
  // Its tabs, watches and workers stop before the views go.
  delete browser;
  // Called after this browser is deleted and with lock_ free, so the callback may use the list.
  if (last && all_closed) all_closed();
}

void BrowserWindowList::QuitAll() {
  std::vector<UIWindowBase*> windows;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Set before the requests go out, so QuitRequested agrees to each of them instead of asking
    // for another quit.
    quitting_ = true;
    windows = main_windows_;
    for (auto& leaving : leaving_) windows.push_back(leaving.first);
  }
  // With no window there is no WindowQuitting to report the end, so it is reported here.
  if (windows.empty() && all_closed) all_closed();
  for (UIWindowBase* window : windows) {
    PMessage request(PLooper::kQuitRequest);
    request.AddBool("quit", true);
    window->PostMessage(request);
  }
}

void BrowserWindowList::ShowFolderNotices() {
  std::unique_lock<std::mutex> lock(lock_, std::try_to_lock);
  if (!lock.owns_lock()) return;
  // lock_ is needed only to walk the lists; the posted lambdas rely on the weak handle instead.
  for (size_t i = 0; i < browser_windows_.size(); i++) {
    UIWindowBase* window = main_windows_[i];
    BrowserWindow* browser = browser_windows_[i];
    std::weak_ptr<BrowserWindow*> alive = browser->Alive();
    // On the window's looper, where its tabs and panels live.
    window->RunLambda([window, alive, browser] {
      auto held = alive.lock();
      if (!held || !*held) return;
      UIWindowAutoLock window_lock(window, true);
      ShowFolderNoticesOf(browser);
    });
  }
}

void ShowFolderNoticesOf(BrowserWindow* browser) {
  if (!browser->Store()) return;
  for (int32_t t = 0; t < browser->Tabs().tabs.CountItems(); t++) {
    // Tabs without a panel, or whose panel has no folder, are passed over.
    FolderPanel* panel = browser->PanelOf(browser->Tabs().tabs.ItemAt(t));
    Folder* folder = panel ? panel->CurrentFolder() : nullptr;
    if (!folder) continue;
    const PString notice = browser->Store()->TakeDamageNotice(folder);
    if (notice.Length() > 0) browser->ShowInfoText(notice.Text());
  }
  // About folders no longer shown (tags that could not be saved at their
  // release): said by the first window that comes here.
  const PString notices = browser->Store()->TakeNotices();
  if (notices.Length() > 0) browser->ShowInfoText(notices.Text());
}

// Windows in leaving_ are not counted, though they still run.
int32_t BrowserWindowList::CountWindows() {
  std::lock_guard<std::mutex> lock(lock_);
  return int32_t(main_windows_.size());
}

// An index out of range gives null. It matches the same index in WindowAt only while no window is
// added or removed between the two calls.
BrowserWindow* BrowserWindowList::BrowserAt(int32_t index) {
  std::lock_guard<std::mutex> lock(lock_);
  return index >= 0 && size_t(index) < browser_windows_.size() ? browser_windows_[size_t(index)]
                                                               : nullptr;
}

UIWindowBase* BrowserWindowList::WindowAt(int32_t index) {
  std::lock_guard<std::mutex> lock(lock_);
  return index >= 0 && size_t(index) < main_windows_.size() ? main_windows_[size_t(index)]
                                                            : nullptr;
}

// Without a focused window the one listed longest is returned, and null when there is none.
UIWindowBase* BrowserWindowList::FrontWindow() {
  std::lock_guard<std::mutex> lock(lock_);
  for (UIWindowBase* window : main_windows_)
    if (window->HasInputFocus()) return window;
  return main_windows_.empty() ? nullptr : main_windows_.front();
}

// The function runs with lock_ held: it must not call methods that take it, such as CountWindows,
// or the thread would block on itself.
void BrowserWindowList::ForEachMainWindow(
    const std::function<void(UIWindowBase*, BrowserWindow*)>& function) {
  std::lock_guard<std::mutex> lock(lock_);
  for (size_t i = 0; i < main_windows_.size(); i++) function(main_windows_[i], browser_windows_[i]);
}
