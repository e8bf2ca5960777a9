// Starts programs on an X display, one at a time, and sees each one's first
// frame as the X server does: the same measure for every program, knowing
// nothing of how it draws. One connection serves every run, so no run pays
// for a connection of the watcher (or for the server resetting after one).
//
// A frame counts from the moment the watcher reads the event that shows it:
//   - an ordinary top-level window of the program (a child of the root, not
//     override-redirect, larger than 1x1) has been mapped, and
//   - drawing has reached it (a Damage report) after which the window no
//     longer shows one flat colour: a server-painted background or a
//     cleared window is not a frame, the first real picture is.
// The picture is read (through shared memory) once the server has handled
// the drawing reported; when several drawings went into the first real
// one, the frame counts from the last of them.
// Wall time runs from just before the program is started (its home made
// ready before that, --home-from's copy included); CPU time is the
// program's whole-process processor time (every thread, ended ones too) read
// at that moment.
//
//   quorl_bench_first_frame [OPTION]... LABEL [PROGRAM OPTION]... PROGRAM [ARG]...
//                           [-- LABEL [PROGRAM OPTION]... PROGRAM [ARG]...]
//     --runs N        rounds after one warm-up run of each program (default 5);
//                     with two programs the order alternates A B, B A, ...
//     --home DIR      each program's HOME is DIR/LABEL (made if missing, kept
//                     across its runs), XDG_RUNTIME_DIR DIR/LABEL/runtime
//     --home-from DIR with --home: before every run (the warm-up too) the
//                     program's home is emptied and DIR/LABEL copied into it
//                     (folders, files and links; nothing else), so that every
//                     run starts from the same saved state
//     --idle          after the settling: CPU over 5 s, then CPU per resize
//                     over 40 resizes
//     --timeout-ms N  a run without a frame by then is a failure (default 20000)
//     --trace         every event of the run, and the program's threads and
//                     resident memory by mapping, on standard error
//     --list-area L,T,R,B
//                     the part of each window (fractions of its width and
//                     height) where the program lists files: a picture is a
//                     frame only once at least ten pixel rows of that part
//                     hold more than one colour (rows of text, not the empty
//                     frame around a list still being read)
//     --click X,Y     after the first frame, a click (through the XTEST
//                     extension) at that point (fractions) of the program's
//                     window numbered by --click-window, as soon as that
//                     window shows a picture (with rows in its list area,
//                     when one is given); then the time until the line the
//                     point lies on, from it to a tenth of the window's
//                     width further right, is drawn again with most of its
//                     pixels changed (the row drawn selected)
//     --click-window N
//                     the program's top-level windows counted in the order
//                     they are made (default 1: the first)
//   Program options, after its label: --list-area as above for this program
//   alone; --window N: only the program's Nth window, in the order its
//   windows are mapped, makes its frame.
// The programs get a clean environment: DISPLAY, PATH, HOME and
// XDG_RUNTIME_DIR only. A second after its first frame, every window of the
// program but the newest is closed through the window-manager protocol, so
// a program that restores its last windows and opens its argument in
// another shows one window like the other, and starts the next run with
// one; a second later its resident memory and threads are read, and at the
// end of the run it is asked to end (SIGTERM). Prints one line a run:
//   LABEL ROUND WALL_MS CPU_MS MAP_MS RSS_KB THREADS IDLE_PCT RESIZE_MS CLICK_MS STATUS
// with "-" for what was not measured; ROUND is 0 for the warm-up run; STATUS
// is "ok", "exited:CODE", "signal:N" (the program ended before its first
// frame) or "timeout". A run that fails is reported and the next one starts.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Program {
  std::string label;
  std::vector<std::string> argv;
  // Given after the label: this program's list area, and the one window
  // whose frames count (by the order the program's windows were mapped).
  bool list_area = false;
  double area[4] = {0, 0, 1, 1};
  int window = 0;  // 0: any
};

struct Options {
  int runs = 5;
  std::string home;
  std::string home_from;
  bool idle = false;
  int timeout_ms = 20000;
  bool trace = false;
  bool list_area = false;
  double area[4] = {0, 0, 1, 1};  // left, top, right, bottom
  bool click = false;
  double click_at[2] = {0, 0};
  int click_window = 1;
};

struct Result {
  double wall_ms = -1;
  double cpu_ms = -1;
  double map_ms = -1;
  long rss_kb = -1;
  long threads = -1;
  double idle_pct = -1;
  double resize_ms = -1;
  double click_ms = -1;
  std::string status = "ok";
};

