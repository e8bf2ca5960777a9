// A serving child gets requests with a file's descriptor over its socket and
// answers on it; the parent waits for answers within a deadline and the stop
// byte, and collects the child however it ends. Shell programs play the
// child: `cat >&0` answers every request with its own bytes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TemporaryFolder.h"
#include "platform/ChildProcess.h"
#include "platform/ServingChild.h"
#include "tests/framework/app/Eventually.h"

namespace fs = std::filesystem;
using platform::FindProgram;
using platform::ServingChild;
using platform::ServingSend;
using platform::ServingWait;

namespace {

int64_t In(int64_t ms) {
  return platform::MonotonicMilliseconds() + ms;
}

struct Folder {
  Folder() : path(MakeTemporaryFolder("quorl-serving-")) {}
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  std::string Write(const std::string& name, const std::string& text) const {
    const std::string file = path + "/" + name;
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
  std::string path;
};

// Everything the child says until it closes its end.
std::string ReadToEnd(ServingChild& child) {
  std::string text;
  char c;
  while (child.Receive(&c, 1, In(kWaitLimitMs), nullptr) == ServingWait::kDone) text += c;
  return text;
}

}  // namespace

// Request after request to the same child, each with its file; the answer is
// read exactly, and nothing more is left.
TEST(ServingChild, ServesRequestAfterRequest) {
  Folder folder;
  const std::string file = folder.Write("input", "x");
  ServingChild child;
  ASSERT_EQ(child.Start(FindProgram("sh"), {"-c", "exec cat >&0"}), 0);
  const int pid = child.Pid();
  for (const std::string request : {"first", "second request", "third"}) {
    ASSERT_EQ(child.Send(request.data(), request.size(), file), ServingSend::kSent);
    std::string answer(request.size(), '\0');
    ASSERT_EQ(child.Receive(answer.data(), answer.size(), In(kWaitLimitMs), nullptr),
              ServingWait::kDone);
    EXPECT_EQ(answer, request);
    EXPECT_TRUE(child.Quiet());
    EXPECT_EQ(child.Pid(), pid);
  }
  EXPECT_GT(child.DataMemory(), 0);
  EXPECT_GT(child.PeakMemory(), 0);
  // A file that is no regular file, or none, is not handed over, and the
  // child stays as it was.
  const std::string fifo = folder.path + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {folder.path, folder.path + "/missing", fifo})
    EXPECT_EQ(child.Send("x", 1, path), ServingSend::kNotSent) << path;
  EXPECT_TRUE(child.Quiet());
  // Ended here: killed and collected.
  const platform::ServingEnd end = child.End();
  EXPECT_TRUE(end.killed);
  EXPECT_EQ(end.signal, SIGKILL);
  EXPECT_FALSE(child.IsRunning());
  EXPECT_NE(kill(pid, 0), 0);
}

