/*
 * Sends and receives MIDI bytes through the ALSA sequencer, using one client with an output port
 * and an input port. Outgoing bytes are encoded into sequencer events on the caller's thread and
 * delivered directly to the subscribers of the output port. Incoming events are turned back into
 * bytes on a thread that runs while an input is connected, and handed to the function given to
 * ConnectInput. An eventfd stops that thread, which must be joined before the sequencer handle is
 * closed.
 */
#include "platform/alsa/SequencerClient.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

namespace {

// The largest message sent or received in one piece (system exclusive
// included); longer ones are refused or dropped.
constexpr size_t kMaxMessage = 65536;
// Short messages decode into at most 3 bytes; the rest is margin.
constexpr size_t kDecodeBuffer = 16;
// Limits one wait for room, not a whole Send: each further wait starts the time again.
constexpr int kOutputWaitMilliseconds = 100;

class AlsaSequencerClient : public SequencerClient {
 public:
  // The input thread uses fSeq, so it is joined before the handle is closed. The checks let this
  // run after an Open that stopped halfway.
  ~AlsaSequencerClient() override {
    DisconnectInput();
    DisconnectOutput();
    if (fEncoder) snd_midi_event_free(fEncoder);
    if (fSeq) snd_seq_close(fSeq);
  }

  bool Open(const char* name) {
    // Non-blocking mode makes snd_seq_event_input return once the queue is empty, which InputLoop
    // needs to get back to its poll and notice a stop.
    if (snd_seq_open(&fSeq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
      fSeq = nullptr;
      return false;
    }
    snd_seq_set_client_name(fSeq, name);
    fClient = snd_seq_client_id(fSeq);
    // Capabilities are seen from the other side: other clients read from the output port and write
    // to the input port.
    fOutPort = snd_seq_create_simple_port(
        fSeq, "Output", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    fInPort = snd_seq_create_simple_port(
        fSeq, "Input", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    // What has been created so far is left for the destructor to release.
    if (fClient < 0 || fOutPort < 0 || fInPort < 0) return false;
    return snd_midi_event_new(kMaxMessage, &fEncoder) == 0;
  }

  int32_t ListPorts(bool writable, std::vector<SequencerPortInfo>* out) override {
    if (!out) return 0;
    snd_seq_client_info_t* client_info;
    snd_seq_port_info_t* port_info;
    snd_seq_client_info_alloca(&client_info);
    snd_seq_port_info_alloca(&port_info);
    // Both bits are required, because the port must allow the transfer and also let others
    // subscribe to it.
    const unsigned need = writable ? SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE
                                   : SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
    int32_t added = 0;
    // The queries return the next number after the one stored, so -1 starts at client 0, and
    // likewise at port 0 below.
    snd_seq_client_info_set_client(client_info, -1);
    while (snd_seq_query_next_client(fSeq, client_info) >= 0) {
      int client = snd_seq_client_info_get_client(client_info);
      if (client == SND_SEQ_CLIENT_SYSTEM || client == fClient) continue;
      snd_seq_port_info_set_client(port_info, client);
      snd_seq_port_info_set_port(port_info, -1);
      while (snd_seq_query_next_port(fSeq, port_info) >= 0) {
        unsigned caps = snd_seq_port_info_get_capability(port_info);
        if ((caps & need) != need || (caps & SND_SEQ_PORT_CAP_NO_EXPORT)) continue;
        out->push_back({client, snd_seq_port_info_get_port(port_info),
                        snd_seq_client_info_get_name(client_info),
                        snd_seq_port_info_get_name(port_info)});
        added++;
      }
    }
    return added;
  }

  // The old connection goes first, so a failed call leaves no output connected.
  int32_t ConnectOutput(int32_t client, int32_t port) override {
    DisconnectOutput();
    if (!Connected(snd_seq_connect_to(fSeq, fOutPort, client, port))) return -1;
    fDestClient = client;
    fDestPort = port;
    return 0;
  }

  void DisconnectOutput() override {
    if (fDestClient < 0) return;
    snd_seq_disconnect_to(fSeq, fOutPort, fDestClient, fDestPort);
    fDestClient = fDestPort = -1;
  }

  // The lock is held for the whole call: the encoder keeps state between bytes, and two senders
  // would otherwise mix their messages.
  int32_t Send(const uint8_t* bytes, size_t size) override {
    if (!bytes || size == 0 || size > kMaxMessage) return -1;
    std::lock_guard<std::mutex> guard(fSendMutex);
    // Forgets an unfinished message that an earlier call may have left in the encoder.
    snd_midi_event_reset_encode(fEncoder);
    size_t position = 0;
    while (position < size) {
      snd_seq_event_t event;
      snd_seq_ev_clear(&event);
      // Takes bytes up to the end of one event and returns how many it used. For 90 3C 40 80 3C 00
      // the first pass uses three bytes for a note on, the second three for a note off.
      long used = snd_midi_event_encode(fEncoder, bytes + position, long(size - position), &event);
      if (used <= 0) return -1;
      position += size_t(used);
      // The bytes were taken but did not complete an event, so there is nothing to send yet.
      if (event.type == SND_SEQ_EVENT_NONE) continue;
      snd_seq_ev_set_source(&event, fOutPort);
      snd_seq_ev_set_subs(&event);
      // Bypasses the queues, so the event is delivered at once. An exclusive event points into the
      // encoder's buffer and must go out before the next encode call.
      snd_seq_ev_set_direct(&event);
      if (Output(&event) < 0) return -1;
    }
    return 0;
  }

  int32_t ConnectInput(int32_t client, int32_t port, SequencerInputFunction function,
                       void* data) override {
    DisconnectInput();
    if (!function || !Connected(snd_seq_connect_from(fSeq, fInPort, client, port))) return -1;
    // Recorded before the eventfd is made, so that DisconnectInput can undo the subscription if
    // that fails.
    fSourceClient = client;
    fSourcePort = port;
    fStopFd = eventfd(0, EFD_CLOEXEC);
    if (fStopFd < 0) {
      DisconnectInput();
      return -1;
    }
    // Both are set before the thread starts, since it reads them without a lock.
    fFunction = function;
    fData = data;
    fInput = std::thread([this] { InputLoop(); });
    return 0;
  }

  // Once this returns, the input function is no longer called. It must not be called from that
  // function, because a thread cannot join itself. It also cleans up a connection that got no
  // further than its subscription.
  void DisconnectInput() override {
    if (fInput.joinable()) {
      uint64_t one = 1;
      (void)!write(fStopFd, &one, sizeof(one));
      fInput.join();
    }
    // Closed only after the join, as the thread polls this descriptor.
    if (fStopFd >= 0) close(fStopFd);
    fStopFd = -1;
    if (fSourceClient >= 0) snd_seq_disconnect_from(fSeq, fInPort, fSourceClient, fSourcePort);
    fSourceClient = fSourcePort = -1;
  }

 private:
  // A subscription that exists already (the other end made it) is the
  // connection asked for.
  static bool Connected(int result) { return result >= 0 || result == -EBUSY; }

  // Waits for room while the kernel's pool is full.
  int Output(snd_seq_event_t* event) {
    while (true) {
      int result = snd_seq_event_output_direct(fSeq, event);
      if (result != -EAGAIN) return result;
      int count = snd_seq_poll_descriptors_count(fSeq, POLLOUT);
      if (count <= 0 || count > 8) return result;
      pollfd fds[8];
      snd_seq_poll_descriptors(fSeq, fds, unsigned(count), POLLOUT);
      // A timeout and a failed poll both end the attempt, and Send then returns -1. Events already
      // sent by the same call stay sent.
      if (poll(fds, nfds_t(count), kOutputWaitMilliseconds) <= 0) return -EAGAIN;
    }
  }

  void InputLoop() {
    int count = snd_seq_poll_descriptors_count(fSeq, POLLIN);
    if (count <= 0 || count > 8) return;
    pollfd fds[9];
    // Slot 0 is the stop descriptor and the sequencer's follow, hence nine slots for at most eight
    // of theirs.
    fds[0] = {fStopFd, POLLIN, 0};
    snd_seq_poll_descriptors(fSeq, fds + 1, unsigned(count), POLLIN);
    snd_midi_event_t* decoder = nullptr;
    if (snd_midi_event_new(kDecodeBuffer, &decoder) < 0) return;
    snd_midi_event_no_status(decoder, 1);  // every message whole, no running status
    while (true) {
      if (poll(fds, nfds_t(count + 1), -1) < 0 && errno != EINTR) break;
      // The stop count need not be read, because the thread ends here and DisconnectInput closes
      // the descriptor.
      if (fds[0].revents) break;
      // Empties the queue before polling again; -EAGAIN is the usual way out.
      while (true) {
        snd_seq_event_t* event = nullptr;
        int result = snd_seq_event_input(fSeq, &event);
        if (result == -ENOSPC) continue;  // the kernel dropped events; go on with the rest
        if (result < 0 || !event) break;
        // Exclusive data can exceed the small decode buffer, so it is passed on straight from the
        // event. The bytes are valid only during the call, and the function must copy what it
        // keeps.
        if (event->type == SND_SEQ_EVENT_SYSEX) {
          size_t length = event->data.ext.len;
          if (event->data.ext.ptr && length > 0 && length <= kMaxMessage)
            fFunction(static_cast<const uint8_t*>(event->data.ext.ptr), length, fData);
          continue;
        }
        uint8_t bytes[kDecodeBuffer];
        long length = snd_midi_event_decode(decoder, bytes, long(sizeof(bytes)), event);
        // Events with no MIDI form, such as subscription notices, give no bytes and are skipped.
        if (length > 0) fFunction(bytes, size_t(length), fData);
      }
    }
    snd_midi_event_free(decoder);
  }

  snd_seq_t* fSeq = nullptr;
  int fClient = -1;
  int fOutPort = -1;
  int fInPort = -1;
  snd_midi_event_t* fEncoder = nullptr;
  std::mutex fSendMutex;
  // A client number of -1 means not connected; the disconnect methods test it.
  int fDestClient = -1, fDestPort = -1;
  int fSourceClient = -1, fSourcePort = -1;
  std::thread fInput;
  int fStopFd = -1;
  SequencerInputFunction fFunction = nullptr;
  void* fData = nullptr;
};

}  // namespace

bool SequencerAvailable() {
  // Both rights are needed because the client is opened for both directions.
  return access("/dev/snd/seq", R_OK | W_OK) == 0;
}

std::unique_ptr<SequencerClient> OpenAlsaSequencerClient(const char* name) {
  if (!SequencerAvailable()) return nullptr;
  auto client = std::make_unique<AlsaSequencerClient>();
  // A client whose setup failed is destroyed here, which frees whatever it had opened.
  if (!client->Open(name ? name : "Quorl")) return nullptr;
  return client;
}
