#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/support/PString.h"
#include "framework/support/Status.h"
#include "music/phrases/notes/PhraseNoteList.h"

class AutomationCurve;
class AutomationLaneList;
class NoteList;
class PBuffer;
class PhraseProcessor;

// The definition of one phrase wherever it is placed: length, name and
// library group, and its content: stored notes, a generator (with an
// optional rhythm generator or stored rhythm and rhythm settings) whose
// last result is kept in `notes`, or an audio file.
// Used on the thread of its owner.
class PhraseDef {
 public:
  // The phrase editor says "(Transposed)" in the label of a transposed
  // instance of such a definition (the melody generators carry it).
  static constexpr uint32_t kShowsTransposition = 0x8;
  static constexpr uint32_t kSeparateRhythm = 0x40;
  static constexpr uint32_t kRhythmDefinition = 0x80;  // the rhythm generators'; nothing reads it
  // History arrows are drawn only when the rhythm generator keeps a history.
  static constexpr uint32_t kHistoryFromRhythm = 0x800;
  static constexpr uint32_t kLibraryGenerator = 0x100000;  // every built-in's; nothing reads it
  static constexpr uint32_t kGenerated = 0x100;
  static constexpr uint32_t kNeedsRegeneration = 0x200;
  static constexpr uint32_t kRegenerateEveryPass = 0x1000;
  static constexpr uint32_t kKeepRenderedNotes = 0x4000;
  static constexpr uint32_t kForcePlacement4 = 0x8000;
  static constexpr uint32_t kAudio = 0x20000;
  static constexpr uint32_t kGenerationPending = 0x200000;
  // The same bit as the editors read it: the user changed the notes of a
  // generated phrase; generation clears it.
  static constexpr uint32_t kEdited = kGenerationPending;
  static constexpr uint32_t kGeneratorFlags = 0xC140;
  static constexpr float kDefaultAudioTempo = 120.0f;
  static constexpr int32_t kDefaultShiftGrid = 128;

  PhraseDef();
  PhraseDef(const PhraseDef& other);
  PhraseDef& operator=(const PhraseDef& other);
  ~PhraseDef();

  // Texts, flags, lists, lanes, rhythm settings (not the first reserved
  // one) and audio fields; processors only when asked, as deep copies.
  // Neither tags, the level curve nor the audio tempo.
  void CopyFrom(const PhraseDef& other, bool with_processors);
  bool IsEmpty() const;

  // Record 'PDef' version 1.
  void Write(PBuffer& buffer) const;
  // 'PDef', or the older chunk "pdef" when that is what lies at the
  // position. A generated definition takes its generator, described, from
  // the generator source (see ProcessorSource.h): kError when it has none
  // of that name. kError on a wrong tag or version or a damaged inner
  // record; fields read before a failure keep what they read.
  status_t Read(PBuffer& buffer);
  // Note versions 1, 4, 5 and 7 and audio version 3; generated versions
  // 2, 6, 8 and 9 are refused. A chunk size below its header or beyond
  // the data is refused.
  status_t ReadLegacy(PBuffer& buffer);

  // Copies the list and its length; optionally makes the phrase static.
  void SetNotes(const PhraseNoteList* list, bool drop_generator);
  void ClearGenerator();
  void Reseed(bool rhythm, bool generator, bool pattern);
  // Repeats the rhythm pattern up to a new length, or cuts it there.
  void SetRhythmLength(int32_t ticks);
  // The rhythm settings applied to `rhythm_notes`: swing, note lengths,
  // rotation, rests, accents and humanisation, in that order.
  void ApplyRhythmSettings();
  // A plain note list of `length` with one event per note, in order; `id`
  // is the note's index, the flags carry selection and locking.
  NoteList ToNoteList() const;
  // The controller's lane of every note (of `list`, `notes` when null)
  // other than `excluded` that has lanes, each given its note's start as
  // its origin.
  void CollectNoteLanes(PhraseNoteList* list, uint8_t controller,
                        std::vector<AutomationCurve*>& out, const PhraseNoteEvent* excluded);
  // Replaces the lanes by a deep copy of the other's; returns the new
  // list, null when the other has none.
  AutomationLaneList* CopyAutomationFrom(const PhraseDef* other);
  void ClearAutomation();
  // The note levels as a curve (controller kNoteLevels), only for a phrase
  // without generators; with merge, notes at one tick keep the loudest.
  AutomationCurve* BuildLevelCurve(bool merge, PhraseNoteList* list, uint8_t channel);

  // Audio phrases (AudioPhrase.cpp). Loading stores the path (null: empty)
  // and decodes it at the output rate; 0 or -1, with a message in
  // CompositionLoadMessages() for a missing or unsupported file.
  int32_t SetAudioFile(const char* path, float tempo);
  int32_t LoadAudio(float tempo);
  // frames x 2 interleaved floats; the phrase becomes "audio", 120 bpm.
  int32_t SetAudioSamples(const float* stereo, int32_t frames);
  // Adds count frames from start into out (stereo pairs) with a gain
  // ramping from gain_start; the peaks are the largest gain x sample per
  // channel (signed). A negative start skips that many output frames.
  void MixAudio(int64_t start, float* out, int32_t count, float gain_start, float gain_end,
                float* peak_left, float* peak_right) const;
  void ComputePeaks(const float* samples, int32_t frames, int32_t rate);
  void FreeAudio();

  int32_t length = 0;
  PString name;
  PString group;
  PString tags;
  PString extra_text;  // copied, never stored
  uint32_t flags = 0;
  std::unique_ptr<PhraseProcessor> rhythm_processor;
  PhraseNoteList rhythm_notes;
  std::unique_ptr<PhraseProcessor> generator;
  PhraseNoteList notes;
  std::unique_ptr<AutomationLaneList> automation_lanes;
  std::unique_ptr<AutomationCurve> level_curve;  // neither copied nor stored
  PString audio_path;
  float audio_tempo = kDefaultAudioTempo;
  std::vector<float> audio_samples;  // interleaved, audio_frames x audio_channels
  std::vector<float> audio_peaks;    // peak_count + 2
  int32_t audio_channels = 0;
  int32_t audio_frames = 0;
  int32_t peak_count = 0;

  // Rhythm settings, in record order (sixteenths where noted).
  int32_t rhythm_reserved_a = 0;
  int32_t note_length_mode = 0;
  int32_t allow_overlap = 0;
  float note_length_value = 0.5f;
  int32_t rest_mode = 0;
  int32_t rest_keep_tail = 1;
  float rest_start = 0.0f;
  float rest_length = 0.0f;
  float rest_period = 0.0f;
  float rhythm_reserved_b = 0.0f;
  int32_t shift_grid = kDefaultShiftGrid;
  float shift_percent = 0.0f;
  float accent_on_beat = 0.0f;
  float accent_off_eighth = 0.0f;
  float accent_other = 0.0f;
  float humanize_timing = 0.0f;
  float humanize_length = 0.0f;
  float humanize_velocity = 0.0f;
  int32_t swing = 0;

 private:
  void ResetForRead();
  status_t ReadGenerated(PBuffer& buffer);
  status_t ReadStatic(PBuffer& buffer);
  void WriteRhythmSettings(PBuffer& buffer) const;
  void ReadRhythmSettings(PBuffer& buffer);
  void CopyRhythmSettings(const PhraseDef& other);
};
