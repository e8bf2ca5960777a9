#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "PhraseTesting.h"
#include "music/library/chords/Chord.h"
#include "music/library/scales/Scale.h"
#include "music/notes/automation/MVMIDIEventList.h"
#include "music/phrases/harmony/HarmonyContext.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/instances/PhraseTrack.h"
#include "music/phrases/processors/GeneratorFunctions.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {

using phrase_testing::Note;
using phrase_testing::Spans;

// The kind is all that varies here; it decides whether a phrase's generator gives way to "Dummy".
class KindTrack : public PhraseTrack {
 public:
  int32_t GetId() const override { return 1; }
  int32_t CountPhrases() const override { return 0; }
  PhraseInstance* PhraseAt(int32_t) const override { return nullptr; }
  void RemoveInvalidPhrases() override {}
  void InvalidateAll(PhraseInstance*, bool) override {}
  int32_t GetTrackKind() const override { return kind; }
  int32_t kind = 0;
};

// Two sixteenths in a half note.
void MakeRhythm(PhraseProcessor*, PhraseInstance* p, HarmonyContext*) {
  // The list length of 512 matters as much as the notes, since it is the period at which the
  // rhythm repeats.
  p->phrase_def.rhythm_notes = PhraseNoteList(512);
  p->phrase_def.rhythm_notes.AppendEvent(Note(0, 64));
  p->phrase_def.rhythm_notes.AppendEvent(Note(256, 64));
}

// The rhythm at pitch 70.
void PitchedRhythm(PhraseProcessor*, PhraseInstance* p, HarmonyContext*) {
  p->phrase_def.notes = p->phrase_def.rhythm_notes;
  for (int32_t i = 0; i < p->phrase_def.notes.CountEvents(); i++)
    p->phrase_def.notes.EventAt(i).note_index = 70;
}

// Stands in for the registered "Dummy": the rhythm at pitch 60.
void StandInDummy(PhraseProcessor*, PhraseInstance* p, HarmonyContext*) {
  p->phrase_def.notes = p->phrase_def.rhythm_notes;
  for (int32_t i = 0; i < p->phrase_def.notes.CountEvents(); i++)
    p->phrase_def.notes.EventAt(i).note_index = 60;
}

// The rhythm processor has to run before the generator, because PitchedRhythm only copies
// rhythm_notes. Without the regeneration flag neither would run. The generator's name is a
// parameter because the choice on percussion tracks goes by it.
void Prepare(PhraseInstance& p, const char* generator) {
  p.SetLength(1024);
  p.phrase_def.flags = PhraseDef::kGenerated | PhraseDef::kNeedsRegeneration;
  p.phrase_def.rhythm_processor = std::make_unique<PhraseProcessor>();
  p.phrase_def.rhythm_processor->run = MakeRhythm;
  p.phrase_def.generator = std::make_unique<PhraseProcessor>();
  p.phrase_def.generator->name = generator;
  p.phrase_def.generator->run = PitchedRhythm;
}

}  // namespace

// The 512-tick rhythm fits twice into 1024, which makes four notes. In length mode 2 the value 0
// halves the 64 ticks to 32; RenderRhythm below uses value 2, which doubles them to 128.
TEST(PhraseInstanceRhythm, GenerationAppliesSettingsAndRepeatsTheRhythm) {
  PhraseInstance p;
  Prepare(p, "Simple Divisions");
  p.phrase_def.note_length_mode = 2;
  p.phrase_def.note_length_value = 0.0f;
  p.Generate(nullptr);
  EXPECT_EQ(Spans(p.rendered_notes), "0+32 256+32 512+32 768+32");
  EXPECT_EQ(p.rendered_notes.EventAt(0).note_index, 70);
}

// On a percussion track an ordinary generator is replaced by "Dummy", recognized by pitch 60,
// while "Percussion Generator" and "Phrase Container" keep their own run function. The last case
// shows that on another kind of track the same ordinary generator stays.
TEST(PhraseInstanceRhythm, PercussionTracksPlayTheRhythmThroughDummy) {
  // Only the run function: descriptions of "Dummy" read from records stay
  // the other tests'.
  RegisterGeneratorFunctions("Dummy", nullptr, StandInDummy);
  struct Case {
    const char* generator;
    int32_t track_kind;
    int32_t pitch;
  } cases[] = {
      {"Simple Divisions", PhraseTrack::kPercussionKind, 60},
      {"Percussion Generator", PhraseTrack::kPercussionKind, 70},
      {"Phrase Container", PhraseTrack::kPercussionKind, 70},
      {"Simple Divisions", 0, 70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.generator) + " on kind " + std::to_string(c.track_kind));
    KindTrack track;
    track.kind = c.track_kind;
    PhraseInstance p;
    p.track = &track;
    Prepare(p, c.generator);
    p.Generate(nullptr);
    ASSERT_EQ(p.rendered_notes.CountEvents(), 4);
    for (int32_t i = 0; i < 4; i++) EXPECT_EQ(p.rendered_notes.EventAt(i).note_index, c.pitch);
    // Generate has cleared the request, so it is set again to make GenerateEdited generate too and
    // face the same choice.
    p.phrase_def.flags |= PhraseDef::kNeedsRegeneration;
    p.GenerateEdited(nullptr);
    ASSERT_GT(p.edited_notes.CountEvents(), 0);
    EXPECT_EQ(p.edited_notes.EventAt(0).note_index, c.pitch);
  }
}

