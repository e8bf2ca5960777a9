/*
 * Covers the way from a phrase definition to MIDI events. Generate fills rendered_notes from
 * stored notes, a generator or a ghost's source, GenerateEdited fills edited_notes, and
 * EmitMidiEvents turns rendered notes within a window of song ticks into events. The emit test
 * skips generation and supplies notes that already have a pitch and an expression. The remaining
 * tests check when automatic regeneration raises the request flag that Generate later clears.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "music/notes/automation/MVMIDIEventList.h"
#include "music/phrases/harmony/HarmonyContext.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/melody/MelodyEngine.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {

// A plain copy of an event's fields with equality, so that whole lists can be compared in one
// expectation.
struct Ev {
  int32_t tick;
  uint8_t type;
  int32_t data0, data1, duration;
  bool operator==(const Ev& o) const {
    return tick == o.tick && type == o.type && data0 == o.data0 && data1 == o.data1 &&
           duration == o.duration;
  }
};

std::vector<Ev> Events(MVMIDIEventList& list) {
  std::vector<Ev> out;
  for (int32_t i = 0; i < list.CountEvents(); i++) {
    const MIDIEvent* e = list.EventAt(i);
    out.push_back({e->tick, e->type, e->data0, e->data1, int32_t(e->duration)});
  }
  return out;
}

// Sets by hand the pitch and expression that emitting reads. The level of 100 has no influence on
// the velocity: expression 1 gives 127.
PhraseNoteEvent Sounding(int32_t start, int32_t length, int16_t pitch, float expression = 1.0f) {
  PhraseNoteEvent e = PhraseNoteEvent::MakeAbsolute(start, length, pitch, 100);
  e.note_rendered = pitch;
  e.expression = expression;
  return e;
}

// Shared by the whole file, so a test resets it before counting.
int32_t g_runs = 0;
void CountRun(PhraseProcessor*, PhraseInstance*, HarmonyContext*) {
  g_runs++;
}

}  // namespace

// Positions and windows are in song ticks, and an event is emitted if its own tick falls in the
// window. A note from 960 to 1088 therefore gives the window from 1024 only its note-off. Velocity
// is expression times 127 rounded down, so 0.5 gives 63, and a note whose velocity comes to 0
// makes no events.
TEST(PhraseInstanceEmit, WindowsVelocitiesAndKeySwitches) {
  constexpr uint8_t on = MIDIEvent::kNoteOn, off = MIDIEvent::kNoteOff;
  struct Case {
    const char* what;
    int32_t pos;
    std::vector<PhraseNoteEvent> notes;
    int32_t instance_switch;
    int32_t from, to;
    std::vector<Ev> expected;
  };
  PhraseNoteEvent switched = Sounding(0, 256, 60);
  // From the lowest byte up: controller value, controller number, key-switch velocity and
  // key-switch pitch. This gives note 44 at velocity 80 for 32 ticks and controller 1 with value
  // 7, both placed before the note they prepare.
  switched.key_switch = int32_t(0x2C500107);  // bytes 7, 1, 80, 44
  const Case cases[] = {
      {"expression 0.5 is velocity 63",
       0,
       {Sounding(0, 256, 60, 0.5f)},
       -1,
       0,
       1024,
       {{0, on, 60, 63, 256}, {256, off, 60, 63, 0}}},
      {"a note after the window ends the scan", 1024, {Sounding(0, 256, 60)}, -1, 0, 1024, {}},
      {"a note starting before the window gives its note-off only",
       0,
       {Sounding(960, 128, 62)},
       -1,
       1024,
       2048,
       {{1088, off, 62, 127, 0}}},
      {"instance key switch without controller",
       0,
       {Sounding(0, 256, 60)},
       int32_t(0x40248C0C),
       0,
       1024,
       {{0, on, 64, 36, 32}, {0, on, 60, 127, 256}, {32, off, 64, 0, 0}, {256, off, 60, 127, 0}}},
      {"note key switch with controller",
       0,
       {switched},
       -1,
       0,
       1024,
       {{0, on, 44, 80, 32},
        {0, MIDIEvent::kControlChange, 1, 7, 0},
        {0, on, 60, 127, 256},
        {32, off, 44, 0, 0},
        {256, off, 60, 127, 0}}},
      {"expressions beyond 0..1 are held",
       0,
       {Sounding(0, 256, 60, 1.5f), Sounding(0, 256, 62, -0.5f)},
       -1,
       0,
       1024,
       {{0, on, 60, 127, 256}, {256, off, 60, 127, 0}}},
      {"key-switch parts with a data byte of 128 or more are skipped",
       0,
       {Sounding(0, 256, 60)},
       int32_t(0x40C80190),  // velocity 200, controller 1 with value 144
       0,
       1024,
       {{0, on, 60, 127, 256}, {256, off, 60, 127, 0}}},
      {"unresolved and silent notes make nothing",
       0,
       {Sounding(0, 256, PhraseNoteEvent::kUnresolved), Sounding(0, 256, 60, 0.0f)},
       -1,
       0,
       1024,
       {}},
  };
  for (const Case& k : cases) {
    PhraseInstance p;
    p.SetPos(k.pos);
    p.SetLength(1024);
    for (const PhraseNoteEvent& e : k.notes) p.rendered_notes.AppendEvent(e);
    // Applies to the phrase as a whole, while a note can carry its own switch; -1 means none. In
    // 0x40248C0C the controller number is 140, above the MIDI limit of 127, so only the switch
    // note 64 at velocity 36 is emitted.
    p.key_switch = k.instance_switch;
    MVMIDIEventList list;
    p.EmitMidiEvents(k.from, k.to, &list);
    EXPECT_EQ(Events(list), k.expected) << k.what;
  }
  PhraseInstance muted;
  muted.rendered_notes.AppendEvent(Sounding(0, 256, 60));
  // The note would sound in this window, so the empty list is due to the mute alone.
  muted.mute = 1;
  MVMIDIEventList list;
  muted.EmitMidiEvents(0, 1024, &list);
  EXPECT_EQ(list.CountEvents(), 0);
}

// The run counter tells the paths apart: without a request the stored note reaches rendered_notes
// and the generator stays idle. CountRun makes no notes itself.
TEST(PhraseInstanceGenerate, StaticGeneratedAndGhost) {
  // A generated definition without a request keeps its stored notes.
  PhraseInstance p;
  p.SetLength(1024);
  p.phrase_def.flags = PhraseDef::kGenerated;
  p.phrase_def.generator = std::make_unique<PhraseProcessor>();
  p.phrase_def.generator->run = CountRun;
  p.phrase_def.notes.AppendEvent(PhraseNoteEvent::MakeAbsolute(0, 256, 60, 100));
  g_runs = 0;
  p.Generate(nullptr);
  EXPECT_EQ(g_runs, 0);
  EXPECT_EQ(p.rendered_notes.CountEvents(), 1);
  // Asked to regenerate: the generator runs (with a default harmony) once,
  // and the request is cleared.
  p.phrase_def.flags |= PhraseDef::kNeedsRegeneration;
  p.Generate(nullptr);
  EXPECT_EQ(g_runs, 1);
  EXPECT_EQ(p.phrase_def.flags & PhraseDef::kNeedsRegeneration, 0u);
  p.Generate(nullptr);
  EXPECT_EQ(g_runs, 1);

  // A ghost copies its source's rendered notes with expression 1.
  PhraseInstance ghost;
  ghost.ghost_of = &p;
  // Changed in the source after rendering, so that the 1.0 expected in the ghost cannot simply be
  // the copied value.
  p.rendered_notes.EventAt(0).expression = 0.25f;
  ghost.Generate(nullptr);
  ASSERT_EQ(ghost.rendered_notes.CountEvents(), 1);
  EXPECT_FLOAT_EQ(ghost.rendered_notes.EventAt(0).expression, 1.0f);
}

TEST(PhraseInstanceGenerate, EditedNotes) {
  PhraseInstance p;
  p.SetLength(1024);
  // A length of -1 marks an open note, which lasts until the next one starts: from 0 to 256 here.
  PhraseNoteEvent open = PhraseNoteEvent::MakeAbsolute(0, -1, 60, 100);
  p.phrase_def.notes.AppendEvent(open);
  p.phrase_def.notes.AppendEvent(PhraseNoteEvent::MakeAbsolute(256, 128, 62, 100));
  p.phrase_def.notes.AppendEvent(PhraseNoteEvent::MakeAbsolute(1100, 128, 64, 100));
  p.phrase_def.notes.SetLength(1024);
  // The note at 1100 starts after the phrase's end at 1024 and is left out. Pitches are not worked
  // out in this step, so note_rendered stays unresolved.
  p.GenerateEdited(nullptr);
  ASSERT_EQ(p.edited_notes.CountEvents(), 2);
  EXPECT_EQ(p.edited_notes.EventAt(0).length, 256);
  EXPECT_EQ(p.edited_notes.EventAt(1).note_rendered, PhraseNoteEvent::kUnresolved);

  // A ghost without notes of its own takes both notes from its source, although it sits at another
  // position.
  PhraseInstance ghost;
  ghost.ghost_of = &p;
  ghost.SetPos(1024);
  ghost.GenerateEdited(nullptr);
  EXPECT_EQ(ghost.edited_notes.CountEvents(), 2);
}

// The top byte of regen_settings counts the passes so far, and the byte at bit 16 holds how many
// to let go by. With 1 there, the first loop end only raises the counter to 1; the second requests
// regeneration and sets it back to 0.
TEST(PhraseInstanceGenerate, AutoRegenerationCycles) {
  PhraseInstance p;
  p.SetLength(1024);
  p.phrase_def.flags = PhraseDef::kGenerated;
  p.phrase_def.generator = std::make_unique<PhraseProcessor>();
  // Enabled, at the end of loops, every second cycle.
  p.regen_settings = PhraseInstance::kRegenAutoEnabled | (1u << 16);
  p.AdvanceAutoRegeneration(true);
  EXPECT_EQ(p.phrase_def.flags & PhraseDef::kNeedsRegeneration, 0u);
  EXPECT_EQ(p.regen_settings >> 24, 1u);
  p.AdvanceAutoRegeneration(true);
  EXPECT_NE(p.phrase_def.flags & PhraseDef::kNeedsRegeneration, 0u);
  EXPECT_EQ(p.regen_settings >> 24, 0u);
  // "For STOP": the end of a loop does nothing.
  p.phrase_def.flags = PhraseDef::kGenerated;
  // With the lowest bit set, only a call with false triggers. The cycle field is 0, so the first
  // such call is enough.
  p.regen_settings = PhraseInstance::kRegenAutoEnabled | 1u;
  p.AdvanceAutoRegeneration(true);
  EXPECT_EQ(p.phrase_def.flags & PhraseDef::kNeedsRegeneration, 0u);
  p.AdvanceAutoRegeneration(false);
  EXPECT_NE(p.phrase_def.flags & PhraseDef::kNeedsRegeneration, 0u);
}

// A motive phrase regenerates with a new melody plan of its own length.
TEST(PhraseInstanceGenerate, AutoRegenerationPlansTheMotiveAgain) {
  PhraseInstance p;
  p.SetLength(2048);
  p.phrase_def.flags = PhraseDef::kGenerated;
  p.phrase_def.length = 2048;
  p.phrase_def.generator = std::make_unique<PhraseProcessor>();
  p.phrase_def.generator->name = "Motive Generator";
  p.phrase_def.generator->melody_engine = std::make_unique<MelodyEngine>();
  // The reference is used again after the regeneration, so the test relies on the engine being
  // planned anew in place and not exchanged for another object.
  MelodyEngine& engine = *p.phrase_def.generator->melody_engine;
  // The first plan is twice as long as the phrase, so the 2048 found later can only come from
  // planning again.
  engine.Generate(4096, 2, 2, nullptr);
  const uint64_t seed = engine.seed[0];
  p.regen_settings = PhraseInstance::kRegenAutoEnabled;
  p.AdvanceAutoRegeneration(true);
  EXPECT_EQ(engine.TotalLength(), 2048);
  EXPECT_NE(engine.seed[0], seed);
}
