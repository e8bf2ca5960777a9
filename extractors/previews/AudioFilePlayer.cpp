/*
 * Decodes audio files into a ring of samples per voice and sums those rings into stereo float
 * blocks. AddVoice fills the first ring half on the caller's thread. From then on Mix plays the
 * ring and queues a refill whenever it leaves a half, and WorkerLoop takes the jobs and decodes
 * through RunRenderTask, ReadResampled and ReadFrames. The end mark passes from the decoding side
 * to Mix and tells where the data stops; -1 means it goes on. Three locks divide the state: lock_
 * for the voice list, job_lock_ for the queue and convert_lock_ for decoding. job_lock_ may be
 * taken while lock_ is held, not the other way round.
 */
#include "extractors/previews/AudioFilePlayer.h"

#include <samplerate.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/engine/AudioRingBuffer.h"
#include "extractors/audio/AudioDecoders.h"
#include "framework/app/PThread.h"

namespace {

constexpr float kSampleScale = 1.0f / 32768.0f;
constexpr int32_t kInputRingFrames = 65536;
constexpr int32_t kInputRingMaximum = 131072;
constexpr int32_t kMonoFloatFrame = 4;

// Looks for the dot in the last path component only, so "/a.wav/song" has no extension and is
// refused. Case is ignored.
bool IsPlayableName(const char* path) {
  const char* slash = strrchr(path, '/');
  const char* leaf = slash ? slash + 1 : path;
  const char* dot = strrchr(leaf, '.');
  if (!dot) return false;
  for (const char* ext : {"wav", "wave", "mp3", "flac", "ogg"})
    if (!strcasecmp(dot + 1, ext)) return true;
  return false;
}

// Ring samples: a refill that falls behind writes the half the mixer is
// playing, so both sides go through relaxed atomic accesses (plain moves on
// the machines we run on).
inline void StoreSample(int16_t* at, int16_t v) {
  std::atomic_ref<int16_t>(*at).store(v, std::memory_order_relaxed);
}
// atomic_ref needs a non-const object, hence the cast; the load itself writes nothing.
inline int16_t LoadSample(const int16_t* at) {
  return std::atomic_ref<int16_t>(*const_cast<int16_t*>(at)).load(std::memory_order_relaxed);
}
void ClearSamples(int16_t* at, size_t count) {
  for (size_t i = 0; i < count; i++) StoreSample(at + i, 0);
}

// The clamp comes first because a converted sample can overshoot full scale, and the cast would
// then leave the int16 range. For example 0.5 gives 16383.5 and is stored as 16383, while 1.2 is
// stored as 32767.
int16_t ToSample(float v) {
  v = std::clamp(v, -1.0f, 1.0f);
  return int16_t(v * 32767.0f);  // truncated toward zero
}

// Guards the two globals below. It covers reading and replacing them, not the calls made through
// them.
std::mutex gPreviewLock;
AudioFilePlayer* gPreviewPlayer = nullptr;
PreviewEngineHooks gEngineHooks;

}  // namespace

// --- FileVoice ---

FileVoice::~FileVoice() {
  if (left_converter_) src_delete(static_cast<SRC_STATE*>(left_converter_));
  if (right_converter_) src_delete(static_cast<SRC_STATE*>(right_converter_));
}

bool FileVoice::Release() {
  // fetch_sub returns the count before the drop, so 1 means this was the last reference. The
  // acquire-release order makes the other holders' writes visible before the delete.
  if (references_.fetch_sub(1, std::memory_order_acq_rel) != 1) return false;
  delete this;
  return true;
}

// --- AudioFilePlayer ---

AudioFilePlayer::AudioFilePlayer() = default;