// A phrase without a rhythm processor is left with no notes. The remaining steps must keep their
// order: the own notes are checked to be empty after rendering into the copy, and only then
// filled.
TEST(PhraseInstanceRhythm, RenderRhythm) {
  PhraseInstance bare;
  bare.RenderRhythm(nullptr, nullptr, true);
  EXPECT_TRUE(bare.phrase_def.notes.IsEmpty());

  PhraseInstance p;
  Prepare(p, "Simple Divisions");
  // One beat is 256 ticks, so just the note at 0 is taken from the rhythm, and its repetition
  // supplies the one at 256.
  p.phrase_def.rhythm_processor->fixed_beats = 1;
  p.phrase_def.note_length_mode = 2;
  p.phrase_def.note_length_value = 2.0f;
  // Into a copy: the settings go there, the own notes stay.
  PhraseDef target;
  p.RenderRhythm(nullptr, &target, true);
  EXPECT_EQ(Spans(target.notes), "0+128 256+128");
  EXPECT_NE(target.generator, nullptr);
  EXPECT_TRUE(p.phrase_def.notes.IsEmpty());
  // Into the own definition, without the settings: the first beat repeated.
  p.RenderRhythm(nullptr, nullptr, false);
  EXPECT_EQ(Spans(p.phrase_def.notes), "0+64 256+64");
}

namespace {

// Writes anything that is not a note-on as "off", so it suits lists that hold only notes.
std::string EventText(MVMIDIEventList& list) {
  std::string out;
  for (int32_t i = 0; i < list.CountEvents(); i++) {
    const MIDIEvent* e = list.EventAt(i);
    out += std::to_string(e->tick) + (e->type == MIDIEvent::kNoteOn ? " on " : " off ") +
           std::to_string(e->data0) + " " + std::to_string(e->data1) + "\n";
  }
  return out;
}

// With the chord flag, note_index is a place in the chord's list of tones, not a pitch; the pitch
// depends on the chord it is resolved against.
PhraseNoteEvent ChordTone(int32_t start, int32_t index) {
  PhraseNoteEvent e = Note(start, 256);
  e.flags = PhraseNoteEvent::kChordNote;
  e.note_index = int8_t(index);
  return e;
}

}  // namespace

// A static phrase of chord tones and a "Dummy" phrase on a rhythm, each
// generated, resolved bar by bar in C major over the chords C | F, and
// emitted.
TEST(PhraseInstanceRhythm, EndToEndOverTwoChords) {
  Scale scale;
  scale.SetToMajor();
  scale.SetBase(0);
  Chord c_major, f_major;
  // Semitones above the root C. The last tone of F is 12, an octave up, which is why index 2 comes
  // out as 72 in the second bar.
  const int16_t c_tones[] = {0, 4, 7};
  const int16_t f_tones[] = {5, 9, 12};
  c_major.ConstructWithNotes("C", 3, c_tones, 0, -1, false);
  f_major.ConstructWithNotes("F", 3, f_tones, 0, -1, false);
  // Start and length are relative to the phrase: the dummy phrase at song position 2048 uses the
  // same two ranges. Levels come last and set the expression from which emitting takes its
  // velocity, 100 here.
  auto resolve = [&](PhraseInstance& p) {
    p.ResolvePitches(0, 1024, &c_major, &scale, true, false, false);
    p.ResolvePitches(1024, 1024, &f_major, &scale, true, false, false);
    p.ApplyNoteLevels(false);
  };

  PhraseInstance plain;
  plain.SetLength(2048);
  plain.phrase_def.notes = PhraseNoteList(2048);
  // The indices run 0, 1, 2, 0 at ticks 0, 512, 1024 and 1536. The first two fall on C and give 60
  // and 64, the others on F and give 72 and 65.
  for (int32_t i = 0; i < 4; i++) plain.phrase_def.notes.AppendEvent(ChordTone(i * 512, i % 3));
  plain.Generate(nullptr);
  resolve(plain);
  MVMIDIEventList a;
  plain.EmitMidiEvents(0, 2048, &a);
  EXPECT_EQ(EventText(a),
            "0 on 60 100\n256 off 60 100\n512 on 64 100\n768 off 64 100\n"
            "1024 on 72 100\n1280 off 72 100\n1536 on 65 100\n1792 off 65 100\n");

  PhraseInstance dummy;
  dummy.SetLength(2048);
  dummy.pos = 2048;
  dummy.phrase_def.flags = PhraseDef::kGenerated | PhraseDef::kNeedsRegeneration;
  dummy.phrase_def.rhythm_processor = std::make_unique<PhraseProcessor>();
  dummy.phrase_def.rhythm_processor->run = MakeRhythm;
  dummy.phrase_def.generator = std::make_unique<PhraseProcessor>();
  dummy.phrase_def.generator->name = "Dummy";
  // Set directly, so this test does not depend on another one having registered "Dummy" first.
  dummy.phrase_def.generator->run = StandInDummy;
  dummy.Generate(nullptr);
  for (int32_t i = 0; i < dummy.rendered_notes.CountEvents(); i++) {
    PhraseNoteEvent& e = dummy.rendered_notes.EventAt(i);
    // Marks note_index as a finished pitch, so 60 stays 60 in the F bar too, unlike the chord
    // tones above.
    e.flags = PhraseNoteEvent::kGeneratedAbsolute;
  }
  resolve(dummy);
  MVMIDIEventList b;
  // The window is in song ticks and begins at the phrase's position. The 512-tick rhythm repeats
  // four times in 2048, giving eight notes 256 ticks apart.
  dummy.EmitMidiEvents(2048, 4096, &b);
  EXPECT_EQ(EventText(b),
            "2048 on 60 100\n2112 off 60 100\n2304 on 60 100\n2368 off 60 100\n"
            "2560 on 60 100\n2624 off 60 100\n2816 on 60 100\n2880 off 60 100\n"
            "3072 on 60 100\n3136 off 60 100\n3328 on 60 100\n3392 off 60 100\n"
            "3584 on 60 100\n3648 off 60 100\n3840 on 60 100\n3904 off 60 100\n");
}
