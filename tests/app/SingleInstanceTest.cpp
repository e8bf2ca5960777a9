// Starts the program twice under Xvfb and checks that the second start hands
// its paths to the first one.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "filemanager/model/FolderStore.h"
#include "framework/app/PMessage.h"
#include "platform/SingleInstance.h"
#include "tests/app/ProgramProcess.h"
#include "tests/framework/app/ThreadState.h"
#include "tests/platform/TemporaryFolder.h"
#include "tests/ui/sdl/WindowManager.h"
#include "tests/ui/sdl/XvfbFixture.h"

// Last: the X headers define names the others use.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fs = std::filesystem;

namespace {

// A Unix socket bound to `path`, listening when asked; -1 on failure. It is
// named through its folder's descriptor, so that a folder under a long
// temporary folder fits in the address.
int BoundSocket(const std::string& path, bool listening) {
  const fs::path file(path);
  const int folder = open(file.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return -1;
  const std::string name =
      "/proc/self/fd/" + std::to_string(folder) + "/" + file.filename().string();
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  strncpy(address.sun_path, name.c_str(), sizeof address.sun_path - 1);
  const bool bound = name.size() < sizeof address.sun_path &&
                     bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     (!listening || listen(fd, 4) == 0);
  close(folder);
  if (!bound) {
    close(fd);
    return -1;
  }
  return fd;
}

class SingleInstanceTest : public XvfbFixture {
 protected:
  void SetUp() override {
    XvfbFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string pattern = TemporaryFolderTemplate("quorl_single_");
    home_ = mkdtemp(pattern.data());
    runtime_ = home_ + "/run";
    fs::create_directories(runtime_);
    chmod(runtime_.c_str(), 0700);
    fs::create_directories(home_ + "/open me");
  }
  void TearDown() override {
    if (first_pid_ > 0) {
      kill(first_pid_, SIGKILL);
      WaitForExit(first_pid_);
    }
    if (first_out_ >= 0) close(first_out_);
    if (!home_.empty()) fs::remove_all(home_);
    XvfbFixture::TearDown();
  }

  std::vector<std::string> Environment() const {
    // quorl-<uid>, where the runtime folder does not serve, goes into the
    // test's own folder, never /tmp.
    return {"HOME=" + home_, "XDG_CONFIG_HOME=" + home_ + "/.config", "XDG_RUNTIME_DIR=" + runtime_,
            "QUORL_TEST_FALLBACK_BASE=" + home_, "TMPDIR=/tmp", "DISPLAY=" + fDisplay,
            "QUORL_DEBUG=1", "PATH=/usr/bin:/bin", "SDL_AUDIODRIVER=dummy",
            // A session bus that is not there: with none named the display
            // library forks a bus launcher at start, and under the thread
            // sanitizer that child can hang before it execs.
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + home_ + "/no-session-bus",
            std::string("LSAN_OPTIONS=suppressions=") + QUORL_APP_TEST_DATA + "/lsan.supp"};
  }

  // The name the program's instance on the test's display listens under.
  std::string Instance() const { return platform::InstanceName(fDisplay.c_str(), nullptr); }

  // Starts the program; its standard error goes to a pipe (`out`) or is
  // dropped. `extra_env` adds variables or replaces those of Environment.
  pid_t Spawn(const std::vector<std::string>& args, int* out,
              const std::vector<std::string>& prefix = {},
              const std::vector<std::string>& extra_env = {}) {
    std::vector<std::string> env = Environment();
    for (const std::string& extra : extra_env) {
      const std::string key = extra.substr(0, extra.find('=') + 1);
      env.erase(std::remove_if(env.begin(), env.end(),
                               [&](const std::string& e) { return e.rfind(key, 0) == 0; }),
                env.end());
    }
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<std::string> all = prefix;
    all.insert(all.end(), args.begin(), args.end());
    if (!prefix.empty()) all[prefix.size()] = QUORL_PROGRAM;
    std::vector<char*> envp = NullEnded(env), argv = NullEnded(all);
    int fds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, home_.c_str());
    if (out) {
      EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
      posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    } else {
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    const char* program = prefix.empty() ? QUORL_PROGRAM : all[0].c_str();
    if (posix_spawn(&pid, program, &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (out) {
      close(fds[1]);
      *out = fds[0];
    }
    return pid;
  }

  // Reads the pipe until a line holding `text` arrived (true) or the pipe
  // ended or stayed silent for a minute (false). All text read is kept.
  bool WaitForLine(int fd, const std::string& text, size_t from = 0) {
    return ReadUntil(fd, log_, text, from);
  }

  void StartFirst(const std::vector<std::string>& args = {"quorl"}) {
    // The first start shows a window: the X11 and GL libraries behind it are
    // unloaded before the leak check runs, so what they keep cannot be told
    // from a leak of ours (the library tests check our own memory).
    first_pid_ = Spawn(args, &first_out_, {}, {"ASAN_OPTIONS=detect_leaks=0"});
    ASSERT_GT(first_pid_, 0);
    ASSERT_TRUE(WaitForLine(first_out_, "instance listening\n")) << log_;
    ASSERT_TRUE(WaitForLine(first_out_, "application started\n")) << log_;
  }

  // A first start of a new user: nothing of an earlier start (settings,
  // saved windows, caches) is left in the home.
  void StartAfresh(const std::vector<std::string>& args) {
    for (const char* made : {"Documents", ".config", ".cache", ".local"})
      fs::remove_all(home_ + "/" + made);
    log_.clear();
    StartFirst(args);
  }

  int StopFirst() {
    kill(first_pid_, SIGTERM);
    const int code = WaitForExit(first_pid_);
    first_pid_ = -1;
    WaitForLine(first_out_, "\n\n\n");  // the rest of what it wrote
    close(first_out_);
    first_out_ = -1;
    return code;
  }

  std::string home_, runtime_, log_;
  pid_t first_pid_ = -1;
  int first_out_ = -1;
};

}  // namespace

TEST_F(SingleInstanceTest, SecondStartForwardsItsPathAndExits) {
  // A socket file left by a crashed start is taken over.
  const std::string socket_path = runtime_ + "/" + Instance() + ".socket";
  const int stale = BoundSocket(socket_path, false);
  ASSERT_GE(stale, 0);
  close(stale);

  StartFirst();
  // A relative path arrives absolute.
  const pid_t second = Spawn({"quorl", "open me"}, nullptr);
  ASSERT_GT(second, 0);
  EXPECT_EQ(WaitForExit(second), 0);
  EXPECT_TRUE(WaitForLine(first_out_, "open /")) << log_;
  const pid_t third = Spawn({"quorl", home_ + "/open me"}, nullptr);
  EXPECT_EQ(WaitForExit(third), 0);
  EXPECT_TRUE(WaitForLine(first_out_, "open " + home_ + "/open me\n")) << log_;
  // The running program shows the folder.
  EXPECT_TRUE(WaitForLine(first_out_, "rows " + home_ + "/open me 0\n")) << log_;
  EXPECT_EQ(StopFirst(), 0) << log_;
  EXPECT_FALSE(fs::exists(socket_path));
  // The runtime folder served: no fallback was made.
  EXPECT_FALSE(fs::exists(home_ + "/quorl-" + std::to_string(getuid())));
}

TEST_F(SingleInstanceTest, FirstStartOpensItsPathOnceStarted) {
  StartFirst({"quorl", home_ + "/open me"});
  ASSERT_TRUE(WaitForLine(first_out_, "open " + home_ + "/open me\n")) << log_;
  // Opened after the application object and its saved windows exist.
  EXPECT_LT(log_.find("application started"), log_.find("open " + home_));
  EXPECT_EQ(StopFirst(), 0) << log_;
}

TEST_F(SingleInstanceTest, SilentInstanceMeansFailure) {
  // Something listens but never answers.
  const int silent = BoundSocket(runtime_ + "/" + Instance() + ".socket", true);
  ASSERT_GE(silent, 0);
  int out = -1;
  const pid_t second = Spawn({"quorl", home_}, &out);
  ASSERT_GT(second, 0);
  EXPECT_NE(WaitForExit(second), 0);
  EXPECT_TRUE(WaitForLine(out, "did not take the paths")) << log_;
  close(out);
  close(silent);
}

TEST_F(SingleInstanceTest, QuitWritesEveryDefaultAndKeepsEdits) {
  StartFirst();
  EXPECT_EQ(StopFirst(), 0) << log_;
  const std::string path = home_ + "/Documents/Quorl/Settings/settings";
  auto read_context = [&path](PMessage* context) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    PMessage settings;
    EXPECT_EQ(settings.Unflatten(bytes.data(), int32_t(bytes.size())), kOk);
    EXPECT_EQ(settings.FindMessage("app_context", context), kOk);
  };
  PMessage context;
  read_context(&context);
  int32_t settings_count = 0;
  for (int32_t i = 0; i < context.CountItems(); i++)
    if (strcmp(context.ItemAt(i).name, "defheads") != 0) settings_count++;
  EXPECT_EQ(settings_count, 61);  // every bound setting of the application
  EXPECT_EQ(context.GetInt32("max_tab_width"), 320);

  // An edit of the file survives the next run.
  context.ReplaceInt32("max_tab_width", 400);
  PMessage settings;
  {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(settings.Unflatten(bytes.data(), int32_t(bytes.size())), kOk);
  }
  settings.ReplaceMessage("app_context", context);
  std::string flat(size_t(settings.FlattenedSize()), '\0');
  settings.Flatten(flat.data(), int32_t(flat.size()));
  std::ofstream(path, std::ios::binary) << flat;
  log_.clear();
  StartFirst();
  EXPECT_EQ(StopFirst(), 0) << log_;
  PMessage again;
  read_context(&again);
  EXPECT_EQ(again.GetInt32("max_tab_width"), 400);
}

// The browser window of a first start on a folder of a temporary home: the
// rows it draws are the folder's listing, and quitting saves the windows.
TEST_F(SingleInstanceTest, TheBrowserWindowShowsTheFolderItWasStartedOn) {
  const std::string folder = home_ + "/shown";
  fs::create_directories(folder);
  for (const char* name : {"one.bin", "two [b]x.bin"})
    std::ofstream(folder + "/" + name, std::ios::binary) << std::string(1000, 'x');
  StartFirst({"quorl", folder});
  // The window shows the program's icon, drawn at 64 pixels.
  ASSERT_TRUE(WaitForLine(first_out_, "icon 64x64\n")) << log_;
  const std::string begin = "rows " + folder + " 2\n";
  ASSERT_TRUE(WaitForLine(first_out_, begin)) << log_;
  const size_t at = log_.find(begin);
  ASSERT_TRUE(WaitForLine(first_out_, "end rows\n")) << log_;
  // The block of this tab's rows, then its status line.
  std::string block = log_.substr(at + begin.size());
  block = block.substr(0, block.find("end rows\n"));
  std::vector<std::string> rows;
  std::string status;
  size_t start = 0;
  for (size_t end; (end = block.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = block.substr(start, end - start);
    if (line.rfind("row ", 0) == 0) rows.push_back(line.substr(4));
    if (line.rfind("status ", 0) == 0) status = line.substr(7);
  }
  std::vector<std::string> listing;
  for (const auto& item : fs::directory_iterator(folder))
    listing.push_back(item.path().filename().string());
  std::sort(listing.begin(), listing.end());
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, listing);
  // The total in the size format of the settings (automatic units by default).
  EXPECT_EQ(status, "2 ['file']= 1.953 KB");

  // What the screen shows, for a reviewer (the rows above are the check: the
  // window may be presented a little after it drew).
  EXPECT_TRUE(GrabScreen(fDisplay, "artifacts/BrowserProgram_screen.png"));

  EXPECT_EQ(StopFirst(), 0) << log_;
  // One window of the drives (the first start) and one of the folder.
  std::ifstream in(home_ + "/Documents/Quorl/Settings/last_state", std::ios::binary);
  const std::string state((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GE(state.size(), 12u);
  EXPECT_EQ(state.substr(0, 4), "LROQ");
  EXPECT_EQ(state[8], 2);
  EXPECT_NE(state.find(folder), std::string::npos);
}

namespace {

// Runs a helper program on the test's X server, its standard output into
// the file `out` when one is named; its exit code.
int RunOnDisplay(const std::string& display, std::vector<std::string> args,
                 const std::string& out = "") {
  const std::string variable = "DISPLAY=" + display;
  std::vector<char*> argv, envp = {const_cast<char*>(variable.c_str()),
                                   const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!out.empty())
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? WaitForExit(pid) : -1;
}

// A binary PPM (P6, 8 bits) read into RGB triples; empty when unreadable.
struct Picture {
  int width = 0, height = 0;
  std::string rgb;
  const unsigned char* At(int x, int y) const {
    return reinterpret_cast<const unsigned char*>(rgb.data()) + 3 * (size_t(y) * width + x);
  }
};

Picture ReadPpm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int max = 0;
  Picture picture;
  if (!(in >> magic >> picture.width >> picture.height >> max) || magic != "P6" || max != 255)
    return {};
  in.get();
  picture.rgb.resize(size_t(picture.width) * picture.height * 3);
  if (!in.read(picture.rgb.data(), std::streamsize(picture.rgb.size()))) return {};
  return picture;
}

// A rectangle of the screen as the program's trace gives it: "NAME x y w h".
struct Area {
  int x = 0, y = 0, w = 0, h = 0;
};

bool FindArea(const std::string& line, const std::string& name, Area* area) {
  const size_t at = line.find(" " + name + " ");
  if (at == std::string::npos) return false;
  std::istringstream in(line.substr(at + name.size() + 2));
  return bool(in >> area->x >> area->y >> area->w >> area->h) && area->w > 0 && area->h > 0;
}

// What is drawn in `area` on its most common colour: the pixels that differ
// clearly from it, and the lines they form (bands of such rows with empty
// rows between them).
struct Drawn {
  int pixels = 0;
  int lines = 0;
};

Drawn DrawnIn(const Picture& picture, const Area& area) {
  std::map<uint32_t, int> counts;
  auto colour = [&](int x, int y) {
    const unsigned char* p = picture.At(x, y);
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  };
  const int left = std::max(0, area.x), top = std::max(0, area.y);
  const int right = std::min(picture.width, area.x + area.w);
  const int bottom = std::min(picture.height, area.y + area.h);
  for (int y = top; y < bottom; y++)
    for (int x = left; x < right; x++) counts[colour(x, y)]++;
  Drawn drawn;
  if (counts.empty()) return drawn;
  uint32_t background = 0;
  int most = 0;
  for (const auto& [c, n] : counts)
    if (n > most) most = n, background = c;
  bool in_line = false;
  for (int y = top; y < bottom; y++) {
    int row = 0;
    for (int x = left; x < right; x++) {
      const uint32_t c = colour(x, y);
      int difference = 0;
      for (int shift : {0, 8, 16})
        difference = std::max(
            difference, std::abs(int((c >> shift) & 0xFF) - int((background >> shift) & 0xFF)));
      if (difference > 60) row++;
    }
    drawn.pixels += row;
    if (row > 2 && !in_line) drawn.lines++;
    in_line = row > 2;
  }
  return drawn;
}

}  // namespace

// The program started on "#settings" shows the settings tab: the trace names
// its pages (read from the view tree) and where the page list is, and a grab
// of the screen shows labels drawn there and a page drawn below.
TEST_F(SingleInstanceTest, TheSettingsTabIsDrawnOnTheScreen) {
  StartFirst({"quorl", "#settings"});
  ASSERT_TRUE(WaitForLine(first_out_, "settings ")) << log_;
  ASSERT_TRUE(WaitForLine(first_out_, "\n", log_.find("settings "))) << log_;
  const size_t at = log_.find("settings ");
  const std::string line = log_.substr(at, log_.find('\n', at) - at);
  EXPECT_NE(line.find(" Preferences|Extractors|File Types|Audio|User Interface|Keyboard "
                      "Shortcuts|About "),
            std::string::npos)
      << line;
  Area strip, page;
  ASSERT_TRUE(FindArea(line, "strip", &strip)) << line;
  ASSERT_TRUE(FindArea(line, "page", &page)) << line;

  // The first start's window of the drives lies at the same place: the
  // newest window (the highest id of this client) is brought to the top.
  // The window is presented a little after it drew: grabs are taken until
  // the page shows (a bounded number of them).
  // Grabs go to the test's own folder (runs side by side share artifacts/);
  // the last one is kept there.
  const std::string grab = home_ + "/grab.png";
  const std::string pixels = home_ + "/grab.ppm";
  const std::string ids = home_ + "/windows.txt";
  Picture picture;
  Drawn labels, rows;
  for (int attempt = 0; attempt < 50 && (labels.pixels < 200 || rows.lines < 8); attempt++) {
    ASSERT_EQ(
        RunOnDisplay(fDisplay, {"xdotool", "search", "--onlyvisible", "--name", "^Quorl"}, ids), 0);
    unsigned long newest = 0;
    std::ifstream list(ids);
    for (unsigned long id; list >> id;) newest = std::max(newest, id);
    ASSERT_NE(newest, 0u);
    ASSERT_EQ(RunOnDisplay(fDisplay, {"xdotool", "windowraise", std::to_string(newest)}), 0);
    ASSERT_EQ(RunOnDisplay(fDisplay, {"import", "-window", "root", grab}), 0);
    ASSERT_EQ(RunOnDisplay(fDisplay, {"convert", grab, "-depth", "8", "ppm:" + pixels}), 0);
    picture = ReadPpm(pixels);
    ASSERT_GT(picture.width, 0);
    labels = DrawnIn(picture, strip);
    rows = DrawnIn(picture, page);
  }
  // Seven labels of a dozen pixels' height each, and a page of many rows
  // (a file list of the drives would show one or two).
  EXPECT_GE(labels.pixels, 200) << line;
  EXPECT_GE(rows.lines, 8) << line;
  // Outside the window the screen stays the server's empty root.
  const Area corner{picture.width - 40, picture.height - 40, 40, 40};
  EXPECT_EQ(DrawnIn(picture, corner).pixels, 0);
  fs::create_directories("artifacts");
  std::error_code ignored;
  fs::copy_file(grab, "artifacts/SettingsProgram_screen.png", fs::copy_options::overwrite_existing,
                ignored);
  EXPECT_EQ(StopFirst(), 0) << log_;
}

namespace {

// A window's client area on the screen.
struct Place {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Place&) const = default;
  auto operator<=>(const Place&) const = default;
};

std::string Describe(const std::vector<Place>& places) {
  std::string text;
  for (const Place& p : places)
    text += " " + std::to_string(p.x) + "," + std::to_string(p.y) + " " + std::to_string(p.width) +
            "x" + std::to_string(p.height);
  return text;
}

// The frames of the windows a quit saved in last_state, in its order: each
// window's record ("Quor", version 4) begins with its client area's left,
// top, width and height.
std::vector<Place> SavedPlaces(const std::string& home) {
  std::ifstream in(home + "/Documents/Quorl/Settings/last_state", std::ios::binary);
  const std::string state((std::istreambuf_iterator<char>(in)), {});
  auto number = [&state](size_t at) {
    int32_t value = 0;
    memcpy(&value, state.data() + at, sizeof value);
    return value;
  };
  std::vector<Place> places;
  for (size_t at = 12;
       (at = state.find("rouQ", at)) != std::string::npos && at + 24 <= state.size(); at += 4)
    if (number(at + 4) == 4)
      places.push_back({number(at + 8), number(at + 12), number(at + 16), number(at + 20)});
  return places;
}

// What the window manager says of the screen, read by a client of its own:
// the managed windows, the active one and where each client area lies.
class ScreenState {
 public:
  explicit ScreenState(const std::string& name) : display_(XOpenDisplay(name.c_str())) {
    if (!display_) return;
    // A window may go between the listing and the question about it.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    root_ = DefaultRootWindow(display_);
    clients_ = XInternAtom(display_, "_NET_CLIENT_LIST", False);
    stacking_ = XInternAtom(display_, "_NET_CLIENT_LIST_STACKING", False);
    active_ = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    delete_window_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    // The manager's lists change as root properties, and frames move as
    // children of the root.
    XSelectInput(display_, root_, PropertyChangeMask | SubstructureNotifyMask);
    XSync(display_, False);
  }
  ~ScreenState() {
    if (display_) XCloseDisplay(display_);
  }
  bool Open() const { return display_ != nullptr; }

  // The managed windows, oldest first (a client's window ids grow).
  std::vector<::Window> Clients() {
    std::vector<::Window> windows = WindowsOf(clients_);
    std::sort(windows.begin(), windows.end());
    return windows;
  }
  // The managed windows from the bottom of the screen to its top.
  std::vector<::Window> Stacking() { return WindowsOf(stacking_); }
  // Without a window manager: the windows on the screen that a user could
  // close (mapped children of the root taking WM_DELETE_WINDOW), oldest
  // first.
  std::vector<::Window> Shown() {
    std::vector<::Window> shown;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, root_, &root, &parent, &children, &count)) return shown;
    for (unsigned int i = 0; i < count; i++) {
      XWindowAttributes attributes{};
      if (!XGetWindowAttributes(display_, children[i], &attributes) ||
          attributes.map_state != IsViewable)
        continue;
      Atom* protocols = nullptr;
      int n = 0;
      if (!XGetWMProtocols(display_, children[i], &protocols, &n)) continue;
      if (std::find(protocols, protocols + n, delete_window_) != protocols + n)
        shown.push_back(children[i]);
      XFree(protocols);
    }
    if (children) XFree(children);
    std::sort(shown.begin(), shown.end());
    return shown;
  }
  // Asks the window to close as a window manager does on its close button.
  void AskToClose(::Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(delete_window_);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
  }
  ::Window Active() {
    const std::vector<::Window> active = WindowsOf(active_);
    return active.empty() ? 0 : active[0];
  }
  // The window `window` is transient for (a box for its window), else 0.
  ::Window TransientFor(::Window window) {
    ::Window owner = 0;
    return XGetTransientForHint(display_, window, &owner) ? owner : 0;
  }
  ::Window Focused() {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus;
  }
  Place PlaceOf(::Window window) {
    Place place;
    ::Window child = 0;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window, &attributes)) {
      place.width = attributes.width;
      place.height = attributes.height;
    }
    XTranslateCoordinates(display_, window, root_, 0, 0, &place.x, &place.y, &child);
    return place;
  }

  // Reads the server's events until `done` holds (true) or a minute passed
  // without it (false). `done` is asked again after every batch of events.
  template <typename Done>
  bool WaitFor(Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      if (done()) return true;
      XFlush(display_);
      while (XPending(display_) == 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd ready{ConnectionNumber(display_), POLLIN, 0};
        if (poll(&ready, 1, int(left.count())) < 0 && errno != EINTR) return false;
        if (ready.revents & (POLLERR | POLLHUP)) return false;
        if (ready.revents & POLLIN) break;
      }
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
      }
    }
  }

 private:
  std::vector<::Window> WindowsOf(Atom property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<::Window> windows;
    if (XGetWindowProperty(display_, root_, property, 0, 1024, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == 0 &&
        data && format == 32) {
      const auto* ids = reinterpret_cast<const unsigned long*>(data);
      for (unsigned long i = 0; i < count; i++)
        if (ids[i] != 0) windows.push_back(::Window(ids[i]));
    }
    if (data) XFree(data);
    return windows;
  }

  Display* display_ = nullptr;
  ::Window root_ = 0;
  Atom clients_ = 0, stacking_ = 0, active_ = 0, delete_window_ = 0;
};

