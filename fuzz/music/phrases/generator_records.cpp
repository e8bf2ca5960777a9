// Reads the generator records from arbitrary bytes: parameter records
// ('p_ct'), old controller envelopes ('mctr'), motive option blocks ('RhyO',
// 'MelO') and melody engine settings ('Melo'). The first byte picks the
// reader and how the parameter is described; the rest is the record. No
// read may pass the end, counts may not outrun the bytes, and whatever
// reads must write a record that reads back and writes the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/storage/PBuffer.h"
#include "music/phrases/melody/MelodyEngine.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {

bool SameBytes(const PBuffer& a, const PBuffer& b) {
  return a.Position() == b.Position() && memcmp(a.Data(), b.Data(), size_t(a.Position())) == 0;
}

void CheckInside(const PBuffer& in) {
  if (in.position < 0 || in.position > in.capacity) abort();
}

// Writes `read`, reads that into `fresh`, and writes `fresh`: the two
// writes must agree.
template <typename T, typename Write, typename Read>
void CheckRewrite(const T& read, T& fresh, Write write, Read read_into) {
  PBuffer first;
  write(read, first);
  PBuffer in(first.Data(), first.Position());
  if (read_into(fresh, in) != kOk) abort();
  if (in.Position() != first.Position()) abort();
  PBuffer second;
  write(fresh, second);
  if (!SameBytes(first, second)) abort();
}

void Describe(ProcessorParam& p, uint8_t selector) {
  static const int32_t kKinds[] = {0, ProcessorParam::kKindRhythmDrop,
                                   ProcessorParam::kKindNoteChoice, 15};
  p.kind = kKinds[(selector >> 3) & 3];
  if (selector & 0x20) p.key = "lastnote";
  if (selector & 0x40) p.caps = ProcessorParam::kMayBeConstant;
}

void Parameter(PBuffer& in, uint8_t selector) {
  PhraseProcessor processor;
  ProcessorParam* p = processor.AddParam(-1);
  Describe(*p, selector);
  if (p->Read(in) != kOk) return;
  for (int32_t tick : {INT32_MIN, -1, 0, 512, INT32_MAX}) processor.GetParamValue(0, tick);
  ProcessorParam fresh;
  Describe(fresh, selector);
  CheckRewrite(
      *p, fresh, [](const ProcessorParam& x, PBuffer& out) { x.Write(out); },
      [](ProcessorParam& x, PBuffer& b) { return x.Read(b); });
}

void Envelope(PBuffer& in) {
  AutomationCurve curve(AutomationCurve::kNoController);
  if (ReadControllerEnvelope(curve, in) != kOk) return;
  curve.ValueAt(0);
  AutomationCurve fresh;
  CheckRewrite(
      curve, fresh, [](const AutomationCurve& x, PBuffer& out) { x.Write(out); },
      [](AutomationCurve& x, PBuffer& b) { return x.Read(b); });
}

void Rhythm(PBuffer& in) {
  RhythmOptions r;
  if (r.Read(in) != kOk) return;
  RhythmOptions fresh;
  CheckRewrite(
      r, fresh, [](const RhythmOptions& x, PBuffer& out) { x.Write(out); },
      [](RhythmOptions& x, PBuffer& b) { return x.Read(b); });
  r.EventCount(r.int_param, r.rhythm_type);
  r.Randomize(r.float_param);
}

void Melody(PBuffer& in) {
  MelodyOptions m;
  if (m.Read(in) != kOk) return;
  MelodyOptions fresh;
  CheckRewrite(
      m, fresh, [](const MelodyOptions& x, PBuffer& out) { x.Write(out); },
      [](MelodyOptions& x, PBuffer& b) { return x.Read(b); });
  if (m.degrees_per_octave < 1 || m.degrees_per_octave > 12) abort();
  m.Randomize(m.step_preference);
}

void Engine(PBuffer& in, size_t size) {
  MelodyEngine e;
  if (e.ReadSettings(in) != kOk) return;
  if (e.scale_size < 1 || e.scale_size > 12) abort();
  if (size_t(e.motives.CountItems()) > size / 16 || size_t(e.sections.CountItems()) > size / 56)
    abort();
  e.TotalLength();
  // The copy keeps what a rewritten record cannot change back (a time
  // signature whose stored form does not read).
  MelodyEngine fresh;
  fresh = e;
  CheckRewrite(
      e, fresh, [](const MelodyEngine& x, PBuffer& out) { x.WriteSettings(out); },
      [](MelodyEngine& x, PBuffer& b) { return x.ReadSettings(b); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  const uint8_t selector = data[0];
  std::vector<uint8_t> bytes(data + 1, data + size);
  PBuffer in(bytes.data(), int32_t(bytes.size()));
  switch ((selector & 7) % 5) {
    case 0:
      Parameter(in, selector);
      break;
    case 1:
      Envelope(in);
      break;
    case 2:
      Rhythm(in);
      break;
    case 3:
      Melody(in);
      break;
    default:
      Engine(in, bytes.size());
      break;
  }
  CheckInside(in);
  return 0;
}
