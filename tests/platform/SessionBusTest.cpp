#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ChildProcess.h"
#include "platform/SessionBus.h"
#include "tests/platform/ScopedVariable.h"
#include "tests/platform/TemporaryFolder.h"

namespace fs = std::filesystem;

namespace {

struct BusCase {
  const char* name;
  bool address_set;  // DBUS_SESSION_BUS_ADDRESS given
  bool bus_socket;   // a socket at $XDG_RUNTIME_DIR/bus
  bool bus_file;     // a plain file there instead (not a bus)
  bool launcher;     // an executable dbus-launch on PATH
  bool marked;       // expected: the refused address set
};

class SessionBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A bus socket is made inside: its path must fit a socket address, so
    // a long $TMPDIR gives way to /tmp, where the instance sockets' folders
    // are made too.
    std::string folder = MakeTemporaryFolder("quorl_bus_");
    if (!folder.empty() && folder.size() + sizeof "/runtime/bus" > sizeof(sockaddr_un{}.sun_path)) {
      fs::remove_all(folder);
      std::string pattern = "/tmp/quorl_bus_XXXXXX";
      folder = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ASSERT_FALSE(folder.empty());
    root_ = folder;
    fs::create_directories(root_ / "runtime");
    fs::create_directories(root_ / "bin");
  }
  void TearDown() override {
    if (!root_.empty()) fs::remove_all(root_);
  }

  fs::path root_;
};

void MakeSocket(const fs::path& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

TEST_F(SessionBusTest, MarksOnlyWhereNoBusCanBeFoundOrLaunched) {
  const BusCase cases[] = {
      {"nothing", false, false, false, false, true},
      {"address", true, false, false, false, false},
      {"bus socket", false, true, false, false, false},
      {"plain file named bus", false, false, true, false, true},
      {"launcher on PATH", false, false, false, true, false},
  };
  for (const BusCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_ / "runtime");
    fs::remove_all(root_ / "bin");
    fs::create_directories(root_ / "runtime");
    fs::create_directories(root_ / "bin");
    if (c.bus_socket) MakeSocket(root_ / "runtime" / "bus");
    if (c.bus_file) std::ofstream(root_ / "runtime" / "bus") << "x";
    if (c.launcher) {
      const fs::path launcher = root_ / "bin" / "dbus-launch";
      std::ofstream(launcher) << "#!/bin/sh\n";
      fs::permissions(launcher, fs::perms::owner_all);
    }
    const std::string path = "/nonexistent:" + (root_ / "bin").string();
    ScopedVariable address("DBUS_SESSION_BUS_ADDRESS", c.address_set ? "unix:path=/x" : nullptr);
    ScopedVariable runtime("XDG_RUNTIME_DIR", (root_ / "runtime").string());
    ScopedVariable search("PATH", path);
    EXPECT_EQ(platform::MarkSessionBusUnreachable(), c.marked);
    const char* now = getenv("DBUS_SESSION_BUS_ADDRESS");
    if (c.address_set) {
      EXPECT_STREQ(now, "unix:path=/x");
    } else if (c.marked) {
      ASSERT_NE(now, nullptr);
      EXPECT_STREQ(now, "disabled:");
    } else {
      EXPECT_EQ(now, nullptr);
    }
  }
}

// A child sees the environment it would have seen had the program not
// marked the bus: no refused address, everything else as it was.
TEST_F(SessionBusTest, ChildrenDoNotInheritTheRefusedAddress) {
  ScopedVariable address("DBUS_SESSION_BUS_ADDRESS", nullptr);
  ScopedVariable runtime("XDG_RUNTIME_DIR", (root_ / "runtime").string());
  ScopedVariable search("PATH", "/usr/bin:/bin");
  ScopedVariable kept("QUORL_SESSION_BUS_KEPT", "yes");
  if (!platform::FindProgram("dbus-launch").empty()) GTEST_SKIP() << "dbus-launch installed";
  ASSERT_TRUE(platform::MarkSessionBusUnreachable());

  bool saw_kept = false;
  std::vector<char*> environment = platform::ChildEnvironment();
  ASSERT_FALSE(environment.empty());
  EXPECT_EQ(environment.back(), nullptr);
  for (char* entry : environment) {
    if (!entry) continue;
    EXPECT_NE(std::string(entry).rfind("DBUS_SESSION_BUS_ADDRESS=", 0), 0u) << entry;
    if (std::string(entry) == "QUORL_SESSION_BUS_KEPT=yes") saw_kept = true;
  }
  EXPECT_TRUE(saw_kept);

  platform::CapturedProcess child;
  ASSERT_EQ(child.Start(platform::FindProgram("env"), {}), 0);
  std::string output;
  const platform::CapturedRun run = child.Finish(-1, output);
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(output.find("DBUS_SESSION_BUS_ADDRESS"), std::string::npos) << output;
  EXPECT_NE(output.find("QUORL_SESSION_BUS_KEPT=yes"), std::string::npos);

  // An address the user sets afterwards is theirs and reaches children.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/y", 1);
  bool saw_users = false;
  for (char* entry : platform::ChildEnvironment())
    if (entry && std::string(entry) == "DBUS_SESSION_BUS_ADDRESS=unix:path=/y") saw_users = true;
  EXPECT_TRUE(saw_users);
}

// A variable the program set for itself stays out of every child's
// environment, a later one of the same name replaces it there too, and a
// value the user sets afterwards is the user's and reaches children.
TEST_F(SessionBusTest, OwnVariablesStayWithTheProgram) {
  ScopedVariable own("QUORL_OWN_VARIABLE", nullptr);
  ScopedVariable kept("QUORL_OWN_VARIABLE_KEPT", "yes");
  auto child_has = [](const std::string& entry) {
    for (char* one : platform::ChildEnvironment())
      if (one && entry == one) return true;
    return false;
  };
  auto child_has_name = [](const std::string& name) {
    for (char* one : platform::ChildEnvironment())
      if (one && std::string(one).rfind(name + "=", 0) == 0) return true;
    return false;
  };

  ASSERT_TRUE(platform::SetOwnVariable("QUORL_OWN_VARIABLE", "/first"));
  EXPECT_STREQ(getenv("QUORL_OWN_VARIABLE"), "/first");
  EXPECT_FALSE(child_has_name("QUORL_OWN_VARIABLE"));
  EXPECT_TRUE(child_has("QUORL_OWN_VARIABLE_KEPT=yes"));

  ASSERT_TRUE(platform::SetOwnVariable("QUORL_OWN_VARIABLE", "/second"));
  EXPECT_STREQ(getenv("QUORL_OWN_VARIABLE"), "/second");
  EXPECT_FALSE(child_has_name("QUORL_OWN_VARIABLE"));

  // Through a real child: the variable is not in what it was given.
  platform::CapturedProcess child;
  ASSERT_EQ(child.Start(platform::FindProgram("env"), {}), 0);
  std::string output;
  const platform::CapturedRun run = child.Finish(-1, output);
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(output.find("QUORL_OWN_VARIABLE="), std::string::npos) << output;
  EXPECT_NE(output.find("QUORL_OWN_VARIABLE_KEPT=yes"), std::string::npos);

  setenv("QUORL_OWN_VARIABLE", "/users", 1);
  EXPECT_TRUE(child_has("QUORL_OWN_VARIABLE=/users"));
}

}  // namespace
