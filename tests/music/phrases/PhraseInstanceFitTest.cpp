/*
 * Checks how a phrase chooses its transposition from its surroundings: from a target average
 * pitch, from the average of a previous phrase, or from the voices sounding at that phrase's end.
 * A stub track decides whether the phrase counts as part of a song, and a derived one also
 * supplies the harmony. Notes are placed directly in rendered_notes, so no generation has to run
 * first. The last test replaces pitches by a parameter curve read at song positions.
 */
#include <gtest/gtest.h>

#include <vector>

#include "PhraseTesting.h"
#include "music/library/chords/Chord.h"
#include "music/library/scales/Scale.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "music/phrases/processors/ProcessorParam.h"
#include "music/phrases/instances/PhraseTrack.h"

namespace {

using phrase_testing::Note;

// Reports a song of 4096 ticks, or an error when in_song is false, which is how the tests place a
// phrase outside a song.
class SongTrack : public PhraseTrack {
 public:
  int32_t GetId() const override { return 1; }
  int32_t CountPhrases() const override { return 0; }
  PhraseInstance* PhraseAt(int32_t) const override { return nullptr; }
  void RemoveInvalidPhrases() override {}
  void InvalidateAll(PhraseInstance*, bool regenerate) override { marked += regenerate ? 1 : 0; }
  status_t GetSongLength(int32_t* ticks) const override {
    *ticks = 4096;
    return in_song ? kOk : kError;
  }
  bool in_song = true;
  int marked = 0;
};

// The pitch goes into note_index as well, an int8_t, so midi must not exceed 127.
PhraseNoteEvent Absolute(int32_t start, int32_t midi) {
  PhraseNoteEvent e = Note(start, 100, midi);
  e.flags = PhraseNoteEvent::kGeneratedAbsolute;
  e.note_index = int8_t(midi);
  return e;
}

}  // namespace