AudioFilePlayer::~AudioFilePlayer() {
  {
    // The flag is set under the lock the worker waits with, so the worker cannot check it, miss
    // the change and then sleep through the notify.
    std::lock_guard<std::mutex> hold(job_lock_);
    quitting_ = true;
    job_count_ = 0;
  }
  job_wake_.notify_all();
  // The worker must be gone before the voices are released, since a running job uses the player's
  // scratch and locks. There is no worker if no voice was ever added.
  if (worker_) worker_->WaitForExit();
  std::lock_guard<std::mutex> hold(lock_);
  for (int32_t i = 0; i < voices_.CountItems(); i++)
    static_cast<FileVoice*>(voices_.ItemAt(i))->Release();
  voices_.MakeEmpty();
}

// Tries the decoders in order until one opens the file with a usable channel count. The out values
// are written only on success; on failure the reader is left null and 0 is returned.
int32_t AudioFilePlayer::OpenReader(const char* path, std::unique_ptr<AudioDecoder>* reader,
                                    int32_t* channels, int64_t* total_frames, int32_t* rate) {
  reader->reset();
  if (!path || !IsPlayableName(path)) return 0;
  AudioDecoderKind order[5];
  const int32_t count = AudioDecoderOrder(AudioDecoderForName(path), order);
  for (int32_t i = 0; i < count; i++) {
    std::unique_ptr<AudioDecoder> decoder = OpenAudioDecoder(order[i], path);
    // The read scratch holds kMaxChannels samples a frame.
    if (!decoder || decoder->Channels() <= 0 || decoder->Channels() > kMaxChannels) continue;
    *channels = decoder->Channels();
    *total_frames = decoder->Frames();
    *rate = decoder->SampleRate();
    *reader = std::move(decoder);
    return order[i];
  }
  return 0;
}

// Opens the file, fills the first half of the ring and only then lists the voice, so Mix never
// meets a voice without data or an end mark. The decoding happens outside lock_ and does not hold
// up the mixer's lock.
FileVoice* AudioFilePlayer::AddVoice(const char* path, float start_fraction, bool loop,
                                     std::function<void()> finished) {
  std::unique_ptr<AudioDecoder> reader;
  int32_t channels = 0, rate = 0;
  int64_t total = 0;
  const int32_t kind = OpenReader(path, &reader, &channels, &total, &rate);
  if (kind == 0) return nullptr;

  auto* voice = new FileVoice;
  voice->path_ = path;
  voice->kind_ = kind;
  voice->reader_ = std::move(reader);
  voice->channels_ = channels;
  // Conversion gives two channels at most, so the ring and the mixer step
  // by that many samples whatever the file holds.
  voice->ring_channels_ = std::min(channels, 2);
  voice->total_frames_ = total;
  voice->file_rate_ = rate;
  voice->loop_.store(loop);
  voice->finished_ = std::move(finished);
  voice->owner_ = this;

  // clamp passes a NaN through, and converting that to an integer is undefined, so NaN counts as
  // the start. With 480000 frames in total, 0.25 starts at frame 120000.
  const float f = std::clamp(std::isnan(start_fraction) ? 0.0f : start_fraction, 0.0f, 1.0f);
  const int64_t start = int64_t(double(total) * double(f));
  if (start > 0) voice->reader_->Seek(start);

  // The trailing parentheses zero the ring, so the second half is silent until the worker has
  // filled it.
  voice->ring_.reset(new int16_t[size_t(FileVoice::kRingFrames) * voice->ring_channels_]());
  const int32_t n = ReadResampled(voice, FileVoice::kHalfFrames, voice->ring_.get());

  {
    std::lock_guard<std::mutex> hold(job_lock_);
    // Made with the first voice, not with the player: most runs play none.
    if (!jobs_) jobs_.reset(new FileRenderTask[kJobCapacity]);
    // The queue above exists before the worker starts, because WorkerLoop indexes it without a
    // null check.
    if (!worker_) {
      worker_ = std::make_unique<PThread>(
          "processor_thread",
          [](void* self) { return static_cast<AudioFilePlayer*>(self)->WorkerLoop(); },
          kNormalPriority, this);
      worker_->Resume();
    }
  }
  // The count starts at 1, which is the list's reference; this adds the second one.
  voice->Retain();  // the caller's
  std::lock_guard<std::mutex> hold(lock_);
  voice->serial_ = next_serial_++;
  // A full half means more may follow, so half 1 is queued. A short read means the whole sound is
  // already in the ring: 10000 frames put the mark at 10000 and need no job. The worker cannot
  // drop the queued job as unlisted, because RunRenderTask needs lock_, which is held here until
  // the voice is in the list.
  if (n == FileVoice::kHalfFrames) {
    voice->end_mark_.store(-1);
    QueueRefill(voice, 1);
  } else {
    voice->end_mark_.store(n);
  }
  voices_.AddItem(voice);
  return voice;
}

