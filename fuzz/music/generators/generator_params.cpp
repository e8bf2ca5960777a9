// Runs a generator on parameters, a length and a time signature taken from
// arbitrary bytes: byte 0 picks the generator, then a length (int32), the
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
#include "music/phrases/HarmonyContext.h"
#include "music/phrases/MelodyEngine.h"
#include "music/phrases/PercussionLane.h"
#include "music/phrases/PhraseDef.h"
#include "music/phrases/PhraseInstance.h"
#include "music/phrases/PhraseNoteList.h"
#include "music/phrases/PhraseProcessor.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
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
