#include "music/generators/pattern/ChordGenerator.h"

#include <cmath>

#include "music/generators/pattern/NoteSelection.h"
#include "music/generators/rhythm/RhythmCommon.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {
constexpr int32_t kBassBits = 4;
constexpr float kMidiTop = 127.0f;
}  // namespace

void DescribeChordGenerator(PhraseProcessor* processor) {
  processor->name = "Chord Generator";
  processor->kind_flags = 0;
  processor->run = GenerateChord;
  ProcessorParam* notes = AddOptionParam(processor, "notesel", "Notes To Use:",
                                         "Set which notes the phrase generator uses.\nBy default "
                                         "the [b]Chord Generator[/b] uses chord notes.",
                                         kControlNoteSelection, 15, 0);
  notes->format = "#1,#2,#3,(#4),(#5),(#6),(#7)";
  AddOptionParam(processor, "addbass", "Add Bass Note|-1 Octave|-2 Octaves|-3 Octaves|-4 Octaves",
                 "You can add the bass note if necessary.\nWhen there is no slash note provided, "
                 "the chord root is used.",
                 kControlBitSet17, 15, 0);
}

void PlaceChordNotes(const PhraseNoteArray& entries, int32_t bass_bits,
                     const PhraseNoteList& rhythm, int32_t length, PhraseNoteList* notes) {
  notes->Clear(std::max(length, 0));
  for (int32_t r = 0; r < rhythm.CountEvents(); r++) {
    const PhraseNoteEvent& beat = rhythm.EventAt(r);
    if (beat.IsDeleted()) continue;
    auto place = [&](uint32_t flags, int8_t index, int8_t steps, int8_t semitones,
                     int8_t octave) {
      PhraseNoteEvent e;
      e.start = beat.start;
      e.length = beat.length;
      e.level = beat.level;
      e.flags = flags;
      e.note_index = index;
      e.steps = steps;
      e.semitones = semitones;
      e.octave = octave;
      notes->AppendEvent(e);
    };
    for (int32_t i = 0; i < entries.CountItems(); i++) {
      const PhraseNoteEvent& entry = entries[i];
      if (entry.IsDeleted()) continue;
      place(entry.flags | PhraseNoteEvent::kGenerated, entry.note_index, entry.steps,
            entry.semitones, entry.octave);
    }
    for (int32_t bit = 0; bit < kBassBits; bit++)
      if ((bass_bits & (1 << bit)) != 0) place(kChordBassFlags, 0, 0, 0, int8_t(-1 - bit));
  }
}

void GenerateChord(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext*) {
  if (instance == nullptr || processor->CountParams() < 2) return;
  PhraseNoteArray entries;
  ParseNoteSelection(entries, processor->ParamAt(0)->format);
  const int32_t bass_bits = ParamInt(processor, 1, instance, 0, 15);
  PhraseDef& def = instance->GetPhraseDef();
  PlaceChordNotes(entries, bass_bits, def.rhythm_notes, instance->GetLength(), &def.notes);
}

void DescribeRandomNoteGenerator(PhraseProcessor* processor) {
  processor->name = "Random Note Generator";
  processor->kind_flags = PhraseProcessor::kKindKeepsHistory;
  processor->run = GenerateRandomNote;
  const struct {
    const char* key;
    const char* label;
    const char* help;
    const char* format;
    const char* left;
    const char* right;
  } ranges[] = {
      {"noterange", "Note Range", "Specify note range where a random note is selected from", "%s",
       "C-1", "G9"},
      {"velocity", "Velocity Range", "Specify velocity range", "%.0f", "0", "127"},
  };
  for (const auto& r : ranges) {
    ProcessorParam* param =
        AddOptionParam(processor, r.key, r.label, r.help, kControlRange, kMidiTop, 0);
    param->format = r.format;
    param->tick_label[0] = r.left;
    param->tick_label[2] = r.right;
    param->value2 = kMidiTop;
    param->value3 = 1.0f;
  }
}

void GenerateRandomNote(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext*) {
  if (instance == nullptr || processor->CountParams() < 2) return;
  RandomState state = SeededState(processor, 0);
  PhraseNoteList& notes = instance->GetPhraseDef().notes;
  const int32_t N = std::max(instance->GetLength(), 0);
  notes.Clear(N);
  // Stored ranges beyond a MIDI byte are held to it, so neither the note
  // nor the velocity wraps.
  auto draw = [&](int32_t i) {
    const float low = ClampValue(processor->GetParamConstant(i), 0.0f, kMidiTop);
    const float high = ClampValue(processor->GetParamValue2(i), 0.0f, kMidiTop);
    return ClampToInt(std::floor(RandomFloatRange(low, high, &state) + 0.5f), 0, 127);
  };
  const int32_t note = draw(0);
  const int32_t velocity = draw(1);
  if (N == 0) return;
  PhraseNoteEvent e;
  e.start = 0;
  e.length = N;
  e.flags = PhraseNoteEvent::kAbsolute;
  e.note_index = int8_t(note);
  e.level = uint8_t(velocity);
  notes.AppendEvent(e);
}
