#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "music/generators/variations/detail/StrummingVariation.h"
#include "music/generators/variations/VariationFramework.h"
#include "music/generators/variations/VariationList.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "music/phrases/processors/ProcessorSource.h"

namespace {

struct Note {
  int32_t start, length, pitch;
  uint8_t level = 100;
};

struct Strummed {
  int32_t start, start_offset, level;
};

class Strumming : public testing::Test {
 protected:
  void SetUp() override { processor.reset(NewStrummingVariation()); }
  void Set(float direction, float delay, float change = 0, float first = 0, float unstrum = 0) {
    processor->SetParamValue(0, direction);
    processor->SetParamValue(1, delay);
    processor->SetParamValue(2, change);
    processor->SetParamValue(3, first);
    processor->SetParamValue(4, unstrum);
  }
  // Runs on a phrase at 0 and returns, by pitch order of the input, each
  // note's start, offset and level.
  std::vector<Strummed> Run(const std::vector<Note>& notes) {
    instance = std::make_unique<PhraseInstance>();
    instance->len = 2048;
    instance->rendered_notes.Clear(2048);
    for (const Note& n : notes) {
      PhraseNoteEvent e = PhraseNoteEvent::MakeAbsolute(n.start, n.length, n.pitch, n.level);
      e.note_rendered = int16_t(n.pitch);
      e.expression = 0.5f;
      instance->rendered_notes.AddEvent(e);
    }
    processor->Run(instance.get(), nullptr);
    std::vector<Strummed> out;
    const PhraseNoteList& list = instance->rendered_notes;
    for (int32_t i = 0; i < list.CountEvents(); i++) {
      const PhraseNoteEvent& e = list.EventAt(i);
      out.push_back({e.start, e.start_offset, e.level});
    }
    return out;
  }
  std::unique_ptr<PhraseProcessor> processor;
  std::unique_ptr<PhraseInstance> instance;
};

bool operator==(const Strummed& a, const Strummed& b) {
  return a.start == b.start && a.start_offset == b.start_offset && a.level == b.level;
}
void PrintTo(const Strummed& s, std::ostream* os) {
  *os << "{" << s.start << "," << s.start_offset << "," << s.level << "}";
}

const std::vector<Note> kTriad = {{0, 512, 64}, {0, 512, 60}, {0, 512, 67}};

TEST_F(Strumming, StrokeDirections) {
  Set(kStrumDown, 50);  // 32 ticks between strings
  EXPECT_EQ(Run(kTriad), (std::vector<Strummed>{{32, 32, 100}, {0, 0, 100}, {64, 64, 100}}));
  Set(kStrumUp, 50);
  EXPECT_EQ(Run(kTriad), (std::vector<Strummed>{{32, 32, 100}, {64, 64, 100}, {0, 0, 100}}));
  // Delay 100 is a sixteenth between strings.
  Set(kStrumDown, 100);
  EXPECT_EQ(Run(kTriad)[2].start, 128);
  // A direction outside the choices strums nothing.
  Set(7, 50);
  EXPECT_EQ(Run(kTriad), (std::vector<Strummed>{{0, 0, 100}, {0, 0, 100}, {0, 0, 100}}));
}

TEST_F(Strumming, EqualPitchesShareAStepOnlyInTheDownstroke) {
  const std::vector<Note> doubled = {{0, 512, 60}, {0, 512, 60}, {0, 512, 64}};
  Set(kStrumDown, 50);
  std::vector<Strummed> out = Run(doubled);
  // The two Cs start together; the second then ends the first at once and
  // removes it.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].start, 0);
  EXPECT_EQ(out[1].start, 32);
  // Up: E at 0, the Cs at 32 and 64 (list order: the first C strums last);
  // the C listed first starts after the other and goes.
  Set(kStrumUp, 50);
  out = Run(doubled);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].start, 32);
  EXPECT_EQ(out[1].start, 0);
  // A down stroke outside direction 0 gives the Cs their own steps; the
  // earlier one is cut where the later starts.
  Set(kStrumDownUp, 50);
  out = Run(doubled);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].start, 0);
  EXPECT_EQ(out[1].start, 32);
  EXPECT_EQ(out[2].start, 64);
  EXPECT_EQ(instance->rendered_notes.EventAt(0).length, 32);
}

