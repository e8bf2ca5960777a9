#include "platform/SingleInstance.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/PlatformThread.h"

namespace platform {

namespace {

// The answer to a peer that is refused or sent nonsense.
constexpr char kInstanceRefused = 'R';
// How long the listener waits for a connected peer's message.
constexpr int kPeerMessageWaitMs = 5000;

void PutLength(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; i++) out.push_back(char((value >> (8 * i)) & 0xFF));
}

uint32_t GetLength(const uint8_t* at) {
  return uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) |
         (uint32_t(at[3]) << 24);
}

bool FillAddress(const std::string& path, sockaddr_un* address) {
  memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof address->sun_path) return false;
  memcpy(address->sun_path, path.c_str(), path.size());
  return true;
}

// The address of the socket `file` in `folder`. A Unix address holds a path
// of at most 107 bytes, and runtime folders can be longer: the socket in
// such a folder is named through a descriptor of the folder, as
// /proc/self/fd/N/file, which the kernel resolves to the same file for bind
// and connect alike. The descriptor lives as long as the address.
class SocketAddress {
 public:
  SocketAddress() = default;
  SocketAddress(const SocketAddress&) = delete;
  SocketAddress& operator=(const SocketAddress&) = delete;
  ~SocketAddress() {
    if (folder_fd_ >= 0) close(folder_fd_);
  }

  bool Fill(const std::string& folder, const std::string& file, std::string* error) {
    if (FillAddress(folder + "/" + file, &address_)) return true;
    folder_fd_ = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd_ < 0) {
      *error = "cannot open " + folder + ": " + strerror(errno);
      return false;
    }
    if (FillAddress("/proc/self/fd/" + std::to_string(folder_fd_) + "/" + file, &address_))
      return true;
    *error = "socket name too long: " + file;
    return false;
  }

  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address_); }
  static socklen_t size() { return sizeof(sockaddr_un); }

 private:
  sockaddr_un address_{};
  int folder_fd_ = -1;
};

// Reads exactly `size` bytes unless the peer closes or stays silent for
// `wait_ms`.
bool ReadAll(int fd, void* data, size_t size, int wait_ms) {
  auto* at = static_cast<uint8_t*>(data);
  while (size > 0) {
    pollfd ready{fd, POLLIN, 0};
    const int polled = poll(&ready, 1, wait_ms);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
    const ssize_t n = recv(fd, at, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= size_t(n);
  }
  return true;
}

bool WriteAll(int fd, const void* data, size_t size) {
  auto* at = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = send(fd, at, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= size_t(n);
  }
  return true;
}

// One whole message from a connected peer: the header first, so nothing
// beyond the announced (and bounded) length is ever read.
bool ReceiveMessage(int fd, std::vector<std::string>* paths) {
  uint8_t header[8];
  if (!ReadAll(fd, header, sizeof header, kPeerMessageWaitMs)) return false;
  if (memcmp(header, kInstanceMagic, 4) != 0) return false;
  const uint32_t body = GetLength(header + 4);
  if (body > kMaxInstanceMessage - sizeof header) return false;
  std::string message(reinterpret_cast<const char*>(header), sizeof header);
  message.resize(sizeof header + body);
  if (body > 0 && !ReadAll(fd, message.data() + sizeof header, body, kPeerMessageWaitMs))
    return false;
  return ParseInstanceMessage(message.data(), message.size(), paths);
}

}  // namespace

