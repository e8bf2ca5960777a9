#include <gtest/gtest.h>

#include <memory>

#include "PhraseTesting.h"
#include "music/phrases/GeneratorFunctions.h"
#include "music/phrases/HarmonyContext.h"
#include "music/phrases/PhraseInstance.h"
#include "music/phrases/PhraseProcessor.h"
#include "music/phrases/PhraseTrack.h"

namespace {

using phrase_testing::Note;
using phrase_testing::Spans;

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

void DescribeStandInDummy(PhraseProcessor* processor) {
  processor->name = "Dummy";
  processor->run = StandInDummy;
}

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

TEST(PhraseInstanceRhythm, GenerationAppliesSettingsAndRepeatsTheRhythm) {
  PhraseInstance p;
  Prepare(p, "Simple Divisions");
  p.phrase_def.note_length_mode = 2;
  p.phrase_def.note_length_value = 0.0f;
  p.Generate(nullptr);
  EXPECT_EQ(Spans(p.rendered_notes), "0+32 256+32 512+32 768+32");
  EXPECT_EQ(p.rendered_notes.EventAt(0).note_index, 70);
}

TEST(PhraseInstanceRhythm, PercussionTracksPlayTheRhythmThroughDummy) {
  RegisterGeneratorFunctions("Dummy", DescribeStandInDummy, nullptr);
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
    p.phrase_def.flags |= PhraseDef::kNeedsRegeneration;
    p.GenerateEdited(nullptr);
    ASSERT_GT(p.edited_notes.CountEvents(), 0);
    EXPECT_EQ(p.edited_notes.EventAt(0).note_index, c.pitch);
  }
}

TEST(PhraseInstanceRhythm, RenderRhythm) {
  PhraseInstance bare;
  bare.RenderRhythm(nullptr, nullptr, true);
  EXPECT_TRUE(bare.phrase_def.notes.IsEmpty());

  PhraseInstance p;
  Prepare(p, "Simple Divisions");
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
