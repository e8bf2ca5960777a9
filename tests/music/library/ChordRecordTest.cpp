/*
 * Tests the Chord record as data: how it is built, copied, compared, dumped, and written to and
 * read from its binary form. A helper fills a chord with values that differ from the defaults, so
 * that a field lost on the way shows up. The round trip goes through a real file; the later tests
 * build or cut byte buffers by hand to fix the layout of the record's end, the handling of short
 * records and the refusal of bad ones.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "LibraryFixture.h"
#include "framework/storage/PBuffer.h"
#include "music/library/chords/VoicingSpec.h"

namespace {

// The process id keeps test processes that run at the same time from sharing a file.
std::string TempPath(const char* leaf) {
  return std::string(testing::TempDir()) + "/" + std::to_string(getpid()) + "_" + leaf;
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  PBuffer b;
  EXPECT_EQ(b.ReadFromFile(path.c_str()), 0);
  // After ReadFromFile the capacity is the size of the file, so it bounds the bytes to copy.
  return std::vector<uint8_t>(b.Data(), b.Data() + b.Capacity());
}

Chord FullChord() {
  Chord c;
  const int16_t notes[] = {0, 4, 7, 10, 14};
  c.ConstructWithNotes("Dominant 9th", 5, notes, 0, 4, false);
  snprintf(c.shortname, sizeof c.shortname, "%s", "9,dom9");
  c.base = 2;
  c.octave = 4;
  c.relative = true;
  c.base_accidental = -1;
  c.bass_accidental = 1;
  c.position = 1024;
  c.length = 512;
  // Five items stand before the dollar sign, one for each of the five notes; what follows it sets
  // the alternatives.
  c.ApplyVoicingSpec(PString("V@1;0;0;0;0$0,1;;0"));
  c.saved_octave = 3;
  const uint8_t saved[] = {1, 2, 255, 0};
  memcpy(c.saved_voicing_codes, saved, sizeof saved);
  // Set last, because building the chord computes a harmony of its own. The odd value lets the
  // copy test tell a copied harmony from a computed one.
  c.harmony = 0.25f;
  return c;
}

}  // namespace

TEST(ChordRecord, Construction) {
  Chord empty;
  EXPECT_EQ(empty.bass, -1);
  EXPECT_EQ(empty.octave, -1);
  EXPECT_EQ(empty.saved_octave, -10);
  EXPECT_EQ(empty.voicing_alternatives[0], 127);
  // The valid field starts out true, yet IsValid() is false for a chord without notes.
  EXPECT_TRUE(empty.valid);
  EXPECT_FALSE(empty.IsValid());

  const int16_t ignored[] = {1, 2};
  Chord tmp;
  // The name tmp overrides the notes passed in: the result is the plain major triad.
  tmp.ConstructWithNotes("tmp", 2, ignored, 0, -1, false);
  EXPECT_STREQ(tmp.name, "Major");
  EXPECT_STREQ(tmp.shortname, ",M,Maj");
  EXPECT_EQ(tmp.note_count, 3);
  EXPECT_EQ(tmp.notes[2], 7);
  EXPECT_FLOAT_EQ(tmp.harmony, 0.65f);

  // With the last argument true the notes are absolute pitches: 62 = 5 * 12 + 2 gives octave 5 and
  // base 2, and the notes become distances from 62.
  const int16_t absolute[] = {62, 66, 69};
  Chord d;
  d.ConstructWithNotes("Major", 3, absolute, 0, -1, true);
  EXPECT_EQ(d.octave, 5);
  EXPECT_EQ(d.base, 2);
  EXPECT_EQ(std::vector<int>(d.notes, d.notes + 3), (std::vector<int>{0, 4, 7}));

  // More notes than a chord holds are cut at 32.
  int16_t many[40];
  for (int i = 0; i < 40; i++) many[i] = int16_t(i);
  Chord big;
  big.ConstructWithNotes("Cluster", 40, many, 0, -1, false);
  EXPECT_EQ(big.note_count, 32);

  // 255 marks an unused slot, so four of the seven slots become notes and 11 moves up to index 3.
  const uint16_t slots[7] = {0, 255, 4, 255, 7, 11, 255};
  Chord from_slots;
  from_slots.SetFromNoteSlots("Major 7th", slots);
  EXPECT_EQ(from_slots.note_count, 4);
  EXPECT_EQ(from_slots.notes[3], 11);
}

TEST(ChordRecord, CopiesAndResets) {
  Chord source = FullChord();
  strcpy(source.display_name, "shown");
  source.saved_voicing_spec = "saved";
  source.position_codes[0] = 77;

  // The copy constructor carries the voicing and the saved octave over, but leaves display name,
  // position codes and saved spec empty.
  Chord constructed(source);
  EXPECT_STREQ(constructed.display_name, "");
  EXPECT_EQ(constructed.position_codes[0], 0);
  EXPECT_EQ(constructed.saved_voicing_spec, "");
  EXPECT_EQ(constructed.voicing_spec, source.voicing_spec);
  EXPECT_EQ(constructed.saved_octave, 3);
  EXPECT_NE(constructed.harmony, 0.25f);  // computed afresh

  // Kept as two steps: Chord assigned = source would call the copy constructor, which drops the
  // fields that assignment must carry.
  Chord assigned;
  assigned = source;
  EXPECT_STREQ(assigned.display_name, "shown");
  EXPECT_EQ(assigned.position_codes[0], 77);
  EXPECT_EQ(assigned.saved_voicing_spec, "saved");
  EXPECT_FLOAT_EQ(assigned.harmony, 0.25f);

  Chord definition = MakeChord({0, 3, 7});
  definition.ApplyVoicingSpec(PString(kFirstInversionSpec));
  // True keeps the target's own voicing while the notes are replaced; false, below, takes the
  // voicing of the source as well.
  definition.CopyDefinitionFrom(source, true);
  EXPECT_EQ(definition.note_count, 5);
  EXPECT_EQ(definition.voicing_spec, kFirstInversionSpec);
  EXPECT_EQ(definition.saved_octave, -10);
  definition.CopyDefinitionFrom(source, false);
  EXPECT_EQ(definition.voicing_spec, source.voicing_spec);

  source.Clear();
  EXPECT_EQ(source.note_count, 0);
  EXPECT_EQ(source.voicing_spec, "");
  EXPECT_EQ(source.octave, -1);
  Chord major;
  major.SetToMajor();
  EXPECT_STREQ(major.name, "Major");
  // SetToMajor leaves harmony at 0, whereas ConstructWithNotes computes 0.65 for the same triad.
  EXPECT_EQ(major.harmony, 0.0f);
}

TEST(ChordRecord, Equality) {
  LibraryFixture library;
  Chord empty_a, empty_b;
  Chord c = MakeChord({0, 4, 7});
  Chord c_over_e = MakeChord({0, 4, 7});
  c_over_e.bass = 4;
  Chord renamed = MakeChord({0, 4, 7}, 0, 4);
  snprintf(renamed.name, sizeof renamed.name, "Other");
  Chord voiced = MakeChord({0, 4, 7});
  voiced.ApplyVoicingSpec(PString(kFirstInversionSpec));
  struct Case {
    const Chord* a;
    const Chord* b;
    bool equal;
  };
  // A bass note or a voicing makes chords differ. The renamed chord also has another octave and is
  // still equal, so neither name nor octave counts.
  const Case cases[] = {
      {&empty_a, &empty_b, true}, {&empty_a, &c, false}, {&c, &empty_a, false},
      {&c, &c_over_e, false},     {&c, &renamed, true},  {&c, &voiced, false},
      {&c, nullptr, false},
  };
  for (const Case& k : cases) EXPECT_EQ(k.a->Equals(k.b), k.equal);
}

TEST(ChordRecord, Dump) {
  Chord c = MakeChord({0, 4, 7}, 0, 5);
  // Dump lists the rendered notes, so they have to be rendered first.
  c.Render(nullptr);
  PString text;
  c.Dump(text);
  EXPECT_TRUE(text.EndsWithText("bass=-1 3{0 4 7 }3 rendered:{60 64 67 }\n")) << text.Text();
}

TEST(ChordRecord, RoundTripThroughAFile) {
  Chord c = FullChord();
  PBuffer out;
  ASSERT_EQ(c.WriteRecord(out), 0);
  std::string path = TempPath("chord.bin");
  ASSERT_EQ(out.WriteToFile(path.c_str()), 0);
  std::vector<uint8_t> bytes = FileBytes(path);
  ASSERT_GE(bytes.size(), 5u);
  // The tag is the number 'chrd' written with its low byte first, hence the reversed letters in
  // the file.
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "drhc");
  EXPECT_EQ(bytes[4], 1);

  PBuffer in;
  ASSERT_EQ(in.ReadFromFile(path.c_str()), 0);
  Chord back = MakeChord({0, 4, 7, 10, 14});  // five notes: the spec decodes as written
  ASSERT_EQ(back.ReadRecord(in), 0);
  // The reader must consume the whole record; a progression chunk stores its chords one after
  // another and relies on that.
  EXPECT_EQ(in.Position(), in.Capacity());
  EXPECT_STREQ(back.name, c.name);
  EXPECT_STREQ(back.shortname, c.shortname);
  EXPECT_EQ(back.kind, c.kind);
  EXPECT_EQ(back.relative, c.relative);
  EXPECT_EQ(back.bass, c.bass);
  EXPECT_EQ(back.base, c.base);
  EXPECT_EQ(back.base_accidental, c.base_accidental);
  EXPECT_EQ(back.bass_accidental, c.bass_accidental);
  EXPECT_EQ(back.octave, c.octave);
  EXPECT_EQ(back.position, c.position);
  EXPECT_EQ(back.length, c.length);
  EXPECT_EQ(back.valid, c.valid);
  EXPECT_EQ(back.degree_notes, c.degree_notes);
  EXPECT_EQ(back.voicing_spec, c.voicing_spec);
  EXPECT_EQ(back.note_count, c.note_count);
  EXPECT_EQ(memcmp(back.notes, c.notes, sizeof c.notes), 0);
  EXPECT_EQ(memcmp(back.voicing_codes, c.voicing_codes, sizeof c.voicing_codes), 0);
  EXPECT_EQ(
      memcmp(back.voicing_alternatives, c.voicing_alternatives, sizeof c.voicing_alternatives), 0);
  EXPECT_EQ(back.saved_octave, c.saved_octave);
  EXPECT_EQ(memcmp(back.saved_voicing_codes, c.saved_voicing_codes, sizeof c.saved_voicing_codes),
            0);
  unlink(path.c_str());
}

TEST(ChordRecord, EmptyCodeBlockIsOneZeroByte) {
  Chord c = MakeChord({0, 4, 7});
  PBuffer out;
  c.WriteRecord(out);
  // ... notes, then the codes length 1 and its 0 byte, saved octave, saved length 1 and 0,
  // reserved.
  const uint8_t* end = out.Data() + out.Position();
  // The bytes 0xF6 0xFF 0xFF 0xFF are -10 in little-endian order, the saved octave of a new chord.
  const uint8_t tail[] = {1, 0, 0, 0, 0, 0xF6, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(memcmp(end - sizeof tail, tail, sizeof tail), 0);
}

TEST(ChordRecord, VoicingReadIntoNewChordKeepsCodesOnly) {
  Chord c = MakeChord({0, 4, 7});
  c.ApplyVoicingSpec(PString("0,1;0;0"));
  PBuffer out;
  c.WriteRecord(out);
  PBuffer in(out.Data(), out.Position());
  // A new chord has no notes for the spec to be decoded against, so the codes arrive from the
  // record but the alternatives stay at 127. The file round trip above starts from a five-note
  // chord for that reason.
  Chord fresh;
  ASSERT_EQ(fresh.ReadRecord(in), 0);
  EXPECT_EQ(memcmp(fresh.voicing_codes, c.voicing_codes, 8), 0);
  EXPECT_EQ(fresh.voicing_alternatives[0], 127);
}

TEST(ChordRecord, ShortAndRefusedRecords) {
  Chord c = FullChord();
  PBuffer out;
  c.WriteRecord(out);
  // Cut after the octave: tag 4, version 1, name 13, short name 7, then 1+1+2+2+1+1+4.
  int32_t cut = 4 + 1 + int32_t(strlen(c.name)) + 1 + int32_t(strlen(c.shortname)) + 1 + 12;
  PBuffer shortened(out.Data(), cut);
  Chord read;
  ASSERT_EQ(read.ReadRecord(shortened), 0);
  EXPECT_EQ(read.octave, 4);
  EXPECT_EQ(read.position, 0);
  EXPECT_EQ(read.length, 0);
  // What the record no longer holds is read as zero, so valid becomes false although a new chord
  // starts with true.
  EXPECT_FALSE(read.valid);
  EXPECT_EQ(read.note_count, 0);
  EXPECT_EQ(read.voicing_spec, "");
  EXPECT_FALSE(read.IsValid());

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> wrong_version(out.Data(), out.Data() + out.Position());
  wrong_version[4] = 2;
  // A record whose fields are all zero up to its note count.
  auto with_count = [](int32_t count) {
    PBuffer b;
    b.WriteUInt32(0x63687264);  // 'chrd'
    b.WriteUInt8(1);
    b.WriteText("X");
    b.WriteText("");
    for (int i = 0; i < 22; i++) b.WriteUInt8(0);  // rows 5 to 15
    b.WriteText("");
    b.WriteInt32(count);
    // Only one note follows whatever count is claimed, so a count of 20 passes the limit of 32 but
    // needs 40 bytes where 2 are left.
    b.WriteInt16(0);
    return std::vector<uint8_t>(b.Data(), b.Data() + b.Position());
  };
  const Case cases[] = {
      {"empty", {}},
      {"wrong tag", {'l', 'a', 'c', 's', 1}},
      {"tag only", {'d', 'r', 'h', 'c'}},
      {"wrong version", wrong_version},
      {"huge count", with_count(0x7FFFFFFF)},
      {"negative count", with_count(-1)},
      {"count above 32", with_count(33)},
      {"count beyond the bytes", with_count(20)},
  };
  for (const Case& k : cases) {
    PBuffer in(k.bytes.data(), int32_t(k.bytes.size()));
    // The target starts out full so that a refused read which had already changed some fields
    // would be noticed.
    Chord target = FullChord();
    Chord before = FullChord();
    EXPECT_EQ(target.ReadRecord(in), -1) << k.what;
    EXPECT_TRUE(target.Equals(&before)) << k.what;
    // Equals does not look at the name, so it is compared separately.
    EXPECT_STREQ(target.name, before.name) << k.what;
    // A refusal also puts the read position back to the start of the record.
    EXPECT_EQ(in.Position(), 0) << k.what;
  }
}

TEST(ChordRecord, LongNamesAreCutAtACharacterBoundary) {
  PBuffer out;
  out.WriteUInt32(0x63687264);  // 'chrd'
  out.WriteUInt8(1);
  std::string name(62, 'a');
  // Each sign takes three bytes, so the first fills bytes 62 to 64. The name holds 63 bytes;
  // keeping part of the sign would leave broken UTF-8, so all of it goes and 62 letters remain.
  name += "\u266F\u266F";  // the first sign straddles byte 63
  out.WriteText(name.c_str());
  out.WriteText("");
  for (int i = 0; i < 20; i++) out.WriteUInt8(0);
  PBuffer in(out.Data(), out.Position());
  Chord c;
  ASSERT_EQ(c.ReadRecord(in), 0);
  EXPECT_EQ(strlen(c.name), 62u);
}
