// Reads descriptor records ('ctrl' with nested 'PrcG' lanes, and the older
// aligned "ctrl"/"ctrp" chunks) and phrase definitions ('PDef' and the
// older "pdef" chunks) and placed phrases ('phrs' with 'hist') from arbitrary bytes, with a small
// registry double for the lane rhythms and variations. No read may pass
// the end or nest without bound, and whatever reads must write a record
// that reads back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "framework/storage/PBuffer.h"
#include "music/phrases/instances/PhraseDef.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "music/phrases/processors/ProcessorSource.h"

namespace {

void DescribeRhythm(PhraseProcessor* p) {
  p->name = "Probabilistic Rhythm";
  p->AddParam()->key = "division";
  p->AddParam()->key = "stresslevels";
  p->ParamAt(1)->caps = ProcessorParam::kMayBeConstant;
}

void DescribeManual(PhraseProcessor* p) {
  p->name = "Manual Editing";
  p->AddParam()->key = "voicing";
}

const DescribeRegistry& Registry() {
  static const DescribeRegistry* registry = [] {
    auto* r = new DescribeRegistry;
    r->Register("Probabilistic Rhythm", DescribeRhythm);
    r->Register("Manual Editing", DescribeManual);
    r->Register("r", DescribeRhythm);
    r->Register("Dummy", DescribeManual);
    return r;
  }();
  return *registry;
}

void CheckRewrite(const PhraseProcessor& read) {
  PBuffer first;
  read.Write(first);
  PhraseProcessor fresh(read);
  PBuffer in(first.Data(), first.Position());
  if (fresh.Read(in) != kOk || in.Position() != first.Position()) abort();
  PBuffer second;
  fresh.Write(second);
  if (second.Position() != first.Position() ||
      memcmp(first.Data(), second.Data(), size_t(first.Position())) != 0)
    abort();
}

void CheckRewrite(const PhraseDef& read) {
  PBuffer first;
  read.Write(first);
  PhraseDef fresh;
  PBuffer in(first.Data(), first.Position());
  if (fresh.Read(in) != kOk || in.Position() != first.Position()) abort();
  PBuffer second;
  fresh.Write(second);
  if (second.Position() != first.Position() ||
      memcmp(first.Data(), second.Data(), size_t(first.Position())) != 0)
    abort();
}

void CheckRewrite(const PhraseInstance& read) {
  PBuffer first;
  read.Write(first);
  PhraseInstance fresh;
  PBuffer in(first.Data(), first.Position());
  if (fresh.Read(in) != kOk || in.Position() != first.Position()) abort();
  // A ghost's link is the track's to resolve; the rest must write the same.
  if (read.ghost_of == nullptr) {
    PBuffer second;
    fresh.Write(second);
    if (second.Position() != first.Position() ||
        memcmp(first.Data(), second.Data(), size_t(first.Position())) != 0)
      abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  SetGeneratorSource(&Registry());
  SetVariationSource(&Registry());
  if ((data[0] & 0x30) == 0x30) {
    std::vector<uint8_t> rest(data + 1, data + size);
    PBuffer in(rest.data(), int32_t(rest.size()));
    PhraseInstance instance;
    const status_t read = instance.Read(in);
    if (in.Position() < 0 || in.Position() > in.Capacity()) abort();
    if (read == kOk) CheckRewrite(instance);
    return 0;
  }
  std::vector<uint8_t> bytes(data + 1, data + size);
  PBuffer in(bytes.data(), int32_t(bytes.size()));
  if (data[0] & 4) {
    PhraseDef def;
    const status_t read = data[0] & 8 ? def.ReadLegacy(in) : def.Read(in);
    if (in.Position() < 0 || in.Position() > in.Capacity()) abort();
    if (read == kOk) CheckRewrite(def);
    return 0;
  }
  std::unique_ptr<PhraseProcessor> p;
  switch (data[0] & 3) {
    case 0:
      p = ReadVariation(Registry(), nullptr, in);
      break;
    case 1:
      p = ReadVariationLegacy(Registry(), nullptr, in);
      break;
    case 2:
      p = std::make_unique<PhraseProcessor>();
      DescribeRhythm(p.get());
      if (p->ReadPercussionLanes(in) != kOk) p.reset();
      break;
    default:
      p = std::make_unique<PhraseProcessor>();
      DescribeRhythm(p.get());
      if (p->ReadLegacy(in) != kOk) p.reset();
      break;
  }
  if (in.Position() < 0 || in.Position() > in.Capacity()) abort();
  if (p) CheckRewrite(*p);
  return 0;
}