// The program under a window manager that decorates and focuses windows.
class ManagedSessionTest : public SingleInstanceTest {
 protected:
  void SetUp() override {
    SingleInstanceTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    fs::create_directories(home_ + "/manager");
    std::string why;
    ASSERT_TRUE(manager_.Start(fDisplay, home_ + "/manager", &why)) << why;
  }
  void TearDown() override {
    if (first_pid_ > 0) {
      kill(first_pid_, SIGKILL);
      WaitForExit(first_pid_);
      first_pid_ = -1;
    }
    manager_.Stop();
    SingleInstanceTest::TearDown();
  }
  WindowManager manager_;
};

}  // namespace

// Three starts on the same folder, each quit: every start brings back the
// windows the last one saved, at the frames it saved, and adds one window
// for its folder, on no other and with the keyboard.
TEST_F(ManagedSessionTest, EachStartAddsOneFocusedWindowAndKeepsTheSavedFrames) {
  const std::string folder = home_ + "/asked";
  fs::create_directories(folder);
  ScreenState screen(fDisplay);
  ASSERT_TRUE(screen.Open());
  std::vector<Place> saved;  // by the last quit
  // The first start adds the drives window too.
  for (const size_t windows : {2u, 3u, 4u}) {
    SCOPED_TRACE("start with " + std::to_string(windows) + " windows");
    log_.clear();
    StartFirst({"quorl", folder});
    std::vector<::Window> clients;
    std::vector<Place> restored, all;
    const bool settled = screen.WaitFor([&] {
      clients = screen.Clients();
      if (clients.size() != windows || screen.Active() != clients.back()) return false;
      restored.clear();
      all.clear();
      for (::Window window : clients) all.push_back(screen.PlaceOf(window));
      restored.assign(all.begin(), all.end() - 1);
      std::sort(restored.begin(), restored.end());
      // The restored windows lie where they were saved, once the manager
      // took them in.
      return saved.empty() || restored == saved;
    });
    ASSERT_TRUE(settled) << clients.size() << " windows," << Describe(all) << "; saved"
                         << Describe(saved) << "\n"
                         << log_;
    // The window asked for (the newest) has the keyboard.
    EXPECT_EQ(screen.Focused(), clients.back());
    // It lies exactly on no other; nor does any other.
    std::sort(all.begin(), all.end());
    EXPECT_TRUE(std::adjacent_find(all.begin(), all.end(),
                                   [](const Place& a, const Place& b) {
                                     return a.x == b.x && a.y == b.y;
                                   }) == all.end())
        << Describe(all);
    EXPECT_EQ(StopFirst(), 0) << log_;
    // The quit saves the frames the windows have: the restored ones
    // unchanged, and one more (where it lies is checked as the next start
    // brings it back).
    std::vector<Place> now = SavedPlaces(home_);
    ASSERT_EQ(now.size(), windows) << "saved" << Describe(now);
    std::sort(now.begin(), now.end());
    EXPECT_TRUE(std::includes(now.begin(), now.end(), saved.begin(), saved.end()))
        << "saved" << Describe(now) << "; before" << Describe(saved);
    saved = now;
  }
}

