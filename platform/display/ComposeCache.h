#pragma once

// The display library's table of compose sequences (dead keys, the compose
// key) is read from a text file at every start: in a UTF-8 locale half a
// megabyte, 12 to 24 ms of the video start, every time. The library keeps
// the table compiled in a cache folder when it is given one it trusts (a
// folder of the user's own that only the user can write) and reads that in
// well under a millisecond; without one it caches nothing for a user who
// has not made ~/.compose-cache himself.

#include <sys/types.h>

#include <string>

namespace platform {

// The compose cache folder under `cache_home` (an XDG cache folder):
// <cache_home>/quorl/compose, made with mode 0700 when missing. Empty when
// `cache_home` is not absolute or the folder cannot be made, or is not a
// folder of this user that only the user can write (the library would
// ignore it).
std::string ComposeCacheFolder(const std::string& cache_home);

// The rights a process runs with: the library trusts no user's cache for
// root, or for a process whose rights differ from its user's.
struct ProcessRights {
  uid_t uid, euid;
  gid_t gid, egid;
};
ProcessRights CurrentRights();

// Tells the display library to keep its compose table in the program's
// cache folder, for this process only (child processes do not inherit it).
// Does nothing when the user chose a compose cache (XCOMPOSECACHE), when the
// library ignores caches (by `rights`: root, or other rights than the
// user's), or when the video driver will not be X11. Call before any other
// thread starts: it sets an environment variable. True when set.
bool UseComposeCache(const ProcessRights& rights);
inline bool UseComposeCache() {
  return UseComposeCache(CurrentRights());
}

}  // namespace platform
