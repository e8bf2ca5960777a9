/*
 * Tests for learning, randomizing and resetting the weights of a Markov melody generator, which
 * are read back as constant parameters of its phrase processor. Learning takes its melody from the
 * processor's own note list, so a test writes notes there first and then runs it. The window test
 * adds a drop control, a slider and a linked rhythm processor: learning moves the slider, and with
 * Ctrl held it also turns the rhythm into manual notes. Its modifier state and message queue carry
 * over from one call to the next, so the order of the steps matters.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "music/generators/melody/MarkovMelody.h"
#include "music/generators/rhythm/DivisionRhythms.h"
#include "music/phrases/instances/PhraseDef.h"
#include "music/ui/MarkovWeightTools.h"
#include "tests/music/generators/GeneratorFixture.h"
#include "tests/ui/sdl/DummyVideo.h"
#include "tests/ui/support/TestWindow.h"
#include "ui/values/UISliderControl.h"
#include "ui/view/UIView.h"

namespace {

std::vector<int32_t> Indexes(const PhraseNoteList& notes) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < notes.CountEvents(); i++) out.push_back(notes.EventAt(i).note_index);
  return out;
}

// Clearing the list first lets one processor learn several melodies in turn. Notes are 64 long and
// 64 apart, so four pitches start at 0, 64, 128 and 192 without gaps.
void Learn(PhraseProcessor& p, std::initializer_list<int32_t> pitches, bool absolute = true) {
  PhraseNoteList& learn = p.phrase_def->notes;
  learn.Clear(1024);
  int32_t at = 0;
  for (int32_t pitch : pitches) {
    PhraseNoteEvent e = PhraseNoteEvent::MakeAbsolute(at, 64, pitch, 100);
    // Assigning the flags, not or-ing them, drops what MakeAbsolute set, so the event counts as a
    // scale note alone.
    if (!absolute) e.flags = PhraseNoteEvent::kScaleNote;
    learn.AddEvent(e);
    at += 64;
  }
  LearnMarkovWeights(&p, kMarkovLearnParam);
}

float Weight(const PhraseProcessor& p, int32_t klass) {
  return p.GetParamConstant(MarkovWeightParam(klass));
}
float Set(const PhraseProcessor& p, int32_t klass) {
  return p.GetParamConstant(MarkovSetParam(klass));
}

TEST(MarkovTools, LearningARisingScale) {
  PhraseProcessor p;
  DescribeMarkovMelodyGenerator(&p);
  Learn(p, {60, 62, 64, 65});
  // Learning rewrites the list in place: pitches 60, 62, 64, 65 become the neighbouring indexes 60
  // to 63, so the uneven semitone gaps turn into equal steps.
  EXPECT_EQ(Indexes(p.phrase_def->notes), (std::vector<int32_t>{60, 61, 62, 63}));
  EXPECT_EQ(Weight(p, kMarkov135), 100.0f);
  for (int32_t k : {kMarkov132, kMarkov130, kMarkov121, kMarkov122, kMarkov536, kMarkov534,
                    kMarkov532, kMarkov212, kMarkov211, kMarkov335, kMarkov331, kMarkov111})
    EXPECT_EQ(Weight(p, k), 0.0f) << k;
  EXPECT_EQ(Set(p, kMarkov135), 1.0f);
  // Starts at 1 to pass over kMarkov135, whose set was just expected to be 1.
  for (int32_t k = 1; k < kMarkovSetCount; k++) EXPECT_EQ(Set(p, k), 0.0f) << k;
}

TEST(MarkovTools, LearningRepeatsAndTooFewNotes) {
  PhraseProcessor p;
  DescribeMarkovMelodyGenerator(&p);
  Learn(p, {64, 64, 64, 64});
  EXPECT_EQ(Weight(p, kMarkov111), 100.0f);
  EXPECT_EQ(Weight(p, kMarkov335), 0.0f);
  EXPECT_EQ(Weight(p, kMarkov331), 0.0f);
  for (int32_t k = 0; k < kMarkovSetCount; k++) EXPECT_EQ(Set(p, k), 0.0f) << k;

  // Two notes give a single interval, which is too little to learn from. The weights must still be
  // written: the 100 that the previous melody left on kMarkov111 has to go back to 0.
  Learn(p, {60, 67});
  for (int32_t k = 0; k < kMarkovClassCount; k++) EXPECT_EQ(Weight(p, k), 0.0f) << k;
  for (int32_t k = 0; k < kMarkovSetCount; k++) EXPECT_EQ(Set(p, k), 0.0f) << k;

  // Scale steps are counted as they are: up 2, down 1 (between), down 3.
  Learn(p, {0, 2, 1, -2}, false);
  // Two classes reach 100 from the same four notes, so the weights are not shares of one common
  // total.
  EXPECT_EQ(Weight(p, kMarkov132), 100.0f);
  EXPECT_EQ(Set(p, kMarkov132), 1.0f);
  EXPECT_EQ(Weight(p, kMarkov532), 100.0f);
  EXPECT_EQ(Set(p, kMarkov532), 4.0f);
}

TEST(MarkovTools, RandomizeAndReset) {
  PhraseProcessor p;
  DescribeMarkovMelodyGenerator(&p);
  std::set<float> weights, sets;
  // A thousand rounds make it practically certain that each possible value turns up. Comparing
  // whole sets then shows both that no value is missing and that no other value occurs.
  for (int32_t i = 0; i < 1000; i++) {
    RandomizeMarkovWeights(&p, kMarkovRandomizeParam);
    for (int32_t k = 0; k < kMarkovClassCount; k++) weights.insert(Weight(p, k));
    for (int32_t k = 0; k < kMarkovSetCount; k++) sets.insert(Set(p, k));
  }
  EXPECT_EQ(weights, (std::set<float>{0, 25, 50, 75, 100}));
  EXPECT_EQ(sets, (std::set<float>{1, 3, 6, 7}));
  ResetMarkovWeights(&p, kMarkovResetParam);
  for (int32_t k = 0; k < kMarkovClassCount; k++) EXPECT_EQ(Weight(p, k), 20.0f);
  for (int32_t k = 0; k < kMarkovSetCount; k++) EXPECT_EQ(Set(p, k), float(kMarkovDefaultSets[k]));
}

class MarkovLearnWindow : public DummyVideoTest {};

TEST_F(MarkovLearnWindow, CtrlLearnReplacesTheRhythmOnce) {
  TestWindow window;
  UIView* root = new UIView(PRect(0, 0, 400, 300), "root", 0, 0, 1e6f, 0, 1e6f, 0, 0);
  UIView* drop = new UIView(PRect(10, 10, 100, 40), "learn", 0, 0, 1e6f, 0, 1e6f, 0, 0);
  root->AddChild(drop);
  // The weight of class 135 shown by its slider.
  auto* slider = new UISliderControl(100, "Higher Than Both", "", 0, 100, nullptr);
  root->AddChild(slider);
  // Differs from the 100 expected after learning, so the slider check passes only if learning
  // writes to the slider.
  slider->SetValue(5);
  window.SetRootView(root, false, true, false);
  PhraseProcessor markov;
  DescribeMarkovMelodyGenerator(&markov);
  PhraseProcessor rhythm;
  DescribeSimpleDivisions(&rhythm);
  // Read before any learning, so the later checks can tell an added parameter from the rhythm's
  // own ones.
  const int32_t rhythm_params = rhythm.CountParams();
  MarkovPanelLinks links;
  links.drop_control = drop;
  links.rhythm = &rhythm;
  // The sliders are indexed by parameter number, with null for a parameter that has no slider.
  // Here a single entry is filled.
  links.sliders.assign(kMarkovParamCount, nullptr);
  links.sliders[size_t(MarkovWeightParam(kMarkov135))] = slider;
  // Refills the melody on each call, since learning rewrites the note list. The pitches 60, 62,
  // 64, 66 rise evenly, and the starts 0, 192, 384, 576 are what the manual rhythm must take over.
  auto learn = [&] {
    PhraseNoteList& notes = markov.phrase_def->notes;
    notes.Clear(1024);
    for (int32_t i = 0; i < 4; i++)
      notes.AddEvent(PhraseNoteEvent::MakeAbsolute(i * 192, 128, 60 + 2 * i, 100));
    LearnMarkovWeights(&markov, kMarkovLearnParam, &links);
  };

  // Without Ctrl only the settings change.
  SDL_SetModState(KMOD_NONE);
  learn();
  EXPECT_EQ(rhythm.name, "Simple Divisions");
  EXPECT_EQ(rhythm.own_notes, nullptr);
  EXPECT_EQ(window.CountQueued(), 1);  // 'piRS'
  EXPECT_EQ(slider->Value(), 100.0f);

  // The modifier state belongs to SDL and stays set until changed, so both later calls run with
  // Ctrl held. It is cleared at the end to keep it from reaching other tests.
  SDL_SetModState(KMOD_LCTRL);
  learn();
  EXPECT_EQ(rhythm.name, "Manual Editing");
  ASSERT_NE(rhythm.own_notes, nullptr);
  EXPECT_EQ(Starts(*rhythm.own_notes), (std::vector<int32_t>{0, 192, 384, 576}));
  EXPECT_EQ(rhythm.fixed_beats, 4);
  EXPECT_EQ(rhythm.CountParams(), rhythm_params + 1);
  // The new parameter is appended, so its index equals the old count.
  EXPECT_EQ(rhythm.ParamAt(rhythm_params)->key, "snap");
  // Nothing drains the queue between the calls, so the count grows from 1 to 3.
  EXPECT_EQ(window.CountQueued(), 3);  // + 'piRH', 'piRS'
  // A second drop with Ctrl keeps the one "snap".
  learn();
  EXPECT_EQ(rhythm.CountParams(), rhythm_params + 1);
  EXPECT_NE(rhythm.run, nullptr);
  SDL_SetModState(KMOD_NONE);
}

}  // namespace
