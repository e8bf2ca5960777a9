#pragma once

// Extended attributes carried along when a file is copied to stand for
// another (a move across devices, the copies undo makes): the user's own
// attributes (user.*) and the access-control lists (system.posix_acl_*),
// the latter where the target's file system takes them.

#include <string>

namespace platform {

// Copies the attributes of one open file to another. What the target
// refuses (a file system without user attributes, a value too large) does
// not fail the call: each refused name is appended to *refused_names
// followed by '\n', as a move goes on when its target cannot hold them.
// Answers 0, or an errno value when the source's attributes cannot be read
// (a source whose file system has none answers 0 with nothing copied).
int CopyExtendedAttributes(int from_fd, int to_fd, std::string* refused_names = nullptr);

// The same by path, never following a link at the last component: for
// entries that cannot be opened, such as symbolic links.
int CopyExtendedAttributesOfPath(const char* from, const char* to,
                                 std::string* refused_names = nullptr);

}  // namespace platform
