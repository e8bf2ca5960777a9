#pragma once

#include <cstdint>

#include "framework/support/PString.h"

// Special locations: pseudo-folders named by a path beginning with '#'. The
// code stands for the location wherever a tab key is expected.
enum SpecialLocation : intptr_t {
  kLocationNone = 0,
  kLocationSettings = 1,
  kLocationDrives = 2,
  kLocationFavourite = 3,
  kLocationTrash = 4,
  kLocationLastClosed = 5,
  kLocationSystem = 6,
  kLocationSearch = 7,
};
// The code of an exact location name, else kLocationNone.
intptr_t SpecialLocationIndex(const char* path);
bool IsSpecialLocation(const void* key);
// The title of a code; "" for anything else.
const char* SpecialLocationTitle(const void* key);
// The title when the path is a location name, else the path.
PString SpecialLocationTitleForPath(const char* path);
// Whether `changed` lies at or below `folder`: the text must go on with a
// separator or end right after the folder's path.
bool PathIsAtOrBelow(const PString& changed, const PString& folder);
