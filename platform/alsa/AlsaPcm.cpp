/*
 * Lists ALSA PCM names and drives one playback PCM opened in non-blocking mode. Each open PCM is
 * paired with an eventfd, so a wait can poll for room in the device and for a wake request
 * together. Open comes first, then Configure, which installs the hardware and software parameters
 * and starts the bookkeeping afresh; after that the output thread alternates between waiting and
 * writing. WaitWritable, Writable and Write share a clock mark and a count of frames written since
 * it, which holds the writer to real time when the device itself does not.
 */
#include "platform/alsa/AlsaPcm.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

// A failed or missing hint list gives an empty result, not an error. The strings from
// snd_device_name_get_hint belong to the caller, so both are freed on each pass, whether the name
// was taken or not.
std::vector<std::string> ListPcms(const char* direction) {
  std::vector<std::string> names;
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints) return names;
  for (void** h = hints; *h; h++) {
    char* name = snd_device_name_get_hint(*h, "NAME");
    char* io = snd_device_name_get_hint(*h, "IOID");
    // A hint without IOID works in both directions, so its name lands in the output list as well
    // as the input list.
    if (name && (!io || strcmp(io, direction) == 0)) {
      if (strcmp(name, "default") == 0)
        names.insert(names.begin(), name);
      else
        names.push_back(name);
    }
    free(name);
    free(io);
  }
  snd_device_name_free_hint(hints);
  return names;
}

}  // namespace

namespace {

// Walking the hints parses the ALSA configuration, which is slow: the lists
// are kept until a refresh asks for them again.
std::mutex sListLock;
bool sListed = false;
std::vector<std::string> sOutputs;
std::vector<std::string> sInputs;

// The caller must hold sListLock. Both lists are filled together, so a refresh asked for through
// one direction renews the other too. An empty result also counts as listed and stays until a
// refresh.
void EnsureListed(bool refresh) {
  if (sListed && !refresh) return;
  sOutputs = ListPcms("Output");
  sInputs = ListPcms("Input");
  sListed = true;
}

int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Frames a clock at `rate` plays in `ns` nanoseconds (without overflow over
// days).
int64_t FramesIn(int64_t ns, uint32_t rate) {
  // Whole seconds and the remainder are scaled apart: 1.5 s at 48000 gives 48000 + 24000 = 72000.
  // The remainder is below 10^9, so its product with a 32-bit rate fits in 64 bits.
  return ns / 1000000000 * int64_t(rate) + ns % 1000000000 * int64_t(rate) / 1000000000;
}

}  // namespace

std::vector<std::string> ListAlsaOutputs(bool refresh) {
  std::lock_guard<std::mutex> hold(sListLock);
  EnsureListed(refresh);
  // The copy is made while the lock is held, so a refresh on another thread cannot change what the
  // caller reads.
  return sOutputs;
}

std::vector<std::string> ListAlsaInputs(bool refresh) {
  std::lock_guard<std::mutex> hold(sListLock);
  EnsureListed(refresh);
  return sInputs;
}

AlsaPcm::~AlsaPcm() {
  Close();
}

int AlsaPcm::Open(const char* name, bool direct) {
  Close();
  if (!name || !*name) return -EINVAL;
  // Write depends on this mode: a full device answers -EAGAIN instead of blocking the output
  // thread.
  int mode = SND_PCM_NONBLOCK;
  if (direct) mode |= SND_PCM_NO_AUTO_RESAMPLE | SND_PCM_NO_AUTO_CHANNELS | SND_PCM_NO_AUTO_FORMAT;
  snd_pcm_t* pcm = nullptr;
  int error = snd_pcm_open(&pcm, name, SND_PCM_STREAM_PLAYBACK, mode);
  if (error < 0) return error;
  fWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fWakeFd < 0) {
    // Saved first, because snd_pcm_close may overwrite errno.
    error = -errno;
    snd_pcm_close(pcm);
    return error;
  }
  // Set last, so a non-null fPcm means that the wake descriptor exists as well.
  fPcm = pcm;
  return 0;
}

