/*
 * Turns a phrase definition into notes and those notes into MIDI events. Generate fills
 * rendered_notes and GenerateEdited fills edited_notes; both can run the rhythm processor and then
 * the generator, or copy a source's notes when the phrase is a ghost. EmitMidiEvents reads
 * rendered_notes one tick window at a time, so Generate has to come first. The flag
 * kNeedsRegeneration links the parts: AdvanceAutoRegeneration sets it, and a finished run clears
 * it.
 */
#include <algorithm>
#include <cstdint>

#include "music/notes/automation/MVMIDIEventList.h"
#include "music/phrases/harmony/HarmonyContext.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/instances/PhraseTrack.h"
#include "music/phrases/melody/MelodyEngine.h"
#include "music/phrases/processors/GeneratorFunctions.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {
constexpr int32_t kKeySwitchTicks = 32;
constexpr double kVelocityMargin = 1e-3;
constexpr int32_t kTicksPerBeat = 256;
// Either flag asks for a run, but a run clears only kNeedsRegeneration, so kRegenerateEveryPass
// asks again each time.
constexpr uint32_t kGenerationRequests =
    PhraseDef::kNeedsRegeneration | PhraseDef::kRegenerateEveryPass;

// A key-switch code: byte 3 the key (bit 7 set: none), byte 2 its
// velocity, byte 1 a controller (bit 7 set: none), byte 0 its value.
void EmitKeySwitch(int32_t code, int32_t at, int32_t note_off_at, MVMIDIEventList* list) {
  if (code == PhraseNoteEvent::kNoKeySwitch) return;
  // For example, 0x2464FF00 plays key 36 at velocity 100 and sends no controller.
  const uint32_t c = uint32_t(code);
  const uint8_t key = uint8_t(c >> 24);
  const uint8_t velocity = uint8_t(c >> 16);
  const uint8_t controller = uint8_t(c >> 8);
  const uint8_t value = uint8_t(c);
  // A part with a data byte beyond seven bits would not be MIDI: skipped.
  if (key < 128 && velocity < 128) {
    list->AddTickEvent(at, kKeySwitchTicks, MIDIEvent::kNoteOn, velocity, key);
    list->AddTickEvent(note_off_at, 0, MIDIEvent::kNoteOff, 0, key);
  }
  if (controller < 128 && value < 128)
    list->AddTickEvent(at, 0, MIDIEvent::kControlChange, value, controller);
}

int32_t ClampedTick(int64_t tick) {
  if (tick > INT32_MAX) return INT32_MAX;
  if (tick < INT32_MIN) return INT32_MIN;
  return int32_t(tick);
}
// On a percussion track only these generators run; the others give way
// to "Dummy", which plays the rhythm on one note.
bool RunsOnPercussion(const PString& name) {
  return name == "Phrase Container" || name == "Phrase Morpher" || name == "Percussion Generator";
}

// Needs a generator to be set, which Generate and GenerateEdited check before they get here.
void RunGenerator(PhraseInstance& p, HarmonyContext* context) {
  PhraseProcessor& generator = *p.phrase_def.generator;
  if (p.track != nullptr && p.track->GetTrackKind() == PhraseTrack::kPercussionKind &&
      !RunsOnPercussion(generator.name)) {
    // Without a registered "Dummy" (no generators at all) nothing runs.
    const GeneratorFunctions* functions = FindGeneratorFunctions("Dummy");
    if (functions == nullptr) return;
    PhraseProcessor dummy;
    dummy.name = "Dummy";
    if (functions->describe != nullptr) functions->describe(&dummy);
    if (functions->run != nullptr) dummy.run = functions->run;
    dummy.Run(&p, context);
    return;
  }
  generator.Run(&p, context);
}

