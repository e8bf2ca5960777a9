#include "platform/display/ComposeCache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/FileSystem.h"
#include "platform/SessionBus.h"
#include "platform/UserFolders.h"
#include "platform/display/Display.h"

namespace platform {

std::string ComposeCacheFolder(const std::string& cache_home) {
  if (cache_home.empty() || cache_home[0] != '/') return {};
  const std::string folder = cache_home + "/quorl/compose";
  if (MakeFolders(folder.c_str(), 0700) != 0) return {};
  // The library's own test: a folder owned by the user, writable by no one
  // else. A folder another user could write would let him feed the
  // program's input handling a table of his own.
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
      (info.st_mode & 0022) != 0)
    return {};
  return folder;
}

ProcessRights CurrentRights() {
  return {getuid(), geteuid(), getgid(), getegid()};
}

bool UseComposeCache(const ProcessRights& rights) {
  if (getenv("XCOMPOSECACHE")) return false;
  if (rights.euid == 0 || rights.uid != rights.euid || rights.gid != rights.egid) return false;
  if (!VideoDriverMayBeX11()) return false;
  const std::string folder = ComposeCacheFolder(BaseDirectory("XDG_CACHE_HOME", ".cache"));
  if (folder.empty()) return false;
  return SetOwnVariable("XCOMPOSECACHE", folder);
}

}  // namespace platform
