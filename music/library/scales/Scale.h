#pragma once

#include <cstdint>

#include "framework/support/PString.h"
#include "framework/support/Status.h"
#include "framework/support/TArray.h"
#include "music/library/chords/Chord.h"

class PBuffer;

// A scale: a chord part (the chord that a scale named "Auto" follows) and
// the scale's own fields, a name, a base pitch class and up to twelve note
// offsets above it. A value like the chord; owners serialise access.
//
// The chord part is the member `chord`, so a scale is passed where a chord
// is read as `scale.chord`.
//
// A scale without notes is no scale: it contains no pitch and finds no step.
class Scale {
 public:
  static constexpr int32_t kMaxNotes = 12;

  Chord chord;
  char name[128];
  int16_t base;
  int32_t note_count;
  int16_t notes[kMaxNotes];
  char display_name[64];
  bool valid;

  Scale();
  Scale(const Scale& source) : Scale() { CopyConstruct(source); }
  Scale& operator=(const Scale& source) { return CopyFrom(source); }

  void ConstructWithNotes(const char* scale_name, int32_t count, const int16_t* offsets);
  void ConstructMode(int32_t index);
  void CopyConstruct(const Scale& source);
  void CopyDefinition(const Scale& source);
  Scale& CopyFrom(const Scale& source);
  void SetToMajor();
  status_t SetFromDatabase(const char* scale_name, int32_t base_pitch);
  void SetFromChord(const Chord& source);
  void SetBase(int32_t pitch) { base = int16_t(pitch % 12); }
  int16_t Base() const { return base; }

  bool IsValid() const { return IsSet() && valid; }
  bool IsSet() const { return name[0] != 0 && note_count != 0; }
  bool HasNotes() const { return note_count > 0; }
  bool IsHeptatonic() const { return note_count == 7; }
  bool Contains(int32_t pitch) const;
  bool ContainsOffset(int32_t offset) const;
  bool ContainsChord(const Chord& source) const;
  bool Equals(const Scale* other) const;
  int32_t DiatonicKind() const;
  int32_t PrefersFlats() const;
  int32_t TonicTriadKind() const;
  // One byte per step into out (room for note_count bytes).
  void TriadKinds(uint8_t* out) const;
  int32_t TriadFlagsAt(int32_t step) const;
  bool StepHasInterval(int32_t step, int32_t interval) const;
  int32_t KindCode() const;
  int32_t ModeIndex() const;
  // The offset of a degree: the scale's own notes, or the major or minor
  // table for the diatonic kinds; degrees past the table continue by octaves.
  int32_t DegreeOffset(int32_t kind, int32_t degree) const;

  int32_t StepOfNote(int32_t pitch, int8_t* accidental) const;
  int32_t NearestStep(int32_t pitch, int8_t* semitone, int8_t* octave) const;
  int32_t NearestStepOctave(int32_t pitch, int32_t* step, int32_t* octave, int32_t* semitone) const;
  void AbsoluteStepOfPitch(int32_t pitch, int32_t* absolute_step, int32_t* semitone) const;
  int16_t PitchOfStep(int32_t step, int32_t octave, int32_t semitone, int32_t step_offset) const;
  int32_t PitchClassOfStep(int32_t step, int32_t transpose, bool strict) const;
  bool StepsBetween(int16_t from, int16_t to, int8_t* steps, bool require_target) const;
  int16_t MoveBySteps(int16_t start, int32_t steps) const;
  void GetTonicChord(Chord& out) const;

  const char* DisplayName();
  PString GetDisplayName();
  PString DegreeName(int32_t pitch) const;
  PString DegreeNameUnicode(int32_t pitch) const;
  PString NoteListText(const Chord* chord_or_null, const char* before, const char* after) const;
  PString Dump();

  // The 'scal' stream record. ReadRecord: 0, or -1 with the scale unchanged
  // for a wrong tag or version, or a note count above 12 or above what the
  // remaining bytes hold.
  status_t WriteRecord(PBuffer& buffer) const;
  status_t ReadRecord(PBuffer& buffer);

 private:
  void CopyOwnFields(const Scale& source);
  int32_t FirstStepWithClass(int32_t pitch_class) const;
  PString DegreeNameWith(int32_t pitch, const char* const prefixes[4]) const;
};

// The reference interval sets (seven offsets each).
extern const int16_t kMajorSet[7];
extern const int16_t kMinorSet[7];

// Static name lists, built once and kept until exit.
const TArray<const char*>& NoteNamesSharp();
const TArray<const char*>& NoteNamesFlat();
const TArray<const char*>& NoteNamesBoth();
const TArray<const char*>& NoteNamesSharpUnicode();
const TArray<const char*>& NoteNamesFlatUnicode();
const TArray<const char*>& NoteNamesBothUnicode();
const TArray<const char*>& GetRomanNumerals();
const TArray<const char*>& ModeScaleNames();
const TArray<const char*>& ModeNamesWithAliases();
const TArray<const char*>& ModeNames();
