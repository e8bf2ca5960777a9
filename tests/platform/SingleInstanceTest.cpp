#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/SingleInstance.h"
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

TEST_F(InstanceFolderTest, FallbackFolderMustBeOurs) {
  // Without a runtime folder the fallback below /tmp is made private.
  const char* saved = getenv("XDG_RUNTIME_DIR");
  std::string keep = saved ? saved : "";
  unsetenv("XDG_RUNTIME_DIR");
  std::string folder, error;
  const bool ok = platform::InstanceFolder(&folder, &error);
  if (saved) setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(folder, "/tmp/quorl-" + std::to_string(getuid()));
  struct stat info;
  ASSERT_EQ(lstat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 077, 0u);
  EXPECT_EQ(info.st_uid, getuid());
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
  const std::string long_name = platform::InstanceName(std::string(200, 'h').append(":3").c_str(),
                                                       nullptr);
  EXPECT_LE(long_name.size(), 32u);
  EXPECT_EQ(long_name.find('/'), std::string::npos);
  EXPECT_NE(long_name, platform::InstanceName(std::string(200, 'h').append(":4").c_str(), nullptr));
}

}  // namespace