// The rhythm generator with the rhythm settings (its list then as long as
// the phrase, or, for the editor, repeating its fixed beats) and the
// generator, in a default harmony when none is given.
void RunGenerators(PhraseInstance& p, HarmonyContext* context, bool for_editor) {
  // Declared at function scope because context may point to it until both processors have run.
  HarmonyContext local;
  if (context == nullptr) {
    local.SetDefault();
    context = &local;
  }
  PhraseDef& def = p.phrase_def;
  if (def.rhythm_processor) {
    def.rhythm_processor->Run(&p, context);
    def.ApplyRhythmSettings();
    // For the editor, 4 fixed beats make the rhythm list 1024 ticks long; 0 leaves its length
    // alone.
    const int32_t beats = def.rhythm_processor->fixed_beats;
    if (!for_editor)
      def.SetRhythmLength(p.GetLength());
    else if (beats != 0)
      def.rhythm_notes.TimeEdits().Resize(beats * kTicksPerBeat);
  }
  RunGenerator(p, context);
}
}  // namespace

void PhraseInstance::Generate(HarmonyContext* context) {
  ResetNoteRange(false);
  if (ghost_of != nullptr) {
    PhraseInstance* source = const_cast<PhraseInstance*>(GhostSource());
    if (source != this) {
      if (source->track == track) {
        // For a ghost placed before its source on the same track, the source's definition notes
        // stand in for its rendering.
        if (pos < source->pos) source->rendered_notes = source->phrase_def.notes;
      } else if (source->track != nullptr && !source->track->HasGenerated()) {
        // The source's track has not generated yet, so the ghost is deferred and keeps its old
        // notes for now.
        if (track != nullptr) track->DeferPhrase(this);
        return;
      }
      if (ghost_follows_definition != 0) {
        phrase_def.notes = source->phrase_def.notes;
        rendered_notes = phrase_def.notes;
      } else {
        phrase_def.notes = source->rendered_notes;
        rendered_notes = source->rendered_notes;
        rendered_notes.TimeEdits().RemoveFlagged();
      }
      phrase_def.notes.Levels().ResetExpression();
      rendered_notes.Levels().ResetExpression();
      // If the ghost is flagged as generated and the source's generator has kKindGhostsOwnNotes,
      // the ghost clones that generator and falls through to the run below. Otherwise the copied
      // notes are the result.
      const bool own_generator =
          (phrase_def.flags & PhraseDef::kGenerated) != 0 && source->phrase_def.generator &&
          (source->phrase_def.generator->kind_flags & PhraseProcessor::kKindGhostsOwnNotes) != 0;
      if (!own_generator) return;
      phrase_def.generator = std::make_unique<PhraseProcessor>(*source->phrase_def.generator);
      if (source->phrase_def.rhythm_processor)
        phrase_def.rhythm_processor =
            std::make_unique<PhraseProcessor>(*source->phrase_def.rhythm_processor);
      phrase_def.flags |= PhraseDef::kNeedsRegeneration;
    }
  }
  const bool generated = (phrase_def.flags & PhraseDef::kGenerated) != 0;
  const bool rhythm_always =
      phrase_def.rhythm_processor &&
      (phrase_def.rhythm_processor->kind_flags & PhraseProcessor::kKindRegenerateAlways) != 0;
  if (generated && ((phrase_def.flags & kGenerationRequests) != 0 || rhythm_always)) {
    if (!phrase_def.generator) return;
    RunGenerators(*this, context, false);
    if (phrase_def.notes.Length() == 0) phrase_def.notes.SetLength(phrase_def.length);
    phrase_def.flags &= ~(PhraseDef::kNeedsRegeneration | PhraseDef::kGenerationPending);
  }
  // Without a request this takes the definition's notes as they stand, so a generated phrase keeps
  // its last result between passes.
  rendered_notes = phrase_def.notes;
}

