/*
 * Wraps one platform socket handle with its state flags, last error and time-outs, and closes it
 * on destruction. Open makes the handle; Bind and Connect open one themselves when needed, and
 * Bind, Listen, Accept is the order for a server. A failed bind, connect, listen or accept closes
 * the socket, while a failed send or receive leaves it open. Messages travel over the byte stream
 * as frames with a four-byte length in front.
 */
#include "framework/network/PSocket.h"

#include <memory>

#include "framework/app/PMessage.h"
#include "platform/Socket.h"

PSocket::PSocket(int32_t type) : type_(type) {
  Open();
}

// The copy gets its own duplicate handle, so each object closes only its own. state_ is computed
// from handle_, so handle_ must be declared first in the class; a failed duplicate leaves state 0.
PSocket::PSocket(const PSocket& other)
    : local_(other.local_),
      peer_(other.peer_),
      last_error_(other.last_error_),
      handle_(other.handle_ >= 0 ? platform::DuplicateSocket(other.handle_) : -1),
      state_(handle_ >= 0 ? other.state_ : 0),
      receive_timeout_(other.receive_timeout_),
      type_(other.type_),
      connect_timeout_(other.connect_timeout_) {}

PSocket::PSocket(const PSocket& settings, int32_t handle, Adopt)
    : local_(settings.local_),
      handle_(handle),
      state_(kOpen | kConnected),
      receive_timeout_(settings.receive_timeout_),
      type_(settings.type_),
      connect_timeout_(settings.connect_timeout_) {}

PSocket::~PSocket() {
  Close();
}

void PSocket::Close() {
  if (handle_ >= 0) platform::CloseSocket(handle_);
  handle_ = -1;
  state_ = 0;
}

// Any earlier connection is dropped first. Options set on the old handle are not remembered, but
// the receive time-out is, and it serves as the send time-out too.
status_t PSocket::Open() {
  Close();
  handle_ = platform::OpenSocket(type_);
  if (handle_ < 0) {
    last_error_ = -1;
    return kError;
  }
  state_ = kOpen;
  last_error_ = 0;
  if (receive_timeout_ > 0) platform::SetSocketSendTimeout(handle_, receive_timeout_);
  return kOk;
}

status_t PSocket::SetType(int32_t type) {
  type_ = type;
  return Open();
}

status_t PSocket::Bind(const PNetAddress& address) {
  // Any flag beyond kOpen, such as an earlier bind, means starting again on a fresh handle.
  // Connect tests only the kOpen bit, so a bound socket can connect and keep its local address.
  if (state_ != kOpen && Open() != kOk) return kError;
  if (platform::BindSocket(handle_, address.bytes) != 0 ||
      platform::SocketLocalAddress(handle_, local_.bytes) != 0) {
    last_error_ = platform::LastSocketError();
    Close();
    return kError;
  }
  if (local_.Address() == 0) {
    // Bound to every interface: name the host's own first address instead.
    char name[64];
    uint32_t own = 0;
    if (platform::LocalHostName(name, sizeof name) && platform::ResolveIPv4(name, &own))
      local_ = PNetAddress(own, local_.Port());
  }
  state_ |= kBound;
  return kOk;
}

status_t PSocket::Bind(uint16_t port) {
  return Bind(PNetAddress(nullptr, port));
}

status_t PSocket::Connect(const PNetAddress& address) {
  if ((state_ & kOpen) == 0 && Open() != kOk) return kError;
  if (platform::ConnectSocket(handle_, address.bytes, connect_timeout_) != 0 ||
      platform::SocketPeerAddress(handle_, peer_.bytes) != 0) {
    // The error is read before Close, whose own system call could overwrite it.
    last_error_ = platform::LastSocketError();
    Close();
    return kError;
  }
  platform::SocketLocalAddress(handle_, local_.bytes);
  state_ |= kConnected;
  return kOk;
}

