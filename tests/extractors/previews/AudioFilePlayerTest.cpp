#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "extractors/audio/AudioDecoders.h"
#include "extractors/previews/AudioFilePlayer.h"
#include "tests/extractors/audio/AudioFileSupport.h"

namespace {

constexpr int32_t kBlock = 512;

using audio_test::TempFolder;

// A 16-bit PCM WAV file whose sample (frame, channel) is `sample`.
void WriteWav(const std::string& path, int32_t channels, int32_t rate, int32_t frames,
              const std::function<int16_t(int32_t, int32_t)>& sample) {
  std::vector<uint8_t> b;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
  };
  auto u16 = [&](uint32_t v) {
    for (int i = 0; i < 2; i++) b.push_back(uint8_t(v >> (8 * i)));
  };
  auto text = [&](const char* t) { b.insert(b.end(), t, t + 4); };
  const uint32_t data = uint32_t(frames) * uint32_t(channels) * 2;
  text("RIFF");
  u32(36 + data);
  text("WAVE");
  text("fmt ");
  u32(16);
  u16(1);
  u16(uint32_t(channels));
  u32(uint32_t(rate));
  u32(uint32_t(rate) * uint32_t(channels) * 2);
  u16(uint32_t(channels) * 2);
  u16(16);
  text("data");
  u32(data);
  for (int32_t i = 0; i < frames; i++)
    for (int32_t c = 0; c < channels; c++) u16(uint16_t(sample(i, c)));
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Frame i of the ramp: every frame has its own value.
int16_t Ramp(int32_t i, int32_t channel) {
  return int16_t((i * 7 + channel * 1000) % 60000 - 30000);
}

float Expected(int32_t i, int32_t channel) {
  return float(Ramp(i, channel)) / 32768.0f;
}

// Mixes blocks until the voice ends (or `limit` frames), letting the
// worker finish each refill first so the run is the same on any machine.
struct MixRun {
  std::vector<float> out;  // interleaved stereo
  int32_t frames = 0;
};
MixRun MixBlocks(AudioFilePlayer& player, int32_t rate, int32_t limit,
                 const std::function<bool()>& done = nullptr, int32_t block = kBlock) {
  MixRun run;
  std::vector<float> buffer(size_t(block) * 2);
  while (run.frames < limit) {
    player.Mix(buffer.data(), block, rate);
    player.WaitForRefills();
    run.out.insert(run.out.end(), buffer.begin(), buffer.end());
    run.frames += block;
    if (done && done()) break;
  }
  return run;
}

double RmsDb(const std::vector<float>& values, size_t first, size_t last, size_t step,
             size_t offset) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = first * step + offset; i < last * step; i += step, n++)
    sum += double(values[i]) * values[i];
  return 10.0 * std::log10(sum / double(n));
}

TEST(AudioFilePlayer, SineAt44100MixedAt48000) {
  TempFolder temp;
  const std::string path = temp.File("sine.wav");
  constexpr int32_t kFrames = 88200;  // 2 s
  std::vector<float> source;
  WriteWav(path, 2, 44100, kFrames, [&](int32_t i, int32_t) {
    return int16_t(std::lrint(16384.0 * std::sin(2 * M_PI * 1000.0 * i / 44100.0)));
  });
  std::vector<float> left_source;
  for (int32_t i = 0; i < kFrames; i++)
    left_source.push_back(float(std::lrint(16384.0 * std::sin(2 * M_PI * 1000.0 * i / 44100.0))) /
                          32768.0f);

  AudioFilePlayer player;
  player.SetOutputRate(48000);
  std::atomic<int32_t> finished{0};
  FileVoice* voice = player.AddVoice(path.c_str(), 0, false, [&] { finished++; });
  ASSERT_NE(voice, nullptr);
  EXPECT_EQ(voice->ReaderKind(), kDecoderWav);
  const MixRun run = MixBlocks(player, 48000, 200000, [&] { return finished.load() > 0; });
  EXPECT_EQ(finished.load(), 1);
  // 2 s at 48,000 Hz, give or take the block the end falls in.
  constexpr int32_t kExpected = 96000;
  EXPECT_NEAR(run.frames, kExpected, kBlock);
  // The level of the middle, away from the converter's edges.
  const double source_db = RmsDb(left_source, 2000, kFrames - 2000, 1, 0);
  EXPECT_NEAR(RmsDb(run.out, 2000, kExpected - 2000, 2, 0), source_db, 0.1);
  EXPECT_NEAR(RmsDb(run.out, 2000, kExpected - 2000, 2, 1), source_db, 0.1);
  // Nothing after the end: once only, no longer playing, removal harmless.
  MixBlocks(player, 48000, 4 * kBlock);
  EXPECT_EQ(finished.load(), 1);
  EXPECT_FALSE(player.IsPlaying(voice));
  player.RemoveVoice(voice);
  EXPECT_EQ(player.CountVoices(), 0);
  voice->Release();
}