void PhraseInstance::EmitMidiEvents(int32_t from, int32_t to, MVMIDIEventList* list) {
  if (mute != 0 || list == nullptr) return;
  if (phrase_def.automation_lanes) phrase_def.automation_lanes->RenderEvents(pos, from, to, list);
  for (int32_t i = 0; i < rendered_notes.CountEvents(); i++) {
    const PhraseNoteEvent& note = rendered_notes.EventAt(i);
    if (note.IsDeleted()) continue;
    const int64_t t64 = int64_t(note.start) + pos;
    // Relies on the events being in order of start: the first live one at or past the window's end
    // stops the scan.
    if (t64 >= to) break;
    if (!note.HasValidNote()) continue;
    const int32_t t = ClampedTick(t64);
    // Truncated, with a margin below one velocity step: an expression
    // stored as level / 127 in single precision comes back as that level.
    // Held to 0..127: an expression above 1 or below 0 (or not a number)
    // must not wrap into another velocity.
    const double scaled = note.expression * 127.0 + kVelocityMargin;
    const uint8_t velocity = scaled >= 127.0 ? 127 : scaled > 0.0 ? uint8_t(int32_t(scaled)) : 0;
    // A note-on with velocity 0 means note-off in MIDI, so such a note is left out; its lanes are
    // still rendered.
    if (velocity != 0) {
      const uint8_t key = uint8_t(note.note_rendered);
      if (t64 >= from) {
        if (i == 0) EmitKeySwitch(key_switch, t, t + kKeySwitchTicks, list);
        EmitKeySwitch(note.key_switch, t, t + kKeySwitchTicks, list);
        EmitKeySwitch(note.key_switch2, t, t + kKeySwitchTicks, list);
        list->AddTickEvent(t, note.length, MIDIEvent::kNoteOn, velocity, key);
      }
      // Tested apart from the note-on, so the note-off can fall in a later window: a note at tick
      // 100 of length 200 starts in the window 0 to 256 and ends at 300, in the next.
      const int64_t end = t64 + note.length;
      if (end >= from && end < to)
        list->AddTickEvent(ClampedTick(end), 0, MIDIEvent::kNoteOff, velocity, key);
    }
    if (note.HasLanes()) note.lanes->RenderEvents(t, from, to, list);
  }
}

void PhraseInstance::GenerateEdited(HarmonyContext* context) {
  ResetNoteRange(true);
  if (ghost_of != nullptr) {
    auto* source = const_cast<PhraseInstance*>(GhostSource());
    if (source != this) {
      // A source at or after the ghost is generated first, since its edited notes are copied next;
      // an earlier one is taken as already done.
      if (pos <= source->pos) source->GenerateEdited(context);
      edited_notes = source->edited_notes;
      return;
    }
  }
  if ((phrase_def.flags & PhraseDef::kGenerated) != 0) {
    if ((phrase_def.flags & kGenerationRequests) != 0 && phrase_def.generator) {
      RunGenerators(*this, context, true);
      // With this flag cleared, a following Generate reuses the same definition notes unless
      // another request remains.
      phrase_def.flags &= ~PhraseDef::kNeedsRegeneration;
    }
    edited_notes = phrase_def.notes;
  } else {
    edited_notes = phrase_def.notes;
    const int32_t n = edited_notes.CountEvents();
    for (int32_t i = 0; i < n; i++) {
      PhraseNoteEvent& e = edited_notes.EventAt(i);
      // Length -1 means up to the next later start, or the list's end. With starts 0, 0 and 256 in
      // 1024 ticks, both notes of the chord get 256 and the last gets 768.
      if (e.length != -1) continue;
      int64_t end = edited_notes.Length();
      for (int32_t k = i + 1; k < n; k++)
        if (edited_notes.EventAt(k).start > e.start)
          end = std::min<int64_t>(end, edited_notes.EventAt(k).start);
      e.length = int32_t(std::max<int64_t>(0, end - e.start));
    }
  }
  for (int32_t i = 0; i < edited_notes.CountEvents(); i++)
    edited_notes.EventAt(i).note_rendered = PhraseNoteEvent::kUnresolved;
  edited_notes.TimeEdits().RemoveEventsFrom(edited_notes.Length());
}

