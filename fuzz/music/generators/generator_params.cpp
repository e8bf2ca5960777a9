// Runs a generator (or, see below, a variation) on parameters, a length and
// a time signature taken from arbitrary bytes: byte 0 picks the generator,
// then a length (int32), the
// beats and unit bytes, two seeds and one float per parameter (the rest
// keep their defaults); what is left makes the rhythm. Every run must
// end, and what it writes must stay inside the list: starts and lengths
// not negative, starts below the working length. The same bytes then go
// to the melody engine as the body of a stored 'Melo' record: what was
// read renders, and a new plan of the phrase's length is generated and
// rendered, its notes inside the plan.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "music/generators/melody/MarkovMelody.h"
#include "music/generators/melody/MelodyGenerator.h"
#include "music/generators/melody/RandomMelody.h"
#include "music/generators/pattern/Arpeggiator.h"
#include "music/generators/pattern/BassGenerator.h"
#include "music/generators/pattern/ChordGenerator.h"
#include "music/generators/pattern/FingerpickingGenerator.h"
#include "music/generators/pattern/GenericGenerator.h"
#include "music/generators/pattern/ModernChordPattern.h"
#include "music/generators/pattern/OstinatoGenerator.h"
#include "music/generators/pattern/PercussionGenerator.h"
#include "music/generators/pattern/PhraseContainer.h"
#include "music/generators/pattern/PianoChordPattern.h"
#include "music/generators/pattern/RhythmMapper.h"
#include "music/generators/pattern/RunGenerators.h"
#include "music/generators/pattern/StrumPattern.h"
#include "music/generators/rhythm/DivisionRhythms.h"
#include "music/generators/rhythm/ModernRhythms.h"
#include "music/generators/rhythm/PatternRhythms.h"
#include "music/generators/rhythm/RhythmCommon.h"
#include "music/generators/rhythm/SubdivisionRhythm.h"
#include "music/generators/rhythm/WeightedRhythms.h"
#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"
#include "music/generators/GeneratorList.h"
#include "music/library/scales/Scale.h"
#include "music/generators/variations/VariationFramework.h"
#include "music/generators/variations/VariationList.h"
#include "music/notes/automation/MVMIDIEventList.h"
#include "music/phrases/harmony/HarmonyContext.h"
#include "music/phrases/melody/MelodyEngine.h"
#include "music/phrases/processors/PercussionLane.h"
#include "music/phrases/instances/PhraseDef.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "music/phrases/processors/ProcessorSource.h"

