#pragma once

#include <cstdint>

#include "framework/support/PString.h"
#include "framework/support/Status.h"

class PBuffer;
class Scale;

// The one chord object of the music engine: a chord type (name, short
// symbols, note offsets) placed on a root that is either absolute (a pitch
// class with an optional octave) or relative (a scale degree with an
// accidental), an optional bass, an optional voicing, and the results of the
// last rendering in a scale.
//
// A plain value: no virtual functions, no heap memory of its own unless a
// voicing spec text is 48 bytes or longer. The copy constructor copies the
// definition and the state (CopyConstruct); assignment copies every field
// (CopyFrom).
//
// Notes are read only after Render has filled them. No lock: chords are
// values owned by their holders, and the chord code runs on the caller's
// thread.
class Chord {
 public:
  static constexpr int32_t kMaxNotes = 32;
  static constexpr int32_t kCodeBytes = 64;
  static constexpr uint8_t kAlternativesEnd = 127;
  // Rendering keeps a record's values within what sounds: octaves above
  // kMaxOctave sound in it, accidentals past an octave count as one, an
  // absolute base and every rendered note stay within the tone range. The
  // record itself keeps what it holds.
  static constexpr int32_t kMaxOctave = 10;
  static constexpr int32_t kMaxAccidental = 12;
  static constexpr int32_t kLowestTone = -128;
  static constexpr int32_t kHighestTone = 255;
  // The pitch of an octave's C, octaves past kMaxOctave counting as it; 60
  // for an unset (negative) octave.
  static int32_t OctaveBase(int32_t octave) {
    return octave < 0 ? 60 : 12 * (octave < kMaxOctave ? octave : kMaxOctave);
  }
  // Flag bits.
  static constexpr int32_t kNotInScale = 0x1;
  static constexpr int32_t kScaleNotHeptatonic = 0x4;
  static constexpr int32_t kScaleTonicUnclear = 0x8;

  char name[64];
  // Comma-separated short symbols; the first is the display suffix.
  char shortname[64];
  char display_name[128];
  int32_t note_count;
  // Semitones above the base; absolute pitches for a guitar chord; scale
  // step numbers with degree_notes.
  int16_t notes[kMaxNotes];
  int16_t bass;  // -1 none; pitch class, or scale degree for a relative chord
  int8_t kind;   // 0 keyboard, 1 guitar
  float harmony;
  uint8_t voicing_codes[kCodeBytes];
  uint8_t voicing_alternatives[kCodeBytes];
  int32_t position_codes[64];
  PString voicing_spec;
  PString saved_voicing_spec;
  static constexpr int32_t kNothingSaved = -10;
  int32_t saved_octave;  // kNothingSaved: nothing saved
  uint8_t saved_voicing_codes[kCodeBytes];
  int16_t base;
  int32_t octave;  // -1 unset: the root then sounds in the octave of 60
  bool relative;
  bool degree_notes;
  int8_t base_accidental;
  int8_t bass_accidental;
  int32_t tone_count;
  int16_t tones[kMaxNotes];
  int32_t rendered_count;
  int16_t rendered[64];
  int32_t flags;
  int32_t length;
  int32_t position;
  bool valid;

  Chord();
  Chord(const Chord& source);  // CopyConstruct
  Chord& operator=(const Chord& source) { return CopyFrom(source); }
  ~Chord() = default;

  // Construction (each starts from the empty chord).
  void ConstructWithNotes(const char* chord_name, int32_t count, const int16_t* values,
                          int8_t chord_kind, int16_t chord_bass, bool absolute);
  void CopyConstruct(const Chord& source);
  void CopyConstructOrEmpty(const Chord* source);

  // The chord of a symbol (ChordNames.cpp); "tmp" gives the major triad.
  void ConstructFromName(const char* text);

  // Assignment and resets.
  Chord& CopyFrom(const Chord& source);
  void CopyDefinitionFrom(const Chord& source, bool keep_own_voicing);
  void Clear();
  void SetToMajor();
  // Seven note values; 255 marks an unused slot.
  void SetFromNoteSlots(const char* chord_name, const uint16_t slots[7]);