TEST(AudioFilePlayer, LoopGoesOnFromTheFirstFrame) {
  TempFolder temp;
  const std::string path = temp.File("ramp.wav");
  constexpr int32_t kFrames = 40000;
  WriteWav(path, 1, 48000, kFrames, Ramp);
  AudioFilePlayer player;
  player.SetOutputRate(48000);
  std::atomic<int32_t> finished{0};
  // Started half-way: the loop returns to frame 0, not to the start point.
  FileVoice* voice = player.AddVoice(path.c_str(), 0.5f, true, [&] { finished++; });
  ASSERT_NE(voice, nullptr);
  const MixRun run = MixBlocks(player, 48000, 3 * kFrames);
  EXPECT_EQ(finished.load(), 0);
  EXPECT_TRUE(player.IsPlaying(voice));
  for (int32_t k = 0; k < run.frames; k += 997) {
    const int32_t frame = k < kFrames / 2 ? kFrames / 2 + k : (k - kFrames / 2) % kFrames;
    ASSERT_EQ(run.out[2 * size_t(k)], Expected(frame, 0)) << k;
    ASSERT_EQ(run.out[2 * size_t(k) + 1], Expected(frame, 0)) << k;
  }
  // Loop off: playback ends at the next end of the file.
  player.SetLoop(voice, false);
  MixBlocks(player, 48000, 3 * kFrames, [&] { return finished.load() > 0; });
  EXPECT_EQ(finished.load(), 1);
  voice->Release();
}

// The whole file was decoded before the loop was switched on: it still
// repeats, from frame 0, at its end.
TEST(AudioFilePlayer, LoopSwitchedOnAfterTheEndWasDecoded) {
  TempFolder temp;
  const std::string path = temp.File("short.wav");
  constexpr int32_t kFrames = 20000;
  WriteWav(path, 2, 48000, kFrames, Ramp);
  AudioFilePlayer player;
  player.SetOutputRate(48000);
  int32_t finished = 0;
  FileVoice* voice = player.AddVoice(path.c_str(), 0, false, [&] { finished++; });
  ASSERT_NE(voice, nullptr);
  EXPECT_EQ(voice->EndMark(), kFrames);
  MixBlocks(player, 48000, 4 * kBlock);
  player.SetLoop(voice, true);
  player.WaitForRefills();
  EXPECT_EQ(voice->EndMark(), -1);
  const MixRun run = MixBlocks(player, 48000, 4 * kFrames);
  EXPECT_EQ(finished, 0);
  for (int32_t k = 0; k < run.frames; k += 389) {
    const int32_t frame = (k + 4 * kBlock) % kFrames;
    ASSERT_EQ(run.out[2 * size_t(k) + 1], Expected(frame, 1)) << k;
  }
  voice->Release();
}

struct EdgeCase {
  const char* name;
  int32_t channels, rate, frames;
  float start;
  bool opens;
  int32_t first_frame;  // the file frame heard first (equal rates)
  int32_t length;       // frames until the end (-1: not checked)
};

