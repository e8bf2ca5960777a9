#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

#include "platform/SingleInstance.h"
#include "tests/platform/ScopedVariable.h"
#include "tests/platform/TemporaryFolder.h"

namespace fs = std::filesystem;

namespace {

class InstanceFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = TemporaryFolderTemplate("quorl_instance_");
    folder_ = mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string folder_;
};

TEST(InstanceMessage, RoundTripAndRefusals) {
  const std::vector<std::string> paths = {"/home/a", "/tmp/b c", "#settings"};
  const std::string message = platform::BuildInstanceMessage(paths);
  std::vector<std::string> back;
  ASSERT_TRUE(platform::ParseInstanceMessage(message.data(), message.size(), &back));
  EXPECT_EQ(back, paths);

  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string truncated = message.substr(0, message.size() - 1);
  std::string trailing = message + "x";
  std::string bad_magic = message;
  bad_magic[0] = 'X';
  std::string relative = platform::BuildInstanceMessage({"relative/path"});
  std::string with_nul = platform::BuildInstanceMessage({std::string("/a\0b", 4)});
  std::string long_length = message;
  long_length[12] = char(0xff);  // first path's length beyond the message
  std::vector<std::string> many(platform::kMaxInstancePaths + 1, "/x");
  const Case cases[] = {{"truncated", truncated},
                        {"trailing", trailing},
                        {"magic", bad_magic},
                        {"relative", relative},
                        {"nul", with_nul},
                        {"length", long_length},
                        {"too many", platform::BuildInstanceMessage(many)},
                        {"empty", ""}};
  for (const Case& c : cases)
    EXPECT_FALSE(platform::ParseInstanceMessage(c.bytes.data(), c.bytes.size(), &back)) << c.name;
}

// A socket file bound by nobody who listens (a crashed first start), named
// through the folder's descriptor so that a long folder fits.
void BindStaleSocket(const std::string& folder, const std::string& file) {
  const int folder_fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder_fd, 0);
  const std::string name = "/proc/self/fd/" + std::to_string(folder_fd) + "/" + file;
  const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(name.size(), sizeof address.sun_path);
  memcpy(address.sun_path, name.c_str(), name.size());
  EXPECT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(stale);
  close(folder_fd);
}

// In a runtime folder of a usual length and in one far longer than a Unix
// address holds: the first start listens, the second hands its paths on, and
// a stale socket file is replaced.
TEST_F(InstanceFolderTest, FirstListensSecondForwardsStaleIsReplaced) {
  const std::string long_folder =
      folder_ + "/" + std::string(60, 'a') + "/" + std::string(60, 'b') + "/runtime";
  fs::create_directories(long_folder);
  for (const std::string& folder : {folder_, long_folder}) {
    SCOPED_TRACE(folder);
    std::vector<std::string> none;
    int listen_fd = -1;
    std::string socket_path, error;
    ASSERT_EQ(platform::ClaimInstance(folder, "q", none, &listen_fd, &socket_path, &error),
              platform::InstanceRole::kFirst)
        << error;
    EXPECT_EQ(socket_path, folder + "/q.socket");
    EXPECT_TRUE(fs::is_socket(socket_path));
    EXPECT_EQ(fs::status(socket_path).permissions() & fs::perms::others_all, fs::perms::none);

    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::string> received;
    platform::InstanceServer server;
    server.Start(listen_fd, socket_path, [&](const std::vector<std::string>& paths) {
      std::lock_guard<std::mutex> guard(lock);
      received = paths;
      arrived.notify_all();
    });
    int second_fd = -1;
    std::string second_path;
    EXPECT_EQ(
        platform::ClaimInstance(folder, "q", {"/one", "/two"}, &second_fd, &second_path, &error),
        platform::InstanceRole::kForwarded)
        << error;
    {
      // The answer comes after the handler ran.
      std::lock_guard<std::mutex> guard(lock);
      EXPECT_EQ(received, (std::vector<std::string>{"/one", "/two"}));
    }
    server.Stop();
    EXPECT_FALSE(fs::exists(socket_path));

    BindStaleSocket(folder, "q.socket");
    ASSERT_TRUE(fs::exists(socket_path));
    int again = -1;
    EXPECT_EQ(platform::ClaimInstance(folder, "q", none, &again, &socket_path, &error),
              platform::InstanceRole::kFirst)
        << error;
    close(again);
  }
}

