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

// Shared libraries; null handles and symbols on failure.
void* PlatformLoadLibrary(const char* path);
void PlatformUnloadLibrary(void* handle);
void* PlatformFindSymbol(void* handle, const char* name);

// Niceness of the process's main thread: the base that "normal" means.
int PlatformProcessNice();
