/*
 * Runs the audio output around one engine and renderer pair, which is built on first need and kept
 * until destruction. Start opens the chosen device and installs the render callback; for each
 * block that callback fills a scratch buffer with the preview or test tone, applies the gain and
 * adds the result to the output. A separate peak thread wakes periodically, drives the offline
 * device when pacing is on, and passes the collected peaks to the sink. One mutex serialises
 * device changes, a second guards the sink, listener and quit flag, and the render path reads
 * atomics. Soundfont loading feeds both the synth and the instrument database.
 */
#include "filemanager/app/AudioFrontEnd.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "audio/engine/AudioRenderer.h"
#include "audio/engine/AudioRingBuffer.h"
#include "audio/engine/PlaybackEngine.h"
#include "audio/synth/SoundfontHost.h"
#include "filemanager/app/Application.h"
#include "framework/app/PClock.h"
#include "framework/app/PThread.h"
#include "music/library/database/LibraryTextFile.h"
#include "music/library/instruments/InstrumentDatabase.h"
#include "music/library/instruments/SoundfontRegistry.h"
#include "platform/MessageBox.h"

namespace {

constexpr double kTwoPi = 2.0 * M_PI;
constexpr int32_t kPeakThreadPriority = 7;

std::atomic<bool> gOfflinePacing{false};

}  // namespace

AudioFrontEnd::AudioFrontEnd(AppSettings* settings) : settings_(settings) {}

AudioFrontEnd::~AudioFrontEnd() {
  {
    // Setting the flag under peak_lock_ means the loop cannot miss the wake-up between testing
    // quitting_ and starting to wait.
    std::lock_guard<std::mutex> hold(peak_lock_);
    quitting_ = true;
  }
  peak_wake_.notify_all();
  // The thread must end before lock_ is taken below: PaceOffline takes lock_ too, so joining while
  // holding it could deadlock.
  if (peak_thread_) peak_thread_->WaitForExit();
  std::lock_guard<std::mutex> hold(lock_);
  StopLocked();
  if (renderer_) renderer_->AttachEngine(nullptr);
  if (engine_) engine_->SetRenderer(nullptr);
  // From here on the lock-free readers find null and fall back to "not running" and a gain of 1.
  renderer_view_.store(nullptr);
  // The engine's sequencer thread reads the renderer's clock: it ends first.
  engine_.reset();
  renderer_.reset();
}

void AudioFrontEnd::MakeRenderer() {
  if (renderer_) return;
  engine_ = std::make_unique<PlaybackEngine>();
  renderer_ = std::make_unique<AudioRenderer>();
  renderer_->AttachEngine(engine_.get());
  engine_->SetRenderer(renderer_.get());
  // Published last, so a lock-free reader that sees the renderer sees it already joined to its
  // engine.
  renderer_view_.store(renderer_.get());
}

