/*
 * Pins the stored form of a phrase note event byte by byte, along with its copying, constructors,
 * comparisons and dump text, and the array helpers that hold events. Record tests write an event
 * into a buffer, rewind it and read it into a second event, so writer and reader are checked
 * against each other and against fixed bytes. Writing and reading share the buffer's one position:
 * after writing it equals the record's size, and without the rewind to 0 the reader would start
 * behind the record.
 */
#include <gtest/gtest.h>

#include <string>

#include "PhraseTesting.h"
#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"
#include "framework/support/PString.h"
#include "music/phrases/notes/PhraseNoteEvent.h"

namespace {

using phrase_testing::Hex;

PBuffer Written(const PhraseNoteEvent& e) {
  PBuffer out;
  e.WriteRecord(out);
  return out;
}

// The word follows twenty 4-byte fields, hence offset 80, and is stored low byte first. It is 1
// when lanes follow it and 0 when the record ends there.
int16_t LaneWord(const PBuffer& record) {
  return int16_t(record.ByteAt(80) | (record.ByteAt(81) << 8));
}

// Replaces the event's lanes with a single lane for controller 7, its points 64 apart with values
// 0, 0.25, 0.5 and so on. With points 0 the list exists but its lane is empty, which the writer
// must treat like no list.
void AddLaneWithPoints(PhraseNoteEvent& e, int32_t points) {
  e.lanes = std::make_unique<AutomationLaneList>();
  AutomationCurve* lane = e.lanes->AddLane(7);
  for (int32_t i = 0; i < points; i++) lane->SetPoint(i * 64, 0.25f * float(i));
}

TEST(PhraseNoteEvent, DefaultRecordBytes) {
  PhraseNoteEvent e;
  PBuffer out = Written(e);
  ASSERT_EQ(out.Position(), 82);
  // The tag is a 32-bit number written low byte first, so PhNo appears reversed as oNhP; the
  // version 1 follows in the same byte order.
  EXPECT_EQ(Hex(out.Data(), 8), "6f 4e 68 50 01 00 00 00");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Data()), 4), "oNhP");
  EXPECT_EQ(Hex(out.Data() + 28, 4), "ff ff ff ff");  // level 255 as int32 -1
  EXPECT_EQ(Hex(out.Data() + 32, 4), "00 00 80 3f");  // expression 1.0
  EXPECT_EQ(Hex(out.Data() + 68, 4), "ff ff ff ff");  // no key switch
  EXPECT_EQ(LaneWord(out), 0);

  PhraseNoteEvent back;
  // Differs from the default, so the 255 checked below must have come from the record, where it is
  // held as -1.
  back.level = 3;
  out.SetPosition(0);
  ASSERT_EQ(back.ReadRecord(out), kOk);
  EXPECT_EQ(back.level, 255);
  EXPECT_EQ(out.Position(), 82);
}

// Every field at its offset, each with a value of its own.
TEST(PhraseNoteEvent, RecordFieldOffsets) {
  PhraseNoteEvent e;
  e.start = 101;
  e.start_offset = -102;
  e.length = 103;
  e.note_index = -104;
  e.flags = 0x105;
  e.level = 106;
  e.expression = 0.5f;
  e.octave = -108;
  e.steps = 109;
  e.semitones = -110;
  e.note_entered = 1111;
  e.note_rendered = -1112;
  e.aux3 = 113;
  e.aux4 = 114;
  e.aux1 = 115;
  e.key_switch = 116;
  e.aux2 = 117;
  e.key_switch2 = 118;
  PBuffer out = Written(e);
  ASSERT_EQ(out.Position(), 82);
  // Listed in stored order, which does not follow the names: aux3 and aux4 come before aux1, and
  // key_switch sits between aux1 and aux2. 0x3F000000 is the bit pattern of 0.5f.
  const int32_t want[] = {int32_t(FrameworkTag("PhNo")), 1, 101, -102, 103, -104, 0x105, 106,
                          0x3F000000, -108, 109, -110, 1111, -1112, 113, 114, 115, 116, 117, 118};
  out.SetPosition(0);
  for (int32_t i = 0; i < 20; i++) EXPECT_EQ(out.ReadInt32(), want[i]) << "offset " << i * 4;
  EXPECT_EQ(out.ReadInt16(), 0);
}

