// The audio engine's speed goals:
// - one 480-frame block at 48 kHz with 64 sounding voices: at most 2 ms on
//   one core (BM_RenderBlock64Voices);
// - an offline render of a 3-minute note sequence: at least 0.9x the speed
//   of the reference command-line renderer on the same General MIDI
//   SoundFont and notes (compare BM_OfflineRender3Minutes with
//   BM_ReferenceRender3Minutes; bench/compare.sh prints the ratio of their
//   processor times).

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/AudioTestFiles.h"
#include "audio/engine/AudioAlert.h"
#include "audio/engine/AudioRenderer.h"
#include "audio/engine/AudioRingBuffer.h"
#include "audio/engine/PlaybackEngine.h"
#include "audio/synth/SoundfontHost.h"
#include "platform/ChildProcess.h"

namespace {

// The General MIDI SoundFont of the system's package, for the renders: real
// instruments with layered samples, as a user would play them.
constexpr const char* kGeneralMidiSoundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

struct Files {
  std::string folder = audiotest::MakeTempFolder("audiobench");
  std::string sf2 = folder + "/Sine.sf2";
  std::string mid = folder + "/sequence.mid";
  std::string gm = access(kGeneralMidiSoundfont, R_OK) == 0 ? kGeneralMidiSoundfont : sf2;
  Files() { audiotest::WriteSineSoundfont(sf2); }
  ~Files() { audiotest::RemoveFolder(folder); }
};

Files& TheFiles() {
  static Files files;
  return files;
}

// Four-note chords every half second for three minutes, each held a second.
struct NoteEvent {
  int64_t frame;
  bool on;
  int key;
};

std::vector<NoteEvent> Sequence() {
  std::vector<NoteEvent> events;
  const int chord[] = {0, 4, 7, 11};
  for (int step = 0; step < 360; step++) {
    int64_t at = int64_t(step) * 24000;
    for (int n : chord) {
      int key = 48 + (step * 5) % 24 + n;
      events.push_back({at, true, key});
      events.push_back({at + 48000 - 1, false, key});
    }
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const NoteEvent& a, const NoteEvent& b) { return a.frame < b.frame; });
  return events;
}

bool WriteSequenceMidi(const std::string& path, const std::vector<NoteEvent>& events) {
  // 480 ticks a quarter at 120 bpm: 960 ticks a second, 50 frames a tick at 48 kHz.
  const std::vector<NoteEvent>& sorted = events;
  std::string track;
  auto var = [&](uint32_t v) {
    uint8_t bytes[5];
    int n = 0;
    bytes[n++] = v & 0x7f;
    while (v >>= 7) bytes[n++] = uint8_t(0x80 | (v & 0x7f));
    while (n) track.push_back(char(bytes[--n]));
  };
  int64_t last = 0;
  for (const NoteEvent& e : sorted) {
    int64_t tick = (e.frame + 1) / 50;
    var(uint32_t(tick - last));
    last = tick;
    track += std::string{char(e.on ? 0x90 : 0x80), char(e.key), char(e.on ? 100 : 0)};
  }
  var(0);
  track += std::string("\xff\x2f\x00", 3);
  std::string file("MThd");
  file += std::string("\x00\x00\x00\x06\x00\x00\x00\x01\x01\xe0", 10);
  file += "MTrk";
  uint32_t n = uint32_t(track.size());
  file += std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
  file += track;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  fwrite(file.data(), 1, file.size(), f);
  return fclose(f) == 0;
}

void BM_RenderBlock64Voices(benchmark::State& state) {
  SoundfontHost host(0.2f, false, false, 48000);
  int32_t id = host.LoadSoundfont(TheFiles().sf2.c_str());
  host.SelectProgram(id, 0, 0, 0);
  for (int key = 36; key < 100; key++) host.NoteOn(0, key, 100);
  PlaybackEngine engine;
  engine.SetSoundfontHost(&host);
  AudioRingBuffer ring(128000, 256000, 8);
  int64_t position = 0;
  engine.RenderBlock(&ring, position, 480);
  if (host.ActiveVoices() != 64) state.SkipWithError("not 64 voices");
  for (auto _ : state) {
    engine.RenderBlock(&ring, position, 480);
    position += 480;
    ring.Reset();
  }
  state.counters["voices"] = host.ActiveVoices();
}
BENCHMARK(BM_RenderBlock64Voices)->Unit(benchmark::kMicrosecond);

void BM_OfflineRender3Minutes(benchmark::State& state) {
  AudioAlertHandler previous = SetAudioAlertHandler([](const char*, const char*) {});
  std::vector<NoteEvent> events = Sequence();
  std::string wav = TheFiles().folder + "/ours.wav";
  for (auto _ : state) {
    SoundfontHost host(0.2f, false, false, 48000);
    host.SelectProgram(host.LoadSoundfont(TheFiles().gm.c_str()), 0, 0, 0);
    PlaybackEngine engine;
    engine.SetSoundfontHost(&host);
    AudioRenderer renderer;
    renderer.AttachEngine(&engine);
    engine.SetRenderer(&renderer);
    renderer.SetDevice("Offline", wav.c_str(), 48000, 10, 0, false, nullptr);
    renderer.Start();
    // Events are queued a second ahead of the clock, as a player would.
    size_t next = 0;
    const int64_t total = 180 * 48000 + 48000;
    host.SyncClock(0);
    while (renderer.GetSamplePosition() < total) {
      int64_t horizon = renderer.GetSamplePosition() + 48000;
      while (next < events.size() && events[next].frame < horizon) {
        const NoteEvent& e = events[next++];
        host.QueueEvent(uint32_t(e.frame), e.on ? 0x90 : 0x80, 0, uint8_t(e.key), 100);
      }
      renderer.PumpOffline(100);
    }
    renderer.Stop();
    renderer.Shutdown();
  }
  SetAudioAlertHandler(previous);
}
BENCHMARK(BM_OfflineRender3Minutes)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void BM_ReferenceRender3Minutes(benchmark::State& state) {
  std::string program = platform::FindProgram("fluidsynth");
  if (program.empty()) {
    state.SkipWithError("the reference renderer is not installed");
    return;
  }
  std::vector<NoteEvent> events = Sequence();
  WriteSequenceMidi(TheFiles().mid, events);
  std::string wav = TheFiles().folder + "/reference.wav";
  // The child's own processor time, to set beside ours on a busy machine.
  auto child_seconds = [] {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  };
  double before = child_seconds();
  for (auto _ : state) {
    platform::CapturedProcess process;
    process.Start(program, {"-ni", "-q", "-R", "0", "-C", "0", "-g", "0.2", "-r", "48000", "-T",
                            "wav", "-O", "s16", "-F", wav, TheFiles().gm, TheFiles().mid});
    std::string output;
    process.Finish(600000, output);
  }
  state.counters["child_cpu_ms"] = (child_seconds() - before) * 1000.0 / double(state.iterations());
}
BENCHMARK(BM_ReferenceRender3Minutes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
