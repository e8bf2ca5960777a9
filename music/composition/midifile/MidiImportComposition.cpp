#include "music/composition/midifile/MidiImportComposition.h"

#include <algorithm>

#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/library/instruments/InstrumentDatabase.h"
#include "music/midifile/MidiFileImport.h"
#include "music/phrases/PhraseInstance.h"

namespace {
constexpr int32_t kImportTicksPerQuarter = 256;
constexpr float kLowestTempo = 10.0f;
constexpr float kHighestTempo = 600.0f;
constexpr float kDefaultTempo = 120.0f;
constexpr float kInheritTempo = -1.0f;
constexpr uint32_t kImportedNoteFlags = PhraseNoteEvent::kAbsolute | PhraseNoteEvent::kImported;

bool ValidDenominator(int32_t d) { return d == 1 || d == 2 || d == 4 || d == 8 || d == 16; }

CompositionNode* AddNode(CompositionNode* parent, int32_t length) {
  auto* node = new CompositionNode();
  char name[128];
  parent->MakeChildName(name, sizeof name);
  node->SetName(name);
  node->length = length;
  node->tempo = kInheritTempo;
  parent->AddChild(node);
  return node;
}

int64_t ToTicks(int64_t file_ticks, int32_t division) {
  return file_ticks * kImportTicksPerQuarter / division;
}
}  // namespace

Composition* ToComposition(MidiFileImport& import, bool align) {
  const int32_t division = import.division;
  if (division <= 0) return nullptr;
  int64_t length = 0;
  bool dropped = false;
  for (int32_t t = 0; t < import.tracks.CountItems(); t++) {
    const MidiImportTrack* track = import.tracks.ItemAt(t);
    for (int32_t n = 0; n < track->notes.CountItems(); n++) {
      const MidiImportNote& note = track->notes[n];
      if (ToTicks(note.position, division) > kLastImportTick) {
        dropped = true;
        continue;
      }
      length = std::max(length, note.position + std::max(0, note.length));
    }
  }
  import.length = int32_t(std::min<int64_t>(length, INT32_MAX));
  const int64_t beats = (length + division - 1) / division;
  const int32_t song_length =
      int32_t(std::min<int64_t>(beats * kImportTicksPerQuarter, Composition::kEndOfSong));
  if (dropped) import.AddMessage("Notes after the longest song length were left out.\n");

  auto* composition = new Composition();
  composition->SetTitle("Imported");
  composition->SetComposer("");
  CompositionNode* root = composition->GetRootNode();
  CompositionNode* part = AddNode(root, 0);
  CompositionNode* line = AddNode(part, 0);
  const float tempo = import.tempo;
  root->tempo = tempo >= kLowestTempo && tempo <= kHighestTempo ? tempo : kDefaultTempo;
  const int32_t numerator = import.numerator;
  const int32_t denominator = import.denominator;
  if ((numerator >= 1 && numerator <= 16 && ValidDenominator(denominator)) ||
      (numerator == 0 && denominator == 0))
    root->time_signature = TimeSignature{int8_t(numerator), uint8_t(denominator)};
  if (root->time_signature.beats <= 0) root->time_signature.beats = 4;
  root->scale.SetToMajor();
  root->scale.GetTonicChord(root->chord);
  // A song without notes still holds one bar, so that its empty phrases
  // have a place.
  const int32_t bar = root->EffectiveTimeSignature().BarLength();
  CompositionNode* chord_node = AddNode(line, std::max(song_length, bar));
  chord_node->chord.SetToMajor();
  chord_node->time_signature = TimeSignature{0, 0};
  composition->MarkStructureChanged();
  composition->UpdateLayout();

  for (int32_t t = 0; t < import.tracks.CountItems(); t++) {
    MidiImportTrack* imported = import.tracks.ItemAt(t);
    Instrument fallback;
    const Instrument* preset = nullptr;
    if (GlobalInstrumentDatabase != nullptr)
      preset = GlobalInstrumentDatabase->GeneralMidiPreset(imported->program);
    if (preset == nullptr) {
      InstrumentDatabase::MakeGeneralMidiInstrument(
          imported->program < 128 ? imported->program : 0, &fallback);
      preset = &fallback;
    }
    Track* track = composition->AddInstrumentTrack(preset, false);
    if (track == nullptr) continue;
    track->SetName(imported->name.Length() > 0 ? imported->name.Text() : "{preset}");
    track->SetMidiChannel(imported->channel);
    imported->composition_track = track;

    auto* phrase = new PhraseInstance();
    PhraseDef& def = phrase->phrase_def;
    def.name = "midi";
    def.group = "";
    phrase->SetLength(song_length);
    def.notes.length = song_length;
    for (int32_t n = 0; n < imported->notes.CountItems(); n++) {
      const MidiImportNote& note = imported->notes[n];
      const int64_t tick = ToTicks(note.position, division);
      if (tick > kLastImportTick) continue;
      PhraseNoteEvent e;
      e.start = int32_t(tick);
      e.length = int32_t(std::min<int64_t>(ToTicks(std::max(0, note.length), division),
                                           kLastImportTick));
      e.expression = 1.0f;
      e.flags = kImportedNoteFlags;
      e.note_index = int8_t(note.note & 0x7F);
      e.level = note.velocity;
      e.note_entered = note.note;
      e.note_rendered = 0;
      def.notes.AppendEvent(e);
    }
    def.notes.SortByStart();
    const int32_t shift = align ? def.notes.AlignToBeats() : 0;
    phrase->edited_notes = def.notes;
    track->PreparePhrase(phrase, shift);
  }
  return composition;
}
