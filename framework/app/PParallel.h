#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// How many parts a piece of work of `count` items is split into: at most
// `max_parts`, none smaller than `min_per_part`, no more than the cores; 1
// for small work.
int32_t ParallelParts(size_t count, size_t min_per_part, int32_t max_parts);

// Runs the tasks at the same time: the first on the calling thread, the
// others on threads of their own (on the calling thread too when no thread
// can be made). Returns when all have ended; what they wrote is then seen
// by the caller.
void RunTogether(const std::vector<std::function<void()>>& tasks);

// Calls body(from, to) for `parts` consecutive ranges of [0, count) of
// nearly equal size, at the same time (see RunTogether).
void RunInParts(size_t count, int32_t parts,
                const std::function<void(size_t from, size_t to)>& body);
