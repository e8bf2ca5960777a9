#include <gtest/gtest.h>

#include <vector>

#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "music/phrases/processors/ProcessorParam.h"
#include "tests/music/composition/CompositionFixture.h"

// An audio clip placed on beat 2 sounds from the sample of that beat on,
// scaled by the track's gain, and raises the track's peaks.
TEST(TrackAudio, ClipsMixFromTheirPosition) {
  Composition c;
  tree::OneNodeSong(c);
  Track* audio = c.AddAudioTrack();
  auto* clip = new PhraseInstance;
  std::vector<float> stereo(2 * 1000);
  for (int i = 0; i < 1000; i++) {
    stereo[2 * i] = 0.5f;
    stereo[2 * i + 1] = -0.25f;
  }
  clip->GetPhraseDef().SetAudioSamples(stereo.data(), 1000);
  clip->SetLength(512);
  ASSERT_TRUE(audio->PreparePhrase(clip, 256));
  audio->SetGain(0.5f);
  const int64_t start = c.TickToSample(256);
  ASSERT_GT(start, 10);

  std::vector<float> block(2 * 100, 0.0f);
  audio->RenderAudio(start - 10, block.data(), 100);
  for (int i = 0; i < 100; i++) {
    EXPECT_FLOAT_EQ(i < 10 ? 0.0f : 0.25f, block[2 * i]) << i;
    EXPECT_FLOAT_EQ(i < 10 ? 0.0f : -0.125f, block[2 * i + 1]) << i;
  }
  EXPECT_FLOAT_EQ(0.25f, audio->peakLeft);
  EXPECT_FLOAT_EQ(0.0f, audio->peakRight);

  // A block ending where the clip starts adds nothing.
  std::vector<float> before(2 * 10, 0.0f);
  audio->RenderAudio(start - 10, before.data(), 10);
  for (float v : before) EXPECT_EQ(0.0f, v);
}

namespace {

// A 120 bpm song of one bar with an audio track holding one clip at tick
// 256 whose left sample i is (i mod 1000) / 1000 and whose right is 0.5;
// without an audio device a tick is some 1953 samples.
struct ClipSong {
  static constexpr int kClipFrames = 100000;
  Composition c;
  Track* audio = nullptr;
  int64_t start = 0;
  ClipSong() {
    tree::OneNodeSong(c);
    audio = c.AddAudioTrack();
    auto* clip = new PhraseInstance;
    std::vector<float> stereo(2 * kClipFrames);
    for (int i = 0; i < kClipFrames; i++) {
      stereo[2 * i] = float(i % 1000) / 1000.0f;
      stereo[2 * i + 1] = 0.5f;
    }
    clip->GetPhraseDef().SetAudioSamples(stereo.data(), kClipFrames);
    clip->SetLength(512);
    EXPECT_TRUE(audio->PreparePhrase(clip, 256));
    start = c.TickToSample(256);
  }
  // A first variation of one parameter: constant (whole-track) or a curve.
  PhraseProcessor* Envelope(bool whole_track) {
    auto* p = new PhraseProcessor;
    p->name = "Volume";
    ProcessorParam* param = p->AddParam();
    param->flags = 0;
    if (whole_track) p->kind_flags |= PhraseProcessor::kKindTrackChain;
    audio->InsertVariation(p, 0);
    return p;
  }
  std::vector<float> Render(int64_t at, int32_t frames) {
    std::vector<float> block(size_t(2 * frames), 0.0f);
    audio->RenderAudio(at, block.data(), frames);
    return block;
  }
};

}  // namespace

TEST(TrackAudio, BlockInsideAClipAndTheGains) {
  ClipSong s;
  // A block starting inside the clip reads from its offset.
  std::vector<float> block = s.Render(s.start + 100, 50);
  for (int j = 0; j < 50; j++) EXPECT_FLOAT_EQ(block[size_t(2 * j)], float(100 + j) / 1000.0f) << j;
  EXPECT_FLOAT_EQ(s.audio->peakLeft, 0.149f);
  EXPECT_FLOAT_EQ(s.audio->peakRight, 0.5f);
  // Peaks are only raised: a quieter block leaves them.
  s.Render(s.start, 10);
  EXPECT_FLOAT_EQ(s.audio->peakLeft, 0.149f);

  // A whole-track first variation scales by its first parameter's value.
  s.audio->SetGain(0.5f);
  PhraseProcessor* whole = s.Envelope(true);
  whole->ParamAt(0)->value = 0.5f;
  block = s.Render(s.start, 10);
  EXPECT_FLOAT_EQ(block[1], 0.125f);
  s.audio->RemoveVariation(whole);

  // Any other first variation gives its curve's values at the block's ends.
  PhraseProcessor* curve = s.Envelope(false);
  curve->ParamAt(0)->curve.SetPoint(0, 0.0f);
  curve->ParamAt(0)->curve.SetPoint(512, 1.0f);
  constexpr int32_t kFrames = 20000;
  block = s.Render(s.start, kFrames);
  const float at_start = 0.5f * curve->GetParamValue(0, s.c.SampleToTick(s.start));
  const float at_end = 0.5f * curve->GetParamValue(0, s.c.SampleToTick(s.start + kFrames));
  ASSERT_GT(at_end, at_start);
  EXPECT_NEAR(block[1], 0.5f * at_start, 1e-6f);
  // The ramp is summed frame by frame: close, not exact.
  EXPECT_NEAR(block[2 * kFrames - 1], 0.5f * at_end, 5e-4f);
  EXPECT_GT(block[2 * kFrames - 1], block[1] + 0.002f);
}
