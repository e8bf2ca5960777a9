#pragma once

// Type names of files from the desktop's shared MIME database, decided by the
// file name alone (the file is not read).

#include <string>

namespace platform {

// The MIME type for a file name's extension ("text/plain"), empty when the
// database knows none.
std::string MimeTypeForName(const std::string& file_name);

// The English description of that type ("plain text document"), empty when
// there is none. Safe from any thread; the database is read once.
std::string MimeTypeDescription(const std::string& file_name);

}  // namespace platform
