#include <gtest/gtest.h>

#include "music/generators/GeneratorList.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "music/phrases/processors/ProcessorSource.h"

namespace {

// The program's registration makes stored variations readable: every
// stored track holds at least its "Expression".
TEST(VariationSource, TheRegisteredVariationsAreReadableByName) {
  RegisterGenerators();
  const ProcessorSource* source = VariationSource();
  ASSERT_NE(source, nullptr);
  for (const char* name : {"Expression", "Velocity Generator", "Velocity", "Velocity Range",
                           "Accents 4ths/8ths/16ths", "Audio Gain"}) {
    std::unique_ptr<PhraseProcessor> variation = source->Create(name);
    ASSERT_NE(variation, nullptr) << name;
  }
  EXPECT_EQ(source->Create("No Such Variation"), nullptr);
}

}  // namespace
