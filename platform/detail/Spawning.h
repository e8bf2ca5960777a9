#pragma once

// What every child this process starts shares, for the files that start
// them.

#include <spawn.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The child starts with no blocked signals and the usual dispositions, even
// when the caller ignores SIGPIPE or blocks signals in its threads.
// `extra_flags` adds POSIX_SPAWN_* flags.
void PrepareSpawnAttributes(posix_spawnattr_t* attr, short extra_flags);

// Starts `program` with argv[1..] = `args` and the children's environment
// as the leader of a process group of its own, so that killing the group
// ends whatever it started as well; `actions` are carried out in the child
// and destroyed here. 0 or an errno value.
int SpawnGroupLeader(const std::string& program, const std::vector<std::string>& args,
                     posix_spawn_file_actions_t* actions, pid_t* pid);

// A "Name:  value kB" figure of a /proc status file, in bytes; -1 when the
// file or the line is missing.
int64_t ProcessStatusBytes(const char* status_path, const char* name);

}  // namespace platform
