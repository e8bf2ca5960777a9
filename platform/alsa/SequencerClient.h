#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One port of the system's MIDI sequencer, as its owner names it.
struct SequencerPortInfo {
  int32_t client;
  int32_t port;
  std::string client_name;
  std::string name;
};

// Raw MIDI bytes of one complete message received on the input port. Runs
// on the client's input thread.
using SequencerInputFunction = void (*)(const uint8_t* bytes, size_t size, void* data);

// A client of the MIDI sequencer with one output port and one input port.
// The output port is connected to at most one destination, the input port to
// at most one source. The MIDI engine talks to devices only through this
// interface, so its logic runs against an in-process double in tests.
//
// Threads: Send may be called from any thread; the rest from one thread at a
// time. The input function runs on the client's own input thread, which
// ConnectInput starts and DisconnectInput (or destruction) joins.
class SequencerClient {
 public:
  virtual ~SequencerClient() = default;

  // Ports other clients offer for writing (`writable`, our outputs' targets)
  // or for reading, in client and port order; our own client and the
  // system's are left out. Returns the count appended.
  virtual int32_t ListPorts(bool writable, std::vector<SequencerPortInfo>* out) = 0;
  // 0, or -1 when the connection was refused.
  virtual int32_t ConnectOutput(int32_t client, int32_t port) = 0;
  virtual void DisconnectOutput() = 0;
  // Sends one complete MIDI message (short, or a system exclusive from F0 to
  // F7) to the connected destination. 0, or -1.
  virtual int32_t Send(const uint8_t* bytes, size_t size) = 0;
  virtual int32_t ConnectInput(int32_t client, int32_t port, SequencerInputFunction function,
                               void* data) = 0;
  virtual void DisconnectInput() = 0;
};

// True when the kernel's MIDI sequencer device exists.
bool SequencerAvailable();
// A client named `name` of the kernel's sequencer; null when it is not there.
std::unique_ptr<SequencerClient> OpenAlsaSequencerClient(const char* name);
