// Reads arbitrary bytes as a composition file (plain, and scrambled by
// flipping the first byte's choice) and as one track record: counts are
// bounded by the bytes left, ghost links that loop are broken, and a
// document that reads writes back to a stream that reads again.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "framework/storage/PBuffer.h"
#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/generators/variations/VariationList.h"
#include "music/library/database/LibraryTextFile.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/processors/ProcessorSource.h"

namespace {
void Exercise(Composition& c) {
  c.GenerateTracks();
  for (int32_t i = 0; i < c.CountTracks(); i++) {
    Track* t = c.TrackAt(i);
    for (int32_t k = 0; k < t->CountPhrases(); k++) t->PhraseAt(k)->GhostSource();
  }
  PBuffer out;
  c.Write(out);
  out.SetPosition(0);
  Composition back;
  if (back.Read(out) != kOk) abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static DescribeRegistry* registry = [] {
    auto* r = new DescribeRegistry;
    RegisterVariations(r);
    SetVariationSource(r);
    return r;
  }();
  (void)registry;
  if (size == 0 || size > (1 << 20)) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  {
    PBuffer in(bytes.data(), int32_t(bytes.size()));
    Composition c;
    if (c.Read(in) == kOk) Exercise(c);
  }
  {
    // The same bytes scrambled: Read unscrambles them itself.
    std::vector<uint8_t> scrambled(data, data + size);
    ScrambleBuffer(scrambled.data(), int32_t(scrambled.size()));
    PBuffer in(scrambled.data(), int32_t(scrambled.size()));
    Composition c;
    c.Read(in);
  }
  {
    PBuffer in(bytes.data(), int32_t(bytes.size()));
    Composition c;
    Track t(Track::kInstrumentTrack, -1, &c);
    if (t.Read(in) == kOk) {
      PBuffer out;
      t.Write(out);
    }
  }
  return 0;
}