TEST(AudioFilePlayer, EdgeTable) {
  const EdgeCase cases[] = {
      {"mono.wav", 1, 48000, 1000, 0, true, 0, 1000},
      {"short.wav", 2, 48000, 20000, 0, true, 0, 20000},
      {"exact.wav", 2, 48000, 32768, 0, true, 0, 32768},
      {"half.wav", 2, 48000, 100000, 0.5f, true, 50000, 50000},
      {"end.wav", 2, 48000, 100000, 1.0f, true, 0, 1},
      {"beyond.wav", 2, 48000, 100000, 2.0f, true, 0, 1},
      {"negative.wav", 2, 48000, 50000, -1.0f, true, 0, 50000},
      {"three.wav", 3, 48000, 3000, 0, true, 0, 3000},  // the first two channels
      {"thirty-two.wav", 32, 48000, 3000, 0, true, 0, 3000},
      {"wide.wav", 33, 48000, 100, 0, false, 0, -1},
      {"song.Wave", 2, 48000, 3000, 0, true, 0, 3000},
      {"song.WAV", 2, 48000, 3000, 0, true, 0, 3000},
      {"song.mp3", 2, 48000, 3000, 0, true, 0, 3000},  // a WAV file
      {"song.aiff", 2, 48000, 3000, 0, false, 0, -1},
      {"song.txt", 2, 48000, 3000, 0, false, 0, -1},
  };
  TempFolder temp;
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = temp.File(c.name);
    WriteWav(path, c.channels, c.rate, c.frames, Ramp);
    AudioFilePlayer player;
    player.SetOutputRate(48000);
    int32_t finished = 0;
    FileVoice* voice = player.AddVoice(path.c_str(), c.start, false, [&] { finished++; });
    ASSERT_EQ(voice != nullptr, c.opens);
    if (!voice) continue;
    EXPECT_EQ(voice->ReaderKind(), kDecoderWav);
    const MixRun run = MixBlocks(player, 48000, 300000, [&] { return finished > 0; });
    EXPECT_EQ(finished, 1);
    if (c.length > 1) {
      // The end falls in the block that holds the last frame.
      EXPECT_EQ((c.length + kBlock - 1) / kBlock * kBlock, run.frames);
      EXPECT_EQ(run.out[0], Expected(c.first_frame, 0));
      const int32_t last = c.length - 1;
      EXPECT_EQ(run.out[2 * size_t(last)], Expected(c.first_frame + last, 0));
      // A mono file sounds on both sides.
      const int32_t right = c.channels == 1 ? 0 : 1;
      EXPECT_EQ(run.out[2 * size_t(last) + 1], Expected(c.first_frame + last, right));
      // Nothing of the voice after its end.
      if (size_t(2 * c.length) < run.out.size()) {
        EXPECT_EQ(run.out[2 * size_t(c.length)], 0.0f);
      }
    } else {
      EXPECT_EQ(run.frames, kBlock);
    }
    // Refill jobs: none when the first fill held the whole file.
    if (c.length >= 0 && c.length < FileVoice::kHalfFrames) {
      EXPECT_EQ(player.RefillsRun(), 0);
    }
    if (c.length == FileVoice::kHalfFrames) {
      EXPECT_EQ(player.RefillsRun(), 1);
    }
    voice->Release();
  }
}

TEST(AudioFilePlayer, ThreeChannelsAtAnotherRateConvertTheirFirstTwo) {
  TempFolder temp;
  const std::string path = temp.File("three.wav");
  constexpr int32_t kFrames = 44100;
  const int16_t levels[3] = {8192, -8192, 30000};
  WriteWav(path, 3, 44100, kFrames, [&](int32_t, int32_t c) { return levels[c]; });
  AudioFilePlayer player;
  player.SetOutputRate(48000);
  int32_t finished = 0;
  FileVoice* voice = player.AddVoice(path.c_str(), 0, false, [&] { finished++; });
  ASSERT_NE(voice, nullptr);
  EXPECT_EQ(voice->Channels(), 3);
  EXPECT_EQ(voice->RingChannels(), 2);
  const MixRun run = MixBlocks(player, 48000, 200000, [&] { return finished > 0; });
  EXPECT_EQ(finished, 1);
  EXPECT_NEAR(run.frames, 48000, kBlock);
  // Clean: the first channel left, the second right, all through.
  for (int32_t k = 1000; k < 47000; k += 101) {
    ASSERT_NEAR(run.out[2 * size_t(k)], 0.25f, 0.002f) << k;
    ASSERT_NEAR(run.out[2 * size_t(k) + 1], -0.25f, 0.002f) << k;
  }
  voice->Release();
}