status_t AudioFrontEnd::Start() {
  status_t result = kOk;
  {
    std::lock_guard<std::mutex> hold(lock_);
    MakeRenderer();
    if (renderer_->IsOpen() && renderer_->IsRunning()) return kOk;

    // Linux has no ASIO drivers, so an empty choice is the first API.
    if (settings_->hostapi.Length() == 0 && renderer_->CountHostApis() > 0)
      settings_->hostapi = renderer_->HostApiName(0);
    // A provisional rate for the synth, needed before the device is open; the rate the device
    // really runs at replaces it further down. SetDevice still receives the raw setting, 0
    // included.
    const int32_t rate = settings_->audiosamplerate ? settings_->audiosamplerate : kDefaultRate;
    SoundfontHost* synth = SoundfontHost::Instance(SoundfontGain(), true, true, nullptr, rate);
    engine_->SetSoundfontHost(synth);

    PString chosen;
    if (renderer_->SetDevice(settings_->hostapi.Text(), settings_->audiodevice.Text(),
                             settings_->audiosamplerate, settings_->millisecs,
                             settings_->asio_channel_selection, false, &chosen) != kOk) {
      const PString device = chosen.Length() ? chosen : settings_->audiodevice;
      const PString text = PString("Could not set '") + settings_->hostapi + "' audio device '" +
                           device + "'. Please select a working device.\n";
      platform::ShowMessageBox(kErrorCaption, text.Text(), platform::MessageBoxIcon::kWarning);
      result = kError;
    } else {
      renderer_->GetDeviceNames(&settings_->hostapi, &settings_->audiodevice);
      // Stored before the callback is installed, so the first block already computes the tone step
      // from the device's rate.
      rate_.store(renderer_->SampleRate());
      if (synth) synth->SetSampleRate(renderer_->SampleRate());
      renderer_->SetRenderCallback(&AudioFrontEnd::RenderPreviewAudio, this);
      result = renderer_->Start();
      // Made once and kept across Stop and later starts; only the destructor ends it.
      if (!peak_thread_) {
        peak_thread_ = std::make_unique<PThread>(
            "peak_renderer",
            [](void* self) { return static_cast<AudioFrontEnd*>(self)->PeakLoop(); },
            kPeakThreadPriority, this);
        peak_thread_->Resume();
      }
    }
  }
  // Called after lock_ is released, because a listener that calls Stop or Start would otherwise
  // deadlock on it.
  NotifyStatus();
  return result;
}

void AudioFrontEnd::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    StopLocked();
  }
  NotifyStatus();
}

void AudioFrontEnd::StopLocked() {
  if (!renderer_ || !renderer_->IsOpen()) return;
  tone_before_.store(false);
  renderer_->Stop();
  if (renderer_->Ring()) renderer_->Ring()->Reset();
  renderer_->ClearRenderCallback();
}

bool AudioFrontEnd::IsRunning() const {
  AudioRenderer* renderer = renderer_view_.load();
  return renderer && renderer->IsOpen() && renderer->IsRunning();
}

void AudioFrontEnd::SetMasterGain(float gain) {
  std::lock_guard<std::mutex> hold(lock_);
  MakeRenderer();
  renderer_->SetMasterGain(gain);
}

float AudioFrontEnd::MasterGain() const {
  AudioRenderer* renderer = renderer_view_.load();
  return renderer ? renderer->MasterGain() : 1.0f;
}

void AudioFrontEnd::SetPreviewMix(PreviewMix mix, void* data) {
  // The data goes in before the function: a render thread that sees the new function through its
  // acquire load also sees the matching data.
  preview_data_.store(data);
  preview_mix_.store(mix);
}

void AudioFrontEnd::SetPeakSink(PeakSink sink) {
  std::lock_guard<std::mutex> hold(peak_lock_);
  peak_sink_ = std::move(sink);
}

void AudioFrontEnd::SetStatusListener(StatusListener listener) {
  std::lock_guard<std::mutex> hold(peak_lock_);
  status_listener_ = std::move(listener);
}

void AudioFrontEnd::NotifyStatus() {
  StatusListener listener;
  {
    std::lock_guard<std::mutex> hold(peak_lock_);
    // Works on a copy, so the listener runs without peak_lock_ and may itself call
    // SetStatusListener.
    listener = status_listener_;
  }
  if (listener) listener();
}

void AudioFrontEnd::RenderPreviewAudio(int64_t, uint32_t frames, float* mix, void* data) {
  static_cast<AudioFrontEnd*>(data)->Render(frames, mix);
}

void AudioFrontEnd::Render(uint32_t frames, float* mix) {
  if (!scratch_) scratch_ = std::make_unique<float[]>(2 * kScratchFrames);
  // With 30000 frames the pieces are 12000, 12000 and 6000; mix moves on by two floats per frame
  // because the samples are interleaved stereo.
  while (frames > 0) {
    const uint32_t n = std::min(frames, kScratchFrames);
    RenderChunk(n, mix);
    mix += 2 * size_t(n);
    frames -= n;
  }
}

