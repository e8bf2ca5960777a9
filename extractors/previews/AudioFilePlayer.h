#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/support/PList.h"
#include "framework/support/PString.h"

class AudioDecoder;
class AudioFilePlayer;
class AudioRingBuffer;
class PThread;

// One playing file. The voice list holds one reference while the voice is in
// it, a running refill one, and the caller of AddVoice one until it calls
// Release: a voice's address is never reused while anyone may still name it.
class FileVoice {
 public:
  // Ring halves of this many frames; the ring holds two.
  static constexpr int32_t kHalfFrames = 32768;
  static constexpr int32_t kRingFrames = 2 * kHalfFrames;

  // Drops one reference; the last closes the reader and frees the voice.
  // True when the voice was destroyed.
  bool Release();
  void Retain() { references_.fetch_add(1, std::memory_order_relaxed); }

  const PString& Path() const { return path_; }
  int32_t ReaderKind() const { return kind_; }
  int32_t Channels() const { return channels_; }
  // Samples per ring frame: the file's first two channels at most.
  int32_t RingChannels() const { return ring_channels_; }
  int64_t TotalFrames() const { return total_frames_; }
  int32_t FileRate() const { return file_rate_; }
  int32_t EndMark() const { return end_mark_.load(std::memory_order_acquire); }

 private:
  friend class AudioFilePlayer;
  FileVoice() = default;
  ~FileVoice();

  PString path_;
  int32_t kind_ = 0;
  std::atomic<bool> loop_{false};
  std::unique_ptr<AudioDecoder> reader_;
  int32_t channels_ = 0;
  int32_t ring_channels_ = 0;
  int64_t total_frames_ = 0;
  int32_t file_rate_ = 0;
  std::atomic<int64_t> pending_seek_{-1};
  int32_t ring_position_ = 0;  // under the player lock
  std::atomic<int32_t> end_mark_{-1};
  std::unique_ptr<int16_t[]> ring_;
  // Converters (libsamplerate states) and their input rings, made on the
  // first conversion; used by one conversion at a time.
  void* left_converter_ = nullptr;
  void* right_converter_ = nullptr;
  double ratio_ = 1.0;
  std::unique_ptr<AudioRingBuffer> left_input_;
  std::unique_ptr<AudioRingBuffer> right_input_;
  std::function<void()> finished_;
  std::atomic<int32_t> references_{1};
  uint64_t serial_ = 0;
  AudioFilePlayer* owner_ = nullptr;
};

// The refill job: decode the next half of a voice's ring. The serial tells
// a job for a voice that ended from one for a new voice at the same address.
struct FileRenderTask {
  FileVoice* voice = nullptr;
  int16_t half = 0;
  uint64_t serial = 0;
  // A ring frame where the decoded data ended and the loop was switched on
  // since: decoding goes on there from the file's start; -1 for a plain
  // refill of the half.
  int32_t resume_at = -1;
};

// Plays audio files for the previews: one voice per file, decoded on the
// worker "processor_thread" into per-voice rings, converted to the output
// rate and mixed into the engine's stereo blocks.
//
// Threads: Mix runs on the audio render thread (it neither allocates nor
// decodes, and calls the finished callbacks inside the player lock: they must
// be short and must not call the player); AddVoice, RemoveVoice, SetLoop,
// SeekFraction and IsPlaying come from window threads. Conversion and
// decoding run on the worker and in AddVoice's first fill, one at a time.
class AudioFilePlayer {
 public:
  static constexpr int32_t kDefaultRate = 48000;
  // The read scratch: 65,536 frames of at most this many channels.
  static constexpr int32_t kMaxChannels = 32;
  static constexpr int32_t kScratchFrames = 65536;

  AudioFilePlayer();
  // Stops the worker (waiting for a running job) and releases every voice.
  // The owner makes sure Mix is no longer called.
  ~AudioFilePlayer();
  AudioFilePlayer(const AudioFilePlayer&) = delete;
  AudioFilePlayer& operator=(const AudioFilePlayer&) = delete;