TEST(PhraseNoteEvent, RecordRoundTripKeepsEveryStoredField) {
  PhraseNoteEvent e = PhraseNoteEvent::MakeChordNote(1000, 384, -2, 1, -3, -1);
  e.start_offset = -12;
  e.expression = 0.625f;
  e.flags |= PhraseNoteEvent::kCountedFromTop | PhraseNoteEvent::kSelected;
  e.note_rendered = -1000;
  e.note_entered = 300;
  e.key_switch = 0x24640107;
  e.key_switch2 = 0x7F000000;
  e.aux1 = 1;
  e.aux2 = 2;
  e.aux3 = 3;
  e.aux4 = 4;
  e.level = 253;
  e.note_class = 2;
  e.display_state = 99;
  AddLaneWithPoints(e, 2);

  PBuffer out = Written(e);
  EXPECT_EQ(LaneWord(out), 1);
  const int32_t size = out.Position();
  out.SetPosition(0);
  PhraseNoteEvent back;
  ASSERT_EQ(back.ReadRecord(out), kOk);
  EXPECT_EQ(out.Position(), size);
  EXPECT_EQ(back.start, 1000);
  EXPECT_EQ(back.start_offset, -12);
  EXPECT_EQ(back.length, 384);
  EXPECT_EQ(back.expression, 0.625f);
  EXPECT_EQ(back.flags, e.flags);
  EXPECT_EQ(back.note_rendered, -1000);
  EXPECT_EQ(back.note_entered, 300);
  EXPECT_EQ(back.key_switch, 0x24640107);
  EXPECT_EQ(back.key_switch2, 0x7F000000);
  // The four values become decimal digits, 1000 + 200 + 30 + 4, so two exchanged fields change the
  // sum.
  EXPECT_EQ(back.aux1 * 1000 + back.aux2 * 100 + back.aux3 * 10 + back.aux4, 1234);
  EXPECT_EQ(back.note_index, -2);
  EXPECT_EQ(back.steps, 1);
  EXPECT_EQ(back.semitones, -3);
  EXPECT_EQ(back.octave, -1);
  EXPECT_EQ(back.level, 253);
  EXPECT_EQ(back.note_class, 0);      // not stored
  EXPECT_EQ(back.display_state, 0u);  // not stored
  ASSERT_TRUE(back.lanes);
  ASSERT_EQ(back.lanes->CountLanes(), 1);
  EXPECT_EQ(back.lanes->LaneAt(0)->controller, 7);
  EXPECT_EQ(back.lanes->LaneAt(0)->CountPoints(), 2);
  EXPECT_EQ(back.lanes->LaneAt(0)->PointAt(1).value, 0.25f);
}

// Lanes travel (in the record and in copies) only when a lane holds a point;
// the level curve never does.
TEST(PhraseNoteEvent, LanesOnlyWhenAPointIsHeld) {
  struct Case {
    bool list;
    int32_t points;
    int16_t word;
  };
  // No list, a list whose lane is empty, and a lane with one point. The first two write the same
  // word 0, so an empty list comes back as no list.
  const Case cases[] = {{false, 0, 0}, {true, 0, 0}, {true, 1, 1}};
  for (const Case& c : cases) {
    PhraseNoteEvent e;
    if (c.list) AddLaneWithPoints(e, c.points);
    e.level_curve = std::make_unique<AutomationCurve>(AutomationCurve::kNoteLevels);
    PBuffer out = Written(e);
    EXPECT_EQ(LaneWord(out), c.word) << c.points;
    out.SetPosition(0);
    PhraseNoteEvent back;
    ASSERT_EQ(back.ReadRecord(out), kOk);
    EXPECT_EQ(back.lanes != nullptr, c.word == 1);

    PhraseNoteEvent copy(e);
    EXPECT_EQ(copy.lanes != nullptr, c.word == 1);
    EXPECT_FALSE(copy.level_curve);
    if (copy.lanes) {
      EXPECT_NE(copy.lanes.get(), e.lanes.get());
    }
    PhraseNoteEvent assigned;
    // The target starts with a curve so that the assignment has something to drop: leaving the
    // source's curve behind is not enough, the old one must go too.
    assigned.level_curve = std::make_unique<AutomationCurve>(AutomationCurve::kNoteLevels);
    assigned = e;
    EXPECT_FALSE(assigned.level_curve);
  }
}

