#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

class PhraseProcessor;

// Where described generators and variations come from, by exact name. The
// generators themselves live above this library, so it only knows them
// through this interface.
class ProcessorSource {
 public:
  virtual ~ProcessorSource() = default;
  // A fresh, described descriptor, or null for a name not known.
  virtual std::unique_ptr<PhraseProcessor> Create(const char* name) const = 0;
};

// A name -> describe-function table, filled at start-up before any reader
// runs; read-only afterwards, so readers on any thread may share it.
class DescribeRegistry : public ProcessorSource {
 public:
  using DescribeFunction = void (*)(PhraseProcessor*);
  void Register(const char* name, DescribeFunction describe);
  std::unique_ptr<PhraseProcessor> Create(const char* name) const override;
  // The registered names, each once, in byte order.
  std::vector<std::string> Names() const;

 private:
  std::map<std::string, DescribeFunction> table_;
};

// Where readers find a generator that the phrase library (for generated
// definitions), the built-in rhythm list (for rhythms and lane rhythms) or
// the registered describe functions do not give: readers that run without
// a loaded library. Null (the default): such a rhythm is read into a plain
// descriptor and such a generator is refused.
void SetGeneratorSource(const ProcessorSource* source);
const ProcessorSource* GeneratorSource();

// The variations that stored placed phrases are read with (the script
// database's registry, installed at start-up). Null: a stored variation
// cannot be read.
void SetVariationSource(const ProcessorSource* source);
const ProcessorSource* VariationSource();