status_t PSocket::Connect(const char* host, uint16_t port) {
  PNetAddress address;
  if (address.SetTo(host, port) != kOk || address.Address() == 0) {
    last_error_ = -1;
    return kError;
  }
  return Connect(address);
}

status_t PSocket::Listen(int32_t backlog) {
  if (platform::ListenSocket(handle_, backlog) != 0) {
    last_error_ = platform::LastSocketError();
    Close();
    return kError;
  }
  state_ |= kListening;
  return kOk;
}

PSocket* PSocket::Clone() const {
  return new PSocket(*this);
}

// The caller owns the returned socket. Null after a time-out leaves the listener open; null after
// a failed accept means it has been closed.
PSocket* PSocket::Accept(int32_t timeout_ms) {
  if (!WaitReadable(timeout_ms)) return nullptr;
  PNetAddress peer;
  const int accepted = platform::AcceptSocket(handle_, peer.bytes);
  if (accepted < 0) {
    last_error_ = platform::LastSocketError();
    Close();
    return nullptr;
  }
  PSocket* s = new PSocket(*this, accepted, Adopt{});
  s->peer_ = peer;
  if (platform::SocketLocalAddress(accepted, s->local_.bytes) != 0) {
    // The new object already owns the accepted handle, so deleting it closes the connection too.
    delete s;
    return nullptr;
  }
  if (receive_timeout_ > 0) platform::SetSocketSendTimeout(accepted, receive_timeout_);
  return s;
}

// Returns size or 0, never a partial count. If 600 of 1000 bytes go out before a failure the
// result is 0, yet the peer may have those 600, so a resend on the same stream would corrupt it.
int32_t PSocket::Send(const void* data, int32_t size, int32_t flags) {
  if (handle_ < 0 || size < 0) return 0;
  // A blocking send may still take the data in parts; all of it goes out
  // or the call fails.
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  int32_t sent = 0;
  while (sent < size) {
    const int64_t n = platform::SendSocket(handle_, bytes + sent, size_t(size - sent), flags);
    if (n <= 0) {
      last_error_ = platform::LastSocketError();
      return 0;
    }
    sent += int32_t(n);
  }
  return sent;
}

int32_t PSocket::SendTo(const void* data, int32_t size, const PNetAddress& to, int32_t flags) {
  if (handle_ < 0 || size < 0) return 0;
  const int64_t n = platform::SendSocketTo(handle_, data, size_t(size), to.bytes, flags);
  if (n < 0) {
    last_error_ = platform::LastSocketError();
    return 0;
  }
  return int32_t(n);
}

int32_t PSocket::SendMessage(const PMessage& message, int32_t flags) {
  const int32_t size = message.FlattenedSize();
  if (size <= 0 || size > kMaxBlockSize) return 0;
  std::unique_ptr<uint8_t[]> frame(new uint8_t[size_t(size) + 4]);
  // Big-endian length of the body alone: 300 bytes give 00 00 01 2C and a result of 304, whereas
  // ReceiveMessage reports 300 for the same frame.
  frame[0] = uint8_t(uint32_t(size) >> 24);
  frame[1] = uint8_t(uint32_t(size) >> 16);
  frame[2] = uint8_t(uint32_t(size) >> 8);
  frame[3] = uint8_t(size);
  if (message.Flatten(frame.get() + 4, size) != kOk) return 0;
  return Send(frame.get(), size + 4, flags);
}

bool PSocket::WaitReadable(int32_t timeout_ms) {
  if (handle_ < 0) return false;
  const int r = platform::WaitSocketReadable(handle_, timeout_ms);
  if (r < 0) last_error_ = platform::LastSocketError();
  return r > 0;
}

