/*
 * Checks how a range's phrases are chosen and walked, how a chain of processors runs over them on
 * a track, and how the same processors behave inside one phrase. Placed builds phrases whose notes
 * all sound at 60, and Processor gives a processor the two callbacks RecordRange and RaiseNotes.
 * Each callback appends the processor's name to the shared g_runs and raises notes by its own
 * amount, so a test can tell what ran, in which order and in which mode. A test that reads g_runs
 * clears it first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "music/generators/variations/VariationFramework.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/instances/PhraseTrack.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {

// A track double: its phrases in order, nothing else.
class ListTrack : public PhraseTrack {
 public:
  int32_t GetId() const override { return 3; }
  int32_t CountPhrases() const override { return int32_t(phrases.size()); }
  PhraseInstance* PhraseAt(int32_t i) const override { return phrases[size_t(i)]; }
  void RemoveInvalidPhrases() override {}
  void InvalidateAll(PhraseInstance*, bool) override {}
  std::vector<PhraseInstance*> phrases;
};

// What the test processors saw, in running order.
std::vector<std::string> g_runs;

void RecordRange(PhraseProcessor* p, VariationRange* range, HarmonyContext*) {
  g_runs.push_back(p->name.Text());
  // Every phrase the walk reaches gets its first note raised, so the test
  // sees which phrases a track-mode variation works on.
  ForEachRangePhrase(
      *range, [](PhraseInstance& instance) { instance.rendered_notes.EventAt(0).note_rendered++; });
}

// Raises by 12 where RecordRange raises by 1, so the final pitch of the first note tells which
// callback ran: 60 becomes 72 after one phrase-mode run and 61 after one track-mode run.
void RaiseNotes(PhraseProcessor* p, PhraseInstance* instance, HarmonyContext*) {
  g_runs.push_back(p->name.Text());
  for (int32_t i = 0; i < instance->rendered_notes.CountEvents(); i++)
    instance->rendered_notes.EventAt(i).note_rendered += 12;
}

// The list comes with notes already in it, the second one at tick 256, and each gets pitch 60 as a
// known starting point.
std::unique_ptr<PhraseInstance> Placed(int32_t pos, int32_t length, int32_t lead_in) {
  auto instance = std::make_unique<PhraseInstance>();
  instance->pos = pos;
  instance->len = length;
  instance->lead_in = lead_in;
  instance->rendered_notes = PhraseNoteList(length, 256);
  for (int32_t i = 0; i < instance->rendered_notes.CountEvents(); i++)
    instance->rendered_notes.EventAt(i).note_rendered = 60;
  return instance;
}

PhraseProcessor Processor(const char* name, int32_t kind) {
  PhraseProcessor p;
  p.name = name;
  p.kind_flags = kind;
  p.run = RaiseNotes;
  p.range_run = RecordRange;
  return p;
}

TEST(VariationFramework, TrackWalkPicksPhrasesOfTheRange) {
  struct Case {
    const char* what;
    int32_t first, end;
    std::vector<int> visited;  // indexes of the phrases below
  };
  // 0: 0..1024, 1: 1024..2048, 2: 2048..3072 with a lead-in to 1848,
  // 3: 3072..4096.
  const Case cases[] = {
      {"whole track", 0, 5000, {0, 1, 2, 3}},
      {"ends before the first tick are passed over", 1100, 5000, {1, 2, 3}},
      {"a phrase ending exactly at the first tick is kept", 1024, 5000, {0, 1, 2, 3}},
      {"a phrase beginning at the end tick ends the walk", 0, 1024, {0}},
      {"the lead-in counts as the beginning", 1100, 1900, {1, 2}},
      {"lead-in past the end: not reached", 1100, 1848, {1}},
      {"empty range", 500, 500, {0}},
      {"range before everything", -900, -10, {}},
  };
  // Traced for 1100..1900: phrase 0 ends at 1024, before 1100, and is passed over; phrase 1 is
  // visited; phrase 2 begins at 2048 - 200 = 1848, before 1900, and is visited; phrase 3 begins at
  // 3072 and ends the walk.
  for (const Case& c : cases) {
    std::vector<std::unique_ptr<PhraseInstance>> owned;
    owned.push_back(Placed(0, 1024, 0));
    owned.push_back(Placed(1024, 1024, 0));
    owned.push_back(Placed(2048, 1024, -200));
    owned.push_back(Placed(3072, 1024, 0));
    ListTrack track;
    for (auto& p : owned) track.phrases.push_back(p.get());
    // An empty slot between phrases 1 and 2. MakeVariationRange has to leave it out, which is why
    // the range holds 4 phrases and not 5.
    track.phrases.insert(track.phrases.begin() + 2, nullptr);
    const VariationRange range = MakeVariationRange(track, c.first, c.end);
    ASSERT_EQ(range.phrases.size(), 4u) << c.what;
    std::vector<int> seen;
    ForEachRangePhrase(range, [&](PhraseInstance& instance) {
      for (size_t i = 0; i < owned.size(); i++)
        if (owned[i].get() == &instance) seen.push_back(int(i));
    });
    EXPECT_EQ(seen, c.visited) << c.what;
  }
}

TEST(VariationFramework, WalkStopsAtFirstLateBeginningEvenIfLaterOverlap) {
  // Out of order on purpose: the second phrase begins at the end tick, the
  // third would still overlap the range through its lead-in.
  auto a = Placed(0, 512, 0);
  auto b = Placed(1000, 512, 0);
  // Begins at 1100 - 400 = 700 with its lead-in, inside 0..1000, so only the stop at b keeps it
  // from being visited.
  auto c = Placed(1100, 512, -400);
  VariationRange range{{a.get(), b.get(), c.get()}, 0, 1000};
  int visits = 0;
  ForEachRangePhrase(range, [&](PhraseInstance& instance) {
    EXPECT_EQ(&instance, a.get());
    visits++;
  });
  EXPECT_EQ(visits, 1);
}

TEST(VariationFramework, TrackPassRunsOnlyEnabledChainProcessors) {
  g_runs.clear();
  PhraseProcessor chain_ok = Processor("ok", 0x1);
  PhraseProcessor no_chain = Processor("no chain", 0x2000);
  PhraseProcessor disabled = Processor("disabled", 0x1 | PhraseProcessor::kKindDisabled);
  // Carries both flags: its shift has to be reported without also asking for the range to be
  // worked out again.
  PhraseProcessor shifter = Processor("shift", 0x1 | kKindShiftedNotes | kKindChangesNotes);
  shifter.transpose = -5;
  PhraseProcessor shifter2 = Processor("shift2", 0x1 | kKindShiftedNotes);
  shifter2.transpose = 2;
  // Has nothing to call in track mode, so it leaves no entry in g_runs, yet the chain still marks
  // it as track mode.
  PhraseProcessor no_entry = Processor("no entry", 0x1);
  no_entry.range_run = nullptr;
  auto phrase = Placed(0, 1024, 0);
  VariationRange range{{phrase.get()}, 0, 1024};

  // The list also holds a null pointer, which the chain has to skip. The shifts add up: -5 + 2 =
  // -3.
  TrackPassResult result = RunTrackChain(
      {&chain_ok, nullptr, &no_chain, &disabled, &shifter, &shifter2, &no_entry}, &range, nullptr);
  EXPECT_EQ(g_runs, (std::vector<std::string>{"ok", "shift", "shift2"}));
  // A shifting run is read as a shift only; the note range is not redone.
  EXPECT_EQ(result.note_shift, -3);
  EXPECT_FALSE(result.recompute_range);
  // Three runs raised the first note by 1 each: 60 + 3 = 63.
  EXPECT_EQ(phrase->rendered_notes.EventAt(0).note_rendered, 63);
  for (PhraseProcessor* ran : {&chain_ok, &shifter, &shifter2, &no_entry})
    EXPECT_TRUE(IsTrackMode(*ran)) << ran->name.Text();
  for (PhraseProcessor* skipped : {&no_chain, &disabled})
    EXPECT_FALSE(IsTrackMode(*skipped)) << skipped->name.Text();

  // A note-changing run without a shift asks for the range again.
  PhraseProcessor changer = Processor("change", 0x1 | kKindChangesNotes);
  result = RunTrackChain({&changer}, &range, nullptr);
  EXPECT_TRUE(result.recompute_range);
  EXPECT_EQ(result.note_shift, 0);
}

TEST(VariationFramework, DisabledVariationLeavesPhraseNotesInBothPasses) {
  g_runs.clear();
  auto phrase = Placed(0, 1024, 0);
  PhraseProcessor early = Processor("early", 0x1 | PhraseProcessor::kKindDisabled);
  PhraseProcessor late =
      Processor("late", 0x1 | PhraseProcessor::kKindDisabled | PhraseProcessor::kKindLate);
  PhraseProcessor live = Processor("live", 0x1);
  phrase->InsertVariation(early, -1);
  phrase->InsertVariation(late, -1);
  phrase->ApplyVariations(nullptr);
  phrase->ApplyLateVariations(nullptr);
  EXPECT_TRUE(g_runs.empty());
  EXPECT_EQ(phrase->rendered_notes.EventAt(0).note_rendered, 60);
  // The list holds copies that keep both entries; phrase mode never marks
  // track mode.
  phrase->InsertVariation(live, -1);
  EXPECT_EQ(phrase->GetVariation(2)->range_run, &RecordRange);
  phrase->ApplyVariations(nullptr);
  EXPECT_EQ(g_runs, std::vector<std::string>{"live"});
  EXPECT_EQ(phrase->rendered_notes.EventAt(0).note_rendered, 72);
  EXPECT_FALSE(IsTrackMode(*phrase->GetVariation(2)));
}

TEST(VariationFramework, VelocityWritesAndRunTicks) {
  struct Case {
    float velocity;
    bool track;
    uint8_t level;
    float expression;
  };
  // In phrase mode the velocity is cut to a whole number, held to 0..127 and written to level,
  // with expression set to 1. In track mode level stays at 255 and expression gets the velocity
  // divided by 127; NaN gives 0 there.
  const Case cases[] = {
      {100.0f, false, 100, 1.0f}, {100.0f, true, 255, 100.0f / 127.0f},
      {127.0f, true, 255, 1.0f},  {300.0f, false, 127, 1.0f},
      {-4.0f, false, 0, 1.0f},    {NAN, true, 255, 0.0f},
      {63.9f, false, 63, 1.0f},   {63.9f, true, 255, 63.9f / 127.0f},
  };
  for (const Case& c : cases) {
    PhraseNoteEvent note = PhraseNoteEvent::MakeAbsolute(0, 128, 60, 255);
    note.expression = 0.3f;
    WriteNoteVelocity(note, c.velocity, c.track);
    EXPECT_EQ(note.level, c.level) << c.velocity << " " << c.track;
    EXPECT_FLOAT_EQ(note.expression, c.expression) << c.velocity << " " << c.track;
  }

  auto phrase = Placed(2048, 1024, 0);
  PhraseProcessor p = Processor("p", 0x1);
  EXPECT_EQ(OncePerRunTick(p, phrase.get()), 2048);
  EXPECT_EQ(NoteTrackTick(*phrase, phrase->rendered_notes.EventAt(1)), 2048 + 256);
  // In track mode one run covers many phrases, so the tick no longer follows this phrase's
  // position and is 0.
  p.kind_flags |= PhraseProcessor::kKindTrackMode;
  EXPECT_EQ(OncePerRunTick(p, phrase.get()), 0);
  // Only 10 ticks below the largest int32_t, adding the note's 256 would overflow; the sum has to
  // stop at INT32_MAX.
  phrase->pos = INT32_MAX - 10;
  EXPECT_EQ(NoteTrackTick(*phrase, phrase->rendered_notes.EventAt(1)), INT32_MAX);
}

}  // namespace