namespace {

// Processor time a process has used so far, in clock ticks (its user and
// system times, the fourteenth and fifteenth fields of its stat line).
long CpuTicks(pid_t pid) {
  const std::vector<std::string> fields = ProcStatFields("/proc/" + std::to_string(pid) + "/stat");
  return fields.size() > 12 ? std::stol(fields[11]) + std::stol(fields[12]) : -1;
}

// True once the process passes a wait for its end (half a second) using
// under a tenth of a core: a program at rest waits for its events. A
// program still that busy after sixty such waits (or one that ended) does
// not rest.
bool Rests(pid_t pid) {
  const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return false;
  const double ticks_per_second = double(sysconf(_SC_CLK_TCK));
  bool rests = false;
  for (int wait = 0; wait < 60 && !rests; wait++) {
    const long before = CpuTicks(pid);
    const auto start = std::chrono::steady_clock::now();
    pollfd ended{pidfd, POLLIN, 0};
    if (poll(&ended, 1, 500) > 0) break;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long used = CpuTicks(pid) - before;
    rests = before >= 0 && used >= 0 && double(used) < 0.1 * seconds * ticks_per_second;
  }
  close(pidfd);
  return rests;
}

}  // namespace

// A first start's older window (the drives window) closed as a window
// manager closes it, right after both windows showed (as the start-up
// benchmark's watcher closes all but the newest): it goes from the screen,
// and the program then rests. Many starts: the close raced the main
// thread's drawing and lost now and then (in a Debug build, about one
// start in forty; the deterministic check is the real-window test of a
// quitting window in the interface tests).
TEST_F(SingleInstanceTest, AWindowClosedRightAfterAFirstStartGoesAndTheProgramRests) {
  const std::string folder = home_ + "/asked";
  fs::create_directories(folder);
  ScreenState screen(fDisplay);
  ASSERT_TRUE(screen.Open());
  for (int start = 1; start <= 32 && !HasFailure(); start++) {
    SCOPED_TRACE("start " + std::to_string(start));
    StartAfresh({"quorl", folder});
    // Both windows shown, the folder's drawn and raised: the watcher's
    // moment.
    ASSERT_TRUE(WaitForLine(first_out_, "asked window raised\n")) << log_;
    std::vector<::Window> shown;
    ASSERT_TRUE(screen.WaitFor([&] {
      shown = screen.Shown();
      return shown.size() == 2;
    })) << shown.size()
        << " windows\n"
        << log_;
    screen.AskToClose(shown.front());
    std::vector<::Window> left;
    EXPECT_TRUE(screen.WaitFor([&] {
      left = screen.Shown();
      return left == std::vector<::Window>{shown.back()};
    })) << left.size()
        << " windows left\n"
        << log_;
    EXPECT_TRUE(Rests(first_pid_)) << log_;
    EXPECT_EQ(StopFirst(), 0) << log_;
  }
}