  bool IsValid() const { return name[0] != 0 && note_count != 0 && valid; }
  bool IsEmpty() const { return name[0] == 0 || note_count == 0; }
  bool Equals(const Chord* other) const;
  void Dump(PString& out) const;

  // The 'chrd' stream record at the buffer's position. ReadRecord: 0, or -1
  // with the chord unchanged for a wrong tag or version, or a note count
  // that the chord cannot hold or the remaining bytes cannot.
  status_t WriteRecord(PBuffer& buffer) const;
  status_t ReadRecord(PBuffer& buffer);

  // Names (ChordNames.cpp). ParseName never fails: text that matches no
  // type of the chord database is shortened until a prefix matches, and
  // nothing at all gives the major triad on C.
  void ParseName(const char* text);
  // Builds the name in display_name (cut to fit) and returns it; the out
  // pointers mark where the root ends and where the voicing part begins.
  const char* GetName(int32_t mode, const Scale* scale, bool with_bass, bool with_octave,
                      char** root_end, bool allow_unicode, bool with_voicing, char** voicing_start);
  // The name with rich-text style tags around the root, the suffix and the
  // voicing part (ChordDisplayTexts in the same file).
  const char* GetStyledName(int32_t mode, const Scale* scale, bool with_bass, bool with_octave,
                            char** root_end, bool allow_unicode, bool with_voicing,
                            char** voicing_start, float voicing_size);
  // Root and full type name ("C Major"); flag 0x400 adds the octave number.
  const char* GetLongName(int32_t mode_flags, const Scale* scale);
  PString& IntervalText(PString& out, bool unicode) const;
  PString& NoteNamesText(PString& out, const Scale* scale, bool allow_unicode) const;
  bool HasNameAndNotes() const { return name[0] != 0 && note_count != 0; }
  bool MatchesShortName(const char* text) const;
  const char* FirstShortName();
  const char* ShortNameText(bool with_bass, int32_t index, const Scale* scale);

  // Voicing (ChordVoicing.cpp).
  void ApplyVoicingSpec(const PString& spec);
  void SetVoicingSpec(const PString& spec);
  // The spec text; a voicing set by codes alone is first named "Custom@...".
  const PString& VoicingSpec();
  // The same text without storing it.
  PString VoicingSpecText() const;
  // Further shifts of a position relative to the chosen one; the count.
  int32_t VoicingAlternatives(int32_t position, int32_t* out, int32_t capacity = kMaxNotes) const;
  void SetInversion(int32_t inversion, const Scale* scale);
  void ClearVoicing();

  // Placement and voice leading (ChordVoiceLeading.cpp). Each tries the
  // octaves 0 to 7 with a few inversions and keeps the nearest trial; the
  // chord is left rendered with the last trial, so the caller renders it.
  // The placements overwrite octave and voicing; those ranging from another
  // chord count only trials between 48 and 72, else the octave is unset.
  void PlaceTopNear(int32_t pitch, const Scale* scale);
  void PlaceLowestNear(Chord& previous, const Scale* scale);
  void PlaceTopNearChord(Chord& previous, const Scale* scale);
  void PlaceNearChord(Chord& previous, const Scale* scale);
  // Enabled: near the rendered previous chord, once, keeping the octave and
  // voicing it had; disabled: puts those back.
  void VoiceLeadTo(bool enable, const Chord& previous, const Scale* scale);
  int32_t VoiceDistance(const Chord& other, int32_t* signed_sum) const;

  // Note access.
  int16_t NoteAt(int32_t index, const Scale* scale);
  int16_t NoteFromTop(int32_t index, const Scale* scale);
  int16_t BassNote(const Scale* scale) const;
  int16_t RootNote(const Scale* scale) const;
  int16_t BassPitchClass() const;
  int16_t BaseOrZero() const { return note_count == 0 ? 0 : base; }
  bool HasOctave() const { return octave >= 0 || kind == 1; }
  void EnsureOctave();
  void ClearOctave() { octave = -1; }
  int32_t Octave() const { return octave; }
  void SetOctave(int32_t value) { octave = value; }
  void SetBase(int32_t value);
  void SetBassNote(int32_t note);
  void TransposeRoot(int32_t semitones);
  void TransposeBass(int32_t semitones);
  void CopyInScale(const Scale* scale, Chord* target);

