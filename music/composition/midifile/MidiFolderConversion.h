#pragma once

#include <cstdint>

class MidiFileImport;

// Files larger than this are not read as MIDI files.
constexpr int64_t kMaxMidiFileBytes = int64_t(64) << 20;
// The category of converted progressions when none is given.
constexpr const char* kConvertedCategory = "Converted";

// Reads a regular file that begins with "MThd" and holds at most
// kMaxMidiFileBytes into the import, and classifies its tracks. false for
// anything else, before more than the header is read.
bool LoadMidiFileChecked(const char* path, MidiFileImport& import);

// The chords of every MIDI file in the folder and its subfolders, each file
// stored as a chord progression in the progression library. A subfolder's
// files go under the category, the library's level separator "\" and the
// subfolder's name ("\" in a name is stored as "/"). Symbolic links to
// folders are not followed. The number of files converted.
int32_t ConvertMidiFolderToProgressions(const char* folder, const char* category,
                                        bool keep_timing, bool name_from_file);

// One file: its detected chords as a progression named after the file, or
// after its first 15 chords, under the category ("Converted" when null or
// empty). Without keep_timing the chords carry no positions or lengths.
// true when a progression was stored.
bool ConvertMidiFileToProgression(const char* path, const char* category, bool keep_timing,
                                  bool name_from_file);