constexpr int kSettleMs = 1000;
constexpr int kIdleSpanMs = 5000;
constexpr int kResizes = 40;
constexpr int kResizeGapMs = 50;
constexpr int kResizeSettleMs = 500;
constexpr int kQuitWaitMs = 10000;
// Only the colour bits: the pad byte of a 32-bit pixel is undefined.
constexpr uint32_t kColourBits = 0x00ffffff;
// Pixel rows of the list area holding more than one colour, for a frame.
constexpr int kListRowsMin = 10;

int64_t NowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

double Ms(int64_t ns) { return double(ns) / 1e6; }

// The whole process's processor time, or -1 once it cannot be read.
int64_t ProcessCpuNs(pid_t pid) {
  clockid_t clock;
  if (clock_getcpuclockid(pid, &clock) != 0) return -1;
  timespec t;
  if (clock_gettime(clock, &t) != 0) return -1;
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

long StatusField(pid_t pid, const char* name) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/status", int(pid));
  FILE* f = fopen(path, "r");
  if (!f) return -1;
  char line[256];
  long value = -1;
  const size_t n = strlen(name);
  while (fgets(line, sizeof line, f)) {
    if (strncmp(line, name, n) == 0 && line[n] == ':') {
      value = strtol(line + n + 1, nullptr, 10);
      break;
    }
  }
  fclose(f);
  return value;
}

// Copies the folders, regular files and symbolic links of `from` into `to`
// (made), keeping modes and modification times; sockets and the like are
// left behind (a runtime folder's, which a new run makes anew).
void CopyState(const std::filesystem::path& from, const std::filesystem::path& to) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::create_directories(to, error);
  for (fs::directory_iterator it(from, error), end; !error && it != end; it.increment(error)) {
    const fs::path target = to / it->path().filename();
    const fs::file_status status = it->symlink_status(error);
    if (fs::is_symlink(status)) {
      fs::copy_symlink(it->path(), target, error);
    } else if (fs::is_directory(status)) {
      CopyState(it->path(), target);
    } else if (fs::is_regular_file(status)) {
      fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, error);
      fs::last_write_time(target, fs::last_write_time(it->path(), error), error);
    }
    error.clear();
  }
}

bool MakeFolder(const std::string& path, mode_t mode) {
  return mkdir(path.c_str(), mode) == 0 || errno == EEXIST;
}

