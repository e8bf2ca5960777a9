/*
 * Turns the rhythm notes of a phrase into plucked-string notes, with key switches at muted strums
 * and at the return from them. GenerateStrumPattern first has GenerateStrumPoints append curve
 * points for rhythm notes that have none, then decodes one point per rhythm note, string by
 * string. The notes still sounding are tracked per string, because a note's length is known only
 * when a later strum stops that string or the rhythm ends. Results are gathered in a local vector
 * and go into the cleared note list at the end, where they are sorted.
 */
#include "music/generators/pattern/StrumPattern.h"

#include <algorithm>
#include <vector>

#include "music/generators/rhythm/RhythmCommon.h"
#include "music/notes/automation/AutomationCurve.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {

// One state of the random walk. Only the first next_count entries of next are drawn from, so the
// zeros behind them are padding and not links to row 0.
struct StrumShape {
  uint8_t flags;
  int8_t codes[kStrumStrings];
  int32_t next_count;
  int8_t next[4];
};

// The next lists hold row numbers of this same table, so inserting or moving a row means
// renumbering them. No row leads back to row 0: it is only the starting point, and its followers
// 1, 2 and 6 are the possible first strums.
const StrumShape kShapes[] = {
    {4, {0, 0, 0, 0, 0, 0}, 3, {1, 2, 6}},    {1, {3, 3, 0, 0, 0, 0}, 2, {4, 6}},
    {1, {3, 3, 3, 0, 0, 0}, 2, {3, 4}},       {1, {3, 3, 3, 3, 0, 0}, 3, {5, 4, 6}},
    {1, {0, 3, 3, 3, 3, 3}, 4, {5, 3, 7, 8}}, {2, {0, 0, 3, 3, 3, 3}, 3, {3, 1, 7}},
    {3, {3, 3, 3, 3, 3, 3}, 3, {1, 2, 8}},    {1, {0, 3, 3, 3, 0, 3}, 2, {5, 6}},
    {1, {0, 0, 0, 3, 0, 3}, 1, {5}},
};

constexpr int32_t kMaxAutoMute = 8;
constexpr int32_t kAutoMuteUnit = 32;
constexpr int32_t kLowestLevel = 10;
constexpr int32_t kHighestLevel = 127;
constexpr int32_t kCodeMask = (1 << kStringCodeBits) - 1;
constexpr int32_t kActionMask = 7;

// These values are parameter indexes, so their order must match the order in which
// DescribeStrumPatternGenerator adds the parameters.
enum Param {
  kStrums,
  kHard,
  kNormal,
  kSoft,
  kMuteKey,
  kLastUsed,
  kSoftAsMute,
  kUseNonMuteKey,
  kNonMuteKey,
  kUseAutoMute,
  kAutoMute,
  kParamCount
};

float Spread(int32_t bits) {
  switch (bits & 3) {
    case 1:
      return 0.2f;
    case 2:
      return 0.3f;
    case 3:
      return 0.5f;
    default:
      return 0.0f;
  }
}

// The level spread by a factor, from the signed byte (the 255 of a plain
// pluck counts as -1 and ends at the floor).
uint8_t SpreadLevel(uint8_t level, float factor) {
  // For example 120 * 1.2 gives 144 and is held at 127, while 15 * 0.5 gives 7.5 and is raised to
  // 10.
  const float v = float(int8_t(level)) * factor;
  return uint8_t(
      std::clamp(int32_t(std::max(v, float(kLowestLevel))), kLowestLevel, kHighestLevel));
}

PhraseNoteEvent KeySwitch(int32_t start, int32_t key) {
  PhraseNoteEvent e;
  e.start = start;
  e.length = kKeySwitchLength;
  e.flags = kKeySwitchNoteFlags;
  e.note_index = int8_t(key);
  e.note_entered = int16_t(key);
  e.level = kKeySwitchLevel;
  return e;
}

}  // namespace

// Each call begins at the followers of row 0, also when a is above 0, so the new strums do not
// depend on the last one already in the curve. One random number picks the first shape and one
// more is used after each appended point.
void GenerateStrumPoints(PhraseProcessor* processor, int32_t a, int32_t b, RandomState* state,
                         int32_t excluded) {
  if (processor->CountParams() <= kStrums || b <= a) return;
  AutomationCurve& curve = processor->ParamAt(kStrums)->curve;
  if (a == 0) processor->ClearParamEnvelope(kStrums);
  int32_t shape = kShapes[0].next[PickIndex(kShapes[0].next_count, RandomFloat(state))];
  for (int32_t i = a; i < b; i++) {
    const StrumShape& s = kShapes[shape];
    int32_t word = 0;
    // String v takes the five bits from 5 * v up: row 1, with code 3 on strings 0 and 1, packs to
    // 3 + (3 << 5) = 99.
    for (int32_t v = 0; v < kStrumStrings; v++) word |= s.codes[v] << (kStringCodeBits * v);
    word &= ~excluded;
    // A word of 0 would let every string ring on with no pluck, so a shape emptied by the
    // exclusion falls back to plucking all strings that are still allowed.
    if (word == 0) word = kAllStringsNormal & ~excluded;
    AutomationPoint point{};
    point.tick = word;
    point.shape = s.flags;
    point.flags = kGeneratedStrumDelay;
    curve.AppendPoint(point);
    shape = s.next[PickIndex(s.next_count, RandomFloat(state))];
  }
}

