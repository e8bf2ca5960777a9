/*
 * Checks, mostly with tables of inputs and expected results, how a text list of notes becomes
 * events, is written back and is resolved to sorted pitches, how drum names carry notes from one
 * kit to another, and how raw PCM becomes floats or is resampled by whole ratios. The list tests
 * run text through ParseDesignationList and then compare fields or format the events again. The
 * drum tests store names under one map and apply them to a second, with both maps held by a
 * fixture.
 */
#include <gtest/gtest.h>

#include "music/library/chords/Chord.h"
#include "music/library/drums/DrumMap.h"
#include "music/library/scales/Scale.h"
#include "music/phrases/audio/detail/SampleConversion.h"
#include "music/phrases/instances/detail/DrumNames.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/DesignationList.h"

namespace {

// The fields a parsed event must have, in the order the tables list them. The other event fields
// must be at their defaults, which the loop checks by itself.
struct Item {
  uint32_t flags;
  int32_t index, steps, semitones, octave;
};

TEST(DesignationList, Parse) {
  struct Case {
    const char* text;
    std::vector<Item> items;
  };
  // "#n" is stored as n - 1, but a negative number as it stands, so "#-1" is -1. After the sign, a
  // Roman number goes to steps, a plain number to semitones and one followed by "oct" to octave. A
  // name with an octave is absolute: C#4 is 12 * 5 + 1 = 61. Text without any item still gives one
  // event, the same as "#1".
  const Case cases[] = {
      {"#1,#3,#5", {{0x201, 0, 0, 0, 0}, {0x201, 2, 0, 0, 0}, {0x201, 4, 0, 0, 0}}},
      {"(#2)", {{0x301, 1, 0, 0, 0}}},
      {"#-1", {{0x201, -1, 0, 0, 0}}},
      {"B", {{0x80, -1, 0, 0, 0}}},
      {"b-1oct", {{0x80, -1, 0, 0, -1}}},
      {"IV", {{0x2, 3, 0, 0, 0}}},
      {"C#4", {{0x4000, 61, 0, 0, 0}}},
      {"Db3,E,H7", {{0x4000, 49, 0, 0, 0}, {0x4000, 16, 0, 0, 0}, {0x4000, 60, 0, 0, 0}}},
      {"", {{0x201, 0, 0, 0, 0}}},
      {"#3+II-1", {{0x201, 2, 2, -1, 0}}},
      {"#1+2", {{0x201, 0, 0, 2, 0}}},
      {"#1-1OCT+III+4", {{0x201, 0, 3, 4, -1}}},
      {"#1+1oct+II", {{0x201, 0, 2, 0, 1}}},
      // Characters that start no item are passed over, not looped on.
      {"#1, y?#3", {{0x201, 0, 0, 0, 0}, {0x201, 2, 0, 0, 0}}},
      {"zz;", {{0x201, 0, 0, 0, 0}}},
      {"#2,,III", {{0x201, 1, 0, 0, 0}, {0x2, 2, 0, 0, 0}}},
      {"x", {{0x2, 9, 0, 0, 0}}},  // a Roman ten
  };
  for (const Case& c : cases) {
    PhraseNoteArray events;
    ParseDesignationList(events, PString(c.text));
    // The count is asserted before the loop, which indexes the expected items by event.
    ASSERT_EQ(events.CountItems(), int32_t(c.items.size())) << c.text;
    for (int32_t i = 0; i < events.CountItems(); i++) {
      const PhraseNoteEvent& e = events[i];
      const Item& want = c.items[size_t(i)];
      EXPECT_EQ(e.flags, want.flags) << c.text << " " << i;
      EXPECT_EQ(e.note_index, want.index) << c.text << " " << i;
      EXPECT_EQ(e.steps, want.steps) << c.text << " " << i;
      EXPECT_EQ(e.semitones, want.semitones) << c.text << " " << i;
      EXPECT_EQ(e.octave, want.octave) << c.text << " " << i;
      EXPECT_EQ(e.level, 255);
      EXPECT_EQ(e.expression, 1.0f);
    }
  }
}

TEST(DesignationList, FormatReadsBack) {
  // Each text is already in the form the formatter writes, so parsing and formatting must give it
  // back unchanged.
  const char* texts[] = {"#1+1oct+II", "(#3)", "#-2-1", "B+2oct", "IV-III+3", "V", "#1,#3,#5"};
  for (const char* text : texts) {
    PhraseNoteArray events;
    ParseDesignationList(events, PString(text));
    EXPECT_EQ(FormatDesignationList(events), text);
  }
  PhraseNoteEvent scale_below;
  scale_below.flags = PhraseNoteEvent::kScaleNote;
  // Scale notes count from zero upwards, so index 3 is "IV", but from -1 downwards, so -3 is
  // written "-III". An event without any of the kinds gives an empty text.
  scale_below.note_index = -3;
  EXPECT_EQ(FormatDesignationItem(scale_below), "-III");
  EXPECT_EQ(FormatDesignationItem(PhraseNoteEvent()), "");
}

TEST(DesignationList, RemoveChordNotesFrom) {
  PhraseNoteArray events;
  ParseDesignationList(events, PString("#1,#2,#3,#-1,#-2,#-3,B,IV"));
  // For a chord of two notes, indexes 0, 1, -1 and -2 remain; #3 (index 2) and #-3 point outside
  // it and go. The bass and scale notes are not chord indexes and stay.
  RemoveChordNotesFrom(events, 2);
  EXPECT_EQ(FormatDesignationList(events), "#1,#2,#-1,#-2,B,IV");
}

TEST(DrumNames, Classify) {
  std::vector<std::string> words;
  std::string hh = "HH";
  // Rewrites the name in place to its drum family and puts what is left over into words: "BD1"
  // becomes "bass" with the word "1".
  ClassifyInstrumentName(words, hh);
  EXPECT_EQ(hh, "hi-hat");
  EXPECT_TRUE(words.empty());
  std::string bd = "BD1";
  ClassifyInstrumentName(words, bd);
  EXPECT_EQ(bd, "bass");
  EXPECT_EQ(words, std::vector<std::string>{"1"});
}

TEST(DrumNames, Scores) {
  struct Case {
    const char* target;
    const char* source;
    int32_t score;
  };
  // Different spellings of one drum reach 26, an extra number lowers the score to 18, and
  // unrelated names go below zero. Two equal names made of the general word "Drum" get just 2, so
  // equality alone does not make a strong match.
  const Case cases[] = {{"Closed Hi-Hat", "Closed HH", 26},
                        {"Drum", "Drum", 2},
                        {"Snare 2", "Snare", 18},
                        {"Low  Tom", "lo tom", 26},
                        {"Kick", "Snare", -10}};
  for (const Case& c : cases)
    EXPECT_EQ(DrumNameScore(c.target, c.source), c.score) << c.target << " / " << c.source;
}

// A kit whose drums sit elsewhere than in the phrase's kit.
class DrumMapping : public testing::Test {
 protected:
  void SetUp() override {
    source.AddEntry("Kick", 36, 1);
    source.AddEntry("Closed HH", 42, 1);
    source.AddEntry("Cowbell", 56, 1);
    target.AddEntry("Bass Drum 1", 35, 1);
    target.AddEntry("Closed Hi-Hat", 44, 1);
    target.AddEntry("Drum", 50, 1);
  }
  DrumMap source;
  DrumMap target;
};

TEST_F(DrumMapping, StoredNamesMapOntoAnotherKit) {
  PhraseInstance instance;
  PhraseDef& def = instance.phrase_def;
  // Note 42 comes twice, to show that its name is stored once and that both events are moved.
  for (int32_t note : {42, 36, 56, 42}) {
    PhraseNoteEvent e = PhraseNoteEvent::MakeAbsolute(0, 64, note, 100);
    def.notes.AppendEvent(e);
    e.note_rendered = int16_t(note);
    instance.rendered_notes.AppendEvent(e);
  }
  instance.StoreDrumNames(&source);
  EXPECT_EQ(instance.drum_map_text, "Kick=36;Closed HH=42;Cowbell=56;");
  // "Kick" shares nothing with the target's names; the cowbell only "drum"
  // scores nothing either: both keep their notes.
  instance.MapDrumNames(target);
  EXPECT_EQ(instance.drum_map_text, "");
  EXPECT_EQ(def.notes.EventAt(0).note_index, 44);
  EXPECT_EQ(def.notes.EventAt(1).note_index, 36);
  EXPECT_EQ(def.notes.EventAt(2).note_index, 56);
  EXPECT_EQ(def.notes.EventAt(3).note_index, 44);

  // An entry without "=" and one with two of them are skipped, and the valid entry after them
  // still counts: with "Kick Drum" in the kit, 36 moves to 37.
  instance.drum_map_text = "Closed HH=42;bad;a=b=c;Kick=36;";
  target.AddEntry("Kick Drum", 37, 1);
  instance.MapDrumNames(target);
  EXPECT_EQ(def.notes.EventAt(1).note_index, 37);
}

TEST_F(DrumMapping, GeneratedPhraseTransposes) {
  PhraseInstance instance;
  // A generated phrase is moved as a whole through its transposition instead of note by note. The
  // distance is measured from note 60, so 44 gives -16, and the transpose mode must stay as it
  // was.
  instance.phrase_def.flags |= PhraseDef::kGenerated;
  PhraseNoteEvent e = PhraseNoteEvent::MakeAbsolute(0, 64, 42, 100);
  instance.rendered_notes.AppendEvent(e);
  instance.drum_map_text = "Closed HH=42;";
  const int32_t mode = instance.GetTransposeMode();
  instance.MapDrumNames(target);
  EXPECT_EQ(instance.GetTranspose(), 44 - 60);
  EXPECT_EQ(instance.GetTransposeMode(), mode);
}

TEST(SampleConversion, PcmToFloat) {
  struct Case {
    int32_t kind, bits;
    std::vector<uint8_t> bytes;
    float value;
  };
  // Kind 1 is signed, 2 unsigned with its middle as zero, 3 float, and the bytes are
  // little-endian. The divisor is 2^(bits - 1): 0x400000 / 0x800000 is 0.5, and the largest 16-bit
  // value stays just below 1. The largest unsigned 32-bit value reaches 1 because a float cannot
  // hold the difference.
  const Case cases[] = {
      {1, 16, {0x00, 0x80}, -1.0f},
      {1, 16, {0xFF, 0x7F}, 32767.0f / 32768.0f},
      {1, 24, {0x00, 0x00, 0x80}, -1.0f},
      {1, 24, {0x00, 0x00, 0x40}, 0.5f},
      {1, 32, {0x00, 0x00, 0x00, 0xC0}, -0.5f},
      {2, 16, {0x00, 0x80}, 0.0f},
      {2, 16, {0x00, 0x00}, -1.0f},
      {2, 24, {0x00, 0x00, 0xC0}, 0.5f},
      {2, 32, {0xFF, 0xFF, 0xFF, 0xFF}, 1.0f},
      {3, 32, {0x00, 0x00, 0x80, 0x3F}, 1.0f},
      {2, 8, {0x00}, -1.0f},
      {2, 8, {0xC0}, 0.5f},
      {1, 8, {0xC0}, -0.5f},
  };
  for (const Case& c : cases) {
    float out = 99.0f;
    ConvertPcmToFloat(c.bytes.data(), PcmFormat{c.kind, c.bits}, 1, &out);
    EXPECT_FLOAT_EQ(out, c.value) << c.kind << "/" << c.bits;
  }
  // A width or kind the converter does not know must leave the output as it was, not fill it with
  // zeros.
  float untouched = 99.0f;
  const uint8_t bytes[4] = {1, 2, 3, 4};
  ConvertPcmToFloat(bytes, PcmFormat{1, 12}, 1, &untouched);
  ConvertPcmToFloat(bytes, PcmFormat{4, 16}, 1, &untouched);
  EXPECT_EQ(untouched, 99.0f);

  // Interleaved frames are split into two arrays: frame 0 is -32768 and 16384, which become -1 and
  // 0.5.
  const int16_t stereo[4] = {-32768, 16384, 0, 32767};
  float left[2], right[2];
  ConvertPcmToFloatStereo(reinterpret_cast<const uint8_t*>(stereo), PcmFormat{1, 16}, 2, left,
                          right);
  EXPECT_FLOAT_EQ(left[0], -1.0f);
  EXPECT_FLOAT_EQ(right[0], 0.5f);
  EXPECT_FLOAT_EQ(left[1], 0.0f);
}

TEST(SampleConversion, Resampling) {
  // The right sample is minus the left, so a swap of channels or a shift by one sample shows in
  // the sign.
  const int16_t pairs[8] = {1, -1, 2, -2, 3, -3, 4, -4};
  float out[32];
  // Doubling: every source frame twice.
  ASSERT_EQ(ResampleStereoToFloat(pairs, 4, 1, out, sizeof out, 2), 8);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[2], 1.0f);
  EXPECT_EQ(out[4], 2.0f);
  EXPECT_EQ(out[15], -4.0f);
  // Halving; a full output ends the loop.
  ASSERT_EQ(ResampleStereoToFloat(pairs, 4, 2, out, sizeof out, 1), 2);
  EXPECT_EQ(out[2], 3.0f);
  // The output size is in bytes and a stereo float frame takes 8, so there is room for 3 of the 8
  // frames.
  EXPECT_EQ(ResampleStereoToFloat(pairs, 4, 1, out, 3 * 8, 2), 3);
  // Divisors that are not positive give nothing instead of dividing by 0.
  for (auto bc : {std::pair{0, 1}, std::pair{1, 0}, std::pair{-1, 2}, std::pair{1, 5000}}) {
    EXPECT_EQ(ResampleStereoToFloat(pairs, 4, bc.first, out, sizeof out, bc.second), 0);
    EXPECT_EQ(ResampleMonoToFloat(pairs, 4, bc.first, out, sizeof out, bc.second), 0);
  }
  const int16_t mono[3] = {5, 6, 7};
  ASSERT_EQ(ResampleMonoToFloat(mono, 3, 1, out, sizeof out, 1), 3);
  // Mono input fills both output channels: entries 4 and 5 are the third frame, left and right.
  EXPECT_EQ(out[4], 7.0f);
  EXPECT_EQ(out[5], 7.0f);

