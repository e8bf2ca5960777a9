#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "framework/support/PString.h"
#include "framework/support/Status.h"

class AudioRenderer;
class PlaybackEngine;
class PThread;
struct AppSettings;

// What the application feeds the audio engine: it opens the device chosen in
// the audio settings, mixes the previews (or the test tone) into every block
// with the master gain, and hands the output peaks to the level meter.
//
// Threads: Start and Stop may come from any thread (the preferences window,
// the previews); they serialise on one mutex. The render step runs on the
// engine's render thread (or the caller of PumpOffline) and reads only
// atomics. The peak sink and the status listener are called on
// "peak_renderer" and on the thread that started or stopped the engine:
// they must post their work to their window, never touch views directly.
class AudioFrontEnd {
 public:
  static constexpr uint32_t kScratchFrames = 12000;  // the largest ASIO block
  static constexpr uint32_t kFadeFrames = 64;
  static constexpr double kToneHz = 440.0;
  static constexpr float kToneAmplitude = 0.25f;  // -12 dB
  static constexpr int32_t kDefaultRate = 48000;
  static constexpr float kSoundfontGain = 0.3f;
  static constexpr int32_t kPeakPeriodMs = 50;
  static constexpr const char* kErrorCaption = "Audio error";

  // Renders `frames` stereo float frames of the preview mix into `out`
  // (overwriting it) at `rate`. Runs on the render thread; must not block.
  using PreviewMix = void (*)(float* out, uint32_t frames, int32_t rate, void* data);
  using PeakSink = std::function<void(float left, float right)>;
  using StatusListener = std::function<void()>;

  // `settings` is the application's and outlives this object; hostapi,
  // audiodevice, audiosamplerate, millisecs and asio_channel_selection are
  // read at each start and the device actually opened is written back.
  explicit AudioFrontEnd(AppSettings* settings);
  ~AudioFrontEnd();
  AudioFrontEnd(const AudioFrontEnd&) = delete;
  AudioFrontEnd& operator=(const AudioFrontEnd&) = delete;

  // kOk when the engine runs afterwards. A device that does not open shows
  // the "Audio error" box and leaves the engine stopped.
  status_t Start();
  void Stop();
  bool IsRunning() const;
  // Null until the first start (or gain change); then kept until destruction.
  AudioRenderer* Renderer() const { return renderer_view_.load(); }

  void SetTestTone(bool on) { tone_.store(on, std::memory_order_relaxed); }
  bool TestTone() const { return tone_.load(std::memory_order_relaxed); }
  // Clamped by the renderer to 0.0001..2.
  void SetMasterGain(float gain);
  float MasterGain() const;

  // Null: the blocks start from silence. Set before the engine starts.
  void SetPreviewMix(PreviewMix mix, void* data);
  void SetPeakSink(PeakSink sink);
  void SetStatusListener(StatusListener listener);

  // One output block: adds the (gained, clamped) preview mix or test tone
  // into `mix`. Blocks longer than the scratch are done in pieces; nothing
  // is allocated after the first block.
  void Render(uint32_t frames, float* mix);
  static void RenderPreviewAudio(int64_t position, uint32_t frames, float* mix, void* data);
  // One step of "peak_renderer": the peaks go to the sink and are reset.
  void HandOverPeaks();
  bool HasPeakThread() const { return peak_thread_ != nullptr; }
  // The offline device has no clock of its own: with pacing on (the
  // program's choice; tests pump it themselves), "peak_renderer" runs its
  // callbacks as fast as a real device would ask for them.
  static void SetOfflinePacing(bool on);
  // One step of that pacing: the callbacks due since the device started.
  void PaceOffline();

  // The gain of every soundfont (a fraction), kept while the program runs.
  void SetSoundfontGain(float gain);
  float SoundfontGain() const { return soundfont_gain_.load(); }

  // Results of LoadSoundfont besides kOk.
  static constexpr status_t kSoundfontNotLoaded = -1;
  static constexpr status_t kSoundfontNoPresets = status_t(0x8000000e);
  static constexpr status_t kSoundfontPresetNotFound = status_t(0x80000010);

  // Loads the settings' gm_soundfont and lists its presets in the global
  // instrument database (emptied first). The same file again: kOk at once,
  // the database untouched. When no preset of the soundfont is found, the
  // generated list is written to `data_folder` (null: not written) as
  // "<leaf>.mvINST". Runs on the caller's thread.
  status_t LoadSoundfont(const char* data_folder);
  void ReleaseSoundfont();

 private:
  // Under lock_.
  void MakeRenderer();
  void RenderChunk(uint32_t frames, float* mix);
  void StopLocked();
  void NotifyStatus();
  int32_t PeakLoop();

  AppSettings* settings_;
  std::mutex lock_;  // start, stop, the device and the listeners
  std::unique_ptr<PlaybackEngine> engine_;
  std::unique_ptr<AudioRenderer> renderer_;
  std::atomic<AudioRenderer*> renderer_view_{nullptr};  // for the lock-free readers
  std::unique_ptr<PThread> peak_thread_;
  std::mutex peak_lock_;
  std::condition_variable peak_wake_;
  bool quitting_ = false;
  PeakSink peak_sink_;
  StatusListener status_listener_;

  std::atomic<bool> tone_{false};
  std::atomic<bool> tone_before_{false};
  // Render-thread state: the scratch and the tone's phase (radians).
  std::unique_ptr<float[]> scratch_;
  double phase_ = 0;
  std::atomic<int32_t> rate_{kDefaultRate};
  std::atomic<PreviewMix> preview_mix_{nullptr};
  std::atomic<void*> preview_data_{nullptr};
  int32_t soundfont_id_ = -1;
  std::atomic<float> soundfont_gain_{kSoundfontGain};
  // Offline pacing, on "peak_renderer" under lock_: when the device
  // started (monotonic microseconds of the installed clock; -1: not
  // running) and the frames pumped since.
  int64_t offline_start_ = -1;
  int64_t offline_frames_ = 0;
};