void AudioFilePlayer::RemoveVoice(FileVoice* voice) {
  std::lock_guard<std::mutex> hold(lock_);
  // RemoveItem fails for a voice that has already ended, which keeps the list's reference from
  // being dropped twice. The finished callback does not run on this path.
  if (!voice || !voices_.RemoveItem(voice)) return;
  voice->Release();
}

void AudioFilePlayer::SetLoop(FileVoice* voice, bool loop) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!voice || !IsInListLocked(voice)) return;
  const bool was = voice->loop_.exchange(loop);
  // The end may already be decoded: the loop then goes on from there, or
  // it would only take effect for a file still being read.
  const int32_t end = voice->end_mark_.load();
  // Only a switch from off to on with a known end needs a job. A mark of 40000 lies in half 40000
  // / 32768 = 1. With no mark yet, ReadFrames sees the flag at its next read.
  if (loop && !was && end >= 0) QueueRefill(voice, int16_t(end / FileVoice::kHalfFrames), end);
}

// Only records the target frame. The next ReadFrames for this voice performs the seek, so samples
// already in the ring are still played first, and a second call before then replaces the first.
void AudioFilePlayer::SeekFraction(FileVoice* voice, float fraction) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!voice || !IsInListLocked(voice)) return;
  const float f = std::clamp(std::isnan(fraction) ? 0.0f : fraction, 0.0f, 1.0f);
  voice->pending_seek_.store(int64_t(double(voice->total_frames_) * double(f)));
}

bool AudioFilePlayer::IsPlaying(FileVoice* voice) {
  std::lock_guard<std::mutex> hold(lock_);
  return voice && IsInListLocked(voice);
}

int32_t AudioFilePlayer::CountVoices() {
  std::lock_guard<std::mutex> hold(lock_);
  return voices_.CountItems();
}

void AudioFilePlayer::QueueRefill(FileVoice* voice, int16_t half, int32_t resume_at) {
  {
    std::lock_guard<std::mutex> hold(job_lock_);
    // A full queue (thousands of voices) drops the job: that half plays
    // what it still holds.
    if (quitting_ || !jobs_ || job_count_ >= kJobCapacity) return;
    // The tail is computed from head and count, so the slots are reused in a circle. The serial is
    // copied here so that RunRenderTask can recognise a job that outlived its voice.
    jobs_[(job_head_ + job_count_) % kJobCapacity] = {voice, half, voice->serial_, resume_at};
    job_count_++;
  }
  job_wake_.notify_one();
}

