#include <gtest/gtest.h>

#include <vector>

#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/phrases/PhraseInstance.h"

// An audio clip placed on beat 2 sounds from the sample of that beat on,
// scaled by the track's gain, and raises the track's peaks.
TEST(TrackAudio, ClipsMixFromTheirPosition) {
  Composition c;
  c.GetRootNode()->tempo = 120.0f;
  auto* part = new CompositionNode();
  c.GetRootNode()->AddChild(part);
  auto* line = new CompositionNode();
  part->AddChild(line);
  auto* node = new CompositionNode();
  node->length = 4096;
  line->AddChild(node);
  c.MarkStructureChanged();
  c.UpdateLayout();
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
