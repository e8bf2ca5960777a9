#pragma once

#include <cstdint>

// Thread, process and library services of the operating system.

// Kernel id of the calling thread (never 0).
int32_t PlatformThreadId();
int32_t PlatformProcessId();

// Names the calling thread as tools (ps, top, debuggers) show it. The kernel
// keeps at most 15 bytes; longer names are cut at a character boundary.
void PlatformSetThreadName(const char* name);
// The name the calling thread has now (at most 15 bytes).
void PlatformGetThreadName(char (&name)[16]);

// Sets the scheduling niceness of the calling thread (-20 highest .. 19
// lowest). Returns 0, or the errno of the refusal (EPERM or EACCES when
// raising the priority needs privileges the process lacks).
int PlatformSetThreadNice(int nice);
int PlatformThreadNice();

// Real-time (first in, first out) scheduling of the calling thread at
// `priority` (kRealtimePriorityMin .. kRealtimePriorityMax). Returns 0, or the
// errno of the refusal: EPERM without CAP_SYS_NICE or an RLIMIT_RTPRIO of at
// least `priority`, EINVAL for a priority out of range. A refused thread keeps
// its scheduling unchanged.
constexpr int kRealtimePriorityMin = 1;
constexpr int kRealtimePriorityMax = 99;
int PlatformSetThreadRealtime(int priority);
// True while the calling thread runs under real-time scheduling.
bool PlatformThreadIsRealtime();
// How far the kernel may defer the calling thread's timed wake-ups to group
// them with others (the default is 50 us). Returns 0 or an errno.
int PlatformSetThreadTimerSlack(int64_t nanoseconds);
int64_t PlatformThreadTimerSlack();
// Sleeps until the machine's monotonic clock (the one the system clock's
// monotonic microseconds count) reaches `microseconds`; at once when it has.
// Signals do not cut the wait short.
void PlatformSleepUntilMonotonic(int64_t microseconds);

// Shared libraries; null handles and symbols on failure.
void* PlatformLoadLibrary(const char* path);
void PlatformUnloadLibrary(void* handle);
void* PlatformFindSymbol(void* handle, const char* name);

// Niceness of the process's main thread: the base that "normal" means.
int PlatformProcessNice();
