#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "music/phrases/audio/detail/AudioResampler.h"

namespace {

// Two channels of 16-bit PCM: a sweep on the left, a chord on the right,
// so a seam between pieces would show as a jump.
std::vector<uint8_t> Pcm(int32_t frames, int32_t rate) {
  std::vector<uint8_t> bytes;
  bytes.reserve(size_t(frames) * 4);
  for (int32_t i = 0; i < frames; i++) {
    const double t = double(i) / rate;
    const double left = 0.6 * std::sin(2 * M_PI * (200.0 + 900.0 * t) * t);
    const double right = 0.3 * (std::sin(2 * M_PI * 261.6 * t) + std::sin(2 * M_PI * 392.0 * t));
    for (double v : {left, right}) {
      const auto q = int16_t(std::lround(v * 32767.0));
      bytes.push_back(uint8_t(q & 0xff));
      bytes.push_back(uint8_t((uint16_t(q) >> 8) & 0xff));
    }
  }
  return bytes;
}

}  // namespace

// Converting a long input in pieces side by side gives what one converter
// over the whole input gives, for rates going up, down, and rates whose
// samples meet too seldom to be cut (converted whole).
TEST(AudioResampler, PiecesMatchOneConverter) {
  struct Case {
    int32_t in_rate, out_rate, frames, piece;
  } cases[] = {
      {44100, 48000, 100000, 9000},
      {48000, 44100, 100000, 7000},
      {22050, 48000, 50000, 4096},
      {44101, 48000, 30000, 4096},
  };
  PcmFormat format;
  format.bits = 16;
  format.kind = PcmFormat::kSigned;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in_rate << " -> " << c.out_rate);
    const std::vector<uint8_t> pcm = Pcm(c.frames, c.in_rate);
    std::vector<float> whole, pieces;
    const int64_t n_whole = ResamplePcm(pcm.data(), format, 2, c.frames, c.in_rate, c.out_rate,
                                        whole, 0);
    const int64_t n_pieces = ResamplePcm(pcm.data(), format, 2, c.frames, c.in_rate, c.out_rate,
                                         pieces, c.piece);
    ASSERT_GT(n_whole, 0);
    EXPECT_EQ(n_pieces, n_whole);
    EXPECT_NEAR(double(n_whole), double(c.frames) * c.out_rate / c.in_rate, 2.0);
    ASSERT_EQ(pieces.size(), whole.size());
    double worst = 0;
    for (size_t i = 0; i < whole.size(); i++) worst = std::max(worst, double(std::fabs(whole[i] - pieces[i])));
    EXPECT_LT(worst, 1e-5);
  }
}

TEST(AudioResampler, RefusesWhatCannotBeConverted) {
  PcmFormat format;
  format.bits = 16;
  format.kind = PcmFormat::kSigned;
  const std::vector<uint8_t> pcm(400, 0);
  std::vector<float> out(3, 1.0f);
  EXPECT_EQ(ResamplePcm(pcm.data(), format, 0, 100, 44100, 48000, out), -1);
  EXPECT_EQ(ResamplePcm(pcm.data(), format, 2, 0, 44100, 48000, out), -1);
  EXPECT_EQ(ResamplePcm(pcm.data(), format, 2, 100, 0, 48000, out), -1);
  EXPECT_TRUE(out.empty());
}
