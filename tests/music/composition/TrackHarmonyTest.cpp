/*
 * Checks how a track turns a phrase's notes into chords on the composition's line, and how notes
 * change from fixed pitches to chord steps without sounding different. The fixture lays out four
 * 3/4 bars of 768 ticks, 256 to a beat, starting on C major. The tests convert a phrase, then look
 * at the line's chord nodes or resolve the notes again with ResolveNotePitch. The phrase analyzer
 * is shared by all tracks, so a test that installs one must leave none behind.
 */
#include <gtest/gtest.h>

#include <vector>

#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/library/chords/ChordList.h"
#include "music/phrases/harmony/PitchResolution.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "tests/music/composition/FileFixture.h"
#include "tests/music/library/LibraryFixture.h"

namespace {

// Keeps the arguments of the last TwoChords call. The beat starts at -1, so reading 0 afterwards
// shows that the analyzer really ran.
struct Seen {
  int32_t beat = -1;
  TimeSignature signature{0, 0};
} g_seen;

// Gives a fixed answer whatever the phrase holds: a major chord on 0, then one on 7, each a 3/4
// bar long. Positions count from the start of the phrase, not of the line.
bool TwoChords(PhraseInstance* /*phrase*/, const TimeSignature& signature, int32_t beat,
               const void* /*options*/, bool /*flag*/, ChordList& chords) {
  g_seen.beat = beat;
  g_seen.signature = signature;
  for (int16_t base : {0, 7}) {
    auto* chord = new Chord();
    chord->SetToMajor();
    chord->SetBase(base);
    chord->position = base == 0 ? 0 : 768;
    chord->length = 768;
    chords.AddItem(chord);
  }
  return true;
}

class TrackHarmony : public FileTest {
 protected:
  TrackHarmony() {
    c.GetRootNode()->time_signature = TimeSignature{3, 4};
    c.GetRootNode()->scale.SetToMajor();
    CompositionNode* line = tree::OneLine(c, {3072});
    tree::SetChord(line->ChildAt(0), "Major", 0, {0, 4, 7});
    c.UpdateLayout();
    t = c.AddInstrumentTrack(nullptr, false);
  }
  void TearDown() override {
    // The analyzer is static and outlives the fixture. Without this reset TwoChords could still
    // answer in the chord library test, which needs none installed.
    Track::SetPhraseHarmonyAnalyzer(nullptr);
    FileTest::TearDown();
  }
  Composition c;
  Track* t = nullptr;
};

}  // namespace

TEST_F(TrackHarmony, ChordsFromPhraseInThreeFour) {
  // The phrase covers bars two and three, 768 to 2304. Chords reported at 0 and 768 therefore land
  // at 768 and 1536, and the line ends up with four nodes: the bar before, the two new chords and
  // the bar after.
  PhraseInstance* p = Place(t, 768, 1536, 64);
  ASSERT_NE(p, nullptr);
  Track::SetPhraseHarmonyAnalyzer(TwoChords);
  ASSERT_TRUE(t->ChordsFromPhrase(1, p, false, nullptr));
  EXPECT_EQ(g_seen.beat, 0);
  EXPECT_EQ(g_seen.signature.beats, 3);
  CompositionNode* line = c.GetRootNode()->ChildAt(0)->ChildAt(0);
  ASSERT_EQ(line->CountChildren(), 4);
  EXPECT_EQ(line->ChildAt(1)->position, 768);
  EXPECT_EQ(line->ChildAt(1)->chord.base, 0);
  EXPECT_EQ(line->ChildAt(2)->position, 1536);
  EXPECT_EQ(line->ChildAt(2)->chord.base, 7);
  // The phrase stayed and its notes are chord notes now.
  ASSERT_EQ(t->CountPhrases(), 1);
  EXPECT_EQ(p->designation_mode, 1);
  EXPECT_TRUE(p->phrase_def.notes.EventAt(0).flags & PhraseNoteEvent::kImported);
}

TEST_F(TrackHarmony, RedesignateKeepsThePitches) {
  PhraseInstance* p = Place(t, 0, 1024, 64);
  ASSERT_NE(p, nullptr);
  t->Redesignate(kDesignateChordSteps, p);
  CompositionNode* node = c.GetRootNode()->ChildAt(0)->ChildAt(0)->ChildAt(0);
  for (int32_t i = 0; i < p->phrase_def.notes.CountEvents(); i++) {
    PhraseNoteEvent& e = p->phrase_def.notes.EventAt(i);
    // The pitch is checked twice, as stored in note_rendered and as worked out afresh from the
    // chord step and the node's chord.
    EXPECT_EQ(e.note_rendered, 64);
    EXPECT_FALSE(e.flags & PhraseNoteEvent::kAbsolute);
    Chord chord = node->chord;
    Scale scale;
    scale.SetToMajor();
    EXPECT_EQ(ResolveNotePitch(e, &chord, &scale, false, true, 2, 0, true), 64);
  }
  EXPECT_EQ(p->transpose, 0);
}

