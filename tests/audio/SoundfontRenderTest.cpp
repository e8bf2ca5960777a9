// A note from the test SoundFont through the whole engine: synthesiser,
// mixer, ring, device callback and the offline back end's WAV file; and the
// same note from the reference command-line renderer.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "audio/AudioTestFiles.h"
#include "audio/engine/AudioAlert.h"
#include "audio/engine/AudioRenderer.h"
#include "audio/engine/PlaybackEngine.h"
#include "audio/synth/SoundfontHost.h"
#include "platform/ChildProcess.h"

namespace {

class SoundfontRenderTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = audiotest::MakeTempFolder("sfrender");
    ASSERT_FALSE(folder_.empty());
    sf2_ = folder_ + "/Sine.sf2";
    ASSERT_TRUE(audiotest::WriteSineSoundfont(sf2_));
  }
  void TearDown() override { audiotest::RemoveFolder(folder_); }

  // Renders key 60 at velocity 100 for one second, then half a second of
  // release, at 48 kHz into `wav_path`.
  void RenderNote(const std::string& wav_path, float master_gain, float synth_gain) {
    SoundfontHost host(synth_gain, false, false, 48000);
    int32_t id = host.LoadSoundfont(sf2_.c_str());
    ASSERT_GE(id, 0);
    ASSERT_EQ(host.SelectProgram(id, 0, 0, 0), kOk);
    PlaybackEngine engine;
    engine.SetSoundfontHost(&host);
    AudioRenderer renderer;
    renderer.AttachEngine(&engine);
    engine.SetRenderer(&renderer);
    renderer.SetMasterGain(master_gain);
    ASSERT_EQ(renderer.SetDevice("Offline", wav_path.c_str(), 48000, 10, 0, false, nullptr), kOk);
    ASSERT_EQ(renderer.Start(), kOk);
    // The first block renders at the clock after the first callback.
    int64_t start = renderer.BlockFrames();
    host.SyncClock(int32_t(start));
    host.QueueEvent(uint32_t(start), 0x90, 0, 60, 100);
    host.QueueEvent(uint32_t(start + 48000), 0x80, 0, 60, 0);
    ASSERT_EQ(renderer.PumpOffline(150), 72000);
    renderer.Stop();
    EXPECT_LE(renderer.PeakLeft(), 1.0f);
    EXPECT_LE(renderer.PeakRight(), 1.0f);
    renderer.Shutdown();
  }

  std::string folder_;
  std::string sf2_;
};

TEST_F(SoundfontRenderTest, NoteBecomesA48kStereoWav) {
  std::string loud = folder_ + "/note.wav", quiet = folder_ + "/silent.wav";
  RenderNote(loud, 1.0f, 0.2f);
  RenderNote(quiet, 0.0f, 0.2f);  // master gain 0 is kept at 0.0001
  audiotest::Wav wav, silent;
  ASSERT_TRUE(audiotest::ReadWav(loud, &wav));
  ASSERT_TRUE(audiotest::ReadWav(quiet, &silent));
  EXPECT_EQ(wav.rate, 48000);
  EXPECT_EQ(wav.channels, 2);
  EXPECT_EQ(wav.bits, 16);
  ASSERT_EQ(wav.samples.size(), 144000u);
  double rms = audiotest::Rms(wav, 4800, 38400);
  EXPECT_GT(rms, 0.01);
  EXPECT_LT(audiotest::Rms(wav, 60000, 12000), rms / 100);  // released
  double quiet_rms = audiotest::Rms(silent, 0, 72000);
  EXPECT_LT(quiet_rms, 2.0 / 32768);
}

TEST_F(SoundfontRenderTest, MatchesTheReferenceRendererWithinOneDecibel) {
  std::string program = platform::FindProgram("fluidsynth");
  if (program.empty()) GTEST_SKIP() << "the reference renderer is not installed";
  std::string mid = folder_ + "/note.mid", reference = folder_ + "/reference.wav";
  ASSERT_TRUE(audiotest::WriteOneNoteMidi(mid, 60, 100, 1.0));
  platform::CapturedProcess process;
  ASSERT_EQ(process.Start(program, {"-ni", "-q", "-R", "0", "-C", "0", "-g", "0.2", "-r", "48000",
                                    "-T", "wav", "-O", "s16", "-F", reference, sf2_, mid}),
            0);
  std::string output;
  platform::CapturedRun run = process.Finish(60000, output);
  ASSERT_TRUE(run.exited && run.exit_code == 0) << output;

  std::string ours = folder_ + "/ours.wav";
  RenderNote(ours, 1.0f, 0.2f);
  audiotest::Wav a, b;
  ASSERT_TRUE(audiotest::ReadWav(reference, &a));
  ASSERT_TRUE(audiotest::ReadWav(ours, &b));
  ASSERT_EQ(a.rate, 48000);
  ASSERT_GE(a.samples.size() / size_t(a.channels), 43200u);
  // The sustained part of the note, away from its start and end.
  double reference_rms = audiotest::Rms(a, 4800, 38400);
  double our_rms = audiotest::Rms(b, 4800, 38400);
  ASSERT_GT(reference_rms, 0.0);
  double db = 20 * std::log10(our_rms / reference_rms);
  EXPECT_LT(std::fabs(db), 1.0) << our_rms << " vs " << reference_rms;
}

}  // namespace
