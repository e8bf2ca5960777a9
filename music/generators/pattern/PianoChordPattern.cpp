/*
 * Turns the phrase's rhythm notes into a two-handed piano part. Mode and bass position select an
 * arpeggio figure and a four-tone voicing, from which the right hand is built in a local list,
 * with one or more tones for each rhythm note. The left hand then comes from that list, from the
 * rhythm notes, or from a fixed figure repeated bar by bar. Both go into the phrase's note list,
 * which is sorted last. Pitches are written as chord-note indices with octaves; the context
 * supplies just the time signature.
 */
#include "music/generators/pattern/PianoChordPattern.h"

#include <algorithm>
#include <vector>

#include "music/generators/rhythm/RhythmCommon.h"
#include "music/phrases/harmony/HarmonyContext.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {

struct VoicingEntry {
  uint32_t flags;
  int8_t note_index;
  int8_t octave;
};

struct ArpeggioFigure {
  int32_t count;
  int8_t value[5];
};

// Values are positions in the voicing, not chord notes. Mode m from 1 to 29 plays entry m - 1, so
// mode 8 plays 0, 2, 1, 2. ModeClass depends on the order: the first 13 figures use positions 0 to
// 2, the next four use 0 to 3 and the last twelve use 1 to 3.
const ArpeggioFigure kArpeggios[kPianoFigures] = {
    {3, {0, 1, 2}},       {3, {0, 2, 1}},    {3, {1, 0, 2}},    {3, {1, 2, 0}},
    {3, {2, 0, 1}},       {3, {2, 1, 0}},    {4, {0, 1, 2, 1}}, {4, {0, 2, 1, 2}},
    {4, {1, 0, 2, 0}},    {4, {1, 2, 0, 2}}, {4, {2, 0, 1, 0}}, {4, {2, 1, 0, 1}},
    {5, {1, 0, 2, 1, 0}}, {4, {0, 1, 2, 3}}, {4, {0, 2, 1, 3}}, {4, {3, 2, 1, 0}},
    {4, {3, 1, 2, 0}},    {3, {1, 2, 3}},    {3, {1, 3, 2}},    {3, {2, 1, 3}},
    {3, {2, 3, 1}},       {3, {3, 1, 2}},    {3, {3, 2, 1}},    {4, {1, 2, 3, 2}},
    {4, {1, 3, 2, 3}},    {4, {2, 1, 3, 1}}, {4, {2, 3, 1, 3}}, {4, {3, 1, 2, 1}},
    {4, {3, 2, 1, 2}},
};

