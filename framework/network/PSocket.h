#pragma once

#include <cstdint>

#include "framework/network/PNetAddress.h"
#include "framework/support/Status.h"

class PMessage;

// A blocking IPv4 socket: TCP (stream) or UDP (datagram), with a receive
// time-out applied before each receive and a length-prefixed frame for
// flattened messages. Belongs to one thread at a time; nothing is locked.
class PSocket {
 public:
  static constexpr int32_t kStream = 1;
  static constexpr int32_t kDatagram = 2;

  static constexpr int32_t kOpen = 1;
  static constexpr int32_t kBound = 2;
  static constexpr int32_t kConnected = 4;
  static constexpr int32_t kListening = 8;

  // The largest message frame ReceiveBlock accepts from a peer.
  static constexpr int32_t kMaxBlockSize = 16 << 20;

  explicit PSocket(int32_t type = kStream);
  // A copy with a descriptor of its own for the same socket, so each copy
  // closes only its own.
  PSocket(const PSocket& other);
  PSocket& operator=(const PSocket&) = delete;
  virtual ~PSocket();

  virtual void Close();
  virtual status_t Bind(uint16_t port);
  virtual status_t Bind(const PNetAddress& address);
  virtual status_t Connect(const char* host, uint16_t port);
  virtual status_t Connect(const PNetAddress& address);
  virtual status_t Listen(int32_t backlog = 5);
  virtual PSocket* Clone() const;
  // Null when nothing arrives within the time-out (0 or less: no limit) or
  // accept fails. The new socket is the caller's.
  virtual PSocket* Accept(int32_t timeout_ms);
  // The message's flat form behind a 4-byte big-endian length. The byte
  // count sent, or 0.
  virtual int32_t SendMessage(const PMessage& message, int32_t flags = 0);
  // Bytes sent (all of them, or 0 with the error recorded).
  virtual int32_t Send(const void* data, int32_t size, int32_t flags = 0);
  virtual int32_t SendTo(const void* data, int32_t size, const PNetAddress& to, int32_t flags = 0);
  // The byte count of the frame read into the message, or 0.
  virtual int32_t ReceiveMessage(PMessage& message);
  // A frame: 4-byte big-endian length (at most kMaxBlockSize) and the bytes,
  // into a new block the caller frees with delete[]. Its size, or 0.
  virtual int32_t ReceiveBlock(uint8_t** block);
  // Exactly size bytes, or -1 (the bytes that came stay in the buffer) when
  // the wait runs out, the peer closes or the receive fails.
  virtual int32_t Receive(void* buffer, int32_t size, int32_t flags = 0);
  // One receive of what is there, up to size: the count, 0 when the peer
  // closed, -1 on time-out or error.
  int32_t ReceiveSome(void* buffer, int32_t size);
  virtual int32_t ReceiveFrom(void* buffer, int32_t size, PNetAddress* from, int32_t flags = 0);
  virtual bool WaitReadable(int32_t timeout_ms);
  virtual bool IsBound() const { return (state_ & kBound) != 0; }
  virtual bool IsListening() const { return (state_ & kListening) != 0; }
  virtual bool IsConnected() const { return (state_ & kConnected) != 0; }
  virtual status_t Open();

  status_t SetType(int32_t type);
  const PNetAddress& LocalAddress() const { return local_; }
  const PNetAddress& PeerAddress() const { return peer_; }
  int32_t Handle() const { return handle_; }
  void SetHandle(int32_t handle) { handle_ = handle; }
  int32_t LastError() const { return last_error_; }
  const char* ErrorText() const;
  // Milliseconds each receive waits for its first byte; -1 (the default)
  // receives without waiting first. Also bounds every send.
  void SetReceiveTimeout(int32_t ms);
  // Milliseconds a connect may take; 0 or less: the system's own limit.
  void SetConnectTimeout(int32_t ms) { connect_timeout_ = ms; }
  bool IsInvalid() const { return handle_ < 0; }
  int32_t State() const { return state_; }
  status_t SetOption(int32_t option, int32_t level, const void* value, int32_t size);
  status_t SetReuseAddress(bool reuse);

 private:
  struct Adopt {};
  // Takes over an open descriptor (from accept).
  PSocket(const PSocket& settings, int32_t handle, Adopt);

  PNetAddress local_;
  PNetAddress peer_;
  int32_t last_error_ = 0;
  int32_t handle_ = -1;
  int32_t state_ = 0;
  int32_t receive_timeout_ = -1;
  int32_t type_ = kStream;
  int32_t connect_timeout_ = 0;
};
