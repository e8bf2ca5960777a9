// Reads arbitrary bytes as a Standard MIDI File and takes them the whole
// playback road: import, composition, generation and one render of the
// song. Every rendered note-on must come from a note of the file. The
// chord analysis reads the same import, with and without marker chords.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/composition/midifile/MidiChordAnalysis.h"
#include "music/composition/midifile/MidiImportComposition.h"
#include "music/midifile/MidiFileImport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1 << 18)) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  MidiFileImport import;
  import.LoadBytes(bytes.data(), int64_t(bytes.size()));
  import.ClassifyTracks();
  int64_t notes = 0;
  for (int32_t i = 0; i < import.tracks.CountItems(); i++)
    notes += import.tracks.ItemAt(i)->notes.CountItems();
  {
    ChordsFromMarkers = uint8_t((size >> 1) & 1);
    MidiChordAnalysis analysis;
    AnalyzeMidiChords(import, analysis, 0, -1);
    for (int32_t i = 0; i < analysis.chords.CountItems(); i++)
      if (analysis.chords.ItemAt(i)->length < 0) abort();
  }
  std::unique_ptr<Composition> song(ToComposition(import, (size & 1) != 0));
  if (song == nullptr) return 0;
  song->GenerateTracks();
  const int32_t end = song->GetRootNode()->length;
  song->RenderMidiEvents(0, end, 0, true);
  int64_t note_ons = 0;
  for (int32_t i = 0; i < song->CountTracks(); i++) {
    MVMIDIEventList* list = song->TrackAt(i)->CurrentEventList();
    for (int32_t k = 0; k < list->CountEvents(); k++) {
      const MIDIEvent* e = list->EventAt(k);
      if (e->type != MIDIEvent::kNoteOn) continue;
      if (e->tick < 0 || e->tick >= end || e->data0 > 127) abort();
      note_ons++;
    }
  }
  if (note_ons > notes) abort();
  return 0;
}
