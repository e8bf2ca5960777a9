#pragma once

// Small whole-operation file writes used by the program log and data files.
// Results are errno values: 0 on success.

#include <cstddef>

namespace platform {

// Appends the bytes to the file (created with mode 0644 when missing) in one
// write with O_APPEND, so lines of concurrent writers, in this process or
// another, never interleave inside a line.
int AppendToFile(const char* path, const void* data, size_t count);

// Replaces the file whole: the bytes go into a temporary file beside it, which
// is then renamed over the target, so a reader never sees half a file.
int ReplaceFileContents(const char* path, const void* data, size_t count);

}  // namespace platform
