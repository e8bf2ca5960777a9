#pragma once

// Free functions for work on files and folders named by UTF-8 paths.

#include <cstdint>
#include <vector>

#include "platform/FileAccess.h"

constexpr int32_t kMaxWholeFileSize = 4194304;  // 4 MiB

// The whole file into a new malloc'd block (the caller frees it): the byte
// count, or -1. Files above 4 MiB are refused without a block; when the read
// itself fails the block is still handed out.
int32_t ReadWholeFile(const char* path, void** block);
// Up to count bytes from the file's start: the count read, or -1.
int32_t ReadFileBytes(const char* path, void* data, int32_t count);
// Creates or replaces the file with the bytes; the file is replaced only once
// every byte is on disk. The count written, or -1.
int32_t WriteFileBytes(const char* path, const void* data, int32_t count);

bool FileExists(const char* path);
bool PathExists(const char* path);
bool CanOpenForWriting(const char* path);
// False when the path does not exist; times are seconds since 1970.
bool StatPath(const char* path, int32_t* is_directory = nullptr, int64_t* size = nullptr,
              int64_t* creation_time = nullptr, int64_t* write_time = nullptr);
// True when the path names a directory (links followed).
bool IsDirectoryPath(const char* path);

// Raw descriptors. Flag 0x100 creates or truncates (read and write); without
// it the file must exist, read and write with 0x2, else read only. The
// permission argument is not used: new files get the usual 0666 less umask.
platform::FileHandle OpenFileUTF8(const char* path, int32_t flags, int32_t permission = 0);
int64_t SeekHandle(platform::FileHandle file, int64_t distance, int32_t origin);
int64_t ReadHandle(platform::FileHandle file, void* data, int64_t count);
int64_t WriteHandle(platform::FileHandle file, const void* data, int64_t count);
void CloseFileHandle(platform::FileHandle file);

bool CreateDirectoryUTF8(const char* path);
// Creates the folder and every missing folder above it: 0, or -1 when the
// folder does not exist afterwards.
int32_t CreateDirectoryPath(const char* path);
// Copies into the folder under the source's leaf name.
bool CopyFileUTF8(const char* source, const char* target_folder, bool fail_if_exists);
// A file, or a folder with the files directly inside it; never overwrites.
bool CopyIntoDirectory(const char* source, const char* target_folder);

// Compares the end of the name with the pattern, ignoring ASCII case.
bool MatchPattern(const char* name, const char* pattern);
// '"', '*', '<', '>', '?' and '|' become '_'.
void SanitizeFileNameInPlace(char* name);
void SlashesToBackslashes(char* text);

// BMP files. Pixels are rows from the top (width * 4 or width * 3 bytes);
// 1 when the file was written, 0 when not.
int32_t WriteBMP(const char* path, int32_t width, int32_t height, const void* pixels);
int32_t WriteBMP24(const char* path, int32_t width, int32_t height, const void* pixels);

// An image loaded from a BMP file: rows from the top, each padded to 4 bytes.
struct LoadedBitmap {
  std::vector<uint8_t> pixels;
  std::vector<uint32_t> palette;  // for 8 bits per pixel or fewer
  int32_t width = 0;
  int32_t height = 0;
  int32_t bits_per_pixel = 0;
  int32_t row_bytes = 0;
};

// Null when the file is not a BMP this loader can read safely: the header is
// checked and at most the image's computed size is copied. The caller owns
// the result.
LoadedBitmap* LoadBMP(const char* path, void** pixels = nullptr, int32_t* width = nullptr,
                      int32_t* height = nullptr, int32_t* bits_per_pixel = nullptr);
