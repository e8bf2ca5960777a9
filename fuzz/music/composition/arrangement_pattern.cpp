// Pattern texts through the pattern arranger over a line of four bars with
// two or three source phrases: every text must end, and every placed phrase
// must lie within the line.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/composition/TrackArrangement.h"
#include "music/phrases/instances/PhraseDef.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/processors/PhraseProcessor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Byte 0 holds the phrase count and three switches, byte 1 the variation count and density, and
  // the rest is the pattern, so two bytes are the least that can be read.
  if (size < 2 || size > 512) return 0;
  Composition song;
  auto* part = new CompositionNode();
  part->SetName("Part 1");
  song.GetRootNode()->AddChild(part);
  auto* line = new CompositionNode();
  line->SetName("Line 1");
  line->length = 4096;
  part->AddChild(line);
  song.MarkStructureChanged();
  song.UpdateLayout();
  Track* track = song.AddInstrumentTrack(nullptr, false);
  if (track == nullptr) return 0;
  const int32_t count = 2 + (data[0] & 1);
  // These vectors own the phrases and variations while input keeps bare pointers to them, so they
  // must live until the arranger returns.
  std::vector<std::unique_ptr<PhraseDef>> defs;
  std::vector<std::unique_ptr<PhraseProcessor>> variations;
  ArrangementInput input;
  for (int32_t i = 0; i < count; i++) {
    auto def = std::make_unique<PhraseDef>();
    // Lengths differ by phrase: 256, 512 and, with a third, 768.
    def->length = 256 * (1 + i);
    input.definitions.push_back(def.get());
    input.lengths.push_back(def->length);
    defs.push_back(std::move(def));
  }
  for (int32_t i = 0; i < (data[1] & 3); i++) {
    variations.push_back(std::make_unique<PhraseProcessor>());
    input.variations.push_back(variations.back().get());
  }
  input.fixed_variations = (data[0] & 2) != 0;
  input.keep_variation_order = (data[0] & 4) != 0;
  // The upper six bits give 0 to 3.9375, so densities above 1 are tried too. Byte 0x43 means three
  // variations and density 1.0.
  input.density = float(data[1] >> 2) / 16.0f;
  // A constant starting state lets the same bytes repeat the same run.
  RandomState random{0x1234, 0x5678};
  input.random = &random;
  const std::string pattern(reinterpret_cast<const char*>(data + 2), size - 2);
  ArrangeByPattern(*track, line, 0, (data[0] & 8) != 0, pattern.c_str(), count, input);
  for (int32_t i = 0; i < track->CountPhrases(); i++) {
    PhraseInstance* p = track->PhraseAt(i);
    // Added in 64 bits so that a huge position or length cannot wrap around and pass the check; an
    // end of exactly 4096 is allowed.
    const int64_t end = int64_t(p->GetPos()) + p->GetEffectiveLength();
    if (p->GetPos() < 0 || end > 4096) abort();
  }
  return 0;
}
