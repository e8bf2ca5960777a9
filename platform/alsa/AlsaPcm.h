#pragma once

// Playback through ALSA: listing PCM names, opening one for 16-bit
// interleaved stereo, and writing to it from an output thread that another
// thread can wake. The audio engine's back ends are built on this.
//
// One thread opens, configures and closes; the output thread waits and
// writes; Wake may be called from any thread at any time while open.

#include <cstdint>
#include <string>
#include <vector>

struct _snd_pcm;

namespace platform {

// PCM names that can play (hints with no direction or the output one), in
// the order ALSA gives them; "default" first when present. Listed once and
// kept; `refresh` lists again (a device plugged in since). Any thread.
std::vector<std::string> ListAlsaOutputs(bool refresh = false);
// PCM names that can record.
std::vector<std::string> ListAlsaInputs(bool refresh = false);

class AlsaPcm {
 public:
  AlsaPcm() = default;
  ~AlsaPcm();
  AlsaPcm(const AlsaPcm&) = delete;
  AlsaPcm& operator=(const AlsaPcm&) = delete;

  // direct: no automatic format, channel or rate conversion (the hardware
  // device as it is). Returns 0 or a negative errno.
  int Open(const char* name, bool direct);
  bool IsOpen() const { return fPcm != nullptr; }

  // Whether the open device takes this layout (before Configure).
  bool TestFormat(uint32_t rate, int32_t channels, int32_t bits);

  // 16-bit interleaved stereo. `rate`: asked, then the device's (near) rate;
  // `period_frames`: asked, then the actual; `periods`: how many periods the
  // buffer holds. 0 or a negative errno; exact_rate refuses another rate.
  int Configure(uint32_t* rate, uint32_t* period_frames, uint32_t periods, bool exact_rate,
                uint32_t* buffer_frames);

  // Waits until a period can be written, Wake is called or timeout_ms passes.
  // 1 writable, 0 woken, -ETIMEDOUT, or another negative errno on a device
  // error. A device that takes frames as fast as they come (the null sink of
  // machines without sound hardware) is paced by the monotonic clock
  // instead: the wait also lasts until the clock has played what was
  // written, less about a buffer.
  int WaitWritable(int32_t timeout_ms);
  // Frames that can be written now (recovering from an underrun), no more
  // than the clock allows, or a negative errno.
  int64_t Writable();
  // Writes `count` frames without blocking beyond what the device accepts;
  // recovers from underruns. Frames written, or a negative errno.
  int64_t Write(const int16_t* frames, uint32_t count);
  void Wake();
  // Holds or resumes playback; false when the device cannot pause.
  bool Pause(bool pause);
  void Drop();
  void Close();

  static const char* ErrorText(int error);

 private:
  // Frames the clock lets be written now beyond those written since the
  // mark (negative: the writer is ahead); moves the mark to `now` when the
  // writer has fallen behind the clock, so that a stall is not made up at
  // once.
  int64_t ClockAllowance(int64_t now);
  // Waits on the wake descriptor alone: 0 woken, -ETIMEDOUT.
  int WaitForWake(int32_t timeout_ms);

  _snd_pcm* fPcm = nullptr;
  int fWakeFd = -1;
  uint32_t fPeriodFrames = 0;
  uint32_t fBufferFrames = 0;
  uint32_t fRate = 0;
  // The clock's pace, on the writing thread: when the mark was set
  // (monotonic ns; -1 before the first write) and the frames written since.
  // The mark moves whenever the device is seen full, that is whenever the
  // device itself keeps time: then the clock never holds the writer back,
  // even where the device's crystal runs a little faster than the machine's.
  int64_t fMarkNs = -1;
  int64_t fWrittenSinceMark = 0;
};

}  // namespace platform