// Narrows a scratch parameter set that is never installed, so the device keeps its state. 24 bits
// means samples packed in three bytes, not 24 bits in a 32-bit word; other depths than 16, 24 and
// 32 are refused.
bool AlsaPcm::TestFormat(uint32_t rate, int32_t channels, int32_t bits) {
  if (!fPcm) return false;
  snd_pcm_format_t format = bits == 16   ? SND_PCM_FORMAT_S16_LE
                            : bits == 24 ? SND_PCM_FORMAT_S24_3LE
                            : bits == 32 ? SND_PCM_FORMAT_S32_LE
                                         : SND_PCM_FORMAT_UNKNOWN;
  if (format == SND_PCM_FORMAT_UNKNOWN) return false;
  snd_pcm_hw_params_t* params;
  snd_pcm_hw_params_alloca(&params);
  if (snd_pcm_hw_params_any(fPcm, params) < 0) return false;
  return snd_pcm_hw_params_set_access(fPcm, params, SND_PCM_ACCESS_RW_INTERLEAVED) == 0 &&
         snd_pcm_hw_params_set_format(fPcm, params, format) == 0 &&
         snd_pcm_hw_params_set_channels(fPcm, params, unsigned(channels)) == 0 &&
         snd_pcm_hw_params_test_rate(fPcm, params, rate, 0) == 0;
}