  int16_t copy[8];
  ASSERT_EQ(ResampleStereo16(pairs, 4, 2, copy, sizeof copy, 1), 2);
  EXPECT_EQ(copy[2], 3);
}

TEST(SampleConversion, UpsamplingInPlace) {
  int16_t buffer[24] = {1, -1, 2, -2, 3, -3, 4, -4};
  const int16_t before[8] = {1, -1, 2, -2, 3, -3, 4, -4};
  int16_t expected[24];
  ASSERT_EQ(ResampleStereo16(before, 4, 1, expected, sizeof expected, 3), 12);
  // Source and destination are the same memory. Writing from the front would overwrite source
  // frame 1 with a copy of frame 0 before it was read, so the result is compared with a conversion
  // into a separate array.
  ASSERT_EQ(ResampleStereo16(buffer, 4, 1, buffer, sizeof buffer, 3), 12);
  for (int32_t i = 0; i < 24; i++) EXPECT_EQ(buffer[i], expected[i]) << i;
  // Room for fewer frames than the ratio asks: only what fits.
  int16_t small[12] = {1, -1, 2, -2, 3, -3, 4, -4};
  // Six frames fit where eight are asked for. Entry 4 is the left sample of output frame 2, which
  // comes from source frame 1, hence 2.
  EXPECT_EQ(ResampleStereo16(small, 4, 1, small, sizeof small, 2), 6);
  EXPECT_EQ(small[4], 2);
}

}  // namespace

