/*
 * Splits a range of items into consecutive parts and runs them side by side on PThreads.
 * RunInParts wraps each range in a closure and hands the list to RunTogether, which waits for
 * every thread it started; ParallelParts only computes a part count.
 */
#include "framework/app/PParallel.h"

#include <memory>
#include <thread>

#include "framework/app/PThread.h"

int32_t ParallelParts(size_t count, size_t min_per_part, int32_t max_parts) {
  const unsigned cores = std::thread::hardware_concurrency();
  int32_t parts = max_parts;
  if (cores > 0 && unsigned(parts) > cores) parts = int32_t(cores);
  if (min_per_part > 0 && size_t(parts) > count / min_per_part)
    parts = int32_t(count / min_per_part);
  return parts < 1 ? 1 : parts;
}

void RunTogether(const std::vector<std::function<void()>>& tasks) {
  std::vector<std::unique_ptr<PThread>> threads;
  for (size_t i = 1; i < tasks.size(); i++) {
    auto thread = std::make_unique<PThread>(tasks[i]);
    if (thread->Resume() == kOk)
      threads.push_back(std::move(thread));
    else
      tasks[i]();
  }
  if (!tasks.empty()) tasks[0]();
  for (auto& thread : threads) thread->WaitForExit();
}

void RunInParts(size_t count, int32_t parts,
                const std::function<void(size_t from, size_t to)>& body) {
  if (parts <= 1) {
    body(0, count);
    return;
  }
  std::vector<std::function<void()>> tasks;
  for (int32_t p = 0; p < parts; p++) {
    // One part's end is computed like the next part's start, leaving no gap: 10 items in 3 parts
    // give 0-3, 3-6, 6-10.
    const size_t from = count * size_t(p) / size_t(parts);
    const size_t to = count * size_t(p + 1) / size_t(parts);
    tasks.push_back([&body, from, to] { body(from, to); });
  }
  RunTogether(tasks);
}