// Adds each voice's next frames to the block, drops voices that reach their end mark and queues
// refills for the halves just left. The sum is not clamped, so several loud voices can exceed 1.0.
void AudioFilePlayer::Mix(float* out, int32_t frames, int32_t rate) {
  if (frames <= 0) return;
  std::lock_guard<std::mutex> hold(lock_);
  // Conversions read the rate from here, so decoding learns the engine's rate without taking
  // lock_.
  output_rate_.store(rate, std::memory_order_relaxed);
  std::memset(out, 0, size_t(frames) * 2 * sizeof(float));
  for (int32_t i = 0; i < voices_.CountItems();) {
    auto* voice = static_cast<FileVoice*>(voices_.ItemAt(i));
    const int32_t start = voice->ring_position_;
    const int32_t rc = voice->ring_channels_;
    const int16_t* ring = voice->ring_.get();
    int32_t p = start;
    bool ended = false;
    for (int32_t k = 0; k < frames; k++) {
      const int16_t* frame = ring + size_t(p) * rc;
      out[2 * k] += float(LoadSample(frame)) * kSampleScale;
      // A mono ring has one sample a frame, which goes to both sides.
      out[2 * k + 1] += float(LoadSample(frame + (rc > 1 ? 1 : 0))) * kSampleScale;
      if (++p == FileVoice::kRingFrames) p = 0;
      const int32_t e = voice->end_mark_.load(std::memory_order_acquire);
      // A mark in the lower half counts only while the position is there too. With the mark at 100
      // and playback at 50000, the upper half must still play out and wrap before frame 100 is the
      // end. Without the p < kHalfFrames test the voice would be cut off at once.
      if (e >= 0 && ((e >= FileVoice::kHalfFrames && p >= e) ||
                     (e < FileVoice::kHalfFrames && p >= e && p < FileVoice::kHalfFrames))) {
        ended = true;
        break;
      }
    }
    if (ended) {
      if (voice->finished_) voice->finished_();
      // The next voice moves into this index, so the loop goes on without advancing i.
      voices_.RemoveItemAt(i);
      voice->Release();
      continue;
    }
    // The half just left is refilled while the other one plays. With 512-frame blocks, going from
    // 32256 to 32768 queues half 0, and going from 65024 round to 0 queues half 1.
    if (start < FileVoice::kHalfFrames && p >= FileVoice::kHalfFrames)
      QueueRefill(voice, 0);
    else if (start > FileVoice::kHalfFrames && p < FileVoice::kHalfFrames)
      QueueRefill(voice, 1);
    voice->ring_position_ = int32_t((int64_t(start) + frames) % FileVoice::kRingFrames);
    i++;
  }
}

int32_t AudioFilePlayer::WorkerLoop() {
  for (;;) {
    FileRenderTask task;
    {
      std::unique_lock<std::mutex> hold(job_lock_);
      job_wake_.wait(hold, [this] { return quitting_ || job_count_ > 0; });
      if (quitting_) break;
      task = jobs_[job_head_];
      job_head_ = (job_head_ + 1) % kJobCapacity;
      job_count_--;
      // Set under the same lock as the count is lowered, so WaitForRefills cannot see an empty
      // queue while the taken job has yet to run.
      job_running_ = true;
    }
    // Runs without job_lock_, so Mix can queue further jobs during a long decode.
    RunRenderTask(task);
    refills_run_.fetch_add(1);
    {
      std::lock_guard<std::mutex> hold(job_lock_);
      job_running_ = false;
    }
    job_idle_.notify_all();
  }
  std::lock_guard<std::mutex> hold(job_lock_);
  job_running_ = false;
  job_idle_.notify_all();
  return 0;
}

void AudioFilePlayer::WaitForRefills() {
  std::unique_lock<std::mutex> hold(job_lock_);
  // Also returns when the player is quitting, as jobs still queued are then discarded and not
  // served.
  job_idle_.wait(hold, [this] { return quitting_ || (job_count_ == 0 && !job_running_); });
}

bool AudioFilePlayer::RunRenderTask(FileRenderTask task) {
  FileVoice* voice = task.voice;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The list test must come before the serial is read: a voice that is not listed may already be
    // freed, and HasItem only needs its address.
    if (!voice || !IsInListLocked(voice) || voice->serial_ != task.serial) return true;
    // Taken under lock_, so the voice outlives the decode even if it is removed or ends meanwhile.
    voice->Retain();
  }
  if (task.resume_at >= 0) {
    ResumeAtEnd(voice, task.resume_at);
    voice->Release();
    return true;
  }
  const int32_t h = task.half;
  const int32_t n = ReadResampled(
      voice, FileVoice::kHalfFrames,
      voice->ring_.get() + size_t(h) * FileVoice::kHalfFrames * voice->ring_channels_);
  if (n == FileVoice::kHalfFrames)
    voice->end_mark_.store(-1, std::memory_order_release);
  else if (n > 0 || voice->end_mark_.load() == -1)
    voice->end_mark_.store(n + h * FileVoice::kHalfFrames, std::memory_order_release);
  voice->Release();
  return true;
}

