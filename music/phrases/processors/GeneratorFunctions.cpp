/*
 * Keeps a table from generator name to its describe and run functions, and one record of motive
 * rhythm builders, both behind the same lock. Code that implements generators registers them here,
 * and descriptors are then built by looking the name up.
 */
#include "music/phrases/processors/GeneratorFunctions.h"

#include <map>
#include <mutex>
#include <string>

namespace {

std::mutex& TableLock() {
  static std::mutex lock;
  return lock;
}

std::map<std::string, GeneratorFunctions>& Table() {
  static std::map<std::string, GeneratorFunctions> table;
  return table;
}

}  // namespace

void RegisterGeneratorFunctions(const char* name, GeneratorFunctions::DescribeFunction describe,
                                PhraseProcessor::RunFunction run) {
  if (name == nullptr) return;
  std::lock_guard<std::mutex> hold(TableLock());
  // Creates the entry when the name is new, even if both functions are null.
  GeneratorFunctions& entry = Table()[name];
  if (describe != nullptr) entry.describe = describe;
  if (run != nullptr) entry.run = run;
}

const GeneratorFunctions* FindGeneratorFunctions(const char* name) {
  if (name == nullptr) return nullptr;
  std::lock_guard<std::mutex> hold(TableLock());
  auto found = Table().find(name);
  // Entries are never erased, so the pointer outlives the lock.
  return found != Table().end() ? &found->second : nullptr;
}

// The describe function runs after the lock is released, so it may use this table itself.
std::unique_ptr<PhraseProcessor> DescribeRegisteredGenerator(const char* name) {
  const GeneratorFunctions* functions = FindGeneratorFunctions(name);
  if (functions == nullptr || functions->describe == nullptr) return nullptr;
  auto processor = std::make_unique<PhraseProcessor>();
  functions->describe(processor.get());
  return processor;
}

namespace {

MotiveRhythmBuilders& Builders() {
  static MotiveRhythmBuilders builders;
  return builders;
}

}  // namespace

// Replaces the whole record, so a null member here does clear an earlier function.
void RegisterMotiveRhythmBuilders(const MotiveRhythmBuilders& builders) {
  std::lock_guard<std::mutex> hold(TableLock());
  Builders() = builders;
}

MotiveRhythmBuilders FindMotiveRhythmBuilders() {
  std::lock_guard<std::mutex> hold(TableLock());
  return Builders();
}
