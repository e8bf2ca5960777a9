#pragma once

// A child program that serves one request after another over a Unix socket
// pair, for work that must be ended from outside (a deadline, a stop) but
// costs too much to start a process for every time: the parent sends a
// request with a file's descriptor, reads the answer within a deadline, and
// kills the child whenever the answer does not come as it should.
//
// Both sides are here: ServingChild is the parent's, the functions after it
// are the child's.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The machine's monotonic clock in milliseconds: what the deadlines below
// are counted in.
int64_t MonotonicMilliseconds();

// What a wait for the child's bytes came to.
enum class ServingWait {
  kDone,      // every byte asked for arrived
  kTimedOut,  // the deadline passed first
  kStopped,   // the stop byte was set first
  kClosed,    // the child closed its end (it ended, or is ending)
};

// What a request's descriptor came to.
enum class ServingSend {
  kSent,
  kNotSent,    // the file could not be opened, or is no regular file: the
               // child is untouched
  kChildGone,  // the child has closed its end or the request did not go
               // whole: it must be ended
};

// How a child ended.
struct ServingEnd {
  bool exited = false;  // by exit(): exit_code is valid
  int exit_code = -1;
  int signal = 0;          // the signal that ended it, when it did not exit
  bool killed = false;     // killed here (a deadline, a stop, an end asked for)
  bool stopped = false;    // while waiting for it, the stop byte was set
  bool timed_out = false;  // while waiting for it, the deadline passed
  int64_t peak_bytes = 0;  // the most memory it held at once (resident)
};

// The stop byte is looked at this often while the parent waits for a child.
constexpr int64_t kServingStopPollMs = 20;

// The parent's side of one serving child. The child leads a process group of
// its own; its standard input is its end of the socket, its standard output
// and error are the caller's, and no other descriptor of the caller's reaches
// it. Both ends of the pair are closed on exec, so no other program this
// process starts holds the child's socket open: when this process ends,
// however it ends, the child reads the end of its input.
//
// Owned and used by one thread at a time; the destructor kills and reaps a
// child that still runs.
class ServingChild {
 public:
  ServingChild() = default;
  ~ServingChild();
  ServingChild(const ServingChild&) = delete;
  ServingChild& operator=(const ServingChild&) = delete;

  // program: the path to execute; args: argv[1..]. 0 or an errno value.
  int Start(const std::string& program, const std::vector<std::string>& args);
  bool IsRunning() const { return pid_ > 0; }
  int Pid() const { return pid_; }

  // Sends `size` bytes with a descriptor of the file at `path`, opened here
  // for reading without waiting (a FIFO under a picture's name would hold
  // the open) and handed over only when it is a regular file.
  ServingSend Send(const void* bytes, size_t size, const std::string& path);

  // Reads exactly `size` bytes into `bytes`, waiting until `deadline` (on
  // MonotonicMilliseconds; negative: no deadline) and looking at `*stop`
  // every kServingStopPollMs. Descriptors the child sends are refused by the
  // kernel, never taken in.
  ServingWait Receive(void* bytes, size_t size, int64_t deadline, const uint8_t* stop);

  // True while the child has said nothing since its last answer and has not
  // closed its end: what is checked before a request and after an answer,
  // so that a byte more than the answer ends it.
  bool Quiet();

  // The child's private writable memory (what RLIMIT_DATA counts), in
  // bytes, as the kernel tells it; -1 when unknown.
  int64_t DataMemory() const;
  // The most memory it has held at once (resident), in bytes; -1 when unknown.
  int64_t PeakMemory() const;

  // Kills the child's group and collects the child.
  ServingEnd End();
  // After kClosed: waits for the child to exit until `deadline` or the stop
  // byte, kills it then, and collects it.
  ServingEnd Collect(int64_t deadline, const uint8_t* stop);

 private:
  ServingEnd Reap(bool killed);

  int pid_ = -1;
  int pidfd_ = -1;
  int socket_ = -1;
};

// ---- The child's side. Its socket is its standard input.

constexpr int kServingSocket = 0;

// Reads exactly `size` bytes and, with them, exactly one descriptor (closed
// on exec). 1 when both came; 0 when the parent closed its end before the
// first byte; -1 for anything else (a short read, no descriptor, more than
// one), with no descriptor left open.
int ReceiveWithDescriptor(int socket, void* bytes, size_t size, int* descriptor);

// Writes all `size` bytes; false when the parent has gone. Never raises
// SIGPIPE.
bool SendWhole(int socket, const void* bytes, size_t size);

// Starts a thread that ends this process (exit code 0) once the other end
// of `socket` is closed, so that a child busy with a file does not outlive
// a parent that was killed. False when the thread could not be started.
bool EndWhenPeerCloses(int socket);

// Lets the process take at most `bytes` more private writable memory than it
// holds now (the soft RLIMIT_DATA; never above the hard limit set by
// LimitOwnMemoryGrowth). False when refused.
bool LimitMemoryGrowthFromNow(int64_t bytes);

}  // namespace platform
