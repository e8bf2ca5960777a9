#pragma once

#include <string>

namespace platform {

// The human-readable description of a file's type judged by its name alone,
// from the shared MIME database ("PNG image"); empty when the name matches no
// known pattern or the database is missing. Results are cached per extension.
// Thread-safe.
std::string MimeDescriptionForName(const char* name);

// The MIME type of a file by its name alone ("image/png"), and the name of
// the generic icon the database gives that type ("image-x-generic"); empty
// when unknown. Thread-safe.
std::string MimeTypeForName(const char* name);
std::string MimeGenericIconName(const std::string& type);

// The PNG of a named icon in the desktop's icon themes (the user's and the
// system's data folders; Adwaita, then hicolor) in the given context folder
// ("mimetypes", "places"): the smallest size at least `size` pixels, else the
// largest there is. Empty when no theme has it.
std::string IconThemeFile(const std::string& icon_name, const char* context, int size);

// The readers of the database's files, which any user may put in their own
// data folder: one line of globs2 ("weight:type:glob[:flags]"), false for a
// line that says nothing; one line of generic-icons ("type:icon"); the
// untranslated comment of a type's XML file, its entities resolved.
struct MimeGlobLine {
  int weight = 0;
  std::string type;
  std::string glob;
  bool case_sensitive = false;
};
bool ParseMimeGlobLine(const std::string& line, MimeGlobLine* out);
bool ParseGenericIconLine(const std::string& line, std::string* type, std::string* icon);
std::string MimeCommentOfXml(const std::string& xml);

}  // namespace platform
