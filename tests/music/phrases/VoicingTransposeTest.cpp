#include <gtest/gtest.h>

#include <vector>

#include "music/phrases/VoicingTranspose.h"

namespace {

std::vector<int16_t> Voiced(int32_t mode, int32_t amount, std::vector<int16_t> notes,
                            bool guitar = false) {
  TransposeVoicing(mode, amount, int32_t(notes.size()), notes.data(), guitar);
  return notes;
}

TEST(VoicingTranspose, Inversions) {
  struct Case {
    int32_t mode;
    int32_t amount;
    std::vector<int16_t> notes;
    std::vector<int16_t> expected;
  } cases[] = {
      {1, -5, {60, 64, 67}, {60, 52, 55}},
      {2, -5, {60, 64, 67}, {52, 55, 60}},
      {1, 5, {60, 64, 67}, {72, 76, 67}},
      {3, 7, {60, 64, 67}, {72, 76, 79}},
      {3, 5, {60, 64, 67}, {60, 64, 67}},
      {3, -7, {60, 64, 67}, {48, 52, 55}},
      {0, 7, {60, 64, 67}, {60, 64, 67}},
      {1, -1, {60}, {48}},
      {1, 100000, {60}, {192}},  // held to +127: ten octaves and a bit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.mode << " " << c.amount);
    EXPECT_EQ(Voiced(c.mode, c.amount, c.notes), c.expected);
  }
  EXPECT_EQ(Voiced(1, -5, {60, 64, 67}, true), (std::vector<int16_t>{60, 64, 67}));
}

TEST(VoicingTranspose, WithBassEndsOnOneNoteOrOnePitch) {
  struct Case {
    int32_t amount;
    std::vector<int16_t> notes;
    int16_t bass;
    std::vector<int16_t> expected;
    int16_t expected_bass;
  } cases[] = {
      {-5, {60}, 48, {48}, 48},
      {5, {60, 60, 60}, 48, {72, 72, 72}, 72},
      {-1, {60, 60}, 70, {48, 48}, 46},
      {-100000, {60}, 60, {-72}, -72},
      {-5, {60, 64, 67}, 48, {60, 52, 55}, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    std::vector<int16_t> notes = c.notes;
    int16_t bass = c.bass;
    TransposeVoicingWithBass(c.amount, 1, int32_t(notes.size()), notes.data(), &bass);
    EXPECT_EQ(notes, c.expected);
    EXPECT_EQ(bass, c.expected_bass);
  }
}

}  // namespace