TEST(PhraseNoteEvent, RefusedRecordsLeaveTheEvent) {
  struct Case {
    int32_t tag;
    int32_t version;
  };
  const Case cases[] = {{int32_t(FrameworkTag("PhNo")), 2},
                        {int32_t(FrameworkTag("PhNo")), 0},
                        {int32_t(FrameworkTag("nlst")), 1}};
  for (const Case& c : cases) {
    PBuffer out;
    // The 777 stands where the start field belongs. A reader that stored fields before checking
    // the header would overwrite the start of 5.
    out.WriteInt32(c.tag).WriteInt32(c.version).WriteInt32(777);
    out.SetPosition(0);
    PhraseNoteEvent e = PhraseNoteEvent::MakeScaleNote(5, 6, 3, 0, 1);
    EXPECT_EQ(e.ReadRecord(out), kError);
    // The tag is judged before the version is read: a foreign tag stops after 4 bytes, a wrong
    // version after 8.
    EXPECT_EQ(out.Position(), c.tag == int32_t(FrameworkTag("PhNo")) ? 8 : 4);
    EXPECT_EQ(e.start, 5);
    EXPECT_EQ(e.flags, PhraseNoteEvent::kScaleNote);
  }
}

TEST(PhraseNoteEvent, ShortRecordReadsZerosAndNoLanes) {
  PhraseNoteEvent e = phrase_testing::Note(512, 256, 64);
  AddLaneWithPoints(e, 1);
  PBuffer whole = Written(e);
  // Thirty bytes keep the fields up to flags whole and cut the level at offset 28 in half. What
  // lies beyond the end reads as zero, so expression becomes 0 instead of its default 1, no lanes
  // are expected, and the read still reports kOk.
  PBuffer cut(whole.Data(), 30);
  PhraseNoteEvent back;
  ASSERT_EQ(back.ReadRecord(cut), kOk);
  EXPECT_EQ(back.start, 512);
  EXPECT_EQ(back.expression, 0.0f);
  EXPECT_EQ(back.note_rendered, 0);
  EXPECT_FALSE(back.lanes);
  EXPECT_EQ(cut.Position(), 30);
}

TEST(PhraseNoteEvent, SetAbsoluteNoteClearsEverythingElse) {
  PhraseNoteEvent e = PhraseNoteEvent::MakeChordNote(0, 256, 2, 1, 1, 1);
  e.flags |= PhraseNoteEvent::kSelected;
  AddLaneWithPoints(e, 1);
  e.SetAbsoluteNote(67);
  // The flags are replaced as a whole, not combined, so the chord bit 0x1 and the selection are
  // gone.
  EXPECT_EQ(e.flags, 0xC000u);
  EXPECT_EQ(e.note_index, 67);
  EXPECT_EQ(e.note_rendered, 67);
  EXPECT_EQ(e.note_entered, 67);
  EXPECT_EQ(e.steps + e.semitones + e.octave, 0);
  EXPECT_FALSE(e.lanes);
}

TEST(PhraseNoteEvent, Constructors) {
  PhraseNoteEvent a = PhraseNoteEvent::MakeAbsolute(10, 20, 72, 90);
  EXPECT_EQ(a.flags, 0x4010u);
  EXPECT_EQ(a.note_index, 72);
  EXPECT_EQ(a.level, 90);
  PhraseNoteEvent s = PhraseNoteEvent::MakeScaleNote(0, 1, 4, -1, 2);
  EXPECT_EQ(s.flags, 0x2u);
  EXPECT_EQ(s.steps, 0);
  EXPECT_EQ(s.semitones, -1);
  EXPECT_EQ(s.octave, 2);
  PhraseNoteEvent c = PhraseNoteEvent::MakeChordNote(0, 1, 1, 2, 3, 4);
  EXPECT_EQ(c.flags, 0x1u);
  EXPECT_EQ(c.steps * 100 + c.semitones * 10 + c.octave, 234);
  PhraseNoteEvent p = PhraseNoteEvent::MakePlain(7, 8);
  EXPECT_EQ(p.flags, 0u);
  EXPECT_EQ(p.level, 255);
  EXPECT_EQ(p.key_switch, -1);
}

