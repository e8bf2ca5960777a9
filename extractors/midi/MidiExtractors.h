#pragma once

#include <cstddef>
#include <cstdint>

#include "filemanager/model/Extractor.h"
#include "framework/support/FourCC.h"
#include "framework/support/PString.h"

class MidiFileImport;

// "MIDI Extractor" and "MIDI Metadata Extractor", then the end record.
ExtractorDescriptor* GetMidiExtractors();

// The 'MIDI' content blob: the code, an int32 record length n, then the
// importer's 'MIDf' record of n bytes.
constexpr uint32_t kBlobMidi = FrameworkTag("MIDI");
constexpr size_t kMidiBlobHeader = 8;

int32_t ExtractMidiContent(const char* path, void** blob, int32_t* size, const uint8_t* stop);
int32_t ExtractMidiMetadata(const char* path, MetadataItem** items, int32_t* count);

// 0 with the record's bytes when the blob is a 'MIDI' blob whose length is
// exactly its header plus the record's; -1 otherwise.
int32_t MidiBlobRecord(const uint8_t* blob, size_t length, const uint8_t** record,
                       int32_t* record_length);
// The import a 'MIDI' blob holds; -1 for a blob or record that does not read.
int32_t ReadMidiBlob(const uint8_t* blob, size_t length, MidiFileImport* import);

// The column values of a file of that signature, time division (ticks a
// quarter note), length in ticks and tempo (quarter notes a minute).
struct MidiColumns {
  double duration = 0;  // seconds
  PString bars_beats;
  PString bars_beats_ticks;
};
MidiColumns ComputeMidiColumns(uint8_t numerator, uint8_t denominator, int32_t division,
                               int32_t length, float tempo);
// The columns of an import through its tempo and signature maps: the
// playing time sums the tempo map over the quarter notes rounded up, bars
// and beats count through the signature map. An import without maps counts
// at its single tempo and signature.
MidiColumns ComputeMidiColumns(const MidiFileImport& import);