// Fills the whole buffer or returns -1, and bytes taken before a failure are not reported. The
// time-out restarts for each piece, so the call can last longer than it. A negative time-out skips
// the wait.
int32_t PSocket::Receive(void* buffer, int32_t size, int32_t flags) {
  if (handle_ < 0 || size < 0) return -1;
  uint8_t* bytes = static_cast<uint8_t*>(buffer);
  int32_t got = 0;
  while (got < size) {
    if (receive_timeout_ >= 0 && !WaitReadable(receive_timeout_)) return -1;
    const int64_t n = platform::ReceiveSocket(handle_, bytes + got, size_t(size - got), flags);
    if (n <= 0) {
      // A closed stream is told apart from a failure by error 0.
      last_error_ = n == 0 ? 0 : platform::LastSocketError();
      return -1;
    }
    got += int32_t(n);
  }
  return size;
}

// One receive of whatever has arrived: 0 is the end of the stream, -1 a failure or time-out, the
// same results PHttpResponse::Source uses.
int32_t PSocket::ReceiveSome(void* buffer, int32_t size) {
  if (handle_ < 0 || size <= 0) return -1;
  if (receive_timeout_ >= 0 && !WaitReadable(receive_timeout_)) return -1;
  const int64_t n = platform::ReceiveSocket(handle_, buffer, size_t(size), 0);
  if (n < 0) {
    last_error_ = platform::LastSocketError();
    return -1;
  }
  return int32_t(n);
}

// 0 covers failure, time-out and an empty datagram alike; from is written only on success.
int32_t PSocket::ReceiveFrom(void* buffer, int32_t size, PNetAddress* from, int32_t flags) {
  if (handle_ < 0 || size < 0) return 0;
  if (receive_timeout_ >= 0 && !WaitReadable(receive_timeout_)) return 0;
  PNetAddress sender;
  const int64_t n = platform::ReceiveSocketFrom(handle_, buffer, size_t(size), sender.bytes, flags);
  if (n < 0) {
    last_error_ = platform::LastSocketError();
    return 0;
  }
  if (from != nullptr) *from = sender;
  return int32_t(n);
}

// On success the caller must release the block with delete[]; on failure it stays null. The length
// is compared unsigned, so a prefix of 0x80000000 or more is refused before the cast could turn it
// negative.
int32_t PSocket::ReceiveBlock(uint8_t** block) {
  *block = nullptr;
  uint8_t prefix[4];
  if (Receive(prefix, 4) != 4) return 0;
  const uint32_t size =
      uint32_t(prefix[0]) << 24 | uint32_t(prefix[1]) << 16 | uint32_t(prefix[2]) << 8 | prefix[3];
  // The peer chooses the length: refuse what no message of ours needs.
  if (size == 0 || size > uint32_t(kMaxBlockSize)) return 0;
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
  if (Receive(bytes.get(), int32_t(size)) != int32_t(size)) return 0;
  *block = bytes.release();
  return int32_t(size);
}

int32_t PSocket::ReceiveMessage(PMessage& message) {
  uint8_t* block = nullptr;
  const int32_t size = ReceiveBlock(&block);
  if (size <= 0) return 0;
  // Unflatten reads no more than the frame holds and limits nesting.
  const status_t status = message.Unflatten(block, size);
  delete[] block;
  return status == kOk ? size : 0;
}

const char* PSocket::ErrorText() const {
  return platform::SocketErrorText(last_error_);
}

// Without a handle the value is only stored, and the next Open applies it.
void PSocket::SetReceiveTimeout(int32_t ms) {
  receive_timeout_ = ms;
  if (handle_ >= 0) platform::SetSocketSendTimeout(handle_, ms > 0 ? ms : 0);
}

status_t PSocket::SetOption(int32_t option, int32_t level, const void* value, int32_t size) {
  if (state_ == 0) return kError;
  // The platform call takes level before option, the reverse of this method's parameters.
  return platform::SetSocketOption(handle_, level, option, value, size) == 0 ? kOk : kError;
}

status_t PSocket::SetReuseAddress(bool reuse) {
  if (state_ == 0) return kError;
  return platform::SetSocketReuseAddress(handle_, reuse) == 0 ? kOk : kError;
}
