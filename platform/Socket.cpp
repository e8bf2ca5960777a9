/*
 * Wraps the POSIX calls for IPv4 sockets, taking addresses as untyped 16-byte blocks that are cast
 * or copied to sockaddr_in. Failing socket calls go through Fail(), which copies errno into a
 * per-thread value that LastSocketError() returns. Sends, receives, accepts and waits start again
 * when a signal interrupts them, so their callers don't see EINTR. The name and address helpers
 * near the end report failure by their result alone and leave that value untouched.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// One per thread, so a failure on one thread can't replace the error another is about to read.
// Successful calls don't reset it: it means something only right after a -1.
thread_local int last_error = 0;

int Fail() {
  last_error = errno;
  return -1;
}

const sockaddr* AsAddress(const void* address16) {
  return static_cast<const sockaddr*>(address16);
}

}  // namespace

int OpenSocket(int type) {
  const int kind = type == kSocketDatagram ? SOCK_DGRAM : SOCK_STREAM;
  const int s = socket(AF_INET, kind | SOCK_CLOEXEC, 0);
  return s < 0 ? Fail() : s;
}

void CloseSocket(int socket) {
  if (socket >= 0) close(socket);
}

// Both descriptors share one open socket, so the connection lasts until both are closed, and the
// O_NONBLOCK that ConnectSocket sets for a while shows through either.
int DuplicateSocket(int socket) {
  const int copy = fcntl(socket, F_DUPFD_CLOEXEC, 0);
  return copy < 0 ? Fail() : copy;
}

int BindSocket(int socket, const void* address16) {
  return bind(socket, AsAddress(address16), sizeof(sockaddr_in)) == 0 ? 0 : Fail();
}

int ListenSocket(int socket, int backlog) {
  return listen(socket, backlog) == 0 ? 0 : Fail();
}

int ConnectSocket(int socket, const void* address16, int timeout_ms) {
  if (timeout_ms <= 0) {
    while (connect(socket, AsAddress(address16), sizeof(sockaddr_in)) != 0) {
      if (errno != EINTR) return Fail();
    }
    return 0;
  }
  // A bounded connect: start it without blocking and wait for the outcome.
  const int flags = fcntl(socket, F_GETFL);
  if (flags < 0 || fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0) return Fail();
  int result = 0;
  if (connect(socket, AsAddress(address16), sizeof(sockaddr_in)) != 0) {
    if (errno != EINPROGRESS) {
      result = Fail();
    } else {
      pollfd p{socket, POLLOUT, 0};
      int ready;
      do {
        ready = poll(&p, 1, timeout_ms);
      } while (ready < 0 && errno == EINTR);
      if (ready <= 0) {
        // poll leaves errno alone when time runs out, so the timeout needs an error number for
        // Fail() to record.
        if (ready == 0) errno = ETIMEDOUT;
        result = Fail();
      } else {
        int error = 0;
        socklen_t size = sizeof error;
        // A writable socket only says the attempt is over. A refused one gets here too, with
        // ECONNREFUSED in SO_ERROR and not in errno, which is why it is copied there for Fail().
        if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
          result = Fail();
        } else if (error != 0) {
          errno = error;
          result = Fail();
        }
      }
    }
  }
  // Restores the caller's mode on every outcome past the flag change. Fail() has already saved the
  // error, so an errno set here does no harm.
  fcntl(socket, F_SETFL, flags);
  return result;
}

int AcceptSocket(int socket, void* peer16) {
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  int s;
  do {
    // The close-on-exec flag is set as the descriptor is made, so a fork and exec on another
    // thread can't inherit it in between.
    s = accept4(socket, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
  } while (s < 0 && errno == EINTR);
  if (s < 0) return Fail();
  if (peer16 != nullptr) memcpy(peer16, &peer, sizeof peer);
  return s;
}

int SocketLocalAddress(int socket, void* address16) {
  sockaddr_in a{};
  socklen_t size = sizeof a;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&a), &size) != 0) return Fail();
  memcpy(address16, &a, sizeof a);
  return 0;
}

int SocketPeerAddress(int socket, void* address16) {
  sockaddr_in a{};
  socklen_t size = sizeof a;
  if (getpeername(socket, reinterpret_cast<sockaddr*>(&a), &size) != 0) return Fail();
  memcpy(address16, &a, sizeof a);
  return 0;
}

int64_t SendSocket(int socket, const void* data, size_t size, int flags) {
  ssize_t n;
  do {
    // May send fewer bytes than asked: the caller gets the count and has to send the rest. With
    // MSG_NOSIGNAL a closed peer gives -1 and EPIPE.
    n = send(socket, data, size, flags | MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? Fail() : n;
}

int64_t SendSocketTo(int socket, const void* data, size_t size, const void* address16, int flags) {
  ssize_t n;
  do {
    n = sendto(socket, data, size, flags | MSG_NOSIGNAL, AsAddress(address16), sizeof(sockaddr_in));
  } while (n < 0 && errno == EINTR);
  return n < 0 ? Fail() : n;
}

int64_t ReceiveSocket(int socket, void* data, size_t size, int flags) {
  ssize_t n;
  do {
    n = recv(socket, data, size, flags);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? Fail() : n;
}

int64_t ReceiveSocketFrom(int socket, void* data, size_t size, void* address16, int flags) {
  sockaddr_in from{};
  socklen_t length = sizeof from;
  ssize_t n;
  do {
    n = recvfrom(socket, data, size, flags, reinterpret_cast<sockaddr*>(&from), &length);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Fail();
  if (address16 != nullptr) memcpy(address16, &from, sizeof from);
  return n;
}

int WaitSocketReadable(int socket, int timeout_ms) {
  pollfd p{socket, POLLIN, 0};
  int ready;
  do {
    // poll takes -1 as no limit. It also returns for a hang-up or error, so 1 can mean that the
    // next receive reports the end or a failure.
    ready = poll(&p, 1, timeout_ms > 0 ? timeout_ms : -1);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return Fail();
  return ready > 0 ? 1 : 0;
}

int SetSocketOption(int socket, int level, int option, const void* value, int size) {
  return setsockopt(socket, level, option, value, socklen_t(size)) == 0 ? 0 : Fail();
}

int SetSocketReuseAddress(int socket, bool reuse) {
  const int value = reuse ? 1 : 0;
  return setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &value, sizeof value) == 0 ? 0 : Fail();
}

int SetSocketSendTimeout(int socket, int timeout_ms) {
  timeval t{};
  // A zero timeval means no bound. 1500 ms becomes 1 s and 500000 us, as tv_usec must stay under a
  // million.
  if (timeout_ms > 0) {
    t.tv_sec = timeout_ms / 1000;
    t.tv_usec = (timeout_ms % 1000) * 1000;
  }
  return setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t) == 0 ? 0 : Fail();
}

int ShutdownSocketSending(int socket) {
  return shutdown(socket, SHUT_WR) == 0 ? 0 : Fail();
}

int LastSocketError() {
  return last_error;
}

const char* SocketErrorText(int error) {
  return strerror(error);
}

bool ParseIPv4(const char* text, uint32_t* address) {
  in_addr a{};
  if (text == nullptr || inet_pton(AF_INET, text, &a) != 1) return false;
  *address = a.s_addr;
  return true;
}

bool ResolveIPv4(const char* name, uint32_t* address) {
  if (name == nullptr || name[0] == 0) return false;
  if (ParseIPv4(name, address)) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) return false;
  *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);
  return true;
}

void FormatIPv4(uint32_t address, char text[16]) {
  in_addr a{};
  a.s_addr = address;
  if (inet_ntop(AF_INET, &a, text, 16) == nullptr) text[0] = 0;
}

bool LocalHostName(char* name, size_t size) {
  if (size == 0 || gethostname(name, size) != 0) return false;
  // gethostname may cut a long name without ending it.
  name[size - 1] = 0;
  return name[0] != 0;
}

uint32_t HostToNet32(uint32_t v) {
  return htonl(v);
}
uint32_t NetToHost32(uint32_t v) {
  return ntohl(v);
}
uint16_t HostToNet16(uint16_t v) {
  return htons(v);
}
uint16_t NetToHost16(uint16_t v) {
  return ntohs(v);
}

}  // namespace platform
