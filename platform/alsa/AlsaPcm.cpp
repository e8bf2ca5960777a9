#include "platform/alsa/AlsaPcm.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

std::vector<std::string> ListPcms(const char* direction) {
  std::vector<std::string> names;
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints) return names;
  for (void** h = hints; *h; h++) {
    char* name = snd_device_name_get_hint(*h, "NAME");
    char* io = snd_device_name_get_hint(*h, "IOID");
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

void EnsureListed(bool refresh) {
  if (sListed && !refresh) return;
  sOutputs = ListPcms("Output");
  sInputs = ListPcms("Input");
  sListed = true;
}

}  // namespace

std::vector<std::string> ListAlsaOutputs(bool refresh) {
  std::lock_guard<std::mutex> hold(sListLock);
  EnsureListed(refresh);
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
  int mode = SND_PCM_NONBLOCK;
  if (direct) mode |= SND_PCM_NO_AUTO_RESAMPLE | SND_PCM_NO_AUTO_CHANNELS | SND_PCM_NO_AUTO_FORMAT;
  snd_pcm_t* pcm = nullptr;
  int error = snd_pcm_open(&pcm, name, SND_PCM_STREAM_PLAYBACK, mode);
  if (error < 0) return error;
  fWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fWakeFd < 0) {
    error = -errno;
    snd_pcm_close(pcm);
    return error;
  }
  fPcm = pcm;
  return 0;
}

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
  unsigned int count = periods < 2 ? 2 : periods;
  if ((error = snd_pcm_hw_params_set_periods_near(fPcm, params, &count, nullptr)) < 0) return error;
  if ((error = snd_pcm_hw_params(fPcm, params)) < 0) return error;
  snd_pcm_uframes_t buffer = 0;
  snd_pcm_hw_params_get_buffer_size(params, &buffer);
  snd_pcm_hw_params_get_period_size(params, &period, nullptr);
  snd_pcm_hw_params_get_rate(params, &r, nullptr);

  snd_pcm_sw_params_t* sw;
  snd_pcm_sw_params_alloca(&sw);
  if ((error = snd_pcm_sw_params_current(fPcm, sw)) < 0 ||
      (error = snd_pcm_sw_params_set_avail_min(fPcm, sw, period)) < 0 ||
      (error = snd_pcm_sw_params_set_start_threshold(fPcm, sw, buffer - buffer % period)) < 0 ||
      (error = snd_pcm_sw_params(fPcm, sw)) < 0)
    return error;
  if ((error = snd_pcm_prepare(fPcm)) < 0) return error;
  *rate = r;
  *period_frames = uint32_t(period);
  fPeriodFrames = uint32_t(period);
  if (buffer_frames) *buffer_frames = uint32_t(buffer);
  return 0;
}

int AlsaPcm::WaitWritable(int32_t timeout_ms) {
  if (!fPcm) return -EBADF;
  int count = snd_pcm_poll_descriptors_count(fPcm);
  if (count < 0) return count;
  struct pollfd fds[16];
  if (count > 15) count = 15;
  count = snd_pcm_poll_descriptors(fPcm, fds, unsigned(count));
  if (count < 0) return count;
  fds[count].fd = fWakeFd;
  fds[count].events = POLLIN;
  fds[count].revents = 0;
  int ready = poll(fds, nfds_t(count + 1), timeout_ms);
  if (ready < 0) return errno == EINTR ? 0 : -errno;
  if (fds[count].revents & POLLIN) {
    uint64_t value;
    ssize_t got = read(fWakeFd, &value, sizeof value);
    (void)got;
    return 0;
  }
  if (ready == 0) return -ETIMEDOUT;
  unsigned short revents = 0;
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
  return avail;
}

int64_t AlsaPcm::Write(const int16_t* frames, uint32_t count) {
  if (!fPcm) return -EBADF;
  uint32_t done = 0;
  int retries = 0;
  while (done < count) {
    snd_pcm_sframes_t n = snd_pcm_writei(fPcm, frames + 2 * size_t(done), count - done);
    if (n == -EAGAIN) {
      // Full for now: the caller writes the rest after its next wait.
      break;
    }
    if (n < 0) {
      if (++retries > 3) return n;
      int error = snd_pcm_recover(fPcm, int(n), 1);
      if (error < 0) return error;
      continue;
    }
    done += uint32_t(n);
  }
  return done;
}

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

void AlsaPcm::Drop() {
  if (fPcm) snd_pcm_drop(fPcm);
}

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
