#pragma once

#include <cstdint>

#include "platform/FileAccess.h"

// Thin file-handle wrappers for code that writes files piece by piece.
using FileHandle = platform::FileHandle;
constexpr FileHandle kInvalidFileHandle = platform::kInvalidFile;

// Mode bits: 0x100 creates the file (or empties an existing one) for reading
// and writing; otherwise the file must exist and 0x2 opens it for writing too.
constexpr int32_t kFileOpenCreate = 0x100;
constexpr int32_t kFileOpenWrite = 0x2;

FileHandle FileOpen(const char* path, int32_t mode);
// origin 0 the start, 1 the current position, anything else the end; the new
// position or -1.
int64_t FileSeek(FileHandle file, int64_t distance, int32_t origin);
// Bytes written, or -1.
int64_t FileWrite(FileHandle file, const void* bytes, int64_t count);
// true when the handle was open and is now closed.
bool FileClose(FileHandle file);
