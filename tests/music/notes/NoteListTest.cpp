/*
 * Checks the basics of NoteList: its text dump, its binary record, comparison, clean-up calls and
 * queries. The record tests write a list and compare the exact bytes, or build a record by hand
 * with Record and read it back, including ones that must be refused or hold too few bytes for
 * their count. The other tests build lists with Make and compare them through Brief. Several
 * calls, such as Equals and CountOnsets, sort the list in place, so an event index used after one
 * of them may name a different event than before.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NoteListTesting.h"
#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"
#include "music/notes/NoteList.h"

namespace {

using notes_testing::Hex;
using notes_testing::Sig;

using notes_testing::Brief;
using notes_testing::Ev;
using notes_testing::Lines;
using notes_testing::Make;

TEST(NoteList, DumpText) {
  NoteList empty(1024);
  const std::string text = empty.Dump().Text();
  char header[96];
  // The header contains the list's own address, so the expected text has to be formatted from the
  // same object at run time.
  snprintf(header, sizeof header, "NoteList(%p):  length=0x400 (4.000)  notecount=0\n",
           static_cast<void*>(&empty));
  EXPECT_EQ(text, header);

  // The second event starts before zero: its position prints in hex as the 32-bit pattern
  // 0xFFFFFFC0 and in brackets as -64 / 256 = -0.250.
  NoteList list = Make(1024, {{0, 128, 60, 0.5f}, {-64, 384, 62, 1.0f, 3}});
  list.events[1].octave = -1;
  list.events[1].semi = 2;
  list.events[1].id = 7;
  EXPECT_EQ(Lines(list),
            "  pos=0x0 (0.000)  len=0x80 (0.500)  note=60  velo=0.500  octave=0  semi=0  id=0  "
            "flags=0\n"
            "  pos=0xFFFFFFC0 (-0.250)  len=0x180 (1.500)  note=62  velo=1.000  octave=-1  semi=2  "
            "id=7  flags=3\n");
}

// A record is a 16-byte header of tag, version, length and count, followed by 32 bytes per event,
// so two events take 80 bytes. Words are stored low byte first, which is why the tag NLst appears
// as tsLN and 0.5f ends in 3f.
TEST(NoteList, RecordBytesAndRoundTrip) {
  NoteList list = Make(1024, {{0, 256, 60, 0.5f, 2}, {256, 128, 64}});
  list.events[0].semi = -1;
  list.events[0].octave = 1;
  list.events[1].id = 9;
  PBuffer out;
  list.Write(out);
  ASSERT_EQ(out.Position(), 16 + 64);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Data()), 4), "tsLN");
  EXPECT_EQ(Hex(out.Data(), 16), "74 73 4c 4e 02 00 00 00 00 04 00 00 02 00 00 00");
  // pos, len, note, velo, id, flags, semi, octave: semi and octave last.
  EXPECT_EQ(Hex(out.Data() + 16, 32),
            "00 00 00 00 00 01 00 00 3c 00 00 00 00 00 00 3f 00 00 00 00 02 00 00 00 "
            "ff ff ff ff 01 00 00 00");

  // Writing leaves the position at the end, so it must go back to 0 before the same buffer can be
  // read.
  out.SetPosition(0);
  NoteList back;
  ASSERT_EQ(back.Read(out), kOk);
  EXPECT_EQ(back.length, 1024);
  EXPECT_TRUE(back.Equals(list));
  // Equals ignores id and flags, so they need checks of their own.
  EXPECT_EQ(back.events[1].id, 9);
  EXPECT_EQ(back.events[0].flags, 2);
  EXPECT_EQ(out.Position(), 80);
}

// A record by hand: tag, version, length, count, then raw event words; the
// bytes end where the record does, as in a file.
std::vector<uint8_t> Record(uint32_t tag, int32_t version, int32_t length, int32_t count,
                            const std::vector<int32_t>& words) {
  PBuffer b;
  b.WriteUInt32(tag).WriteInt32(version).WriteInt32(length).WriteInt32(count);
  for (int32_t w : words) b.WriteInt32(w);
  return std::vector<uint8_t>(b.Data(), b.Data() + b.Position());
}

TEST(NoteList, ReadsVersionOneAndRefusesTheUnknown) {
  const uint32_t tag = FrameworkTag("NLst");
  const int32_t half = 0x3f000000;  // 0.5f
  // A version 1 event has six words, without semi and octave, and both must come back as 0.
  // Velocity is passed as the bit pattern of the float.
  const std::vector<uint8_t> v1_bytes = Record(tag, 1, 512, 1, {64, 32, 67, half, 4, 1});
  PBuffer v1(v1_bytes.data(), int32_t(v1_bytes.size()));
  NoteList list = Make(99, {{1, 1}});
  ASSERT_EQ(list.Read(v1), kOk);
  EXPECT_EQ(Brief(list), "64/32/67");
  EXPECT_EQ(list.length, 512);
  EXPECT_EQ(list.events[0].semi, 0);
  EXPECT_EQ(list.events[0].octave, 0);
  EXPECT_EQ(list.events[0].velo, 0.5f);
  EXPECT_EQ(list.events[0].id, 4);
  EXPECT_EQ(list.events[0].flags, 1);

  struct Refused {
    const char* name;
    uint32_t tag;
    int32_t version;
  };
  for (const Refused& r : {Refused{"version 3", tag, 3}, Refused{"version 0", tag, 0},
                           Refused{"tag PhNo", FrameworkTag("PhNo"), 2}}) {
    // The body is a complete version 2 event, so nothing but the tag or the version can cause the
    // refusal. A refused read has to leave the old length and events in place.
    const std::vector<uint8_t> bytes =
        Record(r.tag, r.version, 512, 1, {64, 32, 67, half, 4, 1, 0, 0});
    PBuffer b(bytes.data(), int32_t(bytes.size()));
    NoteList kept = Make(99, {{1, 2, 3}});
    EXPECT_EQ(kept.Read(b), kError) << r.name;
    EXPECT_EQ(kept.length, 99) << r.name;
    EXPECT_EQ(Brief(kept), "1/2/3") << r.name;
  }
}

// The stored count is capped by the whole events that fit in the remaining bytes, and the read
// still succeeds. An event takes 8 words in version 2 and 6 in version 1: 15 words hold one, 12
// words hold two. A negative count gives an empty list.
TEST(NoteList, CountsAreBoundedByTheBytesThatRemain) {
  const uint32_t tag = FrameworkTag("NLst");
  struct Case {
    const char* name;
    int32_t version;
    int32_t count;
    int32_t words;  // event words actually stored
    int32_t events;
  };
  const Case cases[] = {
      {"negative", 2, -5, 8, 0},
      {"huge", 2, 0x7fffffff, 16, 2},
      {"one short of two", 2, 2, 15, 1},
      {"version 1 huge", 1, 0x40000000, 12, 2},
      {"exact", 2, 3, 24, 3},
      {"zero", 2, 0, 8, 0},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes =
        Record(tag, c.version, 256, c.count, std::vector<int32_t>(size_t(c.words), 7));
    PBuffer b(bytes.data(), int32_t(bytes.size()));
    NoteList list;
    ASSERT_EQ(list.Read(b), kOk) << c.name;
    EXPECT_EQ(list.CountEvents(), c.events) << c.name;
  }
}

// Equals compares the list length and each event's position, length, note and velocity.
// EqualRhythm leaves out note and velocity.
TEST(NoteList, Comparison) {
  NoteList a = Make(1024, {{0, 128, 60}, {256, 128, 62}, {512, 64, 64}});
  NoteList b = Make(1024, {{512, 64, 64}, {0, 128, 60}, {256, 128, 62}});
  EXPECT_TRUE(a.Equals(b));  // both sorted first
  EXPECT_TRUE(a.EqualRhythm(b));

  // The comparison above has sorted b, so index 0 is now the event at 0 and index 2 the one at
  // 512, in line with a.
  b.events[0].id = 5;
  b.events[1].flags = 3;
  EXPECT_TRUE(a.Equals(b));  // id and flags are not compared

  b.events[2].velo = 0.6f;
  a.events[2].velo = 0.5f;
  EXPECT_FALSE(a.Equals(b));
  EXPECT_TRUE(a.Differs(b));
  EXPECT_TRUE(a.EqualRhythm(b));

  NoteList c = Make(1024, {{0, 128, 61}, {256, 128, 62}, {512, 64, 64}});
  c.events[2].velo = 0.5f;
  a.events[2].velo = 0.5f;
  EXPECT_FALSE(a.Equals(c));
  EXPECT_TRUE(a.EqualRhythm(c));
  // EqualRhythm ignores the differing velocity, so here it can fail only on the length, 512
  // against 1024.
  NoteList shorter = Make(512, {{0, 128, 60}, {256, 128, 62}, {512, 64, 64}});
  EXPECT_FALSE(a.Equals(shorter));
  EXPECT_FALSE(a.EqualRhythm(shorter));
}

TEST(NoteList, Setters) {
  NoteList list =
      Make(512, {{0, -1}, {10, 0}, {20, 5, -1000}, {600, 5}, {512, 5}, {30, 200, 61, 1, 3}});
  // A negative length or the note -1000 marks an event for removal; a length of 0 does not, so
  // 10/0 stays.
  list.RemoveMarked();
  EXPECT_EQ(Brief(list), "10/0/60 600/5/60 512/5/60 30/200/61");
  // The limit is exclusive: an event starting exactly at 512 goes as well, although one that
  // starts earlier may stay.
  list.RemoveFromLength();
  EXPECT_EQ(Brief(list), "10/0/60 30/200/61");
  list.DeselectAll();
  // Only the lowest flag bit is cleared: 3 becomes 2.
  EXPECT_EQ(list.events[1].flags, 2);
  list.NumberEvents();
  EXPECT_EQ(list.events[1].id, 1);
  list.SetVelocity(0.25f);
  EXPECT_EQ(list.events[0].velo, 0.25f);

  NoteList lengths = Make(512, {{0, 64}, {64, 200}});
  lengths.LimitLengths(96);
  EXPECT_EQ(Brief(lengths), "0/64/60 64/96/60");
}

// On an empty list the note queries give -1 and the others 0.
TEST(NoteList, Queries) {
  NoteList empty(1024);
  EXPECT_EQ(empty.HighestNote(), -1);
  EXPECT_EQ(empty.LowestNote(), -1);
  EXPECT_EQ(empty.FirstPosition(), 0);
  EXPECT_EQ(empty.LastPosition(), 0);
  EXPECT_EQ(empty.LastStartEnd(), 0);
  EXPECT_EQ(empty.CountOnsets(), 0);
  EXPECT_EQ(empty.CountOnsetsWithGap(0), 0);
  EXPECT_EQ(empty.LongestOnsetGap(), 0);

  NoteList ends = Make(1024, {{0, 2048, 50}, {512, 256, 70}, {100, 10, -1000}});
  // This is the end of the event that starts last, 512 + 256 = 768, not the latest end, which
  // would be 2048.
  EXPECT_EQ(ends.LastStartEnd(), 768);
  EXPECT_EQ(ends.HighestNote(), 70);
  // An event with note -1000 is not skipped here, so it wins as the lowest.
  EXPECT_EQ(ends.LowestNote(), -1000);
  EXPECT_EQ(ends.FirstPosition(), 0);
  EXPECT_EQ(ends.LastPosition(), 512);

  NoteList onsets = Make(1024, {{512, 1}, {0, 1}, {256, 1}, {0, 1}, {512, 1}});
  EXPECT_EQ(onsets.CountOnsets(), 3);
  EXPECT_EQ(Brief(onsets), "0/1/60 0/1/60 256/1/60 512/1/60 512/1/60");  // left sorted

  // The stretch from the last onset to the list's end counts as a gap: 1024 - 256 = 768. In the
  // second list it is just 100, so the 500 between the onsets wins.
  NoteList gaps = Make(1024, {{0, 1}, {256, 1}});
  EXPECT_EQ(gaps.LongestOnsetGap(), 768);
  NoteList inner = Make(600, {{0, 1}, {500, 1}});
  EXPECT_EQ(inner.LongestOnsetGap(), 500);
}

// Counts onsets of real notes whose distance to the next onset, or to the list's end, is at least
// the gap. Equality is enough, as the 200-tick case shows: 0 to 200 counts, and so does 300 to
// 512. Two notes on one onset count once.
TEST(NoteList, CountOnsetsWithGap) {
  struct Case {
    const char* name;
    NoteList list;
    int32_t gap;
    int32_t count;
  };
  Case cases[] = {
      // 0 to 64 is too short; 64 to 256 counts; the last event is no note.
      {"no-note at the end", Make(512, {{0, 1}, {64, 1}, {256, 1, -1000}}), 128, 1},
      {"all count", Make(512, {{0, 1}, {128, 1}, {256, 1}, {256, 1}}), 128, 3},
      {"no-note first is skipped", Make(512, {{0, 1, -1000}, {128, 1}}), 128, 1},
      {"distance runs to a no-note", Make(512, {{0, 1}, {200, 1, -1000}, {300, 1}}), 200, 2},
      {"all no-notes", Make(512, {{0, 1, -1000}, {200, 1, -1000}}), 1, 0},
      {"single", Make(256, {{0, 1}}), 256, 1},
  };
  for (Case& c : cases) EXPECT_EQ(c.list.CountOnsetsWithGap(c.gap), c.count) << c.name;
}

TEST(NoteList, CollectingQueries) {
  NoteList list = Make(1024, {{0, 256, 60}, {0, 128, 62}, {128, 128, 64}, {256, 0, 65}});
  TArray<NoteEvent*> starting = list.EventsStartingAt(0);
  ASSERT_EQ(starting.CountItems(), 2);
  EXPECT_EQ(starting[1]->note, 62);
  list.EventsStartingAt(128, starting);  // appends
  EXPECT_EQ(starting.CountItems(), 3);
  // The zero-length event at 256 ends where it starts and so is found, next to 0 + 256 and 128 +
  // 128.
  TArray<NoteEvent*> ending = list.EventsEndingAt(256);
  EXPECT_EQ(ending.CountItems(), 3);
  TArray<int32_t> notes = list.NotesEndingAt(256);
  ASSERT_EQ(notes.CountItems(), 3);
  EXPECT_EQ(notes[0], 60);
  EXPECT_EQ(notes[1], 64);
  EXPECT_EQ(notes[2], 65);
  EXPECT_EQ(list.EventsEndingAt(7).CountItems(), 0);
}

}  // namespace