// The folders a start may claim its instance in: the runtime folder only
// when it is this user's and closed to the writes of others, the fallback
// quorl-<uid> (in the test's own folder, in place of /tmp) only when it and
// the folder holding it pass the same kind of check. Each case in a folder
// of its own; the cases that need another user's folder run as root only.
TEST_F(InstanceFolderTest, OnlyThisUsersClosedFoldersAreUsed) {
  const std::string uid = std::to_string(getuid());
  const bool root = geteuid() == 0;
  // Made by the case: the runtime folder (or "" for none set) and the base
  // that holds quorl-<uid>, both in `at`.
  struct Made {
    std::string runtime, base;
  };
  auto folder = [](const std::string& path, mode_t mode) {
    fs::create_directories(path);
    chmod(path.c_str(), mode);
    return path;
  };
  // A runtime folder of the mode given and a private base; a private base
  // of the mode given and no runtime folder.
  auto runtime_mode = [&](mode_t mode) {
    return [&folder, mode](const std::string& at) {
      return Made{folder(at + "/run", mode), folder(at + "/base", 0700)};
    };
  };
  auto base_mode = [&](mode_t mode) {
    return [&folder, mode](const std::string& at) { return Made{"", folder(at + "/base", mode)}; };
  };
  struct Case {
    const char* name;
    bool needs_root;
    std::function<Made(const std::string& at)> make;
    bool runtime_used;
    bool fallback_used;
    const char* note;  // a part of the one note expected, or "" for none
  };
  const Case cases[] = {
      {"no runtime folder", false, base_mode(0700), false, true, ""},
      {"own 0700", false, runtime_mode(0700), true, true, ""},
      {"own 0750", false, runtime_mode(0750), true, true, ""},
      {"group may write", false, runtime_mode(0770), false, true,
       "group or others may write to it"},
      {"anyone may write, sticky", false, runtime_mode(01777), false, true,
       "group or others may write to it"},
      {"relative", false,
       [&](const std::string& at) {
         return Made{"run", folder(at + "/base", 0700)};
       },
       false, true, "not an absolute path"},
      {"missing", false,
       [&](const std::string& at) {
         return Made{at + "/none", folder(at + "/base", 0700)};
       },
       false, true, "No such file"},
      {"a file", false,
       [&](const std::string& at) {
         std::ofstream(at + "/file") << "x";
         return Made{at + "/file", folder(at + "/base", 0700)};
       },
       false, true, "not a folder"},
      // Root makes one; to anyone else the root folder is another user's.
      {"another user's", false,
       [&](const std::string& at) {
         Made made = runtime_mode(0700)(at);
         if (root)
           EXPECT_EQ(chown(made.runtime.c_str(), 65534, 65534), 0);
         else
           made.runtime = "/";
         return made;
       },
       false, true, "belongs to another user"},
      {"base anyone may write, sticky", false, base_mode(01777), false, true, ""},
      {"base anyone may write, not sticky", false, base_mode(0777), false, false, "not sticky"},
      {"base another user's", true,
       [&](const std::string& at) {
         const std::string base = folder(at + "/base", 0700);
         EXPECT_EQ(chown(base.c_str(), 65534, 65534), 0);
         return Made{"", base};
       },
       false, false, "belongs to another user"},
      {"base missing", false,
       [&](const std::string& at) {
         return Made{"", at + "/none"};
       },
       false, false, "No such file"},
      {"fallback open to others", false,
       [&](const std::string& at) {
         const std::string base = folder(at + "/base", 0700);
         folder(base + "/quorl-" + uid, 0755);
         return Made{"", base};
       },
       false, false, "open to others"},
      {"fallback a link to a folder of ours", false,
       [&](const std::string& at) {
         const std::string base = folder(at + "/base", 0700);
         fs::create_directory_symlink(folder(at + "/elsewhere", 0700), base + "/quorl-" + uid);
         return Made{"", base};
       },
       false, false, "not a folder"},
      {"fallback another user's", true,
       [&](const std::string& at) {
         const std::string base = folder(at + "/base", 0700);
         const std::string fallback = folder(base + "/quorl-" + uid, 0700);
         EXPECT_EQ(chown(fallback.c_str(), 65534, 65534), 0);
         return Made{"", base};
       },
       false, false, "another user"},
  };
  int number = 0;
  std::string skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && !root) {
      skipped += std::string(skipped.empty() ? "" : "; ") + c.name + ": a folder of another " +
                 "user in a folder of ours is made as root";
      continue;
    }
    const std::string at = folder(folder_ + "/" + std::to_string(number++), 0700);
    const Made made = c.make(at);
    ScopedVariable runtime("XDG_RUNTIME_DIR",
                           made.runtime.empty() ? nullptr : made.runtime.c_str());
    ScopedVariable base("QUORL_TEST_FALLBACK_BASE", made.base);
    std::vector<std::string> notes, folders;
    std::string found;
    if (platform::RuntimeInstanceFolder(&found, &notes)) folders.push_back(found);
    if (platform::FallbackInstanceFolder(&found, &notes)) folders.push_back(found);
    std::vector<std::string> expected;
    if (c.runtime_used) expected.push_back(made.runtime);
    const std::string fallback = made.base + "/quorl-" + uid;
    if (c.fallback_used) expected.push_back(fallback);
    EXPECT_EQ(folders, expected);
    if (*c.note) {
      ASSERT_EQ(notes.size(), 1u);
      EXPECT_NE(notes[0].find(c.note), std::string::npos) << notes[0];
    } else {
      EXPECT_TRUE(notes.empty()) << notes[0];
    }
    if (c.fallback_used) {
      // Made private, as a new one is.
      struct stat info;
      ASSERT_EQ(lstat(fallback.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 077, 0u);
      EXPECT_EQ(info.st_uid, getuid());
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// Nothing at the socket's name but a socket is ever removed: a folder, a
// file or a link there keeps the socket from being made in the runtime
// folder, and the start claims the fallback instead; where the same stands
// in the fallback too, it goes on with neither.
TEST_F(InstanceFolderTest, NothingButASocketIsReplacedAndTheFallbackServes) {
  const std::string uid = std::to_string(getuid());
  struct Case {
    const char* name;
    std::function<void(const std::string& at)> put;
  };
  const Case cases[] = {
      {"folder",
       [](const std::string& at) {
         fs::create_directories(at);
         std::ofstream(at + "/kept") << "kept";
       }},
      {"file", [](const std::string& at) { std::ofstream(at) << "kept"; }},
      {"link", [](const std::string& at) { fs::create_symlink("/nonexistent/kept", at); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string runtime = folder_ + "/run-" + c.name, base = folder_ + "/base-" + c.name;
    fs::create_directories(runtime);
    fs::create_directories(base);
    ScopedVariable runtime_variable("XDG_RUNTIME_DIR", runtime);
    ScopedVariable base_variable("QUORL_TEST_FALLBACK_BASE", base);
    const std::string in_runtime = runtime + "/q.socket";
    const std::string fallback = base + "/quorl-" + uid;
    c.put(in_runtime);
    const auto kind = fs::symlink_status(in_runtime).type();

    std::vector<std::string> notes;
    int listen_fd = -1;
    std::string socket_path;
    ASSERT_EQ(platform::ClaimUserInstance("q", {}, &listen_fd, &socket_path, &notes),
              platform::InstanceRole::kFirst);
    EXPECT_EQ(socket_path, fallback + "/q.socket");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("cannot listen on " + in_runtime), std::string::npos) << notes[0];
    close(listen_fd);
    fs::remove(socket_path);

    c.put(fallback + "/q.socket");
    notes.clear();
    int none = -1;
    EXPECT_EQ(platform::ClaimUserInstance("q", {}, &none, &socket_path, &notes),
              platform::InstanceRole::kUnavailable);
    EXPECT_EQ(none, -1);
    EXPECT_EQ(notes.size(), 2u);
    for (const std::string& at : {in_runtime, fallback + "/q.socket"}) {
      EXPECT_EQ(fs::symlink_status(at).type(), kind) << at;
      if (kind == fs::file_type::directory) {
        EXPECT_TRUE(fs::exists(at + "/kept")) << at;
      }
    }
  }
}

// A server that stops removes its own socket, and not one another start
// bound at the same name after its own was removed by hand.
TEST_F(InstanceFolderTest, AServerRemovesOnlyItsOwnSocket) {
  int listen_fd = -1;
  std::string socket_path, error;
  ASSERT_EQ(platform::ClaimInstance(folder_, "q", {}, &listen_fd, &socket_path, &error),
            platform::InstanceRole::kFirst)
      << error;
  platform::InstanceServer server;
  server.Start(listen_fd, socket_path, [](const std::vector<std::string>&) {});
  ASSERT_TRUE(fs::remove(socket_path));
  BindStaleSocket(folder_, "q.socket");
  server.Stop();
  EXPECT_TRUE(fs::is_socket(socket_path));
}

namespace {

constexpr uid_t kOtherUid = 65534;

// In a forked child: takes the other user's uid and gid for good.
bool BecomeOtherUser() {
  return setgroups(0, nullptr) == 0 && setresgid(kOtherUid, kOtherUid, kOtherUid) == 0 &&
         setresuid(kOtherUid, kOtherUid, kOtherUid) == 0;
}

}  // namespace

// Paths go to a listener of this user's only: a start that finds another
// user's process listening at the socket's name sends it nothing, and the
// listener refuses a start of another user. Both need a second user: as
// root, a child takes one.
TEST_F(InstanceFolderTest, PathsPassBetweenProcessesOfOneUserOnly) {
  if (geteuid() != 0) GTEST_SKIP() << "a process of another user needs root to start";
  {
    SCOPED_TRACE("another user's listener");
    int ready[2], received[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(received), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Bound as root, listening as the other user: the kernel keeps the
      // user that listened.
      const int folder_fd = open(folder_.c_str(), O_PATH | O_DIRECTORY);
      const std::string name = "/proc/self/fd/" + std::to_string(folder_fd) + "/q.socket";
      const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      memcpy(address.sun_path, name.c_str(), std::min(name.size(), sizeof address.sun_path - 1));
      if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          !BecomeOtherUser() || listen(listener, 4) != 0)
        _exit(1);
      (void)!write(ready[1], "r", 1);
      // Everything the connection brings until it closes.
      const int peer = accept(listener, nullptr, nullptr);
      uint32_t bytes = 0;
      char buffer[256];
      for (ssize_t n; peer >= 0 && (n = read(peer, buffer, sizeof buffer)) > 0;) bytes += n;
      (void)!write(received[1], &bytes, sizeof bytes);
      _exit(peer >= 0 ? 0 : 2);
    }
    close(ready[1]);
    close(received[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the other user's listener did not start";
    int listen_fd = -1;
    std::string socket_path, error;
    EXPECT_EQ(
        platform::ClaimInstance(folder_, "q", {"/home/private"}, &listen_fd, &socket_path, &error),
        platform::InstanceRole::kOtherUser);
    EXPECT_NE(error.find("user 65534"), std::string::npos) << error;
    // The child tells once the connection closed; one that never came
    // leaves it waiting.
    pollfd told{received[0], POLLIN, 0};
    uint32_t bytes = 1;
    if (poll(&told, 1, 60000) == 1)
      EXPECT_EQ(read(received[0], &bytes, sizeof bytes), ssize_t(sizeof bytes));
    else
      kill(child, SIGKILL);
    EXPECT_EQ(bytes, 0u);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {ready[0], received[0]}) close(fd);
    fs::remove(folder_ + "/q.socket");
  }
  {
    SCOPED_TRACE("a start of another user");
    int listen_fd = -1;
    std::string socket_path, error;
    ASSERT_EQ(platform::ClaimInstance(folder_, "q", {}, &listen_fd, &socket_path, &error),
              platform::InstanceRole::kFirst)
        << error;
    // Only the listener's check stands between them.
    chmod(folder_.c_str(), 0711);
    chmod(socket_path.c_str(), 0666);
    // Connected before the listener serves: the connection waits for it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int folder_fd = open(folder_.c_str(), O_PATH | O_DIRECTORY);
      // The descriptor's path stays readable to the process as the user it
      // becomes.
      if (!BecomeOtherUser() || prctl(PR_SET_DUMPABLE, 1) != 0) _exit(1);
      const std::string name = "/proc/self/fd/" + std::to_string(folder_fd) + "/q.socket";
      const int client = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      memcpy(address.sun_path, name.c_str(), std::min(name.size(), sizeof address.sun_path - 1));
      if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(2);
      const std::string message = platform::BuildInstanceMessage({"/etc"});
      // The listener may have answered and closed before the message went.
      (void)!send(client, message.data(), message.size(), MSG_NOSIGNAL);
      char answer = 0;
      if (read(client, &answer, 1) != 1) _exit(3);
      _exit(answer == platform::kInstanceAcknowledged ? 4 : 0);
    }
    std::atomic<bool> handled{false};
    platform::InstanceServer server;
    server.Start(listen_fd, socket_path, [&](const std::vector<std::string>&) { handled = true; });
    int status = 0;
    waitpid(child, &status, 0);
    server.Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(handled);
  }
}

// One instance a display: the screens of a display are one, other displays
// (and a Wayland display beside an X one) are others, and every name is a
// plain file name short enough for a socket path.
TEST(InstanceName, OnePerDisplay) {
  struct Case {
    const char* x;
    const char* wayland;
    const char* name;
  };
  const Case cases[] = {
      {nullptr, nullptr, "quorl"},
      {":0", nullptr, "quorl-x-3A0"},
      {":0.0", nullptr, "quorl-x-3A0"},
      {":1", nullptr, "quorl-x-3A1"},
      {"localhost:10.0", nullptr, "quorl-xlocalhost-3A10"},
      {":0", "wayland-0", "quorl-x-3A0-wwayland-2D0"},
      {"", "wayland-1", "quorl-wwayland-2D1"},
      {"../../etc/x:0", nullptr, "quorl-x..-2F..-2Fetc-2Fx-3A0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::InstanceName(c.x, c.wayland), c.name) << (c.x ? c.x : "(none)");
  const std::string long_name =
      platform::InstanceName(std::string(200, 'h').append(":3").c_str(), nullptr);
  EXPECT_LE(long_name.size(), 32u);
  EXPECT_EQ(long_name.find('/'), std::string::npos);
  EXPECT_NE(long_name, platform::InstanceName(std::string(200, 'h').append(":4").c_str(), nullptr));
}

}  // namespace
