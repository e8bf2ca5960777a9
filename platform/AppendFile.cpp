/*
 * Both calls push their bytes through one write loop and return errno values; the replacing call
 * gives the new file the target's name only after writing and closing succeeded.
 */
#include "platform/AppendFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace platform {
namespace {

// A short write moves the pointer on and the loop sends the rest.
int WriteAll(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    ssize_t n = write(fd, bytes, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes += n;
    count -= size_t(n);
  }
  return 0;
}

}  // namespace

int AppendToFile(const char* path, const void* data, size_t count) {
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  int rc = WriteAll(fd, static_cast<const char*>(data), count);
  close(fd);
  return rc;
}

int ReplaceFileContents(const char* path, const void* data, size_t count) {
  std::string temp = std::string(path) + ".XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  int rc = WriteAll(fd, static_cast<const char*>(data), count);
  // mkostemp creates files with mode 0600, so other users could not read the result otherwise.
  if (rc == 0) fchmod(fd, 0644);
  if (close(fd) != 0 && rc == 0) rc = errno;
  if (rc == 0 && rename(temp.c_str(), path) != 0) rc = errno;
  if (rc != 0) unlink(temp.c_str());
  return rc;
}

}  // namespace platform