namespace {

// Letters, digits, '.' and '_' as they are; every other byte as "-XX".
std::string EscapedForName(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
        c == '_') {
      out += char(c);
    } else {
      out += '-';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// How long the escaped display names may grow: the socket's name must fit in
// a Unix address (108 bytes) after the descriptor's path that stands for a
// long runtime folder.
constexpr size_t kMostNameBytes = 48;
// The 64-bit FNV-1a hash's starting value and prime.
constexpr uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

}  // namespace

std::string InstanceName(const char* x_display, const char* wayland_display) {
  std::string key;
  if (x_display && *x_display) {
    std::string display = x_display;
    // "host:number.screen": the screens of one display are one session.
    const size_t colon = display.rfind(':');
    const size_t dot = colon == std::string::npos ? colon : display.find('.', colon);
    if (dot != std::string::npos) display.resize(dot);
    key += "-x" + EscapedForName(display);
  }
  if (wayland_display && *wayland_display) key += "-w" + EscapedForName(wayland_display);
  if (key.size() > kMostNameBytes) {
    // A long name stands as its hash, still one per display.
    uint64_t hash = kFnvOffsetBasis;
    for (unsigned char c : key) hash = (hash ^ c) * kFnvPrime;
    char text[24];
    snprintf(text, sizeof text, "-h%016llx", static_cast<unsigned long long>(hash));
    key = text;
  }
  return "quorl" + key;
}

// Others who may write to the runtime folder could put a listener of theirs
// at the socket's name, or remove ours.
bool RuntimeInstanceFolder(std::string* folder, std::vector<std::string>* notes) {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  const std::string path = runtime;
  struct stat info;
  std::string refused;
  if (path[0] != '/')
    refused = "it is not an absolute path";
  else if (stat(path.c_str(), &info) != 0)
    refused = strerror(errno);
  else if (!S_ISDIR(info.st_mode))
    refused = "it is not a folder";
  else if (info.st_uid != getuid())
    refused = "it belongs to another user";
  else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    refused = "group or others may write to it";
  if (!refused.empty()) {
    notes->push_back("the runtime folder " + path + " is not used: " + refused);
    return false;
  }
  *folder = path;
  return true;
}

namespace {

// The folder quorl-<uid> lives in: /tmp, or the one a test names. Where
// others may write to it, only the sticky bit keeps them from renaming
// quorl-<uid> away and putting a folder of theirs in its place.
bool FallbackBase(std::string* base, std::vector<std::string>* notes) {
  const char* named = getenv("QUORL_TEST_FALLBACK_BASE");
  *base = named && *named ? named : "/tmp";
  struct stat info;
  std::string refused;
  if ((*base)[0] != '/')
    refused = "it is not an absolute path";
  else if (stat(base->c_str(), &info) != 0)
    refused = strerror(errno);
  else if (!S_ISDIR(info.st_mode))
    refused = "it is not a folder";
  else if (info.st_uid != getuid() && info.st_uid != 0)
    refused = "it belongs to another user";
  else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !(info.st_mode & S_ISVTX))
    refused = "others may write to it and it is not sticky";
  if (refused.empty()) return true;
  notes->push_back("the folder " + *base + " is not used: " + refused);
  return false;
}

}  // namespace

bool FallbackInstanceFolder(std::string* folder, std::vector<std::string>* notes) {
  std::string base;
  if (!FallbackBase(&base, notes)) return false;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string path =
      (base == "/" ? std::string() : base) + "/quorl-" + std::to_string(getuid());
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    notes->push_back("cannot create " + path + ": " + strerror(errno));
    return false;
  }
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    notes->push_back(path + " is not a folder");
    return false;
  }
  if (info.st_uid != getuid() || (info.st_mode & 077) != 0) {
    notes->push_back(path + " belongs to another user or is open to others");
    return false;
  }
  *folder = path;
  return true;
}

std::string BuildInstanceMessage(const std::vector<std::string>& paths) {
  std::string body;
  PutLength(body, uint32_t(paths.size()));
  for (const std::string& path : paths) {
    PutLength(body, uint32_t(path.size()));
    body += path;
  }
  std::string message(kInstanceMagic, 4);
  PutLength(message, uint32_t(body.size()));
  return message + body;
}

bool ParseInstanceMessage(const void* data, size_t size, std::vector<std::string>* paths) {
  const auto* at = static_cast<const uint8_t*>(data);
  if (size < 12 || size > kMaxInstanceMessage || memcmp(at, kInstanceMagic, 4) != 0) return false;
  if (GetLength(at + 4) != size - 8) return false;
  const uint32_t count = GetLength(at + 8);
  if (count > kMaxInstancePaths) return false;
  size_t position = 12;
  std::vector<std::string> found;
  for (uint32_t i = 0; i < count; i++) {
    if (size - position < 4) return false;
    const uint32_t length = GetLength(at + position);
    position += 4;
    if (length > size - position) return false;
    std::string path(reinterpret_cast<const char*>(at + position), length);
    position += length;
    // Paths are absolute names, or the name of one of the program's own
    // locations ('#' first: the settings, the drives); a NUL would cut them
    // short later.
    if (path.empty() || (path[0] != '/' && path[0] != '#') || path.find('\0') != std::string::npos)
      return false;
    found.push_back(std::move(path));
  }
  if (position != size) return false;
  *paths = std::move(found);
  return true;
}

InstanceServer::~InstanceServer() {
  Stop();
}

void InstanceServer::Start(int listen_fd, const std::string& socket_path, Handler handler) {
  listen_fd_ = listen_fd;
  socket_path_ = socket_path;
  struct stat info;
  if (lstat(socket_path.c_str(), &info) == 0) {
    socket_device_ = info.st_dev;
    socket_inode_ = info.st_ino;
  }
  handler_ = std::move(handler);
  if (pipe2(wake_fds_, O_CLOEXEC) != 0) wake_fds_[0] = wake_fds_[1] = -1;
  thread_ = std::thread([this] {
    PlatformSetThreadName("instance");
    Serve();
  });
}

