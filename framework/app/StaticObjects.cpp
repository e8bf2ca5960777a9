#include "framework/app/detail/StaticObjects.h"

#include "framework/app/PDataItem.h"

// Start order (exit runs it backwards). The objects of other subsystems
// that share this sequence are made in their own files:
//   1. the music code's error text;
//   2-3. the two chord work tables, 128 chords each, made first to last and
//        destroyed last to first: they belong here, before the track-name
//        dictionary, and come with the chord library;
//   4. the track-name dictionary; 5. the video tool folder;
//   6. no ASIO driver list: Linux has no ASIO drivers to read at start, so
//      the list is empty and no object is made for it;
//   7-9. the window-list mutex, the window list, the render-driver name;
//   10-12. the framework's own three, below (13, the name of an item read
//        in the older form, is handed back by its reader instead);
//   14-15. the image-record bitmap list and the EXIF record.

PLock gContextRegistryLock(nullptr);
PLock gContextEventLock(nullptr);
PList gContextRegistry;
