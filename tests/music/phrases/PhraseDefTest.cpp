/*
 * Checks that phrase definitions survive writing and reading, and that older or damaged records
 * are either converted or refused. A fixture installs a registry of small processor descriptions,
 * because reading a generated phrase looks its generators up by name. Current records are made
 * with Write and compared byte for byte after a round trip, while older layouts are put together
 * by hand with Bytes. The remaining tests alter stored names, cut records short or overwrite
 * counts and sizes to reach the fallback paths.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "PhraseTesting.h"
#include "music/notes/automation/AutomationLaneList.h"
#include "music/phrases/RecordBytes.h"
#include "music/phrases/instances/PhraseDef.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "music/phrases/processors/ProcessorSource.h"

namespace {

using phrase_testing::List;
using phrase_testing::Note;
using record_bytes::Bytes;
using record_bytes::HexOf;

// Parameter 0 exists in every description, so the tests can set and read a value by index
// whichever generator a name leads to.
void Describe(PhraseProcessor* p, const char* name) {
  p->name = name;
  p->AddParam()->key = "division";
}
void DescribeDummy(PhraseProcessor* p) {
  Describe(p, "Dummy");
}
void DescribeMotive(PhraseProcessor* p) {
  Describe(p, "Motive Generator");
}
void DescribeDivisions(PhraseProcessor* p) {
  Describe(p, "Simple Divisions");
}
void DescribeRetro(PhraseProcessor* p) {
  Describe(p, "Retro Rhythm");
}
void DescribeManual(PhraseProcessor* p) {
  Describe(p, "Manual Editing");
}

// Installs a registry double as the generator source for one test.
class PhraseDefTest : public ::testing::Test {
 protected:
  // The names must match those the tests expect after reading; "Nobody Knows" is deliberately not
  // among them.
  void SetUp() override {
    registry_.Register("Dummy", DescribeDummy);
    registry_.Register("Motive Generator", DescribeMotive);
    registry_.Register("Simple Divisions", DescribeDivisions);
    registry_.Register("Retro Rhythm", DescribeRetro);
    registry_.Register("Manual Editing", DescribeManual);
    SetGeneratorSource(&registry_);
  }
  // The source is a plain pointer to a member of this fixture, so it has to be reset before the
  // registry is destroyed.
  void TearDown() override { SetGeneratorSource(nullptr); }

  DescribeRegistry registry_;
};

std::string Written(const PhraseDef& d) {
  PBuffer out;
  d.Write(out);
  return HexOf(out);
}

// Reads what `d` writes and checks that the copy writes the same bytes.
void ExpectRoundTrip(const PhraseDef& d, PhraseDef* back) {
  PBuffer out;
  d.Write(out);
  // Position() after writing is the record's size, so the reader sees exactly the written bytes.
  PBuffer in(out.Data(), out.Position());
  ASSERT_EQ(back->Read(in), kOk);
  // Stopping at the same position shows that no field was skipped or left over, which matters when
  // another record follows.
  EXPECT_EQ(in.Position(), out.Position());
  EXPECT_EQ(Written(*back), HexOf(out));
}

PhraseDef Static() {
  PhraseDef d;
  d.name = "Riff";
  d.group = "Bass";
  d.tags = "style=funk";
  // This field isn't part of the record; the round trip below expects it to come back empty.
  d.extra_text = "not stored";
  d.flags = 0x8;
  const PhraseNoteList notes = List(1024, {Note(0, 96, 40), Note(256, 96, 43)});
  d.SetNotes(&notes, false);
  d.automation_lanes = std::make_unique<AutomationLaneList>();
  d.automation_lanes->AddLane(7)->ReplacePoint(0, 0.5f);
  return d;
}

// The rhythm comes either from its own processor or from stored notes, and the two take different
// paths through the record.
PhraseDef Generated(const char* generator, bool separate_rhythm_processor) {
  PhraseDef d;
  d.name = generator;
  d.length = 2048;
  d.flags = PhraseDef::kGenerated | PhraseDef::kSeparateRhythm;
  d.generator = std::make_unique<PhraseProcessor>();
  Describe(d.generator.get(), generator);
  d.generator->SetParamValue(0, 3.0f);
  if (separate_rhythm_processor) {
    d.rhythm_processor = std::make_unique<PhraseProcessor>();
    DescribeRetro(d.rhythm_processor.get());
  } else {
    d.rhythm_notes = List(2048, {Note(0, 128), Note(512, 128)});
  }
  d.swing = 3;
  d.shift_grid = 64;
  d.humanize_velocity = 12.5f;
  // With finished notes in the record, reading has no need to ask for regeneration.
  d.notes = List(2048, {Note(0, 128, 60)});
  return d;
}

TEST_F(PhraseDefTest, StaticAudioAndGeneratedWriteReadWriteIdentically) {
  {
    SCOPED_TRACE("static");
    PhraseDef back;
    // Old text in the target must be cleared by Read, not kept because the record lacks it.
    back.extra_text = "old";
    ExpectRoundTrip(Static(), &back);
    EXPECT_EQ(back.tags, "style=funk");
    EXPECT_EQ(back.extra_text, "");
    EXPECT_EQ(back.notes.CountEvents(), 2);
    ASSERT_TRUE(back.automation_lanes);
  }
  {
    SCOPED_TRACE("audio");
    PhraseDef audio;
    audio.flags = PhraseDef::kAudio;
    audio.length = 4096;
    audio.audio_tempo = 96.0f;
    audio.audio_path = "loops/drums.wav";
    PhraseDef back;
    ExpectRoundTrip(audio, &back);
    EXPECT_EQ(back.audio_path, "loops/drums.wav");
    EXPECT_FALSE(back.automation_lanes);
  }
  for (bool processor : {false, true}) {
    SCOPED_TRACE(processor ? "generated, rhythm generator" : "generated, stored rhythm");
    PhraseDef back;
    ExpectRoundTrip(Generated("Motive Generator", processor), &back);
    ASSERT_TRUE(back.generator);
    EXPECT_EQ(back.generator->GetParamConstant(0), 3.0f);
    // The processor must come back only if it was written; otherwise the stored rhythm notes stand
    // in its place.
    EXPECT_EQ(bool(back.rhythm_processor), processor);
    EXPECT_EQ(back.swing, 3);
    EXPECT_EQ(back.flags & PhraseDef::kNeedsRegeneration, 0u);
  }
}

// A phrase without a name becomes "Dummy", with that generator, whatever name was stored. "Melody
// Editor" and "Bass Rhythm" are old names mapped to current ones with their values kept. "Simple
// Intervals" becomes "Simple Divisions" and its value is converted too: 3 turns into 6 and 40 into
// 14. The last row shows that case is ignored and the registered spelling is used.
TEST_F(PhraseDefTest, GeneratorsAreFoundByStoredNames) {
  struct Case {
    const char* def_name;
    const char* stored_generator;
    const char* stored_rhythm;
    float rhythm_value;
    const char* want_name;
    const char* want_generator;
    const char* want_rhythm;
    float want_value;
  } cases[] = {
      {"", "Anything", "Simple Divisions", 1, "Dummy", "Dummy", "Simple Divisions", 1},
      {"Tune", "Melody Editor", "Bass Rhythm", 2, "Tune", "Motive Generator", "Retro Rhythm", 2},
      {"Tune", "Dummy", "Simple Intervals", 3, "Tune", "Dummy", "Simple Divisions", 6},
      {"Tune", "Dummy", "Simple Intervals", 40, "Tune", "Dummy", "Simple Divisions", 14},
      {"Tune", "Dummy", "manual editing", 5, "Tune", "Dummy", "Manual Editing", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored_generator) + "/" + c.stored_rhythm);
    PhraseDef d = Generated("Dummy", true);
    d.name = c.def_name;
    // Renaming after the phrase is built puts the old names into the record while the parameters
    // stay valid.
    d.generator->name = c.stored_generator;
    d.rhythm_processor->name = c.stored_rhythm;
    d.rhythm_processor->SetParamValue(0, c.rhythm_value);
    PBuffer out;
    d.Write(out);
    PBuffer in(out.Data(), out.Position());
    PhraseDef back;
    ASSERT_EQ(back.Read(in), kOk);
    EXPECT_EQ(back.name, c.want_name);
    EXPECT_EQ(back.generator->name, c.want_generator);
    EXPECT_EQ(back.rhythm_processor->name, c.want_rhythm);
    EXPECT_EQ(back.rhythm_processor->GetParamConstant(0), c.want_value);
  }
}

TEST_F(PhraseDefTest, UnknownGeneratorOrMissingNotesFlag) {
  PhraseDef unknown = Generated("Nobody Knows", false);
  PBuffer out;
  unknown.Write(out);
  PBuffer in(out.Data(), out.Position());
  PhraseDef back;
  EXPECT_EQ(back.Read(in), kError);
  // With no source installed, reading must return an error rather than use a null pointer.
  SetGeneratorSource(nullptr);
  PBuffer again(out.Data(), out.Position());
  EXPECT_EQ(back.Read(again), kError);
  // The second half needs "Dummy" to be found again.
  SetGeneratorSource(&registry_);

  // Cut the record just before its notes flag: the phrase must regenerate.
  PhraseDef d = Generated("Dummy", false);
  PBuffer full;
  d.Write(full);
  // The note list is written by itself just to learn its size.
  PBuffer list;
  d.notes.WriteRecord(list);
  // Behind the notes flag: the notes, the extras word and the empty tags.
  const int32_t notes_flag_at = full.Position() - list.Position() - 2 - 1 - 2;
  // Counting back from the end, the extras word takes 2 bytes, the empty tags 1 and the flag
  // itself 2. The cut record therefore ends right before the flag.
  PBuffer truncated(full.Data(), notes_flag_at);
  PhraseDef short_read;
  ASSERT_EQ(short_read.Read(truncated), kOk);
  EXPECT_NE(short_read.flags & PhraseDef::kNeedsRegeneration, 0u);
}

TEST_F(PhraseDefTest, StaticCountFormAndCopies) {
  // The older static form: a count, then bare phrase-note records; a count
  // beyond the bytes reads only what is there.
  PBuffer notes;
  Note(0, 96, 48).WriteRecord(notes);
  Note(96, 96, 50).WriteRecord(notes);
  // The same two records are read once with the true count and once with the largest 32-bit one.
  // Both must give two notes.
  for (int32_t count : {2, 0x7FFFFFFF}) {
    SCOPED_TRACE(count);
    Bytes b;
    b.Tag("PDef").I8(1).Text("Old").Text("").I32(512).I32(0).I32(count);
    b.data.insert(b.data.end(), notes.Data(), notes.Data() + notes.Position());
    PhraseDef d;
    PBuffer in = b.View();
    ASSERT_EQ(d.Read(in), kOk);
    EXPECT_EQ(d.notes.CountEvents(), 2);
    // The list takes its length from the phrase's 512, not from the last note's end at 192.
    EXPECT_EQ(d.notes.Length(), 512);
  }
  const PhraseDef source = Generated("Dummy", true);
  PhraseDef copy;
  // With false, CopyFrom leaves the generator behind; plain assignment makes a separate copy of it
  // that writes the same bytes.
  copy.CopyFrom(source, false);
  EXPECT_FALSE(copy.generator);
  copy = source;
  ASSERT_TRUE(copy.generator);
  EXPECT_NE(copy.generator.get(), source.generator.get());
  EXPECT_EQ(Written(copy), Written(source));
  PhraseDef named;
  EXPECT_TRUE(named.IsEmpty());
  named.name = "x";
  named.length = 10;
  EXPECT_FALSE(named.IsEmpty());
  copy.ClearGenerator();
  EXPECT_FALSE(copy.generator);
  // The flags must go together with the generator, or the phrase would still claim to be
  // generated.
  EXPECT_EQ(copy.flags & PhraseDef::kGeneratorFlags, 0u);
}

// An older aligned "pdef" chunk; the size counts the whole chunk.
Bytes LegacyChunk(int32_t version, std::initializer_list<Bytes> parts) {
  Bytes body;
  body.data.insert(body.data.end(), {'p', 'd', 'e', 'f'});
  body.I32(version);
  for (const Bytes& p : parts) body.Append(p);
  while ((body.Size() + 4) % 4 != 0) body.I8(0);
  Bytes b;
  // The stored size includes its own 4 bytes, which is why padding also counts them. A version 1
  // chunk named "A" with one note has 55 bytes of body, 59 with the size, so one zero byte brings
  // it to 60.
  b.I32(body.Size() + 4).Append(body);
  return b;
}

// Entries grow with the version: 32 bytes in version 1, 48 in version 4, 60 in version 5 and 84 in
// version 7. The reader must step by the right size or the second note is misread.
Bytes LegacyNote(int32_t version, int32_t start, int32_t offset, uint32_t flags) {
  Bytes n;
  n.I32(start).I32(0).I32(96).I32(2).I32(offset).I32(int32_t(flags)).I32(90);
  if (version >= 4) n.I32(0).I32(0).I32(0).I32(-1);
  n.F32(0.5f);
  if (version >= 5) n.I32(60).I32(62).I32(1);
  if (version == 7) n.I32(0).I32(-1).I32(4).I32(5).I32(0).I32(0);
  return n;
}

TEST_F(PhraseDefTest, LegacyChunks) {
  for (int32_t version : {1, 4, 5, 7}) {
    SCOPED_TRACE(version);
    const Bytes b = LegacyChunk(
        version, {Bytes().Text("Old").Text("G").I32(768).I32(0).I32(2),
                  LegacyNote(version, 0, 0, 0x1), LegacyNote(version, 96, 3, 0x40 | 0x1)});
    PhraseDef d;
    PBuffer in = b.View();
    ASSERT_EQ(d.Read(in), kOk);
    EXPECT_EQ(in.Position(), b.Size());
    EXPECT_EQ(d.name, "Old");
    ASSERT_EQ(d.notes.CountEvents(), 2);
    EXPECT_EQ(d.notes.Length(), 768);
    const PhraseNoteEvent& second = d.notes.EventAt(1);
    EXPECT_EQ(second.start, 96);
    EXPECT_EQ(second.level, 90);
    EXPECT_EQ(second.expression, 0.5f);
    // The rendered note first appears in version 5, so older entries leave it at 0.
    EXPECT_EQ(second.note_rendered, version >= 5 ? 62 : 0);
    // Version 7 takes the stored 3 as steps and drops flag 0x40. Older versions keep the flag and
    // leave steps at 0.
    EXPECT_EQ(second.steps, version == 7 ? 3 : 0);
    EXPECT_EQ(second.flags, version == 7 ? 0x1u : 0x41u);
  }
  float float_tempo = 0;
  int32_t float_bits = 0;
  float_tempo = 100.0f;
  // Copies the bits of 100.0f into an integer, since a stored tempo may be a whole number or a
  // float in the same four bytes.
  memcpy(&float_bits, &float_tempo, 4);
  struct Tempo {
    int32_t stored;
    float expected;
  } tempos[] = {{100, 100.0f}, {float_bits, 100.0f}, {20, 20.0f}, {601, 0.0f}};
  for (const Tempo& t : tempos) {
    SCOPED_TRACE(t.stored);
    // Version 3 is the audio form: the tempo and path stand where other versions have the note
    // count and notes.
    const Bytes b = LegacyChunk(
        3, {Bytes().Text("Loop").Text("").I32(1024).I32(0).I32(t.stored).Text("a.wav")});
    PhraseDef d;
    PBuffer in = b.View();
    ASSERT_EQ(d.ReadLegacy(in), kOk);
    // A tempo beyond 1..999 (here a tiny float) reads as the default.
    EXPECT_EQ(d.audio_tempo, t.stored == 601 ? PhraseDef::kDefaultAudioTempo : t.expected);
    EXPECT_EQ(d.audio_path, "a.wav");
  }
  // The chunk is well formed apart from its version, so the version alone must cause the error.
  for (int32_t version : {0, 2, 6, 8, 9, 10}) {
    SCOPED_TRACE(version);
    const Bytes b = LegacyChunk(version, {Bytes().Text("G").Text("").I32(1).I32(0).I32(0)});
    PhraseDef d;
    PBuffer in = b.View();
    EXPECT_EQ(d.ReadLegacy(in), kError);
  }
}

TEST_F(PhraseDefTest, LegacyChunkSizesAreChecked) {
  const Bytes good =
      LegacyChunk(1, {Bytes().Text("A").Text("").I32(96).I32(0).I32(1), LegacyNote(1, 0, 0, 1)});
  // 0 and 11 are smaller than the 12 bytes of size, tag and version, -4 is negative, and the last
  // two reach past the bytes present.
  for (int32_t size : {0, 11, -4, good.Size() + 4, 0x7FFFFFFF}) {
    SCOPED_TRACE(size);
    Bytes b = good;
    memcpy(b.data.data(), &size, 4);
    PhraseDef d;
    PBuffer in = b.View();
    EXPECT_EQ(d.Read(in), kError);
  }
  // A note count beyond the chunk reads only whole entries inside it.
  Bytes many = good;
  const int32_t huge = 1 << 30;
  // The count follows the 12-byte header, the name "A" in 2 bytes, the empty group in 1, and two
  // 4-byte words, so it starts at byte 23.
  const int32_t count_at = 12 + 2 + 1 + 4 + 4;
  memcpy(many.data.data() + count_at, &huge, 4);
  PhraseDef d;
  PBuffer in = many.View();
  ASSERT_EQ(d.Read(in), kOk);
  // At 32 bytes an entry, this count would wrap to 0 in 32-bit arithmetic. One whole entry fits,
  // and the padding byte after it isn't taken for another.
  EXPECT_EQ(d.notes.CountEvents(), 1);
}

}  // namespace
