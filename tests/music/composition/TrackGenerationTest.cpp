/*
 * Builds small songs in memory, runs their tracks through phrase generation and MIDI rendering,
 * and checks the notes, dirty ranges, transposes and events that come out. Phrases come from
 * helpers: one kind carries fixed notes, another a generator that writes what it found in its
 * harmony context to a global. The usual path is to place phrases with PreparePhrase, run
 * GenerateTracks on the composition or GeneratePhrases on a single track, and read rendered_notes.
 * Several tests then mark tracks dirty again and repeat the pass. The recorded context, the
 * engine's switches and the track event callback outlive a single test, so the tests reset them
 * around their use.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/support/FourCC.h"
#include "music/composition/Composition.h"
#include "music/composition/detail/EngineFlags.h"
#include "music/composition/Track.h"
#include "music/generators/GeneratorList.h"
#include "music/phrases/harmony/HarmonyContext.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "music/phrases/processors/ProcessorParam.h"
#include "tests/music/composition/CompositionFixture.h"

namespace {

// What a recording generator saw in its context at its last run.
struct Seen {
  bool ran = false;
  // Kept apart from xnot so that a missing property can be told from a stored value of 0.
  bool has_xnot = false;
  int32_t xnot = 0;
  bool lend = false;
  bool vend = false;
};
// Shared by all phrases made with Recorder, and each run overwrites the one before. A test assigns
// Seen() before the pass it examines; otherwise a run from an earlier pass or test would still
// show.
Seen g_seen;

// Takes the place of a real generator and adds no notes. The value is read only after HasProperty
// confirms it, so an absent property leaves xnot at 0.
void Record(PhraseProcessor*, PhraseInstance*, HarmonyContext* context) {
  g_seen.ran = true;
  const int32_t xnot = int32_t(FrameworkTag("Xnot"));
  g_seen.has_xnot = context->HasProperty(xnot);
  g_seen.xnot = g_seen.has_xnot ? context->GetIntProperty(xnot) : 0;
  g_seen.lend = context->HasProperty(int32_t(FrameworkTag("LEnd")));
  g_seen.vend = context->HasProperty(int32_t(FrameworkTag("VEnd")));
}

// Both generator flags are set so that the next pass runs Record. The pointer is raw and the tests
// hand it to PreparePhrase without freeing it afterwards.
PhraseInstance* Recorder(int32_t length, uint32_t extra_flags) {
  auto* p = new PhraseInstance;
  p->SetLength(length);
  p->phrase_def.flags = PhraseDef::kGenerated | PhraseDef::kNeedsRegeneration | extra_flags;
  p->phrase_def.generator = std::make_unique<PhraseProcessor>();
  p->phrase_def.generator->run = Record;
  return p;
}

// Note ticks count from the phrase's start, not from the song's: a note at 0 in a phrase placed at
// 1024 sounds at 1024.
PhraseInstance* Plain(int32_t length, std::vector<PhraseNoteEvent> notes) {
  auto* p = new PhraseInstance;
  p->SetLength(length);
  for (const PhraseNoteEvent& e : notes) p->phrase_def.notes.AppendEvent(e);
  return p;
}

// The default is a single node of 4096 ticks, four 4/4 bars of 1024. The layout is updated before
// the tracks are added. The second track is there to show what work on the first does to its
// neighbours. The track pointers belong to the composition, so they are valid only as long as this
// object lives.
struct Sheet {
  Composition c;
  Track* t = nullptr;
  Track* other = nullptr;
  explicit Sheet(std::initializer_list<int32_t> nodes = {4096}) {
    c.GetRootNode()->time_signature = TimeSignature{4, 4};
    tree::OneLine(c, nodes);
    c.UpdateLayout();
    t = c.AddInstrumentTrack(nullptr, false);
    other = c.AddInstrumentTrack(nullptr, false);
  }
};

}  // namespace

// The first GenerateTracks leaves the track clean, so the range 100 to 200 is exactly what
// Invalidate set. The other track is marked over the whole song with regeneration on, even though
// the call passed false.
TEST(TrackGeneration, InvalidateWidensAndMarksTheOthers) {
  Sheet s;
  s.c.GenerateTracks();
  EXPECT_FALSE(s.t->IsDirty());
  s.t->Invalidate(100, 200, false);
  EXPECT_EQ(s.t->dirtyStart, 100);
  EXPECT_EQ(s.t->dirtyEnd, 200);
  EXPECT_FALSE(s.t->regenerate);
  EXPECT_TRUE(s.other->IsDirty());
  EXPECT_EQ(s.other->dirtyStart, 0);
  EXPECT_EQ(s.other->dirtyEnd, Track::kEndOfSong);
  EXPECT_TRUE(s.other->regenerate);
  // This range lies inside the pending one, so the union stays 100 to 200. The pending request was
  // made without regeneration, and passing true here does not turn it on.
  s.t->Invalidate(120, 150, true);
  EXPECT_EQ(s.t->dirtyStart, 100);
  EXPECT_EQ(s.t->dirtyEnd, 200);
  EXPECT_FALSE(s.t->regenerate);
}

TEST(TrackGeneration, DirtyRangeGeneratesWholeQuarters) {
  Sheet s;
  for (int32_t pos : {0, 256, 768}) {
    ASSERT_TRUE(
        s.t->PreparePhrase(Plain(128, {PhraseNoteEvent::MakeAbsolute(0, 64, 60, 100)}), pos));
  }
  s.c.GenerateTracks();
  // Emptying the rendered notes shows which phrases the next pass touches: a phrase that is
  // generated again has its one note back, a skipped one stays at 0.
  for (int32_t i = 0; i < 3; i++) s.t->PhraseAt(i)->rendered_notes.ClearEvents();
  // With quarters of 256 ticks, 300 to 700 widens to 256 to 768. The phrase at 256 falls inside.
  // The one at 768 starts on the end of the range, which is exclusive, so it is skipped, as is the
  // one ending at 128.
  s.t->Invalidate(300, 700, true);
  s.t->GeneratePhrases();
  EXPECT_EQ(s.t->PhraseAt(0)->rendered_notes.CountEvents(), 0);
  EXPECT_EQ(s.t->PhraseAt(1)->rendered_notes.CountEvents(), 1);
  EXPECT_EQ(s.t->PhraseAt(2)->rendered_notes.CountEvents(), 0);
  EXPECT_FALSE(s.t->IsDirty());
}

TEST(TrackGeneration, HarmonyOfTheNodes) {
  // Two parts: C major then F major; a phrase across both, and one placed
  // before the song that takes the first node.
  Composition c;
  c.GetRootNode()->time_signature = TimeSignature{4, 4};
  const char* names[2] = {"Part 1", "Part 2"};
  for (int32_t i = 0; i < 2; i++) {
    CompositionNode* line = tree::Add(tree::Add(c.GetRootNode(), names[i]), "Line 1");
    tree::SetChord(tree::Add(line, "A", 1024), i == 0 ? "C" : "F", int16_t(i == 0 ? 0 : 5),
                   {0, 4, 7});
  }
  c.MarkStructureChanged();
  c.UpdateLayout();
  Track* t = c.AddInstrumentTrack(nullptr, false);
  Track* other = c.AddInstrumentTrack(nullptr, false);
  // The second note starts at 1024, where the F node begins. One phrase therefore takes its chord
  // per note: pitch class 0 for the first note and 5 for the second.
  PhraseInstance* across = Plain(2048, {PhraseNoteEvent::MakeChordNote(0, 256, 0, 0, 0, 0),
                                        PhraseNoteEvent::MakeChordNote(1024, 256, 0, 0, 0, 0)});
  ASSERT_TRUE(t->PreparePhrase(across, 0));
  PhraseInstance* early = Plain(512, {PhraseNoteEvent::MakeChordNote(0, 128, 0, 0, 0, 0)});
  // The note covers -256 to -128 and lies wholly before the first node, yet it must still get a
  // chord: the C of the first part.
  ASSERT_TRUE(other->PreparePhrase(early, -256));
  c.GenerateTracks();
  ASSERT_EQ(across->rendered_notes.CountEvents(), 2);
  EXPECT_EQ(across->rendered_notes.EventAt(0).note_rendered % 12, 0);
  EXPECT_EQ(across->rendered_notes.EventAt(1).note_rendered % 12, 5);
  ASSERT_EQ(early->rendered_notes.CountEvents(), 1);
  EXPECT_EQ(early->rendered_notes.EventAt(0).note_rendered % 12, 0);
}

TEST(TrackGeneration, TaggedValues) {
  // A morphing phrase sees the first note of the phrase after it.
  {
    Sheet s;
    g_seen = Seen();
    ASSERT_TRUE(s.t->PreparePhrase(Recorder(1024, 0x2000), 0));
    ASSERT_TRUE(
        s.t->PreparePhrase(Plain(1024, {PhraseNoteEvent::MakeAbsolute(0, 256, 64, 90)}), 1024));
    s.c.GenerateTracks();
    EXPECT_TRUE(g_seen.ran);
    EXPECT_TRUE(g_seen.has_xnot);
    EXPECT_EQ(g_seen.xnot, 64);
  }
  {
    // Nothing follows the phrase here, so the property must be absent, not present with a value of
    // 0.
    Sheet s;
    g_seen = Seen();
    ASSERT_TRUE(s.t->PreparePhrase(Recorder(1024, 0x2000), 0));
    s.c.GenerateTracks();
    EXPECT_TRUE(g_seen.ran);
    EXPECT_FALSE(g_seen.has_xnot);
  }
  // The end of a line that is not the end of its part: 'LEnd' only.
  {
    Composition c;
    CompositionNode* part = tree::Add(c.GetRootNode(), "Part 1");
    CompositionNode* first = tree::Add(part, "Line 1");
    CompositionNode* second = tree::Add(part, "Line 2");
    tree::Add(first, "A", 1024);
    tree::Add(second, "A", 1024);
    c.MarkStructureChanged();
    c.UpdateLayout();
    Track* t = c.AddInstrumentTrack(nullptr, false);
    g_seen = Seen();
    ASSERT_TRUE(t->PreparePhrase(Recorder(1024, 0), 0));
    c.GenerateTracks();
    EXPECT_TRUE(g_seen.lend);
    EXPECT_FALSE(g_seen.vend);
  }
}

TEST(TrackGeneration, TransposeAmount) {
  Sheet s;
  EXPECT_EQ(s.t->TransposeAmount(), 0);
  auto* transpose = new PhraseProcessor;
  transpose->name = "Transpose";
  ProcessorParam* semis = transpose->AddParam(-1);
  semis->label = "Transpose";
  semis->flags = 1;
  semis->value = -1.5f;
  ProcessorParam* octaves = transpose->AddParam(-1);
  octaves->label = "Octave Transpose";
  octaves->flags = 1;
  octaves->value = 1.0f;
  s.t->InsertVariation(transpose, -1);
  // -1.5 semitones and one octave of 12 make 10.5; the whole number returned is 10.
  EXPECT_EQ(s.t->TransposeAmount(), 10);
}

// Ghost cycles across tracks resolve to a phrase of their own; a ghost
// whose source's track never generates waits only for the capped passes.
TEST(TrackGeneration, WaitingGhostsEndWithinTheCap) {
  Sheet s;
  auto* a = Plain(1024, {PhraseNoteEvent::MakeAbsolute(0, 256, 60, 100)});
  auto* b = Plain(1024, {PhraseNoteEvent::MakeAbsolute(0, 256, 62, 100)});
  ASSERT_TRUE(s.t->PreparePhrase(a, 0));
  ASSERT_TRUE(s.other->PreparePhrase(b, 0));
  // Each phrase is now the ghost of the other, so following the links never reaches a source. Both
  // fall back to their own notes, 60 and 62, and no message is written.
  a->ghost_of = b;
  b->ghost_of = a;
  s.c.InvalidateTracks(0, Composition::kEndOfSong, true);
  EXPECT_TRUE(s.c.GenerateTracks());
  EXPECT_EQ(std::string(s.c.generation_messages.Text()), "");
  EXPECT_EQ(a->rendered_notes.EventAt(0).note_rendered, 60);
  EXPECT_EQ(b->rendered_notes.EventAt(0).note_rendered, 62);

  Track outside(Track::kInstrumentTrack, 99, &s.c);  // never in the track list
  auto* source = Plain(1024, {PhraseNoteEvent::MakeAbsolute(0, 256, 64, 100)});
  // The phrase is put into the list by hand, bypassing PreparePhrase, so its track pointer has to
  // be set here as well.
  source->track = &outside;
  outside.phrases.push_back(source);
  a->ghost_of = source;
  // Ends the cycle, so that the only phrase left waiting is the one whose source is on the outside
  // track.
  b->ghost_of = nullptr;
  s.c.InvalidateTracks(0, Composition::kEndOfSong, true);
  EXPECT_TRUE(s.c.GenerateTracks());
  EXPECT_EQ(std::string(s.c.generation_messages.Text()),
            "Some ghost phrases wait on each other across tracks and were left ungenerated.\n");
  // Giving up still finishes the pass: the track is clean and its waiting list empty, so nothing
  // is carried into the next call.
  EXPECT_FALSE(s.t->IsDirty());
  EXPECT_TRUE(s.t->pendingPhrases.empty());
}

TEST(TrackRendering, ProgramAndKeySwitch) {
  Sheet s;
  s.t->program = 5;
  gEngineSequencerMode = true;
  MVMIDIEventList list;
  s.t->RenderEvents(0, 1024, &list, true);
  ASSERT_EQ(list.CountEvents(), 1);
  EXPECT_EQ(list.EventAt(0)->type, MIDIEvent::kProgramChange);
  // The track's program counts from 1 and the MIDI data byte from 0, so 5 is sent as 4. A program
  // of 0 sends no change, as the key switch case below shows.
  EXPECT_EQ(list.EventAt(0)->data0, 4);
  // The program change belongs to a window starting at tick 0. The count of 0 also shows that
  // RenderEvents replaces the list's contents instead of adding to them.
  s.t->RenderEvents(256, 1024, &list, true);
  EXPECT_EQ(list.CountEvents(), 0);
  gEngineSequencerMode = false;

  s.t->program = 0;
  // The four bytes, from high to low, are key, velocity, controller number and controller value:
  // 0x24, 0x3C, 0x7F, 0x01.
  s.t->keySwitch = int32_t(0x243C7F01);
  s.t->RenderEvents(0, 1024, &list, true);
  ASSERT_EQ(list.CountEvents(), 3);
  struct Expect {
    int32_t tick;
    uint8_t type;
    int32_t data0, data1;
  };
  // Events are ordered by tick, so the controller at 0 comes before the note-off at 32, which
  // matches the note-on's duration of 32.
  const Expect expected[] = {{0, MIDIEvent::kNoteOn, 0x24, 0x3C},
                             {0, MIDIEvent::kControlChange, 0x7F, 0x01},
                             {32, MIDIEvent::kNoteOff, 0x24, 0}};
  for (int32_t i = 0; i < 3; i++) {
    EXPECT_EQ(list.EventAt(i)->tick, expected[i].tick) << i;
    EXPECT_EQ(list.EventAt(i)->type, expected[i].type) << i;
    EXPECT_EQ(int32_t(list.EventAt(i)->data0), expected[i].data0) << i;
    EXPECT_EQ(list.EventAt(i)->data1, expected[i].data1) << i;
  }
  EXPECT_EQ(list.EventAt(0)->duration, 32);
  // Bit 31 set: no key, the controller only.
  s.t->keySwitch = int32_t(0x80007F01u);
  s.t->RenderEvents(0, 1024, &list, true);
  ASSERT_EQ(list.CountEvents(), 1);
  EXPECT_EQ(list.EventAt(0)->type, MIDIEvent::kControlChange);
}

TEST(TrackRendering, CountKey) {
  Sheet s;
  struct Step {
    int16_t key;
    bool on;
    int32_t count_of_60;
  };
  // Repeated note-ons of a key add up and a note-off takes one away. Key 200 is outside the MIDI
  // range of 0 to 127: it leaves the count of 60 alone and does not turn up among the held keys.
  const Step steps[] = {{60, true, 1}, {60, true, 2}, {60, false, 1}, {200, true, 1}};
  for (const Step& k : steps) {
    s.t->CountKey(k.key, k.on);
    EXPECT_EQ(s.t->HeldCount(60), k.count_of_60) << k.key;
  }
  std::vector<int32_t> held;
  s.t->CollectHeldKeys(held);
  EXPECT_EQ(held, std::vector<int32_t>{60});
  // A note-off for a key that is not held leaves its count at 0 and does not go negative.
  s.t->CountKey(61, false);
  EXPECT_EQ(s.t->HeldCount(61), 0);
  for (int32_t i = 0; i < 127; i++) s.t->CountKey(62, true);
  EXPECT_EQ(s.t->HeldCount(62), 127);
  // 127 is the highest count a key reaches; the 128th note-on brings it back to 0.
  s.t->CountKey(62, true);
  EXPECT_EQ(s.t->HeldCount(62), 0);
  s.t->ResetPlaybackState();
  held.clear();
  s.t->CollectHeldKeys(held);
  EXPECT_TRUE(held.empty());
}

TEST(TrackRendering, MidiClock) {
  Sheet s;
  gEngineMidiClock = 1;
  s.c.RenderMidiEvents(256, 512, 0, true);
  std::vector<int32_t> ticks;
  MVMIDIEventList* list = s.t->CurrentEventList();
  for (int32_t i = 0; i < list->CountEvents(); i++)
    if (list->EventAt(i)->type == MIDIEvent::kTimingClock) ticks.push_back(list->EventAt(i)->tick);
  // At 24 pulses per quarter of 256 ticks they are 10.67 ticks apart, rounded to the nearest tick:
  // 266.67 gives 267, 277.33 gives 277 and the last, 501.33, gives 501. The pulse at 512 belongs
  // to the next window.
  ASSERT_EQ(ticks.size(), 24u);
  EXPECT_EQ(ticks[0], 256);
  EXPECT_EQ(ticks[1], 267);
  EXPECT_EQ(ticks[2], 277);
  EXPECT_EQ(ticks[23], 501);
  // The clock goes out on the first track alone; a copy on each track would multiply the pulses.
  EXPECT_TRUE(s.other->CurrentEventList()->CountEvents() == 0);

  // The window starts between the pulses at 0 and 11, and its list begins with an event at tick 0,
  // ahead of the window's own start.
  s.c.RenderMidiEvents(5, 40, 0, true);
  list = s.t->CurrentEventList();
  ASSERT_GT(list->CountEvents(), 0);
  EXPECT_EQ(list->EventAt(0)->tick, 0);
  gEngineMidiClock = 0;
}

TEST(TrackGeneration, InterpolatedTranspositions) {
  Sheet s;
  for (int32_t i = 0; i < 4; i++)
    ASSERT_TRUE(s.t->PreparePhrase(
        Plain(1024, {PhraseNoteEvent::MakeChordNote(0, 256, 0, 0, 0, 0)}), i * 1024));
  // The last phrase sounds an octave higher than the first.
  s.t->PhraseAt(3)->SetTranspose(12, 2);
  s.c.GenerateTracks();
  const int16_t low = s.t->PhraseAt(0)->rendered_notes.Queries().HighestNote();
  ASSERT_EQ(s.t->PhraseAt(3)->rendered_notes.Queries().HighestNote(), low + 12);
  // Even steps from 0 to 12 would put the two inner phrases at 4 and 8. The second sounds at 7,
  // the C major step just below 8.
  s.t->InterpolateTranspositions(0, 3, 2);
  s.c.GenerateTracks();
  EXPECT_EQ(s.t->PhraseAt(1)->rendered_notes.Queries().HighestNote(), low + 4);
  EXPECT_EQ(s.t->PhraseAt(2)->rendered_notes.Queries().HighestNote(), low + 7);
}

namespace {

// Four chord-root quarter notes over a bar, the last ending with it.
PhraseInstance* Roots(int32_t transition_mode = 0) {
  std::vector<PhraseNoteEvent> notes;
  // The onsets are 0, 256, 512 and 768, so the last note ends at 1024. A phrase placed 1024 ticks
  // later thus finds a note ending exactly where it starts, which the transition modes need.
  for (int32_t at = 0; at < 1024; at += 256)
    notes.push_back(PhraseNoteEvent::MakeChordNote(at, 256, 0, 0, 0, 0));
  PhraseInstance* p = Plain(1024, notes);
  p->transition_mode = transition_mode;
  return p;
}

// Deleted events stay in the list and are skipped here, so the result can be shorter than
// CountEvents.
std::vector<int32_t> Pitches(const PhraseInstance* p) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < p->rendered_notes.CountEvents(); i++)
    if (!p->rendered_notes.EventAt(i).IsDeleted())
      out.push_back(p->rendered_notes.EventAt(i).note_rendered);
  return out;
}

// The call count adds up, while the other fields hold the last call alone.
struct Window {
  int32_t calls = 0;
  int32_t from = 0;
  int32_t to = 0;
  Track* track = nullptr;
};

// The context is the Window given at registration, so that object must live until the callback is
// removed.
void NoteWindow(int32_t from, int32_t to, Track* track, void* context) {
  auto* w = static_cast<Window*>(context);
  w->calls++;
  w->from = from;
  w->to = to;
  w->track = track;
}

}  // namespace

TEST(TrackGeneration, TransitionsFromThePhraseBefore) {
  Sheet s;
  PhraseInstance* before = Roots();
  ASSERT_TRUE(s.t->PreparePhrase(before, 0));
  before->SetTranspose(12, 2);
  // It is generated an octave below the phrase before it, and the transition lifts it to the same
  // average pitch.
  PhraseInstance* average = Roots(Track::kTransitionAveragePitch);
  ASSERT_TRUE(s.t->PreparePhrase(average, 1024));
  // Nothing ends where this one starts: it stays as generated.
  PhraseInstance* alone = Roots(Track::kTransitionAveragePitch);
  // The previous phrase ends at 2048, leaving a gap of 512 ticks. Its pitch, an octave under the
  // raised phrase, is also what the averaged one would have without a transition.
  ASSERT_TRUE(s.t->PreparePhrase(alone, 2560));
  s.c.GenerateTracks();
  const int32_t high = before->rendered_notes.Queries().HighestNote();
  ASSERT_EQ(Pitches(before), std::vector<int32_t>(4, high));
  EXPECT_EQ(Pitches(average), std::vector<int32_t>(4, high));
  EXPECT_EQ(Pitches(alone), std::vector<int32_t>(4, high - 12));

  // Continuing: the first notes move least from the end of the phrase before.
  Sheet t;
  PhraseInstance* lead = Roots();
  ASSERT_TRUE(t.t->PreparePhrase(lead, 0));
  lead->SetTranspose(-12, 2);
  PhraseInstance* follower = Roots(Track::kTransitionContinue);
  ASSERT_TRUE(t.t->PreparePhrase(follower, 1024));
  t.c.GenerateTracks();
  EXPECT_EQ(Pitches(follower), Pitches(lead));
}

TEST(TrackGeneration, TransitionsFromTheEnvelope) {
  Sheet s;
  ProcessorParam* global = s.c.GlobalPhraseEnvelope()->ParamAt(0);
  global->curve.SetPoint(0, 5.0f);
  PhraseInstance* plain = Roots();
  ASSERT_TRUE(s.t->PreparePhrase(plain, 0));
  PhraseInstance* shifted = Roots(Track::kTransitionEnvelopeTranspose);
  shifted->transition_reference = 2;
  ASSERT_TRUE(s.t->PreparePhrase(shifted, 1024));
  s.c.GenerateTracks();
  // The envelope's 5 plus the phrase's transition reference of 2 gives 7. The curve's single point
  // at tick 0 still applies at 1024, where the phrase starts.
  EXPECT_EQ(shifted->GetTranspose(), 7);
  // Passes do not add up.
  s.t->InvalidateAll(true);
  s.c.GenerateTracks();
  // Were the shift added to the transpose already stored, a second pass would give 14.
  EXPECT_EQ(shifted->GetTranspose(), 7);

  // A track's own envelope wins over the composition's.
  s.t->SetHasOwnEnvelope(true);
  s.t->PhraseEnvelope()->ParamAt(0)->curve.SetPoint(0, -3.0f);
  s.t->InvalidateAll(true);
  s.c.GenerateTracks();
  // The track's -3 plus the reference of 2; had the composition's curve been used, it would still
  // be 7.
  EXPECT_EQ(shifted->GetTranspose(), -1);

  // Moved to a pitch: the chord roots land on the envelope's 72.
  s.t->PhraseEnvelope()->ParamAt(0)->curve.SetPoint(0, 72.0f);
  shifted->transition_mode = Track::kTransitionEnvelopePitch;
  s.t->InvalidateAll(true);
  s.c.GenerateTracks();
  EXPECT_EQ(Pitches(shifted), std::vector<int32_t>(4, 72));

  // Mapped to the curve: each onset takes the curve's value at its tick,
  // moved onto the scale (C major: 66 goes to a neighbour step).
  AutomationCurve& curve = s.t->PhraseEnvelope()->ParamAt(0)->curve;
  curve.Clear();
  curve.SetPoint(0, 64.0f);
  // The second point keeps the curve flat at 64 up to the third onset. The onsets are at song
  // ticks 1024, 1280, 1536 and 1792, so only the last one meets the 66.
  curve.SetPoint(1536, 64.0f);
  curve.SetPoint(1537, 66.0f);
  shifted->transition_mode = Track::kTransitionEnvelopeCurve;
  s.t->InvalidateAll(true);
  s.c.GenerateTracks();
  const std::vector<int32_t> mapped = Pitches(shifted);
  ASSERT_EQ(mapped.size(), 4u);
  EXPECT_EQ(mapped[0], 64);
  EXPECT_EQ(mapped[2], 64);
  EXPECT_TRUE(mapped[3] == 65 || mapped[3] == 67) << mapped[3];
  EXPECT_EQ(Pitches(plain)[0] % 12, 0);  // the phrase without a transition keeps its roots
}

TEST(TrackGeneration, EventCallbackSeesRegeneratingPasses) {
  Sheet s;
  Window w;
  Track::SetTrackEventCallback(NoteWindow, &w);
  ASSERT_TRUE(s.t->PreparePhrase(Roots(), 0));
  s.c.GenerateTracks();
  s.t->Invalidate(300, 700, false);
  // The first GenerateTracks regenerated and may have reported, so the record is cleared before
  // the passes that are counted.
  w = Window();
  // A pass without regeneration is not reported.
  s.t->GeneratePhrases();
  EXPECT_EQ(w.calls, 0);
  s.t->Invalidate(300, 700, true);
  // Called on the track itself, so the other track, which Invalidate also marks, is not generated
  // and cannot add a call.
  s.t->GeneratePhrases();
  EXPECT_EQ(w.calls, 1);
  // The window reported is the one widened to whole quarters, not the 300 to 700 that was asked
  // for.
  EXPECT_EQ(w.from, 256);
  EXPECT_EQ(w.to, 768);
  EXPECT_EQ(w.track, s.t);
  // The callback is set for all tracks and points at a local variable, so it has to be removed
  // before the test returns.
  Track::SetTrackEventCallback(nullptr, nullptr);
  s.t->InvalidateAll(true);
  s.t->GeneratePhrases();
  EXPECT_EQ(w.calls, 1);
}

// A track that becomes a drum track after its phrases were placed plays
// their rhythm on one note; the percussion generators still run.
TEST(TrackGeneration, DrumTracksPlayTheRhythm) {
  RegisterGenerators();
  Sheet s;
  PhraseInstance* pitched = Recorder(1024, 0);
  pitched->phrase_def.generator->name = "Bass Generator";
  // These two onsets are what the drum track is expected to play: two notes on key 60, the second
  // at 512.
  for (int32_t at : {0, 512})
    pitched->phrase_def.rhythm_notes.AppendEvent(
        PhraseNoteEvent::MakeChordNote(at, 256, 0, 0, 0, 0));
  ASSERT_TRUE(s.t->PreparePhrase(pitched, 0));
  PhraseInstance* lanes = Recorder(1024, 0);
  lanes->phrase_def.generator->name = "Percussion Generator";
  ASSERT_TRUE(s.t->PreparePhrase(lanes, 1024));
  s.t->SetKind(Track::kDrumTrack);
  // Both phrases are flagged again after the change of kind, so each is due for generation in the
  // pass below whatever placing them did to the flag.
  pitched->phrase_def.flags |= PhraseDef::kNeedsRegeneration;
  lanes->phrase_def.flags |= PhraseDef::kNeedsRegeneration;
  s.t->InvalidateAll(true);

  g_seen = Seen();
  s.c.GenerateTracks();
  EXPECT_TRUE(g_seen.ran);  // by the percussion generator alone
  EXPECT_EQ(Pitches(pitched), (std::vector<int32_t>{60, 60}));
  EXPECT_EQ(pitched->rendered_notes.EventAt(1).start, 512);
  // The phrase keeps its own generator for a later change of kind.
  EXPECT_EQ(std::string(pitched->phrase_def.generator->name.Text()), "Bass Generator");

  // Only the pitched phrase is flagged this time. Record staying silent shows that its own
  // generator is not run on a drum track, and so that the run seen above came from the percussion
  // phrase.
  g_seen = Seen();
  pitched->phrase_def.flags |= PhraseDef::kNeedsRegeneration;
  s.t->InvalidateAll(true);
  s.c.GenerateTracks();
  EXPECT_FALSE(g_seen.ran);
}
