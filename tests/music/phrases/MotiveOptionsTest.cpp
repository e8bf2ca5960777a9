/*
 * Checks the stored form of the rhythm and melody options and the small calculations around them:
 * event counts, randomizing, weighted picks, contour texts, motive copies and harmony insertion.
 * Expected records are assembled field by field and then compared with written output or read
 * back. Position checks matter as much as the values, because records follow one another in a
 * stream and a reader that stops at the wrong byte would spoil the next one. Tests that may touch
 * the global random generator use a fixture that saves and restores it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "music/phrases/RecordBytes.h"
#include "music/phrases/melody/Motive.h"
#include "music/phrases/melody/MotiveOptions.h"

namespace {

using record_bytes::Bytes;
using record_bytes::HexOf;

// Restores the global generator after a test that sets or draws from it.
class MotiveDraws : public ::testing::Test {
 protected:
  void SetUp() override { RandomSaveState(&saved_); }
  void TearDown() override { RandomRestoreState(&saved_); }

 private:
  RandomState saved_;
};

// 'MelO' up to the weight count, with 32-bit seed words for version 1.
Bytes MelodyHead(int32_t version, int32_t degrees, int32_t flags, int32_t count) {
  Bytes b;
  // The caller appends the weights: count values for leaps up, count for leaps down, then 12 for
  // the degrees.
  b.Tag("MelO").I32(version).F32(0.3f).F32(0.1f).F32(0.4f).I32(9).I32(2);
  if (version == 1)
    b.I32(1).I32(2);
  else
    b.U64(11).U64(12);
  return b.I32(degrees).I32(0x15).I32(flags).I32(0).I32(0).I32(0).I32(count);
}

TEST(MotiveOptions, DefaultRecordsByteForByte) {
  const Motive motive;
  PBuffer rhythm;
  motive.rhythm.Write(rhythm);
  Bytes r;
  r.Tag("RhyO").I32(2).F32(0.2f).I32(0).F32(0.5f);
  r.U64(0x125678bfcdba8642ULL).U64(0xdef90abc87654321ULL).I32(1).I32(0).I32(0).I32(0);
  EXPECT_EQ(rhythm.Position(), RhythmOptions::kRecordBytes);
  EXPECT_EQ(HexOf(rhythm), HexOf(r.data));
  // The tag is written as a 32-bit number with its low byte first, so its letters appear reversed
  // in the buffer.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rhythm.Data()), 4), "OyhR");

  PBuffer melody;
  motive.melody.Write(melody);
  Bytes m;
  m.Tag("MelO").I32(2).F32(0.5f).F32(0.2f).F32(0.2f).I32(4).I32(0);
  m.U64(0x12345678969feb24ULL).U64(0xabcdef90001dec17ULL).I32(7).I32(0).I32(5);
  m.I32(0).I32(0).I32(0).I32(11);
  // The leap-up and leap-down lists have equal defaults, 11 values each, followed by the 12 degree
  // weights.
  for (int list = 0; list < 2; list++) {
    m.F32(1.0f).F32(0.6f).F32(0.2f);
    for (int i = 3; i < 11; i++) m.F32(0.0f);
  }
  for (float w : {1.0f, 0.5f, 0.9f, 0.5f, 1.0f, 0.6f, 0.3f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f}) m.F32(w);
  EXPECT_EQ(melody.Position(), MelodyOptions::kRecordBytes);
  EXPECT_EQ(HexOf(melody), HexOf(m.data));
}

TEST(MotiveOptions, VersionOneSeedsFromTwoWords) {
  const Bytes rhythm =
      Bytes().Tag("RhyO").I32(1).F32(0.7f).I32(3).F32(0.1f).I32(1).I32(2).I32(6).I32(0).I32(0).I32(
          0);
  RhythmOptions r;
  // Set beforehand so that the check below can show that reading leaves the working state alone.
  r.working = {5, 6};
  PBuffer in = rhythm.View();
  ASSERT_EQ(r.Read(in), kOk);
  // Version 1 stores two 32-bit seed words where version 2 stores two of 64 bits, so the record is
  // 8 bytes shorter than 52.
  EXPECT_EQ(in.Position(), 44);
  // The first word becomes the high half and the second the low half: 1 * 2^32 + 2. Both seeds
  // receive this same value.
  EXPECT_EQ(r.seed[0], 4294967298ULL);
  EXPECT_EQ(r.seed[1], 4294967298ULL);
  EXPECT_EQ(r.rhythm_type, 3);
  EXPECT_EQ(r.int_param, 6);
  EXPECT_EQ(r.working.s0, 5u);  // not part of the record

  Bytes melody = MelodyHead(1, 7, 5, 11);
  // Two lists of 11 leap weights and 12 degree weights make 34 values.
  for (int i = 0; i < 34; i++) melody.F32(0.25f);
  MelodyOptions m;
  PBuffer min = melody.View();
  ASSERT_EQ(m.Read(min), kOk);
  EXPECT_EQ(min.Position(), melody.Size());
  EXPECT_EQ(m.seed[0], 4294967298ULL);
  EXPECT_EQ(m.seed[1], 4294967298ULL);
}

TEST(MotiveOptions, RhythmRecordRefusals) {
  // A wrong tag, a version above the known ones and a version below them. Each is refused before
  // any field is stored, so the density set beforehand survives.
  const Bytes cases[] = {Bytes().Tag("RhyX").I32(2), Bytes().Tag("RhyO").I32(3),
                         Bytes().Tag("RhyO").I32(0)};
  for (const Bytes& record : cases) {
    RhythmOptions r;
    r.density = 0.9f;
    PBuffer in = record.View();
    EXPECT_EQ(r.Read(in), kError);
    EXPECT_EQ(r.density, 0.9f);
  }
  // The words read before the refusal stay consumed.
  PBuffer wrong_tag = cases[0].View();
  RhythmOptions().Read(wrong_tag);
  // A wrong tag stops the reader after 4 bytes, while a wrong version is found only after 8.
  EXPECT_EQ(wrong_tag.Position(), 4);
  PBuffer wrong_version = cases[1].View();
  RhythmOptions().Read(wrong_version);
  EXPECT_EQ(wrong_version.Position(), 8);
}

TEST(MotiveOptions, MelodyRecordFieldRules) {
  struct Case {
    int32_t degrees;
    int32_t flags;
    int32_t degrees_read;
    int32_t flags_read;
  };
  // Degrees from 1 to 12 are taken as stored and anything outside becomes 7. Stored flags of 0 are
  // read as 5, while other values are kept.
  const Case cases[] = {{7, 0, 7, 5}, {12, 3, 12, 3}, {1, 1, 1, 1},
                        {0, 5, 7, 5}, {13, 5, 7, 5},  {-4, 5, 7, 5}};
  for (const Case& c : cases) {
    Bytes record = MelodyHead(2, c.degrees, c.flags, 11);
    for (int i = 0; i < 34; i++) record.F32(0.25f);
    MelodyOptions m;
    PBuffer in = record.View();
    ASSERT_EQ(m.Read(in), kOk);
    EXPECT_EQ(m.degrees_per_octave, c.degrees_read) << c.degrees;
    EXPECT_EQ(m.harmony_flags, c.flags_read) << c.flags;
  }
}

TEST(MotiveOptions, MelodyWeightCounts) {
  // count 0 or less: refused after the fields before it were taken.
  for (int32_t count : {0, -3}) {
    // Unlike a bad tag or version, a bad count is met late, so the failed read has already
    // overwritten the earlier fields.
    const Bytes record = MelodyHead(2, 7, 5, count);
    MelodyOptions m;
    PBuffer in = record.View();
    EXPECT_EQ(m.Read(in), kError) << count;
    EXPECT_EQ(m.spare, 9);
    EXPECT_EQ(m.seed[0], 11u);
    EXPECT_EQ(m.start_degree_mask, 0x15);
  }
  // Fewer than 11: the rest keep their values.
  {
    Bytes record = MelodyHead(2, 7, 5, 2);
    // With a count of 2, the first two values are leaps up and the next two leaps down. The degree
    // weights follow directly, without gaps for the nine weights left out of each list.
    record.F32(0.1f).F32(0.2f).F32(0.3f).F32(0.4f);
    for (int i = 0; i < 12; i++) record.F32(0.05f * float(i));
    MelodyOptions m;
    PBuffer in = record.View();
    ASSERT_EQ(m.Read(in), kOk);
    EXPECT_EQ(m.leap_up_weights[1], 0.2f);
    EXPECT_EQ(m.leap_up_weights[2], 0.2f);  // default kept
    EXPECT_EQ(m.leap_down_weights[0], 0.3f);
    EXPECT_EQ(m.degree_weights[11], 0.05f * 11);
    EXPECT_EQ(in.Position(), record.Size());
  }
  // More than 11: the first 11 of each list are kept and the degree
  // weights still read from their place.
  {
    // The surplus values have to be read and dropped. If they were left in place, the second list
    // would begin at 11 instead of 100 and the degree weights would be shifted too.
    Bytes record = MelodyHead(2, 7, 5, 13);
    for (int i = 0; i < 13; i++) record.F32(float(i));
    for (int i = 0; i < 13; i++) record.F32(float(100 + i));
    for (int i = 0; i < 12; i++) record.F32(0.5f);
    MelodyOptions m;
    PBuffer in = record.View();
    ASSERT_EQ(m.Read(in), kOk);
    EXPECT_EQ(m.leap_up_weights[10], 10.0f);
    EXPECT_EQ(m.leap_down_weights[0], 100.0f);
    EXPECT_EQ(m.leap_down_weights[10], 110.0f);
    for (float w : m.degree_weights) EXPECT_EQ(w, 0.5f);
    EXPECT_EQ(in.Position(), record.Size());
  }
  // A count beyond the bytes reads no further than they go.
  {
    // The count is far larger than the two values that follow. The read still succeeds, keeps what
    // was there and stays within the buffer.
    Bytes record = MelodyHead(2, 7, 5, INT32_MAX);
    record.F32(0.9f).F32(0.8f);
    MelodyOptions m;
    PBuffer in = record.View();
    ASSERT_EQ(m.Read(in), kOk);
    EXPECT_EQ(m.leap_up_weights[0], 0.9f);
    EXPECT_LE(in.Position(), record.Size());
  }
}

TEST(MotiveOptions, EventCount) {
  struct Case {
    int32_t length;
    int32_t feel;
    float density;
    int32_t count;
  };
  // The rows fit two places per whole 256 ticks, times the density: 1024 ticks have 8, so 0.5
  // gives 4, and 0.2 gives 1.6, rounded to 2. Feel 1 has three quarters of the places, hence 3 at
  // 0.5. A length of 255 holds no whole unit. An enormous density is held at INT32_MAX and a NaN
  // gives 0.
  const Case cases[] = {
      {1024, 0, 0.5f, 4}, {1024, 1, 0.5f, 3},          {1280, 1, 1.0f, 7},
      {255, 0, 1.0f, 0},  {1024, 0, 0.2f, 2},          {1024, 2, 0.25f, 2},
      {0, 0, 1.0f, 0},    {1024, 0, 1e30f, INT32_MAX}, {1024, 0, std::nanf(""), 0},
  };
  for (const Case& c : cases) {
    RhythmOptions r;
    r.density = c.density;
    EXPECT_EQ(r.EventCount(c.length, c.feel), c.count) << c.length << " " << c.feel;
  }
}

TEST_F(MotiveDraws, RandomizeFromTheWorkingState) {
  for (uint64_t seed = 1; seed < 200; seed++) {
    MelodyOptions m;
    // Randomize draws from this state rather than from the seeds, so setting it is what makes the
    // run repeatable.
    m.working = {seed * 0x9E3779B97F4A7C15ULL, seed};
    m.Randomize(1.0f);
    EXPECT_GE(m.repeat_probability + m.return_probability, 1.0f) << seed;
    EXPECT_GE(m.after_leap_rule, 0);
    EXPECT_LE(m.after_leap_rule, 4);
    EXPECT_EQ(m.leap_up_weights[10], 0.0f);
    EXPECT_EQ(m.leap_down_weights[5], 0.0f);
    EXPECT_EQ(m.degree_weights[2], 0.9f);  // untouched

    // The same working state gives the same block.
    MelodyOptions again;
    again.working = {seed * 0x9E3779B97F4A7C15ULL, seed};
    again.Randomize(1.0f);
    EXPECT_EQ(again.step_preference, m.step_preference);
    EXPECT_EQ(again.leap_up_weights[3], m.leap_up_weights[3]);

    RhythmOptions r;
    r.working = m.working;
    r.Randomize(1.0f);
    EXPECT_TRUE(r.rhythm_type == 0 || r.rhythm_type == 3) << r.rhythm_type;
    EXPECT_GE(r.density, 0.0f);
    EXPECT_LT(r.density, 1.0f);

    // This second call starts from the fields the first one filled, and a smaller amount must
    // still leave the values between 0 and 1.
    m.Randomize(0.3f);
    r.Randomize(0.3f);
    for (float v : {m.step_preference, m.repeat_probability, m.leap_up_weights[0], r.density}) {
      EXPECT_GE(v, 0.0f);
      EXPECT_LE(v, 1.0f);
    }
  }
}

TEST(MotiveOptions, ContourTexts) {
  struct Case {
    const char* text;
    bool valid;
  };
  // A null text counts as an empty contour and is valid. A single foreign character, even a space,
  // makes the whole text invalid.
  const Case cases[] = {{"", true},   {nullptr, true}, {"rRudUD", true},
                        {"s", false}, {"uds", false},  {"u d", false}};
  for (const Case& c : cases)
    EXPECT_EQ(IsValidContour(c.text), c.valid) << (c.text ? c.text : "null");
}

// A state whose next RandomFloat is exactly 0.5, and a global state whose
// next 15 bits are 0x4000 (also 0.5).
constexpr RandomState kHalfDraw = {0, 1ULL << 29};
constexpr RandomState kGlobalHalf = {0, 0x2000};

TEST_F(MotiveDraws, PickWeightedIndex) {
  struct Case {
    std::vector<float> weights;
    int32_t count;
    int32_t index;
  };
  // The draw of 0.5 is scaled by the sum of the weights. For 1 and 3 that is 2, which is past the
  // first weight, so index 1; for 3 and 1 it is still inside the first. A count of -1 takes the
  // whole list, and an empty list or a zero sum gives 0. Two weights of 1 with count 5 sum to 5,
  // and 2.5 falls in index 2.
  const Case cases[] = {
      {{0, 0, 0}, -1, 0}, {{1, 3}, -1, 1}, {{1, 3}, 1, 0}, {{3, 1}, -1, 0},
      {{}, -1, 0},        {{1, 3}, 0, 0},  {{1, 1}, 5, 2},  // past the end reads the last weight
  };
  for (const Case& c : cases) {
    TArray<float> weights;
    for (float w : c.weights) weights.Append(w);
    // Taken afresh for each case, since a draw moves the state on.
    RandomState state = kHalfDraw;
    EXPECT_EQ(PickWeightedIndex(weights, &state, c.count), c.index) << c.weights.size();
    // A null state makes the pick draw from the global generator, so that one is set to its own
    // half draw first.
    RandomRestoreState(&kGlobalHalf);
    EXPECT_EQ(PickWeightedIndex(weights, nullptr, c.count), c.index) << c.weights.size();
  }
  const TArray<float> middle = {0.0f, 1.0f, 0.0f};
  RandomState state = {3, 4};
  // An entry with zero weight must not be picked at either end of the range, whatever the draw.
  for (int i = 0; i < 500; i++) EXPECT_EQ(PickWeightedIndex(middle, &state, -1), 1);
}

TEST(MotiveOptions, MotiveCopyAndRecord) {
  Motive motive(new NoteList(512));
  motive.notes->AddEvent(0, 128, 64);
  motive.melody.contour = "udR";
  motive.rhythm.density = 0.75f;
  motive.melody.seed[1] = 99;
  motive.generated = 1;
  const Motive copy(motive);
  // The copy has its own note list, so editing or destroying one motive leaves the other's notes
  // alone.
  EXPECT_NE(copy.notes.get(), motive.notes.get());
  EXPECT_EQ(copy.notes->CountEvents(), 1);
  EXPECT_EQ(copy.melody.contour, "udR");
  EXPECT_EQ(copy.generated, 1);

  PBuffer out;
  motive.WriteRecord(out);
  // The last two sizes are those of the rhythm and melody option records.
  EXPECT_EQ(out.Position(), 16 + 32 + 52 + 208);
  Motive back;
  PBuffer in(out.Data(), out.Position());
  ASSERT_EQ(back.ReadRecord(in), kOk);
  EXPECT_EQ(in.Position(), out.Position());
  EXPECT_EQ(back.notes->length, 512);
  EXPECT_EQ(back.rhythm.density, 0.75f);
  EXPECT_EQ(back.melody.seed[1], 99u);
  // The mark was 1 in the motive written but is 0 after reading, so it does not survive the
  // record.
  EXPECT_EQ(back.generated, 0);
}

TEST(MotiveOptions, HarmonyEntryInsertion) {
  TObjectArray<HarmonyEntry> list;
  InsertHarmonyEntry(list, -1)->tick = 10;
  HarmonyEntry* second = InsertHarmonyEntry(list, -1);
  second->tick = 20;
  // The entry is filled before the next insertion, and afterwards it is reached through the list
  // and not through this pointer.
  second->tones.Append(int16_t(0x0102));
  // Index 0 inserts at the front while -1 appends. The two earlier entries move up by one and must
  // take their tones with them, and the new entry starts without tones.
  InsertHarmonyEntry(list, 0)->tick = 5;
  ASSERT_EQ(list.CountItems(), 3);
  EXPECT_EQ(list[0].tick, 5);
  EXPECT_EQ(list[0].tones.CountItems(), 0);
  EXPECT_EQ(list[2].tick, 20);
  ASSERT_EQ(list[2].tones.CountItems(), 1);
  EXPECT_EQ(list[2].tones[0], 0x0102);
}

}  // namespace