class Watcher {
 public:
  bool Open(const Options& options) {
    options_ = options;
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_)) {
      fprintf(stderr, "no display\n");
      return false;
    }
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection_, &xcb_damage_id);
    if (!damage || !damage->present) {
      fprintf(stderr, "the display has no Damage extension\n");
      return false;
    }
    damage_event_ = damage->first_event + XCB_DAMAGE_NOTIFY;
    free(xcb_damage_query_version_reply(
        connection_, xcb_damage_query_version(connection_, 1, 1), nullptr));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    root_ = screen->root;
    screen_width_ = screen->width_in_pixels;
    screen_height_ = screen->height_in_pixels;
    // The pictures are read through shared memory: a read over the socket
    // would hold back the events queued behind it for a few milliseconds.
    const size_t bytes = size_t(screen_width_) * screen_height_ * 4;
    shm_id_ = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shm_id_ < 0) {
      perror("shmget");
      return false;
    }
    pixels_ = static_cast<const uint32_t*>(shmat(shm_id_, nullptr, SHM_RDONLY));
    shm_segment_ = xcb_generate_id(connection_);
    xcb_generic_error_t* error = xcb_request_check(
        connection_, xcb_shm_attach_checked(connection_, shm_segment_, uint32_t(shm_id_), 0));
    // Removed now: the segment lives on while attached.
    shmctl(shm_id_, IPC_RMID, nullptr);
    if (error || pixels_ == reinterpret_cast<const uint32_t*>(-1)) {
      free(error);
      fprintf(stderr, "the display cannot share memory with the watcher\n");
      return false;
    }
    protocols_ = Atom("WM_PROTOCOLS");
    delete_window_ = Atom("WM_DELETE_WINDOW");
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_);
    return true;
  }

  Result Run(const Program& program) {
    Reset();
    list_area_ = program.list_area || options_.list_area;
    for (int i = 0; i < 4; ++i) area_[i] = program.list_area ? program.area[i] : options_.area[i];
    frame_window_ = program.window;
    Result result;
    pid_t pid;
    int pidfd = -1;
    // The home is made ready before the clock starts: copying the saved
    // state is the watcher's work, not the program's start.
    std::vector<std::string> env = Environment(program);
    const int64_t start = NowNs();
    start_ = start;
    if (!Start(program, env, &pid, &pidfd)) {
      result.status = "cannot-start";
      return result;
    }
    Trace(start, "started pid %d at %lld ns of the monotonic clock", int(pid), (long long)start);
    const int64_t deadline = start + int64_t(options_.timeout_ms) * 1000000;
    int status = 0;
    bool ended = false;
    while (frame_ < 0 && !ended) {
      Pump();
      if (frame_ >= 0) break;
      const int64_t left = deadline - NowNs();
      if (left <= 0) break;
      pollfd fds[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {pidfd, POLLIN, 0}};
      if (poll(fds, 2, int(left / 1000000) + 1) < 0 && errno != EINTR) break;
      if (fds[1].revents & POLLIN) {
        // Drawing may have arrived just before the end: the picture asked
        // for is still answered.
        while (frame_ < 0 && grab_sequence_ != 0 && !xcb_connection_has_error(connection_)) {
          pollfd fd = {xcb_get_file_descriptor(connection_), POLLIN, 0};
          poll(&fd, 1, 1000);
          Pump();
        }
        Pump();
        if (frame_ < 0) ended = waitpid(pid, &status, 0) == pid;
      }
      if (xcb_connection_has_error(connection_)) {
        fprintf(stderr, "display connection lost\n");
        exit(1);
      }
    }
    if (frame_ >= 0) {
      result.wall_ms = Ms(frame_ - start);
      result.cpu_ms = Ms(frame_cpu_);
      result.map_ms = Ms(map_time_ - start);
      if (options_.click) result.click_ms = Click();
      // Windows it opens after its first are waited for; the figures at
      // rest are of one window, as the other program shows.
      Wait(kSettleMs);
      CloseAllButNewest();
      Wait(kSettleMs);
      result.rss_kb = StatusField(pid, "VmRSS");
      result.threads = StatusField(pid, "Threads");
      if (options_.trace) {
        TraceThreads(pid);
        TraceMemory(pid);
      }
      if (options_.idle) Idle(pid, &result);
    } else if (ended) {
      result.status = WIFEXITED(status) ? "exited:" + std::to_string(WEXITSTATUS(status))
                                        : "signal:" + std::to_string(WTERMSIG(status));
    } else {
      result.status = "timeout";
    }
    if (!ended) {
      if (frame_ < 0) CloseAllButNewest();
      Stop(pid, pidfd);
    }
    close(pidfd);
    ForgetWindows();
    return result;
  }

 private:
  // A top-level window of the program, and where it is on the screen.
  struct Tracked {
    xcb_window_t window;
    xcb_damage_damage_t damage;
    int16_t x, y;
    uint16_t width, height;
    bool mapped;
    int map_order;  // 1 for the program's first window mapped; 0 before
  };

  // Drawing that reached a mapped window and is not yet known to show a
  // picture: when its report arrived, and the last request of the watcher
  // the server had handled by then.
  struct Drawn {
    xcb_window_t window;
    int64_t time;
    int64_t cpu;  // the program's processor time then
    uint16_t sequence;
  };

  xcb_atom_t Atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    free(reply);
    return atom;
  }

  // A program that restores its last windows would otherwise gain one a
  // run: before it is asked to end, each of its windows but the newest is
  // closed as a window manager closes it (WM_DELETE_WINDOW), and the watcher
  // waits until it is gone.
  void CloseAllButNewest() {
    std::vector<xcb_window_t> closing;
    const Tracked* newest = nullptr;
    for (const auto& t : tracked_)
      if (t.mapped) newest = &t;
    if (newest) kept_window_ = newest->window;
    for (const auto& t : tracked_) {
      if (!t.mapped || &t == newest) continue;
      xcb_client_message_event_t message = {};
      message.response_type = XCB_CLIENT_MESSAGE;
      message.format = 32;
      message.window = t.window;
      message.type = protocols_;
      message.data.data32[0] = delete_window_;
      message.data.data32[1] = XCB_CURRENT_TIME;
      xcb_send_event(connection_, 0, t.window, XCB_EVENT_MASK_NO_EVENT,
                     reinterpret_cast<const char*>(&message));
      closing.push_back(t.window);
    }
    xcb_flush(connection_);
    const int64_t deadline = NowNs() + int64_t(kQuitWaitMs) * 1000000;
    while (!closing.empty() && NowNs() < deadline) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        Handle(event, NowNs());
        const uint8_t type = event->response_type & 0x7f;
        xcb_window_t gone = XCB_NONE;
        if (type == XCB_UNMAP_NOTIFY)
          gone = reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window;
        else if (type == XCB_DESTROY_NOTIFY)
          gone = reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window;
        for (size_t i = 0; i < closing.size(); ++i)
          if (closing[i] == gone) closing.erase(closing.begin() + long(i));
        free(event);
      }
      if (closing.empty()) break;
      pollfd fd = {xcb_get_file_descriptor(connection_), POLLIN, 0};
      poll(&fd, 1, 100);
    }
    if (!closing.empty()) fprintf(stderr, "a window did not close on WM_DELETE_WINDOW\n");
  }

  void Reset() {
    kept_window_ = XCB_NONE;
    mapped_windows_ = 0;
    map_time_ = -1;
    frame_ = -1;
    frame_cpu_ = -1;
    pid_ = -1;
    drawn_.clear();
    grab_sequence_ = 0;
  }

  // The program's environment; with --home-from its home is filled anew.
  std::vector<std::string> Environment(const Program& program) {
    std::vector<std::string> env;
    if (const char* display = getenv("DISPLAY")) env.push_back(std::string("DISPLAY=") + display);
    env.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
    if (!options_.home.empty()) {
      const std::string home = options_.home + "/" + program.label;
      if (!options_.home_from.empty()) {
        std::error_code error;
        std::filesystem::remove_all(home, error);
        CopyState(options_.home_from + "/" + program.label, home);
      }
      MakeFolder(home, 0755);
      MakeFolder(home + "/runtime", 0700);
      env.push_back("HOME=" + home);
      env.push_back("XDG_RUNTIME_DIR=" + home + "/runtime");
    }
    return env;
  }

  bool Start(const Program& program, std::vector<std::string>& env, pid_t* pid, int* pidfd) {
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = program.argv;
    std::vector<char*> argv;
    for (auto& a : words) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so helpers it starts end with it.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    const int error = posix_spawnp(pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
      fprintf(stderr, "%s: %s\n", argv[0], strerror(error));
      return false;
    }
    pid_ = *pid;
    *pidfd = int(syscall(SYS_pidfd_open, *pid, 0));
    return *pidfd >= 0;
  }

  // Takes every event the server has sent, in order, each stamped as it is
  // read, and the answer to the picture asked for once it is there.
  void Pump() {
    while (frame_ < 0) {
      if (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        Handle(event, NowNs());
        free(event);
        continue;
      }
      if (grab_sequence_ == 0) break;
      void* reply = nullptr;
      xcb_generic_error_t* error = nullptr;
      if (!xcb_poll_for_reply(connection_, grab_sequence_, &reply, &error)) break;
      Grabbed(static_cast<xcb_shm_get_image_reply_t*>(reply), NowNs());
      free(reply);
      free(error);
    }
    xcb_flush(connection_);
  }

  void Handle(xcb_generic_event_t* event, int64_t now) {
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_CREATE_NOTIFY) {
      auto* e = reinterpret_cast<xcb_create_notify_event_t*>(event);
      Trace(now, "create %#x %ux%u%s", e->window, e->width, e->height,
            e->override_redirect ? " override" : "");
      if (e->parent == root_ && !e->override_redirect) {
        const xcb_damage_damage_t damage = xcb_generate_id(connection_);
        xcb_damage_create(connection_, damage, e->window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        tracked_.push_back({e->window, damage, e->x, e->y, e->width, e->height, false, 0});
      }
    } else if (type == XCB_CONFIGURE_NOTIFY) {
      auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(event);
      if (Tracked* t = Find(e->window)) {
        t->x = e->x;
        t->y = e->y;
        t->width = e->width;
        t->height = e->height;
      }
    } else if (type == XCB_MAP_NOTIFY) {
      auto* e = reinterpret_cast<xcb_map_notify_event_t*>(event);
      Trace(now, "map %#x", e->window);
      Tracked* t = Find(e->window);
      if (t && (t->width > 1 || t->height > 1)) {
        t->mapped = true;
        if (t->map_order == 0) t->map_order = ++mapped_windows_;
        if (map_time_ < 0) map_time_ = now;
      }
    } else if (type == XCB_UNMAP_NOTIFY) {
      auto* e = reinterpret_cast<xcb_unmap_notify_event_t*>(event);
      if (Tracked* t = Find(e->window)) t->mapped = false;
    } else if (type == damage_event_ && frame_ < 0) {
      auto* e = reinterpret_cast<xcb_damage_notify_event_t*>(event);
      Trace(now, "damage %#x %d,%d %ux%u", e->drawable, e->area.x, e->area.y, e->area.width,
            e->area.height);
      Tracked* t = Find(e->drawable);
      if (t && t->mapped && (frame_window_ == 0 || t->map_order == frame_window_)) {
        drawn_.push_back({e->drawable, now, ProcessCpuNs(pid_), e->sequence});
        if (grab_sequence_ == 0) Grab(*t);
      }
    } else if (type == 0) {
      // A window that went away before the watcher asked about it.
      Trace(now, "error %u", reinterpret_cast<xcb_generic_error_t*>(event)->error_code);
    }
  }

  // Asks for the window's picture as it stands once the server has handled
  // every drawing reported so far.
  void Grab(const Tracked& t) {
    const int x0 = std::max(0, -int(t.x)), y0 = std::max(0, -int(t.y));
    const int x1 = std::min(int(t.width), screen_width_ - t.x);
    const int y1 = std::min(int(t.height), screen_height_ - t.y);
    if (x1 <= x0 || y1 <= y0) {
      Forget(t.window, -1);
      return;
    }
    grab_window_ = t.window;
    grab_pixels_ = size_t(x1 - x0) * size_t(y1 - y0);
    grab_x_ = x0;
    grab_y_ = y0;
    grab_width_ = x1 - x0;
    grab_height_ = y1 - y0;
    grab_window_width_ = t.width;
    grab_window_height_ = t.height;
    grab_sequence_ = xcb_shm_get_image(connection_, t.window, int16_t(x0), int16_t(y0),
                                       uint16_t(x1 - x0), uint16_t(y1 - y0), ~0u,
                                       XCB_IMAGE_FORMAT_Z_PIXMAP, shm_segment_, 0)
                         .sequence;
    xcb_flush(connection_);
  }

  // The picture is there: drawing reported before the request was handled is
  // in it. The frame is the latest such drawing when the picture is not
  // flat; otherwise that drawing is done with and the next is looked at.
  void Grabbed(const xcb_shm_get_image_reply_t* reply, int64_t now) {
    const uint16_t sequence = uint16_t(grab_sequence_);
    grab_sequence_ = 0;
    const bool flat = !reply || reply->depth < 24 || Flat(grab_pixels_) ||
                      (list_area_ && !ListHasRows());
    Trace(now, "picture %#x %s", grab_window_, flat ? "flat" : "drawn");
    if (!flat) {
      for (const Drawn& d : drawn_)
        if (d.window == grab_window_ && Before(d.sequence, sequence)) {
          frame_ = d.time;
          frame_cpu_ = d.cpu;
        }
      Trace(frame_, "frame");
      return;
    }
    Forget(grab_window_, sequence);
    if (!drawn_.empty())
      if (Tracked* t = Find(drawn_.front().window)) Grab(*t);
  }

  // Drops the drawing of that window reported before the request numbered
  // SEQUENCE (all of it for -1).
  void Forget(xcb_window_t window, int sequence) {
    std::vector<Drawn> kept;
    for (const Drawn& d : drawn_)
      if (d.window != window || (sequence >= 0 && !Before(d.sequence, uint16_t(sequence))))
        kept.push_back(d);
    drawn_.swap(kept);
  }

  // Whether an event stamped with SEQUENCE was sent before the request
  // numbered REQUEST was handled (both are 16-bit counters that wrap).
  static bool Before(uint16_t sequence, uint16_t request) {
    return int16_t(uint16_t(request - sequence)) > 0;
  }

  // Whether the list area of the picture just read holds rows of text.
  bool ListHasRows() const {
    const auto at = [](double fraction, int size, int from, int limit) {
      return std::clamp(int(fraction * size) - from, 0, limit);
    };
    const int left = at(area_[0], grab_window_width_, grab_x_, grab_width_);
    const int right = at(area_[2], grab_window_width_, grab_x_, grab_width_);
    const int top = at(area_[1], grab_window_height_, grab_y_, grab_height_);
    const int bottom = at(area_[3], grab_window_height_, grab_y_, grab_height_);
    int rows = 0;
    for (int y = top; y < bottom && rows < kListRowsMin; ++y) {
      const uint32_t* line = pixels_ + size_t(y) * size_t(grab_width_);
      for (int x = left + 1; x < right; ++x)
        if (((line[x] ^ line[left]) & kColourBits) != 0) {
          ++rows;
          break;
        }
    }
    return rows >= kListRowsMin;
  }

  // The pixels of the window's line at Y from X on, COUNT of them, read now.
  std::vector<uint32_t> Line(xcb_window_t window, int x, int y, int count) {
    std::vector<uint32_t> line;
    xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(
        connection_,
        xcb_shm_get_image(connection_, window, int16_t(x), int16_t(y), uint16_t(count), 1, ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, shm_segment_, 0),
        nullptr);
    if (reply) line.assign(pixels_, pixels_ + count);
    free(reply);
    return line;
  }

  // Waits until the window to click has been made, mapped and shows a
  // picture it drew (with rows in its list area, when one is given): it, or
  // XCB_NONE past the deadline. A window mapped but not drawn yet may show
  // what lies under it, so only pictures after its own drawing count.
  xcb_window_t WindowToClick(int64_t deadline) {
    const size_t wanted = size_t(std::max(1, options_.click_window));
    auto target = [&]() -> const Tracked* {
      return tracked_.size() >= wanted ? &tracked_[wanted - 1] : nullptr;
    };
    // Its drawing made the first frame: it has drawn.
    bool drew = target() && target()->window == grab_window_;
    bool look = true;
    for (;;) {
      const Tracked* t = target();
      if (t && t->mapped && drew && look) {
        const int x1 = std::min(int(t->width), screen_width_ - t->x);
        const int y1 = std::min(int(t->height), screen_height_ - t->y);
        if (t->x >= 0 && t->y >= 0 && x1 > 0 && y1 > 0) {
          xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(
              connection_,
              xcb_shm_get_image(connection_, t->window, 0, 0, uint16_t(x1), uint16_t(y1), ~0u,
                                XCB_IMAGE_FORMAT_Z_PIXMAP, shm_segment_, 0),
              nullptr);
          grab_x_ = grab_y_ = 0;
          grab_width_ = x1;
          grab_height_ = y1;
          grab_window_width_ = t->width;
          grab_window_height_ = t->height;
          const bool shown = reply && reply->depth >= 24 && !Flat(size_t(x1) * size_t(y1)) &&
                             (!list_area_ || ListHasRows());
          free(reply);
          if (shown) return t->window;
        }
      }
      look = false;
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        Handle(event, NowNs());
        if ((event->response_type & 0x7f) == damage_event_ && target() &&
            reinterpret_cast<xcb_damage_notify_event_t*>(event)->drawable == target()->window)
          drew = look = true;
        free(event);
      }
      if (look) continue;
      xcb_flush(connection_);
      const int64_t left = deadline - NowNs();
      if (left <= 0) return XCB_NONE;
      pollfd fd = {xcb_get_file_descriptor(connection_), POLLIN, 0};
      poll(&fd, 1, int(left / 1000000) + 1);
    }
  }

  // Clicks the window at the --click point and waits until its line there
  // is drawn with most pixels changed: milliseconds from the click, or -1.
  double Click() {
    const xcb_window_t window =
        WindowToClick(NowNs() + int64_t(options_.timeout_ms) * 1000000);
    const Tracked* t = Find(window);
    if (!t) return -1;
    const int x = int(options_.click_at[0] * t->width);
    const int y = int(options_.click_at[1] * t->height);
    const int count = std::max(1, std::min(int(t->width) / 10, int(t->width) - x));
    const std::vector<uint32_t> before = Line(window, x, y, count);
    if (before.empty()) return -1;
    const int16_t sx = int16_t(t->x + x), sy = int16_t(t->y + y);
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, sx, sy, 0);
    xcb_test_fake_input(connection_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(connection_);
    const int64_t clicked = NowNs();
    Trace(clicked, "click %d,%d", x, y);
    const int64_t deadline = clicked + int64_t(options_.timeout_ms) * 1000000;
    for (;;) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        const int64_t now = NowNs();
        const bool drawn =
            (event->response_type & 0x7f) == damage_event_ &&
            reinterpret_cast<xcb_damage_notify_event_t*>(event)->drawable == window;
        if (!drawn) Handle(event, now);
        free(event);
        if (!drawn) continue;
        const std::vector<uint32_t> after = Line(window, x, y, count);
        if (after.size() != before.size()) continue;
        size_t changed = 0;
        for (size_t i = 0; i < after.size(); ++i)
          changed += ((after[i] ^ before[i]) & kColourBits) != 0;
        if (changed * 2 > after.size()) {
          Trace(now, "row drawn selected");
          return Ms(now - clicked);
        }
      }
      const int64_t left = deadline - NowNs();
      if (left <= 0) return -1;
      pollfd fd = {xcb_get_file_descriptor(connection_), POLLIN, 0};
      poll(&fd, 1, int(left / 1000000) + 1);
    }
  }

  bool Flat(size_t count) const {
    for (size_t i = 1; i < count; ++i)
      if (((pixels_[i] ^ pixels_[0]) & kColourBits) != 0) return false;
    return true;
  }

  Tracked* Find(xcb_window_t window) {
    for (auto& t : tracked_)
      if (t.window == window) return &t;
    return nullptr;
  }

  void ForgetWindows() {
    for (const auto& t : tracked_) xcb_damage_destroy(connection_, t.damage);
    tracked_.clear();
    xcb_flush(connection_);
    // Errors for windows already gone, and the last events of the run.
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) free(event);
    if (grab_sequence_ != 0) {
      free(xcb_shm_get_image_reply(connection_, xcb_shm_get_image_cookie_t{grab_sequence_},
                                   nullptr));
      grab_sequence_ = 0;
    }
  }

  // Waits while doing nothing but reading events (so the server never
  // blocks on the watcher).
  void Wait(int ms) {
    const int64_t until = NowNs() + int64_t(ms) * 1000000;
    for (;;) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        Handle(event, NowNs());
        free(event);
      }
      xcb_flush(connection_);
      const int64_t left = until - NowNs();
      if (left <= 0) return;
      pollfd fd = {xcb_get_file_descriptor(connection_), POLLIN, 0};
      poll(&fd, 1, int(left / 1000000) + 1);
    }
  }

  void Idle(pid_t pid, Result* result) {
    int64_t c0 = ProcessCpuNs(pid);
    Wait(kIdleSpanMs);
    int64_t c1 = ProcessCpuNs(pid);
    if (c0 >= 0 && c1 >= 0) result->idle_pct = double(c1 - c0) / (kIdleSpanMs * 1e6) * 100;
    if (options_.trace) TraceThreads(pid);
    const xcb_window_t shown = kept_window_;
    if (shown == XCB_NONE) return;
    // Each size different from the last, each given time to be drawn; the
    // settling after the last is counted too.
    c0 = ProcessCpuNs(pid);
    for (int i = 1; i <= kResizes; ++i) {
      const uint32_t size[2] = {uint32_t(500 + (i % 2) * 300 + i * 7),
                                uint32_t(400 + (i % 2) * 200 + i * 5)};
      xcb_configure_window(connection_, shown,
                           XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
      xcb_flush(connection_);
      Wait(kResizeGapMs);
    }
    Wait(kResizeSettleMs);
    c1 = ProcessCpuNs(pid);
    if (c0 >= 0 && c1 >= 0) result->resize_ms = Ms(c1 - c0) / kResizes;
  }

  // Asks the program to end, then ends its process group if it does not.
  void Stop(pid_t pid, int pidfd) {
    kill(pid, SIGTERM);
    pollfd fd = {pidfd, POLLIN, 0};
    if (poll(&fd, 1, kQuitWaitMs) <= 0) {
      fprintf(stderr, "pid %d did not end on SIGTERM; killed\n", int(pid));
      kill(-pid, SIGKILL);
    }
    int status;
    waitpid(pid, &status, 0);
    // Helpers left in its group (none is expected) go too.
    kill(-pid, SIGTERM);
  }

  // The program's resident kilobytes by mapping (anonymous ones together),
  // the largest first, on standard error.
  void TraceMemory(pid_t pid) {
    FILE* f = fopen(("/proc/" + std::to_string(pid) + "/smaps").c_str(), "r");
    if (!f) return;
    std::vector<std::pair<long, std::string>> sizes;
    std::string name;
    char line[512];
    while (fgets(line, sizeof line, f)) {
      unsigned long from, to;
      char path[400] = "";
      if (sscanf(line, "%lx-%lx %*s %*s %*s %*s %399s", &from, &to, path) >= 2 && strchr(line, '-')) {
        name = path[0] ? path : "[anonymous]";
      } else if (strncmp(line, "Rss:", 4) == 0) {
        const long kb = strtol(line + 4, nullptr, 10);
        bool found = false;
        for (auto& s : sizes)
          if (s.second == name) s.first += kb, found = true;
        if (!found) sizes.emplace_back(kb, name);
      }
    }
    fclose(f);
    std::sort(sizes.begin(), sizes.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::string text;
    for (size_t i = 0; i < sizes.size() && i < 12; ++i)
      text += " " + std::to_string(sizes[i].first) + " " + sizes[i].second.substr(sizes[i].second.rfind('/') + 1) + ";";
    Trace(NowNs(), "resident kB:%s", text.c_str());
  }

  // The names of the program's threads, on standard error.
  void TraceThreads(pid_t pid) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = opendir(folder.c_str());
    if (!tasks) return;
    std::string names;
    while (dirent* entry = readdir(tasks)) {
      if (entry->d_name[0] == '.') continue;
      FILE* f = fopen((folder + "/" + entry->d_name + "/comm").c_str(), "r");
      if (!f) continue;
      char name[64] = {};
      if (fgets(name, sizeof name, f)) name[strcspn(name, "\n")] = '\0';
      fclose(f);
      names += std::string(" ") + name;
    }
    closedir(tasks);
    Trace(NowNs(), "threads:%s", names.c_str());
  }

  void Trace(int64_t now, const char* format, ...) __attribute__((format(printf, 3, 4))) {
    if (!options_.trace) return;
    fprintf(stderr, "%8.2f ", Ms(now - start_));
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
  }

  Options options_;
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = XCB_NONE;
  xcb_atom_t protocols_ = XCB_NONE;
  xcb_atom_t delete_window_ = XCB_NONE;
  int screen_width_ = 0, screen_height_ = 0;
  uint8_t damage_event_ = 0;
  int shm_id_ = -1;
  xcb_shm_seg_t shm_segment_ = 0;
  const uint32_t* pixels_ = nullptr;
  std::vector<Tracked> tracked_;
  std::vector<Drawn> drawn_;
  unsigned grab_sequence_ = 0;  // 0: no picture asked for
  xcb_window_t grab_window_ = XCB_NONE;
  size_t grab_pixels_ = 0;
  int grab_x_ = 0, grab_y_ = 0, grab_width_ = 0, grab_height_ = 0;
  int grab_window_width_ = 0, grab_window_height_ = 0;
  int64_t start_ = 0;
  int64_t map_time_ = -1;
  int64_t frame_ = -1;
  xcb_window_t kept_window_ = XCB_NONE;  // the one left open
  bool list_area_ = false;
  double area_[4] = {0, 0, 1, 1};
  int frame_window_ = 0;
  int mapped_windows_ = 0;
  int64_t frame_cpu_ = -1;
  pid_t pid_ = -1;
};

