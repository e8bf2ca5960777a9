/*
 * Checks the short compositions that play a phrase, scale, chord, instrument or progression as a
 * preview. The tests build their input by hand, own the composition they get back and look at its
 * length, track names, phrase positions and stored notes. Stored notes can be relative to a chord
 * or scale, so Pitches renders the whole composition where the sounding keys matter.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "music/composition/PreviewCompositions.h"
#include "music/library/instruments/Instrument.h"
#include "music/library/progressions/ChordProgression.h"
#include "music/library/progressions/ChordProgressionDatabase.h"
#include "music/phrases/instances/PhraseDef.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "tests/music/composition/PlaybackFixtures.h"
#include "tests/music/library/LibraryFixture.h"

namespace {

std::vector<int32_t> Positions(Composition* c, int32_t track) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < c->TrackAt(track)->CountPhrases(); i++)
    out.push_back(c->TrackAt(track)->PhraseAt(i)->GetPos());
  return out;
}

// The reference points into the composition and is valid just as long as that composition and its
// phrase are.
const PhraseNoteList& NotesOf(Composition* c, int32_t track, int32_t phrase = 0) {
  return c->TrackAt(track)->PhraseAt(phrase)->phrase_def.notes;
}

// Keys come back in the order of the event list, unsorted, so expected values also pin down the
// order of notes struck together.
std::vector<int32_t> Pitches(Composition* c, int32_t track) {
  c->RenderMidiEvents(0, c->GetRootNode()->length, 0, true);
  std::vector<int32_t> out;
  for (const road::NoteOn& n : road::NoteOns(c->TrackAt(track)->CurrentEventList()))
    out.push_back(std::get<1>(n));
  return out;
}

// Offsets are semitones above the root, and the root is set after construction: offsets 0, 4, 7
// with base 5 give F major.
Chord ChordOf(const std::vector<int16_t>& offsets, int32_t base) {
  Chord c;
  c.ConstructWithNotes("Test", int32_t(offsets.size()), offsets.data(), 0, -1, false);
  c.base = int16_t(base);
  return c;
}

}  // namespace

// A definition of length 0 plays 1024 ticks: two copies at 0 and 1024.
TEST(PreviewCompositions, PhraseOfLengthZero) {
  LibraryFixture library;
  PhraseDef def;
  def.notes.AppendEvent(PhraseNoteEvent::MakeChordNote(0, 256, 0, 0, 0, 0));
  std::unique_ptr<Composition> c(
      MakePhrasePreview(def, 0, nullptr, nullptr, nullptr, 2, true, 1));
  ASSERT_NE(c, nullptr);
  // The definition's length of 0 is replaced before the copies are laid out, so two of them fill
  // 2048 ticks instead of none.
  EXPECT_EQ(c->GetRootNode()->length, 2048);
  EXPECT_FLOAT_EQ(c->GetRootNode()->tempo, 120.0f);
  EXPECT_EQ(std::string(c->GetRootNode()->scale.name), "tmp");
  ASSERT_EQ(c->CountTracks(), 1);
  EXPECT_EQ(std::string(c->TrackAt(0)->DisplayName().Text()), "PhPreviewTrack");
  EXPECT_TRUE(c->TrackAt(0)->UsesScaleChords());
  EXPECT_EQ(Positions(c.get(), 0), (std::vector<int32_t>{0, 1024}));
  EXPECT_EQ(c->TrackAt(0)->PhraseAt(1)->GetTranspose(), 12);
  EXPECT_EQ(c->TrackAt(0)->PhraseAt(1)->GetTransposeMode(), 3);
}

// C major: seven up, the octave, seven down, 128 ticks each, at the scale's
// own pitches from middle C.
TEST(PreviewCompositions, Scale) {
  LibraryFixture library;
  const Scale major = MakeScale("Major", 0);
  std::unique_ptr<Composition> c(MakeScalePreview(major, nullptr));
  // Seven notes up, the octave and seven down make 15 notes of 128 ticks.
  EXPECT_EQ(c->GetRootNode()->length, 1920);
  const PhraseNoteList& notes = NotesOf(c.get(), 0);
  ASSERT_EQ(notes.CountEvents(), 15);
  for (int32_t i = 0; i < 15; i++) {
    EXPECT_EQ(notes.EventAt(i).start, i * 128) << i;
    EXPECT_EQ(notes.EventAt(i).flags, 0x18u) << i;
    // The base stays at middle C in each note and note_index carries the distance in semitones.
    // The top note has index 12 and sounds as 72, the one after it index 11 and sounds as 71.
    EXPECT_EQ(notes.EventAt(i).semitones, 60) << i;
  }
  EXPECT_EQ(notes.EventAt(7).note_index, 12);
  EXPECT_EQ(notes.EventAt(8).note_index, 11);
  EXPECT_EQ(Pitches(c.get(), 0), (std::vector<int32_t>{60, 62, 64, 65, 67, 69, 71, 72, 71, 69,
                                                       67, 65, 64, 62, 60}));
}

TEST(PreviewCompositions, ChordPatterns) {
  LibraryFixture library;
  const Chord seventh = ChordOf({0, 4, 7, 10}, 0);
  // Pattern 0 strikes the four notes together. Patterns 1 and 2 enter 16 and 128 ticks apart and
  // shorten each note so that all end together, at 1024 and 2048: in pattern 1 the second note has
  // 16 + 1008. Pattern 3 first plays four notes that all end at 512, then the four again from 512
  // on, 16 ticks apart, each lasting 768.
  struct Case {
    int32_t pattern;
    std::vector<int32_t> starts, lengths;
  } cases[] = {
      {0, {0, 0, 0, 0}, {896, 896, 896, 896}},
      {1, {0, 16, 32, 48}, {1024, 1008, 992, 976}},
      {2, {0, 128, 256, 384}, {2048, 1920, 1792, 1664}},
      {3, {0, 128, 256, 384, 512, 528, 544, 560}, {512, 384, 256, 128, 768, 768, 768, 768}},
  };
  for (const Case& k : cases) {
    std::unique_ptr<Composition> c(MakeChordPatternPreview(seventh, nullptr, k.pattern));
    // The length is the same for each pattern, even where the notes end earlier.
    EXPECT_EQ(c->GetRootNode()->length, 2048);
    EXPECT_EQ(c->GetRootNode()->chord.octave, 5);
    const PhraseNoteList& notes = NotesOf(c.get(), 0);
    std::vector<int32_t> starts, lengths;
    for (int32_t i = 0; i < notes.CountEvents(); i++) {
      starts.push_back(notes.EventAt(i).start);
      lengths.push_back(notes.EventAt(i).length);
    }
    EXPECT_EQ(starts, k.starts) << k.pattern;
    EXPECT_EQ(lengths, k.lengths) << k.pattern;
  }
  std::unique_ptr<Composition> chord(MakeChordPreview(seventh, nullptr));
  EXPECT_EQ(chord->GetRootNode()->length, 1024);
  EXPECT_EQ(NotesOf(chord.get(), 0).CountEvents(), 4);
  EXPECT_EQ(std::string(chord->TrackAt(0)->DisplayName().Text()), "ChdPreviewTrack");
}

// The first function bit in the order harmony, percussion, arpeggio, bass,
// effect chooses the notes; anything else plays the solo line.
TEST(PreviewCompositions, InstrumentFunctions) {
  LibraryFixture library;
  // Two rows set a second bit to test the precedence: harmony with bass gives the six harmony
  // notes, not the four of the bass, and arpeggio with bass gives sixteen. The solo bit and no bit
  // at all lead to the same three notes.
  struct Case {
    int32_t function;
    int32_t count;
    uint32_t flags;
  } cases[] = {
      {Instrument::kFunctionHarmony | Instrument::kFunctionBass, 6, 0x111},
      {Instrument::kFunctionPercussion, 7, 0x111},
      {Instrument::kFunctionArpeggiated | Instrument::kFunctionBass, 16, 0x11},
      {Instrument::kFunctionBass, 4, 0x190},
      {Instrument::kFunctionSoundFx, 1, 0x111},
      {Instrument::kFunctionSolo, 3, 0x111},
      {0, 3, 0x111},
  };
  for (const Case& k : cases) {
    Instrument preset;
    preset.function = k.function;
    std::unique_ptr<Composition> c(MakeInstrumentPreview(&preset, nullptr));
    EXPECT_EQ(c->GetRootNode()->length, 1280);
    const PhraseNoteList& notes = NotesOf(c.get(), 0);
    ASSERT_EQ(notes.CountEvents(), k.count) << k.function;
    EXPECT_EQ(notes.EventAt(0).flags, k.flags) << k.function;
  }
  // A null preset is accepted: the composition and its named track exist, but the phrase has no
  // notes.
  std::unique_ptr<Composition> none(MakeInstrumentPreview(nullptr, nullptr));
  EXPECT_EQ(NotesOf(none.get(), 0).CountEvents(), 0);
  EXPECT_EQ(std::string(none->TrackAt(0)->DisplayName().Text()), "InstPreviewTrack");
}

// C, F and G with a bass from key 36: chord nodes of 512 ticks; the chords
// sound at their own pitches, the bass on each root above the key.
TEST(PreviewCompositions, ProgressionWithBass) {
  LibraryFixture library;
  ChordProgression progression;
  for (int32_t base : {0, 5, 7}) {
    const Chord chord = ChordOf({0, 4, 7}, base);
    // Index -1 appends, so the chords stay in the order C, F, G.
    progression.InsertChord(&chord, -1);
  }
  std::unique_ptr<Composition> c(
      MakeProgressionPreview(progression, nullptr, nullptr, nullptr, 2, 36, false, false, nullptr));
  EXPECT_EQ(c->GetRootNode()->length, 1536);
  ASSERT_EQ(c->CountTracks(), 2);
  EXPECT_EQ(std::string(c->TrackAt(1)->DisplayName().Text()), "BassPreview");
  EXPECT_EQ(Positions(c.get(), 0), (std::vector<int32_t>{0, 512, 1024}));
  // The bass adds each chord's base to the key: 36 + 0, 36 + 5 and 36 + 7.
  EXPECT_EQ(Pitches(c.get(), 1), (std::vector<int32_t>{36, 41, 43}));
  // Each chord lists its root first. In F and G the two upper notes sound an octave lower, 57 and
  // 60 instead of 69 and 72, which keeps them near the C chord.
  EXPECT_EQ(Pitches(c.get(), 0), (std::vector<int32_t>{60, 64, 67, 65, 57, 60, 67, 59, 62}));
}

// A library progression of roman numerals plays in the scale its name
// names; one the library does not hold gives nothing.
TEST(PreviewCompositions, LibraryProgression) {
  LibraryFixture library;
  ChordProgressionDatabase progressions;
  // The preview function is given no database, so the global pointer is turned to the local one.
  // It has to be put back afterwards, because the local database ends with the test.
  ChordProgressionDatabase* saved = GlobalChordProgressionDatabase;
  GlobalChordProgressionDatabase = &progressions;
  auto* stored = new ChordProgression();
  // The word in brackets goes with the group "Minor" used below; the root's scale is expected to
  // be Harmonic Minor and not plain Minor.
  stored->SetName("Sad (harmonic)");
  for (int16_t degree : {0, 4}) {
    Chord chord = ChordOf({0, 3, 7}, degree);
    // Marks the base as a scale degree counted from zero, so 4 is the fifth step of the scale and
    // not four semitones.
    chord.relative = true;
    stored->InsertChord(&chord, -1);
  }
  progressions.AddProgression(stored, "Minor");
  std::unique_ptr<Composition> c(MakeLibraryProgressionPreview(*stored, nullptr, false));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(std::string(c->GetRootNode()->scale.name), "Harmonic Minor");
  EXPECT_EQ(c->GetRootNode()->length, 1024);
  EXPECT_EQ(Positions(c.get(), 0), (std::vector<int32_t>{0, 512}));
  ChordProgression other;
  other.SetName("Not stored");
  EXPECT_EQ(MakeLibraryProgressionPreview(other, nullptr, false), nullptr);
  GlobalChordProgressionDatabase = saved;
}

// The relative preview: part, line and chord node under the root, the
// instance twice, and the progression's own track.
TEST(PreviewCompositions, RelativePhrase) {
  LibraryFixture library;
  PhraseInstance phrase;
  phrase.phrase_def.notes.AppendEvent(PhraseNoteEvent::MakeChordNote(0, 256, 0, 0, 0, 0));
  phrase.SetLength(1024);
  ChordProgression progression;
  for (int32_t base : {0, 7}) {
    const Chord chord = ChordOf({0, 4, 7}, base);
    progression.InsertChord(&chord, -1);
  }
  // The phrase of 1024 ticks is laid down twice, which gives the total of 2048, and the
  // progression passed in adds the second track.
  std::unique_ptr<Composition> c(MakeRelativePhrasePreview(
      phrase, 90, nullptr, nullptr, nullptr, 2, false, &progression, true, false, nullptr));
  EXPECT_EQ(c->GetRootNode()->length, 2048);
  EXPECT_FLOAT_EQ(c->GetRootNode()->tempo, 90.0f);
  ASSERT_EQ(c->GetRootNode()->CountChildren(), 1);
  // The path goes from the root through the part to the line; the line's two children are the
  // nodes for the two chords.
  const CompositionNode* line = c->GetRootNode()->ChildAt(0)->ChildAt(0);
  EXPECT_STREQ(line->name, "Line");
  EXPECT_EQ(line->CountChildren(), 2);
  ASSERT_EQ(c->CountTracks(), 2);
  EXPECT_EQ(std::string(c->TrackAt(0)->DisplayName().Text()), "PhIRPreviewTrack");
  EXPECT_EQ(std::string(c->TrackAt(1)->DisplayName().Text()), "ProgPreviewTrack");
  EXPECT_EQ(Positions(c.get(), 0), (std::vector<int32_t>{0, 1024}));
}