// Voicings by mode class and bass position: (note index offset by the
// rootless shift, octave); the third class ignores the shift.
struct Tone {
  int8_t index, octave;
};
// Position 1 of the first class holds 1 and 2 an octave down and then 0, so the root has moved
// above the other two: a first inversion. The fourth column of that class is not reached by its
// modes.
const Tone kVoicings[3][4][4] = {
    {{{0, -1}, {1, -1}, {2, -1}, {3, -1}},
     {{1, -1}, {2, -1}, {0, 0}, {3, -1}},
     {{2, -1}, {0, 0}, {1, 0}, {3, -1}},
     {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
    {{{0, -1}, {1, -1}, {2, -1}, {3, -1}},
     {{1, -1}, {2, -1}, {3, -1}, {0, 0}},
     {{2, -1}, {3, -1}, {0, 0}, {1, 0}},
     {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
    {{{0, -1}, {1, -1}, {2, -1}, {3, -1}},
     {{0, -1}, {2, -1}, {3, -1}, {1, 0}},
     {{0, -1}, {3, -1}, {1, 0}, {2, 0}},
     {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
};

constexpr int32_t kExtensions = 4;  // 7th, 9th, 11th, 13th
constexpr int8_t kSeventhIndex = 3;
constexpr int32_t kDefaultPattern = 1;
constexpr int32_t kMaxCode = 1 << 20;
// Bar figures count down from -10 to this code; a further one needs a case in AddBarFigure and a
// new limit here.
constexpr int32_t kLastBarFigure = -27;
constexpr int32_t kFirstBarFigure = -10;
constexpr int32_t kShortestEvent = 1;

// Positions in the parameter list, so they must match the order in which the describing function
// adds them. Placement and drop alternate: the 11th sits at 3 + 2 * 2 = 7 and its drop at 8.
enum Param {
  kPattern,
  kPosition,
  kMode,
  kSeventh,  // then drop, and the same for 9th, 11th, 13th
  kBassCode = 11,
  kBassVelocity,
  kRootless = 17,
  kParamCount
};

// Pairs a mode with the voicings its figure is made for. Block chords (0) share the first class
// with modes 1 to 13; -1 arrives as a huge unsigned number and gets the third.
int32_t ModeClass(uint32_t mode) {
  return mode <= 13 ? 0 : mode <= 17 ? 1 : 2;
}

// Start, length, level and the remaining fields stay those of the beat. Steps and semitones are
// zeroed so that an alteration on the rhythm note does not shift the chord tone.
PhraseNoteEvent Played(const PhraseNoteEvent& beat, const VoicingEntry& entry) {
  PhraseNoteEvent e = beat;
  e.flags = entry.flags;
  e.note_index = entry.note_index;
  e.octave = entry.octave;
  e.steps = 0;
  e.semitones = 0;
  return e;
}

// One bar figure from the bar start `at`, L ticks long (cut at the end).
void AddBarFigure(int32_t code, int32_t at, int32_t L, int8_t O, uint8_t S, PhraseNoteList* notes) {
  enum Note { kBs, kBs7, kR, kF, kThird };
  struct Ev {
    int32_t offset, length;  // length -1: L, -2: L - 128, -3: L - 256
    Note note;
    int8_t below;  // octaves under O
    bool soft;     // three quarters of the velocity
  };
  // Resolves the coded length, then fits the note to the bar. With L = 768 a note of 204 ticks at
  // 680 is cut to 88, and one at 936 is left out. With L = 200 the code -3 gives -56, which the
  // length check drops.
  auto add = [&](int32_t offset, int32_t length, Note note, int8_t below, bool soft) {
    if (length == -1) length = L;
    if (length == -2) length = L - 128;
    if (length == -3) length = L - 256;
    if (offset >= L) return;
    const bool bass = note == kBs || note == kBs7;
    const int8_t index = note == kF ? 2 : note == kThird ? 1 : 0;
    const uint8_t level = soft ? uint8_t(S * 3 / 4) : S;
    PhraseNoteEvent e =
        MakeBassNote(L - offset, at + offset, length, bass ? kPianoBassFlags : kPianoChordFlags,
                     index, level, int8_t(O - below), note == kBs7 ? 7 : 0);
    // Short bars leave some figures nothing or a sliver: skipped.
    if (e.length > kShortestEvent) notes->AppendEvent(e);
  };
  auto table = [&](std::initializer_list<Ev> evs) {
    for (const Ev& e : evs) add(e.offset, e.length, e.note, e.below, e.soft);
  };
  switch (code) {
    case -10:
      table({{0, -1, kBs, 0, false}});
      break;
    case -11:
      table({{0, -1, kBs, 0, false}, {0, -1, kBs, 1, false}});
      break;
    case -12:
      table({{0, 640, kBs, 0, false},
             {0, 640, kBs, 1, false},
             {680, 204, kBs, 0, false},
             {680, 204, kBs, 1, false},
             {936, 87, kBs, 0, false}});
      break;
    case -13:
      // Alternates between O and the octave below in whole steps of 256 ticks. A bar of 900 ticks
      // gets three notes, and its last 132 ticks stay empty.
      if (L > 255)
        for (int32_t q = 0; q < L / 256; q++) add(q * 256, 256, kBs, int8_t(q & 1), false);
      break;
    case -14:
      // Each note is held for L - 256 ticks, so in a bar of 1024 they end at 768, 896 and 1024.
      table({{0, -3, kBs, 1, false}, {128, -3, kBs7, 1, false}, {256, -3, kBs, 0, false}});
      break;
    case -15:
      table({{0, -1, kBs, 1, false}, {512, 512, kBs, 0, false}, {768, 256, kBs7, 1, false}});
      break;
    case -16:
      table({{0, -1, kBs, 1, false},
             {128, 256, kBs, 0, false},
             {384, 256, kBs, 0, false},
             {640, 256, kBs, 0, false},
             {896, 128, kBs, 0, false}});
      break;
    case -17:
      table({{0, -1, kBs, 0, false},
             {128, -2, kBs7, 1, false},
             {256, 256, kBs, 1, false},
             {512, 512, kBs, 1, false}});
      break;
    case -18:
      table({{0, -1, kBs, 1, false},
             {128, 256, kBs, 0, false},
             {384, 384, kBs, 0, false},
             {768, 256, kBs7, 1, false}});
      break;
    case -19:
      // The figure starts over after 1024 ticks, so it also fills longer bars. With L = 1500 the
      // second round plays 256 ticks at 1024 and 220 at 1280; its other two offsets lie past the
      // end, where add returns without a note.
      for (int32_t c = 0; L - c >= 256; c += 1024) {
        const Note figure[4] = {kR, kF, kThird, kF};
        for (int32_t k = 0; k < 4; k++) {
          const int32_t offset = c + k * 256;
          add(offset, std::min(256, L - offset), figure[k], 1, false);
        }
      }
      break;
    case -20:
      table({{0, -1, kBs, 1, false},
             {128, 256, kBs, 0, false},
             {512, 256, kBs, 0, false},
             {768, 256, kBs, 0, false}});
      break;
    case -21:
      table({{0, 128, kBs, 1, false},
             {128, -2, kBs, 1, false},
             {0, 64, kBs, 0, false},
             {256, 128, kBs, 0, false},
             {512, 512, kBs, 0, false}});
      break;
    case -22:
      table({{0, -1, kBs, 1, false}, {128, 768, kBs, 0, false}, {896, 128, kBs, 0, false}});
      break;
    case -23:
      table({{0, 640, kR, 1, false},
             {768, 256, kR, 1, false},
             {256, 128, kF, 1, false},
             {512, 512, kF, 1, false},
             {384, 640, kR, 0, false}});
      break;
    case -24:
      table({{0, 128, kR, 1, false},
             {128, 256, kR, 1, false},
             {512, 256, kR, 1, false},
             {256, 256, kF, 1, false},
             {640, 256, kF, 1, false},
             {384, 256, kR, 0, false},
             {768, 256, kR, 0, false}});
      break;
    case -25:
      table({{0, 384, kR, 1, false},
             {512, 256, kR, 1, false},
             {128, 384, kF, 1, false},
             {640, 256, kF, 1, false},
             {256, 384, kR, 0, false},
             {768, 256, kR, 0, false}});
      break;
    case -26:
      table({{0, 384, kR, 1, false},
             {512, 384, kR, 1, false},
             {256, 256, kF, 1, false},
             {512, 384, kF, 1, false},
             {0, 128, kR, 0, false},
             {256, 128, kR, 0, true},
             {512, 128, kR, 0, false},
             {768, 128, kR, 0, true}});
      break;
    case -27:
      table({{0, 64, kR, 1, false},
             {128, 192, kR, 1, false},
             {512, 384, kR, 1, false},
             {0, 64, kF, 1, false},
             {128, 192, kF, 1, false},
             {512, 384, kF, 1, false},
             {0, 128, kR, 0, false},
             {512, 64, kR, 0, false},
             {640, 192, kR, 0, true}});
      break;
    default:
      break;
  }
}

}  // namespace

// The start is a phrase position, while bar_left limits the length, so the note cannot cross the
// bar line. A zero or negative length passes through, and the caller has to filter it.
PhraseNoteEvent MakeBassNote(int32_t bar_left, int32_t start, int32_t length, uint32_t flags,
                             int8_t note_index, uint8_t level, int8_t octave, int8_t semitones) {
  PhraseNoteEvent e;
  e.start = start;
  e.length = std::min(length, bar_left);
  e.start_offset = 0;
  e.expression = 1.0f;
  e.flags = flags;
  e.note_index = note_index;
  e.steps = 0;
  e.semitones = semitones;
  e.octave = octave;
  e.level = level;
  return e;
}

void DescribePianoChordPatternGenerator(PhraseProcessor* processor) {
  processor->name = "Piano Chord Pattern Generator";
  processor->kind_flags =
      PhraseProcessor::kKindPianoChordPattern | PhraseProcessor::kKindKeepsHistory;
  processor->run = GeneratePianoChordPattern;
  ProcessorParam* ui =
      AddOptionParam(processor, "pianopattern", "UI", "", kControlPianoPattern, 100, kDefaultPattern);
  ui->min = 1;
  // The defaults are codes: mode 8 is the eighth figure, a placement of -2 adds the 7th to the
  // chord's third, -1 adds an extension to the root, and a bass of -10 holds one note through the
  // bar.
  const struct {
    const char* key;
    const char* label;
    float max, value;
    const char* help;
  } choices[] = {
      {"position", "Position", 3, 0,
       "Decide if the root note, the 3rd or 5th should be in the bass."},
      {"mode", "Mode", 10, 8,
       "Decide between rhythmic chords or arpeggiated chords.\nThe rhythm generator will be "
       "used in both cases for the left hand."},
      {"7th", "7th note placement", 1, -2,
       "7th note placement (if the chord includes the note, otherwise this is ignored)."},
      {"7thdrop", "7th note drop by one octavee", 1, 1, "Drop the 7th note by one octave."},
      {"9th", "9th note placement", 1, -1,
       "9th note placement (if the chord includes the note, otherwise this is ignored)."},
      {"9thdrop", "9th note drop by one octavee", 1, 1, "Drop the 9th note by one octave."},
      {"11th", "11th note placement", 1, -1,
       "11th note placement (if the chord includes the note, otherwise this is ignored)."},
      {"11thdrop", "11th note drop by one octavee", 1, 1, "Drop the 11th note by one octave."},
      {"13th", "13th note placement", 1, -1,
       "13th note placement (if the chord includes the note, otherwise this is ignored)."},
      {"13thdrop", "13th note drop by one octavee", 1, 1, "Drop the 13th note by one octave."},
      {"bass", "Bass Pattern", 1, -10, "Specify Bass Pattern."},
      {"bassvelo", "Bass Velocity", 127, 90, "Specify Bass Velocity from 0 to 127 (max)."},
      {"humanstart", "Humanize Note Start Times", 1, 0, "Humanize Note Start Times."},
      {"humanstart2", "Humanize Note Start Times For Simultaneous Notes", 1, 0,
       "Humanize Simultaneous Note Start Times."},
      {"humanlength", "Humanize Note Length", 1, 0, "Humanize Note Lengths."},
      {"humanvelo", "Humanize Note Velocities", 1, 0, "Humanize Note Velocities."},
      {"rootless", "Rootless", 1, 0,
       "Omit the root note.\nIgnored for patterns without the root note, e.g. 3-5-7"},
  };
  for (const auto& c : choices) {
    ProcessorParam* param =
        AddOptionParam(processor, c.key, c.label, c.help, kControlChoice, c.max, c.value);
    param->flags = ProcessorParam::kConstant | ProcessorParam::kDisplayBit6;
  }
}

void GeneratePianoChordPattern(PhraseProcessor* processor, PhraseInstance* instance,
                               HarmonyContext* context) {
  if (instance == nullptr || processor->CountParams() < kParamCount) return;
  // The pattern editor sets codes beyond the declared ranges (negative
  // placements and bass figures, modes up to 29): only what no table
  // reaches is held.
  int32_t pattern = ParamInt(processor, kPattern, instance, 0, kMaxCode);
  // An odd code becomes 0x100 | 0x80 = 0x180, which is even, and is stored so that the next run
  // reads the hands directly.
  if ((pattern & 1) != 0) {
    pattern = kPianoBothHands;
    processor->SetParamValue(kPattern, float(pattern));
  }
  const int32_t position = ParamInt(processor, kPosition, instance, 0, 3);
  const int32_t mode = ParamInt(processor, kMode, instance, -1, 255);
  int32_t placement[kExtensions];
  bool drop[kExtensions];
  for (int32_t x = 0; x < kExtensions; x++) {
    placement[x] = ParamInt(processor, kSeventh + 2 * x, instance, -3, kMaxCode);
    drop[x] = ParamInt(processor, kSeventh + 2 * x + 1, instance, 0, 1) != 0;
  }
  const int32_t bass_code = ParamInt(processor, kBassCode, instance, -kMaxCode, kMaxCode);
  const uint8_t velocity = uint8_t(ParamInt(processor, kBassVelocity, instance, 0, 127));
  const bool rootless = ParamFloat(processor, kRootless, instance, 0, 1) > 0.0f;
  const int32_t N = std::max(instance->GetLength(), 0);
  const TimeSignature signature = context != nullptr ? context->time_signature : TimeSignature{};

  // A mode outside the figures (negative ones read as unsigned) plays the
  // first figure.
  const uint32_t umode = uint32_t(mode);
  const bool rhythmic = mode == 0;
  const ArpeggioFigure& figure = kArpeggios[umode >= 1 && umode <= 29 ? umode - 1 : 0];
  const int32_t klass = ModeClass(umode);
  // Adding one turns root, third and fifth into third, fifth and seventh. Modes 18 to 29 need no
  // shift: they use voicing entries 1 to 3, which hold indices 1, 2 and 3 in some order at each
  // position, so the root is already absent.
  const int8_t shift = klass < 2 && rootless ? 1 : 0;
  std::vector<VoicingEntry> voicing;
  for (const Tone& t : kVoicings[klass][position])
    voicing.push_back({kPianoToneFlags, int8_t(t.index + shift), t.octave});
  VoicingEntry extension[kExtensions];
  for (int32_t x = 0; x < kExtensions; x++)
    extension[x] = {kPianoToneFlags, int8_t(kSeventhIndex + x), int8_t(drop[x] ? -1 : 0)};
  const int8_t bass_octave = position > 0 ? -1 : -2;
  const VoicingEntry bass{kPianoBassFlags, 0, bass_octave};

  PhraseDef& def = instance->GetPhraseDef();
  const PhraseNoteList& rhythm = def.rhythm_notes;
  std::vector<const PhraseNoteEvent*> beats;
  for (int32_t i = 0; i < rhythm.CountEvents(); i++)
    if (!rhythm.EventAt(i).IsDeleted()) beats.push_back(&rhythm.EventAt(i));
  // Without the root, the seventh's octave follows its drop switch instead of the voicing. At
  // position 0 the entry {2, -1} is shifted to {3, -1}; with the drop off it plays as {3, 0}.
  auto seventh_if_rootless = [&](const VoicingEntry& entry) {
    return rootless && entry.note_index == kSeventhIndex ? extension[0] : entry;
  };

  // Filled even when the right hand is switched off, because the bass codes -4 to -1 follow its
  // tones.
  std::vector<PhraseNoteEvent> right;
  int32_t f = 0;
  for (const PhraseNoteEvent* beat : beats) {
    if (rhythmic) {
      // Three voicing tones, then the extensions. When rootless, the shifted triad already holds
      // index 3, so the extensions start at the 9th and the seventh is not doubled.
      for (int32_t v = 0; v < 3; v++)
        right.push_back(Played(*beat, seventh_if_rootless(voicing[size_t(v)])));
      for (int32_t x = rootless ? 1 : 0; x < kExtensions; x++)
        right.push_back(Played(*beat, extension[x]));
      continue;
    }
    const int32_t v = std::clamp(int32_t(figure.value[f]), 0, int32_t(voicing.size()) - 1);
    f = (f + 1) % figure.count;
    right.push_back(Played(*beat, seventh_if_rootless(voicing[size_t(v)])));
    if (rootless) continue;
    for (int32_t x = 0; x < kExtensions; x++) {
      const int32_t k = placement[x];
      // Code -1 matches index 0, -2 index 1 and -3 index 2. The test reads the last note added:
      // after an extension that index is 3 or more and matches no code, so a beat gains at most
      // one, the lowest that fits.
      if (k >= -3 && k <= -1 && right.back().note_index == -1 - k)
        right.push_back(Played(*beat, extension[x]));
    }
  }
  if (!rhythmic) {
    for (int32_t x = 0; x < kExtensions; x++) {
      // Positive placements count beats independently of the figure: k = 2 adds the extension on
      // beats 0, 2, 4. Skipping zero also keeps it out of the modulo below.
      const int32_t k = placement[x];
      if (k <= 0) continue;
      for (size_t j = 0; j < beats.size(); j++)
        if (j % size_t(k) == 0) right.push_back(Played(*beats[j], extension[x]));
    }
  }

  PhraseNoteList& notes = def.notes;
  notes.Clear(N);
  if ((pattern & kPianoRightHand) != 0)
    for (const PhraseNoteEvent& e : right) notes.AppendEvent(e);
  if (bass_code != 0 && (pattern & kPianoBass) != 0) {
    // Code -1 follows index 0, and so on down to -4 for index 3. The bass copies start and length
    // from the matching tone but plays index 0 itself, at the bass velocity.
    if (bass_code >= -4 && bass_code <= -1) {
      // Under the chord tones the right hand plays, or would play.
      for (const PhraseNoteEvent& e : right) {
        if ((e.flags & PhraseNoteEvent::kChordNote) == 0 || e.note_index != -1 - bass_code)
          continue;
        PhraseNoteEvent b = Played(e, bass);
        b.level = velocity;
        notes.AppendEvent(b);
      }
    } else if (bass_code > 0) {
      for (size_t j = 0; j < beats.size(); j++) {
        if (j % size_t(bass_code) != 0) continue;
        PhraseNoteEvent b = Played(*beats[j], bass);
        b.level = velocity;
        notes.AppendEvent(b);
      }
    } else if (bass_code <= kFirstBarFigure && bass_code >= kLastBarFigure) {
      // A bar length of zero or less would keep the loop below from advancing.
      int32_t bar = signature.BarLength();
      if (bar <= 0) bar = kTicksPerQuarter;
      // 64 bits keep the bar steps from overflowing near the limit. The last bar gets what is
      // left: N = 1500 with bars of 1024 writes the second figure with L = 476.
      const int64_t end = std::min(N, kMaxWorkingLength);
      for (int64_t a = 0; a < end; a += bar)
        AddBarFigure(bass_code, int32_t(a), int32_t(std::min<int64_t>(bar, end - a)), bass_octave,
                     velocity, &notes);
    }
  }
  // Needed because counted extensions and the bass are appended after the whole right hand,
  // whatever their start.
  notes.SortByStart();
}