// Continues decoding at the old end mark after looping was switched on, so the file's start
// follows its last frame directly in the ring.
void AudioFilePlayer::ResumeAtEnd(FileVoice* voice, int32_t at) {
  // The mark may have moved since the job was queued, and this job's position is then out of date.
  if (voice->end_mark_.load() != at || at >= FileVoice::kRingFrames) return;
  {
    // The converters were told the input had ended: they start afresh.
    std::lock_guard<std::mutex> hold(convert_lock_);
    if (voice->left_converter_) {
      src_reset(static_cast<SRC_STATE*>(voice->left_converter_));
      voice->left_input_->Reset();
    }
    if (voice->right_converter_) {
      src_reset(static_cast<SRC_STATE*>(voice->right_converter_));
      voice->right_input_->Reset();
    }
  }
  const int32_t rc = voice->ring_channels_;
  const int32_t half = at / FileVoice::kHalfFrames;
  const int32_t half_end = (half + 1) * FileVoice::kHalfFrames;
  int16_t* ring = voice->ring_.get();
  // Fills the rest of the half the mark lies in. A mark at 40000 gives half_end 65536 and asks for
  // 25536 frames.
  const int32_t n = ReadResampled(voice, half_end - at, ring + size_t(at) * rc);
  if (n < half_end - at) {
    voice->end_mark_.store(at + n, std::memory_order_release);
    return;
  }
  // Playback is still before the mark in this half: the other half, never
  // filled since the end was reached, is filled now too.
  if (at % FileVoice::kHalfFrames != 0) {
    const int32_t other = 1 - half;
    const int32_t m = ReadResampled(voice, FileVoice::kHalfFrames,
                                    ring + size_t(other) * FileVoice::kHalfFrames * rc);
    voice->end_mark_.store(m == FileVoice::kHalfFrames ? -1 : other * FileVoice::kHalfFrames + m,
                           std::memory_order_release);
    return;
  }
  // The mark lay on a half boundary, so one whole half was filled, and the other is left to the
  // refill Mix queues when it leaves it.
  voice->end_mark_.store(-1, std::memory_order_release);
}

// Called under convert_lock_. The buffers are made once and shared by all voices for the player's
// life.
void AudioFilePlayer::EnsureScratch() {
  if (read_scratch_) return;
  read_scratch_.reset(new int16_t[size_t(kScratchFrames) * kMaxChannels]);
  left_scratch_.reset(new float[kScratchFrames]);
  right_scratch_.reset(new float[2 * kScratchFrames]);
}

// Reads up to n frames at the file's own rate and channel count, so dest needs n times channels_
// samples. Returns fewer than n only at the end of the data, or if a looping file cannot be
// rewound or read again.
int32_t AudioFilePlayer::ReadFrames(FileVoice* voice, int32_t n, int16_t* dest) {
  AudioDecoder* reader = voice->reader_.get();
  // The exchange takes the request and clears it in one step, so each seek is performed once and
  // one stored meanwhile is kept for the next read.
  const int64_t seek = voice->pending_seek_.exchange(-1);
  if (seek >= 0) reader->Seek(seek);
  n = std::clamp(n, 0, kScratchFrames);
  const size_t width = size_t(voice->channels_);
  int32_t d = reader->Read(n, dest);
  d = std::clamp(d, 0, n);
  // A file shorter than the request is read several times over: 10000 frames looped into 32768
  // take three full passes and 2768 frames of a fourth.
  while (voice->loop_.load(std::memory_order_relaxed) && d < n) {
    if (!reader->Seek(0)) break;
    const int32_t more = std::clamp(reader->Read(n - d, dest + size_t(d) * width), 0, n - d);
    // An empty file would otherwise keep this loop running forever.
    if (more == 0) break;
    d += more;
  }
  return d;
}