TEST(AudioFilePlayer, TwoVoicesAreSummedAndOneEndingLeavesTheOther) {
  TempFolder temp;
  const std::string a = temp.File("a.wav"), b = temp.File("b.wav");
  WriteWav(a, 1, 48000, 700, [](int32_t, int32_t) { return int16_t(1000); });
  WriteWav(b, 1, 48000, 5000, [](int32_t, int32_t) { return int16_t(2000); });
  AudioFilePlayer player;
  player.SetOutputRate(48000);
  int32_t ended_a = 0;
  FileVoice* va = player.AddVoice(a.c_str(), 0, false, [&] { ended_a++; });
  FileVoice* vb = player.AddVoice(b.c_str(), 0, false, nullptr);
  ASSERT_TRUE(va && vb);
  const MixRun run = MixBlocks(player, 48000, 1024);
  EXPECT_EQ(ended_a, 1);
  EXPECT_FLOAT_EQ(run.out[2 * 699], 3000.0f / 32768.0f);
  // The rest of the block where the first ended still carries the second.
  EXPECT_FLOAT_EQ(run.out[2 * 700], 2000.0f / 32768.0f);
  EXPECT_FLOAT_EQ(run.out[2 * 1023 + 1], 2000.0f / 32768.0f);
  EXPECT_FALSE(player.IsPlaying(va));
  EXPECT_TRUE(player.IsPlaying(vb));
  player.RemoveVoice(vb);
  EXPECT_FALSE(player.IsPlaying(vb));
  va->Release();
  vb->Release();
}

TEST(AudioFilePlayer, SeekFractionPlaysWhatTheRingHoldsFirst) {
  TempFolder temp;
  const std::string path = temp.File("seek.wav");
  WriteWav(path, 1, 48000, 200000, Ramp);
  AudioFilePlayer player;
  player.SetOutputRate(48000);
  FileVoice* voice = player.AddVoice(path.c_str(), 0, false, nullptr);
  ASSERT_NE(voice, nullptr);
  player.WaitForRefills();
  player.SeekFraction(voice, 0.75f);
  const MixRun run = MixBlocks(player, 48000, 3 * FileVoice::kHalfFrames);
  // The whole ring was decoded before the seek; the next refill starts there.
  EXPECT_EQ(run.out[2 * 100], Expected(100, 0));
  EXPECT_EQ(run.out[2 * size_t(FileVoice::kHalfFrames)], Expected(FileVoice::kHalfFrames, 0));
  EXPECT_EQ(run.out[2 * size_t(FileVoice::kRingFrames)], Expected(150000, 0));
  player.RemoveVoice(voice);
  voice->Release();
}

// Mix on one thread while another adds, loops, seeks and removes voices and
// the worker refills them (run under ThreadSanitizer too).
TEST(AudioFilePlayer, MixAgainstAddsLoopsRemovesAndRefills) {
  TempFolder temp;
  const std::string path = temp.File("busy.wav");
  WriteWav(path, 2, 44100, 50000, Ramp);
  AudioFilePlayer player;
  std::atomic<bool> stop{false};
  std::atomic<int32_t> ended{0};
  std::thread mixer([&] {
    std::vector<float> out(2 * 256);
    while (!stop.load()) player.Mix(out.data(), 256, 48000);
  });
  for (int32_t round = 0; round < 16; round++) {
    FileVoice* voice =
        player.AddVoice(path.c_str(), float(round % 4) / 4, round % 2 == 0, [&] { ended++; });
    ASSERT_NE(voice, nullptr);
    player.SetLoop(voice, round % 3 == 0);
    player.SeekFraction(voice, 0.5f);
    if (round % 5 != 0) player.RemoveVoice(voice);
    player.IsPlaying(voice);
    voice->Release();
  }
  stop = true;
  mixer.join();
}

}  // namespace