// The same user starts the program on a second display (a second seat, a
// remote session) while it runs on the first: the start is a first start
// there, with its folder's window on its own display, and the instance on
// the first display is not asked to open anything.
TEST_F(ManagedSessionTest, AStartOnAnotherDisplayShowsItsWindowThere) {
  XvfbServer other;
  WindowManager other_manager;
  // Ended last, after the connections to them below.
  struct Ender {
    XvfbServer& server;
    WindowManager& manager;
    ~Ender() {
      manager.Stop();
      server.Stop();
    }
  } ender{other, other_manager};
  std::string why;
  ASSERT_TRUE(other.Start(&why)) << why;
  fs::create_directories(home_ + "/manager-2");
  ASSERT_TRUE(other_manager.Start(other.display, home_ + "/manager-2", &why)) << why;
  ScreenState first_screen(fDisplay), second_screen(other.display);
  ASSERT_TRUE(first_screen.Open());
  ASSERT_TRUE(second_screen.Open());

  StartFirst();
  size_t first_windows = 0;
  ASSERT_TRUE(first_screen.WaitFor([&] {
    first_windows = first_screen.Clients().size();
    return first_windows > 0;
  })) << log_;
  const size_t first_log = log_.size();

  const std::string folder = home_ + "/open me";
  int out = -1;
  const pid_t second = Spawn({"quorl", folder}, &out, {},
                             {"DISPLAY=" + other.display, "ASAN_OPTIONS=detect_leaks=0"});
  ASSERT_GT(second, 0);
  // Its own instance listens, and the folder opens in it.
  std::string second_log;
  std::swap(log_, second_log);
  EXPECT_TRUE(WaitForLine(out, "instance listening\n")) << log_;
  EXPECT_TRUE(WaitForLine(out, "open " + folder + "\n")) << log_;
  std::swap(log_, second_log);
  // A window on the second display; none added to the first.
  EXPECT_TRUE(second_screen.WaitFor([&] { return !second_screen.Clients().empty(); }))
      << second_log;
  EXPECT_EQ(first_screen.Clients().size(), first_windows);
  EXPECT_EQ(log_.find("open " + folder, first_log), std::string::npos) << log_;

  kill(second, SIGTERM);
  EXPECT_EQ(WaitForExit(second), 0) << second_log;
  close(out);
  EXPECT_EQ(StopFirst(), 0) << log_;
}

