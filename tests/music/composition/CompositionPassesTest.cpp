#include <gtest/gtest.h>

#include <cstring>

#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/phrases/PhraseInstance.h"
#include "music/phrases/PhraseProcessor.h"
#include "music/phrases/ProcessorParam.h"
#include "tests/music/composition/CompositionFixture.h"
#include "tests/music/library/LibraryFixture.h"

namespace {

float EnvelopeValue(PhraseProcessor* envelope) {
  return envelope->GetParamValue(0, 0);
}

}  // namespace

TEST(CompositionPasses, EnvelopeModeCopiesTheGlobalEnvelope) {
  Composition c;
  Track* plain = c.AddInstrumentTrack(nullptr, false);
  Track* owner = c.AddInstrumentTrack(nullptr, false);
  owner->SetHasOwnEnvelope(true);
  owner->PhraseEnvelope()->ParamAt(0)->curve.SetPoint(0, 40.0f);
  c.GlobalPhraseEnvelope()->ParamAt(0)->curve.SetPoint(0, 72.0f);

  // Another mode only stores itself.
  c.SetEnvelopeMode(2);
  EXPECT_EQ(c.phrase_envelope_mode, 2);
  EXPECT_EQ(plain->phraseEnvelope, nullptr);

  c.SetEnvelopeMode(Composition::kEnvelopeModeTracks);
  EXPECT_EQ(c.phrase_envelope_mode, 1);
  ASSERT_NE(plain->phraseEnvelope, nullptr);
  EXPECT_FLOAT_EQ(EnvelopeValue(plain->phraseEnvelope.get()), 72.0f);
  EXPECT_FLOAT_EQ(EnvelopeValue(owner->phraseEnvelope.get()), 40.0f);
  // A copy: later points of the global curve leave it alone.
  c.GlobalPhraseEnvelope()->ParamAt(0)->curve.SetPoint(0, 50.0f);
  EXPECT_FLOAT_EQ(EnvelopeValue(plain->phraseEnvelope.get()), 72.0f);
}

TEST(CompositionPasses, ChordFromTheKeysDown) {
  LibraryFixture library;
  Composition c;
  Chord chord;
  chord.SetToMajor();
  ASSERT_TRUE(chord.IsValid());
  // No key set: the chord is only emptied.
  c.DetectChordFromKeys(chord);
  EXPECT_EQ(chord.note_count, 0);
  EXPECT_FALSE(chord.valid);

  c.key_set.assign(Composition::kKeySetSize, 0);
  for (int key : {57, 60, 64}) c.key_set[size_t(key)] = 1;  // A C E
  c.DetectChordFromKeys(chord);
  EXPECT_STREQ(chord.name, "Minor");
  EXPECT_EQ(chord.base, 9);
  EXPECT_EQ(chord.note_count, 3);

  // A key set of the wrong size is not read.
  c.key_set.resize(12);
  c.DetectChordFromKeys(chord);
  EXPECT_EQ(chord.note_count, 0);
}

TEST(CompositionPasses, SelectionHeightsAndFlags) {
  Composition c;
  c.GetRootNode()->time_signature = TimeSignature{4, 4};
  tree::OneLine(c, {4096});
  c.UpdateLayout();
  Track* a = c.AddInstrumentTrack(nullptr, false);
  Track* b = c.AddInstrumentTrack(nullptr, false);
  auto place = [](Track* t, int32_t pos) {
    auto* p = new PhraseInstance;
    p->SetLength(1024);
    p->phrase_def.notes.AppendEvent(PhraseNoteEvent::MakeAbsolute(0, 128, 60, 100));
    EXPECT_TRUE(t->PreparePhrase(p, pos));
    return p;
  };
  PhraseInstance* pa = place(a, 0);
  PhraseInstance* pb = place(b, 1024);
  EXPECT_EQ(c.DeselectPhrases(nullptr), 0u);
  pa->selected = 1;
  pb->selected = 1;
  EXPECT_EQ(c.DeselectPhrases(a), 1u);
  EXPECT_EQ(pa->selected, 1);
  EXPECT_EQ(pb->selected, 0);

  a->height = 30;
  b->height = 90;
  c.SaveTrackHeights(true);
  a->height = 5;
  b->height = 500;
  c.SaveTrackHeights(false);
  EXPECT_EQ(a->height, 30);
  EXPECT_EQ(b->height, 90);
  EXPECT_FALSE(c.AnyTrackSoloed());
  b->soloed = true;
  EXPECT_TRUE(c.AnyTrackSoloed());
}