void AudioFrontEnd::RenderChunk(uint32_t n, float* mix) {
  float* scratch = scratch_.get();
  const int32_t rate = rate_.load(std::memory_order_relaxed);
  // Phase advance per frame in radians: at 48000 Hz, 2π * 440 / 48000 is about 0.0576.
  const double step = kTwoPi * kToneHz / double(rate > 0 ? rate : kDefaultRate);
  PreviewMix preview = preview_mix_.load(std::memory_order_acquire);
  if (preview)
    preview(scratch, n, rate, preview_data_.load(std::memory_order_relaxed));
  else
    std::memset(scratch, 0, 2 * size_t(n) * sizeof(float));

  const bool tone = tone_.load(std::memory_order_relaxed);
  const bool before = tone_before_.load(std::memory_order_relaxed);
  // The tone overwrites the preview rather than adding to it. While on it covers the whole chunk;
  // just after it is switched off it covers at most the first 64 frames, and the preview is heard
  // after them.
  uint32_t tone_frames = 0;
  if (tone)
    tone_frames = n;
  else if (before)
    tone_frames = std::min(n, kFadeFrames);
  for (uint32_t k = 0; k < tone_frames; k++) {
    float v = kToneAmplitude * float(std::sin(phase_));
    // The ramps avoid clicks: fading in, the factor runs from 0 to 63/64 over 64 frames; fading
    // out, it runs from 63/64 down to 0.
    if (tone && !before && k < kFadeFrames) v *= float(k) / float(kFadeFrames);
    if (!tone) v *= float(kFadeFrames - 1 - k) / float(kFadeFrames);
    phase_ += step;
    if (phase_ >= kTwoPi) phase_ -= kTwoPi;
    scratch[2 * k] = v;
    scratch[2 * k + 1] = v;
  }
  tone_before_.store(tone, std::memory_order_relaxed);

  AudioRenderer* renderer = renderer_view_.load(std::memory_order_relaxed);
  const float gain = renderer ? renderer->MasterGain() : 1.0f;
  float peak[2] = {0, 0};
  for (uint32_t i = 0; i < 2 * n; i++) {
    float s = scratch[i];
    if (gain != 1.0f) s *= gain;
    // Even indexes are left, odd ones right. The peak is taken after the gain but before the
    // clamp, so the meter can show overload: 0.8 at gain 2 records 1.6 while 1.0 is added to the
    // mix.
    if (s > peak[i & 1]) peak[i & 1] = s;
    mix[i] += std::clamp(s, -1.0f, 1.0f);
  }
  if (renderer) renderer->RaisePeaks(peak[0], peak[1]);
}

void AudioFrontEnd::SetOfflinePacing(bool on) {
  gOfflinePacing.store(on);
}

void AudioFrontEnd::PaceOffline() {
  if (!gOfflinePacing.load()) return;
  std::lock_guard<std::mutex> hold(lock_);
  AudioRenderer* renderer = renderer_.get();
  if (!renderer || renderer->ApiCode() != kApiOffline || !renderer->IsOpen() ||
      !renderer->IsRunning()) {
    // Forgets the start time, so the next run counts from its own beginning and does not owe the
    // frames of the pause.
    offline_start_ = -1;
    return;
  }
  const int64_t now = MonotonicMicroseconds();
  if (offline_start_ < 0) {
    offline_start_ = now;
    offline_frames_ = 0;
  }
  // Frames owed by elapsed time less those already pumped. After 50 ms at 48000 Hz that is 2400;
  // with blocks of 512, four are pumped (2048 frames) and the other 352 stay owed for the next
  // step.
  const int64_t due =
      (now - offline_start_) * renderer->SampleRate() / 1000000 - offline_frames_;
  const int64_t block = renderer->BlockFrames();
  if (block <= 0 || due < block) return;
  // Render runs inside this call while lock_ is held, so the render path must never take lock_.
  const int64_t made = renderer->PumpOffline(int32_t(due / block));
  if (made > 0) offline_frames_ += made;
}

