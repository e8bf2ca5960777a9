#pragma once

#include <cstdint>

#include "framework/support/Status.h"
#include "framework/support/TList.h"
#include "framework/support/TObjectArray.h"
#include "music/notes/NoteList.h"
#include "music/notes/TimeSignature.h"
#include "music/phrases/melody/Motive.h"
#include "music/phrases/melody/MotiveOptions.h"
#include "music/phrases/notes/PhraseNoteEvent.h"

class Chord;
class PBuffer;
class PhraseNoteList;
class Scale;

// Composes short melodies out of motives: a row of sections, each playing
// one motive's rhythm with the same or another motive's pitches, with
// variations. Holds the settings motives and sections are drawn from, its
// own generator state (`seed`, stored, so a read-back engine draws the same
// again), the motives, the sections and the lists rendered from them.
//
// No lock: used on the thread of whoever calls it. Construction and Reseed
// draw from the global generator, which locks itself.
class MelodyEngine {
 public:
  static constexpr int32_t kRecordVersion = 5;
  static constexpr int32_t kLeapWeights = MelodyOptions::kLeapWeights;
  static constexpr int32_t kDegreeWeights = MelodyOptions::kDegreeWeights;
  static constexpr int32_t kDefaultScaleSize = 7;
  static constexpr int32_t kHarmonyGrowStep = 128;

  MelodyEngine();
  MelodyEngine(const MelodyEngine& other);
  // Sections and motives are copied deep, settings and seed taken; plan
  // mode, selection, harmony and the rendered lists stay the target's.
  MelodyEngine& operator=(const MelodyEngine& other);
  ~MelodyEngine();

  // Record 'Melo' version 5.
  void WriteSettings(PBuffer& buffer) const;
  // Versions 1 to 5; kError with nothing changed on another tag or
  // version. Counts from the record read no more items than the bytes left
  // could hold; a scale size outside 1..12 reads as 7.
  status_t ReadSettings(PBuffer& buffer);

  // The note range as steps of the scale and its size (a null scale keeps
  // them); then every section takes size, length limit and velocity.
  void SetScale(const Scale* scale);
  // New seeds for every section variation and for the engine.
  void Reseed();
  void SetNoteLengthLimit(int32_t limit);
  void SetVelocity(float v);
  int32_t TotalLength() const;

  // ---- motives (1-based numbers) ----
  // Makes and generates a motive of `length` ticks; the new count, or -1
  // when 8 exist (every draw made all the same).
  int32_t AddMotive(int32_t length, const Scale* scale);
  // Takes the motive when fewer than 8 exist: the new count; else -1 and
  // the caller keeps it.
  int32_t AddMotiveObject(Motive* motive);
  Motive* MotiveAt(int32_t number) const;
  NoteList* MotiveNotes(int32_t number) const;
  void SetMotiveNotes(int32_t number, const NoteList& notes);
  bool ReplaceMotive(int32_t number, Motive* motive);

  // ---- harmony and phrase notes ----
  void SetHarmony(bool follow, const TList<Chord>& chords, const Scale* scale);
  // Replaces the array with the rendered melody as scale-step phrase notes
  // (unsorted); section `plain` renders without its variations (-1: none).
  // Answers the melody's length.
  int32_t RenderToPhraseNotes(PhraseNoteArray& out, int32_t plain);
  // One motive and one section holding the notes; nothing for null.
  void SetFromPhraseNotes(const PhraseNoteList* list);
  // The melody motives of the sections under the ticks rebuilt from the
  // edited notes.
  void UpdateMotivesFromNotes(const TArray<int32_t>& ticks, const TArray<int32_t>& second_ticks,
                              const PhraseNoteList& edited, const Scale* scale);

  // ---- generation ----
  // A new plan of `length` ticks; counts of 0 or less keep the stored ones.
  void Generate(int32_t length, int32_t melody_count, int32_t rhythm_count, const Scale* scale);
  void RegenerateMotiveRhythm(int32_t number);
  void RegenerateMotiveMelody(int32_t number);
  void GenerateMotiveRhythm(int32_t count, NoteList& notes, RhythmOptions& options,
                            NoteList* other);
  void GenerateRhythmForLength(int32_t length, NoteList& notes, RhythmOptions& options,
                               NoteList* other);
  void GenerateMelodyWithNewSeed(NoteList& notes, MelodyOptions& options, int32_t start_tick);
  int32_t ReplayContour(NoteList& notes, MelodyOptions& options, int32_t start_tick);
  static void TransferMelody(NoteList& rhythm, NoteList& melody, NoteList& out);
  static void TransferRhythmPattern(const NoteList& rhythm, const NoteList& melody, NoteList& out,
                                    bool keep_shorter);
  // Ticks of one beat of the melody's metre (256 when it is not valid).
  int32_t BeatTicks() const;