// The X server goes away under a running program (a logout, a dropped
// remote session): the program ends as a quit does, with status 0, and what
// it keeps is written: its windows (last_state), its settings and the data of
// the folder it showed, as a new start finds them.
TEST_F(SingleInstanceTest, ADisplayThatGoesAwayEndsTheProgramAsAQuitDoes) {
  const std::string folder = home_ + "/shown";
  fs::create_directories(folder);
  for (const char* name : {"one.txt", "two.txt"})
    std::ofstream(folder + "/" + name, std::ios::binary) << name;
  StartFirst({"quorl", folder});
  ASSERT_TRUE(WaitForLine(first_out_, "rows " + folder + " 2\n")) << log_;
  ASSERT_TRUE(WaitForLine(first_out_, "end rows\n")) << log_;
  const std::string settings = home_ + "/Documents/Quorl/Settings";
  fs::remove(settings + "/last_state");
  fs::remove(settings + "/settings");

  ASSERT_EQ(kill(fPid, SIGKILL), 0);
  // All it writes until it ends (its standard error closes), read as it
  // comes: a full pipe would hold it up.
  WaitForLine(first_out_, "\n\n\n");
  const int code = WaitForExit(first_pid_);
  first_pid_ = -1;
  EXPECT_EQ(code, 0) << log_;
  EXPECT_NE(log_.find("the connection to the display"), std::string::npos) << log_;
  EXPECT_EQ(log_.find("terminate called"), std::string::npos) << log_;

  // The drives window of a first start and the folder's.
  EXPECT_EQ(SavedPlaces(home_).size(), 2u);
  EXPECT_TRUE(fs::exists(settings + "/settings"));
  FolderStore store((home_ + "/Documents/Quorl/FolderCache").c_str(), true);
  Folder* shown = store.OpenFolder(folder.c_str());
  EXPECT_NE(shown->FindRecord("one.txt"), nullptr);
  EXPECT_NE(shown->FindRecord("two.txt"), nullptr);
  store.ReleaseFolder(shown);
  store.Shutdown();
}

// A first start with a folder makes that folder's window at once: it does
// not wait for the restored (or drives) window to be shown, as the work that
// would share the processor with that window's first frame does.
TEST_F(SingleInstanceTest, TheFolderAskedForOpensWithoutWaitingForTheFirstWindow) {
  const std::string folder = home_ + "/asked";
  fs::create_directories(folder);
  StartFirst({"quorl", folder});
  ASSERT_TRUE(WaitForLine(first_out_, "first window shown\n")) << log_;
  ASSERT_TRUE(WaitForLine(first_out_, "open " + folder + "\n")) << log_;
  EXPECT_LT(log_.find("open " + folder + "\n"), log_.find("first window shown\n")) << log_;
  EXPECT_EQ(StopFirst(), 0) << log_;
}