TEST_F(Strumming, AlternatingAndAutomaticStrokes) {
  // Chords at 0, 128, 256 and 768: the lowest note's start shows the stroke.
  std::vector<Note> chords;
  for (int32_t at : {0, 128, 256, 768}) {
    chords.push_back({at, 64, 60});
    chords.push_back({at, 64, 72});
  }
  struct Case {
    int32_t direction;
    std::vector<bool> down;
  };
  const Case cases[] = {{kStrumDownUp, {true, false, true, false}},
                        {kStrumUpDown, {false, true, false, true}},
                        {kStrumAutomatic, {true, false, true, true}}};
  for (const Case& c : cases) {
    Set(float(c.direction), 50);
    const std::vector<Strummed> out = Run(chords);
    for (size_t g = 0; g < 4; g++) {
      const int32_t at = chords[2 * g].start;
      EXPECT_EQ(out[2 * g].start, c.down[g] ? at : at + 32) << c.direction << " group " << g;
    }
  }
}

TEST_F(Strumming, VelocityGrading) {
  Set(kStrumDown, 50, -10, 100);
  EXPECT_EQ(Run(kTriad), (std::vector<Strummed>{{32, 32, 90}, {0, 0, 100}, {64, 64, 80}}));
  EXPECT_EQ(instance->rendered_notes.EventAt(0).expression, 1.0f);
  // From the accent code's velocity, held to 127.
  Set(kStrumDown, 50, 10);
  std::vector<Note> strong = kTriad;
  for (Note& n : strong) n.level = PhraseNoteEvent::kStrongAccent;
  EXPECT_EQ(Run(strong), (std::vector<Strummed>{{32, 32, 127}, {0, 0, 120}, {64, 64, 127}}));
  for (Note& n : strong) n.level = PhraseNoteEvent::kWeakAccent;
  EXPECT_EQ(Run(strong)[1].level, 80);
  // No change asked: velocities and expressions stay.
  Set(kStrumDown, 50);
  Run(kTriad);
  EXPECT_EQ(instance->rendered_notes.EventAt(0).expression, 0.5f);
}

TEST_F(Strumming, UnstrummedNotesAndSingleNotes) {
  // Delay 0: no group, so every note takes the unstrum velocity.
  Set(kStrumDown, 0, 0, 0, 40);
  EXPECT_EQ(Run(kTriad), (std::vector<Strummed>{{0, 0, 40}, {0, 0, 40}, {0, 0, 40}}));
  // A single note is no group; a note without a pitch is no item.
  Set(kStrumDown, 50, 0, 0, 40);
  std::vector<Note> notes = {{0, 256, 60}, {512, 256, 60}, {512, 256, 64}};
  std::vector<Strummed> out = Run(notes);
  EXPECT_EQ(out, (std::vector<Strummed>{{0, 0, 40}, {512, 0, 100}, {544, 32, 100}}));
  instance = std::make_unique<PhraseInstance>();
  instance->rendered_notes.Clear(1024);
  for (int16_t pitch : {int16_t(-1), int16_t(62), int16_t(60)}) {
    PhraseNoteEvent e = PhraseNoteEvent::MakeAbsolute(0, 256, 60, 100);
    e.note_rendered = pitch;
    instance->rendered_notes.AddEvent(e);
  }
  processor->Run(instance.get(), nullptr);
  EXPECT_EQ(instance->rendered_notes.EventAt(0).start, 0);
  EXPECT_EQ(instance->rendered_notes.EventAt(1).start, 32);
  EXPECT_EQ(instance->rendered_notes.EventAt(2).start, 0);
}

TEST_F(Strumming, PhraseListOnlyAndRegistered) {
  EXPECT_EQ(processor->kind_flags & PhraseProcessor::kKindTrackChain, 0);
  // The track pass leaves it alone.
  Set(kStrumDown, 50);
  VariationRange range;
  RunTrackChain({processor.get()}, &range, nullptr);
  EXPECT_FALSE(IsTrackMode(*processor));
  DescribeRegistry registry;
  RegisterVariations(&registry);
  std::unique_ptr<PhraseProcessor> p = registry.Create("Strumming");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->CountParams(), 5);
  EXPECT_EQ(p->ParamAt(2)->min, -30.0f);
  EXPECT_EQ(p->run, ApplyStrumming);
}

}  // namespace