void DescribeStrumPatternGenerator(PhraseProcessor* processor) {
  processor->name = "Strum Pattern Generator";
  processor->kind_flags = PhraseProcessor::kKindStrumPattern | PhraseProcessor::kKindKeepsHistory;
  processor->run = GenerateStrumPattern;
  ProcessorParam* strums =
      AddOptionParam(processor, "strumpattern", "UI", "", kControlStrums, 100, 1);
  strums->min = 1;
  strums->width = 0;  // the excluded strings
  const struct {
    const char* key;
    const char* label;
    float min, max, value;
    const char* help;
  } choices[] = {
      {"strongpluckvelo", "Hard Pluck Velocity", 0, 127, 120,
       "Specify Hard Pluck Velocity from 0 to 127 (max).\nDefault: 120"},
      {"medpluckvelo", "Normal Pluck Velocity", 0, 127, 100,
       "Specify Normal Pluck Velocity from 0 to 127 (max).\nDefault: 100"},
      {"softpluckvelo", "Soft Pluck Velocity", 0, 127, 80,
       "Specify Soft Pluck Velocity from 0 to 127 (max).\nDefault: 80"},
      {"muteks", "Mute Keyswitch", 0, 127, 26,
       "Specify Mute Keyswitch note from 0 to 127.\nDefault: D1 (26)"},
      {"lastusedstrm", "Last Used Strums", 0, 127, 0, ""},
      {"usesoftstrumasmute", "Use soft strum as mute", 0, 1, 0, ""},
      {"usenonmutedks", "Use keyswitch for non-muted notes", 0, 1, 0, ""},
      {"nonmuteks", "Non-mute Keyswitch", 0, 127, 27,
       "Specify Non-Mute Keyswitch note from 0 to 127.\nDefault: D#1 (27)"},
      {"useautomute", "Use auto-mute for short notes", 0, 1, 0, ""},
      {"automute", "Auto-mute Note Length", 1, kMaxAutoMute, 2,
       "Specify note length for auto-muting short notes"},
  };
  for (const auto& c : choices) {
    ProcessorParam* param =
        AddOptionParam(processor, c.key, c.label, c.help, kControlChoice, c.max, c.value);
    param->min = c.min;
    param->flags = ProcessorParam::kConstant | ProcessorParam::kDisplayBit6;
  }
}

