#pragma once

// IPv4 sockets over POSIX. Addresses travel as the 16-byte IPv4 socket
// address (family 2, port and address in network order, eight zero bytes),
// the layout PNetAddress keeps. Every call returns -1 on failure with the
// error number in LastSocketError(); no call raises SIGPIPE.

#include <cstddef>
#include <cstdint>

namespace platform {

constexpr int kSocketStream = 1;    // TCP
constexpr int kSocketDatagram = 2;  // UDP

int OpenSocket(int type);  // a descriptor, or -1
void CloseSocket(int socket);
// A second descriptor for the same socket, or -1.
int DuplicateSocket(int socket);
int BindSocket(int socket, const void* address16);
int ListenSocket(int socket, int backlog);
// Waits at most timeout_ms for the connection (0 or less: the system's own
// limit). 0 or -1.
int ConnectSocket(int socket, const void* address16, int timeout_ms);
// The accepted descriptor, its peer in peer16; -1 on failure.
int AcceptSocket(int socket, void* peer16);
int SocketLocalAddress(int socket, void* address16);
int SocketPeerAddress(int socket, void* address16);
// Bytes sent or received; 0 from ReceiveSocket means the peer closed.
int64_t SendSocket(int socket, const void* data, size_t size, int flags);
int64_t SendSocketTo(int socket, const void* data, size_t size, const void* address16, int flags);
int64_t ReceiveSocket(int socket, void* data, size_t size, int flags);
int64_t ReceiveSocketFrom(int socket, void* data, size_t size, void* address16, int flags);
// 1 readable, 0 when timeout_ms passed (0 or less waits without limit), -1
// on error.
int WaitSocketReadable(int socket, int timeout_ms);
int SetSocketOption(int socket, int level, int option, const void* value, int size);
int SetSocketReuseAddress(int socket, bool reuse);
// Bounds every blocking send on the socket (milliseconds, 0 = no bound).
int SetSocketSendTimeout(int socket, int timeout_ms);
// Ends the sending direction; the peer reads the end of the stream.
int ShutdownSocketSending(int socket);

int LastSocketError();
const char* SocketErrorText(int error);

// A dotted IPv4 address in network order; false when the text is not one.
bool ParseIPv4(const char* text, uint32_t* address);
// The first IPv4 address of a host name or dotted address, network order.
bool ResolveIPv4(const char* name, uint32_t* address);
// Dotted text of an address in network order, into 16 bytes.
void FormatIPv4(uint32_t address, char text[16]);
// This machine's host name; false when it has none.
bool LocalHostName(char* name, size_t size);

uint32_t HostToNet32(uint32_t v);
uint32_t NetToHost32(uint32_t v);
uint16_t HostToNet16(uint16_t v);
uint16_t NetToHost16(uint16_t v);

}  // namespace platform
