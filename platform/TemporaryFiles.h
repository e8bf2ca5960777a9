#pragma once

// Temporary files that a process killed mid-way would leave behind: the new
// file of a replacing write beside its target, a tool's output folder in the
// temporary folder. Each temporary file in use is noted in a record of the
// running process (a file under $XDG_STATE_HOME/quorl/temporaries); a process
// that dies leaves its record, and the next start of the program removes
// what the record names.

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// The leaf prefix of the video extractor's private folders in the temporary
// folder; the creating process's id and a dash follow it.
constexpr const char* kVideoFolderPrefix = "quorl-video-";

// Adds a path to, or takes it from, this process's record. Paths are kept
// as given; the record is rewritten at each change.
void NoteTemporaryPath(const char* path);
void ForgetTemporaryPath(const char* path);

// The folder of the records; empty without a home. Tests point it elsewhere
// through $XDG_STATE_HOME.
std::string TemporaryRecordFolder();

// Whether the process of that id is still the one that started at
// `start_ticks` (its start time in clock ticks after boot; 0 takes any
// process of the id).
bool ProcessRunning(int64_t pid, uint64_t start_ticks);
// This process's start time in clock ticks after boot; 0 when unknown.
uint64_t ProcessStartTicks(int64_t pid);

// Whether `leaf` is a name a replacing write (WriteFileReplacing) gives its
// temporary file beside a target: "." target "." id "-" n "-" t ".tmp",
// with the writer's process id, a count and a time in hexadecimal. The
// target's leaf goes to *target and the writer's id to *pid, when given.
bool IsReplacingTemporaryLeaf(const std::string& leaf, std::string* target = nullptr,
                              int64_t* pid = nullptr);
// Removes the replacing writes' temporary files in `folder` whose target
// `is_target` accepts and whose writer is gone: a killed save leaves its
// temporary beside the data file. A temporary of a process that still runs
// (another process of the user in the middle of its save) stays; so does
// every one of this process, and anything not a regular file of this user.
// A process of the writer's id that started after the file was last
// written is another process. The count removed.
int32_t RemoveStaleReplacingTemporaries(const std::string& folder,
                                        const std::function<bool(const std::string&)>& is_target);
// The same for the one temporary `leaf` in `folder`; true when removed.
bool RemoveStaleReplacingTemporary(const std::string& folder, const std::string& leaf);

// Removes the leftovers of processes that are gone: the temporary files
// named in their records (only names a replacing write makes: "." leaf "."
// id "-…" ".tmp"), the records themselves, and kVideoFolderPrefix folders in
// `temporary_folder` (TemporaryFolder() when empty) of ids no longer
// running, with the files directly inside them. The count of files and
// folders removed. Meant for the program's start-up.
int32_t RemoveStaleTemporaryFiles(const std::string& temporary_folder = std::string());

}  // namespace platform