void GenerateStrumPattern(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext*) {
  if (instance == nullptr || processor->CountParams() < kParamCount) return;
  auto velocity = [&](int32_t i) { return uint8_t(ParamInt(processor, i, instance, 0, 127)); };
  const uint8_t hard = velocity(kHard), normal = velocity(kNormal), soft = velocity(kSoft);
  const int32_t mute_key = ParamInt(processor, kMuteKey, instance, 0, 127);
  const bool soft_as_mute = ParamInt(processor, kSoftAsMute, instance, 0, 1) != 0;
  const bool use_non_mute_key = ParamInt(processor, kUseNonMuteKey, instance, 0, 1) != 0;
  const int32_t non_mute_key = ParamInt(processor, kNonMuteKey, instance, 0, 127);
  const bool auto_mute = ParamInt(processor, kUseAutoMute, instance, 0, 1) != 0;
  // The default of 2 units gives 64 ticks. The later test is a strict "less than", so a rhythm
  // note of exactly 64 ticks is not auto-muted.
  const int32_t M = ParamInt(processor, kAutoMute, instance, 1, kMaxAutoMute) * kAutoMuteUnit;
  const int32_t N = std::max(instance->GetLength(), 0);

  PhraseDef& def = instance->GetPhraseDef();
  // These pointers lead into rhythm_notes, so that list must not change until the last use of
  // beats; only def.notes is rewritten below.
  std::vector<const PhraseNoteEvent*> beats;
  for (int32_t i = 0; i < def.rhythm_notes.CountEvents(); i++)
    if (!def.rhythm_notes.EventAt(i).IsDeleted()) beats.push_back(&def.rhythm_notes.EventAt(i));
  const int32_t n = int32_t(beats.size());
  def.notes.Clear(N);
  processor->SetParamValue(kLastUsed, float(n));

  ProcessorParam* strums = processor->ParamAt(kStrums);
  // The walk has its own random state, apart from the one used for level spreads, so the number of
  // strums generated here does not shift the spreads drawn later.
  RandomState walk = SeededState(processor, kStrums);
  const int32_t drawn = strums->CurvePointCount();
  if (drawn < n) GenerateStrumPoints(processor, drawn, n, &walk, strums->width);
  // Counted after generating: a sequence made just now is played too.
  const int32_t c = strums->CurvePointCount();
  RandomState state = SeededState(processor, kHard);

  std::vector<PhraseNoteEvent> out;
  int32_t ringing[kStrumStrings];
  std::fill(ringing, ringing + kStrumStrings, -1);
  // Starting as muted makes the first unmuted strum send the non-mute key when that option is on.
  // After that the key is sent only on a change from muted to unmuted, while the mute key goes out
  // at each muted strum.
  bool previous_muted = true;
  for (int32_t d = 0; d < n && c > 0; d++) {
    const PhraseNoteEvent& beat = *beats[size_t(d)];
    const AutomationPoint& strum = strums->CurvePointAt(std::min(d, c - 1));
    const bool muted = (auto_mute && beat.length < M) || (strum.shape & kStrumMuted) != 0;
    if (muted) {
      if (!soft_as_mute) out.push_back(KeySwitch(beat.start, mute_key));
      previous_muted = true;
    } else {
      if (use_non_mute_key && previous_muted) out.push_back(KeySwitch(beat.start, non_mute_key));
      previous_muted = false;
    }
    const float strum_spread = Spread(strum.shape >> kSpreadShift);
    float factor = 1.0f;
    // One draw serves the whole strum: a spread of 0.2 gives a factor from 0.8 to 1.2. Nothing is
    // drawn when the spread is 0, so switching a spread on or off changes the random numbers that
    // later strums get.
    if (strum_spread > 0.0f)
      factor = (1.0f - strum_spread) + 2.0f * strum_spread * RandomFloat(&state);
    int64_t time = beat.start;
    for (int32_t i = 0; i < kStrumStrings; i++) {
      const int32_t v = (strum.shape & kStrumDirectionMask) == kStrumDownward ? 5 - i : i;
      const int32_t code = (strum.tick >> (kStringCodeBits * v)) & kCodeMask;
      const int32_t action = code & kActionMask;
      // A mute or a new pluck ends the note still sounding on this string at the current time.
      // kStringRing leaves it alone, so a note can last over several strums.
      if (action != kStringRing && ringing[v] >= 0) {
        PhraseNoteEvent& rung = out[size_t(ringing[v])];
        rung.length = int32_t(std::max<int64_t>(time - rung.start, 0));
        ringing[v] = -1;
      }
      // Ringing and muted strings leave before time is advanced, so the delay is counted between
      // plucked strings only.
      if (action < kStringSoft) continue;
      uint8_t level = action == kStringSoft     ? soft
                      : action == kStringNormal ? normal
                      : action == kStringHard   ? hard
                                                : PhraseNoteEvent::kStrongAccent;
      if (strum_spread > 0.0f) level = SpreadLevel(level, factor);
      const float string_spread = Spread(code >> kSpreadShift);
      if (string_spread > 0.0f)
        level =
            SpreadLevel(level, (1.0f - string_spread) + 2.0f * string_spread * RandomFloat(&state));
      // This comes after both spreads and replaces their result, so a muted strum played softly
      // has one even level.
      if (soft_as_mute && muted) level = soft;
      PhraseNoteEvent note;
      note.start = int32_t(std::min<int64_t>(time, kMaxWorkingLength));
      // Only a provisional length: the next action on this string or the closing pass below
      // overwrites it.
      note.length = kStrumNoteLength;
      note.flags = kStrumNoteFlags;
      // Strings 0 to 5 become indexes -6 to -1.
      note.note_index = int8_t(v - kStrumStrings);
      note.level = level;
      // An index is kept instead of a pointer because push_back may move the vector's elements.
      ringing[v] = int32_t(out.size());
      out.push_back(note);
      time += strum.flags;
    }
  }
  if (n > 0) {
    // Strings still sounding after the last strum are held to the end of the last rhythm note, and
    // a pluck delayed beyond that end gets length 0.
    const int64_t end = beats.back()->End();
    for (int32_t v = 0; v < kStrumStrings; v++) {
      if (ringing[v] < 0) continue;
      PhraseNoteEvent& rung = out[size_t(ringing[v])];
      rung.length = int32_t(std::clamp<int64_t>(end - rung.start, 0, kMaxWorkingLength));
    }
  }
  for (const PhraseNoteEvent& e : out) def.notes.AppendEvent(e);
  def.notes.SortByStart();
}