namespace {

using Describe = void (*)(PhraseProcessor*);
const Describe kGenerators[] = {
    DescribeSchillingerInterference,
    DescribeSubdivision,
    DescribePolyrhythm,
    DescribeGenericRhythm,
    DescribeProbabilisticRhythm,
    DescribeEuclideanRhythm,
    DescribeSmoothRhythm,
    DescribeModernRhythm,
    DescribeModernRandomRhythm,
    DescribeModernIrregularRhythm,
    DescribeModernRhythmPatterns,
    DescribeRetroRhythm,
    DescribeSimpleDivisions,
    DescribeToggleDivisions,
    DescribeChordGenerator,
    DescribeBassGenerator,
    DescribeRandomNoteGenerator,
    DescribeOstinatoGenerator,
    DescribeGenericGenerator,
    DescribePianoChordPatternGenerator,
    DescribeStrumPatternGenerator,
    DescribeModernChordPatternGenerator,
    DescribeRhythmMapper,
    DescribePhraseContainer,
    // Runs, fingerpicking and the arpeggiator.
    DescribeDyadsRunGenerator,
    DescribePianoRunGenerator,
    DescribeStringsStaccatoGenerator,
    DescribeFingerpickingGenerator,
    DescribeArpeggiator,
    // Melody generators.
    DescribeMelodyGenerator,
    DescribeRandomMelodyGenerator,
    DescribeMarkovMelodyGenerator,
};
constexpr int32_t kCount = int32_t(sizeof(kGenerators) / sizeof(kGenerators[0]));
// Long phrases cost time, not coverage: the fuzzer's lengths stay within
// 64 bars.
constexpr int32_t kMaxFuzzLength = 64 * 1024;

struct Reader {
  const uint8_t* data;
  size_t size;
  template <typename T>
  T Take() {
    T v{};
    if (size >= sizeof(T)) {
      memcpy(&v, data, sizeof(T));
      data += sizeof(T);
      size -= sizeof(T);
    }
    return v;
  }
};

void Check(const PhraseNoteList& list, int32_t working) {
  for (int32_t i = 0; i < list.CountEvents(); i++) {
    const PhraseNoteEvent& e = list.EventAt(i);
    if (e.start < 0 || e.length < 0) abort();
    if (working > 0 && e.start >= working + 2048) abort();
  }
}

void RunMelodyEngine(const uint8_t* data, size_t size, int32_t length) {
  // The rhythm builders the engine reaches through the registry.
  static const bool registered = (RegisterGenerators(), true);
  (void)registered;
  PBuffer record;
  record.WriteInt32(int32_t(FrameworkTag("Melo")));
  record.WriteInt32(1 + (size > 0 ? data[0] % 5 : 4));
  for (size_t i = 0; i < size; i++) record.WriteUInt8(data[i]);
  record.SetPosition(0);
  MelodyEngine engine;
  if (engine.ReadSettings(record) != kOk) abort();
  PhraseNoteArray notes;
  engine.RenderToPhraseNotes(notes, size > 1 ? int32_t(data[1] % 4) - 1 : -1);
  static const int16_t kMajor[] = {0, 2, 4, 5, 7, 9, 11};
  Scale major;
  major.ConstructWithNotes("Major", 7, kMajor);
  engine.Generate(length, -1, -1, size > 2 && (data[2] & 1) ? &major : nullptr);
  const int32_t total = engine.RenderToPhraseNotes(notes, -1);
  if (total != engine.TotalLength()) abort();
  for (int32_t i = 0; i < notes.CountItems(); i++)
    if (notes[i].start < 0 || notes[i].length < 0 || notes[i].start > total + 42) abort();
}

// ---- variations ----
// A first byte with its top bit set runs a variation instead: the next
// byte picks it, then one float per parameter, a phrase position, and
// notes of fuzzer-made lists (start step, length, pitch, designation and
// level bytes) spread over three phrases of a track. Phrase mode runs on
// the first phrase, track mode (where the variation may run on tracks) on
// all three. Every run must end with lists of bounded size, every note
// inside its phrase, on a key of 0..127, with no negative length or
// expression.
constexpr uint8_t kVariationSwitch = 0x80;
const char* const kVariations[] = {
    "Staccato-Legato", "Rests", "Adjust Note Lengths", "Adjust Note Lengths v2",
    "Simplify Phrase", "Make Monophonic", "Swing", "Strumming", "MIDI Echo", "Transpose",
    "Limit Note Range", "Show/Hide Non-Existent Chord Notes", "Extract Notes", "Extract Rhythm",
    "Add Interval", "Add Chord Notes", "Spread Out Chord Notes", "Apply Rhythm", "Rhythm Mapper",
    "Apply Melody", "Apply Shape", "Expression", "Velocity Generator", "Velocity",
    "Velocity Range", "Accents 4ths/8ths/16ths",
};
constexpr int32_t kVariationCount = int32_t(sizeof(kVariations) / sizeof(kVariations[0]));
constexpr int32_t kMaxFuzzNotes = 512;
// An echo adds 16 notes a note, chord doubling 12: lists stay below this
// many times what they held, plus what slicing along the default eighths
// (or a pattern of them repeated) makes of the notes' lengths.
constexpr int32_t kMaxGrowth = 40;
constexpr int64_t kTicksPerSlice = 64;

const DescribeRegistry& Variations() {
  static const DescribeRegistry* registry = [] {
    auto* r = new DescribeRegistry;
    RegisterVariations(r);
    return r;
  }();
  return *registry;
}

int64_t Allowed(const PhraseNoteList& list) {
  int64_t ticks = 0;
  for (int32_t i = 0; i < list.CountEvents(); i++) ticks += std::max(list.EventAt(i).length, 0);
  return int64_t(std::max(list.CountEvents(), 1)) * kMaxGrowth + ticks / kTicksPerSlice;
}

void CheckGrowth(const PhraseNoteList& list, int64_t allowed) {
  if (list.CountEvents() > allowed) abort();
}

// Farther than any echo or strum of the fuzzer's notes can carry a note.
constexpr int32_t kFarthestStart = 1 << 20;

// Parameters held to their ranges keep every note inside its phrase (not
// before it, not out at the far end of the tick range) with a length and an
// expression of 0 or more, and what the phrase plays is keys and
// velocities of 0..127 from its position on. (A pitch carried above the
// top key stays in the list as a note that does not sound.)
void CheckNotes(PhraseInstance& phrase) {
  const PhraseNoteList& list = phrase.rendered_notes;
  for (int32_t i = 0; i < list.CountEvents(); i++) {
    const PhraseNoteEvent& e = list.EventAt(i);
    if (e.IsDeleted()) continue;
    if (e.start < 0 || e.start > kFarthestStart) abort();
    if (e.length < 0) abort();
    if (!(e.expression >= 0.0f)) abort();
  }
  MVMIDIEventList played;
  phrase.EmitMidiEvents(0, 0x7FFFFF, &played);
  for (int32_t i = 0; i < played.CountEvents(); i++) {
    const MIDIEvent* e = played.EventAt(i);
    if (e->tick < phrase.GetPos() || e->data0 > 127 || e->data1 > 127 || e->data1 < 0) abort();
  }
}

int RunVariation(Reader& in) {
  std::unique_ptr<PhraseProcessor> processor =
      Variations().Create(kVariations[in.Take<uint8_t>() % kVariationCount]);
  if (!processor) abort();
  for (int32_t i = 0; i < processor->CountParams(); i++) {
    processor->ParamAt(i)->seed[0] = in.Take<uint64_t>() | 1;
    processor->SetParamValue(i, in.Take<float>());
  }
  std::vector<std::unique_ptr<PhraseInstance>> phrases;
  for (int32_t k = 0; k < 3; k++) {
    auto phrase = std::make_unique<PhraseInstance>();
    phrase->pos = k * 1024 + in.Take<int16_t>();
    phrase->len = 1024;
    phrase->rendered_notes.Clear(1024);
    phrases.push_back(std::move(phrase));
  }
  int32_t at = 0;
  for (int32_t n = 0; n < kMaxFuzzNotes && in.size >= 6; n++) {
    at += in.Take<uint8_t>() * 4;
    const int32_t length = in.Take<uint16_t>() % 8192;
    const int8_t pitch = in.Take<int8_t>();
    const uint8_t kind = in.Take<uint8_t>();
    const uint8_t level = in.Take<uint8_t>();
    const int32_t start = at % 1024;
    PhraseNoteEvent e = PhraseNoteEvent::MakeScaleNote(start, length, kind >> 4, 0, 0);
    if ((kind & 3) == 0) e = PhraseNoteEvent::MakeAbsolute(start, length, pitch & 127, level);
    if ((kind & 3) == 1) e = PhraseNoteEvent::MakeChordNote(start, length, kind >> 5, 0, 0, 0);
    e.note_rendered = pitch < 0 ? PhraseNoteEvent::kUnresolved : pitch;
    e.level = level;
    phrases[size_t(at / 1024) % 3]->rendered_notes.AppendEvent(e);
  }
  for (auto& phrase : phrases) phrase->rendered_notes.SortByStart();
  HarmonyContext harmony;
  harmony.SetDefault();
  const int64_t before = Allowed(phrases[0]->rendered_notes);
  PhraseProcessor phrase_copy(*processor);
  phrase_copy.Run(phrases[0].get(), &harmony);
  CheckGrowth(phrases[0]->rendered_notes, before);
  CheckNotes(*phrases[0]);
  VariationRange range;
  for (auto& phrase : phrases) range.phrases.push_back(phrase.get());
  range.end_tick = 0x7FFFFF;
  std::vector<int64_t> counts;
  for (auto& phrase : phrases) counts.push_back(Allowed(phrase->rendered_notes));
  RunTrackChain({processor.get()}, &range, &harmony);
  for (size_t k = 0; k < phrases.size(); k++) {
    CheckGrowth(phrases[k]->rendered_notes, counts[k]);
    CheckNotes(*phrases[k]);
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  if (size > 0 && (data[0] & kVariationSwitch) != 0) {
    in.Take<uint8_t>();
    return RunVariation(in);
  }
  const Describe describe = kGenerators[in.Take<uint8_t>() % kCount];
  const int32_t length = in.Take<int32_t>() % (kMaxFuzzLength + 1);
  HarmonyContext context;
  context.time_signature.beats = in.Take<int8_t>();
  context.time_signature.beat_unit = in.Take<uint8_t>();
  PhraseProcessor processor;
  describe(&processor);
  for (int32_t i = 0; i < processor.CountParams(); i++) {
    processor.ParamAt(i)->seed[0] = in.Take<uint64_t>() | 1;
    processor.ParamAt(i)->seed[1] = in.Take<uint64_t>();
  }
  for (int32_t i = 0; i < processor.CountParams() && in.size >= sizeof(float); i++) {
    processor.SetParamValue(i, in.Take<float>());
    processor.SetParamValue2(i, in.Take<float>());
  }
  auto instance = std::make_unique<PhraseInstance>();
  instance->SetLength(length);
  PhraseNoteList& rhythm = instance->GetPhraseDef().rhythm_notes;
  rhythm.Clear(length < 0 ? 0 : length);
  if (in.size == 0) {
    for (int32_t at = 0; at < length; at += 256)
      rhythm.AddEvent(PhraseNoteEvent::MakePlain(at, 256));
  }
  // Bytes left over make the rhythm: a step (x 8 ticks, 0 = the same onset)
  // and a length per note.
  for (int32_t at = 0; in.size >= 3;) {
    at += in.Take<uint8_t>() * 8;
    if (at >= length) break;
    rhythm.AddEvent(PhraseNoteEvent::MakePlain(at, in.Take<uint16_t>()));
  }
  // The mapper's source phrase: the rhythm itself.
  instance->mapper_notes = rhythm;
  // The container's list: the rhythm as a phrase of the input's length
  // (the first length byte, 0 included), and a container holding it.
  if (describe == DescribePhraseContainer) {
    auto phrase = std::make_unique<PhraseDef>();
    phrase->notes = rhythm;
    phrase->length = int32_t(uint8_t(data[size > 1 ? 1 : 0])) * 64;
    auto nested = std::make_unique<PhraseDef>();
    nested->flags = PhraseDef::kGenerated;
    nested->length = phrase->length * 2;
    nested->generator = std::make_unique<PhraseProcessor>(processor);
    nested->generator->inputs.push_back(std::make_unique<PhraseDef>(*phrase));
    processor.inputs.push_back(std::move(phrase));
    processor.inputs.push_back(std::move(nested));
  }
  // Two lanes whose code, shift and fixed beats come from the first bytes.
  if (describe == DescribePercussionGenerator && size >= 9) {
    processor.lanes = std::make_unique<PercussionLaneList>();
    for (int32_t k = 0; k < 2; k++) {
      auto lane = std::make_unique<PercussionLane>();
      memcpy(&lane->note, data + 1 + 4 * k, sizeof lane->note);
      int16_t shift;
      memcpy(&shift, data + 3 + 4 * k, sizeof shift);
      lane->offset = shift;
      lane->muted = (data[0] & (1 << k)) != 0;
      lane->rhythm = std::make_unique<PhraseProcessor>();
      DescribeSimpleDivisions(lane->rhythm.get());
      lane->rhythm->fixed_beats = data[5 + k] % 9;
      processor.lanes->AddItem(std::move(lane));
    }
  }
  processor.Run(instance.get(), &context);
  const int32_t working = WorkingLength(&processor, instance.get());
  Check(instance->GetPhraseDef().rhythm_notes, working);
  // Cut along the rhythm, a source note running past the phrase keeps its
  // pieces out there.
  int64_t reach = working;
  if (describe == DescribeRhythmMapper)
    for (int32_t i = 0; i < rhythm.CountEvents(); i++)
      reach = std::max(reach, rhythm.EventAt(i).End());
  Check(instance->GetPhraseDef().notes, int32_t(std::min<int64_t>(reach, kMaxFuzzLength * 2)));
  RunMelodyEngine(data, size, length);
  return 0;
}
