#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "filemanager/model/Extractor.h"
#include "filemanager/model/MetadataItem.h"

// The skeleton of "ours against the standard tool over many files": the
// extractor's items of a file, the tool's output line by line, ours timed
// over every file, and the tool timed over every file once with the files
// whose values differ from ours counted ("mismatches", outside the timing).

// Hands each metadata item the extractor gives for the file to `take`.
template <typename Take>
void ForEachMetadataItem(MetadataExtractFunction extract, const std::string& path, Take take) {
  MetadataItem* items = nullptr;
  int32_t count = 0;
  if (extract(path.c_str(), &items, &count) == 0)
    for (int32_t i = 0; i < count; i++) take(items[i]);
  FreeMetadataItems(items, count);
}

// Hands each line of a tool's output to `take`.
template <typename Take>
void ForEachLine(const std::string& out, Take take) {
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    take(out.substr(at, end - at));
    at = end + 1;
  }
}

// Ours over every file, each iteration; `missing` is said when there are none.
template <typename Read>
void TimeOursOverFiles(benchmark::State& state, const std::vector<std::string>& files,
                       const char* missing, Read read) {
  if (files.empty()) {
    state.SkipWithError(missing);
    return;
  }
  for (auto _ : state)
    for (const std::string& path : files) benchmark::DoNotOptimize(read(path));
  state.counters["files"] = double(files.size());
}

// The tool over every file; on the first pass the files whose values differ
// from ours (`same` says they do not) are counted, outside the timing.
template <typename Tool, typename Ours, typename Same>
void TimeToolOverFiles(benchmark::State& state, const std::vector<std::string>& files,
                       const char* missing, Tool tool, Ours ours, Same same) {
  if (files.empty()) {
    state.SkipWithError(missing);
    return;
  }
  int64_t mismatches = 0;
  bool compared = false;
  for (auto _ : state) {
    for (const std::string& path : files) {
      const auto theirs = tool(path);
      if (compared) continue;
      state.PauseTiming();
      if (!same(ours(path), theirs)) mismatches++;
      state.ResumeTiming();
    }
    compared = true;
  }
  state.counters["mismatches"] = double(mismatches);
}
