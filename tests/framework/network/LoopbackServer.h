#pragma once

// Servers for the network tests, only ever on 127.0.0.1: a scripted
// in-process server on a thread, and the stock Python HTTP server as a
// child process.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "framework/network/PSocket.h"
#include "tests/platform/TemporaryFolder.h"

namespace network_testing {

// A folder of one test's own, removed with what it holds when the test ends.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = TemporaryFolderTemplate("quorl-net-");
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  // Empty when no folder could be made.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

inline std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Accepts `connections` connections one after the other and runs the
// script on each. The script gets the connected socket.
class ScriptedServer {
 public:
  using Script = std::function<void(PSocket& connection)>;

  explicit ScriptedServer(Script script, int connections = 1) : script_(std::move(script)) {
    listener_.SetReuseAddress(true);
    if (listener_.Bind(PNetAddress("127.0.0.1", 0)) == kOk && listener_.Listen(4) == kOk)
      port_ = listener_.LocalAddress().Port();
    thread_ = std::thread([this, connections] {
      for (int i = 0; i < connections && port_ != 0; i++) {
        std::unique_ptr<PSocket> c(listener_.Accept(10000));
        if (!c) return;
        c->SetReceiveTimeout(10000);
        script_(*c);
      }
    });
  }
  ~ScriptedServer() { thread_.join(); }

  uint16_t Port() const { return port_; }

 private:
  PSocket listener_;
  Script script_;
  uint16_t port_ = 0;
  std::thread thread_;
};

inline void SendText(PSocket& s, const std::string& text) {
  s.Send(text.data(), int32_t(text.size()));
}

// Reads the request header (up to the empty line) and returns it.
inline std::string ReadRequest(PSocket& s) {
  std::string request;
  char c;
  while (request.size() < 65536 && s.Receive(&c, 1) == 1) {
    request += c;
    if (request.size() >= 4 && request.compare(request.size() - 4, 4, "\r\n\r\n") == 0) break;
  }
  return request;
}

// Holds the connection open, idle, until the client closes it or a minute
// passes: a response that the client can only finish by waiting for the
// close would show up as a test that takes a minute and fails.
inline void HoldOpen(PSocket& s) {
  char c;
  s.SetReceiveTimeout(60000);
  s.Receive(&c, 1);
}

// Python's stock HTTP file server serving a folder on a socket this test
// binds and listens on first: the port is known, and connections queue,
// before the child even starts, so there is nothing to wait for. The child
// holds the only copy of the socket: if it dies, connections are refused
// rather than left waiting. Ended by its pid.
class PythonHttpServer {
 public:
  explicit PythonHttpServer(const std::string& folder) {
    PSocket listener;
    if (listener.Bind(PNetAddress("127.0.0.1", 0)) != kOk || listener.Listen(16) != kOk) return;
    const uint16_t port = listener.LocalAddress().Port();
    static const char kScript[] = R"(
import functools, http.server, socket, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
server = http.server.HTTPServer(('127.0.0.1', 0), handler, bind_and_activate=False)
server.socket.close()
server.socket = socket.socket(fileno=3)
server.serve_forever()
)";
    pid_ = fork();
    if (pid_ == 0) {
      // The listening socket becomes the child's descriptor 3, open across
      // exec (through a copy above 3: dup2 onto itself would keep close-on-exec).
      const int copy = fcntl(listener.Handle(), F_DUPFD, 4);
      if (copy < 0 || dup2(copy, 3) != 3) _exit(127);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      setpgid(0, 0);
      execl("/usr/bin/python3", "python3", "-c", kScript, folder.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid_ > 0) port_ = port;
  }
  ~PythonHttpServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  uint16_t Port() const { return port_; }

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

}  // namespace network_testing