TEST(PhraseNoteEvent, AccentLevels) {
  // Pairs of level and velocity. The samples up to 127 pass through unchanged; 255 gives 127, 254
  // gives 100 and 253 gives 76, while 128 and 200 fall back to 100.
  const int32_t cases[][2] = {{0, 0},     {100, 100}, {127, 127}, {255, 127},
                              {254, 100}, {253, 76},  {128, 100}, {200, 100}};
  for (const auto& c : cases) EXPECT_EQ(AccentLevelToVelocity(uint8_t(c[0])), c[1]) << c[0];
}

TEST(PhraseNoteEvent, SameNoteAndPitchOrder) {
  using E = PhraseNoteEvent;
  // Designations compare only while pitch resolution has rendered neither.
  auto unrendered = [](E e) {
    e.note_rendered = E::kUnresolved;
    return e;
  };
  const E chord = unrendered(E::MakeChordNote(0, 1, 1, 0, 0, 0));
  const E chord_up = unrendered(E::MakeChordNote(0, 1, 1, 0, 0, 1));
  const E scale = unrendered(E::MakeScaleNote(0, 1, 1, 0, 0));
  E bass = unrendered(E());
  bass.flags = E::kBassNote;
  const E abs60 = unrendered(E::MakeAbsolute(0, 1, 60, 1));
  E abs60b = unrendered(E::MakeAbsolute(99, 5, 60, 1));
  abs60b.octave = 3;  // absolute notes compare their index only
  const E abs62 = unrendered(E::MakeAbsolute(0, 1, 62, 1));
  struct Case {
    const E* a;
    const E* b;
    bool same;
    bool higher;
    bool lower;
  };
  // The columns after the two notes are same, higher and lower. Notes of different kinds, such as
  // chord against scale, answer false to all three, so "not higher" does not mean lower or equal.
  // Two bass notes answer true to all three, so higher and lower do not exclude each other.
  const Case cases[] = {
      {&chord, &chord, true, false, false},    {&chord, &chord_up, false, false, true},
      {&chord_up, &chord, false, true, false}, {&chord, &scale, false, false, false},
      {&bass, &bass, true, true, true},        {&abs60, &abs60b, true, false, false},
      {&abs62, &abs60, false, true, false},    {&abs60, &chord, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a->SameNote(*c.b), c.same) << (&c - cases);
    EXPECT_EQ(c.a->IsHigherThan(*c.b), c.higher) << (&c - cases);
    EXPECT_EQ(c.a->IsLowerThan(*c.b), c.lower) << (&c - cases);
  }
  // Rendered pitches win over designations; unplayable ones count as none.
  E r64 = chord;
  // By designation chord_up lies an octave above chord; the rendered pitches 64 and 60 reverse
  // that, which shows which of the two decides.
  r64.note_rendered = 64;
  E r60 = chord_up;
  r60.note_rendered = 60;
  E unresolved = chord_up;
  unresolved.note_rendered = E::kUnresolved;
  EXPECT_TRUE(r64.IsHigherThan(r60));
  EXPECT_TRUE(r60.IsLowerThan(r64));
  EXPECT_TRUE(r60.IsHigherThan(unresolved));
  EXPECT_FALSE(unresolved.IsHigherThan(r60));
}

TEST(PhraseNoteEvent, NormalizeScaleIndex) {
  // Index and octave, then the expected index and octave in a scale of 7 notes. Index 15 is 2 * 7
  // + 1, so octave 1 becomes 3; index -1 borrows an octave and becomes 6 in octave -1.
  const int32_t cases[][4] = {{-1, 0, 6, -1}, {7, 0, 0, 1}, {15, 1, 1, 3}, {3, 0, 3, 0}};
  for (const auto& c : cases) {
    PhraseNoteEvent e = PhraseNoteEvent::MakeScaleNote(0, 1, c[0], 0, c[1]);
    e.NormalizeScaleIndex(7);
    EXPECT_EQ(e.note_index, c[2]) << c[0];
    EXPECT_EQ(e.octave, c[3]) << c[0];
  }
  PhraseNoteEvent chord = PhraseNoteEvent::MakeChordNote(0, 1, 9, 0, 0, 0);
  chord.NormalizeScaleIndex(7);
  EXPECT_EQ(chord.note_index, 9);
}