namespace {

// The program under a window manager, whose windows another client destroys.
class LostWindowTest : public ManagedSessionTest {};

// The settings file as a message; false when it is missing or damaged.
bool SettingsReadBack(const std::string& home) {
  std::ifstream in(home + "/Documents/Quorl/Settings/settings", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  PMessage settings;
  PMessage context;
  return !bytes.empty() && settings.Unflatten(bytes.data(), int32_t(bytes.size())) == kOk &&
         settings.FindMessage("app_context", &context) == kOk;
}

}  // namespace

// Another client destroys the Info window and a browser window of a running
// program (`xdotool windowclose`): each is closed as its window manager's
// close button would close it, the program goes on, and its quit ends it
// with status 0 and writes its settings and the window left, which the next
// start brings back.
TEST_F(LostWindowTest, AWindowDestroyedByAnotherClientIsClosedAndTheProgramGoesOn) {
  const std::string folder = home_ + "/asked";
  fs::create_directories(folder);
  ScreenState screen(fDisplay);
  ASSERT_TRUE(screen.Open());
  StartAfresh({"quorl", folder});
  ASSERT_TRUE(WaitForLine(first_out_, "asked window raised\n")) << log_;
  ASSERT_TRUE(WaitForLine(first_out_, "rows " + folder + " 0\n")) << log_;
  std::vector<::Window> browsers;
  ASSERT_TRUE(screen.WaitFor([&] {
    browsers = screen.Clients();
    return browsers.size() == 2 && screen.Focused() == browsers.back();
  })) << browsers.size()
      << " windows\n"
      << log_;
  // The folder's window has the keyboard: Ctrl-I opens its Info window.
  ASSERT_EQ(RunOnDisplay(fDisplay, {"xdotool", "key", "ctrl+i"}), 0);
  ::Window info = 0;
  ASSERT_TRUE(screen.WaitFor([&] {
    for (::Window window : screen.Clients())
      if (std::find(browsers.begin(), browsers.end(), window) == browsers.end()) info = window;
    return info != 0;
  })) << log_;
  const std::string settings = home_ + "/Documents/Quorl/Settings";
  fs::remove(settings + "/last_state");
  fs::remove(settings + "/settings");

  // The Info window, then the drives window (the older browser window).
  for (::Window gone : {info, browsers.front()}) {
    SCOPED_TRACE("window " + std::to_string(gone));
    const size_t from = log_.size();
    ASSERT_EQ(RunOnDisplay(fDisplay, {"xdotool", "windowclose", std::to_string(gone)}), 0);
    EXPECT_TRUE(WaitForLine(first_out_, "destroyed by another program; closing it\n", from))
        << log_;
    EXPECT_TRUE(screen.WaitFor([&] {
      const std::vector<::Window> clients = screen.Clients();
      return std::find(clients.begin(), clients.end(), gone) == clients.end();
    }));
  }
  // Still running, and still answering: a folder handed over opens.
  const std::string other = home_ + "/open me";
  const size_t handed = log_.size();
  const pid_t second = Spawn({"quorl", other}, nullptr);
  ASSERT_GT(second, 0);
  EXPECT_EQ(WaitForExit(second), 0);
  EXPECT_TRUE(WaitForLine(first_out_, "rows " + other + " 0\n", handed)) << log_;
  EXPECT_EQ(StopFirst(), 0) << log_;
  EXPECT_EQ(log_.find("terminate called"), std::string::npos) << log_;
  EXPECT_TRUE(SettingsReadBack(home_));
  // The two folders' windows, and not the destroyed one, kept for the next
  // start.
  const std::vector<Place> kept = SavedPlaces(home_);
  EXPECT_EQ(kept.size(), 2u) << Describe(kept);

  log_.clear();
  StartFirst();
  EXPECT_TRUE(WaitForLine(first_out_, "rows " + folder + " 0\n")) << log_;
  EXPECT_TRUE(WaitForLine(first_out_, "rows " + other + " 0\n")) << log_;
  EXPECT_TRUE(screen.WaitFor([&] { return screen.Clients().size() == 2; }))
      << screen.Clients().size() << " windows\n"
      << log_;
  EXPECT_EQ(StopFirst(), 0) << log_;
}

namespace {

// Starts of a new user that a quit signal ends at chosen moments.
class QuitSignalTest : public SingleInstanceTest {
 protected:
  // True once the process's mask of caught signals holds `number` (false
  // when it ended first, or after a minute).
  static bool Catches(pid_t pid, int number) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const unsigned long long bit = 1ull << (number - 1);
    while (std::chrono::steady_clock::now() < until) {
      std::ifstream status("/proc/" + std::to_string(pid) + "/status");
      if (!status) return false;
      std::string line;
      while (std::getline(status, line))
        if (line.rfind("SigCgt:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) & bit))
          return true;
      sched_yield();
    }
    return false;
  }
};

}  // namespace

// SIGTERM, SIGINT or SIGHUP at spread moments of a first start (each moment
// an event the test waits for): the earliest the program can take the
// signal, the first file of its instance claim, its application started,
// its first window shown, its folder's window opened. Every run ends with
// status 0 and a whole settings file, as a quit does.
TEST_F(QuitSignalTest, AQuitSignalAtAnyMomentOfAStartEndsItInOrder) {
  const std::string folder = home_ + "/asked";
  fs::create_directories(folder);
  const std::vector<std::string> moments = {"signals taken", "instance claimed",
                                            "application started\n", "first window shown\n",
                                            "open " + folder + "\n"};
  const int signals[] = {SIGTERM, SIGINT, SIGHUP};
  for (int round = 0; round < 3; round++) {
    for (const std::string& moment : moments) {
      const int number = signals[round];
      SCOPED_TRACE("signal " + std::to_string(number) + " at " + moment);
      for (const char* made : {"Documents", ".config", ".cache", ".local"})
        fs::remove_all(home_ + "/" + made);
      log_.clear();
      // The runtime folder's first entry is the instance claim's lock.
      const int watch = inotify_init1(IN_CLOEXEC);
      ASSERT_GE(watch, 0);
      ASSERT_GE(inotify_add_watch(watch, runtime_.c_str(), IN_CREATE), 0);
      first_pid_ = Spawn({"quorl", folder}, &first_out_, {}, {"ASAN_OPTIONS=detect_leaks=0"});
      ASSERT_GT(first_pid_, 0);
      if (moment == "signals taken") {
        EXPECT_TRUE(Catches(first_pid_, number));
      } else if (moment == "instance claimed") {
        pollfd created{watch, POLLIN, 0};
        EXPECT_EQ(poll(&created, 1, 60000), 1);
      } else {
        EXPECT_TRUE(WaitForLine(first_out_, moment)) << log_;
      }
      close(watch);
      kill(first_pid_, number);
      const int code = WaitForExit(first_pid_);
      first_pid_ = -1;
      WaitForLine(first_out_, "\n\n\n");  // the rest of what it wrote
      close(first_out_);
      first_out_ = -1;
      EXPECT_EQ(code, 0) << log_;
      EXPECT_TRUE(SettingsReadBack(home_)) << log_;
      EXPECT_FALSE(fs::exists(runtime_ + "/" + Instance() + ".socket"));
    }
  }
}

namespace {

// First starts under a window manager, each with a folder.
class FirstStartStackingTest : public ManagedSessionTest {};

}  // namespace

// A first start of a new user with a folder opens the drives window and the
// folder's: the folder's lies on top of every other in the window manager's
// stacking, with the keyboard, once the start is over (the program rests),
// on every start. Twenty starts: the raise used to lose to a later one now
// and then.
TEST_F(FirstStartStackingTest, TheFolderAskedForIsTheTopWindowOnEveryFirstStart) {
  const std::string folder = home_ + "/asked";
  fs::create_directories(folder);
  ScreenState screen(fDisplay);
  ASSERT_TRUE(screen.Open());
  int on_top = 0;
  for (int start = 1; start <= 20; start++) {
    SCOPED_TRACE("start " + std::to_string(start));
    StartAfresh({"quorl", folder});
    ASSERT_TRUE(WaitForLine(first_out_, "asked window raised\n")) << log_;
    std::vector<::Window> clients;
    ASSERT_TRUE(screen.WaitFor([&] {
      clients = screen.Clients();
      return clients.size() == 2;
    })) << log_;
    // Whatever the start still had to do (drawing, size limits, the drives'
    // rows) is done once the program rests.
    EXPECT_TRUE(Rests(first_pid_)) << log_;
    screen.WaitFor([] { return true; });  // the manager's latest word
    const std::vector<::Window> stacking = screen.Stacking();
    const bool top = !stacking.empty() && stacking.back() == clients.back();
    EXPECT_TRUE(top) << "the top window " << (stacking.empty() ? 0 : stacking.back())
                     << ", the folder's " << clients.back() << "\n"
                     << log_;
    EXPECT_EQ(screen.Active(), clients.back());
    EXPECT_EQ(screen.Focused(), clients.back());
    on_top += top ? 1 : 0;
    EXPECT_EQ(StopFirst(), 0) << log_;
    ASSERT_TRUE(screen.WaitFor([&] { return screen.Clients().empty(); }));
  }
  EXPECT_EQ(on_top, 20);
}

// A second start with one of the program's own locations ("#settings")
// hands it to the running program, which opens it in a window of its own,
// as a first start with it does.
TEST_F(SingleInstanceTest, ALocationHandedToTheRunningProgramOpensAsOnAFirstStart) {
  ScreenState screen(fDisplay);
  ASSERT_TRUE(screen.Open());
  StartFirst();
  ASSERT_TRUE(WaitForLine(first_out_, "first window shown\n")) << log_;
  size_t before = 0;
  ASSERT_TRUE(screen.WaitFor([&] {
    before = screen.Shown().size();
    return before > 0;
  }));
  const size_t from = log_.size();
  const pid_t second = Spawn({"quorl", "#settings"}, nullptr);
  ASSERT_GT(second, 0);
  EXPECT_EQ(WaitForExit(second), 0);
  EXPECT_TRUE(WaitForLine(first_out_, "open #settings\n", from)) << log_;
  // The settings pages drawn, in one more window on the screen.
  EXPECT_TRUE(WaitForLine(first_out_, "settings Preferences|", from)) << log_;
  EXPECT_TRUE(screen.WaitFor([&] { return screen.Shown().size() == before + 1; }))
      << screen.Shown().size() << " windows, " << before << " before\n"
      << log_;
  EXPECT_EQ(StopFirst(), 0) << log_;
}

namespace {

// The program under a window manager, with a desktop opener that fails.
class ErrorBoxTest : public ManagedSessionTest {};

}  // namespace

// Opening a file whose opener fails at once shows the error box for the
// window it was opened from: the box is that window's (transient for it),
// so the window manager keeps it above the window, even when the window is
// raised after the box came up.
TEST_F(ErrorBoxTest, TheBoxOfAFailedOpenStaysAboveItsWindow) {
  const std::string folder = home_ + "/asked";
  fs::create_directories(folder);
  std::ofstream(folder + "/bad.xyz") << "x";
  fs::create_directories(home_ + "/bin");
  std::ofstream(home_ + "/bin/xdg-open") << "#!/bin/sh\nexit 3\n";
  fs::permissions(home_ + "/bin/xdg-open", fs::perms::owner_all);
  ScreenState screen(fDisplay);
  ASSERT_TRUE(screen.Open());
  for (const char* made : {"Documents", ".config", ".cache", ".local"})
    fs::remove_all(home_ + "/" + made);
  first_pid_ = Spawn({"quorl", folder}, &first_out_, {},
                     {"ASAN_OPTIONS=detect_leaks=0", "PATH=" + home_ + "/bin:/usr/bin:/bin"});
  ASSERT_GT(first_pid_, 0);
  ASSERT_TRUE(WaitForLine(first_out_, "asked window raised\n")) << log_;
  ASSERT_TRUE(WaitForLine(first_out_, "rows " + folder + " 1\n")) << log_;
  std::vector<::Window> browsers;
  ASSERT_TRUE(screen.WaitFor([&] {
    browsers = screen.Clients();
    return browsers.size() == 2 && screen.Focused() == browsers.back();
  })) << log_;
  const ::Window drives = browsers.front(), asked = browsers.back();
  // The folder's window has the keyboard: its one file selected and opened.
  ASSERT_EQ(RunOnDisplay(fDisplay, {"xdotool", "key", "ctrl+a", "Return"}), 0);
  EXPECT_TRUE(WaitForLine(first_out_, "on file '" + folder + "/bad.xyz'!")) << log_;
  ::Window box = 0;
  ASSERT_TRUE(screen.WaitFor([&] {
    for (::Window window : screen.Clients())
      if (window != drives && window != asked) box = window;
    return box != 0;
  })) << log_;
  EXPECT_EQ(screen.TransientFor(box), asked);
  // Another window raised, then the box's own: each time the manager has
  // done it once the raised window lies above the other browser window.
  auto above = [&](::Window upper, ::Window lower) {
    const std::vector<::Window> stacking = screen.Stacking();
    const auto up = std::find(stacking.begin(), stacking.end(), upper);
    const auto low = std::find(stacking.begin(), stacking.end(), lower);
    return up != stacking.end() && low != stacking.end() && up > low;
  };
  ASSERT_EQ(RunOnDisplay(fDisplay, {"xdotool", "windowraise", std::to_string(drives)}), 0);
  ASSERT_TRUE(screen.WaitFor([&] { return above(drives, asked); }));
  ASSERT_EQ(RunOnDisplay(fDisplay, {"xdotool", "windowraise", std::to_string(asked)}), 0);
  ASSERT_TRUE(screen.WaitFor([&] { return above(asked, drives); }));
  const std::vector<::Window> stacking = screen.Stacking();
  EXPECT_TRUE(!stacking.empty() && stacking.back() == box)
      << "the top window " << (stacking.empty() ? 0 : stacking.back()) << ", the box " << box
      << ", its window " << asked;
  // Closed as a user closes it, the box goes, and the program goes on to
  // its quit: the user closes both windows, and it ends by itself. (A quit
  // signal here could find the box's call still ending, past its window,
  // and end the program at once: another path, tested on its own.)
  screen.AskToClose(box);
  EXPECT_TRUE(screen.WaitFor([&] {
    const std::vector<::Window> clients = screen.Clients();
    return std::find(clients.begin(), clients.end(), box) == clients.end();
  }));
  for (::Window window : {asked, drives}) screen.AskToClose(window);
  EXPECT_EQ(WaitForExit(first_pid_), 0) << log_;
  first_pid_ = -1;
  EXPECT_TRUE(SettingsReadBack(home_));
}

namespace {

// Starts where the runtime folder cannot hold the hand-over's socket, or
// where another user's process listens for it. The tmpfs mounts are the
// test's, in its own folder, and go before it.
class UnservedRuntimeTest : public SingleInstanceTest {
 protected:
  void SetUp() override {
    SingleInstanceTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    own_home_ = home_;
  }
  void TearDown() override {
    if (first_pid_ > 0) {
      kill(first_pid_, SIGKILL);
      WaitForExit(first_pid_);
      first_pid_ = -1;
    }
    for (auto at = mounts_.rbegin(); at != mounts_.rend(); ++at)
      if (umount2(at->c_str(), 0) != 0) umount2(at->c_str(), MNT_DETACH);
    std::error_code ignored;
    if (!shared_.empty()) fs::remove_all(shared_, ignored);
    if (!own_home_.empty()) home_ = own_home_;
    SingleInstanceTest::TearDown();
  }

