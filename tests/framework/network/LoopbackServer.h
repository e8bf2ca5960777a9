#pragma once

// Servers for the network tests, only ever on 127.0.0.1: a scripted
// in-process server on a thread, and the stock Python HTTP server as a
// child process. Every wait is bounded.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "framework/network/PSocket.h"

namespace network_testing {

inline std::string TempFolder() {
  char pattern[] = "/tmp/quorl-net-XXXXXX";
  const char* made = mkdtemp(pattern);
  return made != nullptr ? made : "";
}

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

// `python3 -m http.server 0 --bind 127.0.0.1` serving a folder; the port is
// read from what it prints. Ended by its pid.
class PythonHttpServer {
 public:
  explicit PythonHttpServer(const std::string& folder) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      setpgid(0, 0);
      execlp("python3", "python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
             "--directory", folder.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    std::string text;
    // "Serving HTTP on 127.0.0.1 port 43567 (http://127.0.0.1:43567/) ..."
    for (int rounds = 0; rounds < 100 && port_ == 0; rounds++) {
      pollfd p{out[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[256];
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, size_t(n));
      const size_t at = text.find(" port ");
      if (at != std::string::npos && text.find('\n', at) != std::string::npos)
        port_ = uint16_t(atoi(text.c_str() + at + 6));
    }
    // The pipe stays open while the server runs: a server that writes to a
    // closed pipe dies of it.
    output_ = out[0];
  }
  ~PythonHttpServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) close(output_);
  }

  uint16_t Port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  uint16_t port_ = 0;
};

}  // namespace network_testing
