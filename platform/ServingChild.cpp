/*
 * Runs both ends of a request-and-answer link between a parent and a long-lived child. Start makes
 * the socket pair and spawns the child; requests then go out through Send with one file
 * descriptor, and answers come back through Receive. End and Collect both finish in Reap, which
 * collects the process and closes the kept descriptors, so pid_ stays valid until then and Start
 * can be used again. In the child, ReceiveWithDescriptor and SendWhole mirror those calls, while a
 * watcher thread and a data limit bound its life and memory.
 */
#include "platform/ServingChild.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/ChildProcess.h"
#include "platform/PlatformThread.h"
#include "platform/detail/Spawning.h"

namespace platform {

// Defined here, beside its public declaration: the library's other callers
// reach it through the private header of the children's shared parts.
int64_t MonotonicMilliseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

namespace {

bool StopRaised(const uint8_t* stop) {
  return stop && __atomic_load_n(stop, __ATOMIC_ACQUIRE) != 0;
}

// A descriptor of at least 3, closed on exec: the child's end is moved to
// descriptor 0 by a real dup2, which clears that flag only on the copy.
int AboveStandardDescriptors(int fd) {
  if (fd < 0 || fd > 2) return fd;
  // socketpair can hand out 0 to 2 when the caller's own are closed. The old number is closed even
  // if this fails, so a negative result leaves nothing open.
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return moved;
}

}  // namespace

ServingChild::~ServingChild() {
  if (pid_ > 0) End();
}

int ServingChild::Start(const std::string& program, const std::vector<std::string>& args) {
  if (pid_ > 0) return EBUSY;
  if (program.empty()) return ENOENT;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return errno;
  const int own = AboveStandardDescriptors(fds[0]);
  const int theirs = AboveStandardDescriptors(fds[1]);
  if (own < 0 || theirs < 0) {
    if (own >= 0) close(own);
    if (theirs >= 0) close(theirs);
    return EMFILE;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Actions run in the order added: this must come before the close from 3 up, which also closes
  // `theirs` in the child.
  posix_spawn_file_actions_adddup2(&actions, theirs, kServingSocket);
  // Nothing else of the caller's reaches a child that reads outside bytes.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = -1;
  const int rc = SpawnGroupLeader(program, args, &actions, &pid);
  // With this copy left open, the parent would hold the child's end itself, and Receive would not
  // see the stream end when the child exits.
  close(theirs);
  if (rc != 0) {
    close(own);
    return rc;
  }
  pid_ = pid;
  socket_ = own;
  pidfd_ = int(syscall(SYS_pidfd_open, pid, 0));
  return 0;
}

ServingSend ServingChild::Send(const void* bytes, size_t size, const std::string& path) {
  if (pid_ <= 0) return ServingSend::kChildGone;
  const int file = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (file < 0) return ServingSend::kNotSent;
  struct stat st;
  if (fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(file);
    return ServingSend::kNotSent;
  }
  iovec part = {const_cast<void*>(bytes), size};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  memcpy(CMSG_DATA(header), &file, sizeof file);
  // The child read its last request whole and has answered it: a request
  // finds the socket empty, or the child is not the one it should be.
  ssize_t sent;
  do {
    sent = sendmsg(socket_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (sent < 0 && errno == EINTR);
  // The message in flight holds its own reference to the file, so closing here takes nothing from
  // the child.
  close(file);
  // A short send counts as gone too: part of a request is already in the stream, and a new one
  // could not be told from its rest.
  return sent == ssize_t(size) ? ServingSend::kSent : ServingSend::kChildGone;
}

ServingWait ServingChild::Receive(void* bytes, size_t size, int64_t deadline, const uint8_t* stop) {
  size_t got = 0;
  while (got < size) {
    // Checked before every read, the stop byte first: an expired deadline ends the wait even when
    // bytes are ready. After anything but kDone, part of an answer may already be taken from the
    // stream.
    if (StopRaised(stop)) return ServingWait::kStopped;
    if (Expired(deadline)) return ServingWait::kTimedOut;
    pollfd p = {socket_, POLLIN, 0};
    const int ready = poll(&p, 1, PollWait(deadline, kServingStopPollMs));
    if (ready < 0 && errno != EINTR) return ServingWait::kClosed;
    if (ready <= 0) continue;
    const ssize_t n = recv(socket_, static_cast<char*>(bytes) + got, size - got, MSG_DONTWAIT);
    if (n > 0) {
      got += size_t(n);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      return ServingWait::kClosed;
    }
  }
  return ServingWait::kDone;
}

bool ServingChild::Quiet() {
  if (pid_ <= 0) return false;
  pollfd p = {socket_, POLLIN, 0};
  // poll reports a hang-up or error even when only POLLIN is asked for, so 0 rules out waiting
  // bytes and a closed end alike.
  return poll(&p, 1, 0) == 0;
}

int64_t ServingChild::DataMemory() const {
  if (pid_ <= 0) return -1;
  const std::string status = "/proc/" + std::to_string(pid_) + "/status";
  return ProcessStatusBytes(status.c_str(), "VmData");
}

int64_t ServingChild::PeakMemory() const {
  if (pid_ <= 0) return -1;
  const std::string status = "/proc/" + std::to_string(pid_) + "/status";
  return ProcessStatusBytes(status.c_str(), "VmHWM");
}

ServingEnd ServingChild::End() {
  if (pid_ <= 0) return ServingEnd();
  // The child is not collected before this, so its number and its group's
  // are still its own.
  kill(-pid_, SIGKILL);
  // Repeated for the child by its own number, should the group signal not reach it.
  kill(pid_, SIGKILL);
  return Reap(true);
}

ServingEnd ServingChild::Collect(int64_t deadline, const uint8_t* stop) {
  if (pid_ <= 0) return ServingEnd();
  const ChildEndWait wait = AwaitChildEnd(pid_, pidfd_, deadline, stop, kServingStopPollMs);
  switch (wait) {
    case ChildEndWait::kEnded:
      // Whatever it left running in its group ends with it.
      kill(-pid_, SIGKILL);
      return Reap(false);
    case ChildEndWait::kGone:
      break;
    case ChildEndWait::kTimedOut:
    case ChildEndWait::kStopped: {
      const bool stopped = wait == ChildEndWait::kStopped;
      // End answers with a fresh result marked as killed; why the wait ended is added to it
      // afterwards.
      ServingEnd end = End();
      end.stopped = stopped;
      end.timed_out = !stopped;
      return end;
    }
  }
  return Reap(false);
}

ServingEnd ServingChild::Reap(bool killed) {
  ServingEnd end;
  end.killed = killed;
  int status = 0;
  rusage usage{};
  pid_t done;
  while ((done = wait4(pid_, &status, 0, &usage)) < 0 && errno == EINTR) {
  }
  // When wait4 finds no such child, the result keeps its defaults (exit_code -1, signal 0), but
  // the descriptors are still let go below.
  if (done == pid_) {
    end.peak_bytes = int64_t(usage.ru_maxrss) * 1024;
    DecodeWaitStatus(status, &end.exited, &end.exit_code, &end.signal);
  }
  if (socket_ >= 0) close(socket_);
  if (pidfd_ >= 0) close(pidfd_);
  socket_ = pidfd_ = pid_ = -1;
  return end;
}

int ReceiveWithDescriptor(int socket, void* bytes, size_t size, int* descriptor) {
  *descriptor = -1;
  int found = -1;
  bool extra = false;
  size_t got = 0;
  while (got < size) {
    iovec part = {static_cast<char*>(bytes) + got, size - got};
    // Room for more than one, so that a second is seen (and closed).
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0 && message.msg_controllen > 0) {
      for (cmsghdr* h = CMSG_FIRSTHDR(&message); h; h = CMSG_NXTHDR(&message, h)) {
        if (h->cmsg_level != SOL_SOCKET || h->cmsg_type != SCM_RIGHTS) continue;
        // cmsg_len counts the header too: with a 16-byte header, 20 means one descriptor and 24
        // means two.
        const size_t count = (h->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; i++) {
          int fd;
          memcpy(&fd, CMSG_DATA(h) + i * sizeof(int), sizeof fd);
          // Only a descriptor that comes with the first bytes is kept; a second or later one is
          // closed and fails the request.
          if (found < 0 && got == 0) {
            found = fd;
          } else {
            close(fd);
            extra = true;
          }
        }
      }
    }
    // Tested after the descriptors were picked up, so that one taken from a cut-short control
    // message is closed here too.
    if (n <= 0 || (message.msg_flags & MSG_CTRUNC)) {
      if (found >= 0) close(found);
      return n == 0 && got == 0 && !extra ? 0 : -1;
    }
    got += size_t(n);
  }
  if (found < 0 || extra) {
    if (found >= 0) close(found);
    return -1;
  }
  *descriptor = found;
  return 1;
}

bool SendWhole(int socket, const void* bytes, size_t size) {
  size_t sent = 0;
  while (sent < size) {
    const ssize_t n =
        send(socket, static_cast<const char*>(bytes) + sent, size - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += size_t(n);
  }
  return true;
}

bool EndWhenPeerCloses(int socket) {
  try {
    std::thread([socket] {
      PlatformSetThreadName("peer_watch");
      for (;;) {
        // Only the end of the stream is asked for: the requests themselves
        // are the main thread's to read.
        pollfd p = {socket, POLLRDHUP, 0};
        // _exit skips exit handlers and static destructors, which would otherwise run while the
        // main thread may still be using what they tear down.
        if (poll(&p, 1, -1) < 0 && errno != EINTR) _exit(0);
        if (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) _exit(0);
      }
    }).detach();
  } catch (...) {
    return false;
  }
  return true;
}

bool LimitMemoryGrowthFromNow(int64_t bytes) {
  const int64_t held = OwnDataMemory();
  rlimit data;
  if (held < 0 || bytes < 0 || getrlimit(RLIMIT_DATA, &data) != 0) return false;
  // Holding 50 MiB with `bytes` at 200 MiB gives a soft limit of 250 MiB, or 220 MiB if the hard
  // limit is 220, since setrlimit refuses a soft limit above the hard one.
  const rlim_t wanted = rlim_t(held + bytes);
  data.rlim_cur = data.rlim_max == RLIM_INFINITY || wanted < data.rlim_max ? wanted : data.rlim_max;
  return setrlimit(RLIMIT_DATA, &data) == 0;
}

}  // namespace platform
