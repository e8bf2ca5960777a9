/*
 * Translates location names, codes and titles through one table, and compares folder paths purely
 * as text, without touching the disk.
 */
#include "filemanager/browser/SpecialLocations.h"

#include <cstring>

namespace {

struct LocationName {
  intptr_t code;
  const char* name;
  const char* title;
};

constexpr LocationName kLocations[] = {
    {kLocationSettings, "#settings", "Settings"},
    {kLocationDrives, "#drives", "Mounted Drives"},
    {kLocationFavourite, "#favourite", "Favourites"},
    {kLocationTrash, "#trash", "Recycle Bin"},
    {kLocationLastClosed, "#lastclosed", "Last Closed Tabs"},
    {kLocationSystem, "#system", "Special Folders"},
    {kLocationSearch, "#search", "File search"},
};

}  // namespace

// The whole name must match, case included: "#trash" gives 4, "#trash/x" gives kLocationNone.
intptr_t SpecialLocationIndex(const char* path) {
  if (!path) return kLocationNone;
  for (const LocationName& l : kLocations)
    if (strcmp(path, l.name) == 0) return l.code;
  return kLocationNone;
}

bool IsSpecialLocation(const void* key) {
  const auto code = reinterpret_cast<intptr_t>(key);
  // Relies on the codes running from settings (1) to search (7) without gaps; a code added outside
  // that range needs this test changed.
  return code >= kLocationSettings && code <= kLocationSearch;
}

const char* SpecialLocationTitle(const void* key) {
  const auto code = reinterpret_cast<intptr_t>(key);
  for (const LocationName& l : kLocations)
    if (l.code == code) return l.title;
  return "";
}

PString SpecialLocationTitleForPath(const char* path) {
  const intptr_t code = SpecialLocationIndex(path);
  if (code == kLocationNone) return PString(path ? path : "");
  return PString(SpecialLocationTitle(reinterpret_cast<void*>(code)));
}

bool PathIsAtOrBelow(const PString& changed, const PString& folder) {
  const int32_t n = folder.Length();
  if (n == 0 || changed.Length() < n) return false;
  if (strncmp(changed.Text(), folder.Text(), size_t(n)) != 0) return false;
  // Index n is valid even for equal lengths, where it reads the terminating zero.
  const char next = changed.Text()[n];
  const char last = folder.Text()[n - 1];
  // With folder "/a/b", "/a/b/c" passes and "/a/bc" fails. A folder ending in a separator, such as
  // "/", accepts whatever follows.
  return next == 0 || next == '/' || next == '\\' || last == '/' || last == '\\';
}