TEST(PhraseNoteEvent, DumpLine) {
  PString out;
  PhraseNoteEvent().Dump(out, 0);
  EXPECT_STREQ(out.Text(),
               "    [0]: PhraseNoteEvent start=0.000 (+0.000)  length=0.000  expr=1.000 (-1)  "
               "flags=0x0 (\?\?\?)  note_rendered=0  note_index=0 (+0 steps, +0 semi, +0 oct)  "
               "note_class=out-of-scale note\n");
  PString more;
  PhraseNoteEvent e = PhraseNoteEvent::MakeChordNote(384, 128, -1, 2, -1, 1);
  e.start_offset = -64;
  e.level = 100;
  e.note_class = 7;
  e.Dump(more, 12);
  // Times are divided by 256: 384 gives 1.500, -64 gives -0.250 and 128 gives 0.500.
  EXPECT_STREQ(more.Text(),
               "    [12]: PhraseNoteEvent start=1.500 (-0.250)  length=0.500  expr=1.000 (100)  "
               "flags=0x1 (CHD+)  note_rendered=0  note_index=-1 (+2 steps, -1 semi, +1 oct)  "
               "note_class=error\n");
}

TEST(PhraseNoteArray, InsertRemoveAndReallocate) {
  PhraseNoteArray a;
  for (int32_t i = 0; i < 3; i++) InsertPhraseNoteAt(a, -1).start = i;
  InsertPhraseNoteAt(a, 1).start = 10;
  InsertPhraseNoteAt(a, 99).start = 20;  // above the count: appended
  PhraseNoteEvent copy = phrase_testing::Note(30, 1);
  InsertPhraseNoteCopyAt(a, copy, 50);
  InsertPhraseNoteCopyAt(a, copy, 0);
  // The source sits in the array being changed, and inserting at 1 shifts it to 2, so its value
  // must survive the shift. The two zeros side by side in the expected starts show that it does.
  InsertPhraseNoteCopyAt(a, a[1], 1);  // a copy of one of its own events
  std::string starts;
  for (int32_t i = 0; i < a.CountItems(); i++) starts += std::to_string(a[i].start) + " ";
  EXPECT_EQ(starts, "30 0 0 10 1 2 20 30 ");

  // Indexes just outside the range, -1 and the count itself, leave the array as it is.
  RemovePhraseNoteAt(a, -1);
  RemovePhraseNoteAt(a, a.CountItems());
  EXPECT_EQ(a.CountItems(), 8);
  RemovePhraseNoteAt(a, 0);
  EXPECT_EQ(a[0].start, 0);
  EXPECT_EQ(a.CountItems(), 7);

  RemovePhraseNotesIf(a, [](const PhraseNoteEvent& e) { return e.start < 2 || e.start == 20; });
  starts.clear();
  for (int32_t i = 0; i < a.CountItems(); i++) starts += std::to_string(a[i].start) + " ";
  EXPECT_EQ(starts, "10 2 30 ");

  const int32_t capacity = a.Capacity();
  // Asking for the current capacity changes nothing; a different one replaces the storage, and the
  // three events still counted are then default ones.
  ReallocatePhraseNoteArray(a, capacity);
  EXPECT_EQ(a[0].start, 10);
  ReallocatePhraseNoteArray(a, capacity + 1);
  EXPECT_EQ(a.CountItems(), 3);
  EXPECT_EQ(a[0].start, 0);  // contents dropped, count left to the caller

  int32_t seen = 0;
  ForEachPhraseNoteIndexed(a, [&](PhraseNoteEvent& e, int32_t i) {
    e.start = i;
    seen++;
  });
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(a[2].start, 2);
}

}  // namespace
