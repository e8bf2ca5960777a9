// The level of a MIDI file's preview against the synthesiser alone: one
// note of the test SoundFont through the composition player, and the same
// note played straight into the synthesiser.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

#include "audio/engine/PlaybackEngine.h"
#include "audio/midi/RTSequencer.h"
#include "audio/synth/SoundfontHost.h"
#include "framework/app/PClock.h"
#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/composition/midifile/MidiImportComposition.h"
#include "music/midifile/MidiFileImport.h"
#include "music/playback/CompositionPlayer.h"
#include "tests/audio/AudioTestFiles.h"
#include "tests/music/composition/PlaybackFixtures.h"

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kBlock = 480;
constexpr int32_t kWindow = 4800;
// The program's SoundFont gain, which the preview's synthesiser is made
// with, and the synthesiser's own default.
constexpr float kPreviewGain = 0.3f;
constexpr float kSynthDefaultGain = 0.2f;

// The loudest RMS over windows of a tenth of a second.
double LoudestRms(const std::vector<float>& interleaved) {
  double best = 0;
  const int64_t frames = int64_t(interleaved.size() / 2);
  for (int64_t at = 0; at + kWindow <= frames; at += kWindow)
    best = std::max(best, audiotest::Rms(interleaved.data() + 2 * at, kWindow));
  return best;
}

std::vector<float> RenderBlocks(SoundfontHost& host, int32_t blocks) {
  std::vector<float> out(size_t(blocks) * kBlock * 2);
  for (int32_t b = 0; b < blocks; b++) host.Render(out.data() + size_t(b) * kBlock * 2, kBlock);
  return out;
}

// Key 60 at velocity 100 for a second, straight into the synthesiser.
double AloneRms(const std::string& sf2, float gain) {
  SoundfontHost host(gain, false, false, kRate);
  const int32_t id = host.LoadSoundfont(sf2.c_str());
  EXPECT_GE(id, 0);
  EXPECT_EQ(host.SelectProgram(id, 0, 0, 0), kOk);
  host.NoteOn(0, 60, 100);
  std::vector<float> audio = RenderBlocks(host, kRate / kBlock);
  host.NoteOff(0, 60);
  return LoudestRms(audio);
}

// The same note as a MIDI file, imported, made a composition and played by
// the composition player into the synthesiser, as the preview plays it.
double PreviewRms(const std::string& sf2, float gain) {
  PVirtualClock clock;
  PScopedClock scoped(&clock);
  std::vector<road::Event> notes;
  road::Note(notes, 0, 0, 960, 60, 100);  // a second at 120 BPM
  MidiFileImport import;
  road::Load(import, smf::Join({smf::Header(0, 1, 480), road::TrackChunk(notes)}));
  std::unique_ptr<Composition> song(ToComposition(import, false));
  EXPECT_NE(song, nullptr);
  if (!song) return 0;
  song->TrackAt(0)->instrument.kind = Instrument::kKindSoundfont;

  SoundfontHost host(gain, false, false, kRate);
  const int32_t id = host.LoadSoundfont(sf2.c_str());
  EXPECT_GE(id, 0);
  EXPECT_EQ(host.SelectProgram(id, 0, 0, 0), kOk);
  std::atomic<int64_t> device{0};
  auto engine = std::make_unique<PlaybackEngine>();
  engine->SetSoundfontHost(nullptr);
  engine->Sequencer()->SetSlaved(true);
  engine->Sequencer()->SetClockSource(&device);
  int key = 0;
  auto* player = new CompositionPlayer(song.get(), false, true, true);
  player->SetSoundfontHost(&host);
  engine->AddPlayer(player, &key);
  EXPECT_TRUE(engine->WithPlayer(&key, [](Player* p) {
    static_cast<CompositionPlayer*>(p)->Play(0, 0, -1, false);
  }));
  std::vector<float> audio;
  std::vector<float> block(kBlock * 2);
  int64_t a = kBlock;
  for (int32_t b = 0; b < 3 * kRate / kBlock; b++, a += kBlock) {
    device.store(a);
    engine->RenderBlock(nullptr, a, kBlock);
    host.Render(block.data(), kBlock);
    audio.insert(audio.end(), block.begin(), block.end());
  }
  engine.reset();
  return LoudestRms(audio);
}

double Db(double a, double b) {
  return 20.0 * std::log10(a / b);
}

}  // namespace

// Nothing on the preview's way adds gain of its own: at one synthesiser
// gain the preview and the synthesiser alone are level. The preview's
// synthesiser runs at the program's SoundFont gain of 0.3 where the
// synthesiser's default is 0.2: 20 log10(0.3 / 0.2) = 3.5 dB louder, which
// is the whole difference.
TEST(PreviewLevel, PreviewAndSynthesiserAlone) {
  const std::string folder = audiotest::MakeTempFolder("previewlevel");
  ASSERT_FALSE(folder.empty());
  const std::string sf2 = folder + "/Sine.sf2";
  ASSERT_TRUE(audiotest::WriteSineSoundfont(sf2));

  const double alone = AloneRms(sf2, kSynthDefaultGain);
  ASSERT_GT(alone, 0.001);
  EXPECT_NEAR(Db(PreviewRms(sf2, kSynthDefaultGain), alone), 0.0, 0.5);
  EXPECT_NEAR(Db(PreviewRms(sf2, kPreviewGain), alone), Db(kPreviewGain, kSynthDefaultGain), 0.5);
  EXPECT_NEAR(Db(kPreviewGain, kSynthDefaultGain), 3.52, 0.01);
  audiotest::RemoveFolder(folder);
}