// Writes n frames at the output rate into dest, padding with silence, and returns how many are
// real. Callers compare that with n to place the end mark. Must not be called with convert_lock_
// held.
int32_t AudioFilePlayer::ReadResampled(FileVoice* voice, int32_t n, int16_t* dest) {
  std::lock_guard<std::mutex> hold(convert_lock_);
  EnsureScratch();
  n = std::clamp(n, 0, kScratchFrames);
  const int32_t rc = voice->ring_channels_;
  int16_t* raw = read_scratch_.get();

  // Before the engine has told its rate the default stands, so a file at
  // that rate is still copied rather than converted by 1.
  int32_t output_rate = output_rate_.load(std::memory_order_relaxed);
  if (output_rate <= 0) {
    output_rate = kDefaultRate;
    output_rate_.store(output_rate, std::memory_order_relaxed);
  }
  if (output_rate == voice->file_rate_ && voice->file_rate_ > 0) {
    const int32_t d = ReadFrames(voice, n, raw);
    const int32_t ch = voice->channels_;
    // Steps by the file's channels when reading and by the ring's when writing, so a wider file
    // keeps its first two channels.
    for (int32_t i = 0; i < d; i++)
      for (int32_t c = 0; c < rc; c++)
        StoreSample(dest + size_t(i) * rc + c, raw[size_t(i) * ch + c]);
    ClearSamples(dest + size_t(d) * rc, size_t(n - d) * rc);
    return d;
  }

  if (!voice->left_converter_) {
    if (voice->file_rate_ <= 0) voice->file_rate_ = kDefaultRate;
    // From 44100 to 48000 the ratio is about 1.088, so 32768 output frames use up roughly 30106
    // input frames.
    voice->ratio_ = double(output_rate) / double(voice->file_rate_);
    int error = 0;
    // Each channel has its own one-channel converter and input ring; the state they carry between
    // calls keeps the joins between refills smooth.
    voice->left_converter_ = src_new(SRC_SINC_BEST_QUALITY, 1, &error);
    voice->left_input_ =
        std::make_unique<AudioRingBuffer>(kInputRingFrames, kInputRingMaximum, kMonoFloatFrame);
    if (rc > 1) {
      voice->right_converter_ = src_new(SRC_SINC_BEST_QUALITY, 1, &error);
      voice->right_input_ =
          std::make_unique<AudioRingBuffer>(kInputRingFrames, kInputRingMaximum, kMonoFloatFrame);
    }
    if (!voice->left_converter_ || (rc > 1 && !voice->right_converter_)) {
      ClearSamples(dest, size_t(n) * rc);
      return 0;
    }
  }

  AudioRingBuffer* left = voice->left_input_.get();
  AudioRingBuffer* right = voice->right_input_.get();
  float* left_out = left_scratch_.get();
  float* right_out = right_scratch_.get();
  const int32_t ch = voice->channels_;
  int32_t produced = 0;
  for (;;) {
    // Input left from the previous call is used first. With requests of one ring half, at most
    // 32767 + 32768 = 65535 frames wait here, which is within the input ring's starting size.
    if (left->FramesAvailable() < n) {
      const int32_t d = ReadFrames(voice, n, raw);
      if (d > 0) {
        if (ch == 1) {
          left->WriteMonoS16(raw, d);
        } else if (ch == 2) {
          left->WriteLeftS16(raw, d);
          right->WriteRightS16(raw, d);
        } else {
          // Only the first two channels of a wider file are converted.
          for (int32_t i = 0; i < d; i++) {
            // Packing in place works because the target never passes the source: with six
            // channels, frame 1 moves from samples 6 and 7 to 2 and 3.
            raw[2 * i] = raw[size_t(i) * ch];
            raw[2 * i + 1] = raw[size_t(i) * ch + 1];
          }
          left->WriteLeftS16(raw, d);
          right->WriteRightS16(raw, d);
        }
      } else if (left->FramesAvailable() == 0) {
        break;
      }
    }
    // Being short even after asking for n more frames means the reader has run out.
    const bool last = left->FramesAvailable() < n;
    const int32_t run = left->ContiguousReadable();
    SRC_DATA data;
    std::memset(&data, 0, sizeof data);
    data.data_in = reinterpret_cast<const float*>(left->ReadPointer());
    data.input_frames = run;
    data.data_out = left_out + produced;
    data.output_frames = n - produced;
    // Only the stream's final run ends the input: a run cut by the ring's
    // wrap is followed by the rest.
    data.end_of_input = last && run >= left->FramesAvailable() ? 1 : 0;
    data.src_ratio = voice->ratio_;
    int result = src_process(static_cast<SRC_STATE*>(voice->left_converter_), &data);
    const long used = data.input_frames_used;
    const long made = result == 0 ? data.output_frames_gen : -1;
    // The right channel gets the same frame counts, ratio and end flag as the left, so both
    // converters advance together and one count can move both input rings.
    if (right && result == 0) {
      SRC_DATA r = data;
      r.data_in = reinterpret_cast<const float*>(right->ReadPointer());
      r.input_frames = std::min(run, right->ContiguousReadable());
      r.data_out = right_out + produced;
      r.input_frames_used = r.output_frames_gen = 0;
      if (src_process(static_cast<SRC_STATE*>(voice->right_converter_), &r) != 0)
        std::memset(right_out + produced, 0, size_t(n - produced) * sizeof(float));
    }
    left->AdvanceRead(int32_t(used));
    if (right) right->AdvanceRead(int32_t(used));
    if (made >= 0) produced += int32_t(made);
    // Stops when the request is filled, on an error, or when a pass neither made nor used
    // anything. A pass that only took input goes on, since the converter can absorb frames before
    // it gives the first output.
    if (produced >= n || made < 0 || (made == 0 && (run == 0 || used == 0))) break;
  }

  for (int32_t i = 0; i < produced; i++) {
    StoreSample(dest + size_t(i) * rc, ToSample(left_out[i]));
    if (rc > 1) StoreSample(dest + size_t(i) * rc + 1, ToSample(right_out[i]));
  }
  // Overwrites what the ring held from its last round, which would otherwise stay behind the new
  // data.
  ClearSamples(dest + size_t(produced) * rc, size_t(n - produced) * rc);
  return produced;
}

// --- The application's player ---

AudioFilePlayer* PreviewPlayer() {
  std::lock_guard<std::mutex> hold(gPreviewLock);
  return gPreviewPlayer;
}

// Stores a borrowed pointer: the player replaced here is not deleted.
void SetPreviewPlayer(AudioFilePlayer* player) {
  std::lock_guard<std::mutex> hold(gPreviewLock);
  gPreviewPlayer = player;
}

void SetPreviewEngineHooks(PreviewEngineHooks hooks) {
  std::lock_guard<std::mutex> hold(gPreviewLock);
  gEngineHooks = std::move(hooks);
}

bool IsPreviewEngineRunning() {
  std::function<bool()> running;
  {
    // The hook is copied and then called without the lock, so it may use these functions itself
    // without a deadlock.
    std::lock_guard<std::mutex> hold(gPreviewLock);
    running = gEngineHooks.is_running;
  }
  return running ? running() : true;
}

void StartPreviewEngine() {
  std::function<void()> start;
  {
    std::lock_guard<std::mutex> hold(gPreviewLock);
    start = gEngineHooks.start;
  }
  if (start) start();
}