  // Rendering (ChordRender.cpp).
  void Render(const Scale* scale);
  void ApplyVoicingCodes();
  void ResolveInScale(const Scale* scale, bool allow_set_octave);
  bool FindScaleDegree(const Scale* scale, bool adjust_octave);
  int32_t NearestChordNote(const Scale* scale, int32_t pitch, int8_t* semitone,
                           int8_t* octave_shift);
  int32_t NearestRenderedNote(int32_t pitch, int8_t* semitone, int8_t* octave_shift) const;
  void OffsetFromBassNote(const Scale* scale, int32_t pitch, int8_t* semitone,
                          int8_t* octave_shift) const;
  bool HasPitchClass(int32_t pitch_class) const;
  void BassFromLowestNote(const Scale* scale);

  // Degrees, comparisons, harmony and colours (ChordDegrees.cpp).
  void UpdateHarmony();
  int32_t TriadQuality() const;
  bool HasDegree(int32_t degree, int32_t* offset) const;
  void MakeMinorThird();
  void MakeMajorThird();
  bool ContainsNote(int32_t offset) const;
  // False when the offset is present already or the chord is full.
  bool InsertNote(int32_t offset);
  void RemoveNote(int32_t offset);
  void SetExtension(int32_t degree, bool add, const Scale* scale);
  int32_t PitchClassMask() const;
  int32_t Complexity() const;
  int32_t TopDegree() const;
  int32_t DegreeOfPosition(int32_t index) const;

  bool SameChordInScale(const Chord* other, const Scale* scale) const;
  bool SameChordAndBassInScale(const Chord* other, const Scale* scale) const;
  bool SameRootAndName(const Chord* other, const Scale* scale) const;
  bool SameBaseAndLeadingNotes(const Chord* other, const Scale* scale) const;
  bool EqualsWithVoicing(const Chord* other) const;
  bool ContainsChordTones(const Chord* other, const Scale* scale) const;
  bool ContainsNotesOf(const Chord* other, int32_t* extra) const;
  int32_t CommonPitchClassCount(const Chord* other, const Scale* scale) const;

  bool ContainsPitchClass(int32_t pitch_class, const Scale* scale, int32_t* index) const;
  int32_t IndexOfPitchClass(int32_t pitch_class, const Scale* scale) const;
  int32_t IndexOfNote(int32_t value) const;
  int16_t NearestChordPitch(int32_t pitch, const Scale* scale) const;

  uint32_t Colour() const;
  uint32_t ScaleDistanceColour(const Scale* scale) const;
  uint32_t HarmonyColour();

 private:
  const char* ComposeName(int32_t mode, const Scale* scale, bool with_bass, bool with_octave,
                          char** root_end, bool allow_unicode, bool with_voicing,
                          char** voicing_start, bool styled, float voicing_size);
  // The chord itself, or a copy resolved in the scale when it is relative.
  const Chord& Resolved(const Scale* scale, Chord& scratch) const;
};

// Character tests shared by the chord and phrase text parsers.
bool IsDigitChar(char c);
bool IsRomanNumeralChar(char c);
bool IsNoteLetterChar(char c);
// Appends " (!)" within the buffer's size.
void AppendWarningMark(char* text, int32_t size);

// Colour of a distance of `fifths` steps on the circle of fifths (0 to 11).
uint32_t FifthsDistanceColour(int32_t fifths);

// Floor division and modulo: the results for negative values that music
// arithmetic wants.
inline int32_t FloorDiv(int32_t a, int32_t b) {
  int32_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
inline int32_t FloorMod(int32_t a, int32_t b) {
  int32_t m = a % b;
  return m < 0 ? m + b : m;
}