  // ---- sections ----
  void AppendSection();
  void InsertSectionAfter(MotiveSection* section, int32_t length);
  MotiveSection* DuplicateSection(MotiveSection* section, bool after);
  bool SplitSection(MotiveSection* section, int32_t offset);
  bool JoinWithNextSection(MotiveSection* section);
  void RepeatSections();
  void RemoveSection(MotiveSection* section);
  int32_t DetachSectionMotive(MotiveSection* section);
  int32_t NewMotiveForSection(MotiveSection* section, const Scale* scale);
  MotiveSection* FindSectionOfMotive(int32_t number) const;
  MotiveSection* FindSectionAtTick(int32_t tick) const;
  int32_t SectionStart(const MotiveSection* section) const;
  void RandomizeSectionVariation(MotiveSection* section, bool reset);
  void GenerateSectionVariation(MotiveSection* section);
  void MutateSectionVariation(MotiveSection* section);
  static void ApplySectionVariationOp(NoteList& notes, MotiveSection& section,
                                      const SectionVariationOp& variation);
  void FitMotiveToSection(MotiveSection* section, const NoteList& motive, NoteList& out,
                          int32_t index, bool vary, bool link);
  // Appends the section's rendered list; `plain` is the section rendered
  // without variations (its follower without the link).
  void RenderSection(MotiveSection* section, int32_t index, int32_t plain);
  // Entry: melody motive in the low nibble and rhythm motive in the high
  // nibble of byte 0, beats in byte 1. Answers the beats.
  int32_t AddSectionFromPattern(uint16_t entry, int32_t* beat_position, int32_t beat_limit);
  void AddHarmonyEntry(Chord& chord, int32_t* tick, const Scale* scale);
  void DeselectOutsideSection(PhraseNoteList& list, int32_t tick);
  void ClearMotiveEventMarks();

  static constexpr int32_t kMostMotives = 8;

  TOwnedList<Motive> motives;
  TOwnedList<MotiveSection> sections;
  MotiveSection* selected_section = nullptr;  // not owned
  TimeSignature time_signature{0, 0};
  int32_t rhythm_feel = 0;  // 0 straight, 1 triplets, 2 shuffle, 3 off-beat
  float density_min = 0.4f;
  float density_max = 0.7f;
  int32_t rhythm_type = 0;
  float probabilistic_param = 0.5f;
  int32_t modern_random_param = 1;
  int32_t plan_mode = 0;
  int32_t plan_mode_count = 3;
  int32_t octave_shift = 0;
  float step_preference_min = 0.4f;
  float step_preference_max = 0.6f;
  float repeat_probability_min = 0.0f;
  float repeat_probability_max = 0.2f;
  float return_probability_min = 0.0f;
  float return_probability_max = 0.2f;
  int32_t after_leap_rule = 0;
  int32_t start_degree_mask = 21;  // degrees 0, 2 and 4
  int32_t scale_size = kDefaultScaleSize;
  float degree_weights[kDegreeWeights] = {1.0f, 0.5f, 0.9f, 0.5f, 1.0f, 0.6f,
                                          0.3f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f};
  float leap_up_weights[kLeapWeights] = {1.0f, 0.6f, 0.2f};
  float leap_down_weights[kLeapWeights] = {1.0f, 0.6f, 0.2f};
  uint8_t follow_harmony = 0;
  TObjectArray<HarmonyEntry> harmony;
  int32_t harmony_flags = 13;
  int32_t lowest_note = 48;
  int32_t highest_note = 72;
  int32_t lowest_step = 0;
  int32_t highest_step = 0;
  int32_t note_length_limit = 0;  // 0 keep, -1 legato, n > 0 legato and at most n
  float velocity = 1.0f;
  int32_t melody_motive_count = 2;
  int32_t rhythm_motive_count = 2;
  float shift_probability = 0.0f;
  float transpose_probability = 0.4f;
  float retrograde_probability = 0.0f;
  float inversion_probability = 0.2f;
  float interval_scale_probability = 0.0f;
  float ending_rest_probability = 0.0f;
  float ending_hold_probability = 0.0f;
  float variation_100_probability = 0.2f;
  float variation_800_probability = 0.2f;
  float variation_600_probability = 0.2f;
  float variation_400_probability = 0.2f;
  float variation_500_probability = 0.0f;
  float variation_700_probability = 0.2f;
  int32_t reserved_ticks = 256;
  int32_t reserved_int_1 = 0;
  int32_t reserved_int_2 = 0;
  TOwnedList<NoteList> rendered;
  uint64_t seed[2];

 private:
  void CopySettingsFrom(const MelodyEngine& other);
  // Rhythm and melody options of a new motive from the settings.
  void SetUpMotive(Motive& motive);
  // A new motive set up, with a rhythm of `length` ticks and its pitches
  // chosen for a start at `start_tick`; not yet in the list.
  Motive* NewGeneratedMotive(int32_t length, int32_t start_tick);
  int32_t CountForLength(const RhythmOptions& options, int32_t length) const;
  // One attempt loop of the rhythm, against `other` (may be null).
  void RhythmAttempts(int32_t count, NoteList& notes, RhythmOptions& options, NoteList* other);
  int32_t StartOfMotive(int32_t number) const;
  // While an operation draws, the generator's state lives in rng_ and is
  // written back to `seed` when the outermost drawing operation ends.
  friend class EngineDraws;
  RandomState rng_{0, 0};
  int32_t draw_depth_ = 0;
};
