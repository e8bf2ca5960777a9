#pragma once

// One running program per user and display: a Unix socket in the user's
// runtime folder
// that a second start hands its paths to, and a lock file beside it that
// makes "is anyone listening, else I listen" one step.

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace platform {

// Messages: "QINS", then the path count and each path as a 32-bit length
// (little-endian) and its bytes: an absolute path, or a location of the
// program's own, named with '#' first. The answer is one byte.
constexpr char kInstanceMagic[4] = {'Q', 'I', 'N', 'S'};
constexpr size_t kMaxInstanceMessage = 65536;
constexpr size_t kMaxInstancePaths = 64;
constexpr char kInstanceAcknowledged = 'A';
// How long a second start waits for the first one's answer.
constexpr int kInstanceAnswerWaitMs = 10000;

// $XDG_RUNTIME_DIR when it is an absolute folder, else /tmp/quorl-<uid>,
// made with mode 0700. The latter is refused (false, `error` set) when it
// is a link, not a folder, not the user's own or open to others.
bool InstanceFolder(std::string* folder, std::string* error);

// The name of the instance of a display: "quorl", then the X display
// (without its screen number, as ":0" and ":0.0" are one) and the Wayland
// display where set, each escaped to file-name bytes. A start on another
// display (a second seat, a remote session) is a first start there.
std::string InstanceName(const char* x_display, const char* wayland_display);

// The paths of a message; false for anything malformed or over the bounds.
bool ParseInstanceMessage(const void* data, size_t size, std::vector<std::string>* paths);
std::string BuildInstanceMessage(const std::vector<std::string>& paths);

// The listening side of the first start. The handler runs on the
// listener's own thread, once per accepted message, before the answer.
class InstanceServer {
 public:
  using Handler = std::function<void(const std::vector<std::string>& paths)>;
  InstanceServer() = default;
  ~InstanceServer();
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

  // Takes over a bound, listening socket.
  void Start(int listen_fd, const std::string& socket_path, Handler handler);
  // Stops listening and removes the socket file.
  void Stop();

 private:
  void Serve();

  int listen_fd_ = -1;
  int wake_fds_[2] = {-1, -1};
  std::string socket_path_;
  Handler handler_;
  std::thread thread_;
};

enum class InstanceRole {
  kFirst,      // this process listens now (`listen_fd` set)
  kForwarded,  // the running one took the paths
  kFailed,     // neither: `error` says why
};

// Under the lock: hands `paths` to a running instance, else (nobody
// listening, or a stale socket file) binds the socket for this process.
InstanceRole ClaimInstance(const std::string& folder, const char* name,
                           const std::vector<std::string>& paths, int* listen_fd,
                           std::string* socket_path, std::string* error);

}  // namespace platform
