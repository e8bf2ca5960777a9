#include <benchmark/benchmark.h>

#include <cstring>

#include "filemanager/model/FileEntry.h"
#include "filemanager/model/TextTemplate.h"

// The folder info text of every folder row: goal 200k expansions a second
// with a provider that does no work of its own.
namespace {

PString TrivialToken(const char* token, const FileEntry&, const FileHeader*, bool) {
  return token[1] == 'o' ? PString("12") : PString("345");
}

void ExpandFolderInfo(benchmark::State& state) {
  SetFileTokenFunction(TrivialToken);
  FileEntry entry = {};
  entry.SetName("Music");
  const PString text("{Folders} folders, {Files} files");
  for (auto _ : state) {
    PString out = ExpandFileTemplate(text, entry, nullptr, false);
    benchmark::DoNotOptimize(out.Text());
  }
  state.SetItemsProcessed(state.iterations());
  SetFileTokenFunction(nullptr);
}

void ExpandCondition(benchmark::State& state) {
  TextTemplate t;
  auto provider = [](const char*) { return PString("2"); };
  const PString text("{Channels}-ch ({Channels}==2) {Sampling Rate} Hz");
  for (auto _ : state) {
    PString out = t.Expand(text, provider);
    benchmark::DoNotOptimize(out.Text());
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(ExpandFolderInfo);
BENCHMARK(ExpandCondition);
