/*
 * Checks a phrase note list: sorted insertion that reuses deleted slots, construction, copying,
 * conversion to and from a plain note list, storage records and the text dump. Expected contents
 * are short strings, where "0+256" is a start plus a length and "x" is a deleted slot. Record
 * tests that write and read one buffer set its position back to 0 in between. Random data comes
 * from fixed seeds, so a failing run can be repeated.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "PhraseTesting.h"
#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"
#include "music/notes/NoteList.h"
#include "music/phrases/notes/PhraseNoteList.h"

namespace {

using phrase_testing::Deleted;
using phrase_testing::Hex;
using phrase_testing::List;
using phrase_testing::Note;
using phrase_testing::Spans;
using phrase_testing::Starts;

// A new note goes behind events with an equal or smaller start. A deleted slot is reused only if
// it lies directly before that place: in "0 x x 10" a 5 fills the first slot of the run and the
// count stays 4, while in "0 x 3" the 5 is appended at index 3.
TEST(PhraseNoteList, InsertSortedPlacesAndReusesSlots) {
  struct Case {
    const char* name;
    PhraseNoteList list;
    int32_t start;
    int32_t index;
    const char* starts;
  };
  Case cases[] = {
      {"first deleted slot before the place",
       List(0, {Note(0, 1), Deleted(), Deleted(), Note(10, 1)}), 5, 1, "0 5 x 10"},
      {"deleted slot not right before the place", List(0, {Note(0, 1), Deleted(), Note(3, 1)}), 5,
       3, "0 x 3 5"},
      {"all deleted", List(0, {Deleted(), Deleted()}), 5, 0, "5 x"},
      {"after equal starts", List(0, {Note(0, 1), Note(5, 1), Note(5, 2), Note(9, 1)}), 5, 3,
       "0 5 5 5 9"},
      {"before everything", List(0, {Note(4, 1), Note(9, 1)}), 1, 0, "1 4 9"},
      {"empty", PhraseNoteList(0), 7, 0, "7"},
      {"in order", List(0, {Note(0, 1), Note(7, 1)}), 7, 2, "0 7 7"},
      {"deleted last", List(0, {Note(0, 1), Deleted()}), 9, 1, "0 9"},
  };
  for (Case& c : cases) {
    // Note index 70 marks the new note, so the returned index is proved to lead to it and not to a
    // neighbour with the same start.
    PhraseNoteEvent e = Note(c.start, 3, 70);
    EXPECT_EQ(c.list.InsertSorted(e, false), c.index) << c.name;
    EXPECT_EQ(Starts(c.list), c.starts) << c.name;
    EXPECT_EQ(c.list.EventAt(c.index).note_index, 70) << c.name;
  }
}

// A true second argument keeps one note sounding at a time. A note with the same start is
// overwritten in place, and an earlier one still sounding is shortened to the new start.
TEST(PhraseNoteList, InsertSortedMonophonic) {
  PhraseNoteList list = List(1024, {Note(0, 256, 60), Note(512, 256, 62)});
  EXPECT_EQ(list.InsertSorted(Note(512, 128, 64), true), 1);  // replaces the note at 512
  EXPECT_EQ(Spans(list), "0+256 512+128");
  EXPECT_EQ(list.EventAt(1).note_index, 64);
  EXPECT_EQ(list.InsertSorted(Note(100, 50, 65), true), 1);  // cuts the note from 0
  EXPECT_EQ(Spans(list), "0+100 100+50 512+128");
  PhraseNoteList poly = List(1024, {Note(0, 256)});
  poly.InsertSorted(Note(0, 10), false);
  poly.InsertSorted(Note(100, 10), false);
  EXPECT_EQ(Spans(poly), "0+256 0+10 100+10");
}

TEST(PhraseNoteList, LengthAndStepConstructor) {
  struct Case {
    int32_t length;
    int32_t step;
    const char* spans;
  };
  // Only whole steps are filled: 1000 with step 256 gives three notes, as a fourth from 768 would
  // end at 1024. A length below one step, or a step of 0, gives no notes, yet the list keeps the
  // length asked for.
  const Case cases[] = {{1000, 256, "0+256 256+256 512+256"},
                        {1024, 256, "0+256 256+256 512+256 768+256"},
                        {100, 256, ""},
                        {1000, 0, ""}};
  for (const Case& c : cases) {
    PhraseNoteList list(c.length, c.step);
    EXPECT_EQ(Spans(list), c.spans) << c.length << "/" << c.step;
    EXPECT_EQ(list.Length(), c.length);
    if (list.CountEvents()) {
      EXPECT_EQ(list.EventAt(0).flags, PhraseNoteEvent::kGeneratedAbsolute);
      EXPECT_EQ(list.EventAt(0).note_index, 60);
      EXPECT_EQ(list.EventAt(0).level, 255);
    }
  }
}

// Clear takes the new list length, and -1 keeps the old one. The copy must own its events, since
// the source is emptied before the copy is read.
TEST(PhraseNoteList, ClearAndCopy) {
  PhraseNoteList list = List(512, {Note(0, 1), Note(5, 1)});
  PhraseNoteList copy(list);
  list.Clear(-1);
  EXPECT_EQ(list.CountEvents(), 0);
  EXPECT_EQ(list.Length(), 512);
  list.Clear(64);
  EXPECT_EQ(list.Length(), 64);
  EXPECT_EQ(Starts(copy), "0 5");
  list = copy;
  EXPECT_EQ(Starts(list), "0 5");
  EXPECT_EQ(list.Length(), 512);
  EXPECT_EQ(list.AddEvent(Note(9, 1)), 2);
}

TEST(PhraseNoteList, NoteListConversion) {
  PhraseNoteList list = List(2048, {Note(0, 256, 60), Note(256, 128, 64)});
  // Selection and lock are translated between the flags of the two event types. Each sits on a
  // different event, so a swap would show.
  list.EventAt(0).flags |= PhraseNoteEvent::kSelected;
  // 254 is a code and not a velocity: it comes out as 100/127, where plain division by 127 would
  // give 2.
  list.EventAt(0).level = 254;
  list.EventAt(1).flags |= PhraseNoteEvent::kLocked;
  list.EventAt(1).semitones = -2;
  list.EventAt(1).octave = 1;
  list.EventAt(1).level = 64;
  NoteList notes = list.ToNoteList();
  EXPECT_EQ(notes.length, 2048);
  ASSERT_EQ(notes.CountEvents(), 2);
  EXPECT_EQ(notes.events[0].flags, NoteEvent::kSelected);
  EXPECT_FLOAT_EQ(notes.events[0].velo, 100.0f / 127.0f);
  EXPECT_EQ(notes.events[1].flags, NoteEvent::kLocked);
  EXPECT_EQ(notes.events[1].note, 64);
  EXPECT_EQ(notes.events[1].semi, -2);
  EXPECT_EQ(notes.events[1].octave, 1);
  EXPECT_EQ(notes.events[1].id, 1);

  // Velocities outside 0..1 stay velocities: never an accent code, never a wrap.
  const float velocities[] = {1.0f, 0.5f, 1.5f, -0.25f, 300.0f};
  // A level is the velocity times 127, cut to a whole number and held to 0..127, so 0.5 gives 63.5
  // and then 63. A velocity of 300 gives 38100, whose low byte is 212, so the limit must come
  // before narrowing to a byte.
  const int32_t levels[] = {127, 63, 127, 0, 127};
  NoteList in(4096);
  for (float v : velocities) in.AddEvent(0, 10, 61, v);
  in.events[1].flags = NoteEvent::kSelected | NoteEvent::kLocked;
  PhraseNoteList back;
  back.FromNoteList(in);
  EXPECT_EQ(back.Length(), 4096);
  for (int32_t i = 0; i < 5; i++) EXPECT_EQ(back.EventAt(i).level, levels[i]) << velocities[i];
  // Imported notes carry 0xC000, and selection and lock are added to those bits.
  EXPECT_EQ(back.EventAt(0).flags, 0xC000u);
  EXPECT_EQ(back.EventAt(1).flags, 0xC000u | PhraseNoteEvent::kSelected | PhraseNoteEvent::kLocked);
  EXPECT_EQ(back.EventAt(0).note_rendered, 61);
}

TEST(PhraseNoteList, EmptyRecordBytes) {
  PBuffer out;
  // The 15 bytes are 4 for the tag, 1 for the version, 4 each for length and event count, and 2
  // for the end word. Integers are stored low byte first.
  PhraseNoteList(0x300).WriteRecord(out);
  ASSERT_EQ(out.Position(), 15);
  EXPECT_EQ(Hex(out.Data(), 15), "74 73 6c 6e 01 00 03 00 00 00 00 00 00 00 00");
  out.SetPosition(0);
  // The target starts with other contents, so reading has to replace both its events and its
  // length.
  PhraseNoteList back = List(5, {Note(1, 1)});
  ASSERT_EQ(back.ReadRecord(out), kOk);
  EXPECT_EQ(back.CountEvents(), 0);
  EXPECT_EQ(back.Length(), 0x300);
  EXPECT_EQ(out.Position(), 15);
}

// A seeded list with lanes on some notes: every stored field comes back and
// the second write is the same bytes.
TEST(PhraseNoteList, LargeRecordRoundTrip) {
  std::mt19937 random(60);
  PhraseNoteList list(1 << 20);
  int32_t tick = 0;
  for (int32_t i = 0; i < 1000; i++) {
    // Steps of 0 to 199 keep the starts ascending but let neighbours share one. The last start is
    // at most 199000, inside the list length of 1048576.
    tick += int32_t(random() % 200);
    PhraseNoteEvent e = PhraseNoteEvent::MakeChordNote(tick, int32_t(random() % 500),
                                                       int32_t(random() % 9) - 4, 1, -1, 2);
    e.flags = uint32_t(random());
    e.level = uint8_t(random());
    e.expression = float(random() % 1000) / 999.0f;
    e.note_rendered = int16_t(random() % 300 - 100);
    e.key_switch = int32_t(random());
    e.aux4 = i;
    // Eleven notes, from 0 in steps of 97 up to 970, carry lanes, so the reader must tell for each
    // event whether lane data belongs to it.
    if (i % 97 == 0) {
      e.lanes = std::make_unique<AutomationLaneList>();
      e.lanes->AddLane(uint8_t(i % 128))->SetPoint(i, 0.5f, 2.0f, 3);
      e.lanes->AddLane(AutomationCurve::kPitchBend);  // a lane without points travels too
    }
    list.AppendEvent(e);
  }
  PBuffer out;
  list.WriteRecord(out);
  const int32_t size = out.Position();
  out.SetPosition(0);
  PhraseNoteList back;
  ASSERT_EQ(back.ReadRecord(out), kOk);
  // Ending where the writer ended shows that no byte was skipped or left over.
  EXPECT_EQ(out.Position(), size);
  ASSERT_EQ(back.CountEvents(), 1000);
  EXPECT_EQ(back.Length(), list.Length());
  for (int32_t i = 0; i < 1000; i++) {
    const PhraseNoteEvent& a = list.EventAt(i);
    const PhraseNoteEvent& b = back.EventAt(i);
    ASSERT_EQ(b.start, a.start) << i;
    ASSERT_EQ(b.length, a.length) << i;
    ASSERT_EQ(b.flags, a.flags) << i;
    ASSERT_EQ(b.level, a.level) << i;
    ASSERT_EQ(b.expression, a.expression) << i;
    ASSERT_EQ(b.note_rendered, a.note_rendered) << i;
    ASSERT_EQ(b.note_index, a.note_index) << i;
    ASSERT_EQ(b.key_switch, a.key_switch) << i;
    ASSERT_EQ(b.aux4, a.aux4) << i;
    ASSERT_EQ(b.lanes != nullptr, i % 97 == 0) << i;
    if (b.lanes) {
      ASSERT_EQ(b.lanes->CountLanes(), 2);
      EXPECT_EQ(b.lanes->LaneAt(0)->PointAt(0).tick, i);
      EXPECT_EQ(b.lanes->LaneAt(0)->PointAt(0).tension, 2.0f);
      EXPECT_EQ(b.lanes->LaneAt(1)->controller, AutomationCurve::kPitchBend);
    }
  }
  // The second write covers fields not compared above, such as steps, semitones, octave and the
  // lane point's value.
  PBuffer again;
  back.WriteRecord(again);
  ASSERT_EQ(again.Position(), size);
  EXPECT_EQ(memcmp(again.Data(), out.Data(), size_t(size)), 0);
}

// Lists written before the 'PhNo' record: 74-byte events in another field
// order, no lanes, and no end word is taken after them.
TEST(PhraseNoteList, ReadsLegacyEvents) {
  // This header has the same tag and version 1 as the current layout, so the older events have to
  // be recognised from the data that follows it.
  PBuffer in;
  in.WriteInt32(int32_t(FrameworkTag("nlst"))).WriteUInt8(1).WriteInt32(2048).WriteInt32(2);
  for (int32_t i = 0; i < 2; i++) {
    // Some values are wider than the field they fill, and only their low bits may be kept: for the
    // second event 0x140 + 1 becomes 0x41.
    const int32_t fields[18] = {
        100 * i,     // start
        -5,          // start_offset
        256,         // length
        0x140 + i,   // note_index: low byte
        0x4000,      // flags
        0x1FD,       // level: low byte
        3,           // aux3
        4,           // aux4
        1,           // aux1
        0x11223344,  // key_switch
        0x3F400000,  // expression 0.75
        0x10048,     // note_entered: low 16 bits
        0x2003C,     // note_rendered: low 16 bits
        -2,          // octave
        2,           // aux2
        -1,          // key_switch2
        0x102,       // steps: low byte
        -3,          // semitones
    };
    for (int32_t f : fields) in.WriteInt32(f);
    // This word brings the event to 18 * 4 + 2 = 74 bytes. A reader that took only 72 would
    // misread the start of the next event.
    in.WriteInt16(0x7777);
  }
  in.WriteInt16(0);
  const int32_t size = in.Position();
  in.SetPosition(0);
  PhraseNoteList list;
  ASSERT_EQ(list.ReadRecord(in), kOk);
  EXPECT_EQ(in.Position(), size - 2);  // the trailing int16 stays
  ASSERT_EQ(list.CountEvents(), 2);
  EXPECT_EQ(list.Length(), 2048);
  // The second event is right only if the first was consumed at its full size.
  const PhraseNoteEvent& e = list.EventAt(1);
  EXPECT_EQ(e.start, 100);
  EXPECT_EQ(e.start_offset, -5);
  EXPECT_EQ(e.length, 256);
  EXPECT_EQ(e.note_index, 0x41);
  EXPECT_EQ(e.flags, 0x4000u);
  EXPECT_EQ(e.level, 0xFD);
  EXPECT_EQ(e.aux3, 3);
  EXPECT_EQ(e.aux4, 4);
  EXPECT_EQ(e.aux1, 1);
  EXPECT_EQ(e.key_switch, 0x11223344);
  EXPECT_EQ(e.expression, 0.75f);
  EXPECT_EQ(e.note_entered, 0x48);
  EXPECT_EQ(e.note_rendered, 0x3C);
  EXPECT_EQ(e.octave, -2);
  EXPECT_EQ(e.aux2, 2);
  EXPECT_EQ(e.key_switch2, -1);
  EXPECT_EQ(e.steps, 2);
  EXPECT_EQ(e.semitones, -3);
  EXPECT_FALSE(e.lanes);
}

TEST(PhraseNoteList, RefusedRecordsLeaveTheList) {
  struct Case {
    int32_t tag;
    uint8_t version;
    int32_t consumed;
  };
  // Reading stops at the first thing refused: a wrong tag costs its 4 bytes, an unknown version
  // one more. Letter case counts in a tag, and an event tag does not pass for a list tag.
  const Case cases[] = {{int32_t(FrameworkTag("nlst")), 2, 5},
                        {int32_t(FrameworkTag("NLst")), 1, 4},
                        {int32_t(FrameworkTag("PhNo")), 1, 4}};
  for (const Case& c : cases) {
    PBuffer in;
    in.WriteInt32(c.tag).WriteUInt8(c.version).WriteInt32(99).WriteInt32(0).WriteInt16(0);
    in.SetPosition(0);
    PhraseNoteList list = List(640, {Note(1, 2), Note(3, 4)});
    EXPECT_EQ(list.ReadRecord(in), kError);
    EXPECT_EQ(in.Position(), c.consumed);
    EXPECT_EQ(Spans(list), "1+2 3+4");
    EXPECT_EQ(list.Length(), 640);
  }
  PBuffer empty;
  PhraseNoteList list;
  EXPECT_EQ(list.ReadRecord(empty), kError);
}

// The count comes from the file: a huge or negative one must neither
// allocate for it nor loop over it, and reading stops where the data ends.
TEST(PhraseNoteList, RecordCountIsBoundedByTheData) {
  struct Case {
    int32_t count;
    int32_t events_written;
    int32_t expected;
  };
  // A count above the data yields the events present, a negative one yields none, and a count
  // below the data leaves the rest unread.
  const Case cases[] = {{INT32_MAX, 2, 2}, {-7, 2, 0}, {1 << 30, 0, 0}, {1, 3, 1}};
  for (const Case& c : cases) {
    PBuffer in;
    in.WriteInt32(int32_t(FrameworkTag("nlst"))).WriteUInt8(1).WriteInt32(512).WriteInt32(c.count);
    for (int32_t i = 0; i < c.events_written; i++) Note(i * 10, 5).WriteRecord(in);
    const int32_t size = in.Position();
    // The view spans just the written bytes, so the data ends directly after the last event.
    PBuffer view(in.Data(), size);
    PhraseNoteList list;
    ASSERT_EQ(list.ReadRecord(view), kOk) << c.count;
    EXPECT_EQ(list.CountEvents(), c.expected) << c.count;
    // Storage is bounded by the bytes available: the 13 header bytes alone allow at most 13 / 4 +
    // 1 = 4 slots, whatever the count claims.
    EXPECT_LE(list.Events().Capacity(), size / 4 + 1) << c.count;
    EXPECT_LE(view.Position(), size);
  }
}

TEST(PhraseNoteList, DumpOfAListReadFromAFile) {
  PBuffer file;
  ASSERT_EQ(file.ReadFromFile(QUORL_TEST_DATA "/two_notes_length_0.nlst"), kOk);
  PhraseNoteList list;
  ASSERT_EQ(list.ReadRecord(file), kOk);
  char head[96];
  // The first line holds the list's own address, which can differ between runs, so it is formatted
  // here while the rest is fixed text.
  snprintf(head, sizeof head, "PhraseNoteList(%p) : len=0x0, 2 events:\n",
           static_cast<void*>(&list));
  // The backslashes keep the question marks before the closing bracket from being read as a
  // trigraph.
  const std::string expected =
      std::string(head) +
      "!!! LENGTH IS 0 !!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n"
      "    [0]: PhraseNoteEvent start=0.000 (+0.000)  length=0.000  expr=1.000 (-1)  "
      "flags=0x0 (\?\?\?)  note_rendered=0  note_index=0 (+0 steps, +0 semi, +0 oct)  "
      "note_class=out-of-scale note\n"
      "    [1]: PhraseNoteEvent start=2.000 (-0.125)  length=1.500  expr=0.500 (100)  "
      "flags=0xC400 (ABS)  note_rendered=64  note_index=64 (+0 steps, +0 semi, +0 oct)  "
      "note_class=out-of-scale note\n";
  EXPECT_EQ(std::string(list.Dump().Text()), expected);
}

// Append and one stable sort give the order that repeated sorted insertion
// gives, also with the equal starts that random data brings.
TEST(PhraseNoteList, BatchInsertMatchesRepeatedInsertion) {
  std::mt19937 random(7);
  std::vector<PhraseNoteEvent> batch;
  // 2000 notes over 300 starts give about seven per start. aux1 records the order of arrival, so a
  // swap among equal starts is noticed.
  for (int32_t i = 0; i < 2000; i++) {
    PhraseNoteEvent e = Note(int32_t(random() % 300), 10);
    e.aux1 = i;
    batch.push_back(e);
  }
  for (bool with_deleted : {false, true}) {
    PhraseNoteList slow = List(0, {Note(5, 1), Note(100, 1), Note(100, 2)});
    if (with_deleted) slow.InsertSorted(Deleted(), false);
    // The copy is taken before either list receives the batch, so both begin with the same events
    // and slots.
    PhraseNoteList fast(slow);
    for (const PhraseNoteEvent& e : batch) slow.InsertSorted(e, false);
    fast.InsertSortedAll(batch.data(), int32_t(batch.size()));
    ASSERT_EQ(fast.CountEvents(), slow.CountEvents());
    // Its own events as the source: read before the storage grows.
    PhraseNoteList doubled = List(0, {Note(3, 1), Note(5, 1)});
    doubled.EventAt(1).aux1 = 1;
    doubled.InsertSortedAll(&doubled.EventAt(0), 2);
    EXPECT_EQ(Starts(doubled), "3 3 5 5");
    EXPECT_EQ(doubled.EventAt(3).aux1, 1);
    for (int32_t i = 0; i < slow.CountEvents(); i++) {
      ASSERT_EQ(fast.EventAt(i).start, slow.EventAt(i).start) << i;
      ASSERT_EQ(fast.EventAt(i).aux1, slow.EventAt(i).aux1) << i;
      ASSERT_EQ(fast.EventAt(i).length, slow.EventAt(i).length) << i;
    }
  }
}

}  // namespace

namespace {

// Notes from files may lie anywhere in the int32 range: a note far before
// whose end only wraps past the new start is not cut (nor overflowed).
TEST(PhraseNoteList, MonophonicCutAcrossTheWholeRange) {
  // The first note ends at INT32_MIN - 98, which in 32 bits wraps to 2147483550 and would seem to
  // sound past 100. The second ends at 2. Neither reaches the new start, so both keep their
  // lengths.
  PhraseNoteList list = List(0, {Note(INT32_MIN + 2, -100), Note(INT32_MIN + 3, INT32_MAX)});
  list.InsertSorted(Note(100, 5), true);
  EXPECT_EQ(list.EventAt(0).length, -100);
  EXPECT_EQ(list.EventAt(1).length, INT32_MAX);
  // This note would end at 950, so it is cut to 100 - (-50) = 150.
  PhraseNoteList near = List(0, {Note(-50, 1000)});
  near.InsertSorted(Note(100, 5), true);
  EXPECT_EQ(near.EventAt(0).length, 150);
}

}  // namespace