// Without an installed analysis the phrase's own notes are matched against
// the chord database given as options, or the chord library.
TEST_F(TrackHarmony, ChordsFromPhraseWithTheChordLibrary) {
  LibraryFixture library;
  auto* p = new PhraseInstance;
  p->SetLength(1536);
  // Bar one (three beats) spells F major, bar two G major.
  for (int key : {65, 69, 72})
    p->phrase_def.notes.AppendEvent(PhraseNoteEvent::MakeAbsolute(0, 768, key, 100));
  for (int key : {67, 71, 74})
    p->phrase_def.notes.AppendEvent(PhraseNoteEvent::MakeAbsolute(768, 768, key, 100));
  ASSERT_TRUE(t->PreparePhrase(p, 768));
  // Keys 65, 69 and 72 are 5, 9 and 0 modulo 12, the major triad on 5; 67, 71 and 74 give the one
  // on 7. The checks take the base modulo 12, so its octave is left open.
  ASSERT_TRUE(t->ChordsFromPhrase(0, p, true, nullptr));
  CompositionNode* line = c.GetRootNode()->ChildAt(0)->ChildAt(0);
  ASSERT_EQ(line->CountChildren(), 4);
  EXPECT_EQ(line->ChildAt(1)->position, 768);
  EXPECT_STREQ(line->ChildAt(1)->chord.name, "Major");
  EXPECT_EQ(line->ChildAt(1)->chord.base % 12, 5);
  EXPECT_EQ(line->ChildAt(2)->position, 1536);
  EXPECT_EQ(line->ChildAt(2)->chord.base % 12, 7);
  EXPECT_EQ(p->designation_mode, 0);

  // A database of its own as options is the one matched against.
  ChordDatabase fifths;
  Chord fifth;
  const int16_t notes[] = {0, 7};
  fifth.ConstructWithNotes("5th", 2, notes, 0, -1, false);
  fifths.AddChord(new Chord(fifth), nullptr, true);
  auto* q = new PhraseInstance;
  q->SetLength(768);
  for (int key : {62, 69}) q->phrase_def.notes.AppendEvent(PhraseNoteEvent::MakeAbsolute(0, 768, key, 100));
  ASSERT_TRUE(t->PreparePhrase(q, 2304));
  // Keys 62 and 69 lie 7 apart, which fits the {0, 7} of the one chord added to this database,
  // with 62 % 12 = 2 as its base.
  ASSERT_TRUE(t->ChordsFromPhrase(0, q, true, &fifths));
  CompositionNode* at = c.NodeAtClamped(2304, -1);
  ASSERT_NE(at, nullptr);
  EXPECT_STREQ(at->chord.name, "5th");
  EXPECT_EQ(at->chord.base % 12, 2);
}

TEST(RedesignatePhrase, ChordRelativeAgainstItsOwnHarmony) {
  LibraryFixture library;
  PhraseDef source;
  source.length = 2048;
  source.notes.SetLength(2048);
  // A minor, then G major: chord tones designated against those chords.
  for (int key : {57, 60, 64}) source.notes.AppendEvent(PhraseNoteEvent::MakeAbsolute(0, 1024, key, 100));
  for (int key : {55, 59, 62}) source.notes.AppendEvent(PhraseNoteEvent::MakeAbsolute(1024, 1024, key, 100));
  PhraseDef result;
  // No track or line takes part, so the chords have to be found from the notes themselves.
  Composition::RedesignatePhrase(&source, &result, true);
  ASSERT_EQ(result.notes.CountEvents(), 6);
  EXPECT_EQ(result.length, 2048);
  for (int32_t i = 0; i < 6; i++) {
    const PhraseNoteEvent& e = result.notes.EventAt(i);
    EXPECT_FALSE(e.flags & PhraseNoteEvent::kAbsolute) << i;
    EXPECT_TRUE(e.flags & PhraseNoteEvent::kImported) << i;
  }
  // Resolved against the chords found, the notes sound as before.
  Scale scale;
  scale.SetToMajor();
  Chord a_minor = MakeChord({0, 3, 7}, 9);
  Chord g_major = MakeChord({0, 4, 7}, 7);
  const int16_t expected[] = {57, 60, 64, 55, 59, 62};
  for (int32_t i = 0; i < 6; i++) {
    PhraseNoteEvent e = result.notes.EventAt(i);
    // Events 0 to 2 belong to the first 1024 ticks, 3 to 5 to the second. 55, 59 and 62 are 48
    // plus 7, 11 and 14, which is base 7 with steps 0, 4 and 7.
    Chord& chord = i < 3 ? a_minor : g_major;
    EXPECT_EQ(ResolveNotePitch(e, &chord, &scale, false, true, 2, 0, true), expected[i]) << i;
  }
  // Missing or empty definitions change nothing.
  PhraseDef untouched;
  // The length 7 is a marker that would show if one of the next two calls wrote a result.
  untouched.length = 7;
  PhraseDef empty;
  Composition::RedesignatePhrase(&empty, &untouched, true);
  Composition::RedesignatePhrase(nullptr, &untouched, true);
  Composition::RedesignatePhrase(&source, nullptr, true);
  EXPECT_EQ(untouched.length, 7);
}

TEST_F(TrackHarmony, SetChordKeepingPitches) {
  PhraseInstance* p = Place(t, 0, 1024, 64);
  ASSERT_NE(p, nullptr);
  t->Redesignate(kDesignateChordSteps, p);  // E as a step of C major's triad
  CompositionNode* node = c.GetRootNode()->ChildAt(0)->ChildAt(0)->ChildAt(0);
  Chord a_minor = MakeChord({0, 3, 7}, 9);
  // E is the third of C major (0 + 4) but the fifth of A minor (9 + 7 = 16, or 4 modulo 12).
  // Keeping 64 therefore means moving the notes to another chord step, not just swapping the
  // chord.
  EXPECT_EQ(node->SetChordKeepingPitches(a_minor), 1);
  EXPECT_EQ(node->chord.base, 9);
  EXPECT_TRUE(t->IsDirty());
  Scale scale;
  scale.SetToMajor();
  for (int32_t i = 0; i < p->phrase_def.notes.CountEvents(); i++) {
    PhraseNoteEvent e = p->phrase_def.notes.EventAt(i);
    EXPECT_FALSE(e.flags & PhraseNoteEvent::kAbsolute) << i;
    EXPECT_EQ(ResolveNotePitch(e, &a_minor, &scale, false, true, 2, 0, true), 64) << i;
  }
}