  // A tmpfs at `at` (made here); false with the reason where mounting is
  // refused.
  bool Mount(const std::string& at, const std::string& options, std::string* why) {
    fs::create_directories(at);
    if (mount("quorl-test", at.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      *why = std::string("a tmpfs cannot be mounted here: ") + strerror(errno);
      return false;
    }
    mounts_.push_back(at);
    return true;
  }

  // Starts the program on `folder`, quorl-<uid> to go into `fallback_base`,
  // as the first start (standard error read into log_).
  void StartOn(const std::string& folder, const std::string& fallback_base,
               const std::vector<std::string>& prefix = {}) {
    log_.clear();
    first_pid_ =
        Spawn({"quorl", folder}, &first_out_, prefix,
              {"QUORL_TEST_FALLBACK_BASE=" + fallback_base, "ASAN_OPTIONS=detect_leaks=0"});
    ASSERT_GT(first_pid_, 0);
  }

  // A second start on `folder`: it hands the folder over and ends with 0,
  // and the first start shows it.
  void HandOver(const std::string& folder, const std::string& fallback_base,
                const std::vector<std::string>& prefix = {}) {
    const size_t from = log_.size();
    const pid_t second =
        Spawn({"quorl", folder}, nullptr, prefix,
              {"QUORL_TEST_FALLBACK_BASE=" + fallback_base, "ASAN_OPTIONS=detect_leaks=0"});
    ASSERT_GT(second, 0);
    EXPECT_EQ(WaitForExit(second), 0);
    EXPECT_TRUE(WaitForLine(first_out_, "rows " + folder + " 0\n", from)) << log_;
  }

  // The first start's window is on the screen, showing `folder`.
  void ExpectWindowOn(const std::string& folder) {
    EXPECT_TRUE(WaitForLine(first_out_, "first window shown\n")) << log_;
    EXPECT_TRUE(WaitForLine(first_out_, "rows " + folder + " 0\n")) << log_;
    ScreenState screen(fDisplay);
    ASSERT_TRUE(screen.Open());
    EXPECT_TRUE(screen.WaitFor([&] { return !screen.Shown().empty(); })) << log_;
  }

  std::string own_home_, shared_;
  std::vector<std::string> mounts_;
};

// What a listening socket of the test's took: the connections made to it and
// the bytes they brought, each read until its start closed it.
struct Taken {
  int connections = 0;
  size_t bytes = 0;
};

Taken Drain(int listener) {
  Taken taken;
  fcntl(listener, F_SETFL, fcntl(listener, F_GETFL) | O_NONBLOCK);
  for (int peer; (peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
    taken.connections++;
    char buffer[4096];
    for (;;) {
      pollfd ready{peer, POLLIN, 0};
      if (poll(&ready, 1, 60000) != 1) break;
      const ssize_t n = read(peer, buffer, sizeof buffer);
      if (n <= 0) break;
      taken.bytes += size_t(n);
    }
    close(peer);
  }
  return taken;
}

// True when a user who is neither owner nor in the group may pass through
// every folder from the root down to `path`.
bool OthersCanReach(const fs::path& path) {
  for (fs::path at = path; !at.empty(); at = at.parent_path()) {
    struct stat info;
    if (stat(at.c_str(), &info) != 0 || !(info.st_mode & S_IXOTH)) return false;
    if (at == at.root_path()) break;
  }
  return true;
}

constexpr uid_t kOtherUid = 65534;

}  // namespace

// The runtime folder cannot hold the socket: a read-only mount, a tmpfs
// without free inodes, a folder at the socket's name. The start claims the
// fallback instead, and a second start hands its folder over there; where
// the fallback cannot hold it either, the start opens its window without a
// hand-over. Every time with the reason on standard error, ending with 0,
// and with whatever stood at the socket's name left as it was.
TEST_F(UnservedRuntimeTest, AStartOpensItsWindowWhereNoSocketCanBeMade) {
  const std::string uid = std::to_string(getuid());
  const std::string asked = home_ + "/open me", handed = home_ + "/handed";
  fs::create_directories(handed);
  struct Setup {
    const char* name;
    // Makes the runtime folder in `at`, and there a base for quorl-<uid>
    // that fails as it does; false with the reason when it cannot.
    std::function<bool(const std::string& at, std::string* runtime, std::string* failing_base,
                       std::string* why)>
        make;
    const char* reason;  // on standard error
  };
  const std::string socket_file = Instance() + ".socket";
  std::vector<Setup> setups = {
      {"a read-only mount",
       [&](const std::string& at, std::string* runtime, std::string* failing_base,
           std::string* why) {
         *runtime = *failing_base = at + "/mount";
         if (!Mount(*runtime, "size=1M,mode=0700", why)) return false;
         // Root writes past mode bits: only the mount itself refuses.
         if (mount("quorl-test", runtime->c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
           *why = std::string("the tmpfs cannot be made read-only: ") + strerror(errno);
           return false;
         }
         return true;
       },
       "Read-only file system"},
      {"a tmpfs without free inodes",
       [&](const std::string& at, std::string* runtime, std::string* failing_base,
           std::string* why) {
         *runtime = *failing_base = at + "/mount";
         if (!Mount(*runtime, "size=1M,nr_inodes=16,mode=0700", why)) return false;
         // The lock of an earlier start is there: the socket is what fails.
         std::ofstream(*runtime + "/" + Instance() + ".lock");
         int made = 0;
         for (; made < 100; made++) {
           const int fd = open((*runtime + "/filler" + std::to_string(made)).c_str(),
                               O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
           if (fd < 0) break;
           close(fd);
         }
         EXPECT_EQ(errno, ENOSPC) << made << " files made";
         return true;
       },
       "No space left on device"},
      {"a folder at the socket's name",
       [&](const std::string& at, std::string* runtime, std::string* failing_base, std::string*) {
         *runtime = at + "/run";
         *failing_base = at + "/base";
         for (const std::string& folder :
              {*runtime + "/" + socket_file, *failing_base + "/quorl-" + uid + "/" + socket_file}) {
           fs::create_directories(folder);
           std::ofstream(folder + "/kept") << "kept";
         }
         for (const std::string& folder :
              {*runtime, *failing_base, *failing_base + "/quorl-" + uid})
           chmod(folder.c_str(), 0700);
         return true;
       },
       "Address already in use"},
  };
  // Without root the mounts are refused, but mode bits hold: a folder of
  // this user's that it may not write to refuses the lock as a read-only
  // mount does.
  if (geteuid() != 0)
    setups.push_back(
        {"a folder closed to writes",
         [&](const std::string& at, std::string* runtime, std::string* failing_base, std::string*) {
           *runtime = *failing_base = at + "/closed";
           fs::create_directories(*runtime);
           return chmod(runtime->c_str(), 0500) == 0;
         },
         "Permission denied"});
  std::string skipped;
  int number = 0;
  for (const Setup& setup : setups) {
    SCOPED_TRACE(setup.name);
    const std::string at = home_ + "/" + std::to_string(number++);
    fs::create_directories(at);
    std::string runtime, failing_base, why;
    if (!setup.make(at, &runtime, &failing_base, &why)) {
      skipped += std::string(setup.name) + ": " + why + "\n";
      continue;
    }
    runtime_ = runtime;
    for (const bool fallback_fails : {false, true}) {
      SCOPED_TRACE(fallback_fails ? "the fallback fails as well" : "the fallback serves");
      const std::string base = fallback_fails ? failing_base : home_;
      for (const char* made : {"Documents", ".config", ".cache", ".local"})
        fs::remove_all(home_ + "/" + made);
      StartOn(asked, base);
      ExpectWindowOn(asked);
      EXPECT_NE(log_.find(setup.reason), std::string::npos) << log_;
      if (fallback_fails) {
        EXPECT_NE(log_.find("starting without handing over"), std::string::npos) << log_;
        EXPECT_EQ(log_.find("instance listening"), std::string::npos) << log_;
      } else {
        EXPECT_NE(log_.find("instance listening"), std::string::npos) << log_;
        EXPECT_TRUE(fs::is_socket(base + "/quorl-" + uid + "/" + socket_file));
        HandOver(handed, base);
      }
      EXPECT_EQ(StopFirst(), 0) << log_;
    }
    const std::string in_runtime = runtime + "/" + socket_file;
    if (fs::is_directory(in_runtime)) {
      EXPECT_TRUE(fs::exists(in_runtime + "/kept"));
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// Another user's process listens at the socket's name in the runtime
// folder, one a start of `nobody` trusts or not: the start hands it nothing
// and opens its window, listening in its fallback, where a second start of
// the same user hands its folder over. The test (root) listens; the starts
// drop to `nobody`.
TEST_F(UnservedRuntimeTest, AnotherUsersListenerIsHandedNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "starting as another user needs root";
  const std::string setpriv = "/usr/bin/setpriv";
  if (access(setpriv.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << setpriv << " to drop to";
  if (!OthersCanReach(fs::path(QUORL_PROGRAM).parent_path()))
    GTEST_SKIP() << "another user cannot reach the program in " << QUORL_PROGRAM;
  // Folders the other user reaches: under $TMPDIR where it may pass through
  // the folders above, else under /tmp.
  const char* tmpdir = getenv("TMPDIR");
  const bool in_tmpdir = tmpdir && tmpdir[0] == '/' && OthersCanReach(tmpdir);
  std::string pattern =
      (in_tmpdir ? TemporaryFolderTemplate("quorl_other_user_") : "/tmp/quorl_other_user_XXXXXX");
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  shared_ = pattern;
  chmod(shared_.c_str(), 0755);
  const std::vector<std::string> as_other = {setpriv, "--reuid=65534", "--regid=65534",
                                             "--clear-groups"};
  struct Case {
    const char* name;
    mode_t runtime_mode;
    const char* reason;  // on standard error
    bool connected;      // whether the start connected to the listener at all
  };
  const Case cases[] = {
      {"a runtime folder anyone may write to", 0777, "group or others may write to it", false},
      {"a closed runtime folder of its own", 0700, "a process of user 0 listens on", true},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string at = shared_ + "/" + std::to_string(number++);
    home_ = at + "/home";
    runtime_ = at + "/run";
    const std::string base = at + "/base", asked = home_ + "/open me", handed = home_ + "/handed";
    for (const std::string& folder : {at, home_, runtime_, base, asked, handed}) {
      fs::create_directories(folder);
      if (folder != at) {
        ASSERT_EQ(chown(folder.c_str(), kOtherUid, kOtherUid), 0);
      }
    }
    chmod(at.c_str(), 0755);
    for (const std::string& folder : {home_, base}) chmod(folder.c_str(), 0700);
    chmod(runtime_.c_str(), c.runtime_mode);
    // Root's listener, which the other user may connect to: only the
    // start's own checks keep the folder from it.
    const std::string socket_path = runtime_ + "/" + Instance() + ".socket";
    const int listener = BoundSocket(socket_path, true);
    ASSERT_GE(listener, 0);
    chmod(socket_path.c_str(), 0666);

    StartOn(asked, base, as_other);
    ExpectWindowOn(asked);
    EXPECT_NE(log_.find(c.reason), std::string::npos) << log_;
    EXPECT_NE(log_.find("instance listening"), std::string::npos) << log_;
    EXPECT_TRUE(fs::is_socket(base + "/quorl-65534/" + Instance() + ".socket"));
    HandOver(handed, base, as_other);
    const Taken taken = Drain(listener);
    close(listener);
    EXPECT_EQ(taken.bytes, 0u);
    EXPECT_EQ(taken.connections > 0, c.connected) << taken.connections;
    EXPECT_EQ(StopFirst(), 0) << log_;
  }
}
