#pragma once

// What every child this process starts shares, for the files that start
// them.

#include <spawn.h>

#include <cstdint>

namespace platform {

// The child starts with no blocked signals and the usual dispositions, even
// when the caller ignores SIGPIPE or blocks signals in its threads.
// `extra_flags` adds POSIX_SPAWN_* flags.
void PrepareSpawnAttributes(posix_spawnattr_t* attr, short extra_flags);

// A "Name:  value kB" figure of a /proc status file, in bytes; -1 when the
// file or the line is missing.
int64_t ProcessStatusBytes(const char* status_path, const char* name);

}  // namespace platform
