#pragma once

#include <cstdint>
#include <memory>

#include "framework/support/Status.h"
#include "framework/support/TArray.h"
#include "music/notes/NoteList.h"
#include "music/phrases/melody/MotiveOptions.h"

class PBuffer;

// A motive of the melody engine: its notes with the options its rhythm and
// its pitches are drawn from. Owns its note list.
class Motive {
 public:
  // Takes the list (null: a new empty one).
  explicit Motive(NoteList* notes = nullptr);
  // A deep copy; `generated` is copied too.
  Motive(const Motive& other);
  Motive& operator=(const Motive&) = delete;
  ~Motive();

  // The note list's 'NLst', then 'RhyO', then 'MelO', back to back.
  void WriteRecord(PBuffer& buffer) const;
  // The three records in that order. Only the note list's status counts: a
  // wrong 'RhyO' or 'MelO' leaves those options as they were and reading
  // goes on after what was taken.
  status_t ReadRecord(PBuffer& buffer);

  std::unique_ptr<NoteList> notes;
  MelodyOptions melody;
  RhythmOptions rhythm;
  // Set by the engine's own adding and generation; rhythm regeneration then
  // takes the note count from the density.
  uint8_t generated = 0;
};

// One numbered note variation of a section; its seed makes it vary the same
// way each time.
struct SectionVariationOp {
  static constexpr int32_t kRecordBytes = 44;
  static constexpr int32_t kOldRecordBytes = 36;  // 32-bit seed words

  int32_t kind;  // 100, 400, 500, 600, 700 or 800
  int32_t enabled;
  int32_t param_1;
  int32_t param_2;
  int32_t param_3;
  float fparam_1;
  float fparam_2;
  uint64_t seed[2];
};

// One section of a melody: the rhythm of one motive with the pitches of
// the same or another (1-based numbers, 0 none), for a length in ticks,
// with its variations.
struct MotiveSection {
  static constexpr int32_t kRetrograde = 0x1;
  static constexpr int32_t kInversion = 0x2;
  static constexpr int32_t kEndingRest = 0x1;
  static constexpr int32_t kEndingHold = 0x2;
  static constexpr int32_t kVariationGrowStep = 128;

  // Variation kinds.
  static constexpr int32_t kRhythmVariation = 100;
  static constexpr int32_t kNoteShifts = 400;
  static constexpr int32_t kMergeOnsets = 500;
  static constexpr int32_t kSplitNotes = 600;
  static constexpr int32_t kNeighbourNotes = 700;
  static constexpr int32_t kLinkNotes = 800;

  MotiveSection() { variations.SetGrowStep(kVariationGrowStep); }

  // No shift, transposition, flags or scaling; no variations.
  void ResetVariations();
  // Adds a variation of a kind not present yet (enabled, new seed from the
  // global generator), keeping the array sorted; answers the variation of
  // that kind, an existing one unchanged.
  SectionVariationOp* AddVariation(int32_t kind, int32_t param_1, int32_t param_2,
                                   int32_t param_3, float fparam_1, float fparam_2);
  SectionVariationOp* FindVariation(int32_t kind);
  bool HasEnabledVariation() const;
  void DisableVariations();
  void SortVariations();
  void ReseedVariations();
  // Every enabled variation but the links, in kind order.
  void ApplyVariations(NoteList& notes);
  // The enabled links against the previous section's notes.
  void ApplyLinkVariation(NoteList& notes, NoteList* previous);
  // The section's changes on its copy of the motive notes; the link step
  // may change the previous section's notes. Marked events are left for
  // the caller to remove.
  void Render(NoteList& notes, NoteList* previous, bool vary, bool link);
  // One rendered note taken back into motive space: the reversible changes
  // (inversion, retrograde, scaling, shift, transposition) undone. The
  // output may be marked.
  NoteEvent MapNoteBack(int32_t position, int32_t length, int32_t step, int32_t octave,
                        int32_t semitone) const;

  int32_t melody_motive = 1;
  int32_t rhythm_motive = 1;
  int32_t length = 1024;
  int32_t shift_ticks = 0;
  int32_t transpose_steps = 0;
  int32_t variation_flags = 0;
  float interval_scale = 1.0f;
  int32_t ending_from = -1;
  int32_t ending_to = -1;
  int32_t ending_mode = kEndingRest;
  TArray<SectionVariationOp> variations;  // sorted by kind, one per kind
  int32_t lowest_seen = 60;
  int32_t highest_seen = 72;
  int32_t pivot_note = 0;
  uint8_t varied = 1;
  int32_t scale_size = 0;
  int32_t note_length_limit = 0;
  float velocity = 1.0f;
};