void Print(const Program& program, int round, const Result& r) {
  auto number = [](double v) { return v < 0 ? std::string("-") : std::to_string(v); };
  auto whole = [](long v) { return v < 0 ? std::string("-") : std::to_string(v); };
  printf("%s %d %s %s %s %s %s %s %s %s %s\n", program.label.c_str(), round,
         number(r.wall_ms).c_str(), number(r.cpu_ms).c_str(), number(r.map_ms).c_str(),
         whole(r.rss_kb).c_str(), whole(r.threads).c_str(), number(r.idle_pct).c_str(),
         number(r.resize_ms).c_str(), number(r.click_ms).c_str(), r.status.c_str());
  fflush(stdout);
}

int Usage(const char* self) {
  fprintf(stderr,
          "usage: %s [--runs N] [--home DIR] [--home-from DIR] [--idle] [--timeout-ms N] [--trace] "
          "[--list-area L,T,R,B] [--click X,Y] [--click-window N] "
          "LABEL [--list-area L,T,R,B] [--window N] PROGRAM [ARG]... [-- LABEL ...]\n",
          self);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  int i = 1;
  for (; i < argc && strncmp(argv[i], "--", 2) == 0 && argv[i][2] != '\0'; ++i) {
    const std::string option = argv[i];
    if (option == "--idle") {
      options.idle = true;
    } else if (option == "--trace") {
      options.trace = true;
    } else if (i + 1 < argc && option == "--runs") {
      options.runs = atoi(argv[++i]);
    } else if (i + 1 < argc && option == "--home") {
      options.home = argv[++i];
    } else if (i + 1 < argc && option == "--home-from") {
      options.home_from = argv[++i];
    } else if (i + 1 < argc && option == "--timeout-ms") {
      options.timeout_ms = atoi(argv[++i]);
    } else if (i + 1 < argc && option == "--list-area") {
      double* a = options.area;
      if (sscanf(argv[++i], "%lf,%lf,%lf,%lf", &a[0], &a[1], &a[2], &a[3]) != 4)
        return Usage(argv[0]);
      options.list_area = true;
    } else if (i + 1 < argc && option == "--click-window") {
      options.click_window = atoi(argv[++i]);
    } else if (i + 1 < argc && option == "--click") {
      double* c = options.click_at;
      if (sscanf(argv[++i], "%lf,%lf", &c[0], &c[1]) != 2) return Usage(argv[0]);
      options.click = true;
    } else {
      return Usage(argv[0]);
    }
  }
  std::vector<Program> programs(1);
  for (; i < argc; ++i) {
    if (strcmp(argv[i], "--") == 0) {
      programs.emplace_back();
    } else if (programs.back().label.empty()) {
      programs.back().label = argv[i];
    } else if (programs.back().argv.empty() && i + 1 < argc &&
               strcmp(argv[i], "--list-area") == 0) {
      double* a = programs.back().area;
      if (sscanf(argv[++i], "%lf,%lf,%lf,%lf", &a[0], &a[1], &a[2], &a[3]) != 4)
        return Usage(argv[0]);
      programs.back().list_area = true;
    } else if (programs.back().argv.empty() && i + 1 < argc && strcmp(argv[i], "--window") == 0) {
      programs.back().window = atoi(argv[++i]);
    } else {
      programs.back().argv.push_back(argv[i]);
    }
  }
  for (const auto& p : programs)
    if (p.argv.empty()) return Usage(argv[0]);
  if (programs.size() > 2 || options.runs < 0) return Usage(argv[0]);
  if (!options.home.empty() && !MakeFolder(options.home, 0755)) {
    perror(options.home.c_str());
    return 1;
  }
  signal(SIGPIPE, SIG_IGN);
  Watcher watcher;
  if (!watcher.Open(options)) return 1;
  for (const auto& p : programs) Print(p, 0, watcher.Run(p));
  for (int round = 1; round <= options.runs; ++round) {
    const bool reversed = round % 2 == 0;
    for (size_t k = 0; k < programs.size(); ++k) {
      const Program& p = programs[reversed ? programs.size() - 1 - k : k];
      Print(p, round, watcher.Run(p));
    }
  }
  return 0;
}