  // The new voice, playing from the next block, with a reference for the
  // caller; null when the file does not open (the callback is dropped).
  // `finished` runs on the render thread when the voice ends by itself.
  FileVoice* AddVoice(const char* path, float start_fraction, bool loop,
                      std::function<void()> finished);
  // Each does nothing for a voice that is not playing.
  void RemoveVoice(FileVoice* voice);
  void SetLoop(FileVoice* voice, bool loop);
  void SeekFraction(FileVoice* voice, float fraction);
  bool IsPlaying(FileVoice* voice);
  int32_t CountVoices();

  // Overwrites `frames` interleaved stereo frames with the mix of all voices.
  void Mix(float* out, int32_t frames, int32_t rate);
  // The device's rate, stored when the engine starts.
  void SetOutputRate(int32_t rate) { output_rate_.store(rate, std::memory_order_relaxed); }
  int32_t OutputRate() const { return output_rate_.load(std::memory_order_relaxed); }

  // The reader kind (0 when no decoder opens the file): "wav", "wave",
  // "mp3", "flac" and "ogg" only, the matching decoder first, then WAV, MP3,
  // FLAC and Ogg Vorbis; files of more than kMaxChannels are refused.
  static int32_t OpenReader(const char* path, std::unique_ptr<AudioDecoder>* reader,
                            int32_t* channels, int64_t* total_frames, int32_t* rate);

  // Worker side; public for tests.
  int32_t ReadFrames(FileVoice* voice, int32_t n, int16_t* dest);
  int32_t ReadResampled(FileVoice* voice, int32_t n, int16_t* dest);
  bool RunRenderTask(FileRenderTask task);
  // Returns once no refill is queued or running (tests).
  void WaitForRefills();
  // Refill jobs served so far (tests).
  int64_t RefillsRun() const { return refills_run_.load(); }

 private:
  static constexpr int32_t kJobCapacity = 4096;

  // Under the player lock.
  void QueueRefill(FileVoice* voice, int16_t half, int32_t resume_at = -1);
  void ResumeAtEnd(FileVoice* voice, int32_t at);
  int32_t WorkerLoop();
  bool IsInListLocked(FileVoice* voice) const { return voices_.HasItem(voice); }
  void EnsureScratch();

  std::mutex lock_;  // the voice list and each voice's ring position
  PList voices_;
  uint64_t next_serial_ = 1;
  std::atomic<int32_t> output_rate_{0};

  // The refill queue: a fixed ring, so the render thread never allocates.
  std::mutex job_lock_;
  std::condition_variable job_wake_;
  std::condition_variable job_idle_;
  std::unique_ptr<FileRenderTask[]> jobs_;  // made with the first voice
  int32_t job_head_ = 0, job_count_ = 0;
  bool job_running_ = false;
  bool quitting_ = false;
  std::unique_ptr<PThread> worker_;
  std::atomic<int64_t> refills_run_{0};

  // One conversion at a time uses the scratch and the decoders.
  std::mutex convert_lock_;
  std::unique_ptr<int16_t[]> read_scratch_;
  std::unique_ptr<float[]> left_scratch_;
  std::unique_ptr<float[]> right_scratch_;
};

// The player the application made at start-up (null before and after), for
// the previews; set on the "APP" thread.
AudioFilePlayer* PreviewPlayer();
void SetPreviewPlayer(AudioFilePlayer* player);

// The audio engine as the previews reach it: running, and a start (on the
// caller's thread). Installed by the application; without them the engine
// counts as running and nothing is started.
struct PreviewEngineHooks {
  std::function<bool()> is_running;
  std::function<void()> start;
};
void SetPreviewEngineHooks(PreviewEngineHooks hooks);
bool IsPreviewEngineRunning();
void StartPreviewEngine();
