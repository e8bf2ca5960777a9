/*
 * Copies extended attributes from one file to another, by descriptor or by path. Both public calls
 * run the same loop in CopyWith, which lists the source's names, picks the user attributes and
 * POSIX access lists, and reads and sets each through a table of three functions. A failed read
 * ends the copy with an errno value, unless the attribute has just vanished; a refused set only
 * adds the name to the caller's list.
 */
#include "platform/detail/ExtendedAttributes.h"

#include <errno.h>
#include <string.h>
#include <sys/types.h>
#include <sys/xattr.h>

#include <vector>

namespace platform {

namespace {

bool IsCarried(const char* name) {
  return strncmp(name, "user.", 5) == 0 || strcmp(name, "system.posix_acl_access") == 0 ||
         strcmp(name, "system.posix_acl_default") == 0;
}

// The calls of one kind of handle (descriptor or path), so that one loop
// serves both.
struct Access {
  // The handle points to an int descriptor in kByFd and is the path text itself in kByPath, so a
  // table must be paired with the matching kind of pointer.
  ssize_t (*list)(const void* handle, char* names, size_t size);
  ssize_t (*get)(const void* handle, const char* name, void* value, size_t size);
  int (*set)(const void* handle, const char* name, const void* value, size_t size);
};

const Access kByFd = {
    [](const void* h, char* names, size_t size) {
      return flistxattr(*static_cast<const int*>(h), names, size);
    },
    [](const void* h, const char* name, void* value, size_t size) {
      return fgetxattr(*static_cast<const int*>(h), name, value, size);
    },
    [](const void* h, const char* name, const void* value, size_t size) {
      return fsetxattr(*static_cast<const int*>(h), name, value, size, 0);
    },
};

// The l variants act on a symbolic link itself, not on the file it leads to.
const Access kByPath = {
    [](const void* h, char* names, size_t size) {
      return llistxattr(static_cast<const char*>(h), names, size);
    },
    [](const void* h, const char* name, void* value, size_t size) {
      return lgetxattr(static_cast<const char*>(h), name, value, size);
    },
    [](const void* h, const char* name, const void* value, size_t size) {
      return lsetxattr(static_cast<const char*>(h), name, value, size, 0);
    },
};

// A file system without attributes counts as a file that has none, so the copy succeeds.
bool NoAttributes(int error) {
  return error == ENOTSUP || error == ENOSYS;
}

// Reads with a size asked first; a value that grows in between is asked
// again, a bounded number of times.
template <typename Read>
int ReadGrowing(Read read, std::vector<char>* out) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    ssize_t size = read(nullptr, 0);
    if (size < 0) return errno;
    out->resize(size_t(size));
    if (size == 0) return 0;
    ssize_t got = read(out->data(), out->size());
    if (got >= 0) {
      out->resize(size_t(got));
      return 0;
    }
    // Only ERANGE, a value larger than the buffer, is worth another round; eight in a row give up
    // with ERANGE.
    if (errno != ERANGE) return errno;
  }
  return ERANGE;
}

int CopyWith(const Access& access, const void* from, const void* to, std::string* refused) {
  std::vector<char> names;
  int error = ReadGrowing(
      [&](char* buffer, size_t size) { return access.list(from, buffer, size); }, &names);
  if (error) return NoAttributes(error) ? 0 : error;
  std::vector<char> value;
  // Names lie end to end, each closed by a NUL: "user.a" and "user.b" start at 0 and 7.
  for (size_t pos = 0; pos < names.size();) {
    const char* name = names.data() + pos;
    const size_t length = strnlen(name, names.size() - pos);
    pos += length + 1;
    if (pos > names.size()) break;  // a last name without its NUL
    if (!IsCarried(name)) continue;
    error = ReadGrowing(
        [&](char* buffer, size_t size) { return access.get(from, name, buffer, size); }, &value);
    if (error == ENODATA) continue;  // removed since the list was read
    if (error) return error;
    if (access.set(to, name, value.data(), value.size()) != 0 && refused) {
      refused->append(name);
      refused->push_back('\n');
    }
  }
  return 0;
}

}  // namespace

int CopyExtendedAttributes(int from_fd, int to_fd, std::string* refused_names) {
  return CopyWith(kByFd, &from_fd, &to_fd, refused_names);
}

int CopyExtendedAttributesOfPath(const char* from, const char* to, std::string* refused_names) {
  return CopyWith(kByPath, from, to, refused_names);
}

}  // namespace platform
