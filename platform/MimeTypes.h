#pragma once

#include <string>

namespace platform {

// The human-readable description of a file's type judged by its name alone,
// from the shared MIME database ("PNG image"); empty when the name matches no
// known pattern or the database is missing. Results are cached per extension.
// Thread-safe.
std::string MimeDescriptionForName(const char* name);

}  // namespace platform