int AlsaPcm::Configure(uint32_t* rate, uint32_t* period_frames, uint32_t periods, bool exact_rate,
                       uint32_t* buffer_frames) {
  if (!fPcm) return -EBADF;
  snd_pcm_hw_params_t* params;
  snd_pcm_hw_params_alloca(&params);
  int error = snd_pcm_hw_params_any(fPcm, params);
  if (error < 0) return error;
  // Each call narrows the set for those after it, so access, format and channels are fixed before
  // the rate and sizes are matched to what remains.
  if ((error = snd_pcm_hw_params_set_access(fPcm, params, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
      (error = snd_pcm_hw_params_set_format(fPcm, params, SND_PCM_FORMAT_S16_LE)) < 0 ||
      (error = snd_pcm_hw_params_set_channels(fPcm, params, 2)) < 0)
    return error;
  unsigned int r = *rate;
  if (exact_rate)
    error = snd_pcm_hw_params_set_rate(fPcm, params, r, 0);
  else
    error = snd_pcm_hw_params_set_rate_near(fPcm, params, &r, nullptr);
  if (error < 0) return error;
  snd_pcm_uframes_t period = *period_frames;
  if ((error = snd_pcm_hw_params_set_period_size_near(fPcm, params, &period, nullptr)) < 0)
    return error;
  // With fewer than two periods there would be none to fill while another plays.
  unsigned int count = periods < 2 ? 2 : periods;
  if ((error = snd_pcm_hw_params_set_periods_near(fPcm, params, &count, nullptr)) < 0) return error;
  if ((error = snd_pcm_hw_params(fPcm, params)) < 0) return error;
  // The "near" calls may settle on other values than asked, so the installed ones are read back
  // and everything below uses them.
  snd_pcm_uframes_t buffer = 0;
  snd_pcm_hw_params_get_buffer_size(params, &buffer);
  snd_pcm_hw_params_get_period_size(params, &period, nullptr);
  snd_pcm_hw_params_get_rate(params, &r, nullptr);

  snd_pcm_sw_params_t* sw;
  snd_pcm_sw_params_alloca(&sw);
  // Playback starts at the largest whole number of periods: a buffer of 1000 with periods of 300
  // starts at 900. A writer of whole periods might never reach 1000, as the last 100 free frames
  // are too few to count as writable.
  if ((error = snd_pcm_sw_params_current(fPcm, sw)) < 0 ||
      (error = snd_pcm_sw_params_set_avail_min(fPcm, sw, period)) < 0 ||
      (error = snd_pcm_sw_params_set_start_threshold(fPcm, sw, buffer - buffer % period)) < 0 ||
      (error = snd_pcm_sw_params(fPcm, sw)) < 0)
    return error;
  if ((error = snd_pcm_prepare(fPcm)) < 0) return error;
  *rate = r;
  *period_frames = uint32_t(period);
  fPeriodFrames = uint32_t(period);
  fBufferFrames = uint32_t(buffer);
  fRate = r;
  // No mark yet: the first Write that gets frames accepted sets it.
  fMarkNs = -1;
  fWrittenSinceMark = 0;
  if (buffer_frames) *buffer_frames = uint32_t(buffer);
  return 0;
}

int64_t AlsaPcm::ClockAllowance(int64_t now) {
  if (fMarkNs < 0 || fRate == 0) return INT64_MAX;
  // What a device that keeps time could take: what it played since the
  // mark, plus its buffer and a period for a hardware pointer that moves a
  // period at a time.
  const int64_t margin = int64_t(fBufferFrames) + fPeriodFrames;
  // At 48000 with a buffer of 1920 and a period of 480 the margin is 2400. With 6000 frames
  // written in the 100 ms since the mark, 4800 + 2400 - 6000 leaves 1200.
  const int64_t allowance = FramesIn(now - fMarkNs, fRate) + margin - fWrittenSinceMark;
  // More than the margin means that less was written than the clock has played. With 4000 written
  // in the example above the sum is 3200, so the mark moves and 2400 is returned.
  if (allowance > margin) {
    fMarkNs = now;
    fWrittenSinceMark = 0;
    return margin;
  }
  return allowance;
}

int AlsaPcm::WaitForWake(int32_t timeout_ms) {
  pollfd wake{fWakeFd, POLLIN, 0};
  int ready;
  while ((ready = poll(&wake, 1, timeout_ms)) < 0 && errno == EINTR) {
  }
  if (ready > 0 && (wake.revents & POLLIN)) {
    // Reading resets the eventfd's counter, so several Wake calls made before this point end one
    // wait, not several.
    uint64_t value;
    ssize_t got = read(fWakeFd, &value, sizeof value);
    (void)got;
    return 0;
  }
  return -ETIMEDOUT;
}

// Works in two stages: first it waits out the time by which the writer is ahead of the clock, then
// it polls the device with what is left of the timeout. A negative timeout means no limit in both
// stages.
int AlsaPcm::WaitWritable(int32_t timeout_ms) {
  if (!fPcm) return -EBADF;
  const int64_t now = MonotonicNs();
  const snd_pcm_sframes_t avail = snd_pcm_avail_update(fPcm);
  if (avail >= 0 && avail < snd_pcm_sframes_t(fPeriodFrames)) {
    // Full: the device keeps time itself, and the clock starts again here.
    fMarkNs = now;
    fWrittenSinceMark = 0;
  } else {
    const int64_t short_by = int64_t(fPeriodFrames) - ClockAllowance(now);
    // fRate is not zero here, since ClockAllowance then returns INT64_MAX and short_by is
    // negative. The time is rounded up: 380 frames short at 48000 is 7.9 ms, so 8.
    if (short_by > 0) {
      // The device would take more at once: the clock says when.
      const int64_t due_ms = (short_by * 1000 + fRate - 1) / fRate;
      if (timeout_ms >= 0 && due_ms >= timeout_ms) return WaitForWake(timeout_ms);
      if (WaitForWake(int32_t(due_ms)) == 0) return 0;
      if (timeout_ms >= 0) timeout_ms -= int32_t(due_ms);
    }
  }
  int count = snd_pcm_poll_descriptors_count(fPcm);
  if (count < 0) return count;
  struct pollfd fds[16];
  // The last of the 16 slots is kept for the wake descriptor.
  if (count > 15) count = 15;
  count = snd_pcm_poll_descriptors(fPcm, fds, unsigned(count));
  if (count < 0) return count;
  fds[count].fd = fWakeFd;
  fds[count].events = POLLIN;
  fds[count].revents = 0;
  int ready = poll(fds, nfds_t(count + 1), timeout_ms);
  // A signal is reported like a wake, so a caller must take 0 as a reason to look again and not as
  // proof that Wake was called.
  if (ready < 0) return errno == EINTR ? 0 : -errno;
  // Checked before the device, so a wake wins when both are ready.
  if (fds[count].revents & POLLIN) {
    uint64_t value;
    ssize_t got = read(fWakeFd, &value, sizeof value);
    (void)got;
    return 0;
  }
  if (ready == 0) return -ETIMEDOUT;
  unsigned short revents = 0;
  // ALSA plugins may poll descriptors whose raw events mean something else, so the library
  // translates them before they are tested.
  int error = snd_pcm_poll_descriptors_revents(fPcm, fds, unsigned(count), &revents);
  if (error < 0) return error;
  if (revents & POLLERR) {
    // An underrun or suspend shows as an error event: recover and go on.
    error = snd_pcm_recover(fPcm, -EPIPE, 1);
    return error < 0 ? error : 1;
  }
  return (revents & POLLOUT) ? 1 : 0;
}

int64_t AlsaPcm::Writable() {
  if (!fPcm) return -EBADF;
  snd_pcm_sframes_t avail = snd_pcm_avail_update(fPcm);
  if (avail < 0) {
    int error = snd_pcm_recover(fPcm, int(avail), 1);
    if (error < 0) return error;
    avail = snd_pcm_avail_update(fPcm);
  }
  if (avail < 0) return avail;
  const int64_t allowed = ClockAllowance(MonotonicNs());
  // A writer ahead of the clock gets 0, not a negative count that would read as an error.
  return allowed < 0 ? 0 : (allowed < avail ? allowed : avail);
}

int64_t AlsaPcm::Write(const int16_t* frames, uint32_t count) {
  if (!fPcm) return -EBADF;
  uint32_t done = 0;
  int retries = 0;
  while (done < count) {
    // Two samples make a frame, so after 100 frames the next sample is at index 200.
    snd_pcm_sframes_t n = snd_pcm_writei(fPcm, frames + 2 * size_t(done), count - done);
    if (n == -EAGAIN) {
      // Full for now: the caller writes the rest after its next wait.
      break;
    }
    if (n < 0) {
      // The limit covers the whole call: three recoveries are tried, and a fourth error is
      // returned.
      if (++retries > 3) return n;
      int error = snd_pcm_recover(fPcm, int(n), 1);
      if (error < 0) return error;
      continue;
    }
    done += uint32_t(n);
  }
  if (fMarkNs < 0 && done > 0) fMarkNs = MonotonicNs();
  fWrittenSinceMark += done;
  return done;
}

// The eventfd keeps its count until it is read, so a wake sent just before the wait begins still
// ends that wait.
void AlsaPcm::Wake() {
  if (fWakeFd >= 0) {
    uint64_t one = 1;
    ssize_t put = write(fWakeFd, &one, sizeof one);
    (void)put;
  }
}

bool AlsaPcm::Pause(bool pause) {
  return fPcm && snd_pcm_pause(fPcm, pause ? 1 : 0) == 0;
}

// Queued frames are discarded and the PCM stays open, but it must be prepared again before it
// takes more; Configure does that.
void AlsaPcm::Drop() {
  if (fPcm) snd_pcm_drop(fPcm);
}

// Queued frames are dropped, not played out. Both handles are reset, so closing twice, or
// destroying after Close, does nothing more.
void AlsaPcm::Close() {
  if (fPcm) {
    snd_pcm_drop(fPcm);
    snd_pcm_close(fPcm);
    fPcm = nullptr;
  }
  if (fWakeFd >= 0) {
    close(fWakeFd);
    fWakeFd = -1;
  }
}

const char* AlsaPcm::ErrorText(int error) {
  return snd_strerror(error);
}

}  // namespace platform