void PhraseInstance::ResetEditedNotes() {
  edited_notes = phrase_def.notes;
  edit_base_notes = phrase_def.notes;
}

void PhraseInstance::CommitEditedNotes(bool keep_start) {
  // Runs before the copy, so whatever it changes in edited_notes reaches the definition.
  if ((phrase_def.flags & PhraseDef::kGenerated) == 0) TrimToNotes(keep_start, false);
  phrase_def.notes = edited_notes;
}

void PhraseInstance::ConvertToStatic() {
  if ((phrase_def.flags & PhraseDef::kGenerated) != 0) {
    if ((phrase_def.flags & PhraseDef::kKeepRenderedNotes) != 0) {
      phrase_def.flags &= ~(PhraseDef::kKeepRenderedNotes | PhraseDef::kForcePlacement4);
      // The last rendering becomes the fixed notes; without kKeepRenderedNotes the definition's
      // own notes stand.
      phrase_def.notes = rendered_notes;
    }
    ClearHistory();
  }
  phrase_def.ClearGenerator();
}

void PhraseInstance::AdvanceAutoRegeneration(bool end_of_loop) {
  constexpr uint32_t kForStop = 0x1;
  constexpr uint32_t kKeepRhythm = 0x2;
  constexpr uint32_t kKeepSeeds = 0x4;
  // Bits 24 to 31 hold the calls counted so far, bits 16 to 23 the calls to wait, and bits 3 to 6
  // the number of older versions to keep.
  const uint32_t s = regen_settings;
  if ((s & kRegenAutoEnabled) == 0) return;
  // With kForStop set, only calls not at a loop's end count; without it, only those at a loop's
  // end.
  if (end_of_loop == ((s & kForStop) != 0)) return;
  const uint32_t counter = s >> 24;
  const uint32_t every = (s >> 16) & 0xFF;
  // With a wait of 2, two calls raise the counter to 2 and the third regenerates. The counter
  // cannot carry out of its byte, since it is raised only while below a value of at most 255.
  if (counter < every) {
    regen_settings = (s & 0x00FFFFFFu) | ((counter + 1) << 24);
    return;
  }
  if ((phrase_def.flags & PhraseDef::kGenerated) != 0) {
    const int32_t keep = int32_t((s >> 3) & 0xF);
    // Puts the present version into an empty history, so it can be restored after the regeneration
    // replaces it.
    if (keep != 0 && CountHistory() == 0) AppendHistoryEntry();
    phrase_def.flags |= PhraseDef::kNeedsRegeneration;
    if (ghost_of == nullptr) {
      if ((s & kKeepSeeds) == 0 && phrase_def.generator) phrase_def.generator->ReseedParams();
      if ((s & kKeepRhythm) == 0 && (phrase_def.flags & PhraseDef::kSeparateRhythm) != 0 &&
          phrase_def.rhythm_processor)
        phrase_def.rhythm_processor->ReseedParams();
      if ((s & kKeepSeeds) == 0 && phrase_def.generator) phrase_def.generator->RandomizePattern();
      // A new motive, as reseeding a definition makes one.
      if (phrase_def.generator && phrase_def.generator->name == "Motive Generator" &&
          phrase_def.generator->melody_engine)
        phrase_def.generator->melody_engine->Generate(phrase_def.length, -1, -1, nullptr);
    }
    if (track != nullptr) {
      track->InvalidateAll(this, true);
      track->GeneratePhrases();
    }
    // Appended after the track has generated, so the entry holds the new notes. A keep of 3 then
    // leaves at most 4 entries: the new one and three older.
    if (keep != 0) AppendHistoryEntry();
    TrimHistory(keep + 1);
  }
  // Starts the count again, also for a phrase that is not generated.
  regen_settings &= 0x00FFFFFFu;
}