// The notes 60 and 64 average 62. For target 55.4 a shift of -7 gives 55, which is 0.4 away, while
// -6 would be 0.6 away. For 62.5 the shifts 0 and 1 are equally near and 0 stays. The search
// reaches 47 semitones either way.
TEST(PhraseInstanceFit, AveragePitch) {
  Scale scale;
  scale.SetToMajor();
  scale.SetBase(0);
  Chord chord;
  chord.SetToMajor();
  struct Case {
    const char* name;
    float target;
    bool in_song;
    bool sounding;
    int32_t expected;
  } cases[] = {
      {"already on target", 62.0f, true, true, 0},
      {"a tie keeps the earlier best", 62.5f, true, true, 0},
      {"up", 65.0f, true, true, 3},
      {"down", 55.4f, true, true, -7},
      {"beyond the reach up", 200.0f, true, true, 47},
      {"beyond the reach down", -100.0f, true, true, -47},
      {"not in a song", 65.0f, false, true, 0},
      {"nothing sounds", 65.0f, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SongTrack track;
    track.in_song = c.in_song;
    PhraseInstance p;
    p.track = &track;
    // A starting amount of 9, which no case expects, shows that the old amount is replaced even
    // where nothing can be fitted: those cases end at 0.
    p.SetTranspose(9, 1);
    p.SetLength(1024);
    p.rendered_notes.SetLength(1024);
    if (c.sounding) {
      p.rendered_notes.AppendEvent(Absolute(0, 60));
      p.rendered_notes.AppendEvent(Absolute(256, 64));
    }
    p.FitTransposeToAveragePitch(c.target, &chord, &scale);
    EXPECT_EQ(p.GetTranspose(), c.expected);
    EXPECT_EQ(p.GetTransposeMode(), 1);
    EXPECT_GT(track.marked, 0);
  }
}

// The previous phrase averages 68 and this one 62, which gives 6.
TEST(PhraseInstanceFit, MatchAveragePitchOfThePreviousPhrase) {
  Scale scale;
  scale.SetToMajor();
  scale.SetBase(0);
  Chord chord;
  chord.SetToMajor();
  SongTrack track;
  PhraseInstance previous;
  previous.rendered_notes.AppendEvent(Note(0, 100, 70));
  previous.rendered_notes.AppendEvent(Note(100, 100, 66));
  PhraseInstance p;
  p.track = &track;
  p.SetTranspose(0, 1);
  p.SetLength(1024);
  p.rendered_notes.AppendEvent(Absolute(0, 60));
  p.rendered_notes.AppendEvent(Absolute(256, 64));
  p.MatchAveragePitchOf(previous, &chord, &scale);
  EXPECT_EQ(p.GetTranspose(), 6);

  // A previous phrase with nothing sounding leaves the amount alone.
  PhraseInstance silent;
  // The only note has no resolved pitch, so there is no average to match. The amount then stays at
  // 6 and is not reset to 0.
  PhraseNoteEvent unresolved = Note(0, 100);
  unresolved.note_rendered = PhraseNoteEvent::kUnresolved;
  silent.rendered_notes.AppendEvent(unresolved);
  p.MatchAveragePitchOf(silent, &chord, &scale);
  EXPECT_EQ(p.GetTranspose(), 6);
}

// Only notes of the previous phrase that last until its end at 1024 are voices to lead from, here
// 67 and 72. On the other side the notes at the first onset count, so the 30 at tick 512 plays no
// part. With three notes against two voices, the lowest is dropped.
TEST(PhraseInstanceFit, LeadVoicesFromThePreviousPhrase) {
  Scale scale;
  scale.SetToMajor();
  scale.SetBase(0);
  Chord chord;
  chord.SetToMajor();
  PhraseInstance previous;
  previous.SetLength(1024);
  previous.rendered_notes.AppendEvent(Note(0, 100, 40));  // does not reach the end
  previous.rendered_notes.AppendEvent(Note(768, 256, 67));
  previous.rendered_notes.AppendEvent(Note(768, 256, 72));
  struct Case {
    const char* name;
    std::vector<PhraseNoteEvent> notes;
    bool in_song;
    int32_t expected;
  } cases[] = {
      // 60 64 against 67 72: +7 leaves one semitone each way and a net -1;
      // +8 moves as little but nets +1, so the earlier stays.
      {"two against two", {Absolute(0, 60), Absolute(0, 64), Absolute(512, 30)}, true, 7},
      {"the lowest extra note is left out", {Absolute(0, 48), Absolute(0, 60), Absolute(0, 64)},
       true, 7},
      {"first onset when nothing starts at 0", {Absolute(100, 60), Absolute(100, 64)}, true, 7},
      {"not in a song", {Absolute(0, 60), Absolute(0, 64)}, false, 0},
      {"nothing to fit", {}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SongTrack track;
    track.in_song = c.in_song;
    PhraseInstance p;
    p.track = &track;
    p.SetTranspose(3, 1);
    p.SetLength(1024);
    for (const PhraseNoteEvent& e : c.notes) p.rendered_notes.AppendEvent(e);
    p.LeadVoicesFrom(previous, &chord, &scale);
    EXPECT_EQ(p.GetTranspose(), c.expected);
  }
}

namespace {

// C major everywhere.
class ScaleTrack : public SongTrack {
 public:
  // ApplyPitchCurve is given no chord or scale, so the harmony has to come from the track.
  bool HarmonyAt(int32_t, Chord* chord, Scale* scale) const override {
    chord->SetToMajor();
    scale->SetToMajor();
    scale->SetBase(0);
    return true;
  }
};

}  // namespace

// Curve points lie at song ticks, so with pos 1000 the note at 0 reads the point at 1000. The
// value 64.7 becomes 64, not 65, and 300 is held at 127.
TEST(PhraseInstanceFit, PitchCurve) {
  PhraseProcessor curve;
  ProcessorParam* param = curve.AddParam();
  // The parameter must not be constant, or its points would not shape the pitch.
  param->flags &= ~ProcessorParam::kConstant;
  curve.AppendParamPoint(0, 1000, 64.7f, 0);
  curve.AppendParamPoint(0, 1500, 72.2f, 0);
  curve.AppendParamPoint(0, 2000, 300.0f, 0);
  ScaleTrack track;
  PhraseInstance p;
  p.track = &track;
  p.pos = 1000;
  p.SetTranspose(5, 1);
  p.rendered_notes.SetLength(2048);
  // The notes at 500 and 510 merge into one that keeps the start 500 and has the longer length,
  // 200. The old pitches 50 to 53 do not survive.
  for (const PhraseNoteEvent& e :
       {Note(0, 100, 50), Note(500, 100, 51), Note(510, 200, 52), Note(1000, 100, 53)})
    p.rendered_notes.AppendEvent(e);
  p.ApplyPitchCurve(curve);
  struct Expected {
    int32_t start, length, pitch;
  } expected[] = {{0, 100, 64}, {500, 200, 72}, {1000, 100, 127}};
  ASSERT_EQ(p.rendered_notes.CountEvents(), 3);  // onsets 10 ticks apart are one
  for (int32_t i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    const PhraseNoteEvent& e = p.rendered_notes.EventAt(i);
    EXPECT_EQ(e.start, expected[i].start);
    EXPECT_EQ(e.length, expected[i].length);
    EXPECT_EQ(e.note_index, expected[i].pitch);
    EXPECT_EQ(e.note_rendered, expected[i].pitch);
    EXPECT_EQ(e.flags, PhraseNoteEvent::kAbsolute | PhraseNoteEvent::kGenerated);
  }
  // The curve sets final pitches, so the earlier transposition of 5 is cleared.
  EXPECT_EQ(p.GetTranspose(), 0);
}