namespace {

TEST(DesignationList, ResolveAndSortByPitch) {
  Chord chord;
  chord.ConstructFromName("tmp");  // C major
  static const int16_t kMajor[] = {0, 2, 4, 5, 7, 9, 11};
  Scale scale;
  scale.ConstructWithNotes("Major", 7, kMajor);
  PhraseNoteArray events;
  ParseDesignationList(events, PString("#3,(#2),B-1oct,#1+1oct,IV,#2"));
  // The sixth event is marked to be dropped, so five of the six must remain.
  events[5].flags |= PhraseNoteEvent::kTransientMark;
  ResolveAndSortByPitch(events, &chord, &scale);
  ASSERT_EQ(events.CountItems(), 5);
  for (int32_t i = 1; i < events.CountItems(); i++)
    EXPECT_LE(events[i - 1].note_rendered, events[i].note_rendered) << i;
  // The bass an octave down is lowest, the root an octave up highest; the
  // unfolded flag is kept for later.
  EXPECT_EQ(events[0].flags, uint32_t(PhraseNoteEvent::kBassNote));
  EXPECT_EQ(events[4].octave, 1);
  bool unfolded_kept = false;
  for (int32_t i = 0; i < events.CountItems(); i++)
    unfolded_kept |= events[i].flags == kDesignatedUnfoldedChordNote;
  EXPECT_TRUE(unfolded_kept);
  // The bass lies an octave below the root and the other event an octave above it, which makes 24
  // semitones.
  EXPECT_EQ(events[4].note_rendered - events[0].note_rendered, 24);
}

}  // namespace
