// Reads arbitrary bytes as a 'frag' node tree: nesting is bounded, child
// counts are checked against the bytes left, and a tree that reads lays out
// and writes back to a record that reads again.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "framework/storage/PBuffer.h"
#include "music/composition/Composition.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1 << 20)) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  PBuffer in(bytes.data(), int32_t(bytes.size()));
  Composition composition;
  CompositionNode* root = composition.GetRootNode();
  if (root->Read(in) != kOk) return 0;
  root->composition = &composition;
  composition.MarkStructureChanged();
  composition.NodeAtClamped(0, -1);
  composition.TickToSample(256);
  PString harmony;
  composition.DumpHarmony(harmony);
  PBuffer out;
  root->Write(out);
  out.SetPosition(0);
  CompositionNode back;
  if (back.Read(out) != kOk) abort();
  return 0;
}
