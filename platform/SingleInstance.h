#pragma once

// One running program per user and display: a Unix socket in the user's
// runtime folder
// that a second start hands its paths to, and a lock file beside it that
// makes "is anyone listening, else I listen" one step.

#include <sys/types.h>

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

// The folder a start claims its instance in first: $XDG_RUNTIME_DIR when it
// is an absolute folder of this user's that neither group nor others may
// write to. False when none is set, or (with the reason added to `notes`)
// when it is refused.
bool RuntimeInstanceFolder(std::string* folder, std::vector<std::string>* notes);

// The folder a start falls back on: /tmp/quorl-<uid>, made with mode 0700
// and refused (false, the reason added to `notes`) when it is a link, not a
// folder, not the user's own or open to others. Tests name the folder to
// hold quorl-<uid> in place of /tmp in $QUORL_TEST_FALLBACK_BASE: like /tmp,
// it must be this user's or root's, and sticky where others may write to it.
bool FallbackInstanceFolder(std::string* folder, std::vector<std::string>* notes);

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
  // Stops listening and removes the socket file, when the file at its name
  // is still the one this server bound.
  void Stop();

 private:
  void Serve();

  int listen_fd_ = -1;
  int wake_fds_[2] = {-1, -1};
  std::string socket_path_;
  dev_t socket_device_ = 0;
  ino_t socket_inode_ = 0;
  Handler handler_;
  std::thread thread_;
};

enum class InstanceRole {
  kFirst,        // this process listens now (`listen_fd` set)
  kForwarded,    // the running one took the paths
  kNotTaken,     // one of this user's listens but did not take them
  kOtherUser,    // another user's process listens: left alone, told nothing
  kUnavailable,  // no socket can be made or reached here: `error` says why
};

// Under the lock: hands `paths` to a running instance of this user's, else
// (nobody listening, or a socket file left by a crash) binds the socket for
// this process. Nothing but a socket is ever removed at the socket's name.
InstanceRole ClaimInstance(const std::string& folder, const char* name,
                           const std::vector<std::string>& paths, int* listen_fd,
                           std::string* socket_path, std::string* error);

// ClaimInstance in the runtime folder, then, where that is refused, another
// user's process listens there or no socket can be made there, in the
// fallback folder (made only then). Why a folder did not serve is added to
// `notes`. kUnavailable when neither served: the start then goes on without
// a hand-over.
InstanceRole ClaimUserInstance(const char* name, const std::vector<std::string>& paths,
                               int* listen_fd, std::string* socket_path,
                               std::vector<std::string>* notes);

}  // namespace platform
