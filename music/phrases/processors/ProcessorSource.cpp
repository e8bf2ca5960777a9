#include "music/phrases/processors/ProcessorSource.h"

#include <atomic>

#include "music/phrases/processors/PhraseProcessor.h"

void DescribeRegistry::Register(const char* name, DescribeFunction describe) {
  if (name != nullptr && describe != nullptr) table_[name] = describe;
}

std::unique_ptr<PhraseProcessor> DescribeRegistry::Create(const char* name) const {
  if (name == nullptr) return nullptr;
  const auto found = table_.find(name);
  if (found == table_.end()) return nullptr;
  auto processor = std::make_unique<PhraseProcessor>();
  found->second(processor.get());
  return processor;
}

std::vector<std::string> DescribeRegistry::Names() const {
  std::vector<std::string> names;
  names.reserve(table_.size());
  for (const auto& entry : table_) names.push_back(entry.first);
  return names;
}

namespace {
std::atomic<const ProcessorSource*> g_generators{nullptr};
}  // namespace

void SetGeneratorSource(const ProcessorSource* source) {
  g_generators.store(source);
}

const ProcessorSource* GeneratorSource() {
  return g_generators.load();
}

namespace {
std::atomic<const ProcessorSource*> g_variations{nullptr};
}  // namespace

void SetVariationSource(const ProcessorSource* source) {
  g_variations.store(source);
}

const ProcessorSource* VariationSource() {
  return g_variations.load();
}
