/*
 * Checks how a phrase definition reshapes its stored rhythm in place, and how it turns its notes
 * into note lists, automation lanes and level curves. The rhythm tests fill a PhraseDef, choose
 * settings, call ApplyRhythmSettings and compare the starts, spans or levels left in rhythm_notes.
 * Rests and the fixed or added note lengths count in sixteenths of 64 ticks, so a quarter is 256
 * ticks and a 1024-tick phrase holds four. The later tests work on notes instead, and also check
 * which results are shared, copied or dropped.
 */
#include <gtest/gtest.h>

#include <vector>

#include "PhraseTesting.h"
#include "music/notes/NoteList.h"
#include "music/phrases/instances/PhraseDef.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {

using phrase_testing::List;
using phrase_testing::Note;
using phrase_testing::Spans;
using phrase_testing::Starts;

// The phrase and its rhythm list get the same length, so the end that limits the last note and the
// point where rotation wraps agree.
PhraseDef WithRhythm(int32_t length, std::initializer_list<PhraseNoteEvent> events) {
  PhraseDef d;
  d.length = length;
  d.rhythm_notes = List(length, events);
  return d;
}

}  // namespace

// Spans read start+length. A fixed value of 4 gives 4 * 64 = 256 ticks; the note at 0 is cut to
// 100 by the next start unless overlap is allowed. Scaling by 0.5 turns 50, 100 and 20 into 25, 50
// and 10, and the 10 is raised to the minimum of 16. Adding one sixteenth gives 114, 164 and 84,
// and the 114 is again cut to 100. Legato stretches the last note to the phrase end at 1024.
TEST(PhraseDefRhythm, NoteLengthModes) {
  struct Case {
    const char* name;
    int32_t mode;
    float value;
    int32_t overlap;
    const char* expected;
  } cases[] = {
      {"legato", 1, 0.0f, 0, "0+100 100+412 512+512"},
      {"fixed, value 0 gives 32", 2, 0.0f, 0, "0+32 100+32 512+32"},
      {"fixed, 0.1 is truncated to 0", 2, 0.1f, 0, "0+32 100+32 512+32"},
      {"fixed, cut at the next start", 2, 4.0f, 0, "0+100 100+256 512+256"},
      {"fixed, overlapping allowed", 2, 4.0f, 1, "0+256 100+256 512+256"},
      {"scaled, at least 16", 3, 0.1f, 0, "0+16 100+16 512+16"},
      {"scaled by half", 3, 0.5f, 0, "0+25 100+50 512+16"},
      {"added sixteenths", 4, 1.0f, 0, "0+100 100+164 512+84"},
      {"no mode", 0, 9.0f, 0, "0+50 100+100 512+20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ApplyRhythmSettings overwrites the notes it works from, so each case needs a new phrase.
    PhraseDef d = WithRhythm(1024, {Note(0, 50), Note(100, 100), Note(512, 20)});
    d.note_length_mode = c.mode;
    d.note_length_value = c.value;
    d.allow_overlap = c.overlap;
    d.ApplyRhythmSettings();
    EXPECT_EQ(Spans(d.rhythm_notes), c.expected);
  }
}

TEST(PhraseDefRhythm, NextStartSkipsNotesInsideTheCurrentOne) {
  // The chord note at 0 lasts to 200: the next start is 256, not 100.
  PhraseDef d = WithRhythm(1024, {Note(0, 200), Note(100, 20), Note(256, 20)});
  // Eight sixteenths ask for 512 ticks. The note at 0 stops at 256, the note at 100 gets 256 - 100
  // = 156, and the last one keeps all 512 because it ends at 768, inside the phrase.
  d.note_length_mode = 2;
  d.note_length_value = 8.0f;
  d.ApplyRhythmSettings();
  EXPECT_EQ(Spans(d.rhythm_notes), "0+256 100+156 256+512");
}

TEST(PhraseDefRhythm, AccentsByPositionInTheQuarter) {
  // Positions are taken modulo 256: 384 leaves 128, the off eighth; 448 leaves 192, which counts
  // as other; 520 leaves 8, which still counts as on the beat; 768 leaves 0.
  PhraseDef d = WithRhythm(1024, {Note(384, 10), Note(448, 10), Note(520, 10), Note(768, 10)});
  d.rhythm_notes.EventAt(3).level = PhraseNoteEvent::kStrongAccent;
  for (int32_t i = 0; i < 4; i++) d.rhythm_notes.EventAt(i).expression = 0.5f;
  // A percentage is taken of 127 and truncated: 10% is 12.7, so 12 is added to the level.
  d.accent_on_beat = 10.0f;      // +12
  d.accent_off_eighth = -20.0f;  // -25
  d.accent_other = 50.0f;        // +63, held at 127
  d.ApplyRhythmSettings();
  // From the level of 100: 100 - 25 = 75, 100 + 63 = 163 held at 127, and 100 + 12 = 112. The
  // strong accent also ends at the limit.
  const int32_t expected[] = {75, 127, 112, 127};
  for (int32_t i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(d.rhythm_notes.EventAt(i).level, expected[i]);
    // Applying the settings puts the 0.5 set above back to full expression.
    EXPECT_EQ(d.rhythm_notes.EventAt(i).expression, 1.0f);
  }
  // A zero percentage leaves its notes alone.
  PhraseDef e = WithRhythm(1024, {Note(0, 10), Note(448, 10)});
  e.accent_other = 10.0f;
  e.ApplyRhythmSettings();
  EXPECT_EQ(e.rhythm_notes.EventAt(0).level, 100);
  EXPECT_EQ(e.rhythm_notes.EventAt(1).level, 112);
}

TEST(PhraseDefRhythm, RestsAndRotation) {
  // Sixteen notes fill the phrase without gaps, so a start missing from the result shows exactly
  // which sixteenth a rest erased.
  auto every_sixteenth = [] {
    PhraseDef d;
    d.length = 1024;
    d.rhythm_notes = PhraseNoteList(1024);
    for (int32_t t = 0; t < 1024; t += 64) d.rhythm_notes.AppendEvent(Note(t, 64));
    return d;
  };
  // One rest from sixteenth 1 for 2 covers ticks 64 to 192 and erases the notes at 64 and 128. A
  // period of 4 repeats the rest every 256 ticks. In mode 2 the start is where the rest ends: 256
  // - 128 = 128, so 128 and 192 go.
  struct Case {
    const char* name;
    int32_t mode;
    float start, length, period;
    const char* expected;
  } cases[] = {
      {"one rest", 1, 1.0f, 2.0f, 0.0f, "0 192 256 320 384 448 512 576 640 704 768 832 896 960"},
      {"repeated every quarter", 1, 0.0f, 1.0f, 4.0f,
       "64 128 192 320 384 448 576 640 704 832 896 960"},
      {"mode 2 erases before the start", 2, 4.0f, 2.0f, 0.0f,
       "0 64 256 320 384 448 512 576 640 704 768 832 896 960"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhraseDef d = every_sixteenth();
    d.rest_mode = c.mode;
    d.rest_start = c.start;
    d.rest_length = c.length;
    d.rest_period = c.period;
    d.ApplyRhythmSettings();
    EXPECT_EQ(Starts(d.rhythm_notes), c.expected);
  }
  // Mode 3 keeps the tail of a note cut by the rest.
  PhraseDef d = WithRhythm(1024, {Note(0, 256)});
  // The rest covers 64 to 128, so the note is split into 0 to 64 and 128 to 256.
  d.rest_mode = 3;
  d.rest_start = 1.0f;
  d.rest_length = 1.0f;
  d.ApplyRhythmSettings();
  EXPECT_EQ(Spans(d.rhythm_notes), "0+64 128+128");
  // A quarter of the length rotates by a quarter note.
  PhraseDef r = WithRhythm(1024, {Note(0, 64), Note(768, 64)});
  // 25% of 1024 is 256 ticks: 0 moves to 256, while 768 reaches 1024 and wraps to 0. The list
  // comes back sorted by start.
  r.shift_percent = 25.0f;
  r.ApplyRhythmSettings();
  EXPECT_EQ(Starts(r.rhythm_notes), "0 256");
}

TEST(PhraseDefRhythm, OutlandishSettingsStayInRange) {
  PhraseDef d = WithRhythm(1024, {Note(0, 64), Note(512, 64)});
  d.note_length_mode = 4;
  // These values don't fit in 32-bit ticks, so the conversion must limit them rather than overflow
  // into negative lengths.
  d.note_length_value = 1e30f;
  d.rest_mode = 1;
  d.rest_start = -1e30f;
  d.rest_length = 1e30f;
  d.rest_period = 1e30f;
  d.shift_percent = 1e30f;
  d.ApplyRhythmSettings();
  for (int32_t i = 0; i < d.rhythm_notes.CountEvents(); i++)
    EXPECT_GE(d.rhythm_notes.EventAt(i).length, 0);
}

TEST(PhraseDefRhythm, SetRhythmLengthRepeatsOrCuts) {
  PhraseDef d = WithRhythm(512, {Note(0, 64), Note(256, 64)});
  // Doubling the length appends the pattern again, moved by the old length of 512. The later cut
  // to 300 keeps the note at 256 since it starts before the new end.
  d.SetRhythmLength(1024);
  EXPECT_EQ(d.rhythm_notes.Length(), 1024);
  EXPECT_EQ(Starts(d.rhythm_notes), "0 256 512 768");
  d.SetRhythmLength(300);
  EXPECT_EQ(Starts(d.rhythm_notes), "0 256");
}

TEST(PhraseDefNotes, ToNoteList) {
  PhraseDef d;
  d.length = 2048;
  PhraseNoteEvent a = Note(10, 20, 64);
  a.note_index = -3;
  a.semitones = 2;
  a.octave = -1;
  a.level = 127;
  a.flags |= PhraseNoteEvent::kSelected | PhraseNoteEvent::kLocked;
  PhraseNoteEvent b = Note(40, 50, 60);
  b.note_index = 5;
  b.level = PhraseNoteEvent::kWeakAccent;
  d.notes = List(2048, {a, b});
  NoteList n = d.ToNoteList();
  ASSERT_EQ(n.CountEvents(), 2);
  EXPECT_EQ(n.length, 2048);
  const NoteEvent& x = n.EventAt(0);
  EXPECT_EQ(x.pos, 10);
  EXPECT_EQ(x.len, 20);
  EXPECT_EQ(x.note, -3);
  EXPECT_EQ(x.semi, 2);
  EXPECT_EQ(x.octave, -1);
  // Velocity is the level divided by 127, and the id is the event's index in the list.
  EXPECT_FLOAT_EQ(x.velo, 1.0f);
  EXPECT_EQ(x.id, 0);
  EXPECT_EQ(x.flags, NoteEvent::kSelected | NoteEvent::kLocked);
  const NoteEvent& y = n.EventAt(1);
  EXPECT_FLOAT_EQ(y.velo, 76.0f / 127.0f);
  EXPECT_EQ(y.id, 1);
  EXPECT_EQ(y.flags, 0);
}

TEST(PhraseDefNotes, LanesAndAutomation) {
  PhraseDef d;
  d.notes = PhraseNoteList(1024);
  for (int32_t start : {0, 256, 512}) {
    PhraseNoteEvent e = Note(start, 64);
    e.lanes = std::make_unique<AutomationLaneList>();
    e.lanes->AddLane(start == 256 ? 10 : 7)->SetPoint(0, 0.5f);
    d.notes.AppendEvent(e);
  }
  // The null entry must be gone afterwards: the call replaces the vector's contents. Passing the
  // note at 512 leaves its lane out, and the lane of controller 10 never matches 7.
  std::vector<AutomationCurve*> lanes{nullptr};
  d.CollectNoteLanes(nullptr, 7, lanes, &d.notes.EventAt(2));
  ASSERT_EQ(lanes.size(), 1u);
  EXPECT_EQ(lanes[0], d.notes.EventAt(0).lanes->LaneAt(0));
  d.CollectNoteLanes(nullptr, 7, lanes, nullptr);
  ASSERT_EQ(lanes.size(), 2u);
  // The collected lane carries the start of its note as its origin.
  EXPECT_EQ(lanes[1]->origin, 512);

  PhraseDef other;
  other.automation_lanes = std::make_unique<AutomationLaneList>();
  other.automation_lanes->AddLane(1)->SetPoint(5, 0.25f);
  AutomationLaneList* copied = d.CopyAutomationFrom(&other);
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, other.automation_lanes.get());
  ASSERT_EQ(copied->CountLanes(), 1);
  EXPECT_EQ(copied->LaneAt(0)->CountPoints(), 1);
  // A null source gives null and leaves the phrase without lanes, so earlier pointers into them
  // must not be used again.
  EXPECT_EQ(d.CopyAutomationFrom(nullptr), nullptr);
  EXPECT_EQ(d.automation_lanes, nullptr);
  d.CopyAutomationFrom(&other);
  d.ClearAutomation();
  EXPECT_EQ(d.automation_lanes, nullptr);
}

TEST(PhraseDefNotes, LevelCurves) {
  PhraseDef d;
  PhraseNoteEvent loud = Note(0, 64);
  loud.level = 127;
  PhraseNoteEvent soft = Note(0, 64);
  soft.level = 50;
  PhraseNoteEvent accent = Note(256, 64);
  accent.level = PhraseNoteEvent::kMediumAccent;
  // The softer note comes first at tick 0, so a merge that kept the first level instead of the
  // loudest would fail below.
  d.notes = List(1024, {soft, loud, accent});

  AutomationCurve* plain = d.BuildLevelCurve(false, nullptr, 3);
  EXPECT_EQ(plain->controller, AutomationCurve::kNoteLevels);
  EXPECT_EQ(plain->density, AutomationCurve::kDensityFixedEvents);
  EXPECT_EQ(plain->channel, 3);
  ASSERT_EQ(plain->CountPoints(), 3);
  EXPECT_EQ(plain->PointAt(0).object, &d.notes.EventAt(0));

  AutomationCurve* merged = d.BuildLevelCurve(true, nullptr, 4);
  EXPECT_EQ(merged, plain);  // the same curve, emptied first
  ASSERT_EQ(merged->CountPoints(), 2);
  EXPECT_FLOAT_EQ(merged->PointAt(0).value, 1.0f);
  EXPECT_FLOAT_EQ(merged->PointAt(1).value, 100.0f / 127.0f);
  // A merged point names no note, even where just one note lies at that tick.
  EXPECT_EQ(merged->PointAt(1).object, nullptr);

  d.flags |= PhraseDef::kGenerated;
  // Generated phrases get an empty curve.
  EXPECT_EQ(d.BuildLevelCurve(false, nullptr, 5)->CountPoints(), 0);
  // Never copied.
  PhraseDef copy(d);
  EXPECT_EQ(copy.level_curve, nullptr);

  PhraseNoteEvent n = Note(100, 10);
  n.level = PhraseNoteEvent::kWeakAccent;
  n.MakeLevelCurve(2);
  AutomationCurve* again = n.MakeLevelCurve(6);
  ASSERT_EQ(again->CountPoints(), 1);
  // The point lies relative to the note, at 0 and not at its start of 100. The second call
  // replaces the first point and channel.
  EXPECT_EQ(again->PointAt(0).tick, 0);
  EXPECT_FLOAT_EQ(again->PointAt(0).value, 76.0f / 127.0f);
  EXPECT_EQ(again->channel, 6);
  EXPECT_EQ(again->controller, AutomationCurve::kNoteLevels);
}
