/*
 * Runs passes that a composition makes over its tracks and checks the state they leave behind:
 * envelopes, a detected chord, selection and height flags, and generated phrases. Each test builds
 * its own composition, calls one or more passes and reads the result from the tracks and phrases
 * it kept pointers to. The last test counts generator runs in a file-level counter, so it has to
 * reset that counter between its first generation and the pass it measures.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/phrases/harmony/HarmonyContext.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "music/phrases/processors/ProcessorParam.h"
#include "tests/music/composition/CompositionFixture.h"
#include "tests/music/library/LibraryFixture.h"

namespace {

// Reads the envelope at the place where the tests set their curve point, so the result is the
// value last given to SetPoint(0, ...).
float EnvelopeValue(PhraseProcessor* envelope) {
  return envelope->GetParamValue(0, 0);
}

}  // namespace

// The plain track starts without an envelope and the owner with one of its own, so a single mode
// change shows both outcomes: the first is given the global value 72, the second keeps its 40.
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

// The same chord object goes through all three calls, which shows that earlier content is dropped
// even when no keys can be read.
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
  // Keys 57, 60 and 64 are pitch classes 9, 0 and 4, so the minor chord is expected on base 9,
  // which is also the lowest key down.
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

// The track given to DeselectPhrases is the one left out, and the result counts the phrases that
// really changed: 0 while nothing is selected, then 1 because only the phrase on b loses its flag.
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
  // With true the current heights are stored, with false they are put back, so 5 and 500 give way
  // to 30 and 90.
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

namespace {

int32_t g_melody_runs = 0;

// Stands in for a real generator and counts its runs for phrases of either kind, so a test must
// work out from the total which phrase ran.
void CountRun(PhraseProcessor*, PhraseInstance*, HarmonyContext*) {
  g_melody_runs++;
}

// Builds a 512 tick phrase whose content comes from a generator. The kind flags decide whether a
// refresh regards it as a melody.
PhraseInstance* Generated(Track* t, int32_t pos, uint32_t kind_flags) {
  auto* p = new PhraseInstance;
  p->SetLength(512);
  p->phrase_def.flags = PhraseDef::kGenerated;
  p->phrase_def.generator = std::make_unique<PhraseProcessor>();
  p->phrase_def.generator->kind_flags = int32_t(kind_flags);
  p->phrase_def.generator->run = CountRun;
  EXPECT_TRUE(t->PreparePhrase(p, pos));
  return p;
}

}  // namespace

// The nodes cover 0 to 1024, 1024 to 2048 and 2048 to 3072. Over the middle one lie a melody from
// 1280 to 1792 and a phrase of another kind from 1024 to 1536, so both position and kind have to
// be tested to arrive at a single run.
TEST(CompositionPasses, MelodiesOverANodeAreRefreshed) {
  constexpr uint32_t kMelody = 0x80;
  Composition c;
  c.GetRootNode()->time_signature = TimeSignature{4, 4};
  CompositionNode* line = tree::OneLine(c, {1024, 1024, 1024});
  c.UpdateLayout();
  Track* first = c.AddInstrumentTrack(nullptr, false);
  Track* second = c.AddInstrumentTrack(nullptr, false);
  PhraseInstance* over_b = Generated(first, 1024 + 256, kMelody);
  PhraseInstance* other_kind = Generated(first, 1024, 0);
  PhraseInstance* over_a = Generated(first, 0, kMelody);
  // Ending where B starts: not over it.
  PhraseInstance* touching = Generated(second, 512, kMelody);
  // Generates everything once so that both tracks start out up to date; a later run can then only
  // come from the refresh.
  c.GenerateTracks();
  ASSERT_FALSE(first->IsDirty());
  ASSERT_FALSE(second->IsDirty());

  g_melody_runs = 0;
  // No phrase reaches past 1792, so the node from 2048 on has nothing to refresh and the call
  // reports false.
  EXPECT_FALSE(c.RefreshPhrasesOverNode(line->ChildAt(2)));
  EXPECT_EQ(g_melody_runs, 0);

  EXPECT_TRUE(c.RefreshPhrasesOverNode(line->ChildAt(1)));
  EXPECT_EQ(g_melody_runs, 1);  // only the melody over B runs again
  for (PhraseInstance* p : {other_kind, over_a, touching})
    EXPECT_EQ(p->phrase_def.flags & PhraseDef::kNeedsRegeneration, 0u);
  // Both tracks were generated again: the later one because a phrase
  // before it was marked.
  EXPECT_FALSE(first->IsDirty());
  EXPECT_FALSE(second->IsDirty());
  EXPECT_NE(over_b, nullptr);
}