// The waits end at the deadline, at the stop byte and at the child's end;
// collected, the child tells how it ended, and whatever it started in its
// group goes with it.
TEST(ServingChild, WaitsEndAndHowTheChildEnded) {
  Folder folder;
  const std::string file = folder.Write("input", "x");
  char bytes[16];
  {
    ServingChild child;
    ASSERT_EQ(child.Start(FindProgram("sh"), {"-c", "printf abc >&0; sleep 600 & sleep 600"}), 0);
    EXPECT_EQ(child.Receive(bytes, 3, In(kWaitLimitMs), nullptr), ServingWait::kDone);
    EXPECT_EQ(child.Receive(bytes, 1, In(200), nullptr), ServingWait::kTimedOut);
    const uint8_t stop = 1;
    EXPECT_EQ(child.Receive(bytes, 1, -1, &stop), ServingWait::kStopped);
    EXPECT_EQ(child.End().signal, SIGKILL);
  }
  const struct {
    const char* script;
    bool exited;
    int code;
  } cases[] = {
      {"exit 3", true, 3},
      {"ulimit -c 0; kill -SEGV $$", false, SIGSEGV},
      {"printf ab >&0; exit 0", true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    ServingChild child;
    ASSERT_EQ(child.Start(FindProgram("sh"), {"-c", c.script}), 0);
    EXPECT_EQ(child.Receive(bytes, sizeof bytes, In(kWaitLimitMs), nullptr), ServingWait::kClosed);
    EXPECT_FALSE(child.Quiet());
    const platform::ServingEnd end = child.Collect(In(kWaitLimitMs), nullptr);
    EXPECT_FALSE(end.killed);
    EXPECT_EQ(end.exited, c.exited);
    EXPECT_EQ(c.exited ? end.exit_code : end.signal, c.code);
  }
  // Closed its end but runs on: ended at the deadline of the wait for it.
  ServingChild child;
  ASSERT_EQ(child.Start(FindProgram("sh"), {"-c", "exec 0<&-; sleep 600"}), 0);
  EXPECT_EQ(child.Receive(bytes, 1, In(kWaitLimitMs), nullptr), ServingWait::kClosed);
  const platform::ServingEnd end = child.Collect(In(200), nullptr);
  EXPECT_TRUE(end.timed_out);
  EXPECT_EQ(end.signal, SIGKILL);
}

// The child has its socket, its output and standard error, and nothing else
// of ours: not a file this process holds open.
TEST(ServingChild, TheChildHasOnlyItsSocket) {
  Folder folder;
  const std::string file = folder.Write("input", "the file's bytes");
  const int kept = open(file.c_str(), O_RDONLY);
  ASSERT_GE(kept, 0);
  ServingChild child;
  ASSERT_EQ(child.Start(FindProgram("sh"), {"-c", "ls /proc/self/fd >&0"}), 0);
  EXPECT_EQ(ReadToEnd(child), "0\n1\n2\n3\n") << "3: the listing's own";
  child.Collect(In(kWaitLimitMs), nullptr);
  close(kept);
}

// The child's side: exactly the bytes asked for and exactly one descriptor,
// or a refusal that leaves no descriptor open.
TEST(ServingChild, ARequestHasExactlyOneDescriptor) {
  Folder folder;
  const std::string file = folder.Write("input", "x");
  const auto send = [&](int socket, const std::string& bytes, int descriptors) {
    std::vector<int> fds;
    for (int i = 0; i < descriptors; i++) fds.push_back(open(file.c_str(), O_RDONLY));
    iovec part = {const_cast<char*>(bytes.data()), bytes.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (descriptors > 0) {
      message.msg_control = control;
      message.msg_controllen = CMSG_SPACE(descriptors * sizeof(int));
      cmsghdr* h = CMSG_FIRSTHDR(&message);
      h->cmsg_level = SOL_SOCKET;
      h->cmsg_type = SCM_RIGHTS;
      h->cmsg_len = CMSG_LEN(descriptors * sizeof(int));
      memcpy(CMSG_DATA(h), fds.data(), descriptors * sizeof(int));
    }
    EXPECT_EQ(sendmsg(socket, &message, 0), ssize_t(bytes.size()));
    for (int fd : fds) close(fd);
  };
  const auto open_descriptors = [] {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) count += entry.exists();
    return count;
  };
  const struct {
    const char* name;
    std::vector<std::pair<std::string, int>> parts;  // bytes, descriptors
    bool close_after;
    int result;
  } cases[] = {
      {"whole", {{"abcd", 1}}, false, 1},
      {"in two parts", {{"ab", 1}, {"cd", 0}}, false, 1},
      {"no descriptor", {{"abcd", 0}}, false, -1},
      {"two descriptors", {{"abcd", 2}}, false, -1},
      {"a second in the second part", {{"ab", 1}, {"cd", 1}}, false, -1},
      {"short, then closed", {{"ab", 1}}, true, -1},
      {"closed before a byte", {}, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    for (const auto& [bytes, descriptors] : c.parts) send(pair[0], bytes, descriptors);
    if (c.close_after) close(pair[0]);
    const int before = open_descriptors();
    char got[4];
    int descriptor = -1;
    EXPECT_EQ(platform::ReceiveWithDescriptor(pair[1], got, sizeof got, &descriptor), c.result);
    if (c.result == 1) {
      ASSERT_GE(descriptor, 0);
      EXPECT_EQ(memcmp(got, "abcd", 4), 0);
      EXPECT_EQ(fcntl(descriptor, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
      char first = 0;
      EXPECT_EQ(pread(descriptor, &first, 1, 0), 1);
      EXPECT_EQ(first, 'x');
      close(descriptor);
    } else {
      EXPECT_EQ(descriptor, -1);
      EXPECT_EQ(open_descriptors(), before);
    }
    if (!c.close_after) close(pair[0]);
    close(pair[1]);
  }
}

// The memory a child may take from now on counts from what it holds, within
// the hard limit it set at its start, and can be lowered and raised again
// below that limit.
TEST(ServingChild, MemoryGrowthCountsFromNow) {
  const pid_t child = fork();
  if (child == 0) {
    const auto can_map = [](size_t mib) {
      void* block =
          mmap(nullptr, mib << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (block == MAP_FAILED) return false;
      munmap(block, mib << 20);
      return true;
    };
    if (!platform::LimitOwnMemoryGrowth(int64_t(256) << 20)) _exit(10);
    if (!platform::LimitMemoryGrowthFromNow(int64_t(32) << 20)) _exit(11);
    if (!can_map(16) || can_map(64)) _exit(12);
    // Raised again, and holding 48 MiB: the next 32 count from there.
    if (!platform::LimitMemoryGrowthFromNow(int64_t(64) << 20)) _exit(18);
    void* held =
        mmap(nullptr, size_t(48) << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (held == MAP_FAILED) _exit(13);
    if (!platform::LimitMemoryGrowthFromNow(int64_t(32) << 20)) _exit(14);
    if (!can_map(16) || can_map(64)) _exit(15);
    // Never past the hard limit.
    if (!platform::LimitMemoryGrowthFromNow(int64_t(1) << 30)) _exit(16);
    if (!can_map(128) || can_map(300)) _exit(17);
    _exit(0);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
