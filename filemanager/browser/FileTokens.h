#pragma once

#include "framework/support/PString.h"

class FileHeader;
struct FileEntry;

// The values of the {token} fields of file templates (info columns, folder
// texts, pop-up help) for one entry. Pure: no side effects, any thread.
class FileTokenProvider {
 public:
  FileTokenProvider(const FileEntry& entry, const FileHeader* header, bool quiet)
      : entry_(entry), header_(header), quiet_(quiet) {}

  // The token's text (its name without braces, ASCII case ignored for the
  // fixed names); a tag's value for any other name; "N/A" (or "" when
  // quiet) for a tag the entry does not have.
  PString GetToken(const char* token) const;

  // The template expander's hook (SetFileTokenFunction's signature).
  static PString Token(const char* token, const FileEntry& entry, const FileHeader* header,
                       bool missing_empty);
  // Installs Token as the expander's provider.
  static void Install();

  // At most this many tags in "FileInfoPopupHelpTags".
  static constexpr int32_t kPopupTagLimit = 10;

 private:
  PString TagList(int32_t limit) const;

  const FileEntry& entry_;
  const FileHeader* header_;
  bool quiet_;
};
