#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "music/phrases/processors/PhraseProcessor.h"
#include "music/phrases/processors/ProcessorSource.h"

namespace {

void DescribeFirst(PhraseProcessor* p) {
  p->name = "first";
}

void DescribeSecond(PhraseProcessor* p) {
  p->name = "second";
}

// What a registry lists is what it creates: every registered name once,
// nothing refused at registration, in byte order whatever the order of
// registration.
TEST(DescribeRegistry, NamesListWhatCreateKnows) {
  DescribeRegistry registry;
  EXPECT_TRUE(registry.Names().empty());

  registry.Register("Swing", DescribeFirst);
  registry.Register("Audio Gain", DescribeFirst);
  registry.Register("apply", DescribeFirst);
  registry.Register("Swing", DescribeSecond);  // replaces, listed once
  registry.Register(nullptr, DescribeFirst);   // refused
  registry.Register("Rests", nullptr);         // refused

  const std::vector<std::string> names = registry.Names();
  EXPECT_EQ(names, (std::vector<std::string>{"Audio Gain", "Swing", "apply"}));
  for (const std::string& name : names) EXPECT_NE(registry.Create(name.c_str()), nullptr) << name;
  EXPECT_EQ(registry.Create("Rests"), nullptr);
  EXPECT_EQ(registry.Create("Swing")->name, "second");
}

}  // namespace
