#pragma once

#include <cstdint>

#include "filemanager/filelist/PropertiesView.h"
#include "framework/support/PString.h"

class UIView;

// The texts of a volume's usage bar: the used share (0-100) and the texts
// drawn at its two ends ("N% used" above 30, "N% free" below 70).
struct VolumeBar {
  double value = 0;
  PString used_text;
  PString free_text;
};
VolumeBar VolumeBarFor(int64_t used, int64_t free);

// The file system label of the volume mounted at `root` (from
// /dev/disk/by-label); empty when it has none.
PString VolumeLabel(const PString& root);

// The properties of one drive of the drives list: volume name (read-only
// here), type, flags, path, used and free space and the usage bar. Null
// unless the list holds exactly one item.
UIView* ShowVolumeProperties(const PropertiesInput& input, PString* title);