void InstanceServer::Stop() {
  if (thread_.joinable()) {
    if (wake_fds_[1] >= 0) {
      const char byte = 0;
      while (write(wake_fds_[1], &byte, 1) < 0 && errno == EINTR) {
      }
    }
    thread_.join();
  }
  for (int& fd : wake_fds_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  if (listen_fd_ >= 0) {
    // Another start may have bound a socket of its own at the name since
    // (after ours was removed by hand): that one stays. Compared while ours
    // is still open, so its inode cannot have been freed and given to the
    // other one.
    struct stat info;
    if (lstat(socket_path_.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) &&
        info.st_dev == socket_device_ && info.st_ino == socket_inode_)
      unlink(socket_path_.c_str());
    close(listen_fd_);
    listen_fd_ = -1;
  }
}

void InstanceServer::Serve() {
  for (;;) {
    pollfd ready[2] = {{listen_fd_, POLLIN, 0}, {wake_fds_[0], POLLIN, 0}};
    const int polled = poll(ready, wake_fds_[0] >= 0 ? 2 : 1, -1);
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0 || (ready[1].revents & POLLIN)) return;
    if (!(ready[0].revents & POLLIN)) continue;
    const int peer = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) continue;
    ucred credentials{};
    socklen_t length = sizeof credentials;
    std::vector<std::string> paths;
    bool accepted = getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
                    credentials.uid == getuid() && ReceiveMessage(peer, &paths);
    if (accepted && handler_) handler_(paths);
    const char answer = accepted ? kInstanceAcknowledged : kInstanceRefused;
    WriteAll(peer, &answer, 1);
    close(peer);
  }
}

InstanceRole ClaimInstance(const std::string& folder, const char* name,
                           const std::vector<std::string>& paths, int* listen_fd,
                           std::string* socket_path, std::string* error) {
  const std::string base = folder + "/" + name;
  const std::string socket_file = std::string(name) + ".socket";
  *socket_path = folder + "/" + socket_file;
  const std::string lock_path = base + ".lock";
  const int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock < 0) {
    *error = "cannot open " + lock_path + ": " + strerror(errno);
    return InstanceRole::kUnavailable;
  }
  while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {
  }
  SocketAddress address;
  InstanceRole role = InstanceRole::kUnavailable;
  if (!address.Fill(folder, socket_file, error)) {
    close(lock);
    return role;
  }
  const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (client >= 0 && connect(client, address.get(), address.size()) == 0) {
    // The listener's user, as the kernel took it when it listened: the
    // paths go to a process of this user's only.
    ucred credentials{};
    socklen_t length = sizeof credentials;
    const std::string message = BuildInstanceMessage(paths);
    char answer = 0;
    if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
      *error = "cannot tell whose process listens on " + *socket_path + ": " + strerror(errno);
    } else if (credentials.uid != getuid()) {
      *error = "a process of user " + std::to_string(credentials.uid) + " listens on " +
               *socket_path + ": nothing was handed to it";
      role = InstanceRole::kOtherUser;
    } else if (message.size() > kMaxInstanceMessage) {
      *error = "too many or too long paths to hand on";
      role = InstanceRole::kNotTaken;
    } else if (WriteAll(client, message.data(), message.size()) &&
               ReadAll(client, &answer, 1, kInstanceAnswerWaitMs) &&
               answer == kInstanceAcknowledged) {
      role = InstanceRole::kForwarded;
    } else {
      *error = "the running instance did not take the paths";
      role = InstanceRole::kNotTaken;
    }
  } else if (client >= 0 && (errno == ECONNREFUSED || errno == ENOENT)) {
    // Nobody listens: a socket file left by a crash is replaced; anything
    // else at the name is left as it is, and the bind then fails.
    struct stat info;
    if (lstat(socket_path->c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
      unlink(socket_path->c_str());
    const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const mode_t old_mask = umask(077);
    if (server >= 0 && bind(server, address.get(), address.size()) == 0 && listen(server, 8) == 0) {
      *listen_fd = server;
      role = InstanceRole::kFirst;
    } else {
      *error = "cannot listen on " + *socket_path + ": " + strerror(errno);
      if (server >= 0) close(server);
    }
    umask(old_mask);
  } else {
    *error = "cannot reach " + *socket_path + ": " + strerror(errno);
  }
  if (client >= 0) close(client);
  flock(lock, LOCK_UN);
  close(lock);
  return role;
}

InstanceRole ClaimUserInstance(const char* name, const std::vector<std::string>& paths,
                               int* listen_fd, std::string* socket_path,
                               std::vector<std::string>* notes) {
  // The fallback is looked at (and made) only when the runtime folder does
  // not serve.
  for (auto* folder_of : {&RuntimeInstanceFolder, &FallbackInstanceFolder}) {
    std::string folder, error;
    if (!folder_of(&folder, notes)) continue;
    const InstanceRole role = ClaimInstance(folder, name, paths, listen_fd, socket_path, &error);
    if (!error.empty()) notes->push_back(error);
    if (role != InstanceRole::kOtherUser && role != InstanceRole::kUnavailable) return role;
  }
  return InstanceRole::kUnavailable;
}

}  // namespace platform
