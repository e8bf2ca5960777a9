#pragma once

// What every child this process starts shares, for the files that start
// them.

#include <spawn.h>
#include <sys/types.h>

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

// The clock of the children's deadlines, in milliseconds (declared and
// defined with ServingChild, whose callers use it too).
int64_t MonotonicMilliseconds();

// How long poll() may wait: until `deadline` (negative: none), and no longer
// than `most_ms` when that is not negative; -1 waits without limit.
int PollWait(int64_t deadline, int64_t most_ms = -1);

// Whether `deadline` (negative: none) has come.
bool Expired(int64_t deadline);

// How a child ended, from its wait status: by exit(), with its code, or by
// a signal. Other statuses leave the fields as they are.
void DecodeWaitStatus(int status, bool* exited, int* exit_code, int* signal);

enum class ChildEndWait { kEnded, kGone, kTimedOut, kStopped };

// Waits until the child `pid` has ended, without collecting it, so that its
// number and its group's stay its own: on `pidfd` when there is one (else
// looking every 5 ms), until `deadline` (negative: none), or until `*stop`
// (may be null) is set, looked at every `poll_most_ms` at least (negative:
// only the deadline's). kGone: it cannot be waited for.
ChildEndWait AwaitChildEnd(pid_t pid, int pidfd, int64_t deadline, const uint8_t* stop,
                           int64_t poll_most_ms);

// A "Name:  value kB" figure of a /proc status file, in bytes; -1 when the
// file or the line is missing.
int64_t ProcessStatusBytes(const char* status_path, const char* name);

}  // namespace platform
