/*
 * Checks how a phrase note list takes its rhythm, melody or shape from another list. The table
 * tests run one transfer per case and compare dumped bodies, printing the case name on failure.
 * ExtractRhythm and ApplyShape replace the destination's notes, while ApplyRhythm and ApplyMelody
 * rework the notes already there. Two tests also pass one list as both source and destination, so
 * a transfer must not read notes it has already overwritten.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "PhraseTesting.h"
#include "music/notes/NoteList.h"
#include "music/phrases/notes/PhraseNoteList.h"

namespace {

using phrase_testing::DumpBody;
using phrase_testing::List;
using phrase_testing::Note;

PhraseNoteEvent With(PhraseNoteEvent e, int32_t level) {
  e.level = uint8_t(level);
  return e;
}

// A rhythm note as extraction makes it from a source note.
PhraseNoteEvent Rhythm(int32_t start, int32_t length, int32_t rendered = 60, int32_t level = 100) {
  PhraseNoteEvent e = Note(start, length, 60);
  e.note_rendered = int16_t(rendered);
  e.level = uint8_t(level);
  e.flags = PhraseNoteEvent::kGeneratedAbsolute;
  return e;
}

// Clusters span 16 ticks from their first note: of the notes at 0, 10 and 20 the last opens a new
// one, though it is just 10 ticks after its neighbour. Level 100 beats 255, as in a signed byte
// comparison where 255 reads as -1. A length of 300 is cut to 256 at the next cluster, or to 256 +
// 16 = 272 with trim16.
TEST(PhraseNoteListTransfer, ExtractRhythm) {
  struct Case {
    const char* name;
    PhraseNoteList source;
    bool trim16;
    int16_t filter;
    PhraseNoteList expected;
  };
  PhraseNoteEvent selected = Note(0, 100, 64);
  selected.flags |= phrase_testing::kSel;
  // A filter of -1 lets both pitches used here start a cluster. With 60, a note at 64 cannot open
  // one but can still lengthen it, from 50 to 300.
  const Case cases[] = {
      {"empty", List(2048, {}), false, -1, List(2048, {})},
      {"clusters measured from their first",
       List(2048, {Note(0, 10), Note(10, 10, 64), Note(20, 10)}), false, -1,
       List(2048, {Rhythm(0, 10), Rhythm(20, 10)})},
      {"longest length, highest level (100 over 255)",
       List(2048, {With(Note(0, 100), 255), With(Note(10, 300, 64), 100)}), false, -1,
       List(2048, {Rhythm(0, 300, 60, 100)})},
      {"the filter picks cluster starts",
       List(2048, {Note(0, 10, 64), Note(10, 20), Note(100, 10, 64)}), false, 60,
       List(2048, {Rhythm(10, 20)})},
      {"another note joins a cluster", List(2048, {Note(0, 50), Note(10, 300, 64)}), false, 60,
       List(2048, {Rhythm(0, 300)})},
      {"trim", List(2048, {Note(0, 300), Note(256, 100)}), false, -1,
       List(2048, {Rhythm(0, 256), Rhythm(256, 100)})},
      {"trim16", List(2048, {Note(0, 300), Note(256, 100)}), true, -1,
       List(2048, {Rhythm(0, 272), Rhythm(256, 100)})},
      {"flags become exactly generated absolute", List(2048, {selected}), false, -1,
       List(2048, {Rhythm(0, 100, 64)})},
  };
  for (const Case& c : cases) {
    // The leftover note and the length 7 must both be gone afterwards, so extraction has to
    // replace, not append.
    PhraseNoteList out(7);
    out.AppendEvent(Note(5, 5));
    out.Transfer().ExtractRhythm(c.source, 16, c.trim16, c.filter);
    EXPECT_EQ(DumpBody(out), DumpBody(c.expected)) << c.name;
    EXPECT_EQ(out.Length(), c.expected.Length()) << c.name;
  }
  PhraseNoteList self = List(2048, {Note(0, 10), Note(10, 10, 64)});
  self.Transfer().ExtractRhythm(self, 16, false, -1);
  EXPECT_EQ(DumpBody(self), DumpBody(List(2048, {Rhythm(0, 10)})));
}

// The rhythm repeats with its own length: quarters is 1024 long, so the note at 1024 meets the
// second cycle and splits into four. The pieces keep pitch 62 but take the rhythm's levels instead
// of 30. Legato closes the gap of 260 - 256 = 4 ticks and leaves the one of 296 - 256 = 40.
TEST(PhraseNoteListTransfer, ApplyRhythm) {
  const PhraseNoteList quarters = List(1024, {With(Note(0, 256), 110), With(Note(256, 256), 70),
                                              With(Note(512, 256), 90), With(Note(768, 256), 70)});
  const PhraseNoteList whole = List(1024, {Note(0, 1024)});
  // Covers 0 to 256, so a note at 100 begins inside the rhythm note and not with it, which strict
  // mode rejects.
  const PhraseNoteList early = List(1024, {Note(0, 256)});
  struct Case {
    const char* name;
    PhraseNoteList input;
    const PhraseNoteList* rhythm;
    bool legato;
    bool strict;
    PhraseNoteList expected;
  };
  const Case cases[] = {
      {"a whole note over quarters", List(2048, {With(Note(1024, 1024, 62), 30)}), &quarters, false,
       false,
       List(2048, {With(Note(1024, 256, 62), 110), With(Note(1280, 256, 62), 70),
                   With(Note(1536, 256, 62), 90), With(Note(1792, 256, 62), 70)})},
      {"strict drops a note begun inside", List(2048, {Note(100, 100)}), &early, false, true,
       List(2048, {})},
      {"not strict keeps it", List(2048, {Note(100, 100)}), &early, false, false,
       List(2048, {Note(100, 100)})},
      {"legato merges 4 ticks apart", List(2048, {Note(0, 256), Note(260, 252)}), &whole, true,
       false, List(2048, {Note(0, 512)})},
      {"legato keeps 40 ticks apart", List(2048, {Note(0, 256), Note(296, 216)}), &whole, true,
       false, List(2048, {Note(0, 256), Note(296, 216)})},
  };
  for (const Case& c : cases) {
    PhraseNoteList list = c.input;
    list.Transfer().ApplyRhythm(*c.rhythm, c.legato, c.strict);
    EXPECT_EQ(DumpBody(list), DumpBody(c.expected)) << c.name;
  }
}

// A rhythm of no length has no cycle: the list stays as it was.
TEST(PhraseNoteListTransfer, RhythmWithoutLengthChangesNothing) {
  for (int32_t length : {0, -256}) {
    PhraseNoteList rhythm = List(length, {Note(0, 256)});
    PhraseNoteList list = List(2048, {Note(0, 1024), Note(1024, 512)});
    const std::string before = DumpBody(list);
    // The two notes touch at 1024 and legato is on, so a merge done despite the missing cycle
    // would show in the dump.
    list.Transfer().ApplyRhythm(rhythm, true, false);
    EXPECT_EQ(DumpBody(list), before) << length;
  }
}

// A melody note hands over its whole event, not just a pitch: the target from 0 to 1024 is cut at
// 512 and the halves equal a and b. In the drop case 60, 64 and 67 lie under 65; 60 stays, one
// note becomes F4 and 67 goes.
TEST(PhraseNoteListTransfer, ApplyMelody) {
  PhraseNoteEvent a = PhraseNoteEvent::MakeScaleNote(0, 512, 2, 0, 0);
  a.note_rendered = 64;
  PhraseNoteEvent b = PhraseNoteEvent::MakeChordNote(512, 512, 1, 0, 0, 0);
  b.note_rendered = 67;
  PhraseNoteEvent a_taken = a;
  PhraseNoteEvent b_taken = b;
  struct Case {
    const char* name;
    PhraseNoteList target;
    PhraseNoteList melody;
    bool all;
    bool drop;
    PhraseNoteList expected;
  };
  PhraseNoteEvent f4 = Note(0, 512, 65);
  const Case cases[] = {
      {"a note split under two", List(1024, {Note(0, 1024)}), List(1024, {a, b}), false, false,
       List(1024, {a_taken, b_taken})},
      {"a note no melody note overlaps", List(2048, {Note(1024, 100, 50)}), List(2048, {a, b}),
       false, false, List(2048, {Note(1024, 100, 50)})},
      {"C4 E4 G4 under F4 drops G4",
       List(1024, {Note(0, 512, 60), Note(0, 512, 64), Note(0, 512, 67)}), List(1024, {f4}), false,
       true, List(1024, {Note(0, 512, 60), f4})},
  };
  for (const Case& c : cases) {
    PhraseNoteList list = c.target;
    list.Transfer().ApplyMelody(c.melody, c.all, false, c.drop);
    EXPECT_EQ(DumpBody(list), DumpBody(c.expected)) << c.name;
  }
}

// The source's notes, in order, take the places the note list's shape
// merge gives them; the destination may be the shape or the source.
TEST(PhraseNoteListTransfer, ApplyShapeIntoItsShape) {
  PhraseNoteList shape = List(1024, {Note(0, 256), Note(256, 256), Note(512, 256), Note(768, 256)});
  const PhraseNoteList source =
      List(1024, {Note(0, 128, 60), Note(128, 128, 62), Note(256, 128, 64), Note(384, 128, 65)});
  auto expected = [&source](const PhraseNoteList& onto) {
    NoteList shape_notes = onto.ToNoteList();
    NoteList merged;
    source.ToNoteList().MergeShape(merged, shape_notes, 0);
    PhraseNoteList out(1024);
    for (int32_t i = 0; i < merged.CountEvents(); i++) {
      // The merged note's id serves as an index into the source, which supplies everything but the
      // start and length.
      PhraseNoteEvent e = source.EventAt(merged.EventAt(i).id);
      e.start = merged.EventAt(i).pos;
      e.length = merged.EventAt(i).len;
      out.AppendEvent(e);
    }
    return out;
  };
  // Worked out before ApplyShape runs, because that call overwrites shape.
  const PhraseNoteList into_shape = expected(shape);
  ASSERT_EQ(into_shape.CountEvents(), 4);
  EXPECT_EQ(phrase_testing::Starts(into_shape), "0 256 512 768");
  shape.Transfer().ApplyShape(source, shape);
  EXPECT_EQ(DumpBody(shape), DumpBody(into_shape));
  PhraseNoteList same = source;
  // One object is destination, source and shape; being a copy, it leaves source intact for the
  // expected result.
  same.Transfer().ApplyShape(same, same);
  EXPECT_EQ(DumpBody(same), DumpBody(expected(source)));
}

}  // namespace
