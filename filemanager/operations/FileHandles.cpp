/*
 * Forwards open, seek, write and close to the platform layer, turning away null paths, invalid
 * handles and negative counts before any platform call.
 */
#include "filemanager/operations/FileHandles.h"

FileHandle FileOpen(const char* path, int32_t mode) {
  if (!path) return kInvalidFileHandle;
  // Create is tested first and brings read and write access with it, so adding kFileOpenWrite to
  // it changes nothing.
  int flags = (mode & kFileOpenCreate)  ? (platform::kOpenCreate | platform::kOpenReadWrite)
              : (mode & kFileOpenWrite) ? platform::kOpenReadWrite
                                        : 0;
  return platform::OpenFile(path, flags);
}

int64_t FileSeek(FileHandle file, int64_t distance, int32_t origin) {
  if (file == kInvalidFileHandle) return -1;
  return platform::SeekFile(file, distance, origin);
}

int64_t FileWrite(FileHandle file, const void* bytes, int64_t count) {
  if (file == kInvalidFileHandle || count < 0 || (count > 0 && !bytes)) return -1;
  return platform::WriteFile(file, bytes, count);
}

bool FileClose(FileHandle file) {
  if (file == kInvalidFileHandle) return false;
  platform::CloseFile(file);
  return true;
}