void AudioFrontEnd::HandOverPeaks() {
  AudioRenderer* renderer = renderer_view_.load();
  if (!renderer) return;
  const float left = renderer->PeakLeft();
  const float right = renderer->PeakRight();
  renderer->ResetPeaks();
  PeakSink sink;
  {
    std::lock_guard<std::mutex> hold(peak_lock_);
    sink = peak_sink_;
  }
  if (sink) sink(left, right);
}

int32_t AudioFrontEnd::PeakLoop() {
  std::unique_lock<std::mutex> hold(peak_lock_);
  while (!quitting_) {
    peak_wake_.wait_for(hold, std::chrono::milliseconds(kPeakPeriodMs));
    if (quitting_) break;
    // Both steps need the lock free: HandOverPeaks takes peak_lock_ again, and the sink may run
    // for a while.
    hold.unlock();
    PaceOffline();
    HandOverPeaks();
    hold.lock();
  }
  return 0;
}

void AudioFrontEnd::SetSoundfontGain(float gain) {
  // Stored even without a synth, since Start and LoadSoundfont pass this value when they ask for
  // the instance.
  soundfont_gain_.store(gain);
  if (SoundfontHost::HasInstance())
    SoundfontHost::Instance(gain, true, true, nullptr, 0)->SetGain(gain);
}

status_t AudioFrontEnd::LoadSoundfont(const char* data_folder) {
  SoundfontHost* synth = SoundfontHost::Instance(SoundfontGain(), true, true, nullptr, rate_.load());
  if (synth == nullptr) return kSoundfontNotLoaded;
  const PString path = settings_->gm_soundfont;
  const int32_t id = synth->LoadSoundfont(path.Text());
  if (id < 0) return kSoundfontNotLoaded;
  if (id == soundfont_id_) {
    // The host counted one more user of a file we already hold.
    synth->ReleaseSoundfont(id);
    return kOk;
  }
  // The old soundfont goes only once the new one has loaded, so a failed load leaves the previous
  // one in use.
  if (soundfont_id_ >= 0) synth->ReleaseSoundfont(soundfont_id_);
  soundfont_id_ = id;

  InstrumentDatabase* database = GlobalInstrumentDatabase;
  std::vector<SoundfontPreset> presets;
  ReadSoundfontPresetsFromFile(path.Text(), &presets);
  const PString text = BuildInstrumentText(path.Text(), presets, true);
  const char* leaf = FileNamePart(path.Text());
  if (database != nullptr) {
    database->MakeEmpty();
    database->LoadText(text.Text(), (path + "." + InstrumentDatabase::kInstrumentExtension).Text(),
                       0);
    // Success needs a preset found under the file's own name, not just records. Otherwise the list
    // is dumped and an error returned, though the soundfont stays loaded in the synth.
    if (database->CountRecords() > 0 && database->FindPreset(leaf, nullptr) != nullptr)
      return kOk;
  }
  const bool has_records = database != nullptr && database->CountRecords() > 0;
  // Left for the user to see what the soundfont offered.
  if (data_folder != nullptr) {
    PString dump = PString(data_folder) + "/" + leaf + "." + InstrumentDatabase::kInstrumentExtension;
    LibraryTextFile writer(dump.Text(), true, false);
    writer.AppendRaw(text.Text());
    writer.Close();
  }
  return has_records ? kSoundfontPresetNotFound : kSoundfontNoPresets;
}

void AudioFrontEnd::ReleaseSoundfont() {
  if (soundfont_id_ < 0) return;
  if (SoundfontHost::HasInstance())
    SoundfontHost::Instance(SoundfontGain(), true, true, nullptr, 0)
        ->ReleaseSoundfont(soundfont_id_);
  // Makes a second release do nothing, and keeps the next load from taking the file as still held.
  soundfont_id_ = -1;
}
